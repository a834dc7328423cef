/*
 * Shows the caller's named objects in a check list and reports the picked one by name and object
 * pointer, whether a click or a setter chose it. The list widget holds the selection and both
 * getters read it from there, so there is no second copy to keep in step.
 */
#include "ui/pages/UnitSelectExistsKouji.h"

#include "ui/UnitSkinResources.h"

TSelectExistsKoujiFrame::TSelectExistsKoujiFrame(QWidget* parent)
    : QWidget(parent), LBKoujiName(new TCheckListView(this, RowHeight, true)) {
    setFont(UiFontPx(22));
    LBKoujiName->setFont(font());
    LBKoujiName->OnClick = [this] { Report(); };
}

void TSelectExistsKoujiFrame::SetKoujiList(TKoujiList AList) {
    LBKoujiName->Rows()->SetRows(std::move(AList));
}

QString TSelectExistsKoujiFrame::KoujiName() const {
    const int row = LBKoujiName->SelectedRow();
    return row < 0 ? QString() : LBKoujiName->Rows()->Rows()[size_t(row)].Name;
}

void TSelectExistsKoujiFrame::SetKoujiName(const QString& Value) {
    LBKoujiName->SelectRow(LBKoujiName->Rows()->FindName(Value));
    Report();
}

const void* TSelectExistsKoujiFrame::Selected() const {
    const int row = LBKoujiName->SelectedRow();
    return row < 0 ? nullptr : LBKoujiName->Rows()->Rows()[size_t(row)].Object;
}

// Null goes straight to -1 without a search, so it clears the selection even if some row holds a
// null object.
void TSelectExistsKoujiFrame::SetSelected(const void* Value) {
    LBKoujiName->SelectRow(Value == nullptr ? -1 : LBKoujiName->Rows()->FindObject(Value));
    Report();
}

void TSelectExistsKoujiFrame::Report() {
    if (FOnSelect)
        FOnSelect(this, KoujiName(), Selected());
}

void TSelectExistsKoujiFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LBKoujiName->setGeometry(rect());
}
