// Reads the header information of arbitrary bytes as a JPEG, asking for
// everything (EXIF, both thumbnails, comment).
// fuzz-links: qwcommon
#include "Image/UnitJpegUtils.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rtl::TMemoryStream stream;
    if (size > 0)
        stream.WriteBuffer(data, int64_t(size));
    stream.SetPosition(0);
    uint8_t flags = JpegInfoFlag::ExifInfo | JpegInfoFlag::ExifThumbnail | JpegInfoFlag::AppThumbnail |
                    JpegInfoFlag::Comment;
    const TJpegInfoExRec rec = ReadJpegInfoEx(stream, flags);
    if (rec.FExifThumStream)
        ReadJpegFrameInfo(*rec.FExifThumStream, true);
    ReadJpegFrameInfo(stream, true);
    return 0;
}
