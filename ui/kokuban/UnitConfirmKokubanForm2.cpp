/*
 * Puts one board picture with two answer buttons over an owner window and hands the choice to a
 * callback. A single file-wide holder keeps the shown form, and the free functions at the end show
 * it, close it and look it up through that holder. The form scales the picture once, when it is
 * set, so that painting only has to centre the finished image. Both buttons end in Answer, which
 * takes the form down before the callback runs.
 */
#include "ui/kokuban/UnitConfirmKokubanForm2.h"

#include "Image/UnitJpegUtils.h"
#include "Image/UnitPngImage.h"
#include "Image/UnitResample.h"

#include <QPainter>

namespace {

constexpr int BoardFilter = 2; // the resampler's filter kind for board pictures

TShownDialog<TConfirmKokubanForm2> gConfirmKokubanForm;

} // namespace

QSize ConfirmKokubanPictureSize(QSize APicture) {
    return CalcAspectFitSize(TConfirmKokubanForm2::PictureBox.width(), TConfirmKokubanForm2::PictureBox.height(),
                             APicture.width(), APicture.height());
}

TConfirmKokubanForm2::TConfirmKokubanForm2(QWidget* AOwner)
    : TCustomBackForm(AOwner), PBYes(new TDialogButton(this, PngResource::BtnYes)),
      PBNo(new TDialogButton(this, PngResource::BtnNo)) {
    PBYes->resize(ButtonSize);
    PBNo->resize(ButtonSize);
    PBYes->OnClick = [this] { Answer(true); };
    PBNo->OnClick = [this] { Answer(false); };
    LayoutDialog();
}

void TConfirmKokubanForm2::SetKokubanImage(const QImage& Value) {
    // Cleared first, so that a null or empty picture leaves just the bare card and not the picture
    // set before.
    FKokubanImage = QImage();
    const QSize size = ConfirmKokubanPictureSize(Value.size());
    if (!Value.isNull() && size.isValid() && !size.isEmpty()) {
        QImage source = Value;
        QImage fitted(size, QImage::Format_RGB888);
        fitted.fill(Qt::black);
        ResampleBitmap(source, fitted, BoardFilter);
        FKokubanImage = fitted;
    }
    update();
}

void TConfirmKokubanForm2::DrawDialogPicture(QPainter& painter) {
    DrawKokubanBackPng(painter, rect());
    if (!FKokubanImage.isNull())
        painter.drawImage((width() - FKokubanImage.width()) / 2, (height() - FKokubanImage.height()) / 2,
                          FKokubanImage);
}

void TConfirmKokubanForm2::LayoutDialog() {
    const int cx = width() / 2;
    const int top = height() / 2 + ButtonTop;
    // With a width of 1000 the centre is 500: Yes starts at 516 and No at 500 - 16 - 144 = 340,
    // which leaves 32 pixels between them.
    PBYes->move(cx + ButtonGap, top);
    PBNo->move(cx - ButtonGap - PBNo->width(), top);
}

void TConfirmKokubanForm2::Answer(bool ret) {
    if (FClosing)
        return;
    // Set before anything else happens, so a second click during the teardown cannot answer twice.
    FClosing = true;
    hide();
    RestoreOwnerResize();
    if (gConfirmKokubanForm.Shown() == this)
        CloseConfirmKokubanForm();
    else
        Release();
    if (FCallback)
        FCallback(this, ret);
}

bool ShowConfirmKokubanForm(QWidget* AOwner, const QImage& Image, TConfirmKokubanCallback Callback) {
    return gConfirmKokubanForm.Show(AOwner, [&](TConfirmKokubanForm2& form) {
        form.SetKokubanImage(Image);
        form.SetCallback(std::move(Callback));
    });
}

void CloseConfirmKokubanForm() {
    gConfirmKokubanForm.Close();
}

TConfirmKokubanForm2* ShownConfirmKokubanForm() {
    return gConfirmKokubanForm.Shown();
}
