/*
 * Freezes a window by fixing its size and thaws it by putting back the limits it had. The first
 * lock stores those limits and a count as dynamic properties of the window, later locks only raise
 * the count, and Release counts down until the last one restores.
 */
#include "ui/UnitResizeLock.h"

#include <QVariant>

namespace {
// The count and the window's own limits live on the window itself, so locks
// held by different overlays share them.
const char* const LockCountProperty = "tarvisolResizeLocks";
const char* const MinimumProperty = "tarvisolResizeMinimum";
const char* const MaximumProperty = "tarvisolResizeMaximum";
} // namespace

TResizeLock::TResizeLock(QWidget* window) : FWindow(window) {
    if (!window)
        return;
    const int count = LockCount(window);
    if (count == 0) {
        // Both limits must be stored before setFixedSize, which overwrites them.
        window->setProperty(MinimumProperty, window->minimumSize());
        window->setProperty(MaximumProperty, window->maximumSize());
        window->setFixedSize(window->size());
    }
    window->setProperty(LockCountProperty, count + 1);
}

TResizeLock::~TResizeLock() = default;

void TResizeLock::Release() {
    QWidget* window = FWindow;
    // Cleared first, so a second Release finds null and cannot count the window down twice. A
    // destroyed window reads as null too.
    FWindow.clear();
    if (!window)
        return;
    const int count = LockCount(window) - 1;
    if (count > 0) {
        window->setProperty(LockCountProperty, count);
        return;
    }
    window->setProperty(LockCountProperty, QVariant());
    window->setMinimumSize(window->property(MinimumProperty).toSize());
    window->setMaximumSize(window->property(MaximumProperty).toSize());
    window->setProperty(MinimumProperty, QVariant());
    window->setProperty(MaximumProperty, QVariant());
}

int TResizeLock::LockCount(const QWidget* window) {
    return window ? window->property(LockCountProperty).toInt() : 0;
}
