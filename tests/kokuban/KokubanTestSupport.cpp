/*
 * Builds a computed picture as PNG bytes in memory and decodes picture bytes back into an image.
 */
#include "KokubanTestSupport.h"

#include <QBuffer>
#include <QPainter>

namespace kokubantest {

QByteArray PngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 255 / width, y * 255 / height, 128, 255));
    QPainter painter(&image);
    // Source mode overwrites the pixels, alpha included; under the default SourceOver, filling
    // with transparent would leave the gradient as it was.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::transparent);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage DecodePicture(const QByteArray& bytes) {
    return QImage::fromData(bytes);
}

} // namespace kokubantest
