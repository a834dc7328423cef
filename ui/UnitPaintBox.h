#pragma once
// The paint box of the forms: a plain area that its owner draws, with the
// mouse events the painted buttons and tiles need. A click is a press and a
// release of the left button inside the box; the second press of a double
// click is no click, so a double click acts once.

#include <QWidget>
#include <cstdint>
#include <functional>

class QPainter;

// The states a painted button or tile keeps.
enum class TBtnState : uint8_t { bsHover, bsDown, bsSelected };

class TBtnStates {
public:
    bool Contains(TBtnState state) const { return (FBits & Bit(state)) != 0; }
    void Include(TBtnState state) { FBits |= Bit(state); }
    void Exclude(TBtnState state) { FBits &= uint8_t(~Bit(state)); }
    bool operator==(const TBtnStates&) const = default;

private:
    static uint8_t Bit(TBtnState state) { return uint8_t(1u << unsigned(state)); }
    uint8_t FBits = 0;
};

class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent);

    std::function<void(QPainter&)> OnPaint;
    std::function<void()> OnClick;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;
    std::function<void()> OnMouseDown;
    std::function<void()> OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Fire(const std::function<void()>& handler);
    bool FClicked = false; // a left press began here that a release may complete
};

// Keeps a painted button's states from the box's mouse events and repaints the
// box on each change.
void BindButtonStates(TPaintBox* box, TBtnStates& states);
