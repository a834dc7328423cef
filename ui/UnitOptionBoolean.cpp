/*
 * Draws one switch row and slides its knob. A click flips FOptionValue at once, while FDrawOffSet
 * follows it in timer steps; painting reads the offset, not the value. When the slide reaches its
 * end, DrawTimerTimer calls SetOptionValue, which also renews the on/off text. OnChange therefore
 * fires twice for a completed click: at the flip and at the end of the slide.
 */
#include "ui/UnitOptionBoolean.h"

#include "ui/UnitSkinResources.h"

#include "Image/UnitPngImage.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
const QString OnText = QStringLiteral("オン");
const QString OffText = QStringLiteral("オフ");
} // namespace

TOptionBoolean::TOptionBoolean(QWidget* parent)
    : QWidget(parent), LBTitle(new QLabel(this)), PBSwitch(new TPaintBox(this)), LBInfo(new QLabel(this)),
      DrawTimer(new QTimer(this)), FBackOff(LoadBitmapResource(BmpResource::OptionBackOff)),
      FBackOn(LoadBitmapResource(BmpResource::OptionBackOn)) {
    setFixedHeight(RowHeight);
    for (QLabel* label : {LBTitle, LBInfo}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    }
    LBInfo->setText(OffText);
    PBSwitch->setCursor(Qt::PointingHandCursor);
    PBSwitch->OnPaint = [this](QPainter& painter) { PaintSwitch(painter); };
    PBSwitch->OnClick = [this] { SwitchClick(); };
    DrawTimer->setInterval(TimerInterval);
    connect(DrawTimer, &QTimer::timeout, this, &TOptionBoolean::DrawTimerTimer);
    LayoutRow();
}

void TOptionBoolean::SetTitle(const QString& Value) {
    LBTitle->setText(Value);
}

void TOptionBoolean::FireChange() {
    if (OnChange)
        OnChange(this);
}

// Jumps to the end position without a slide. It reports even when the value is unchanged, so an
// OnChange handler must bear repeated calls.
void TOptionBoolean::SetOptionValue(bool Value) {
    FOptionValue = Value;
    FDrawOffSet = Value ? 100 : 0;
    LBInfo->setText(Value ? OnText : OffText);
    PBSwitch->update();
    FireChange();
}

void TOptionBoolean::SwitchClick() {
    // The knob starts from the end the value had before the click.
    FDrawOffSet = FOptionValue ? 100 : 0;
    FOptionValue = !FOptionValue;
    // LBInfo keeps the old text until the slide has ended.
    DrawTimer->start();
    FireChange();
}

void TOptionBoolean::DrawTimerTimer() {
    if (FOptionValue) {
        // Switching on goes 20, 40, 60, 80 and ends at 100: five ticks, about 50 ms.
        FDrawOffSet += AnimationStep;
        if (FDrawOffSet < 100) {
            PBSwitch->update();
            return;
        }
        FDrawOffSet = 100;
    } else {
        FDrawOffSet -= AnimationStep;
        if (FDrawOffSet > 0) {
            PBSwitch->update();
            return;
        }
        FDrawOffSet = 0;
    }
    DrawTimer->stop();
    SetOptionValue(FOptionValue);
}

void TOptionBoolean::PaintSwitch(QPainter& painter) {
    const int t = (PBSwitch->height() - FBackOff.height()) / 2;
    painter.drawImage(0, t, FBackOff);
    const int onWidth = FBackOn.width() * FDrawOffSet / 100;
    // Qt reads a source width of 0 as "up to the image's edge", so without this test a switch that
    // is off would show the whole on track.
    if (onWidth > 0)
        painter.drawImage(0, t, FBackOn, 0, 0, onWidth, FBackOn.height());
    DrawOptionBtnPng(painter, (FBackOff.width() - KnobWidth) * FDrawOffSet / 100, t);
}

void TOptionBoolean::resizeEvent(QResizeEvent*) {
    LayoutRow();
}

void TOptionBoolean::LayoutRow() {
    const int w = width();
    const int h = height();
    const QFontMetrics metrics(LBInfo->font());
    // Room for the wider of the two texts keeps the switch in place when the text changes.
    const int infoWidth = std::max(metrics.horizontalAdvance(OnText), metrics.horizontalAdvance(OffText));
    LBInfo->setGeometry(w - Margin - infoWidth, 0, infoWidth, h);
    PBSwitch->setGeometry(LBInfo->x() - Margin - FBackOff.width(), 0, FBackOff.width(), h);
    LBTitle->setGeometry(Margin, 0, std::max(0, PBSwitch->x() - 2 * Margin), h);
}
