/*
 * Composes the picture in memory at the front picture's size, background first and front on top,
 * then encodes it into a file that replaces the target only on commit. Each failure returns its
 * own stage's code, and nothing is written before the composition is done.
 */
#include "platform/KokubanImageComposer.h"

#include "platform/Bitmap.h"
#include "platform/PngReader.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

namespace {

// Plain board colours by colour ordinal.
QColor BoardColor(int color) {
    switch (color) {
    case 1:
        return QColor(0xF4, 0xF4, 0xF0);
    case 2:
        return QColor(0x14, 0x16, 0x18);
    case 3:
        return QColor(0xF2, 0xD3, 0x3C);
    default:
        return QColor(0x1F, 0x4E, 0x3A);
    }
}

// The suffix is matched without regard to case; an empty result means the format is not supported.
QByteArray FormatOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"jpg" || suffix == u"jpeg" || suffix == u"jpe")
        return "JPEG";
    if (suffix == u"png")
        return "PNG";
    if (suffix == u"bmp")
        return "BMP";
    return {};
}

} // namespace

int CreateKokubanImage3(const char* frontPath, const char* backPath, const char* outPath, int color) {
    if (!frontPath || !outPath || !*frontPath || !*outPath)
        return KokubanComposeResult::BadArgument;
    const QString outName = QFile::decodeName(outPath);
    const QByteArray format = FormatOf(outName);
    // Checked before any picture is read, so an unsupported extension wins over an unreadable
    // front.
    if (format.isEmpty())
        return KokubanComposeResult::WriteFailed;

    const QImage front = ReadPictureFile(QFile::decodeName(frontPath));
    if (front.isNull())
        return KokubanComposeResult::FrontUnreadable;
    QImage picture = NewBitmap24(front.width(), front.height());
    if (picture.isNull())
        return KokubanComposeResult::WriteFailed;
    {
        // The block ends the painter before the picture is encoded.
        QPainter painter(&picture);
        const QImage back = backPath && *backPath ? ReadPictureFile(QFile::decodeName(backPath)) : QImage();
        if (back.isNull())
            painter.fillRect(picture.rect(), BoardColor(color));
        else
            painter.drawImage(picture.rect(), back);
        painter.drawImage(0, 0, front);
    }

    // Written beside the target and renamed, so a reader never sees half a file.
    QSaveFile file(outName);
    if (!file.open(QIODevice::WriteOnly))
        return KokubanComposeResult::WriteFailed;
    QImageWriter writer(&file, format);
    writer.setQuality(90);
    // A failed write skips commit, and the QSaveFile then discards its temporary data, leaving an
    // existing target as it was.
    if (!writer.write(picture) || !file.commit())
        return KokubanComposeResult::WriteFailed;
    return KokubanComposeResult::Ok;
}
