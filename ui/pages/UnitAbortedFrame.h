#pragma once
// The result page of a canceled or failed work, shared by the four wizards:
// a centred, word-wrapped text along the top and an update button that a
// wizard shows when it wants one.

#include "ui/UnitPaintBox.h"

#include <QImage>
#include <QLabel>
#include <QWidget>

// A wizard page's text label: white, 12 points, centred and word-wrapped
// along the top of the page, 32 px from the sides and 64 px from the top.
class TPageTextLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int SideMargin = 32;
    static constexpr int TopMargin = 64;
    static constexpr int BottomMargin = 80;
    static constexpr int FontPoints = 12;

    TPageTextLabel(QWidget* parent, const QString& text);
    // Spans the page's width inside the margins, as high as its lines.
    void LayoutInPage(QSize page);
};

class TAbortedFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize UpdateButtonSize{220, 50};
    static inline const QString DefaultText = QStringLiteral("TarvisolPadをパソコンに接続し直してください。");

    explicit TAbortedFrame(QWidget* parent);

    // The text shown ("\r\n" breaks lines).
    void SetText(const QString& AText);
    QString Text() const;
    bool BtnDown() const { return FBtnDown; }

    TPageTextLabel* LBNotInstalled;
    TPaintBox* PBUpdate; // hidden; a wizard shows it and sets its OnClick

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage FUpdateN, FUpdateS;
    bool FBtnDown = false;
};
