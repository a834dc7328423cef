/*
 * Covers a whole screen with a tiled background on which labels, a title picture and an optional
 * progress bar sit around the vertical middle. The class procedures work on the one widget in
 * gScreen: ShowScreenForm creates it, the others act through its setters and labels, and
 * CloseScreenForm lets it go. Setting a message ends in LayoutScreen, since a label's size decides
 * where its neighbours go, while a progress change repaints just the percentage and the track. The
 * bar is painted in paintEvent but the percentage is a label, so ShowProgress and HideProgress
 * switch both.
 */
#include "ui/UnitScreenForm.h"

#include "ui/UnitSkinResources.h"

#include "Image/UnitPngImage.h"

#include <QDate>
#include <QGuiApplication>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <cmath>

namespace {

const QString InitialMessage1 = QStringLiteral("台帳を作成しています");
const QString InitialMessage2 = QStringLiteral("しばらくお待ちください...");
const QString PercentText = QStringLiteral("%1%");
constexpr uint32_t ProgressColor = 10066329; // grey
const QColor FooterColor(0x80, 0x80, 0x80);
constexpr int Message2Gap = 10;
constexpr int Message1Gap = 6;
constexpr int TitleGap = 32;
constexpr int PercentTop = 52;
constexpr int FooterTop = 114;
constexpr int BarTop = 24;
constexpr int BarInset = 4;

// The one screen, and the lock every class procedure holds while it runs.
QPointer<TScreenForm> gScreen;
// Not recursive: code running under it must not call another class procedure, or the thread waits
// for itself. The instance's setters take no lock and can be used there.
QMutex gScreenLock;

QLabel* ScreenLabel(QWidget* parent, const QString& text, int pixels, const QColor& color) {
    auto* label = new QLabel(parent);
    // Texts are shown literally, so a message with angle brackets in it is not taken for rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(UiFontPx(pixels));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setText(text);
    label->adjustSize();
    return label;
}

} // namespace

TScreenForm::TScreenForm(QWidget* AOwner)
    : QWidget(AOwner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      LBMessage1(ScreenLabel(this, InitialMessage1, MessageFontPixels, Qt::white)),
      LBMessage2(ScreenLabel(this, InitialMessage2, MessageFontPixels, Qt::white)),
      LBProgress(ScreenLabel(this, QString(), MessageFontPixels, BgrColor(ProgressColor))),
      LBFooter(ScreenLabel(this, LegalLineText(QDate::currentDate().year()), FooterFontPixels, FooterColor)),
      ImageTitle(new QLabel(this)), TestButton(new QPushButton(QStringLiteral("test"), this)),
      FBack(LoadBitmapResource(BmpResource::ScreenBack)),
      FBarBack(LoadBitmapResource(BmpResource::ScreenPbarBack)),
      FBarFront(LoadBitmapResource(BmpResource::ScreenPbarFront)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    LBMessage1->hide();
    LBMessage2->hide();
    LBProgress->hide();
    const QImage title = LoadPngResource(SkinPng::ScreenTitle);
    ImageTitle->setPixmap(QPixmap::fromImage(title));
    ImageTitle->resize(title.size());
    TestButton->hide();
    connect(TestButton, &QPushButton::clicked, this, [] { CloseScreenForm(); });
    QScreen* screen = AOwner ? AOwner->screen() : QGuiApplication::primaryScreen();
    // The owner's screen is covered, or the primary one without an owner; the fixed rectangle
    // serves only when there is no screen at all.
    setGeometry(screen ? screen->geometry() : QRect(0, 0, 1024, 768));
    // A hidden widget gets its resize event only when it is shown, so the first layout is done by
    // hand.
    LayoutScreen();
}

void TScreenForm::SetMessage1(const QString& Value) {
    LBMessage1->setText(DisplayText(Value));
    LayoutScreen();
}

void TScreenForm::SetMessage2(const QString& Value) {
    LBMessage2->setText(DisplayText(Value));
    LayoutScreen();
}

void TScreenForm::SetUseProgress(bool Value) {
    FUseProgress = Value;
    update();
}

void TScreenForm::SetProgressValue(int Value) {
    FProgress = Value;
    LBProgress->setText(PercentText.arg(Value));
    CentreLabel(LBProgress, LBProgress->y());
    // repaint draws at once instead of waiting for the event loop, so the figure and the bar move
    // even while the caller keeps this thread busy.
    LBProgress->repaint();
    repaint(ProgressBackRect());
}

QRect TScreenForm::ProgressBackRect() const {
    return QRect((width() - FBarBack.width()) / 2, (height() - FBarBack.height()) / 2 + BarTop,
                 FBarBack.width(), FBarBack.height());
}

QRect TScreenForm::ProgressFillRect() const {
    // The track's last pixel row is left out before the inset. A track of 400 by 20 gives an area
    // of 392 by 11; at 33 percent the width is 129.36, rounded to 129. Values outside 0 to 100 are
    // clamped here only, so the label still shows them as given.
    const QRect back = ProgressBackRect().adjusted(0, 0, 0, -1);
    QRect fill = back.adjusted(BarInset, BarInset, -BarInset, -BarInset);
    const int progress = std::clamp(FProgress, 0, 100);
    fill.setWidth(int(std::lround(fill.width() * progress / 100.0)));
    return fill;
}

void TScreenForm::CentreLabel(QLabel* label, int top) {
    label->adjustSize();
    label->move((width() - label->width()) / 2, top);
}

void TScreenForm::LayoutScreen() {
    const int h = height();
    // Placed from the middle upwards, each from the one below it, so this order matters. With a
    // height of 768 and labels 20 high, the second message lies at 354 and the first at 328; a
    // title 100 high then lies at 196. A longer message thus pushes the title up.
    CentreLabel(LBMessage2, h / 2 - LBMessage2->sizeHint().height() - Message2Gap);
    CentreLabel(LBMessage1, LBMessage2->y() - Message1Gap - LBMessage1->sizeHint().height());
    ImageTitle->move((width() - ImageTitle->width()) / 2, LBMessage1->y() - TitleGap - ImageTitle->height());
    CentreLabel(LBProgress, h / 2 + PercentTop);
    CentreLabel(LBFooter, h / 2 + FooterTop);
    update();
}

void TScreenForm::resizeEvent(QResizeEvent*) {
    LayoutScreen();
}

void TScreenForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An empty image would make the loop steps zero and the loops endless. Qt does not clear the
    // background of this opaque widget, so the tiles have to cover it all.
    if (FBack.width() > 0 && FBack.height() > 0) {
        for (int y = 0; y < height(); y += FBack.height())
            for (int x = 0; x < width(); x += FBack.width())
                painter.drawImage(x, y, FBack);
    }
    if (!FUseProgress)
        return;
    const QRect back = ProgressBackRect();
    painter.drawImage(back.topLeft(), FBarBack);
    const QRect fill = ProgressFillRect();
    if (fill.width() <= 0 || fill.height() <= 0)
        return;
    painter.drawImage(fill, FBarFront);
    // The stretched picture above supplies the middle. A front 21 wide is split into 10 and 11, so
    // an odd width loses no column. A fill no wider than the front stays merely squeezed.
    if (fill.width() > FBarFront.width()) {
        // The rounded ends keep their shape: both halves of the front unscaled.
        const int left = FBarFront.width() / 2;
        const int right = FBarFront.width() - left;
        painter.drawImage(fill.left(), fill.top(), FBarFront, 0, 0, left, FBarFront.height());
        painter.drawImage(fill.left() + fill.width() - right, fill.top(), FBarFront, left, 0, right,
                          FBarFront.height());
    }
}

void TScreenForm::ShowScreenForm(QWidget* AOwnerForm) {
    QMutexLocker lock(&gScreenLock);
    if (gScreen)
        return;
    gScreen = new TScreenForm(AOwnerForm);
    gScreen->show();
}

void TScreenForm::CloseScreenForm() {
    QMutexLocker lock(&gScreenLock);
    if (TScreenForm* screen = gScreen) {
        screen->close();
        // Deletion waits for the event loop because the call can come from TestButton's own click,
        // and the button is a child of this screen. Clearing gScreen at once lets a new screen be
        // opened meanwhile.
        screen->deleteLater();
    }
    gScreen.clear();
}

void TScreenForm::ShowProgress() {
    QMutexLocker lock(&gScreenLock);
    if (!gScreen)
        return;
    gScreen->SetUseProgress(true);
    // Resets the value left from an earlier run, and centres the label before it is shown.
    gScreen->SetProgressValue(0);
    gScreen->LBProgress->show();
}

void TScreenForm::SetProgress(int AProgress) {
    QMutexLocker lock(&gScreenLock);
    if (gScreen)
        gScreen->SetProgressValue(AProgress);
}

void TScreenForm::HideProgress() {
    QMutexLocker lock(&gScreenLock);
    if (!gScreen)
        return;
    gScreen->SetUseProgress(false);
    gScreen->LBProgress->hide();
}

void TScreenForm::ShowMessage(const QString& AMessage) {
    QMutexLocker lock(&gScreenLock);
    if (!gScreen)
        return;
    // Only the first line is replaced; the second keeps its present text.
    gScreen->SetMessage1(AMessage);
    gScreen->LBMessage1->show();
    gScreen->LBMessage2->show();
}

void TScreenForm::HideMessage() {
    QMutexLocker lock(&gScreenLock);
    if (!gScreen)
        return;
    gScreen->LBMessage1->hide();
    gScreen->LBMessage2->hide();
}

TScreenForm* TScreenForm::GetScreenForm() {
    // The lock covers reading the pointer, not what the caller does with it afterwards.
    QMutexLocker lock(&gScreenLock);
    return gScreen;
}
