#pragma once
// Small JPEG files built by the tests: a real frame encoded with libjpeg and
// hand-made segments (EXIF blocks in either byte order, APPn payloads) put
// where a test needs them.

#include <QByteArray>
#include <cstdint>
#include <functional>

namespace jpegsamples {

// Component value c of pixel (x, y).
using TSampleFn = std::function<uint8_t(int x, int y, int c)>;

// A baseline JPEG with 1 (grey), 3 (colour, RGB in) or 4 (the four components
// written as they are) components.
QByteArray Encode(int width, int height, int components, const TSampleFn& sample, int quality = 95);
// A JPEG of one flat colour (3 components) or grey level (1 component).
QByteArray Flat(int width, int height, int components, uint8_t r, uint8_t g = 0, uint8_t b = 0,
                int quality = 95);

// A marker segment: FF, marker, big-endian length, payload.
QByteArray Segment(uint8_t marker, const QByteArray& payload);
// The JPEG with `segments` right after its start-of-image marker.
QByteArray InsertAfterSoi(const QByteArray& jpeg, const QByteArray& segments);
// The JPEG with `segments` inside its scan, right before the end-of-image marker.
QByteArray InsertBeforeEoi(const QByteArray& jpeg, const QByteArray& segments);

struct TExifSpec {
    bool BigEndian = false;
    int Orientation = 6;
    QByteArray DateTime = QByteArray("2019:04:01 09:30:00", 20); // with its closing zero
    QByteArray Thumbnail;                                        // a JPEG put into IFD1 when not empty
    int ThumbOrientation = 8;
};

// The APP1 payload: "Exif", two zero bytes and a TIFF block with IFD0
// (orientation, EXIF IFD pointer), the EXIF IFD (DateTimeOriginal) and, with a
// thumbnail, IFD1 (orientation, JPEG offset and length).
QByteArray ExifPayload(const TExifSpec& spec);

// Offsets inside ExifPayload's TIFF block (counted from the TIFF base).
namespace ExifLayout {
inline constexpr int TiffBase = 6; // in the payload
inline constexpr int Ifd0 = 8;
inline constexpr int Ifd0ExifEntry = Ifd0 + 2 + 12; // the EXIF IFD pointer entry
inline constexpr int Ifd1Link = Ifd0 + 2 + 2 * 12;
inline constexpr int ExifIfd = Ifd1Link + 4;
inline constexpr int DateEntry = ExifIfd + 2;
inline constexpr int DateText = ExifIfd + 2 + 12 + 4;
} // namespace ExifLayout

} // namespace jpegsamples
