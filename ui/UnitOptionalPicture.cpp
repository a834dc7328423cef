/*
 * Wraps the two resource loaders so that a std::exception from them becomes a transparent picture
 * and a debug line.
 */
#include "ui/UnitOptionalPicture.h"

#include "ui/UnitSkinResources.h"

#include "Image/UnitPngImage.h"
#include "platform/DebugOutput.h"

#include <QSet>

namespace {

QImage MissingPicture(const QString& name, QSize fallback) {
    // Both loaders share this set for the life of the process, so a bitmap and a PNG of the same
    // name are reported once between them.
    static QSet<QString> reported;
    if (!reported.contains(name)) {
        reported.insert(name);
        OutputDebugString(QStringLiteral("Picture %1 is missing").arg(name));
    }
    // The default QSize is invalid and counts as empty, which gives a null image.
    if (fallback.isEmpty())
        return {};
    QImage image(fallback, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage OptionalBitmap(const QString& AName, QSize AFallback) {
    try {
        return LoadBitmapResource(AName);
    } catch (const std::exception&) {
        return MissingPicture(AName, AFallback);
    }
}

QImage OptionalPng(const QString& AName, QSize AFallback) {
    try {
        return LoadPngResource(AName);
    } catch (const std::exception&) {
        return MissingPicture(AName, AFallback);
    }
}
