/*
 * Lists the bookshelves of the chosen groups in a table and reports the one the user picks.
 * Setting the groups fetches a list, which the free functions sort, filter and measure before the
 * model takes it over; the model then builds each cell's text on demand. The view turns left mouse
 * releases and row-changing keys into one callback, which the frame answers by passing the
 * selected bookshelf to its own handler. That pointer is borrowed from the model's list, which the
 * next listing replaces. The model counts rows from 0, the frame from 1 with 0 for no bookshelf.
 */
#include "ui/pages/UnitSelectBks2.h"

#include "ui/UnitSkinResources.h"

#include "platform/SysUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace BookShelfGrid {

// Built once on the first call and shared by reference. The order must match the column numbers
// used by CellText, ColumnAlignment, ColumnElide and the width caps in ColumnWidths.
const std::array<QString, ColumnCount>& HeaderTexts() {
    static const std::array<QString, ColumnCount> texts{
        QStringLiteral("No"),         QStringLiteral("年度"),         QStringLiteral("工事番号"),
        QStringLiteral("工事名称"),   QStringLiteral("発注者"),       QStringLiteral("工事開始日"),
        QStringLiteral("工事終了日"), QStringLiteral("準拠する要領"), QStringLiteral("データフォルダ")};
    return texts;
}

QString DateText(TDateTime ADate) {
    return ADate > 0 ? FormatDateTime(u"yyyy/mm/dd", ADate) : QString();
}

// The number comes from the caller because a bookshelf does not know its position. The model and
// ColumnWidths both pass row + 1, so the measured text is the shown text. A column outside 0 to 8
// gives an empty string.
QString CellText(const TOstrabelBookShelf& ABookShelf, int ANumber, int AColumn) {
    switch (AColumn) {
    case 0:
        return QString::number(ANumber);
    case 1:
        // A year of 0 or less leaves the cell blank instead of showing the number.
        return ABookShelf.Nendo() > 0 ? QString::number(ABookShelf.Nendo()) : QString();
    case 2:
        return ABookShelf.KoujiId();
    case 3:
        return ABookShelf.BookShelfName();
    case 4:
        return ABookShelf.Hachusha();
    case 5:
        return DateText(ABookShelf.StartDT());
    case 6:
        return DateText(ABookShelf.FinishDT());
    case 7:
        return ABookShelf.KijunName();
    case 8:
        return ABookShelf.DataFolderPath();
    default:
        return {};
    }
}

Qt::Alignment ColumnAlignment(int AColumn) {
    const bool left = AColumn == 3 || AColumn == 4 || AColumn == 8;
    return (left ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter;
}

Qt::TextElideMode ColumnElide(int AColumn) {
    return AColumn == 8 ? Qt::ElideMiddle : Qt::ElideRight;
}

// Must run before the widths are measured and the model takes the list, since row numbers come
// from positions. The sort is stable: folder numbers 3, 1, 3 become 1, 3, 3 with the two 3s in
// their listed order.
void ArrangeBookShelves(TOstrabelBookShelfList& AList) {
    std::stable_sort(AList.begin(), AList.end(),
                     [](const auto& a, const auto& b) { return a->DataFolderNum() < b->DataFolderNum(); });
    std::erase_if(AList, [](const auto& bookShelf) {
        return bookShelf->KijunType() == TOstrabelKijunType::gktUnknown;
    });
}

int FindBookShelf(const TOstrabelBookShelfList& AList, const QString& AName, const QString& ADirectory,
                  int32_t AReferenceNumber) {
    const QString directory = ExcludeTrailingPathDelimiter(ADirectory);
    for (size_t i = 0; i < AList.size(); ++i) {
        const TOstrabelBookShelf& bookShelf = *AList[i];
        // Name and number are tested first, so a path is only trimmed and compared for a bookshelf
        // that already matches on both.
        if (bookShelf.BookShelfName() == AName && bookShelf.KijunNo() == AReferenceNumber &&
            SameText(ExcludeTrailingPathDelimiter(bookShelf.DataFolderPath()), directory))
            return int(i);
    }
    return -1;
}

// The measuring function is passed in, so the caller decides the font and the rounding. An empty
// list gives widths that fit the header texts alone.
std::vector<int> ColumnWidths(const TOstrabelBookShelfList& AList,
                              const std::function<int(const QString&)>& TextWidth) {
    // Equals the inset that the header and the cell delegate leave on both sides, 8 + 8 = 16. If
    // the two differ, the widest text is cut or the column is too wide.
    constexpr int Margin = 2 * TextInset;
    std::vector<int> widths(ColumnCount);
    for (int column = 0; column < ColumnCount; ++column) {
        int widest = TextWidth(HeaderTexts()[size_t(column)]);
        for (size_t row = 0; row < AList.size(); ++row)
            widest = std::max(widest, TextWidth(CellText(*AList[row], int(row) + 1, column)));
        widths[size_t(column)] = widest + Margin;
    }
    // With a "W" of 12 pixels the cap is 16 * 12 + 16 = 208: a column of 250 shrinks to 208 and
    // one of 150 stays. Text beyond the cap is elided when painted.
    widths[2] = std::min(widths[2], 16 * TextWidth(QStringLiteral("W")) + Margin);
    for (int column : {3, 4})
        widths[size_t(column)] =
            std::min(widths[size_t(column)], 17 * TextWidth(QStringLiteral("Ｗ")) + Margin);
    return widths;
}

} // namespace BookShelfGrid

using namespace BookShelfGrid;

// Resetting makes the view drop its indexes, so the current row is lost and the caller has to
// select again.
void TBookShelfGridModel::SetBookShelves(TOstrabelBookShelfList AList) {
    beginResetModel();
    FBookShelves = std::move(AList);
    endResetModel();
}

// The table is flat: only the invalid root index has rows, and a cell has no children.
int TBookShelfGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FBookShelves.size());
}

int TBookShelfGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TBookShelfGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(FBookShelves.size()))
        return {};
    if (role == Qt::DisplayRole)
        return CellText(*FBookShelves[size_t(index.row())], index.row() + 1, index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(ColumnAlignment(index.column()));
    return {};
}

QVariant TBookShelfGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return HeaderTexts()[size_t(section)];
    return {};
}

// Interactive sections keep the widths that ListBookShelves sets and still let the user drag the
// column borders.
TBookShelfHeader::TBookShelfHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setFixedHeight(RowHeight);
}

void TBookShelfHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->fillRect(rect, BgrColor(HeaderColor));
    // The raised frame: light along the top and left, dark along the bottom and right.
    painter->setPen(Qt::white);
    painter->drawLine(rect.topLeft(), rect.topRight());
    painter->drawLine(rect.topLeft(), rect.bottomLeft());
    // Drawn after the white lines, so the bottom left and top right corners, which both pairs
    // share, end up dark.
    painter->setPen(QColor(160, 160, 160));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->setPen(Qt::gray);
    painter->setFont(font());
    const QRect textRect = rect.adjusted(TextInset, 0, -TextInset, 0);
    const QString text = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    painter->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

void TBookShelfCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    painter->save();
    const bool current = option.state.testFlag(QStyle::State_Selected);
    const QPalette& colours = option.palette;
    painter->fillRect(option.rect,
                      current ? colours.color(QPalette::Highlight) : colours.color(QPalette::Base));
    painter->setPen(current ? colours.color(QPalette::HighlightedText) : colours.color(QPalette::Text));
    // Must come before the text is cut, because fontMetrics measures with the painter's current
    // font.
    painter->setFont(option.font);
    const QRect textRect = option.rect.adjusted(TextInset, 0, -TextInset, 0);
    const QString text = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                           ColumnElide(index.column()), textRect.width());
    painter->drawText(textRect, ColumnAlignment(index.column()) | Qt::TextSingleLine, text);
    painter->restore();
}

TBookShelfGridView::TBookShelfGridView(QWidget* parent) : QTableView(parent) {
    setHorizontalHeader(new TBookShelfHeader(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    setItemDelegate(new TBookShelfCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setFont(UiFontPt(12));
    // The header needs the grid's font, since ListBookShelves measures header and cell texts alike
    // with that one font.
    horizontalHeader()->setFont(font());
}

// The base class goes first so the handler sees the updated selection. A left release on the row
// already chosen reports it again.
void TBookShelfGridView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && OnClick)
        OnClick();
}

void TBookShelfGridView::keyPressEvent(QKeyEvent* event) {
    // Only the row is compared, so moving sideways within a row stays quiet. An invalid index has
    // row -1, so going from no current row to row 0 does report.
    const QModelIndex before = currentIndex();
    QTableView::keyPressEvent(event);
    if (currentIndex().row() != before.row() && OnClick)
        OnClick();
}

TSelectBksFrame2::TSelectBksFrame2(QWidget* parent)
    : QWidget(parent), DGBks(new TBookShelfGridView(this)), FModel(new TBookShelfGridModel(this)) {
    DGBks->setModel(FModel);
    DGBks->OnClick = [this] { GridClick(); };
}

void TSelectBksFrame2::SetBookShelfGroups(const TOstrabelKijunGroups& Value) {
    // The flag lets the first call through even when the value equals the set the frame starts
    // with.
    if (FGroupsSet && Value == FBookShelfGroups)
        return;
    FBookShelfGroups = Value;
    FGroupsSet = true;
    ListBookShelves();
}

void TSelectBksFrame2::ListBookShelves() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Emptied before the fetch, so a listing that throws leaves an empty grid and not the rows of
    // the former groups.
    FModel->SetBookShelves({});
    TOstrabelBookShelfList list;
    try {
        TOstrabelBookShelf::ListupBookShelfByGroups(FBookShelfGroups, list);
    } catch (...) {
        // Override cursors are stacked, so without this the whole application would keep the wait
        // cursor after a failure.
        QApplication::restoreOverrideCursor();
        throw;
    }
    ArrangeBookShelves(list);
    const QFontMetricsF metrics(DGBks->font());
    // Has to happen before the list is moved into the model. Rounding up keeps fractions from
    // costing the last letter: 99.2 becomes 100, then 116 with the margin and 117 with the grid
    // line.
    const std::vector<int> widths = ColumnWidths(
        list, [&metrics](const QString& text) { return int(std::ceil(metrics.horizontalAdvance(text))); });
    FModel->SetBookShelves(std::move(list));
    // The grid line takes a pixel of each cell: without it the widest text would lose its end.
    const int gridLine = DGBks->showGrid() ? 1 : 0;
    for (int column = 0; column < ColumnCount; ++column)
        DGBks->setColumnWidth(column, widths[size_t(column)] + gridLine);
    DGBks->selectionModel()->clearCurrentIndex();
    DGBks->clearSelection();
    QApplication::restoreOverrideCursor();
}

// Qt keeps the current index apart from the selection, so a row can stay current after it is
// deselected. Both are required here; model row 4 then gives 5.
int TSelectBksFrame2::CurrentRow() const {
    const QModelIndex current = DGBks->currentIndex();
    return current.isValid() && DGBks->selectionModel()->isRowSelected(current.row()) ? current.row() + 1 : 0;
}

const TOstrabelBookShelf* TSelectBksFrame2::CurrentBookShelf() const {
    const int row = CurrentRow();
    return row > 0 ? FModel->BookShelves()[size_t(row - 1)].get() : nullptr;
}

QString TSelectBksFrame2::BookShelfName() const {
    const TOstrabelBookShelf* bookShelf = CurrentBookShelf();
    return bookShelf ? bookShelf->BookShelfName() : QString();
}

// Moves the selection without calling FOnSelect; when nothing matches, the former selection stays.
void TSelectBksFrame2::SelectBks(const QString& ABksName, const QString& ABksDir, int32_t AReferenceNumber) {
    const int found = FindBookShelf(FModel->BookShelves(), ABksName, ABksDir, AReferenceNumber);
    if (found < 0)
        return;
    const QModelIndex index = FModel->index(found, 0);
    // The Rows flag selects the full width of the row, which isRowSelected in CurrentRow asks for.
    DGBks->selectionModel()->setCurrentIndex(index,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    DGBks->scrollTo(index);
}

// A click that leaves no row selected is not reported, so the handler gets no null bookshelf from
// here.
void TSelectBksFrame2::GridClick() {
    const TOstrabelBookShelf* bookShelf = CurrentBookShelf();
    if (bookShelf && FOnSelect)
        FOnSelect(this, bookShelf);
}

void TSelectBksFrame2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    DGBks->setGeometry(rect());
}
