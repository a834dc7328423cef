#pragma once
// The platform's bitmap is QImage, always in one of two fixed formats so that
// pixel code can rely on the layout:
//   24-bit bitmaps: QImage::Format_RGB32 (one 32-bit word per pixel, 0xFFRRGGBB;
//                   the padding byte is always 0xFF)
//   32-bit bitmaps: QImage::Format_ARGB32_Premultiplied (premultiplied 0xAARRGGBB)
// Painting goes through QPainter, which stands in for the device context.

#include "platform/Exceptions.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

class QObject;

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

inline constexpr QImage::Format Bitmap24Format = QImage::Format_RGB32;
inline constexpr QImage::Format Bitmap32Format = QImage::Format_ARGB32_Premultiplied;

// Converts the bitmap to the 24-bit format in place (nothing when it already is;
// a null bitmap stays null).
void MakeBitmap24(QImage& bitmap);

// A bitmap of the given size in the 24-bit format, filled black. A size the
// platform cannot allocate gives a null bitmap.
QImage NewBitmap24(int width, int height);

// The platform's progress event of long image operations.
enum class TProgressStage { psStarting, psRunning, psEnding };
using TProgressEvent = std::function<void(QObject* sender, TProgressStage stage, uint8_t percentDone,
                                          bool redrawNow, const QRect& rect, const QString& message)>;

// A picture that cannot be read.
TARVISOL_EXCEPTION(EInvalidGraphic, Exception);
// A named resource that the program does not carry.
TARVISOL_EXCEPTION(EResNotFound, Exception);
