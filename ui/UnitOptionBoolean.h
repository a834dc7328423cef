#pragma once
// One row of the settings page: a title and an animated on/off switch.

#include "ui/UnitPaintBox.h"

#include <QImage>
#include <QLabel>
#include <QTimer>
#include <functional>

class TOptionBoolean : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowHeight = 56;
    static constexpr int Margin = 16;
    static constexpr int KnobWidth = 34;
    static constexpr int AnimationStep = 20;
    static constexpr int TimerInterval = 10; // ms

    explicit TOptionBoolean(QWidget* parent);

    QString Title() const { return LBTitle->text(); }
    void SetTitle(const QString& Value);
    bool OptionValue() const { return FOptionValue; }
    void SetOptionValue(bool Value);
    std::function<void(QObject* Sender)> OnChange;

    // How far the knob is drawn toward on (0 to 100).
    int DrawOffSet() const { return FDrawOffSet; }
    // A click on the switch: the value flips and the knob starts to slide.
    void SwitchClick();
    // One step of the slide (the timer's tick).
    void DrawTimerTimer();

    QLabel* LBTitle;
    TPaintBox* PBSwitch;
    QLabel* LBInfo;
    QTimer* DrawTimer;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Title left, then the switch (as wide as its track) and the on/off text
    // at the right.
    void LayoutRow();
    void PaintSwitch(QPainter& painter);
    void FireChange();

    QImage FBackOff;
    QImage FBackOn;
    bool FOptionValue = false;
    int FDrawOffSet = 0;
};
