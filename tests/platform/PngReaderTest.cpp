#include "platform/PngReader.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QByteArray PngBytes(const QImage& image, const QString& textKey = {}, const QString& text = {}) {
    QImage written = image;
    if (!textKey.isEmpty())
        written.setText(textKey, text);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    written.save(&buffer, "PNG");
    return bytes;
}

quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

QByteArray Chunk(const QByteArray& type, const QByteArray& data) {
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += type + data;
    QByteArray crcBytes(4, '\0');
    qToBigEndian<quint32>(Crc32(type + data), crcBytes.data());
    return chunk + crcBytes;
}

// The bytes of a PNG with a chunk put in right after the header.
QByteArray WithChunkAfterHeader(const QByteArray& png, const QByteArray& chunk) {
    constexpr qsizetype AfterHeader = 8 + 12 + 13;
    return png.left(AfterHeader) + chunk + png.mid(AfterHeader);
}

QImage Picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(20, 90, 200));
    image.setPixel(w / 2, h / 2, qRgb(255, 255, 0));
    return image;
}

// An 8 x 2 picture whose text chunk claims 1.4 GB and whose file ends after 99 bytes.
const QByteArray TextClaimingGigabytes = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAACAQAAAABN76BAWAEAZnRFWHQAAAAAAAAMSURBVHicY1jFEAoAAlcBAGZPGY8AAAAASUVORK5Cs7Ozs7"
    "Ozs7Ozs7Ozs7Ozs7Ozs2CC");

TEST(PngReader, ReadsWhatMakesThePictureAndLeavesTheRest) {
    const QImage image = Picture(7, 5);
    const QByteArray plain = PngBytes(image);
    EXPECT_EQ(ReadPng(plain).convertToFormat(QImage::Format_RGB32), image);

    // Texts never reach the decoder, however long.
    const QByteArray texted = PngBytes(image, "Comment", QString(100000, u'x'));
    const QImage read = ReadPng(texted);
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), image);
    EXPECT_TRUE(read.text("Comment").isEmpty());
    EXPECT_EQ(PicturePngChunks(texted), PicturePngChunks(plain));

    // Transparency is part of the picture.
    QImage palette(4, 4, QImage::Format_Indexed8);
    palette.setColorTable({qRgba(0, 0, 0, 0), qRgba(255, 0, 0, 255)});
    palette.fill(1);
    palette.setPixel(0, 0, 0);
    const QImage withAlpha = ReadPng(PngBytes(palette));
    ASSERT_FALSE(withAlpha.isNull());
    EXPECT_EQ(qAlpha(withAlpha.pixel(0, 0)), 0);
    EXPECT_EQ(withAlpha.pixel(1, 1), qRgba(255, 0, 0, 255));

    // Bytes after the end chunk are not looked at.
    EXPECT_EQ(ReadPng(plain + "trailing").convertToFormat(QImage::Format_RGB32), image);
}

TEST(PngReader, RefusesBrokenChunksAndPicturesLargerThanTheSystemDraws) {
    const QByteArray png = PngBytes(Picture(8, 2));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray lengthPastEnd = png;
    qToBigEndian<quint32>(quint32(png.size()), lengthPastEnd.data() + 8 + 12 + 13);
    const std::vector<Case> cases = {
        {"a text chunk claiming 1.4 GB", TextClaimingGigabytes},
        {"a chunk running past the end", lengthPastEnd},
        {"cut inside a chunk", png.left(png.size() - 6)},
        {"no header first", png.left(8) + Chunk("tEXt", "ab") + png.mid(8)},
        {"a header of the wrong length", png.left(8) + Chunk("IHDR", png.mid(16, 12)) + png.mid(33)},
        {"wider than the system draws", PngBytes(Picture(MaxPictureSide + 1, 1))},
        {"higher than the system draws", PngBytes(Picture(1, MaxPictureSide + 1))},
        {"no PNG", "GIF89a"},
        {"the signature only", png.left(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(PicturePngChunks(c.bytes).isEmpty());
        EXPECT_TRUE(ReadPng(c.bytes).isNull());
    }
    EXPECT_EQ(PngHeaderSize(png), QSize(8, 2));
    EXPECT_EQ(PngHeaderSize(TextClaimingGigabytes), QSize(8, 2));
    EXPECT_FALSE(ReadPng(PngBytes(Picture(MaxPictureSide, 2))).isNull());
    // An honest ancillary chunk of any kind is left out, not refused.
    EXPECT_FALSE(ReadPng(WithChunkAfterHeader(png, Chunk("zzZz", QByteArray(5000, 'z')))).isNull());
}

TEST(PngReader, ReadsPictureFilesOfEveryFormatWithTheSameBounds) {
    testsupport::TempDir dir;
    const QImage image = Picture(6, 4);
    testsupport::WriteFileBytes(dir.File("a.png"), PngBytes(image, "Comment", "x"));
    EXPECT_EQ(ReadPictureFile(dir.File("a.png")).convertToFormat(QImage::Format_RGB32), image);
    EXPECT_TRUE(ReadPictureFile(dir.File("a.png")).text("Comment").isEmpty());

    // Another format under a .png name.
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    testsupport::WriteFileBytes(dir.File("bmp.png"), bmp);
    EXPECT_EQ(ReadPictureFile(dir.File("bmp.png")).convertToFormat(QImage::Format_RGB32), image);

    QByteArray wide;
    QBuffer wideBuffer(&wide);
    wideBuffer.open(QIODevice::WriteOnly);
    Picture(MaxPictureSide + 1, 1).save(&wideBuffer, "BMP");
    testsupport::WriteFileBytes(dir.File("wide.bmp"), wide);
    EXPECT_TRUE(ReadPictureFile(dir.File("wide.bmp")).isNull());

    testsupport::WriteFileBytes(dir.File("claim.png"), TextClaimingGigabytes);
    EXPECT_TRUE(ReadPictureFile(dir.File("claim.png")).isNull());
    EXPECT_TRUE(ReadPictureFile(dir.File("none.png")).isNull());
}

} // namespace
