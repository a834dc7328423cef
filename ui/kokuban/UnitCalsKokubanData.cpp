/*
 * Edits blackboard data in a table whose title rows carry the classification path and the column
 * captions, with data rows between them. FModel holds the content; the item model offers it to Qt
 * with one fixed column added at the left, so view column c is model column c - 1. Edits go to
 * FModel, whose OnChanged leads to Rebuild, which refreshes the item model and, when rows have
 * changed, the spans and heights. The delegate paints all cells itself, and the frame filters the
 * viewport's mouse events for column sizing, the row buttons and clicks on titles. FModel must
 * outlive the grid and the item model, which both read it.
 */
#include "ui/kokuban/UnitCalsKokubanData.h"

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitSkinResources.h"
#include "ui/UnitStandardDialogs.h"
#include "ui/kokuban/UnitKokubanData.h"
#include "ui/kokuban/UnitKokubanGridView.h"

#include "platform/SpecialFolders.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <cmath>

namespace {

// One folder for the whole run, shared by all frames and handed to the picture choice in
// PickMamezu.
QString& LastMamezuFolder() {
    static QString folder;
    return folder;
}

const QString FixedCaptionText = TCalsKokubanDataModel::FixedCaption;

// The grid whose cursor keys pass over the title rows.
class TCalsDrawGrid : public TQWZDrawGrid {
public:
    TCalsDrawGrid(const TCalsKokubanDataModel& AModel, QWidget* AParent) : TQWZDrawGrid(AParent), FModel(AModel) {}

protected:
    // Lets the base class work out the target and corrects it only when it falls on a title row or
    // in the fixed column.
    QModelIndex moveCursor(CursorAction AAction, Qt::KeyboardModifiers AModifiers) override {
        const QModelIndex from = currentIndex();
        const QModelIndex to = TQWZDrawGrid::moveCursor(AAction, AModifiers);
        if (!to.isValid() || !from.isValid())
            return to;
        // The fixed column holds no cell to stand on.
        if (FModel.IsDataRow(to.row()))
            return model()->index(to.row(), std::max(to.column(), 1));
        // The target is a title row, so the model is asked for a data row to go to instead. The
        // old column is kept, because a title row spans the grid and the target's column says
        // little.
        const std::optional<int> row = FModel.CursorRow(from.row(), to.row());
        if (!row) {
            // No data row lies that way. At the top the view still scrolls, so that the first
            // title comes into sight while the cursor stays.
            if (to.row() == 0)
                scrollToTop();
            return from;
        }
        return model()->index(*row, std::max(from.column(), 1));
    }

private:
    const TCalsKokubanDataModel& FModel;
};

// The dotted line that follows the mouse while a column is sized.
class TSizeLine : public QWidget {
public:
    // The line lies right under the pointer, so mouse events have to pass through it to the
    // viewport, whose filter runs the sizing.
    explicit TSizeLine(QWidget* AParent) : QWidget(AParent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawLine(0, 0, 0, height());
    }
};

} // namespace

// ---- TCalsGridItemModel ---------------------------------------------------

TCalsGridItemModel::TCalsGridItemModel(TCalsKokubanDataModel& AModel, QObject* AParent)
    : QAbstractTableModel(AParent), FModel(AModel) {}

// Gives the count last announced to the view, not the model's present one: Qt expects the count to
// change only within a reset. A valid parent has no rows, as cells of a table have no children.
int TCalsGridItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FShownRows;
}

int TCalsGridItemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FShownCols;
}

// Column 0 has no data; its number and buttons are painted by the delegate.
QVariant TCalsGridItemModel::data(const QModelIndex& index, int role) const {
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || index.column() == 0)
        return {};
    return FModel.CellText(index.row(), index.column() - 1);
}

// Title rows and the fixed column cannot be selected or edited. A mamezu cell can be selected but
// not typed in, since its file comes from PickMamezu.
Qt::ItemFlags TCalsGridItemModel::flags(const QModelIndex& index) const {
    if (index.column() == 0 || !FModel.IsDataRow(index.row()))
        return Qt::ItemIsEnabled;
    const bool mamezu = FModel.Col(index.column() - 1).ColType == TCalsKokubanDataModel::TColType::ctMamezu;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (mamezu ? Qt::NoItemFlags : Qt::ItemIsEditable);
}

bool TCalsGridItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() == 0)
        return false;
    // SetCellText gives back a limit when the text is too long, and the frame then shows a message
    // with it. No dataChanged is sent from here; that is left to Reset, which runs on the model's
    // OnChanged.
    if (const std::optional<int> max = FModel.SetCellText(index.row(), index.column() - 1, value.toString()))
        if (OnLimit)
            OnLimit(*max);
    return true;
}

// Returns whether the number of rows or columns changed. The + 1 in the column count is the fixed
// column.
bool TCalsGridItemModel::Reset() {
    // Rows come and go anywhere (plus and minus): the view starts afresh.
    // Changed cells alone keep an open editor.
    if (FShownRows != FModel.RowCount() || FShownCols != FModel.ColCount() + 1) {
        // Both counts must change between begin and end, as the view may ask for them as soon as
        // the reset is over.
        beginResetModel();
        FShownRows = FModel.RowCount();
        FShownCols = FModel.ColCount() + 1;
        endResetModel();
        return true;
    }
    // Without rows there is no valid last index to report.
    if (FShownRows > 0)
        emit dataChanged(index(0, 0), index(FShownRows - 1, FShownCols - 1));
    return false;
}

// ---- delegate --------------------------------------------------------------

class TCalsGridDelegate : public TQWZDrawGridDelegate {
public:
    explicit TCalsGridDelegate(TCalsKokubanDataFrame* AFrame)
        : TQWZDrawGridDelegate(AFrame->Grid()), FFrame(AFrame) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = TQWZDrawGridDelegate::createEditor(parent, option, index);
        // Typing past the column's limit is taken back at once; nothing is stored.
        if (auto* edit = qobject_cast<QPlainTextEdit*>(editor)) {
            const TCalsKokubanDataModel* model = &FFrame->FModel;
            TCalsKokubanDataFrame* frame = FFrame;
            // The column is copied out because the index need not stay valid as long as the editor
            // is open.
            const int col = index.column() - 1;
            KokubanGridView::LimitEditor(
                edit, [model, col](const QString& text) { return model->LimitPassed(col, text); },
                [model, col](const QString& text) { return model->CutToLimit(col, text); },
                [frame](int max) { frame->ShowLimitMessage(max); });
            // A paste in the editor goes to the frame's Paste, which first offers it to the open
            // editor before it touches any cells.
            KokubanGridView::RouteEditorPaste(edit, [frame] { frame->Paste(); });
        }
        return editor;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const TCalsKokubanDataModel& model = FFrame->FModel;
        // The row is tested before the column: a title row is one spanned cell painted under
        // column 0 and would otherwise be taken for a fixed cell.
        if (!model.IsDataRow(index.row()))
            PaintTitleRow(*painter, option.rect, index.row());
        else if (index.column() == 0)
            PaintFixed(*painter, option.rect, index.row());
        else
            PaintCell(*painter, option, index);
        painter->restore();
    }

private:
    void PaintTitleRow(QPainter& p, const QRect& rect, int row) const {
        const TCalsKokubanDataModel& model = FFrame->FModel;
        const bool eizen = model.IsEizenKouji();
        p.fillRect(rect, Qt::white);
        const QRect band(rect.left(), rect.top(), rect.width(), TCalsKokubanDataFrame::BandHeight);
        p.drawImage(
            rect.left(), rect.top(),
            FFrame->Picture(eizen ? QStringLiteral("GRID_ICON_EIZEN") : QStringLiteral("GRID_ICON_CALS")));
        const QStringList path = model.ShownPath(row);
        const QList<uint32_t>& colors = TCalsKokubanDataFrame::LevelColors(eizen);
        const QStringList& separators = TCalsKokubanDataFrame::Separators(eizen);
        int x = rect.left() + TCalsKokubanDataFrame::PathLeft;
        // Without a path no level is painted below, so the band gets the first level's colour
        // here.
        if (path.isEmpty())
            p.fillRect(QRect(x, band.top(), band.right() - x + 1, band.height()), BgrColor(colors[0]));
        p.setFont(UiFontPt(11));
        const QFontMetrics metrics = p.fontMetrics();
        // Each level fills the band from its start to the right edge and the next paints over the
        // rest, so the last colour reaches the end.
        for (int i = 0; i < path.size(); ++i) {
            if (i > 0) {
                // Levels beyond the lists reuse the last entry. In the non-eizen set with 5
                // colours and 4 separators, a sixth level (i = 5) takes colour 4 and separator 3.
                const QImage sep =
                    FFrame->Picture(separators[std::min<int>(i - 1, int(separators.size()) - 1)]);
                // The ground under the separator gets the colour of the level it leads to, which
                // shows wherever the picture is transparent.
                p.fillRect(QRect(x, band.top(), band.right() - x + 1, band.height()),
                           BgrColor(colors[std::min<int>(i, int(colors.size()) - 1)]));
                p.drawImage(x, band.top() + (band.height() - sep.height()) / 2, sep);
                x += 11;
            }
            const uint32_t color = colors[std::min<int>(i, int(colors.size()) - 1)];
            p.fillRect(QRect(x, band.top(), band.right() - x + 1, band.height()), BgrColor(color));
            const QString name = path[i].isEmpty() ? TCalsKokubanDataModel::EmptyClassName : path[i];
            // A last name 400 wide wants 408; with x at 200 and the band ending at 500 it gets 500
            // - 200 - 8 = 292 and is shortened with an ellipsis. An earlier name stops at
            // MaxBoxWidth, and the last never falls below 16.
            int width = metrics.horizontalAdvance(name) + 8;
            if (i + 1 < path.size())
                width = std::min(width, TCalsKokubanDataFrame::MaxBoxWidth);
            else // the last one takes what the band has left
                width = std::max(std::min(width, band.right() - x - 8), 16);
            p.setPen(Qt::black);
            p.drawText(QRect(x + 8, band.top(), width, band.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       metrics.elidedText(name, Qt::ElideRight, width - 6));
            x += 8 + width;
        }
        // The column captions under the band.
        p.setFont(UiFontPt(10));
        const int captionTop = rect.top() + TCalsKokubanDataFrame::BandHeight + 1;
        // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1.
        const int captionHeight = rect.bottom() - captionTop + 1;
        TQWZDrawGrid* grid = FFrame->Grid();
        // The title row is a single spanned cell, so the captions take their places from the
        // grid's columns and follow scrolling and sizing. The loop includes ColCount() because the
        // fixed column comes first. One pixel less in width leaves a white line between captions.
        for (int c = 0; c <= model.ColCount(); ++c) {
            const QRect cell(grid->columnViewportPosition(c), captionTop, grid->columnWidth(c) - 1,
                             captionHeight);
            p.fillRect(cell, BgrColor(TCalsKokubanDataFrame::CaptionBack));
            p.setPen(BgrColor(TCalsKokubanDataFrame::CaptionColor));
            p.drawText(cell, Qt::AlignCenter, c == 0 ? FixedCaptionText : model.Col(c - 1).Title);
        }
    }

    void PaintFixed(QPainter& p, const QRect& rect, int row) const {
        const int number = FFrame->FModel.Row(row).Index;
        p.fillRect(rect, Qt::white);
        const QImage icon = FFrame->Picture(QStringLiteral("GRID_KOKUBAN_ICON"));
        p.drawImage(rect.left() + 5, rect.top() + 5, icon);
        QFont font = UiFontPt(10);
        font.setBold(true);
        const QString text = QString::number(number);
        // Shrinks the number a point at a time until it is narrower than 29 pixels or reaches 5
        // points, so at most five steps from 10.
        while (font.pointSize() > 5 && QFontMetrics(font).horizontalAdvance(text) >= 29)
            font.setPointSize(font.pointSize() - 1);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(rect.left() + 5, rect.top() + 5 + 8, 37, 28 - 8), Qt::AlignCenter, text);
        using THit = TCalsKokubanDataModel::THit;
        // PlusRect and MinusRect count from the cell's corner, hence the shift by the cell's top
        // left. Held picks the pressed picture while the mouse button is down on this row.
        p.drawImage(rect.topLeft() + TCalsKokubanDataModel::PlusRect().topLeft(),
                    FFrame->Picture(FFrame->Held(THit::hPlus, row) ? QStringLiteral("GRID_PLUS_D")
                                                                   : QStringLiteral("GRID_PLUS_N")));
        p.drawImage(rect.topLeft() + TCalsKokubanDataModel::MinusRect().topLeft(),
                    FFrame->Picture(FFrame->Held(THit::hMinus, row) ? QStringLiteral("GRID_MINUS_D")
                                                                    : QStringLiteral("GRID_MINUS_N")));
    }

    void PaintCell(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        const TCalsKokubanDataModel& model = FFrame->FModel;
        const QRect rect = option.rect;
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        // The base class paints nothing here, so the selection colour has to be laid down by hand.
        p.fillRect(rect, selected ? QColor(0xCC, 0xE8, 0xFF) : QColor(Qt::white));
        const int col = index.column() - 1;
        const QString text = model.CellText(index.row(), col);
        if (model.Col(col).ColType == TCalsKokubanDataModel::TColType::ctMamezu) {
            // An empty mamezu cell shows a button for choosing a picture; a filled one shows an
            // icon with the file's name.
            if (text.isEmpty()) {
                const QImage button = FFrame->Picture(
                    FFrame->Held(TCalsKokubanDataModel::THit::hMamezuButton, index.row())
                        ? QStringLiteral("BTN_MAMEZU_D")
                        : QStringLiteral("BTN_MAMEZU_N"));
                p.drawImage(rect.left() + (rect.width() - button.width()) / 2,
                            rect.top() + (rect.height() - button.height()) / 2, button);
                return;
            }
            const QImage icon = FFrame->Picture(QStringLiteral("BTN_MAMEZU2"));
            p.drawImage(rect.left() + 8, rect.top() + (rect.height() - icon.height()) / 2, icon);
            QFont font = UiFontPt(10);
            const QString name = QFileInfo(text).fileName();
            // The name starts 58 pixels in and stops 4 before the edge, so a cell 200 wide leaves
            // 138. The font shrinks to 5 points at the least, and a name still too long is then
            // shortened.
            const int room = rect.width() - 58 - 4;
            while (font.pointSize() > 5 && QFontMetrics(font).horizontalAdvance(name) > room)
                font.setPointSize(font.pointSize() - 1);
            p.setFont(font);
            p.setPen(BgrColor(TCalsKokubanDataFrame::CaptionColor));
            p.drawText(QRect(rect.left() + 58, rect.top(), room, rect.height()),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(name, Qt::ElideRight, room));
            return;
        }
        p.setFont(FFrame->Grid()->font());
        p.setPen(BgrColor(TCalsKokubanDataFrame::CaptionColor));
        KokubanGridView::DrawCellText(p, rect.adjusted(8, 2, -8, -2), text);
    }

    TCalsKokubanDataFrame* FFrame;
};

// ---- TCalsKokubanDataFrame ------------------------------------------------

const QList<uint32_t>& TCalsKokubanDataFrame::LevelColors(bool AIsEizen) {
    // One colour for each path level, from the left. Both sets need at least one entry, as
    // PaintTitleRow reads the first and the last.
    static const QList<uint32_t> cals{0xC2D6AD, 0xEBD6AD, 0x99D6FF, 0xEBEBAD, 0xAFE7D2};
    static const QList<uint32_t> eizen{0xC2C2C2, 0xC2D6AD, 0xEBD6AD};
    return AIsEizen ? eizen : cals;
}

const QStringList& TCalsKokubanDataFrame::Separators(bool AIsEizen) {
    // Entry i stands between level i and level i + 1, so each list is one shorter than its
    // colours: 4 to 5 and 2 to 3.
    static const QStringList cals{"GRID_SP_GREEN_BLUE", "GRID_SP_BLUE_ORANGE", "GRID_SP_ORANGE_GREEN",
                                  "GRID_SP_BLUE_GREEN"};
    static const QStringList eizen{"GRID_SP_BLACK_GREEN", "GRID_SP_GREEN_BLUE"};
    return AIsEizen ? eizen : cals;
}

TCalsKokubanDataFrame::TCalsKokubanDataFrame(QWidget* AParent) : QWidget(AParent) {
    DGKokuban = new TCalsDrawGrid(FModel, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DGKokuban);
    FItemModel = new TCalsGridItemModel(FModel, this);
    FItemModel->OnLimit = [this](int max) { ShowLimitMessage(max); };
    DGKokuban->setModel(FItemModel);
    DGKokuban->setItemDelegate(new TCalsGridDelegate(this));
    DGKokuban->horizontalHeader()->hide();
    DGKokuban->verticalHeader()->hide();
    DGKokuban->setSelectionMode(QAbstractItemView::ContiguousSelection);
    QFont font = UiFontPx(16);
    DGKokuban->setFont(font);
    DGKokuban->setStyleSheet(QStringLiteral("QTableView { background: white; gridline-color: #d0d0d0; }"));
    // Mouse events of a scroll area arrive at its viewport, so the filter sits there and not on
    // the grid.
    DGKokuban->viewport()->installEventFilter(this);
    // Without tracking, moves come only while a button is down, and the cursor could not change
    // shape over the buttons and column edges.
    DGKokuban->viewport()->setMouseTracking(true);
    FSizeLine = new TSizeLine(DGKokuban->viewport());
    // From here on a change the model announces runs Rebuild, which needs the item model made
    // above.
    FModel.OnChanged = [this] { Rebuild(); };

    KokubanGridView::AddActions(DGKokuban, this, {
        {QStringLiteral("コピー"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { Copy(); }},
        {QStringLiteral("切り取り"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] { Cut(); }},
        {QStringLiteral("貼り付け"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] { Paste(); }},
        {QStringLiteral("クリアー"), QKeySequence(Qt::Key_Delete), [this] { Clear(); }},
        {QStringLiteral("すべて選択"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] { SelectAll(); }},
        {QStringLiteral("元に戻す"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { Undo(); }},
    });
}

TCalsKokubanDataFrame::~TCalsKokubanDataFrame() {
    // Silenced first, so that no change can reach Rebuild once the item model is gone.
    FModel.OnChanged = nullptr;
    // The grid and its item model read the model, which goes before the
    // children would: they go first, and unheard.
    DGKokuban->viewport()->removeEventFilter(this);
    delete DGKokuban;
    // eventFilter tests this pointer before it uses the viewport, so it must not keep the address
    // of the deleted grid.
    DGKokuban = nullptr;
    delete FItemModel;
    FItemModel = nullptr;
}

// Loads each picture once and keeps it by name, because the delegate asks for the same few on
// every paint. The copy returned is cheap, as QImage shares its pixels.
QImage TCalsKokubanDataFrame::Picture(const QString& AName) {
    auto it = FPictures.find(AName);
    if (it == FPictures.end())
        it = FPictures.insert(AName, LoadBitmapResource(AName));
    return *it;
}

// Fills the page anew and reports progress up to 100, followed by one finished call. The grid
// stays hidden until its rows and base column widths are set.
void TCalsKokubanDataFrame::SetData(TKoujiMasterItem* AKoujiMasterRoot, bool AIsEizenKouji,
                                    int32_t AKokubanType, TKokubanColor AKokubanColor) {
    DGKokuban->hide();
    // New data may have the same number of rows and columns as the old with titles in other
    // places; the flag makes Rebuild lay out spans and heights all the same.
    FForceLayout = true;
    int last = -1;
    const auto report = [this, &last](TCalsKokubanDataCallbackType type, int progress) {
        // Many rows give the same percentage, and a repeated value is not passed on. The finished
        // call is exempt, so it gets through even after an interim 100.
        if (type == TCalsKokubanDataCallbackType::ckdctInterim && progress == last)
            return;
        last = progress;
        if (FCallback)
            FCallback(this, type, progress);
    };
    // The model makes the rows (the first half); their heights, set as the
    // model announces them, are the second.
    FRowHeightProgress = [&report](int ADone, int ARows) {
        // Maps the finished rows to 50..100, rounded: 30 of 200 rows give 7.5, rounded to 8, and
        // report 58.
        report(TCalsKokubanDataCallbackType::ckdctInterim, int(std::trunc(double(ADone) * 50 / ARows + 0.5)) + 50);
    };
    FModel.SetData(AKoujiMasterRoot, AIsEizenKouji, AKokubanType, AKokubanColor, report);
    // The function refers to the local report, so a Rebuild after this call would reach into a
    // dead stack frame if it were kept.
    FRowHeightProgress = nullptr;
    DGKokuban->setColumnWidth(0, FixedColWidth);
    // Sets the base widths again, which also takes back widths sized by hand. It has to come
    // before WidenColumns, which never makes a column narrower.
    for (int c = 0; c < FModel.ColCount(); ++c) {
        const auto& col = FModel.Col(c);
        DGKokuban->setColumnWidth(c + 1, col.ColType == TCalsKokubanDataModel::TColType::ctMamezu
                                             ? MamezuColWidth
                                         : col.FieldType == TKokubanFieldType::kftComment ? CommentColWidth
                                                                                          : TextColWidth);
    }
    DGKokuban->show();
    WidenColumns();
    // The first text cell of the first data row is current.
    for (int r = 0; r < FModel.RowCount(); ++r)
        if (FModel.IsDataRow(r)) {
            DGKokuban->setCurrentIndex(FItemModel->index(r, 1));
            break;
        }
    // Without any rows the height step reports nothing, so this brings the progress to 100;
    // otherwise it is dropped as a repeat.
    report(TCalsKokubanDataCallbackType::ckdctInterim, 100);
    report(TCalsKokubanDataCallbackType::ckdctFinished, 100);
}

void TCalsKokubanDataFrame::Rebuild() {
    // Reset stands first so that it runs each time: it is what tells the view about changed cells.
    // The layout is redone only for a new number of rows or columns, or when a caller forces it.
    if (!FItemModel->Reset() && !FForceLayout)
        return;
    FForceLayout = false;
    // Spans belong to row numbers, so after a row is added or removed the old ones would cover
    // data rows.
    DGKokuban->clearSpans();
    const int rows = FModel.RowCount();
    for (int r = 0; r < rows; ++r) {
        if (!FModel.IsDataRow(r)) {
            // The span covers the fixed column too, hence the + 1.
            DGKokuban->setSpan(r, 0, 1, FModel.ColCount() + 1);
            DGKokuban->setRowHeight(r, TitleRowHeight);
        } else {
            DGKokuban->setRowHeight(r, DataRowHeight);
        }
        if (FRowHeightProgress)
            FRowHeightProgress(r + 1, rows);
    }
}

void TCalsKokubanDataFrame::SetMamezuFiles(const QStringList& AFiles) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FModel.SetMamezuFiles(AFiles);
    QApplication::restoreOverrideCursor();
}

void TCalsKokubanDataFrame::ShowLimitMessage(int AMax) {
    ShowConfirmDialog(window(), TKokubanDataModel::LimitMessage.arg(AMax), true, 0, {});
}

TKokubanGridRange TCalsKokubanDataFrame::SelectedRange() const {
    const QModelIndexList indexes = DGKokuban->selectionModel()->selectedIndexes();
    QModelIndex current = DGKokuban->currentIndex();
    if (indexes.isEmpty()) {
        const int r = std::max(current.row(), 0);
        const int c = std::max(current.column() - 1, 0);
        return {r, c, r, c};
    }
    TKokubanGridRange range{indexes[0].row(), indexes[0].column() - 1, indexes[0].row(),
                            indexes[0].column() - 1};
    for (const QModelIndex& index : indexes) {
        range.Top = std::min(range.Top, index.row());
        range.Bottom = std::max(range.Bottom, index.row());
        range.Left = std::min(range.Left, index.column() - 1);
        range.Right = std::max(range.Right, index.column() - 1);
    }
    // A selected cell in the fixed column would give -1, which is no model column.
    range.Left = std::max(range.Left, 0);
    return range;
}

void TCalsKokubanDataFrame::Copy() {
    // A true result means the open cell editor has dealt with the action, and the grid's cells
    // stay as they are. The other edit commands begin with the same test.
    if (KokubanGridView::ToEditor(DGKokuban, KokubanGridView::TEditorAction::eaCopy))
        return;
    QGuiApplication::clipboard()->setText(FModel.Copy(SelectedRange()));
}

void TCalsKokubanDataFrame::Cut() {
    if (KokubanGridView::ToEditor(DGKokuban, KokubanGridView::TEditorAction::eaCut))
        return;
    // The cells are read to the clipboard before they are emptied; the other order would copy
    // blanks.
    Copy();
    Clear();
}

void TCalsKokubanDataFrame::Clear() {
    if (KokubanGridView::ToEditor(DGKokuban, KokubanGridView::TEditorAction::eaClear))
        return;
    FModel.Clear(SelectedRange());
}

void TCalsKokubanDataFrame::Paste() {
    if (KokubanGridView::ToEditor(DGKokuban, KokubanGridView::TEditorAction::eaPaste))
        return;
    const QString text = QGuiApplication::clipboard()->text();
    // A clipboard without text leaves the cells alone instead of overwriting them with nothing.
    if (text.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The model calls this question back; only OK answers true.
    FModel.Paste(SelectedRange(), text, [this] {
        return MessageDlg(window(), TKokubanDataModel::OverflowQuestion, {}, TMsgDlgType::mtConfirmation,
                          TMsgDlgButtons::mbOKCancel) == TModalResult::mrOk;
    });
    QApplication::restoreOverrideCursor();
}

void TCalsKokubanDataFrame::SelectAll() {
    if (KokubanGridView::ToEditor(DGKokuban, KokubanGridView::TEditorAction::eaSelectAll))
        return;
    // Starts at row 1, below the first title, and at column 1, past the fixed column. Titles
    // further down lie inside the block but are not selectable by their flags, so they stay out of
    // the selected cells.
    if (FModel.RowCount() > 1)
        DGKokuban->selectionModel()->select(
            QItemSelection(FItemModel->index(1, 1),
                           FItemModel->index(FModel.RowCount() - 1, FModel.ColCount())),
            QItemSelectionModel::ClearAndSelect);
}

void TCalsKokubanDataFrame::Undo() {
    if (KokubanGridView::ToEditor(DGKokuban, KokubanGridView::TEditorAction::eaUndo))
        return;
    FModel.Undo();
}

void TCalsKokubanDataFrame::PickMamezu(int ARow) {
    if (!FModel.IsDataRow(ARow))
        return;
    const QString file = KokubanGridView::PickPicture(
        FModel.Row(ARow).KokubanDataItem->ExternalImageData().FilePath(), LastMamezuFolder());
    // An empty name means no picture was picked, and the cell keeps its file. The picture goes
    // into the model's last column.
    if (!file.isEmpty())
        FModel.SetCellText(ARow, FModel.ColCount() - 1, file);
}

void TCalsKokubanDataFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    WidenColumns();
}

// Widens columns to what the model wants and leaves wider ones alone, so a resize of the page does
// not undo a column the user made broad.
void TCalsKokubanDataFrame::WidenColumns() {
    const QFontMetrics metrics(DGKokuban->font());
    // Measured with the grid's font, the one PaintCell uses for text cells.
    const std::vector<int> wanted =
        FModel.WantedWidths([&metrics](const QString& line) { return metrics.horizontalAdvance(line); });
    for (size_t c = 0; c < wanted.size(); ++c)
        if (DGKokuban->columnWidth(int(c) + 1) < wanted[c])
            DGKokuban->setColumnWidth(int(c) + 1, wanted[c]);
}

// Follows the rule of the cursor keys for a click on a title row. Returns false and moves nothing
// when the model knows no data row to go to.
bool TCalsKokubanDataFrame::MoveCurrentPastTitle(int AFromRow, int AToRow, int ACol,
                                                 Qt::KeyboardModifiers AModifiers) {
    const std::optional<int> row = FModel.CursorRow(AFromRow, AToRow);
    if (!row) {
        if (AToRow == 0)
            DGKokuban->scrollToTop();
        return false;
    }
    const QModelIndex to = FItemModel->index(*row, std::max(ACol, 1));
    QItemSelectionModel* selection = DGKokuban->selectionModel();
    const QModelIndex from = DGKokuban->currentIndex();
    if (AModifiers.testFlag(Qt::ShiftModifier) && from.isValid()) {
        selection->select(QItemSelection(from, to), QItemSelectionModel::ClearAndSelect);
        // NoUpdate moves the current cell without touching the block just selected; another flag
        // could reduce it to one cell.
        selection->setCurrentIndex(to, QItemSelectionModel::NoUpdate);
    } else {
        selection->setCurrentIndex(to, QItemSelectionModel::ClearAndSelect);
    }
    return true;
}

// Row or Col is -1 for a point outside the cells, and the rectangle is then not set, so callers
// test both first.
TCalsKokubanDataFrame::TCellAt TCalsKokubanDataFrame::CellAt(const QPoint& APoint) const {
    TCellAt at;
    at.Row = DGKokuban->rowAt(APoint.y());
    at.Col = DGKokuban->columnAt(APoint.x());
    if (at.Row < 0 || at.Col < 0)
        return at;
    // A title row spans the grid; its columns still size one by one.
    at.Rect = QRect(DGKokuban->columnViewportPosition(at.Col), DGKokuban->rowViewportPosition(at.Row),
                    DGKokuban->columnWidth(at.Col), DGKokuban->rowHeight(at.Row));
    // The model gets its own column number, -1 for the fixed column, and the point counted from
    // the cell's corner.
    at.Hit = FModel.HitAt(at.Row, at.Col - 1, APoint - at.Rect.topLeft(), at.Rect.size());
    return at;
}

// Returns true when the press is used up here, which keeps the grid from selecting or editing.
bool TCalsKokubanDataFrame::MousePressed(const QMouseEvent& AEvent) {
    const QPoint point = AEvent.position().toPoint();
    const TCellAt at = CellAt(point);
    if (at.Row < 0 || at.Col < 0)
        return false;
    switch (at.Hit) {
    case THit::hSizing:
        // A column number of 0 or more here is the sign that sizing is under way; moves and the
        // release look at it first.
        FSizingCol = at.Col;
        FSizingLeft = at.Rect.left();
        FSizeLine->setGeometry(point.x(), 0, 1, DGKokuban->viewport()->height());
        FSizeLine->show();
        return true;
    case THit::hPlus:
    case THit::hMinus:
    case THit::hMamezuPicture:
    case THit::hMamezuButton:
        // The press is only remembered and painted. The action waits for the release, so the user
        // can still slide off the button to call it off.
        FPressedHit = at.Hit;
        FPressedRow = at.Row;
        DGKokuban->viewport()->update();
        return true;
    case THit::hNone:
        break;
    }
    // A click on a title moves the cursor to a data row chosen by the model. Over the fixed column
    // the current column is kept, as column 0 cannot hold the cursor.
    if (!FModel.IsDataRow(at.Row)) {
        const QModelIndex current = DGKokuban->currentIndex();
        MoveCurrentPastTitle(current.isValid() ? current.row() : 0, at.Row,
                             at.Col > 0 ? at.Col : current.column(), AEvent.modifiers());
        return true;
    }
    // The fixed column holds only the number and the buttons.
    return at.Col == 0;
}

bool TCalsKokubanDataFrame::MouseMoved(const QMouseEvent& AEvent) {
    const QPoint point = AEvent.position().toPoint();
    if (FSizingCol >= 0) {
        FSizeLine->move(point.x(), 0);
        return true;
    }
    // Moves are swallowed while a row button is held, or the grid would start to drag a selection.
    if (FPressedHit != THit::hNone)
        return true;
    // The cursor shape follows the pointer only while no mouse button is down, so it does not
    // flicker during a selection.
    if (AEvent.buttons() == Qt::NoButton) {
        const THit hit = CellAt(point).Hit;
        if (hit == THit::hSizing)
            DGKokuban->viewport()->setCursor(Qt::SizeHorCursor);
        else if (hit != THit::hNone)
            DGKokuban->viewport()->setCursor(Qt::PointingHandCursor);
        else
            DGKokuban->viewport()->unsetCursor();
    }
    return false;
}

bool TCalsKokubanDataFrame::MouseReleased(const QMouseEvent& AEvent) {
    const QPoint point = AEvent.position().toPoint();
    if (FSizingCol >= 0) {
        const int col = FSizingCol;
        // The sizing ends before the width is set, so the frame is already back in its normal
        // state when the grid lays itself out.
        FSizingCol = -1;
        FSizeLine->hide();
        DGKokuban->setColumnWidth(
            col, FModel.SizedWidth(col - 1, point.x(), FSizingLeft, DGKokuban->viewport()->width()));
        return true;
    }
    if (FPressedHit == THit::hNone)
        return false;
    // The press is copied and cleared before the action, because the action can change the rows or
    // open a file choice, and later events must not find a button still held.
    const THit pressed = FPressedHit;
    const int row = FPressedRow;
    FPressedHit = THit::hNone;
    FPressedRow = -1;
    DGKokuban->viewport()->update();
    const TCellAt at = CellAt(point);
    if (at.Hit != pressed || at.Row != row)
        return true; // let go elsewhere: nothing
    switch (pressed) {
    case THit::hPlus:
        // Makes Rebuild set spans and heights again whatever the row count comes to; the row
        // removal below does the same.
        FForceLayout = true;
        FModel.InsertCopy(row);
        break;
    case THit::hMinus:
        FForceLayout = true;
        FModel.RemoveRow(row);
        break;
    case THit::hMamezuPicture:
    case THit::hMamezuButton:
        PickMamezu(row);
        break;
    default:
        break;
    }
    return true;
}

// A true result ends the event here; otherwise the grid handles it as usual.
bool TCalsKokubanDataFrame::eventFilter(QObject* watched, QEvent* event) {
    if (DGKokuban && watched == DGKokuban->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt sends a double click in place of the second press of a quick pair. Treated as a
        // press, it lets fast clicks on plus or minus count one by one.
        case QEvent::MouseButtonDblClick:
            if (MousePressed(*static_cast<QMouseEvent*>(event)))
                return true;
            break;
        case QEvent::MouseMove:
            if (MouseMoved(*static_cast<QMouseEvent*>(event)))
                return true;
            break;
        case QEvent::MouseButtonRelease:
            if (MouseReleased(*static_cast<QMouseEvent*>(event)))
                return true;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
