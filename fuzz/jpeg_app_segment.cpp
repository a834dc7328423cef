// Extracts application segments from arbitrary bytes as a JPEG; the first
// byte chooses the segment number.
// fuzz-links: qwcommon
#include "Image/UnitJpegUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const int n = data[0] & 0x0F;
    rtl::TMemoryStream stream;
    if (size > 1)
        stream.WriteBuffer(data + 1, int64_t(size - 1));
    stream.SetPosition(0);
    rtl::TMemoryStream target;
    const bool found = ExtractJpegAppSegment(stream, n, target);
    if ((!found && target.Size() != 0) || target.Position() != 0)
        std::abort();
    return 0;
}
