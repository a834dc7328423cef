#pragma once
// Keeps a window at its present size while overlays lie over it. Each overlay
// holds its own lock; the window's own size limits come back when the last
// lock of that window is released, in whatever order the overlays close.
// Only Release gives them back: a lock dropped unreleased (its overlay dies
// with the window) leaves the window alone, as a window being destroyed must
// not be touched.

#include <QPointer>
#include <QWidget>

class TResizeLock {
public:
    explicit TResizeLock(QWidget* window);
    ~TResizeLock();
    TResizeLock(const TResizeLock&) = delete;
    TResizeLock& operator=(const TResizeLock&) = delete;

    // Ends this lock; the window gets its limits back when this was its last
    // one. Once only.
    void Release();

    // How many locks the window has.
    static int LockCount(const QWidget* window);

private:
    QPointer<QWidget> FWindow;
};
