/*
 * Paints a notice's lines straight onto the dialog picture and ends it with a single button.
 * Showing goes through a shared holder and fills the form; the click gives the owner its resize
 * rule back, drops the form from the holder, schedules its deletion and only then calls back.
 */
#include "ui/UnitConfirmUpdateForm.h"

#include "ui/UnitSkinResources.h"

#include "Image/UnitPngImage.h"

#include <QPainter>

namespace {

constexpr int ButtonTop = 28;

TShownDialog<TConfirmUpdateForm> gConfirmUpdateForm;

} // namespace

TConfirmUpdateForm::TConfirmUpdateForm(QWidget* AOwner)
    : TCustomBackForm(AOwner), PaintBox1(new TDialogButton(this, PngResource::BtnYes)) {
    PaintBox1->OnClick = [this] { ButtonClicked(); };
    LayoutDialog();
}

QString TConfirmUpdateForm::Message() const {
    return FMessageLines.join(QStringLiteral("\r\n"));
}

void TConfirmUpdateForm::SetMessage(const QString& Value) {
    FMessageLines = TextLines(Value);
    // The text is painted, not held in a label, so a change needs a repaint.
    update();
}

void TConfirmUpdateForm::FormPaint(QPainter& painter) {
    TCustomBackForm::FormPaint(painter);
    painter.setFont(UiFontPt(MessageFontSize));
    painter.setPen(Qt::white);
    DrawTitleLines(painter, size(), FMessageLines);
}

void TConfirmUpdateForm::LayoutDialog() {
    PaintBox1->move((width() - PaintBox1->width()) / 2, height() / 2 + ButtonTop);
}

void TConfirmUpdateForm::ButtonClicked() {
    if (FClosing)
        return;
    FClosing = true;
    RestoreOwnerResize();
    // Done before the callback, so that it may show another notice.
    gConfirmUpdateForm.Forget(this);
    Release();
    if (Fcallback)
        Fcallback(this);
}

bool ShowConfirmUpdateForm(QWidget* AOwner, const QString& Text, TNotifyEvent Callback) {
    return gConfirmUpdateForm.Show(AOwner, [&](TConfirmUpdateForm& form) {
        form.SetMessage(Text);
        form.SetCallback(std::move(Callback));
    });
}

void CloseConfirmUpdateForm() {
    gConfirmUpdateForm.Close();
}

TConfirmUpdateForm* ShownConfirmUpdateForm() {
    return gConfirmUpdateForm.Shown();
}
