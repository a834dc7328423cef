/*
 * Lets the user choose between registering a new kouji and one of the listed koujis. The choice
 * lives in two places, FNewSelected and the list's selected row: NewEntryClick clears the row and
 * ListClick clears the flag, so the two exclude each other. Both end in Report, which tells the
 * handler whether anything is chosen. The rows keep plain pointers to the items, which therefore
 * have to outlive them.
 */
#include "ui/pages/UnitSelectKouji.h"

#include "ui/UnitSkinResources.h"

#include <QPainter>
#include <algorithm>

// Sorts its own vector of pointers, so the collection's order is not touched. A null collection
// gives an empty result.
std::vector<TKoujiItem*> ListKoujisOfGroups(const TKoujiItems* AKoujiItems,
                                            const TOstrabelKijunGroups& NeedGroups) {
    std::vector<TKoujiItem*> all;
    if (AKoujiItems == nullptr)
        return all;
    AKoujiItems->ListupKoujiItems(all);
    // A negative comparison puts the first item ahead; items that compare equal keep the order in
    // which they were listed.
    std::stable_sort(all.begin(), all.end(), [](const TKoujiItem* a, const TKoujiItem* b) {
        return TKoujiItem::CompareByLastDate(a, b) < 0;
    });
    std::vector<TKoujiItem*> shown;
    for (TKoujiItem* item : all)
        if (NeedGroups.contains(TOstrabelBookShelf::NumberToKijunGroup(item->ReferenceNumber())))
            shown.push_back(item);
    return shown;
}

TSelectDataFrame::TSelectDataFrame(QWidget* parent)
    : QWidget(parent), PaintBox1(new TPaintBox(this)), PaintBox2(new TPaintBox(this)),
      LBKoujiName(new TCheckListView(this, EntryHeight, true)),
      FCheckedBmp(TryLoadBitmap(QStringLiteral("CHECK_S_IMAGE"))),
      FunCheckedBmp(TryLoadBitmap(QStringLiteral("CHECK_N_IMAGE"))),
      FSepalateBmp(TryLoadBitmap(QStringLiteral("SEPALATE2"))) {
    setFont(UiFontPx(22));
    setFocusPolicy(Qt::ClickFocus);
    PaintBox1->OnPaint = [this](QPainter& painter) {
        painter.setFont(font());
        DrawCheckRow(painter, PaintBox1->rect(), NewKoujiText, FNewSelected, false,
                     {BgrColor(PageColor::ListBackground), FCheckedBmp, FunCheckedBmp, false});
    };
    PaintBox1->OnClick = [this] { NewEntryClick(); };
    PaintBox2->OnPaint = [this](QPainter& painter) {
        if (!FSepalateBmp.isNull())
            painter.drawImage(PaintBox2->rect(), FSepalateBmp);
    };
    LBKoujiName->setFont(font());
    LBKoujiName->OnClick = [this] { ListClick(); };
}

QString TSelectDataFrame::KoujiName() const {
    const int row = LBKoujiName->SelectedRow();
    return row < 0 ? QString() : LBKoujiName->Rows()->Rows()[size_t(row)].Name;
}

int32_t TSelectDataFrame::ReferenceNumber() const {
    const int row = LBKoujiName->SelectedRow();
    if (row < 0)
        return 0;
    // The cast relies on SetKoujiItems having stored TKoujiItem pointers; rows filled in any other
    // way must hold the same type.
    return static_cast<const TKoujiItem*>(LBKoujiName->Rows()->Rows()[size_t(row)].Object)->ReferenceNumber();
}

bool TSelectDataFrame::Selected() const {
    return FNewSelected || LBKoujiName->SelectedRow() >= 0;
}

void TSelectDataFrame::SetKoujiItems(const TKoujiItems* AKoujiItems, const TOstrabelKijunGroups& NeedGroups) {
    std::vector<TNamedObjectListModel::TRow> rows;
    for (const TKoujiItem* item : ListKoujisOfGroups(AKoujiItems, NeedGroups))
        rows.push_back({item->KoujiName(), item});
    LBKoujiName->Rows()->SetRows(std::move(rows));
}

void TSelectDataFrame::SelectKoujiName(const QString& AKoujiName) {
    if (AKoujiName.isEmpty())
        return;
    const int row = LBKoujiName->Rows()->FindName(AKoujiName);
    if (row < 0)
        return;
    LBKoujiName->SelectRow(row);
    ListClick();
}

void TSelectDataFrame::NewEntryClick() {
    if (!FNewSelected) {
        FNewSelected = true;
        PaintBox1->update();
        // Asked before the row is cleared; if the list had the keyboard focus, the page takes it
        // over.
        const bool listHadFocus = LBKoujiName->hasFocus();
        LBKoujiName->SelectRow(-1);
        if (listHadFocus)
            setFocus();
    }
    Report();
}

// A click that leaves no row selected does not take the choice away from the new entry, but it
// still reports.
void TSelectDataFrame::ListClick() {
    if (LBKoujiName->SelectedRow() >= 0 && FNewSelected) {
        FNewSelected = false;
        PaintBox1->update();
    }
    Report();
}

void TSelectDataFrame::Report() {
    if (FOnSelected)
        FOnSelected(this, Selected());
}

void TSelectDataFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int separatorHeight = FSepalateBmp.isNull() ? 0 : FSepalateBmp.height();
    PaintBox1->setGeometry(0, 0, width(), EntryHeight);
    PaintBox2->setGeometry(0, EntryHeight, width(), separatorHeight);
    // With a separator 10 high the list starts at 70, and a page 400 high leaves it 330. A page
    // lower than 70 gives it height 0 instead of a negative one.
    const int top = EntryHeight + separatorHeight;
    LBKoujiName->setGeometry(0, top, width(), std::max(0, height() - top));
}
