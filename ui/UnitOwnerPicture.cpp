/*
 * Grabs a window as a 24-bit picture and makes blurred or darkened copies of it, leaving the
 * picture passed in unchanged.
 */
#include "ui/UnitOwnerPicture.h"

#include "Image/UnitResample.h"
#include "platform/Bitmap.h"

#include <QPixmap>
#include <QWidget>
#include <algorithm>

namespace {
constexpr int DarkenPercent = -70;
constexpr int GammaUnchanged = 100;
} // namespace

QImage PaintClientArea(QWidget* window) {
    if (!window || window->width() <= 0 || window->height() <= 0)
        return {};
    // On a scaled display the grab has more pixels than the window has units: 400 by 300 at 150 %
    // gives 600 by 450, which is scaled back to 400 by 300 below.
    QImage picture = window->grab(window->rect()).toImage();
    // The overlay draws in the window's own coordinates.
    picture.setDevicePixelRatio(1);
    if (picture.size() != window->size())
        picture = picture.scaled(window->size());
    MakeBitmap24(picture);
    return picture;
}

QImage BlurredBitmap(const QImage& picture, int smallWidth, int smallHeight) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return {};
    QImage source = picture;
    QImage small = NewBitmap24(std::max(1, smallWidth), std::max(1, smallHeight));
    ResampleBitmap(source, small, ResampleFilter::BSpline);
    QImage blurred = NewBitmap24(picture.width(), picture.height());
    ResampleBitmap(small, blurred, ResampleFilter::BSpline);
    return blurred;
}

QImage DarkenedBitmap(const QImage& picture) {
    if (picture.isNull())
        return {};
    // A deep copy, because the adjustment works in place. With -70 a channel value of 200 becomes
    // 60.
    QImage dark = picture.copy();
    AdjustBitmapColor(dark, DarkenPercent, DarkenPercent, DarkenPercent, 0, 0, GammaUnchanged);
    return dark;
}
