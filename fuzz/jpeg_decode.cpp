// Decodes arbitrary bytes as a JPEG at every scale, as the image cache and the
// thumbnails do, from the start and from the start-of-image marker found after
// a header, with the decoder's size caps in force: a header claiming more is
// refused before anything is allocated. A decode within the caps but over 1 M
// pixels is left out: in the sanitizer build it takes seconds and reaches no
// code that a smaller one does not.
// fuzz-links: qwcommon
#include "Image/UnitJpegUtils.h"
#include "platform/JpegDecoder.h"

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int64_t DecodeBudget = int64_t(1) << 20;

void DecodeEveryScale(rtl::TMemoryStream& stream, int64_t start) {
    const auto* data = reinterpret_cast<const uint8_t*>(stream.Memory()) + start;
    const auto size = size_t(stream.Size() - start);
    platform::TJpegParams params;
    const bool known = platform::ReadJpegParams(data, size, params);
    for (const int denom : {1, 2, 4, 8}) {
        if (known && platform::JpegDecodeFits(params.Width, params.Height, denom) &&
            int64_t(platform::JpegScaledSide(params.Width, denom)) * platform::JpegScaledSide(params.Height, denom) >
                DecodeBudget)
            continue;
        stream.SetPosition(start);
        QImage bitmap;
        const TJpegScale scale = denom == 1 ? TJpegScale::jsFull
                                 : denom == 2 ? TJpegScale::jsHalf
                                 : denom == 4 ? TJpegScale::jsQuarter
                                              : TJpegScale::jsEighth;
        if (!DecodeJpegToBitmap(stream, bitmap, scale))
            continue;
        // What was decoded is what the header allowed.
        if (!known || !platform::JpegDecodeFits(params.Width, params.Height, denom) ||
            bitmap.width() != platform::JpegScaledSide(params.Width, denom) ||
            bitmap.height() != platform::JpegScaledSide(params.Height, denom))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    rtl::TMemoryStream stream;
    stream.WriteBuffer(data, int64_t(size));
    DecodeEveryScale(stream, 0);
    try {
        stream.SetPosition(0);
        const int64_t soi = FindJpegSoi(stream);
        if (soi > 0)
            DecodeEveryScale(stream, soi);
    } catch (const EAbort&) {
    }
    return 0;
}
