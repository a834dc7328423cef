#pragma once
// Scroll bar arrows drawn in the desktop's own colours, whatever text colour
// the form or page around them sets. The forms write white text on dark grey;
// a scroll bar that took that over would draw white arrows on its light bar.

#include <QObject>

class QScrollBar;

class TScrollBarColors : public QObject {
    Q_OBJECT
public:
    // Makes every scroll bar of the application, from its first showing on,
    // take the desktop's arrow colours; once for the application, later calls do
    // nothing.
    static void Install();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    using QObject::QObject;
    // Gives ABar the desktop's colours for its arrows, so they are not taken
    // over from the widgets around it.
    static void Apply(QScrollBar* ABar);
};
