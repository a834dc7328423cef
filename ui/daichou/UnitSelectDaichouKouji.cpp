/*
 * Sorts the given koujis, shows them as rows that carry the item pointer, and maps the selected
 * row back to its item through that pointer. Either the list or the note is visible, never both.
 * The rows must be set before an item can be selected, since the selection is looked up among
 * them.
 */
#include "ui/daichou/UnitSelectDaichouKouji.h"

#include "ui/UnitSkinResources.h"

#include <algorithm>

TSelectKoujiFrame::TSelectKoujiFrame(QWidget* parent)
    : QWidget(parent), Label1(new QLabel(EmptyText, this)), LBKoujiName(new TCheckListView(this, RowHeight, false)) {
    setFont(UiFontPx(22));
    LBKoujiName->setFont(font());
    Label1->setFont(UiFontPt(12));
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(palette);
    Label1->hide();
    LBKoujiName->OnClick = [this] { ListClick(); };
}

void TSelectKoujiFrame::SetKoujiItems(std::vector<TKoujiItem*> AItems) {
    // The stable sort keeps koujis that compare equal in the order they were given.
    std::stable_sort(AItems.begin(), AItems.end(),
                     [](const TKoujiItem* a, const TKoujiItem* b) { return TKoujiItem::CompareByLastDate(a, b) < 0; });
    std::vector<TNamedObjectListModel::TRow> rows;
    for (TKoujiItem* item : AItems)
        rows.push_back({item->KoujiName(), item});
    LBKoujiName->Rows()->SetRows(std::move(rows));
    LBKoujiName->SelectRow(-1);
    LBKoujiName->setVisible(!AItems.empty());
    Label1->setVisible(AItems.empty());
}

TKoujiItem* TSelectKoujiFrame::KoujiItem() const {
    const int row = LBKoujiName->SelectedRow();
    if (row < 0)
        return nullptr;
    // SetKoujiItems stores TKoujiItem pointers in these rows, which makes the cast back valid.
    return static_cast<TKoujiItem*>(const_cast<void*>(LBKoujiName->Rows()->Rows()[size_t(row)].Object));
}

void TSelectKoujiFrame::SetKoujiItem(TKoujiItem* Value) {
    LBKoujiName->SelectRow(Value == nullptr ? -1 : LBKoujiName->Rows()->FindObject(Value));
}

void TSelectKoujiFrame::ListClick() {
    // The listener gets null when no row is selected.
    if (FOnSelected)
        FOnSelected(this, KoujiItem());
}

void TSelectKoujiFrame::resizeEvent(QResizeEvent*) {
    LBKoujiName->setGeometry(rect());
    Label1->setGeometry(0, 0, width(), Label1->sizeHint().height());
}
