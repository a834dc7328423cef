/*
 * Creates images in the fixed 24-bit format or converts them to it, leaving null images null.
 */
#include "platform/Bitmap.h"

void MakeBitmap24(QImage& bitmap) {
    if (bitmap.isNull() || bitmap.format() == Bitmap24Format)
        return;
    bitmap.convertTo(Bitmap24Format);
}

QImage NewBitmap24(int width, int height) {
    QImage bitmap(width, height, Bitmap24Format);
    if (!bitmap.isNull())
        bitmap.fill(Qt::black);
    return bitmap;
}
