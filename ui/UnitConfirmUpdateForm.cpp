#include "ui/UnitConfirmUpdateForm.h"

#include "ui/UnitSkinResources.h"

#include "Image/UnitPngImage.h"

#include <QPainter>
#include <QPointer>

namespace {

constexpr int ButtonTop = 28;

QPointer<TConfirmUpdateForm> gConfirmUpdateForm;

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
    if (gConfirmUpdateForm == this)
        gConfirmUpdateForm.clear();
    Release();
    if (Fcallback)
        Fcallback(this);
}

bool ShowConfirmUpdateForm(QWidget* AOwner, const QString& Text, TNotifyEvent Callback) {
    if (gConfirmUpdateForm || !AOwner)
        return false;
    auto* form = new TConfirmUpdateForm(AOwner);
    gConfirmUpdateForm = form;
    form->SetOwnerForm(AOwner, false);
    form->SetMessage(Text);
    form->SetCallback(std::move(Callback));
    form->show();
    form->repaint();
    return true;
}

void CloseConfirmUpdateForm() {
    if (TConfirmUpdateForm* form = gConfirmUpdateForm)
        form->CloseAndRelease();
    gConfirmUpdateForm.clear();
}

TConfirmUpdateForm* ShownConfirmUpdateForm() {
    return gConfirmUpdateForm;
}
