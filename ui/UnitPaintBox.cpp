/*
 * Turns Qt's paint and mouse events into optional callbacks, and left presses and releases into
 * clicks. A press arms FClicked, and the release consumes it. BindButtonStates fills four of the
 * callbacks to keep a button's drawn state current.
 */
#include "ui/UnitPaintBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    setMouseTracking(false);
}

void TPaintBox::Fire(const std::function<void()>& handler) {
    if (handler)
        handler();
}

void TPaintBox::paintEvent(QPaintEvent*) {
    if (!OnPaint)
        return;
    QPainter painter(this);
    OnPaint(painter);
}

void TPaintBox::enterEvent(QEnterEvent*) {
    Fire(OnMouseEnter);
}

void TPaintBox::leaveEvent(QEvent*) {
    Fire(OnMouseLeave);
}

void TPaintBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    FClicked = true;
    Fire(OnMouseDown);
}

void TPaintBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A double click arrives as press, release, double click, release. Disarming here makes the
    // last release fire OnMouseUp without a second OnClick.
    FClicked = false;
    Fire(OnMouseDown);
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A release outside the box is no click, yet OnMouseUp still follows so that the down state
    // ends.
    const bool click = FClicked && rect().contains(event->position().toPoint());
    FClicked = false;
    // The click comes first, as the platform orders them, so a button stays
    // drawn down while its action runs; the action may close the form.
    QPointer<TPaintBox> self(this);
    if (click)
        Fire(OnClick);
    if (self)
        Fire(OnMouseUp);
}

void BindButtonStates(TPaintBox* box, TBtnStates& states) {
    // The handlers hold states by reference, so it must outlive them. They also replace earlier
    // handlers for these four events.
    auto change = [box, &states](TBtnState state, bool on) {
        const TBtnStates before = states;
        if (on)
            states.Include(state);
        else
            states.Exclude(state);
        if (states != before)
            box->update();
    };
    box->OnMouseEnter = [change] { change(TBtnState::bsHover, true); };
    box->OnMouseLeave = [change] { change(TBtnState::bsHover, false); };
    box->OnMouseDown = [change] { change(TBtnState::bsDown, true); };
    box->OnMouseUp = [change] { change(TBtnState::bsDown, false); };
}
