/*
 * Shows a hint card over the owner window when no usable PDF viewer is installed, and makes that
 * test. CheckPdfViewer asks the desktop for the program tied to ".pdf" and passes the path to
 * PdfViewerUsable. ShowNoPdfInfo, CloseNoPdfInfo and ShownNoPdfInfo work on one file-wide holder,
 * which tracks the form on screen. A click on the close button goes through CloseClicked, which
 * ends the form by way of that holder when it is the one shown.
 */
#include "ui/kokuban/UnitNoPdfViewerForm.h"

#include "ui/UnitSkinResources.h"

#include "Image/UnitPngImage.h"
#include "platform/FileAssociations.h"

#include <QFileInfo>
#include <QPainter>

namespace {

const QString PdfExtension = QStringLiteral(".pdf");

TShownDialog<TNoPdfViewerForm> gNoPdfInfo;

QLabel* CardLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(UiFontPx(TNoPdfViewerForm::FontPixels));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

} // namespace

// A path that is set but names a folder or a removed program counts as no viewer.
bool PdfViewerUsable(const QString& AExecutable) {
    return !AExecutable.isEmpty() && QFileInfo(AExecutable).isFile();
}

TNoPdfViewerForm::TNoPdfViewerForm(QWidget* AOwner)
    : TCustomBackForm(AOwner), PBBack(new TPaintBox(this)), LB2(CardLabel(this, Line2Text)),
      LB3(CardLabel(this, Line3Text)), LBFaq(CardLabel(this, FaqText)),
      LBLink(new TLinkLabel(this, FaqLinkText, UiFontPx(FontPixels))), PBClose(new TPaintBox(this)),
      FBackPNG(LoadPngResource(SkinPng::LimitOverBack)), FClosePNG(LoadPngResource(PngResource::BtnClose)) {
    resize(DesignClientSize);
    PBBack->resize(FBackPNG.size());
    PBBack->OnPaint = [this](QPainter& painter) { painter.drawImage(0, 0, FBackPNG); };
    PBBack->lower();
    PBClose->resize(FClosePNG.size());
    PBClose->setCursor(Qt::PointingHandCursor);
    PBClose->raise();
    PBClose->OnPaint = [this](QPainter& painter) {
        const int shift = FBtnDown ? 1 : 0;
        painter.drawImage(shift, shift, FClosePNG);
    };
    PBClose->OnMouseDown = [this] {
        FBtnDown = true;
        PBClose->update();
    };
    PBClose->OnMouseUp = [this] {
        FBtnDown = false;
        PBClose->update();
    };
    PBClose->OnClick = [this] { CloseClicked(); };
    LBLink->OnClick = [this] { OpenPdfReaderPage(this); };
    LayoutDialog();
}

// A failed lookup gives the same answer as no viewer, so callers need no handler for
// std::exception.
bool TNoPdfViewerForm::CheckPdfViewer() {
    try {
        return PdfViewerUsable(FileAssociations().AssociatedExecutable(PdfExtension));
    } catch (const std::exception&) {
        return false;
    }
}

void TNoPdfViewerForm::DrawDialogPicture(QPainter&) {
    // The card is its own paint box.
}

void TNoPdfViewerForm::LayoutDialog() {
    // The tops are measured from the card, not the window: with a client height of 444 and a card
    // 300 high, cardTop is 72 and LB2 lands at 72 + 64 = 136.
    const int w = width();
    PBBack->move((w - PBBack->width()) / 2, (height() - PBBack->height()) / 2);
    const int cardTop = PBBack->y();
    const auto centre = [w, cardTop](QWidget* control, int top) {
        control->adjustSize();
        control->move((w - control->width()) / 2, cardTop + top);
    };
    centre(LB2, Line2Top);
    centre(LB3, Line3Top);
    LayoutFaqLine(LBFaq, LBLink, w, cardTop + FaqTop);
    PBClose->move((w - PBClose->width()) / 2, cardTop + CloseTop);
}

void TNoPdfViewerForm::CloseClicked() {
    // A second click during closing stops here, so the form is not released twice.
    if (FClosing)
        return;
    FClosing = true;
    RestoreOwnerResize();
    // A form that the holder does not track has to release itself.
    if (gNoPdfInfo.Shown() == this)
        CloseNoPdfInfo();
    else
        Release();
}

bool TNoPdfViewerForm::ShowNoPdfInfo(QWidget* AOwnerForm) {
    return gNoPdfInfo.Show(AOwnerForm, [](TNoPdfViewerForm&) {});
}

void TNoPdfViewerForm::CloseNoPdfInfo() {
    gNoPdfInfo.Close();
}

TNoPdfViewerForm* TNoPdfViewerForm::ShownNoPdfInfo() {
    return gNoPdfInfo.Shown();
}
