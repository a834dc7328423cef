/*
 * Covers an owner window with a child widget that paints a darkened or blurred snapshot of it
 * beneath the dialog picture. SetOwnerForm takes the resize lock and the snapshot and shows the
 * overlay; each resize calls LayoutDialog, where derived dialogs place their controls, and
 * FormPaint lets them draw on top. Closing gives the lock back, and Release leaves the deletion to
 * the event loop. The picture button, labels and help pages these dialogs share are here too.
 */
#include "ui/UnitCustomBackForm.h"

#include "ui/UnitOpenDocument.h"
#include "ui/UnitOwnerPicture.h"
#include "ui/UnitSkinResources.h"

#include "FileFunctions/UnitFileFunctions.h"
#include "Image/UnitPngImage.h"
#include "foundation/UnitWebSettings.h"
#include "platform/DateUtils.h"
#include "platform/DebugOutput.h"
#include "platform/SysUtils.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QString HelpPagePath = QStringLiteral("/redirect/connect/pad3/?type=");
const QString FaqType = QStringLiteral("faq");
const QString UsbFaqType = QStringLiteral("faq_usbconnection");
const QString PdfReaderType = QStringLiteral("adobe_acrobat_reader");
constexpr uint32_t LinkColor = 16763750; // light blue
const QString ResizeDebugText = QStringLiteral("Left=%d; Top=%d; Width=%d; Height=%d");
constexpr int BlurDivisor = 8;

void OpenHelpPage(const QString& type, QWidget* owner) {
    try {
        OpenDocument(owner, TCustomBackForm::HelpPageUrl(type));
    } catch (const std::exception&) {
        // A help page whose address cannot be made leaves the dialog as it is.
    }
}

} // namespace

TCustomBackForm::TCustomBackForm(QWidget* AOwner) : QWidget(AOwner) {
    setAttribute(Qt::WA_NoMousePropagation);
    hide();
    // A hidden widget gets its resize event only once shown, so derived constructors call
    // LayoutDialog themselves.
    resize(DesignClientSize);
}

TCustomBackForm::~TCustomBackForm() = default;

void TCustomBackForm::SetOwnerForm(QWidget* AForm, bool Shadow) {
    if (!AForm)
        return;
    if (!FOwnerResize)
        FOwnerResize = std::make_unique<TResizeLock>(AForm);
    if (parentWidget() != AForm)
        setParent(AForm);
    FShadowImage = Shadow;
    // Taken before a new overlay is shown, which would otherwise be part of its own background.
    const QImage picture = PaintClientArea(AForm);
    FBackBmp = Shadow ? DarkenedBitmap(picture)
                      : BlurredBitmap(picture, picture.width() / BlurDivisor, picture.height() / BlurDivisor);
    // setParent hides a widget, so show() has to follow it.
    show();
    raise();
    setGeometry(AForm->rect());
}

void TCustomBackForm::RestoreOwnerResize() {
    // An answered message gets here twice, from CloseWithResult and from CloseAndRelease, so the
    // lock's Release has to bear repeating.
    if (FOwnerResize)
        FOwnerResize->Release();
}

void TCustomBackForm::CloseAndRelease() {
    RestoreOwnerResize();
    Release();
}

QImage TCustomBackForm::LoadPngResource(const QString& name) {
    return ::LoadPngResource(name);
}

QString TCustomBackForm::HelpPageUrl(const QString& type) {
    const QDateTime local = DateTimeToQDateTime(Now());
    // The local clock reading is counted as if it were UTC: 09:00 at UTC+9 gives 32400 more than
    // the true epoch second.
    const qint64 seconds = QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
    return WebSettings::WebServiceBaseUrl() + HelpPagePath + type + QStringLiteral("&T=") +
           QString::number(seconds);
}

void TCustomBackForm::OpenFaqPage(QWidget* AOwner) {
    OpenHelpPage(FaqType, AOwner);
}

void TCustomBackForm::OpenUsbFaqPage(QWidget* AOwner) {
    OpenHelpPage(UsbFaqType, AOwner);
}

void TCustomBackForm::OpenPdfReaderPage(QWidget* AOwner) {
    OpenHelpPage(PdfReaderType, AOwner);
}

void TCustomBackForm::FormPaint(QPainter& painter) {
    if (!FBackBmp.isNull())
        painter.drawImage(0, 0, FBackBmp);
    DrawDialogPicture(painter);
}

void TCustomBackForm::DrawDialogPicture(QPainter& painter) {
    DrawDialogBackPng(painter, rect());
}

void TCustomBackForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    FormPaint(painter);
}

void TCustomBackForm::resizeEvent(QResizeEvent*) {
    OutputDebugString(Format(ResizeDebugText, {x(), y(), width(), height()}));
    LayoutDialog();
}

void TCustomBackForm::closeEvent(QCloseEvent* event) {
    // A plain close does not pass through CloseAndRelease, so the lock is given back here as well.
    RestoreOwnerResize();
    event->accept();
}

void TCustomBackForm::Release() {
    hide();
    // A click handler of a child button may be running; deleting the form at once would destroy
    // that button under it.
    deleteLater();
}

TDialogButton::TDialogButton(QWidget* parent, const QString& pngName)
    : TPaintBox(parent), FPicture(::LoadPngResource(pngName)) {
    // Layouts read the button's width, so it must follow the picture.
    resize(FPicture.size());
    setCursor(Qt::PointingHandCursor);
    OnPaint = [this](QPainter& painter) {
        const int shift = FDown ? 1 : 0;
        painter.drawImage((width() - FPicture.width()) / 2 + shift,
                          (height() - FPicture.height()) / 2 + shift, FPicture);
    };
    OnMouseDown = [this] {
        FDown = true;
        update();
    };
    OnMouseUp = [this] {
        FDown = false;
        update();
    };
}

TLinkLabel::TLinkLabel(QWidget* parent, const QString& text, QFont font) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    font.setUnderline(true);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, BgrColor(LinkColor));
    setPalette(palette);
    setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
    FPressed = event->button() == Qt::LeftButton;
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Press and release must both be left and the release inside the label; dragging off cancels.
    const bool click =
        FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    if (click && OnClick)
        OnClick();
}

QLabel* NewDialogLabel(QWidget* parent, const QString& text, int points) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(DisplayText(text));
    label->setFont(UiFontPt(points));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

void LayoutFaqLine(QLabel* text, QLabel* link, int width, int top) {
    constexpr int Gap = 8;
    // Both widths must be current before centring: at width 800, a text of 200 and a link of 92
    // make a line of 300, so they start at 250 and 458.
    text->adjustSize();
    link->adjustSize();
    const int lineWidth = text->width() + Gap + link->width();
    text->move((width - lineWidth) / 2, top);
    link->move(text->x() + text->width() + Gap, top);
}
