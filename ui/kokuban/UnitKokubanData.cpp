/*
 * Shows the board table in a grid and turns mouse, keyboard and menu input into calls on the data
 * model. The data model holds the texts and picture paths; an item model presents them to the
 * grid, and a delegate paints them and sets up the editors. An edit goes from the editor through
 * setData into the data model, whose OnChanged then leads to Reset, which brings the grid up to
 * date. The picture and delete columns at the right cannot be selected, so their clicks are caught
 * in the frame's event filter. Clipboard and undo commands are offered to an open cell editor
 * first and reach the data model only if it does not take them.
 */
#include "ui/kokuban/UnitKokubanData.h"

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitSkinResources.h"
#include "ui/UnitStandardDialogs.h"
#include "ui/kokuban/UnitKokubanGridView.h"

#include "platform/SpecialFolders.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// The folder of the last picture chosen in this run.
QString& LastMamezuFolder() {
    static QString folder;
    return folder;
}

} // namespace

// ---- TKokubanGridItemModel ------------------------------------------------

TKokubanGridItemModel::TKokubanGridItemModel(TKokubanDataModel& AModel, QObject* AParent)
    : QAbstractTableModel(AParent), FModel(AModel) {}

// Gives the count last announced to the view, not the data model's own. The two may differ until
// Reset has run, and the view must not see a new count before the matching begin and end calls.
int TKokubanGridItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FShownRows;
}

int TKokubanGridItemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FShownCols;
}

// Display and edit roles give the same text, so an editor opens with exactly what is stored. The
// delete column has no value and ends at the empty result.
QVariant TKokubanGridItemModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (index.column() < FModel.TextColumnCount())
        return FModel.Text(index.row(), index.column());
    if (index.column() == MamezuColumn())
        return FModel.Mamezu(index.row());
    return {};
}

QVariant TKokubanGridItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // Row 0 is shown as 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < FModel.TextColumnCount())
        return FModel.Column(section).Title;
    return section == MamezuColumn() ? TKokubanDataModel::MamezuTitle : TKokubanDataModel::WorkTitle;
}

Qt::ItemFlags TKokubanGridItemModel::flags(const QModelIndex& index) const {
    if (index.column() >= FModel.TextColumnCount())
        return Qt::ItemIsEnabled; // the picture and delete columns cannot be selected
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

// Sends no dataChanged itself: the view is refreshed by Reset, which the frame ties to the data
// model's OnChanged. A passed limit is reported through OnLimit, and the edit still counts as
// handled.
bool TKokubanGridItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() >= FModel.TextColumnCount())
        return false;
    if (const std::optional<int> max = FModel.SetText(index.row(), index.column(), value.toString()))
        if (OnLimit)
            OnLimit(*max);
    return true;
}

// Compares the counts the view knows with those of the data model and announces the difference. It
// must run after each change of the data model, or the grid goes on showing the old rows.
void TKokubanGridItemModel::Reset() {
    const int rows = FModel.RowCount();
    // The two extra columns are the picture and the delete button. With 3 text columns the view
    // gets 5: texts at 0 to 2, picture at 3, delete at 4. Without text columns it gets none at
    // all.
    const int cols = FModel.TextColumnCount() == 0 ? 0 : FModel.TextColumnCount() + 2;
    // New columns start afresh; rows are added or removed at the end, so an
    // open editor stays.
    if (cols != FShownCols) {
        beginResetModel();
        FShownRows = rows;
        FShownCols = cols;
        endResetModel();
        return;
    }
    if (rows > FShownRows) {
        // The range is inclusive: growing from 10 to 15 rows announces rows 10 to 14. The stored
        // count changes between begin and end, as Qt requires.
        beginInsertRows({}, FShownRows, rows - 1);
        FShownRows = rows;
        endInsertRows();
    } else if (rows < FShownRows) {
        // Going from 15 to 10 rows takes out rows 10 to 14. Even when rows were deleted from the
        // middle, the view sees only its tail go; the shifted contents follow with the dataChanged
        // below.
        beginRemoveRows({}, rows, FShownRows - 1);
        FShownRows = rows;
        endRemoveRows();
    }
    // The counts do not tell which cells changed, so the whole table is reported. An empty table
    // is skipped because it has no first or last cell to name.
    if (rows > 0 && cols > 0)
        emit dataChanged(index(0, 0), index(rows - 1, cols - 1));
}

// ---- delegate --------------------------------------------------------------

class TKokubanGridDelegate : public TQWZDrawGridDelegate {
public:
    // The base class is given the frame's grid, so the grid must exist before the delegate is
    // made.
    TKokubanGridDelegate(TKokubanDataFrame* AFrame) : TQWZDrawGridDelegate(AFrame->Grid()), FFrame(AFrame) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = TQWZDrawGridDelegate::createEditor(parent, option, index);
        // Editing the last row makes room for more.
        if (index.row() == FFrame->FModel.RowCount() - 1) {
            // The call is queued because the view is still opening this editor, and inserting rows
            // now would change the model underneath it. With the frame as context, Qt drops the
            // call if the frame is gone by then.
            TKokubanDataModel* model = &FFrame->FModel;
            QMetaObject::invokeMethod(
                FFrame, [model] { model->AddRows(TKokubanDataModel::GrowStep); }, Qt::QueuedConnection);
        }
        // An edit that passes the column's limit is cut there at once.
        if (auto* edit = qobject_cast<QPlainTextEdit*>(editor)) {
            // The checker stays owned by its column. The editor's functions only borrow the
            // pointer, so the column must outlive the editor.
            const TMaxCountChecker* checker = FFrame->FModel.Column(index.column()).Checker.get();
            TKokubanDataFrame* frame = FFrame;
            KokubanGridView::LimitEditor(
                edit,
                [checker](const QString& text) {
                    return checker->Check(text) ? std::nullopt : std::optional<int>(checker->Max());
                },
                [checker](const QString& text) { return checker->Adjust(text); },
                [frame](int max) { frame->ShowLimitMessage(max); });
            // A paste made inside the editor goes to the frame's Paste, so it takes the same route
            // as one started from the grid.
            KokubanGridView::RouteEditorPaste(edit, [frame] { frame->Paste(TKokubanPasteMode::kpmReplace); });
        }
        return editor;
    }

    // Reads the data model directly instead of asking the index for its data. The painter is
    // shared between cells, so both ways out restore the state saved here.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const TKokubanDataModel& model = FFrame->FModel;
        const QRect rect = option.rect;
        const int col = index.column();
        painter->save();
        if (col >= model.TextColumnCount()) {
            // Filled with white whatever the state, as these columns never show a selection.
            painter->fillRect(rect, Qt::white);
            if (col == model.TextColumnCount()) {
                const QString path = model.Mamezu(index.row());
                if (!path.isEmpty()) {
                    painter->setFont(UiFontPt(10));
                    painter->setPen(BgrColor(TKokubanDataFrame::FontColor));
                    const QRect textRect = rect.adjusted(4, 4, -4, -4);
                    // Only the file name is shown, without its folder, and it is shortened with an
                    // ellipsis when wider than the cell less 4 pixels on each side.
                    painter->drawText(textRect, Qt::AlignCenter,
                                      painter->fontMetrics().elidedText(QFileInfo(path).fileName(),
                                                                        Qt::ElideRight, textRect.width()));
                } else {
                    // The pressed picture is drawn only for the row being picked. At all other
                    // times FMamezuBtnRow is -1, which matches no row.
                    const QImage& button =
                        index.row() == FFrame->FMamezuBtnRow ? FFrame->FMamezuD : FFrame->FMamezuN;
                    DrawCentred(*painter, rect, button);
                }
            } else {
                DrawCentred(*painter, rect, FFrame->FDelete);
            }
            painter->restore();
            return;
        }
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        painter->fillRect(rect, selected ? QColor(0xCC, 0xE8, 0xFF) : QColor(Qt::white));
        painter->setFont(UiFontPt(12));
        const QRect textRect = rect.adjusted(4, 4, -4, -4);
        const QString text = model.Text(index.row(), col);
        // The placeholder exists only on screen. The stored text stays empty, so editing or
        // copying the cell does not pick it up.
        if (text.isEmpty()) {
            painter->setPen(BgrColor(TKokubanDataFrame::PlaceholderColor));
            painter->drawText(textRect, Qt::AlignCenter, TKokubanDataFrame::Placeholder);
        } else {
            painter->setPen(BgrColor(TKokubanDataFrame::FontColor));
            KokubanGridView::DrawCellText(*painter, textRect, text);
        }
        painter->restore();
    }

private:
    // Draws the image at its own size: one 40 pixels wide in a cell of 100 starts 30 pixels in. A
    // larger image is not shrunk and sticks out evenly on both sides.
    static void DrawCentred(QPainter& painter, const QRect& rect, const QImage& image) {
        painter.drawImage(rect.left() + (rect.width() - image.width()) / 2,
                          rect.top() + (rect.height() - image.height()) / 2, image);
    }

    TKokubanDataFrame* FFrame;
};

// ---- TKokubanDataFrame ----------------------------------------------------

TKokubanDataFrame::TKokubanDataFrame(QWidget* AParent) : QWidget(AParent) {
    FMamezuN = LoadBitmapResource(QStringLiteral("BTN_MAMEZU_N"));
    FMamezuD = LoadBitmapResource(QStringLiteral("BTN_MAMEZU_D"));
    FDelete = LoadBitmapResource(QStringLiteral("BTN_DELETE"));

    SGCSV = new TQWZDrawGrid(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SGCSV);
    FItemModel = new TKokubanGridItemModel(FModel, this);
    FItemModel->OnLimit = [this](int max) { ShowLimitMessage(max); };
    SGCSV->setModel(FItemModel);
    SGCSV->setItemDelegate(new TKokubanGridDelegate(this));
    // A contiguous selection is one rectangle, which is what lets SelectedRange describe it by its
    // four edges.
    SGCSV->setSelectionMode(QAbstractItemView::ContiguousSelection);
    SGCSV->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    SGCSV->setFont(UiFontPt(12));
    SGCSV->setStyleSheet(
        QStringLiteral("QTableView { background: white; gridline-color: #d0d0d0; color: %1; }"
                       "QHeaderView::section { background: %2; color: %1; border: 0px; "
                       "border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }")
            .arg(BgrColor(FontColor).name(), BgrColor(FixedColor).name()));
    SGCSV->horizontalHeader()->setFont(UiFontPt(10));
    SGCSV->verticalHeader()->setFont(UiFontPt(10));
    SGCSV->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // As the default size it also holds for rows added later, so growing the table needs no sizing
    // of its own.
    SGCSV->verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
    SGCSV->verticalHeader()->setFixedWidth(NumberColWidth);
    SGCSV->horizontalHeader()->setFixedHeight(TitleRowHeight);
    // Qt delivers mouse presses in a scroll area to its viewport, so the filter has to sit there
    // and not on the grid or header itself.
    SGCSV->viewport()->installEventFilter(this);
    SGCSV->horizontalHeader()->viewport()->installEventFilter(this);
    // The corner cell carries the caption of the number column.
    FCorner = SGCSV->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    // The corner button is looked up among the grid's direct children and may be null, so each use
    // outside its own events checks it first.
    if (FCorner)
        FCorner->installEventFilter(this);
    // From here on, whatever the data model reports ends in Reset. The direct call after it gives
    // the grid its starting counts.
    FModel.OnChanged = [this] { FItemModel->Reset(); };
    FItemModel->Reset();

    // Each command passes through a method that asks the open editor first, so one shortcut serves
    // both cell text and grid ranges. Clear has no key and is reached from the menu only.
    KokubanGridView::AddActions(SGCSV, this, {
        {QStringLiteral("コピー"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { Copy(); }},
        {QStringLiteral("切り抜き"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] { Cut(); }},
        {QStringLiteral("クリアー"), QKeySequence(), [this] { Clear(); }},
        {QStringLiteral("貼り付け"), QKeySequence(Qt::CTRL | Qt::Key_V),
         [this] { Paste(TKokubanPasteMode::kpmReplace); }},
        {QStringLiteral("後ろに張り付け"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
         [this] { Paste(TKokubanPasteMode::kpmAppend); }},
        {QStringLiteral("前に張り付け"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V),
         [this] { Paste(TKokubanPasteMode::kpmPrepend); }},
        {QStringLiteral("元に戻す"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { Undo(); }},
    });
}

TKokubanDataFrame::~TKokubanDataFrame() {
    FModel.OnChanged = nullptr;
    // The grid and its item model read the model, which goes before the
    // children would: they go first, and unheard.
    SGCSV->viewport()->removeEventFilter(this);
    SGCSV->horizontalHeader()->viewport()->removeEventFilter(this);
    if (FCorner)
        FCorner->removeEventFilter(this);
    // The grid goes before the item model it displays. Both are children of the frame; deleting
    // them here takes them off its child list, so Qt does not delete them a second time.
    delete SGCSV;
    SGCSV = nullptr;
    delete FItemModel;
    FItemModel = nullptr;
}

void TKokubanDataFrame::SetKokubanData(const QString& AKoujiName, int32_t AKokubanType,
                                       TKokubanColor AKokubanColor,
                                       const TKoujiMasterItem* AKoujiMasterRoot) {
    FModel.SetKokubanData(AKoujiName, AKokubanType, AKokubanColor, AKoujiMasterRoot);
    // Widths come after the data because the number of text columns decides how the room is
    // shared.
    ApplyLayout();
}

void TKokubanDataFrame::SetTitles(std::vector<TKokubanDataModel::TColumn> ATitles) {
    FModel.SetTitles(std::move(ATitles));
    ApplyLayout();
}

void TKokubanDataFrame::SetMamezuFiles(const QStringList& AFiles) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FModel.SetMamezuFiles(AFiles);
    QApplication::restoreOverrideCursor();
}

// Gives the picture and delete columns their fixed widths and shares what is left equally among
// the text columns.
void TKokubanDataFrame::ApplyLayout() {
    const int texts = FModel.TextColumnCount();
    // Nothing to lay out before the columns exist.
    if (texts == 0)
        return;
    const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // NumberColWidth is added and taken off again, so the room is the viewport's width less the
    // two fixed columns, four borders and 2 pixels.
    const int room = SGCSV->viewport()->width() + NumberColWidth - 4 * border -
                     (NumberColWidth + MamezuColWidth + WorkColWidth + 2);
    // The return above guarantees at least one column to divide by. A room of 1000 for 3 columns
    // gives 333 each and leaves one pixel over; when the share falls under MinTextColWidth the
    // columns keep that width and the grid becomes wider than its view.
    const int width = std::max(MinTextColWidth, room / texts);
    for (int c = 0; c < texts; ++c)
        SGCSV->setColumnWidth(c, width);
    SGCSV->setColumnWidth(FItemModel->MamezuColumn(), MamezuColWidth);
    SGCSV->setColumnWidth(FItemModel->WorkColumn(), WorkColWidth);
}

void TKokubanDataFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ApplyLayout();
}

QWidget* TKokubanDataFrame::OwnerForm() {
    return window();
}

void TKokubanDataFrame::ShowLimitMessage(int AMax) {
    ShowConfirmDialog(OwnerForm(), TKokubanDataModel::LimitMessage.arg(AMax), true, 0, {});
}

// Reduces the selection to its four outer edges, all inclusive. Cells from row 2, column 1 to row
// 3, column 2 give top 2, left 1, bottom 3, right 2.
TKokubanGridRange TKokubanDataFrame::SelectedRange() const {
    const QModelIndexList indexes = SGCSV->selectionModel()->selectedIndexes();
    if (indexes.isEmpty()) {
        const QModelIndex current = SGCSV->currentIndex();
        // Without a selection the current cell counts as a range of one. Without a current cell
        // either, Qt gives -1, which becomes row 0 and column 0.
        const int r = std::max(current.row(), 0);
        const int c = std::max(current.column(), 0);
        return {r, c, r, c};
    }
    TKokubanGridRange range{indexes[0].row(), indexes[0].column(), indexes[0].row(), indexes[0].column()};
    for (const QModelIndex& index : indexes) {
        range.Top = std::min(range.Top, index.row());
        range.Bottom = std::max(range.Bottom, index.row());
        range.Left = std::min(range.Left, index.column());
        range.Right = std::max(range.Right, index.column());
    }
    // Keeps the range inside the text columns, as the data model's range operations have no text
    // in the two columns after them.
    range.Right = std::min(range.Right, FModel.TextColumnCount() - 1);
    return range;
}

void TKokubanDataFrame::Copy() {
    // True means the open editor has taken the command, and the grid's range must then be left
    // alone.
    if (KokubanGridView::ToEditor(SGCSV, KokubanGridView::TEditorAction::eaCopy))
        return;
    QGuiApplication::clipboard()->setText(FModel.Copy(SelectedRange()));
}

void TKokubanDataFrame::Cut() {
    if (KokubanGridView::ToEditor(SGCSV, KokubanGridView::TEditorAction::eaCut))
        return;
    // The copy must come first, since clearing empties the very cells it reads.
    Copy();
    Clear();
}

void TKokubanDataFrame::Clear() {
    if (KokubanGridView::ToEditor(SGCSV, KokubanGridView::TEditorAction::eaClear))
        return;
    FModel.Clear(SelectedRange());
}

// Collects the clipboard text, the target range and three questions, then leaves the work to the
// data model. The model calls the questions back while it pastes, so the dialogs stay here and the
// rules stay there.
void TKokubanDataFrame::Paste(TKokubanPasteMode AMode) {
    if (KokubanGridView::ToEditor(SGCSV, KokubanGridView::TEditorAction::eaPaste))
        return;
    const QString text = QGuiApplication::clipboard()->text();
    // Ends before the data model is called, so an empty clipboard raises no question and changes
    // no cell.
    if (text.isEmpty() || FModel.TextColumnCount() == 0)
        return;
    TKokubanPasteQuestions questions;
    questions.GrowRows = [this] {
        switch (MessageDlg(OwnerForm(), TKokubanDataModel::GrowQuestion, {}, TMsgDlgType::mtConfirmation,
                           TMsgDlgButtons::mbYesNoCancel)) {
        case TModalResult::mrYes:
            return TKokubanGrowAnswer::kgaYes;
        case TModalResult::mrNo:
            return TKokubanGrowAnswer::kgaNo;
        // Any answer other than Yes or No, such as closing the dialog, counts as cancel.
        default:
            return TKokubanGrowAnswer::kgaCancel;
        }
    };
    questions.UpdateRange = [this](const TKokubanGridRange& range) {
        // The range the records will cover is shown while the question is up.
        const QItemSelection before = SGCSV->selectionModel()->selection();
        SGCSV->selectionModel()->select(QItemSelection(FItemModel->index(range.Top, range.Left),
                                                       FItemModel->index(range.Bottom, range.Right)),
                                        QItemSelectionModel::ClearAndSelect);
        const TModalResult answer = MessageDlg(OwnerForm(), TKokubanDataModel::UpdateQuestion, {},
                                               TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbOKCancel);
        // The user's own selection is put back whatever the answer was.
        SGCSV->selectionModel()->select(before, QItemSelectionModel::ClearAndSelect);
        return answer == TModalResult::mrOk;
    };
    questions.Overflow = [this] {
        return MessageDlg(OwnerForm(), TKokubanDataModel::OverflowQuestion, {}, TMsgDlgType::mtConfirmation,
                          TMsgDlgButtons::mbOKCancel) == TModalResult::mrOk;
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The target range is worked out before the paste begins, so the selection shown during a
    // question does not alter it.
    FModel.Paste(SelectedRange(), text, AMode, questions);
    QApplication::restoreOverrideCursor();
}

void TKokubanDataFrame::Undo() {
    if (KokubanGridView::ToEditor(SGCSV, KokubanGridView::TEditorAction::eaUndo))
        return;
    FModel.Undo();
}

// Deletes the rows the selection spans after asking, then puts the cursor and the scroll position
// back near where they were. The range is read before the question and stays fixed from then on.
void TKokubanDataFrame::DeleteSelectedRows() {
    const TKokubanGridRange range = SelectedRange();
    if (MessageDlg(OwnerForm(), TKokubanDataModel::DeleteQuestion, {}, TMsgDlgType::mtConfirmation,
                   TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
        return;
    // The first visible row is noted before the delete, because both the delete and the new
    // current cell can scroll the grid. It is -1 when no row is visible.
    const int top = SGCSV->rowAt(0);
    FModel.DeleteRows(range.Top, range.Bottom);
    // The row above the deleted block becomes current: deleting rows 5 to 7 leads to row 4,
    // deleting from row 0 stays at 0.
    SGCSV->setCurrentIndex(FItemModel->index(std::max(range.Top - 1, 0), 0));
    // The old top row may no longer exist: if it was 18 and 12 rows remain, row 11 is used.
    if (top >= 0)
        SGCSV->scrollTo(FItemModel->index(std::min(top, FModel.RowCount() - 1), 0),
                        QAbstractItemView::PositionAtTop);
    SGCSV->setFocus();
}

void TKokubanDataFrame::PickMamezu(int ARow) {
    const QString file = KokubanGridView::PickPicture(FModel.Mamezu(ARow), LastMamezuFolder());
    // An empty name means nothing was chosen, and the row keeps the picture it has.
    if (!file.isEmpty())
        FModel.SetMamezu(ARow, file);
}

// Returning true ends the event here, so the watched widget never sees it; false lets its normal
// handling follow.
bool TKokubanDataFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FCorner && event->type() == QEvent::Paint) {
        QPainter painter(FCorner);
        const QRect rect = FCorner->rect();
        painter.fillRect(rect, BgrColor(FixedColor));
        painter.setPen(QColor(0xd0, 0xd0, 0xd0));
        painter.drawLine(rect.topRight(), rect.bottomRight());
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.setFont(SGCSV->horizontalHeader()->font());
        painter.setPen(BgrColor(FontColor));
        painter.drawText(rect, Qt::AlignCenter, CornerCaption);
        // Stops the button from painting its own look over the caption.
        return true;
    }
    // A press on a column title ends the edit; a right click leaves the
    // selection as it is for the menu.
    if (watched == SGCSV->horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The editor is closed for any mouse button. Only the right button is then held back; a
        // left press still reaches the header.
        KokubanGridView::CloseEditor(SGCSV);
        SGCSV->setFocus();
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    }
    if (watched == SGCSV->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = SGCSV->indexAt(mouse->position().toPoint());
        // Other buttons and presses on the empty area beside or below the cells go on to the
        // grid's normal handling.
        if (mouse->button() == Qt::LeftButton && index.isValid()) {
            if (index.column() == FItemModel->MamezuColumn()) {
                // The row is marked just for the time of PickMamezu, so a repaint in between shows
                // its button pressed. Both updates are needed: one to show the mark and one to
                // take it away.
                FMamezuBtnRow = index.row();
                SGCSV->viewport()->update();
                PickMamezu(index.row());
                FMamezuBtnRow = -1;
                SGCSV->viewport()->update();
                return true;
            }
            if (index.column() == FItemModel->WorkColumn()) {
                // DeleteSelectedRows works from the selection, so the pressed row has to replace
                // it first. Otherwise rows selected elsewhere would be deleted instead.
                SGCSV->selectionModel()->select(
                    QItemSelection(FItemModel->index(index.row(), 0),
                                   FItemModel->index(index.row(), FModel.TextColumnCount() - 1)),
                    QItemSelectionModel::ClearAndSelect);
                DeleteSelectedRows();
                return true;
            }
            // A row cut off at the bottom is taken where it is, not scrolled up.
            if (SGCSV->visualRect(index).bottom() >= SGCSV->viewport()->height()) {
                // Making a cell current scrolls it into view while auto scroll is on, so it is off
                // for this one call. In a viewport 300 high, a row whose bottom edge is at 339
                // comes here, while one ending at 299 fits. As the press is then held back from
                // the grid, the focus is set by hand.
                SGCSV->setAutoScroll(false);
                SGCSV->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
                SGCSV->setAutoScroll(true);
                SGCSV->setFocus();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
