#include "platform/PngReader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QList>
#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <optional>
#include <zlib.h>

namespace {

const QByteArray Signature("\x89PNG\r\n\x1a\n", 8);
const QByteArray HeaderType("IHDR");
const QByteArray EndType("IEND");
const QByteArray TransparencyType("tRNS");
const QByteArray ImageDataType("IDAT");
constexpr qsizetype HeaderLength = 13;
// Length, type and CRC around a chunk's data.
constexpr qsizetype ChunkFrame = 12;
constexpr quint32 MaxChunkLength = 0x7FFFFFFF;

quint32 BigEndian32(const char* at) {
    return qFromBigEndian<quint32>(at);
}

// The fifth bit of the first letter tells an ancillary chunk from a critical one.
bool IsCritical(const QByteArray& type) {
    return (uchar(type.at(0)) & 0x20) == 0;
}

// The bytes the image data of a header's picture inflates to: a filter byte
// and the packed pixels of each row, of each of the seven passes when it is
// interlaced. None for a header the decoder refuses anyway.
std::optional<qint64> RowBytes(const QByteArray& header) {
    const qint64 width = BigEndian32(header.constData());
    const qint64 height = BigEndian32(header.constData() + 4);
    const int depth = uchar(header.at(8));
    const int colorType = uchar(header.at(9));
    const int interlace = uchar(header.at(12));
    int channels = 0;
    switch (colorType) {
    case 0:
        channels = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 ? 1 : 0;
        break;
    case 3:
        channels = depth == 1 || depth == 2 || depth == 4 || depth == 8 ? 1 : 0;
        break;
    case 2:
    case 4:
    case 6:
        channels = depth == 8 || depth == 16 ? (colorType == 2 ? 3 : colorType == 4 ? 2 : 4) : 0;
        break;
    default:
        break;
    }
    if (channels == 0 || interlace > 1)
        return std::nullopt;
    const qint64 bitsPerPixel = qint64(channels) * depth;
    const auto pass = [&](qint64 x0, qint64 y0, qint64 dx, qint64 dy) -> qint64 {
        const qint64 w = width > x0 ? (width - x0 + dx - 1) / dx : 0;
        const qint64 h = height > y0 ? (height - y0 + dy - 1) / dy : 0;
        return w == 0 ? 0 : h * (1 + (w * bitsPerPixel + 7) / 8);
    };
    if (interlace == 0)
        return pass(0, 0, 1, 1);
    return pass(0, 0, 8, 8) + pass(4, 0, 8, 8) + pass(0, 4, 4, 8) + pass(2, 0, 4, 4) + pass(0, 2, 2, 4) +
           pass(1, 0, 2, 2) + pass(0, 1, 1, 2);
}

// Whether the zlib stream of the pieces gives more than ARows bytes, inflated
// no further than one byte past them; with AKept, the first ARows bytes are
// kept there. A stream that ends before, breaks off or is damaged is left to
// the decoder's judgement.
bool GoesBeyond(const QList<QByteArrayView>& pieces, qint64 rows, QByteArray* kept) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    const auto end = qScopeGuard([&] { inflateEnd(&stream); });
    if (kept)
        kept->resize(qsizetype(rows));
    std::array<Bytef, 65536> scratch;
    qint64 produced = 0;
    for (const QByteArrayView piece : pieces) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = uInt(piece.size());
        for (;;) {
            // Once the rows are there, one byte more tells whether the stream goes on.
            const qint64 wanted = rows - produced;
            const bool keep = kept && wanted > 0;
            Bytef* out = keep ? reinterpret_cast<Bytef*>(kept->data()) + produced : scratch.data();
            const uInt room = uInt(wanted == 0 ? 1
                                   : keep      ? wanted
                                               : std::min<qint64>(wanted, scratch.size()));
            stream.next_out = out;
            stream.avail_out = room;
            const uInt input = stream.avail_in;
            const int result = inflate(&stream, Z_NO_FLUSH);
            produced += room - stream.avail_out;
            if (produced > rows)
                return true;
            const bool stalled = stream.avail_in == input && stream.avail_out == room;
            if ((result != Z_OK && result != Z_BUF_ERROR) || (stalled && input > 0))
                return false;
            // Output still held back needs no more input; otherwise the next piece.
            if (stream.avail_in == 0 && stream.avail_out > 0)
                break;
        }
    }
    return false;
}

QByteArray MakeChunk(const QByteArray& type, const QByteArray& data) {
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.constData()), uInt(type.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
    QByteArray crcBytes(4, '\0');
    qToBigEndian<quint32>(quint32(crc), crcBytes.data());
    return chunk + crcBytes;
}

// The image data of the rows alone, as one chunk, when the stream goes on
// beyond them: the decoder would otherwise inflate all that follows (a few
// megabytes of file can hold gigabytes of zeros). Empty when it does not.
QByteArray RowsOnlyImageData(const QByteArray& header, const QList<QByteArrayView>& pieces) {
    const std::optional<qint64> rows = RowBytes(header);
    if (!rows || !GoesBeyond(pieces, *rows, nullptr))
        return {};
    QByteArray kept;
    GoesBeyond(pieces, *rows, &kept);
    uLongf size = compressBound(uLong(kept.size()));
    QByteArray deflated(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                  reinterpret_cast<const Bytef*>(kept.constData()), uLong(kept.size()), Z_BEST_SPEED) != Z_OK)
        return {};
    deflated.truncate(qsizetype(size));
    return MakeChunk(ImageDataType, deflated);
}

QImage Decode(const QByteArray& bytes, const QByteArray& format) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    if (format.isEmpty() && !PictureSizeFits(reader.size()))
        return {};
    return reader.read();
}

} // namespace

bool IsPngData(const QByteArray& bytes) {
    return bytes.startsWith(Signature);
}

bool PictureSizeFits(const QSize& size) {
    return size.width() > 0 && size.height() > 0 && size.width() <= MaxPictureSide &&
           size.height() <= MaxPictureSide;
}

QSize PngHeaderSize(const QByteArray& bytes) {
    const qsizetype header = Signature.size() + 8;
    if (!IsPngData(bytes) || bytes.size() < header + HeaderLength || bytes.mid(Signature.size() + 4, 4) != HeaderType)
        return {};
    const quint32 width = BigEndian32(bytes.constData() + header), height = BigEndian32(bytes.constData() + header + 4);
    if (width > MaxChunkLength || height > MaxChunkLength)
        return {};
    return QSize(int(width), int(height));
}

QByteArray PicturePngChunks(const QByteArray& bytes) {
    if (!IsPngData(bytes))
        return {};
    QByteArray picture = Signature;
    qsizetype at = Signature.size();
    bool first = true;
    // The decoder's image data: the chunks of the first run of IDAT chunks.
    QList<QByteArrayView> imageData;
    qsizetype imageDataStart = -1;
    qsizetype imageDataEnd = -1;
    while (at < bytes.size()) {
        const qsizetype left = bytes.size() - at;
        if (left < ChunkFrame)
            return {};
        const quint32 length = BigEndian32(bytes.constData() + at);
        if (length > MaxChunkLength || qsizetype(length) > left - ChunkFrame)
            return {};
        const QByteArray type = bytes.mid(at + 4, 4);
        if (first) {
            if (type != HeaderType || length != HeaderLength || !PictureSizeFits(PngHeaderSize(bytes)))
                return {};
            first = false;
        }
        if (type == ImageDataType && (imageDataStart < 0 || imageDataEnd == picture.size())) {
            if (imageDataStart < 0)
                imageDataStart = picture.size();
            imageData.append(QByteArrayView(bytes.constData() + at + 8, qsizetype(length)));
            imageDataEnd = picture.size() + ChunkFrame + qsizetype(length);
        }
        if (IsCritical(type) || type == TransparencyType)
            picture.append(bytes.constData() + at, ChunkFrame + qsizetype(length));
        at += ChunkFrame + qsizetype(length);
        if (type == EndType)
            break;
    }
    if (first)
        return {};
    const QByteArray rowsOnly = RowsOnlyImageData(bytes.mid(Signature.size() + 8, HeaderLength), imageData);
    if (!rowsOnly.isEmpty())
        picture.replace(imageDataStart, imageDataEnd - imageDataStart, rowsOnly);
    return picture;
}

QImage ReadPng(const QByteArray& bytes) {
    const QByteArray picture = PicturePngChunks(bytes);
    return picture.isEmpty() ? QImage() : Decode(picture, "png");
}

QImage ReadPictureFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxPictureFileBytes)
        return {};
    // What the file holds when it is opened, no more: a file that grows, or
    // one that is no regular file, gives no more bytes.
    const QByteArray bytes = file.read(file.size());
    return IsPngData(bytes) ? ReadPng(bytes) : Decode(bytes, {});
}
