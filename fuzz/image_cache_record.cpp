// The image cache's record reader on a cache file of any bytes (a file cache
// is opened as it was left, so its bytes come from an earlier run or from
// anyone who could write there): records are walked from the start, each is
// read as bytes and as a picture, and a record appended afterwards reads back
// as it was written.
// fuzz-links: qwcommon

#include "FuzzFiles.h"
#include "Image/UnitJpegUtils.h"
#include "ImageCache/UnitImageCacheMaster.h"

#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int MaxRecords = 64;
constexpr int RecordHeaderSize = 16;
// Decoding larger pictures is the JPEG decoder's own target, with its size cap.
constexpr int64_t MaxDecodedPixels = 4096 * 4096;

bool SmallPicture(const QByteArray& bytes) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    const TJpegFrameInfo info = ReadJpegFrameInfo(stream, false);
    return info.Width > 0 && info.Height > 0 && int64_t(info.Width) * info.Height <= MaxDecodedPixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Cache-00.che"));
    WriteFuzzFile(path, data, size);
    try {
        TJpegFileCacheStream cache(0, path);
        cache.Open();
        int64_t position = 0;
        for (int i = 0; i < MaxRecords; ++i) {
            rtl::TMemoryStream record;
            if (!cache.ReadCache(record, position))
                break;
            if (record.Size() <= 0 || position + RecordHeaderSize + record.Size() > cache.CacheSize())
                std::abort();
            if (SmallPicture(record.Bytes())) {
                QImage picture;
                cache.ReadImageCache(picture, position);
            }
            position += RecordHeaderSize + record.Size();
        }
        rtl::TMemoryStream appended;
        appended.WriteBuffer(QByteArray("appended record"));
        const int64_t at = cache.WriteCache(appended);
        rtl::TMemoryStream back;
        if (at != int64_t(size) || !cache.ReadCache(back, at) || back.Bytes() != "appended record")
            std::abort();
    } catch (const ECacheStreamError&) {
    }
    return 0;
}
