/*
 * Shows a message along the top of a page and an update button in its middle. The label's height
 * depends on its text and on the page's width, so SetText and resizeEvent both lay it out again.
 * The button's pressed look is handled here, while its click action is left to the user of the
 * page.
 */
#include "ui/pages/UnitAbortedFrame.h"

#include "ui/UnitOptionalPicture.h"
#include "ui/UnitSkinResources.h"

#include <QPainter>

namespace {
const QString UpdateNormal = QStringLiteral("BTN_UPDATE_N");
const QString UpdatePressed = QStringLiteral("BTN_UPDATE_S");
} // namespace

TPageTextLabel::TPageTextLabel(QWidget* parent, const QString& text) : QLabel(parent) {
    // Plain text keeps markup characters in a message visible as typed.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setFont(UiFontPt(FontPoints));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setText(DisplayText(text));
}

void TPageTextLabel::LayoutInPage(QSize page) {
    // A page 800 wide gives 736; one narrower than 64 gives 0 instead of a negative width.
    const int width = qMax(0, page.width() - 2 * SideMargin);
    setGeometry(SideMargin, TopMargin, width, heightForWidth(width));
}

TAbortedFrame::TAbortedFrame(QWidget* parent)
    : QWidget(parent), LBNotInstalled(new TPageTextLabel(this, DefaultText)), PBUpdate(new TPaintBox(this)),
      FUpdateN(OptionalBitmap(UpdateNormal, UpdateButtonSize)),
      FUpdateS(OptionalBitmap(UpdatePressed, UpdateButtonSize)) {
    PBUpdate->resize(UpdateButtonSize);
    PBUpdate->setCursor(Qt::PointingHandCursor);
    PBUpdate->hide();
    PBUpdate->OnPaint = [this](QPainter& painter) { painter.drawImage(0, 0, FBtnDown ? FUpdateS : FUpdateN); };
    PBUpdate->OnMouseDown = [this] {
        FBtnDown = true;
        PBUpdate->update();
    };
    PBUpdate->OnMouseUp = [this] {
        FBtnDown = false;
        PBUpdate->update();
    };
}

void TAbortedFrame::SetText(const QString& AText) {
    LBNotInstalled->setText(DisplayText(AText));
    LBNotInstalled->LayoutInPage(size());
}

QString TAbortedFrame::Text() const {
    return LBNotInstalled->text();
}

void TAbortedFrame::resizeEvent(QResizeEvent*) {
    LBNotInstalled->LayoutInPage(size());
    // Centred even while hidden, so a wizard can show the button without laying it out.
    PBUpdate->move((width() - PBUpdate->width()) / 2, (height() - PBUpdate->height()) / 2);
}
