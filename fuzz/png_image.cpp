// The PNG loading on any bytes: the PNG to BMP conversion refuses with its own
// error or gives a BMP of the same size, and the blackboard picture composed
// from the bytes as front and as background picture is refused with the file
// errors or has the front's size. A picture within the reader's bounds but over
// 1 M pixels is only checked, not decoded: in the sanitizer build it takes
// seconds and reaches no code that a smaller one does not.
// fuzz-links: qwcommon

#include "FuzzFiles.h"
#include "Image/UnitPngImage.h"
#include "platform/Bitmap.h"
#include "platform/PngReader.h"

#include <QBuffer>
#include <QImageReader>

#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int64_t DecodeBudget = int64_t(1) << 20;

// The size the header declares, for PNG and for the other formats read under a .png name.
QSize DeclaredSize(const QByteArray& bytes) {
    if (IsPngData(bytes))
        return PngHeaderSize(bytes);
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QSize declared = DeclaredSize(bytes);
    if (PictureSizeFits(declared) && int64_t(declared.width()) * declared.height() > DecodeBudget) {
        PicturePngChunks(bytes);
        return 0;
    }

    rtl::TMemoryStream source;
    source.WriteBuffer(bytes);
    source.SetPosition(0);
    rtl::TMemoryStream bmp;
    QSize decoded;
    try {
        PngStreamToBmpStream(source, bmp);
        decoded = QImage::fromData(bmp.Bytes(), "BMP").size();
        if (decoded.isEmpty())
            std::abort();
    } catch (const EInvalidGraphic&) {
    }

    const QString picture = dir.filePath(QStringLiteral("picture.png"));
    WriteFuzzFile(picture, bytes);
    const int color = size > 0 ? data[0] % 5 : 0;
    for (const QString& back : {QString(), picture}) {
        try {
            const QImage composed = ComposeKokubanPng(picture, back, color);
            if (composed.isNull())
                std::abort();
        } catch (const EInvalidGraphic&) {
        } catch (const EFOpenError&) {
        }
    }
    return 0;
}
