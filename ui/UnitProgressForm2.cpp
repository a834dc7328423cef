/*
 * Covers a form with a blurred snapshot of itself and draws title, percent and bar on top.
 * SetOwnerForm must come first, since nothing is painted without the snapshot. The setters then
 * store their value and repaint at once, so progress shows even while the caller keeps the event
 * loop waiting.
 */
#include "ui/UnitProgressForm2.h"

#include "ui/UnitOwnerPicture.h"
#include "ui/UnitSkinResources.h"

#include "Image/UnitPngImage.h"

#include <QPainter>
#include <algorithm>

namespace {
constexpr int BlurSize = 96;
constexpr int PercentTop = 96;
constexpr int BarTop = 6;
constexpr int BarBottom = 28;
constexpr int BarCorner = 16;
constexpr uint32_t BarColor = 52479;         // orange yellow
const QColor PercentColor(0xC0, 0xC0, 0xC0); // silver
} // namespace

TProgressForm2::TProgressForm2(QWidget* AOwner) : QWidget(AOwner) {
    // Mouse events the overlay leaves unhandled stop here instead of reaching the form beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    hide();
}

void TProgressForm2::SetOwnerForm(QWidget* AForm) {
    if (!AForm)
        return;
    FBMP = BlurredBitmap(PaintClientArea(AForm), BlurSize, BlurSize);
    // Changing the parent hides a widget, so show has to come after it.
    if (parentWidget() != AForm)
        setParent(AForm);
    show();
    raise();
    setGeometry(AForm->rect());
}

void TProgressForm2::SetTitle(const QString& ATitle) {
    FTitleLines = TextLines(ATitle);
    repaint();
}

void TProgressForm2::SetProgress(int AValue) {
    FValue = AValue;
    repaint();
}

void TProgressForm2::ResetProgress() {
    SetProgress(0);
}

QRect TProgressForm2::BarRect(const QSize& clientSize, int value) {
    const int w = clientSize.width();
    const int h = clientSize.height();
    // Out-of-range values are clamped: 37 gives 148 pixels, 150 gives 400 and -5 gives 0.
    const int width = std::clamp(value, 0, 100) * BarWidth / 100;
    return QRect(w / 2 - BarWidth / 2, h / 2 + BarTop, width, BarBottom - BarTop);
}

void TProgressForm2::paintEvent(QPaintEvent*) {
    if (FBMP.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, FBMP);
    DrawLoadingPng(painter, rect());

    painter.setPen(Qt::white);
    painter.setFont(UiFontPt(TitleFontSize));
    DrawTitleLines(painter, size(), FTitleLines);

    painter.setPen(PercentColor);
    painter.setFont(UiFontPt(PercentFontSize));
    // Lowering only the top edge by 96 moves the centre down by 48, to y = 348 in a 600 high form,
    // below the bar's end at 328. The number is not clamped as the bar is.
    painter.drawText(rect().adjusted(0, PercentTop, 0, 0), Qt::AlignCenter | Qt::TextSingleLine,
                     QString::number(FValue) + QStringLiteral(" %"));

    const QRect bar = BarRect(size(), FValue);
    if (bar.width() <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(BgrColor(BarColor));
    painter.drawRoundedRect(bar, BarCorner / 2, BarCorner / 2);
}
