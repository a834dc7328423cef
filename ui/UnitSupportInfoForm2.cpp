/*
 * Shows a card with the support contacts, a link to the FAQ page and a close button, centred in
 * its form. ShowSupportInfo opens it through gSupportInfo, which keeps track of the shown form,
 * and hands it the caller's callback. The close button leads to CloseClicked, which frees the
 * owner's resizing, closes the form and then reports to the callback.
 */
#include "ui/UnitSupportInfoForm2.h"

#include "ui/UnitSkinResources.h"
#include "ui/UnitUiSettings.h"

#include "Image/UnitPngImage.h"

#include <QPainter>

namespace {

const QString TitleText = QStringLiteral("お問い合わせ");
constexpr int TitleTop = 24;
constexpr int NameTop = 70;
constexpr int TelTop = 100;
constexpr int MailTop = 130;
constexpr int FaqTop = 180;
constexpr int CloseTop = 240;

TShownDialog<TSuppotInfoForm2> gSupportInfo;

QLabel* CardLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(parent);
    // The contact texts come from the settings and are shown literally, not read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(UiFontPx(TSuppotInfoForm2::FontPixels));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

} // namespace

TSuppotInfoForm2::TSuppotInfoForm2(QWidget* AOwner)
    : TCustomBackForm(AOwner), PBBack(new TPaintBox(this)), LBTitle(CardLabel(this, TitleText)),
      LBName(CardLabel(this, UiSettings::SupportName())), LBTel(CardLabel(this, UiSettings::SupportTel())),
      LBMail(CardLabel(this, UiSettings::SupportMail())), LBFaq(CardLabel(this, FaqLineText)),
      LBLink(new TLinkLabel(this, FaqLinkText, UiFontPx(FontPixels))),
      PBClose(new TDialogButton(this, PngResource::BtnClose)),
      FBackPNG(LoadPngResource(SkinPng::LimitOverBack)) {
    resize(DesignClientSize);
    PBBack->resize(FBackPNG.size());
    PBBack->OnPaint = [this](QPainter& painter) { painter.drawImage(0, 0, FBackPNG); };
    // Keeps the card's picture beneath the labels and buttons, which are its siblings and would
    // otherwise risk being covered.
    PBBack->lower();
    LBLink->OnClick = [] { OpenFaqPage(); };
    PBClose->OnClick = [this] { CloseClicked(); };
    // Needs the paint box at the picture's size, since everything is placed from the card's top.
    LayoutDialog();
}

void TSuppotInfoForm2::DrawDialogPicture(QPainter&) {
    // The card is its own paint box.
}

void TSuppotInfoForm2::LayoutDialog() {
    const int w = width();
    // A card 300 high in a form 600 high starts at 150, so the title lies at 174 and the close
    // button at 390.
    PBBack->move((w - PBBack->width()) / 2, (height() - PBBack->height()) / 2);
    const int cardTop = PBBack->y();
    auto centre = [w, cardTop](QWidget* control, int top) {
        control->adjustSize();
        control->move((w - control->width()) / 2, cardTop + top);
    };
    centre(LBTitle, TitleTop);
    centre(LBName, NameTop);
    centre(LBTel, TelTop);
    centre(LBMail, MailTop);
    LayoutFaqLine(LBFaq, LBLink, w, cardTop + FaqTop);
    PBClose->move((w - PBClose->width()) / 2, cardTop + CloseTop);
}

void TSuppotInfoForm2::CloseClicked() {
    // A second click while closing is ignored, so the callback runs once at most.
    if (FClosing)
        return;
    FClosing = true;
    RestoreOwnerResize();
    // A form that is not the registered one releases itself and leaves the registered one open.
    if (gSupportInfo.Shown() == this)
        CloseSupportInfo();
    else
        Release();
    // Comes last, but still reads a member: closing and releasing must not destroy the form at
    // once.
    if (FOnClose)
        FOnClose(this);
}

bool TSuppotInfoForm2::ShowSupportInfo(QWidget* AOwnerForm, TNotifyEvent Callback) {
    // Callback is captured by reference and moved from, so the setup has to run before Show
    // returns, and once only.
    return gSupportInfo.Show(AOwnerForm,
                             [&](TSuppotInfoForm2& form) { form.SetOnClose(std::move(Callback)); });
}

void TSuppotInfoForm2::CloseSupportInfo() {
    gSupportInfo.Close();
}

TSuppotInfoForm2* TSuppotInfoForm2::ShownSupportInfo() {
    return gSupportInfo.Shown();
}
