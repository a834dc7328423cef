#include "ui/kokuban/UnitCalsKokubanData.h"

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitSkinResources.h"
#include "ui/UnitStandardDialogs.h"
#include "ui/kokuban/UnitKokubanData.h"

#include "platform/SpecialFolders.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QString& LastMamezuFolder() {
    static QString folder;
    return folder;
}

const QString FixedCaptionText = TCalsKokubanDataModel::FixedCaption;

} // namespace

// ---- TCalsGridItemModel ---------------------------------------------------

TCalsGridItemModel::TCalsGridItemModel(TCalsKokubanDataModel& AModel, QObject* AParent)
    : QAbstractTableModel(AParent), FModel(AModel) {}

int TCalsGridItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FShownRows;
}

int TCalsGridItemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FShownCols;
}

QVariant TCalsGridItemModel::data(const QModelIndex& index, int role) const {
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || index.column() == 0)
        return {};
    return FModel.CellText(index.row(), index.column() - 1);
}

Qt::ItemFlags TCalsGridItemModel::flags(const QModelIndex& index) const {
    if (index.column() == 0 || !FModel.IsDataRow(index.row()))
        return Qt::ItemIsEnabled;
    const bool mamezu = FModel.Col(index.column() - 1).ColType == TCalsKokubanDataModel::TColType::ctMamezu;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (mamezu ? Qt::NoItemFlags : Qt::ItemIsEditable);
}

bool TCalsGridItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() == 0)
        return false;
    if (const std::optional<int> max = FModel.SetCellText(index.row(), index.column() - 1, value.toString()))
        if (OnLimit)
            OnLimit(*max);
    return true;
}

bool TCalsGridItemModel::Reset() {
    // Rows come and go anywhere (plus and minus): the view starts afresh.
    // Changed cells alone keep an open editor.
    if (FShownRows != FModel.RowCount() || FShownCols != FModel.ColCount() + 1) {
        beginResetModel();
        FShownRows = FModel.RowCount();
        FShownCols = FModel.ColCount() + 1;
        endResetModel();
        return true;
    }
    if (FShownRows > 0)
        emit dataChanged(index(0, 0), index(FShownRows - 1, FShownCols - 1));
    return false;
}

// ---- delegate --------------------------------------------------------------

class TCalsGridDelegate : public TQWZDrawGridDelegate {
public:
    explicit TCalsGridDelegate(TCalsKokubanDataFrame* AFrame)
        : TQWZDrawGridDelegate(AFrame->Grid()), FFrame(AFrame) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const TCalsKokubanDataModel& model = FFrame->FModel;
        if (!model.IsDataRow(index.row()))
            PaintTitleRow(*painter, option.rect, index.row());
        else if (index.column() == 0)
            PaintFixed(*painter, option.rect, model.Row(index.row()).Index);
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
        if (path.isEmpty())
            p.fillRect(QRect(x, band.top(), band.right() - x + 1, band.height()), BgrColor(colors[0]));
        p.setFont(UiFontPt(11));
        const QFontMetrics metrics = p.fontMetrics();
        for (int i = 0; i < path.size(); ++i) {
            if (i > 0) {
                const QImage sep =
                    FFrame->Picture(separators[std::min<int>(i - 1, int(separators.size()) - 1)]);
                p.fillRect(QRect(x, band.top(), band.right() - x + 1, band.height()),
                           BgrColor(colors[std::min<int>(i, int(colors.size()) - 1)]));
                p.drawImage(x, band.top() + (band.height() - sep.height()) / 2, sep);
                x += 11;
            }
            const uint32_t color = colors[std::min<int>(i, int(colors.size()) - 1)];
            p.fillRect(QRect(x, band.top(), band.right() - x + 1, band.height()), BgrColor(color));
            const QString name = path[i].isEmpty() ? TCalsKokubanDataModel::EmptyClassName : path[i];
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
        const int captionHeight = rect.bottom() - captionTop + 1;
        TQWZDrawGrid* grid = FFrame->Grid();
        for (int c = 0; c <= model.ColCount(); ++c) {
            const QRect cell(grid->columnViewportPosition(c), captionTop, grid->columnWidth(c) - 1,
                             captionHeight);
            p.fillRect(cell, BgrColor(TCalsKokubanDataFrame::CaptionBack));
            p.setPen(BgrColor(TCalsKokubanDataFrame::CaptionColor));
            p.drawText(cell, Qt::AlignCenter, c == 0 ? FixedCaptionText : model.Col(c - 1).Title);
        }
    }

    void PaintFixed(QPainter& p, const QRect& rect, int number) const {
        p.fillRect(rect, Qt::white);
        const QImage icon = FFrame->Picture(QStringLiteral("GRID_KOKUBAN_ICON"));
        p.drawImage(rect.left() + 5, rect.top() + 5, icon);
        QFont font = UiFontPt(10);
        font.setBold(true);
        const QString text = QString::number(number);
        while (font.pointSize() > 5 && QFontMetrics(font).horizontalAdvance(text) >= 29)
            font.setPointSize(font.pointSize() - 1);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(rect.left() + 5, rect.top() + 5 + 8, 37, 28 - 8), Qt::AlignCenter, text);
        p.drawImage(rect.topLeft() + TCalsKokubanDataFrame::PlusRect().topLeft(),
                    FFrame->Picture(QStringLiteral("GRID_PLUS_N")));
        p.drawImage(rect.topLeft() + TCalsKokubanDataFrame::MinusRect().topLeft(),
                    FFrame->Picture(QStringLiteral("GRID_MINUS_N")));
    }

    void PaintCell(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        const TCalsKokubanDataModel& model = FFrame->FModel;
        const QRect rect = option.rect;
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        p.fillRect(rect, selected ? QColor(0xCC, 0xE8, 0xFF) : QColor(Qt::white));
        const int col = index.column() - 1;
        const QString text = model.CellText(index.row(), col);
        if (model.Col(col).ColType == TCalsKokubanDataModel::TColType::ctMamezu) {
            if (text.isEmpty()) {
                const QImage button = FFrame->Picture(QStringLiteral("BTN_MAMEZU_N"));
                p.drawImage(rect.left() + (rect.width() - button.width()) / 2,
                            rect.top() + (rect.height() - button.height()) / 2, button);
                return;
            }
            const QImage icon = FFrame->Picture(QStringLiteral("BTN_MAMEZU2"));
            p.drawImage(rect.left() + 8, rect.top() + (rect.height() - icon.height()) / 2, icon);
            QFont font = UiFontPt(10);
            const QString name = QFileInfo(text).fileName();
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
        const QRect textRect = rect.adjusted(8, 2, -8, -2);
        const QString shown = DisplayText(text);
        const bool oneLine =
            !shown.contains(u'\n') && p.fontMetrics().horizontalAdvance(shown) <= textRect.width();
        p.drawText(textRect,
                   oneLine ? int(Qt::AlignLeft | Qt::AlignVCenter)
                           : int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere),
                   shown);
    }

    TCalsKokubanDataFrame* FFrame;
};

// ---- TCalsKokubanDataFrame ------------------------------------------------

const QList<uint32_t>& TCalsKokubanDataFrame::LevelColors(bool AIsEizen) {
    static const QList<uint32_t> cals{0xC2D6AD, 0xEBD6AD, 0x99D6FF, 0xEBEBAD, 0xAFE7D2};
    static const QList<uint32_t> eizen{0xC2C2C2, 0xC2D6AD, 0xEBD6AD};
    return AIsEizen ? eizen : cals;
}

const QStringList& TCalsKokubanDataFrame::Separators(bool AIsEizen) {
    static const QStringList cals{"GRID_SP_GREEN_BLUE", "GRID_SP_BLUE_ORANGE", "GRID_SP_ORANGE_GREEN",
                                  "GRID_SP_BLUE_GREEN"};
    static const QStringList eizen{"GRID_SP_BLACK_GREEN", "GRID_SP_GREEN_BLUE"};
    return AIsEizen ? eizen : cals;
}

TCalsKokubanDataFrame::TCalsKokubanDataFrame(QWidget* AParent) : QWidget(AParent) {
    DGKokuban = new TQWZDrawGrid(this);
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
    DGKokuban->viewport()->installEventFilter(this);
    FModel.OnChanged = [this] { Rebuild(); };

    struct Item {
        QString Text;
        QKeySequence Keys;
        std::function<void()> Run;
    };
    const Item items[] = {
        {QStringLiteral("コピー"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { Copy(); }},
        {QStringLiteral("切り取り"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] { Cut(); }},
        {QStringLiteral("貼り付け"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] { Paste(); }},
        {QStringLiteral("クリアー"), QKeySequence(Qt::Key_Delete), [this] { Clear(); }},
        {QStringLiteral("すべて選択"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] { SelectAll(); }},
        {QStringLiteral("元に戻す"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { Undo(); }},
    };
    for (const Item& item : items) {
        auto* action = new QAction(item.Text, DGKokuban);
        action->setShortcut(item.Keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, item.Run);
        DGKokuban->addAction(action);
    }
    DGKokuban->setContextMenuPolicy(Qt::ActionsContextMenu);
}

TCalsKokubanDataFrame::~TCalsKokubanDataFrame() {
    FModel.OnChanged = nullptr;
    // The grid and its item model read the model, which goes before the
    // children would: they go first, and unheard.
    DGKokuban->viewport()->removeEventFilter(this);
    delete DGKokuban;
    DGKokuban = nullptr;
    delete FItemModel;
    FItemModel = nullptr;
}

QImage TCalsKokubanDataFrame::Picture(const QString& AName) {
    auto it = FPictures.find(AName);
    if (it == FPictures.end())
        it = FPictures.insert(AName, LoadBitmapResource(AName));
    return *it;
}

void TCalsKokubanDataFrame::SetData(TKoujiMasterItem* AKoujiMasterRoot, bool AIsEizenKouji,
                                    int32_t AKokubanType, TKokubanColor AKokubanColor) {
    DGKokuban->hide();
    FForceLayout = true;
    FModel.SetData(AKoujiMasterRoot, AIsEizenKouji, AKokubanType, AKokubanColor,
                   [this](TCalsKokubanDataCallbackType type, int progress) {
                       if (FCallback)
                           FCallback(this, type, progress);
                   });
    DGKokuban->setColumnWidth(0, FixedColWidth);
    for (int c = 0; c < FModel.ColCount(); ++c) {
        const auto& col = FModel.Col(c);
        DGKokuban->setColumnWidth(c + 1, col.ColType == TCalsKokubanDataModel::TColType::ctMamezu
                                             ? MamezuColWidth
                                         : col.FieldType == TKokubanFieldType::kftComment ? CommentColWidth
                                                                                          : TextColWidth);
    }
    DGKokuban->show();
    // The first text cell of the first data row is current.
    for (int r = 0; r < FModel.RowCount(); ++r)
        if (FModel.IsDataRow(r)) {
            DGKokuban->setCurrentIndex(FItemModel->index(r, 1));
            break;
        }
}

void TCalsKokubanDataFrame::Rebuild() {
    if (!FItemModel->Reset() && !FForceLayout)
        return;
    FForceLayout = false;
    DGKokuban->clearSpans();
    for (int r = 0; r < FModel.RowCount(); ++r) {
        if (!FModel.IsDataRow(r)) {
            DGKokuban->setSpan(r, 0, 1, FModel.ColCount() + 1);
            DGKokuban->setRowHeight(r, TitleRowHeight);
        } else {
            DGKokuban->setRowHeight(r, DataRowHeight);
        }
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
    range.Left = std::max(range.Left, 0);
    return range;
}

void TCalsKokubanDataFrame::Copy() {
    if (auto* editor = DGKokuban->InplaceEditor()) {
        editor->copy();
        return;
    }
    QGuiApplication::clipboard()->setText(FModel.Copy(SelectedRange()));
}

void TCalsKokubanDataFrame::Cut() {
    if (auto* editor = DGKokuban->InplaceEditor()) {
        editor->cut();
        return;
    }
    Copy();
    Clear();
}

void TCalsKokubanDataFrame::Clear() {
    if (auto* editor = DGKokuban->InplaceEditor()) {
        editor->textCursor().removeSelectedText();
        return;
    }
    FModel.Clear(SelectedRange());
}

void TCalsKokubanDataFrame::Paste() {
    if (auto* editor = DGKokuban->InplaceEditor()) {
        editor->paste();
        return;
    }
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FModel.Paste(SelectedRange(), text, [this] {
        const TModalResult answer = MessageDlg(window(), TKokubanDataModel::OverflowQuestion, {},
                                               TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo);
        return answer == TModalResult::mrYes || answer == TModalResult::mrOk;
    });
    QApplication::restoreOverrideCursor();
}

void TCalsKokubanDataFrame::SelectAll() {
    if (auto* editor = DGKokuban->InplaceEditor()) {
        editor->selectAll();
        return;
    }
    if (FModel.RowCount() > 1)
        DGKokuban->selectionModel()->select(
            QItemSelection(FItemModel->index(1, 1),
                           FItemModel->index(FModel.RowCount() - 1, FModel.ColCount())),
            QItemSelectionModel::ClearAndSelect);
}

void TCalsKokubanDataFrame::Undo() {
    if (auto* editor = DGKokuban->InplaceEditor()) {
        editor->undo();
        return;
    }
    FModel.Undo();
}

void TCalsKokubanDataFrame::PickMamezu(int ARow) {
    if (!FModel.IsDataRow(ARow))
        return;
    const QString current = FModel.Row(ARow).KokubanDataItem->ExternalImageData().FilePath();
    QString folder = LastMamezuFolder();
    if (folder.isEmpty())
        folder = !current.isEmpty() && QFileInfo(current).dir().exists()
                     ? QFileInfo(current).absolutePath()
                     : SpecialFolderPath(TSpecialFolder::MyPictures);
    TOpenFileRequest request;
    request.Owner = QApplication::activeWindow();
    request.Filter = TKokubanDataFrame::PictureFilter;
    request.InitialDir = folder;
    const QString file = OpenFileDialog(request);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    LastMamezuFolder() = QFileInfo(file).absolutePath();
    FModel.SetCellText(ARow, FModel.ColCount() - 1, file);
}

bool TCalsKokubanDataFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DGKokuban->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = mouse->position().toPoint();
        const QModelIndex index = DGKokuban->indexAt(point);
        if (index.isValid() && FModel.IsDataRow(index.row())) {
            const QRect cell = DGKokuban->visualRect(index);
            const QPoint local = point - cell.topLeft();
            if (index.column() == 0) {
                if (PlusRect().contains(local)) {
                    FForceLayout = true;
                    FModel.InsertCopy(index.row());
                    return true;
                }
                if (MinusRect().contains(local) && FModel.CanRemove(index.row())) {
                    FForceLayout = true;
                    FModel.RemoveRow(index.row());
                    return true;
                }
            } else if (index.column() == FModel.ColCount()) {
                PickMamezu(index.row());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
