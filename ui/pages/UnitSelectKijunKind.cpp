/*
 * Offers two picture buttons and keeps which kind is chosen, with neither drawn as chosen at the
 * start. SetupButton ties each box's events to its record of kind and pictures. Clicks and outside
 * callers both go through SetSelectedKijunKind, which repaints and reports only on a change.
 */
#include "ui/pages/UnitSelectKijunKind.h"

#include "ui/pages/UnitPageDrawing.h"

#include <QPainter>

TSelectKijunKindFrame::TSelectKijunKindFrame(QWidget* parent)
    : QWidget(parent), PBNormal(new TPaintBox(this)),
      PBCals(new TPaintBox(this)), FButtons{{PBNormal, TOstrabelKijunKind::gkkNormal,
                                             TryLoadBitmap(QStringLiteral("KIJUN_NORMAL2_N")),
                                             TryLoadBitmap(QStringLiteral("KIJUN_NORMAL2_S"))},
                                            {PBCals, TOstrabelKijunKind::gkkCals,
                                             TryLoadBitmap(QStringLiteral("KIJUN_CALS_N")),
                                             TryLoadBitmap(QStringLiteral("KIJUN_CALS_S"))}} {
    for (TKindButton& button : FButtons)
        SetupButton(button);
}

// The handlers keep a reference to the record. That holds because FButtons is a member array whose
// elements stay in place; a container that moves its elements would leave the references dangling.
void TSelectKijunKindFrame::SetupButton(TKindButton& button) {
    button.Box->setCursor(Qt::PointingHandCursor);
    button.Box->resize(button.Normal.size());
    button.Box->OnPaint = [this, &button](QPainter& painter) {
        DrawPictureButton(painter, FSelectedKijunKind == button.Kind ? button.Chosen : button.Normal,
                          button.Pressed);
    };
    button.Box->OnMouseDown = [&button] {
        button.Pressed = true;
        button.Box->update();
    };
    button.Box->OnMouseUp = [&button] {
        button.Pressed = false;
        button.Box->update();
    };
    button.Box->OnClick = [this, &button] { SetSelectedKijunKind(button.Kind); };
}

void TSelectKijunKindFrame::SetSelectedKijunKind(TOstrabelKijunKind Value) {
    if (Value == FSelectedKijunKind)
        return;
    FSelectedKijunKind = Value;
    PBNormal->update();
    PBCals->update();
    if (FOnSelectKijun)
        FOnSelectKijun(this, Value);
}

void TSelectKijunKindFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // At a width of 400 each half is 200, so boxes 150 wide stand at 25 and at 200 + 25 = 225.
    const int half = width() / 2;
    for (int i = 0; i < 2; ++i) {
        TPaintBox* box = FButtons[i].Box;
        box->move(i * half + (half - box->width()) / 2, (height() - box->height()) / 2);
    }
}
