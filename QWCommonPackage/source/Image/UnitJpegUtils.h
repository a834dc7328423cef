#pragma once
// JPEG helpers. Photos come from the tablet, from local folders and from the
// album program, so every reader here survives any byte sequence: the frame
// size, the EXIF orientation and shooting date, the EXIF and APPn thumbnails
// and the payload of an application segment (APP7 carries the tablet's photo
// information) are read without decoding the picture. Decoding into bitmaps,
// whole or at 1/2, 1/4 and 1/8, is done by the platform's JPEG decoder.

#include "platform/Bitmap.h"
#include "platform/DateUtils.h"
#include "platform/Stream.h"

#include <QByteArray>
#include <QSize>
#include <cstdint>
#include <memory>

// What ReadJpegInfoEx found. The record owns its two thumbnail streams.
struct TJpegInfoExRec {
    TPixelFormat FPixelFormat = TPixelFormat::pfDevice; // pf8bit for one component, else pf24bit
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    bool FIsExif = false;    // an APP1 segment whose payload starts with "Exif"
    int FExifRotatePos = 1;  // EXIF orientation 1..8
    TDateTime FExifDate = 0; // DateTimeOriginal, 0 when absent or unreadable
    int32_t FExifThumWidth = 0;
    int32_t FExifThumHeight = 0;
    int FExifThumRotatePos = 1;
    std::unique_ptr<rtl::TMemoryStream> FExifThumStream; // the EXIF thumbnail JPEG, at position 0
    int32_t FAppThumWidth = 0;
    int32_t FAppThumHeight = 0;
    // The payload of the APP0 or APP13 segment holding a thumbnail, positioned
    // on the thumbnail's start-of-image marker.
    std::unique_ptr<rtl::TMemoryStream> FAppThumStream;
    QByteArray FComment; // the COM segment's bytes
};

// The flags byte of ReadJpegInfoEx: on entry what to read, on return what was read.
namespace JpegInfoFlag {
inline constexpr uint8_t ExifInfo = 0x01;      // orientation and date (an EXIF block was parsed)
inline constexpr uint8_t ExifThumbnail = 0x02; // the EXIF thumbnail too
inline constexpr uint8_t AppThumbnail = 0x04;  // a thumbnail in APP0 or APP13
inline constexpr uint8_t Comment = 0x08;       // the COM segment
} // namespace JpegInfoFlag

// Reads the header information of the JPEG in the stream. Never raises: a
// damaged stream gives an empty record, flags 0, and only what a plain frame
// walk from the failing position finds (width, height, has-EXIF).
TJpegInfoExRec ReadJpegInfoEx(TStream& stream, uint8_t& flags);

// Copies the payload of the first APPn segment (n 0..15) before the start of
// scan into target, positioned at 0. False, with target empty, when there is
// none or the stream is damaged.
bool ExtractJpegAppSegment(TStream& stream, int n, rtl::TMemoryStream& target);

struct TJpegFrameInfo {
    TPixelFormat PixelFormat = TPixelFormat::pfDevice;
    int32_t Width = -1;
    int32_t Height = -1;
    bool HasExif = false;
};

// Walks the markers (from the start-of-image marker when searchSoi, else from
// the stream's position) to the frame header. Any failure gives -1 sizes and no
// EXIF. The stream's position is restored in every case.
TJpegFrameInfo ReadJpegFrameInfo(TStream& stream, bool searchSoi);

// Positions the stream on the start-of-image marker and returns its position:
// at 0, at 128 (a 128-byte header before the JPEG) or the first one within the
// first 1024 bytes. None found raises EAbort (a silent cancel).
int64_t FindJpegSoi(TStream& stream);

enum class TJpegScale { jsFull, jsHalf, jsQuarter, jsEighth };

// Decodes the JPEG from the stream's position to its end into bitmap, at
// ceil(width / k) x ceil(height / k) with k = 1, 2, 4, 8. Grey and colour JPEGs
// give a 24-bit bitmap; a four-channel JPEG (YCbCr plus alpha) gives a 32-bit
// premultiplied bitmap. False (bitmap untouched) when it cannot be decoded,
// also, before anything is allocated, when the picture or its decoded size is
// over the caps of platform/JpegDecoder.h (2^28 and 2^26 pixels).
bool DecodeJpegToBitmap(rtl::TMemoryStream& stream, QImage& bitmap, TJpegScale scale = TJpegScale::jsFull);

// The size of an image of imageWidth x imageHeight fitted into the box keeping
// its aspect ratio; a box side of 0 leaves that side free. An invalid QSize
// (no fit) for a non-positive image size.
QSize CalcAspectFitSize(int boxWidth, int boxHeight, int imageWidth, int imageHeight);

uint8_t ClampToByte(int value);
// Rounded half up; 0 for values <= 0, 255 for values >= 255.
uint8_t RoundToByte(double value);

// The start-up test of the processor's MMX support, and its result.
void DetectMmxSupport();
bool IsMmxSupported();
