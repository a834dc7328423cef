#pragma once
// The progress overlay of the window forms: laid over the whole client area
// of its form, on a heavily blurred picture of it, with the loading picture,
// the title lines, the percent and a bar.

#include <QImage>
#include <QStringList>
#include <QWidget>

class TProgressForm2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int TitleFontSize = 16;   // points
    static constexpr int PercentFontSize = 12; // points
    static constexpr int BarWidth = 400;

    explicit TProgressForm2(QWidget* AOwner);

    // Paints AForm's client area, blurs it through 96 by 96 pixels, becomes
    // AForm's child and shows itself over AForm's client area.
    void SetOwnerForm(QWidget* AForm);
    // The title, one line per line break.
    void SetTitle(const QString& ATitle);
    void SetProgress(int AValue);
    void ResetProgress();

    QStringList TitleLines() const { return FTitleLines; }
    int Progress() const { return FValue; }
    const QImage& Background() const { return FBMP; }
    // The bar for a value: from x = W / 2 - 200, value x 400 / 100 wide
    // (0 to 400), from y = H / 2 + 6 to H / 2 + 28.
    static QRect BarRect(const QSize& clientSize, int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FBMP;
    QStringList FTitleLines;
    int FValue = 0;
};
