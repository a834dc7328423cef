/*
 * Checks that PNG data is cut down to the chunks that make the picture before it is decoded, and
 * that broken, oversized or overlong input is refused or bounded. PicturePngChunks gives the
 * reduced bytes, ReadPng the image made from them, PngHeaderSize the size in the header, and
 * ReadPictureFile applies the same limits to files. Inputs come from two sources: Qt's own writer,
 * through Picture and PngBytes, and hand-built files, where Chunk frames the data and DrawnPng
 * lays out rows and compresses them with zlib. Refusal shows as an empty byte array or a null
 * image.
 */
#include "platform/PngReader.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QtEndian>
#include <array>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Writes the image as Qt does, with a text added if a key is given. The text is set on a copy, so
// the caller's image stays as it was for later comparisons.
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

// The CRC that PNG chunks end with, worked out bit by bit: start with all ones, shift right,
// invert at the end. For "123456789" it gives 0xCBF43926.
quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        // char may be signed; without the cast a byte from 0x80 up would be sign-extended and
        // spoil the upper 24 bits.
        crc ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Frames data as a PNG chunk: big-endian length, type, data, CRC. The length counts the data alone
// while the CRC covers type and data, so an empty chunk takes 12 bytes.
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
    // Signature 8, chunk framing 12, header data 13: the next chunk starts at byte 33.
    constexpr qsizetype AfterHeader = 8 + 12 + 13;
    return png.left(AfterHeader) + chunk + png.mid(AfterHeader);
}

// A plain picture with one differing pixel, so that a shifted or flipped result doesn't compare
// equal. For 7 x 5 it sits at (3, 2); with a side of 1 it falls on 0 and stays inside.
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
    // Dropping the text leaves the very bytes of the picture saved without one.
    EXPECT_EQ(PicturePngChunks(texted), PicturePngChunks(plain));

    // Transparency is part of the picture.
    QImage palette(4, 4, QImage::Format_Indexed8);
    // Index 0 is fully transparent, index 1 opaque red. PNG keeps a palette's alpha in a chunk of
    // its own that counts as ancillary, so leaving out every ancillary chunk would lose it.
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
    // Overwrites the length of the first chunk after the header with the size of the whole file;
    // as that chunk starts at byte 33, it can't fit.
    qToBigEndian<quint32>(quint32(png.size()), lengthPastEnd.data() + 8 + 12 + 13);
    // Each row breaks one rule. Cutting 6 bytes leaves half of the 12-byte end chunk. The short
    // header takes 12 of the 13 data bytes, which start at 16 (signature 8, length 4, type 4), and
    // Chunk gives it a matching CRC, so its length is what is wrong.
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
    // The size comes from the header alone, so a broken chunk further on doesn't matter here.
    EXPECT_EQ(PngHeaderSize(TextClaimingGigabytes), QSize(8, 2));
    // The limit is inclusive: a side of exactly MaxPictureSide is still read.
    EXPECT_FALSE(ReadPng(PngBytes(Picture(MaxPictureSide, 2))).isNull());
    // An honest ancillary chunk of any kind is left out, not refused.
    EXPECT_FALSE(ReadPng(WithChunkAfterHeader(png, Chunk("zzZz", QByteArray(5000, 'z')))).isNull());
}

// The seven passes of an interlaced picture: first column and row, steps.
constexpr std::array<std::array<int, 4>, 7> Adam7Passes = {
    {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};

// A PNG drawn here row by row (each row filter 0 and its packed pixels, the
// seven passes one after the other when interlaced) whose image data is one
// zlib stream that goes on with ExtraZeros zero bytes after the rows.
struct DrawnPng {
    const char* What;
    int Width;
    int Height;
    int BitDepth;
    int ColorType;
    bool Interlaced;
    qint64 ExtraZeros;
    qsizetype IdatPiece; // the image data cut into chunks of that size

    // Channels by PNG colour type: 2 is RGB, 4 grey with alpha, 6 RGB with alpha; grey (0) and
    // palette (3) have one. Type 6 at 16 bits gives 64.
    int BitsPerPixel() const {
        const int channels = ColorType == 2 ? 3 : ColorType == 4 ? 2 : ColorType == 6 ? 4 : 1;
        return channels * BitDepth;
    }

    // The uncompressed image data: for each row a filter byte and its pixels, pass after pass when
    // interlaced.
    QByteArray Rows() const {
        QByteArray rows;
        const auto pass = [&](int x0, int y0, int dx, int dy) {
            // Counts the columns a pass touches, rounded up. For width 13 and the pass starting at
            // 4 in steps of 8 that is (13 - 4 + 7) / 8 = 2, columns 4 and 12.
            const int w = Width > x0 ? (Width - x0 + dx - 1) / dx : 0;
            const int h = Height > y0 ? (Height - y0 + dy - 1) / dy : 0;
            // A pass without columns has no rows in the stream, not even their filter bytes. One
            // without rows needs no check, as the loop doesn't run.
            if (w == 0)
                return;
            for (int y = 0; y < h; ++y) {
                rows += '\0';
                // Rows are padded to whole bytes: 33 pixels of 1 bit take 5. The values vary with
                // the byte, the row in the full picture and the pass, so mixed-up rows show.
                for (int b = 0; b < (w * BitsPerPixel() + 7) / 8; ++b)
                    rows += char((b * 7 + (y0 + y * dy) * 13 + x0 * 3) & 0xFF);
            }
        };
        if (!Interlaced) {
            pass(0, 0, 1, 1);
            return rows;
        }
        for (const auto& [x0, y0, dx, dy] : Adam7Passes)
            pass(x0, y0, dx, dy);
        return rows;
    }

    // Builds the whole file. The number of zeros is a parameter, so one case can give both its
    // honest form, with 0, and its overlong one.
    QByteArray Bytes(qint64 extraZeros) const {
        z_stream stream{};
        EXPECT_EQ(deflateInit(&stream, Z_BEST_SPEED), Z_OK);
        QByteArray deflated;
        const auto feed = [&](const QByteArray& in, int flush) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
            stream.avail_in = uInt(in.size());
            std::array<Bytef, 65536> out;
            // A full output buffer means deflate may hold more, so it is called again until some
            // room is left over.
            do {
                stream.next_out = out.data();
                stream.avail_out = uInt(out.size());
                deflate(&stream, flush);
                deflated.append(reinterpret_cast<const char*>(out.data()),
                                qsizetype(out.size() - stream.avail_out));
            } while (stream.avail_out == 0);
        };
        feed(Rows(), Z_NO_FLUSH);
        // The zeros are fed from one block of 1 MiB, so 64 MiB never lie in memory at once.
        const QByteArray zeros(1 << 20, '\0');
        for (qint64 left = extraZeros; left > 0; left -= zeros.size())
            feed(zeros.left(qsizetype(std::min<qint64>(left, zeros.size()))), Z_NO_FLUSH);
        feed({}, Z_FINISH);
        deflateEnd(&stream);

        // Width, height, bit depth, colour type and interlacing are filled in; bytes 10 and 11,
        // compression and filter method, stay 0, the one value PNG defines for each.
        QByteArray header(13, '\0');
        qToBigEndian<quint32>(quint32(Width), header.data());
        qToBigEndian<quint32>(quint32(Height), header.data() + 4);
        header[8] = char(BitDepth);
        header[9] = char(ColorType);
        header[12] = char(Interlaced ? 1 : 0);
        QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header);
        // Two colours of three bytes each, enough for the 1-bit palette case.
        if (ColorType == 3)
            png += Chunk("PLTE", QByteArray::fromHex("102030f0e0d0"));
        // Cuts the zlib stream wherever a piece ends, without regard to rows; the last piece may
        // be shorter, and a piece of 1 << 30 puts everything into one chunk.
        for (qsizetype at = 0; at < deflated.size(); at += IdatPiece)
            png += Chunk("IDAT", deflated.mid(at, IdatPiece));
        return png + Chunk("IEND", {});
    }
};

// Image data that goes on after the last row, however far, is read no
// further than the rows: the picture is the one its rows give, and what
// reaches the decoder is bounded by the picture, not by what follows.
TEST(PngReader, ImageDataBeyondTheRowsIsNotInflated) {
    constexpr qint64 MiB = 1 << 20;
    const DrawnPng cases[] = {
        {"64 x 64 colour, 64 MiB of zeros after the rows", 64, 64, 8, 2, false, 64 * MiB, 1 << 30},
        {"the same in chunks of 8 KiB", 64, 64, 8, 2, false, 64 * MiB, 8192},
        {"interlaced grey, 13 x 9", 13, 9, 8, 0, true, 64 * MiB, 1 << 30},
        {"a two-colour palette, 33 x 5", 33, 5, 1, 3, false, 64 * MiB, 1 << 30},
        {"interlaced 16-bit colour with alpha, 7 x 3", 7, 3, 16, 6, true, 64 * MiB, 1000},
        {"one byte of zeros after the rows", 64, 64, 8, 2, false, 1, 1 << 30},
    };
    for (const DrawnPng& c : cases) {
        SCOPED_TRACE(c.What);
        const QByteArray honest = c.Bytes(0);
        const QImage picture = ReadPng(honest);
        ASSERT_FALSE(picture.isNull());
        ASSERT_EQ(picture.size(), QSize(c.Width, c.Height));
        // An honest PNG reaches the decoder as it is.
        EXPECT_EQ(PicturePngChunks(honest), honest);

        const QByteArray overlong = c.Bytes(c.ExtraZeros);
        // Makes sure the zeros really changed the file; otherwise the checks below would prove
        // nothing.
        ASSERT_NE(overlong, honest);
        // For 64 x 64 colour the rows take 64 * (1 + 192) = 12352 bytes. Deflate shrinks at most
        // about 1032 to 1, so 64 MiB of zeros still take some 65000 bytes, and passing them on
        // would break this bound.
        EXPECT_LE(PicturePngChunks(overlong).size(), honest.size() + c.Rows().size() + 64);
        EXPECT_EQ(ReadPng(overlong), picture);
    }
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

    // The side limit holds for other formats as well: a BMP one pixel too wide gives a null image.
    QByteArray wide;
    QBuffer wideBuffer(&wide);
    wideBuffer.open(QIODevice::WriteOnly);
    Picture(MaxPictureSide + 1, 1).save(&wideBuffer, "BMP");
    testsupport::WriteFileBytes(dir.File("wide.bmp"), wide);
    EXPECT_TRUE(ReadPictureFile(dir.File("wide.bmp")).isNull());

    // A refused PNG and a file that doesn't exist end alike, in a null image and without an
    // exception.
    testsupport::WriteFileBytes(dir.File("claim.png"), TextClaimingGigabytes);
    EXPECT_TRUE(ReadPictureFile(dir.File("claim.png")).isNull());
    EXPECT_TRUE(ReadPictureFile(dir.File("none.png")).isNull());
}

} // namespace
