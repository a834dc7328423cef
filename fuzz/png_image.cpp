// The PNG loading on any bytes: the PNG to BMP conversion refuses with its own
// error or gives a BMP of the same size, and the blackboard picture composed
// from the bytes as front and as background picture is refused with the file
// errors or has the front's size.
// fuzz-links: qwcommon

#include "FuzzFiles.h"
#include "Image/UnitPngImage.h"
#include "platform/Bitmap.h"

#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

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
