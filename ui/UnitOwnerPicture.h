#pragma once
// The pictures of a window that overlays lie on: the window's client area
// with all its children, blurred or darkened.

#include <QImage>

class QWidget;

// The client area of the window as a 24-bit bitmap; empty for a window
// without area (minimised or never sized).
QImage PaintClientArea(QWidget* window);

// The picture scaled down to smallWidth by smallHeight and back up with the
// cubic B-spline, which blurs it. A side that would scale to nothing keeps
// one pixel, so a tiny picture blurs too; an empty picture stays empty.
QImage BlurredBitmap(const QImage& picture, int smallWidth, int smallHeight);

// Every channel value v becomes round(0.3 v) (the colour adjustment with red,
// green and blue -70).
QImage DarkenedBitmap(const QImage& picture);
