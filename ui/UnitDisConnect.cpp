/*
 * Tells the user over the owner window that the tablet is not connected and hands the answer to a
 * callback. At most one such dialog is up, held by gDisConnectForm; ShowDisConnectForm makes it
 * and sets the callback before it is shown. Both buttons end in CloseWith, which takes the dialog
 * down first and runs the callback last, so the callback may show a new dialog at once.
 */
#include "ui/UnitDisConnect.h"

#include "ui/UnitSkinResources.h"

#include "Image/UnitPngImage.h"
#include "platform/SysUtils.h"


namespace {

const QString MessageText = QStringLiteral("%sが接続されていません。\r\n再度接続して、お試しください。");
const QString PadName = QStringLiteral("TarvisolPad");
constexpr int FaqFontSize = 12;
constexpr int DialogHeight = 212;
constexpr int MessageTop = 10;
constexpr int FaqTop = 100;
// The message box spans the dialog picture's width and the room above the FAQ
// line, and centres its lines in it, so the first line keeps clear of the
// picture's top bar.
constexpr int MessageLeft = 12;
constexpr int MessageWidth = 486;
constexpr int MessageHeight = FaqTop - MessageTop - 8;
constexpr int DialogWidth = 512;
constexpr int ButtonGap = 12;
constexpr int CloseTop = 180;
constexpr int RetryTop = 160;

TShownDialog<TDisConnectForm> gDisConnectForm;

} // namespace

TDisConnectForm::TDisConnectForm(QWidget* AOwner)
    : TCustomBackForm(AOwner), LBMessage(NewDialogLabel(this, QString(), MessageFontSize)),
      LBFaq(NewDialogLabel(this, FaqLineText, FaqFontSize)),
      LBLink(new TLinkLabel(this, FaqLinkText, UiFontPt(FaqFontSize))),
      PBConnect(new TDialogButton(this, PngResource::BtnConnect)),
      PBClose(new TDialogButton(this, PngResource::BtnClose)) {
    LBMessage->setAlignment(Qt::AlignCenter);
    LBLink->OnClick = [this] { OpenUsbFaqPage(this); };
    PBConnect->OnClick = [this] { CloseWith(TConfirmDisConnectResult::cdcRetry); };
    PBClose->OnClick = [this] { CloseWith(TConfirmDisConnectResult::cdcClose); };
    PBClose->hide();
    // Comes last, as SetTitle lays the dialog out: the labels and buttons must exist, and PBClose
    // must already be hidden for the retry button to be centred.
    SetTitle(Format(MessageText, {PadName}));
}

void TDisConnectForm::SetTitle(const QString& Value) {
    FTitle = Value;
    LBMessage->setText(DisplayText(Value));
    LayoutDialog();
}

void TDisConnectForm::CloseWith(TConfirmDisConnectResult Result) {
    if (FClosing)
        return;
    hide();
    RestoreOwnerResize();
    FClosing = true;
    // Gives up the place before the callback runs; otherwise a callback that shows the dialog
    // again would get false. Release deletes only later, so Fcallback is still valid below.
    gDisConnectForm.Forget(this);
    Release();
    if (Fcallback)
        Fcallback(this, Result);
}

void TDisConnectForm::LayoutDialog() {
    const int w = width();
    const int h = height();
    // With a client height of 661 this is (661 - 212) / 2 = 224, so the message starts at 234 and
    // the link line at 324.
    const int top = (h - DialogHeight) / 2;
    LBMessage->setGeometry((w - DialogWidth) / 2 + MessageLeft, top + MessageTop, MessageWidth, MessageHeight);
    LayoutFaqLine(LBFaq, LBLink, w, top + FaqTop);
    if (PBClose->isVisibleTo(this)) {
        PBClose->move(w / 2 - PBConnect->width() - ButtonGap, top + CloseTop);
        PBConnect->move(w / 2 + ButtonGap, top + RetryTop);
    } else {
        PBConnect->move((w - PBConnect->width()) / 2, top + RetryTop);
    }
}

bool ShowDisConnectForm(QWidget* AOwner, TConfirmDisConnectCallback Callback) {
    return gDisConnectForm.Show(AOwner,
                                [&](TDisConnectForm& form) { form.SetCallback(std::move(Callback)); });
}

void CloseDisConnectForm() {
    gDisConnectForm.Close();
}

TDisConnectForm* ShownDisConnectForm() {
    return gDisConnectForm.Shown();
}
