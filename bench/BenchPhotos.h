#pragma once
// Tablet photos for the import benchmarks: JPEGs as far as the imports read
// them (EXIF date, photo information in APP7, a frame and a scan of random
// bytes up to the size asked for).

#include "BenchRun.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QtEndian>
#include <cstdint>
#include <cstring>
#include <random>
#include <utime.h>

inline QByteArray JpegSegment(uint8_t marker, const QByteArray& payload) {
    QByteArray segment(4, '\0');
    segment[0] = char(0xFF);
    segment[1] = char(marker);
    qToBigEndian<uint16_t>(uint16_t(payload.size() + 2), segment.data() + 2);
    return segment + payload;
}

// "Exif" and a little-endian TIFF block whose EXIF IFD holds DateTimeOriginal.
inline QByteArray ExifPayload(const QDateTime& taken) {
    const QByteArray dateTime = taken.toString("yyyy:MM:dd HH:mm:ss").toLatin1();
    QByteArray tiff("II\x2A\0\x08\0\0\0", 8);
    const auto u16 = [&](uint16_t v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xFFFF)), u16(uint16_t(v >> 16)); };
    u16(1); // IFD0: one entry, the EXIF IFD pointer
    u16(34665), u16(4), u32(1), u32(26);
    u32(0); // no IFD1
    u16(1); // EXIF IFD at 26: DateTimeOriginal
    u16(36867), u16(2), u32(20), u32(44);
    u32(0);
    tiff.append(dateTime).append('\0');
    return QByteArray("Exif\0\0", 6) + tiff;
}

// A photo of size bytes shot at taken, with app7 as its photo information.
inline QByteArray BenchPhoto(int size, const QDateTime& taken, const QByteArray& app7, std::mt19937_64& random) {
    QByteArray head("\xFF\xD8", 2);
    head += JpegSegment(0xE1, ExifPayload(taken));
    head += JpegSegment(0xE7, app7);
    head += JpegSegment(0xC0, QByteArray("\x08\x0B\xB8\x0F\xA0\x01\x01\x11\x00", 9));
    head += JpegSegment(0xDA, QByteArray("\x01\x01\x00\x00\x3F\x00", 6));
    QByteArray photo(size, Qt::Uninitialized);
    memcpy(photo.data(), head.constData(), size_t(head.size()));
    FillRandom(photo.data() + head.size(), size - 2 - head.size(), random);
    photo[size - 2] = char(0xFF);
    photo[size - 1] = char(0xD9);
    return photo;
}

// Gives the file that modification (and access) time, as a tablet keeps a shot's time.
inline void SetModified(const QString& path, const QDateTime& local) {
    const time_t stamp = time_t(local.toSecsSinceEpoch());
    const utimbuf times{stamp, stamp};
    utime(QFile::encodeName(path).constData(), &times);
}
