#include "platform/PngReader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

namespace {

const QByteArray Signature("\x89PNG\r\n\x1a\n", 8);
const QByteArray HeaderType("IHDR");
const QByteArray EndType("IEND");
const QByteArray TransparencyType("tRNS");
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
        if (IsCritical(type) || type == TransparencyType)
            picture.append(bytes.constData() + at, ChunkFrame + qsizetype(length));
        at += ChunkFrame + qsizetype(length);
        if (type == EndType)
            break;
    }
    return first ? QByteArray() : picture;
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
