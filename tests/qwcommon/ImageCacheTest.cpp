/*
 * Exercises the image cache: a ring of eight streams, in memory or on disk, that stores blobs and
 * JPEG-coded images under caller addresses with a numeric tag. A record is appended to the current
 * stream; once that stream has grown past an eighth of the capacity, writing moves on, and a
 * stream reached again is emptied first and its items reported as removed. The tests call
 * InitializeCache before adding anything, then add, read, draw or clear. Small subclasses record
 * removals, run a hook just before a write or limit the storage. The last test runs writers and
 * readers in parallel to show that an item may vanish but does not come back as another one.
 */
#include "ImageCache/UnitImageCacheMaster.h"

#include "BytesStream.h"
#include "TestSupport.h"
#include "platform/Bitmap.h"
#include "platform/SysUtils.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

constexpr int64_t MiB = 1024 * 1024;

// Keys are addresses, as the callers use their own objects as keys.
struct TKeys {
    // The contents are irrelevant; only the 64 distinct addresses serve as keys. The object has to
    // stay in place while a cache uses them, and an index must stay below 64.
    std::array<char, 64> Slots{};
    TCacheItem operator[](size_t i) const { return &Slots[i]; }
};

class TRecordingCache : public TImageCacheMaster {
public:
    // One entry for each ItemsRemoved call, so the outer size counts the emptied streams and each
    // inner list holds the items lost together.
    std::vector<std::vector<TCacheItem>> Removed;

protected:
    void ItemsRemoved(const std::vector<TCacheItem>& items) override { Removed.push_back(items); }
};

// The tag fills the blob, except for the first byte, which is the same in all blobs. Writing that
// byte needs a size of at least 1.
QByteArray Blob(int tag, int64_t size) {
    QByteArray b = QByteArray(qsizetype(size), char(tag));
    b[0] = char(0xB0);
    return b;
}

TEST(ImageCache, RingMovesOnAndEmptiesTheOldestStream) {
    TRecordingCache cache;
    cache.InitializeCache(TImageCacheKind::ickMemory, 16 * MiB, QString(), false);
    TKeys keys;
    // A stored record is 16 bytes longer than its payload. That is why two of them, 2 MiB + 32,
    // exceed the 2 MiB share of a stream, while one does not.
    const int64_t record = MiB + 16;
    // Two 1 MiB records fill a stream past its eighth (2 MiB); the third goes to the next stream.
    for (int i = 0; i < 16; ++i) {
        TBytesStream blob(Blob(i, MiB));
        ASSERT_TRUE(cache.AddStream(keys[size_t(i)], blob, uint32_t(i)));
    }
    EXPECT_TRUE(cache.Removed.empty());
    EXPECT_EQ(cache.TotalCacheSize(), 16 * record);

    // Stream 7 is full: writing wraps to stream 0, which loses items 0 and 1.
    TBytesStream blob16(Blob(16, MiB));
    ASSERT_TRUE(cache.AddStream(keys[16], blob16, 16));
    ASSERT_EQ(cache.Removed.size(), 1u);
    EXPECT_EQ(cache.Removed[0], (std::vector<TCacheItem>{keys[0], keys[1]}));
    EXPECT_FALSE(cache.GetCached(keys[0]));
    EXPECT_FALSE(cache.GetCached(keys[1]));
    // Sixteen records less the two that went with stream 0, plus the new one, make 15.
    EXPECT_EQ(cache.TotalCacheSize(), 15 * record);
    TBytesStream out;
    uint32_t tag = 99;
    EXPECT_FALSE(cache.GetStream(keys[0], out, tag));

    // Item 2 went to stream 1 after stream 0 had grown past its eighth.
    TBytesStream blob17(Blob(17, MiB)), blob18(Blob(18, MiB));
    // Item 17 joins item 16 in stream 0 and takes it past 2 MiB again. Item 18 therefore moves on
    // to stream 1, which loses items 2 and 3 in one call.
    ASSERT_TRUE(cache.AddStream(keys[17], blob17, 17));
    ASSERT_TRUE(cache.AddStream(keys[18], blob18, 18));
    ASSERT_EQ(cache.Removed.size(), 2u);
    EXPECT_EQ(cache.Removed[1], (std::vector<TCacheItem>{keys[2], keys[3]}));

    // Everything not reported as removed must still be readable byte for byte, including items 16
    // to 18 that were written into the reused streams.
    for (int i = 4; i <= 18; ++i) {
        SCOPED_TRACE(i);
        TBytesStream back;
        ASSERT_TRUE(cache.GetStream(keys[size_t(i)], back, tag));
        EXPECT_EQ(tag, uint32_t(i));
        EXPECT_EQ(back.Bytes(), Blob(i, MiB));
    }
}

TEST(ImageCache, UnknownItemsAndBadParameters) {
    TImageCacheMaster cache;
    TKeys keys;
    QImage bmp;
    uint32_t tag = 7;
    EXPECT_FALSE(cache.GetImage(keys[0], bmp, tag)); // no streams yet
    cache.InitializeCache(TImageCacheKind::ickMemory, 16 * MiB, QString(), false);
    EXPECT_FALSE(cache.GetImage(keys[0], bmp, tag));
    EXPECT_TRUE(bmp.isNull());
    // A miss leaves the caller's output arguments alone: the tag keeps its 7 and the image stays
    // null.
    EXPECT_EQ(tag, 7u);
    TBytesStream out;
    EXPECT_FALSE(cache.GetStream(keys[0], out, tag));
    EXPECT_FALSE(cache.GetCached(keys[0]));
    EXPECT_EQ(cache.GetCachedImageSize(keys[0]), 0u);
    QImage canvas(10, 10, Bitmap24Format);
    QPainter painter(&canvas);
    EXPECT_FALSE(cache.DrawImage(keys[0], 10, painter, canvas.rect()));

    try {
        // A null image is a caller error and raises, unlike a key that is merely unknown, which
        // gives false. FAIL is reached only if nothing was raised.
        cache.AddImage(keys[0], QImage(), 1);
        FAIL();
    } catch (const EImageCacheMasterError& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("パラメータが無効です。"));
    }
    try {
        cache.GetCached(nullptr);
        FAIL();
    } catch (const EImageCacheMasterError& e) {
        EXPECT_EQ(e.Message(), "Item = nil");
    }
    TBytesStream empty;
    EXPECT_FALSE(cache.AddStream(keys[1], empty, 1)); // nothing to store
}

// Images pass through lossy JPEG, so colours are compared with a tolerance of 6 per channel,
// inclusive; alpha is ignored.
bool NearColour(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 &&
           std::abs(qBlue(a) - qBlue(b)) <= 6;
}

QImage Flat(int w, int h, QRgb colour) {
    QImage image(w, h, Bitmap24Format);
    image.fill(colour);
    return image;
}

TEST(ImageCache, ImagesComeBackAsJpegAndTagsAreReplaced) {
    TImageCacheMaster cache;
    cache.InitializeCache(TImageCacheKind::ickMemory, 16 * MiB, QString(), false);
    TKeys keys;
    // The tag is independent of the picture's real size: 200 is stored with a 40 x 30 image and
    // comes back unchanged.
    ASSERT_TRUE(cache.AddImage(keys[0], Flat(40, 30, qRgb(200, 40, 40)), 200));
    ASSERT_TRUE(cache.AddImage(keys[1], Flat(8, 8, qRgb(10, 90, 200)), 80));
    QImage bmp;
    uint32_t tag = 0;
    ASSERT_TRUE(cache.GetImage(keys[0], bmp, tag));
    EXPECT_EQ(tag, 200u);
    EXPECT_EQ(bmp.size(), QSize(40, 30));
    EXPECT_EQ(bmp.format(), Bitmap24Format);
    EXPECT_TRUE(NearColour(bmp.pixel(20, 15), qRgb(200, 40, 40)));

    // Adding under a key already in use replaces both picture and tag. GetCachedImageSize returns
    // the new tag, 120, not the 20 pixels of the image's side.
    ASSERT_TRUE(cache.AddImage(keys[0], Flat(20, 20, qRgb(0, 0, 0)), 120));
    EXPECT_EQ(cache.GetCachedImageSize(keys[0]), 120u);
    ASSERT_TRUE(cache.GetImage(keys[0], bmp, tag));
    EXPECT_EQ(bmp.size(), QSize(20, 20));

    cache.ClearItemData(keys[0]);
    EXPECT_FALSE(cache.GetCached(keys[0]));
    EXPECT_TRUE(cache.GetCached(keys[1]));
    cache.ClearAllCache();
    EXPECT_FALSE(cache.GetCached(keys[1]));
    EXPECT_EQ(cache.TotalCacheSize(), 0);
}

TEST(ImageCache, DiskStreamsKeepOldBytesAndRejectDamagedRecords) {
    testsupport::TempDir dir;
    const QString first = dir.File("Cache-00.che");
    // Three bytes are in the first file before the cache opens it. They are kept and counted, so
    // the total starts at 3 and the first record begins at offset 3.
    testsupport::WriteFileBytes(first, "old");
    TImageCacheMaster cache;
    // The folder is passed with a trailing slash; CacheFolderPath gives it back without one.
    cache.InitializeCache(TImageCacheKind::ickDisk, 16 * MiB, dir.Path() + "/", true);
    EXPECT_EQ(cache.CacheFolderPath(), dir.Path());
    EXPECT_TRUE(cache.IsMainDiskCache());
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(FileExists(dir.File(QStringLiteral("Cache-0%1.che").arg(i))));
    EXPECT_EQ(cache.TotalCacheSize(), 3);

    TKeys keys;
    ASSERT_TRUE(cache.AddImage(keys[0], Flat(16, 16, qRgb(0, 200, 0)), 16));
    ASSERT_TRUE(cache.AddImage(keys[1], Flat(16, 16, qRgb(0, 0, 200)), 16));
    // Both small records lie in the first file. The damage is done behind the cache's back, so the
    // next read must notice it from the bytes on disk. Only the record with the broken magic is
    // refused; the second is found by its own position and still decodes.
    QByteArray bytes = testsupport::ReadFileBytes(first);
    ASSERT_EQ(bytes.mid(3, 8), QByteArray("\x88\x88\x88\x88\x01\x00\x00\x00", 8));
    bytes[3] = 'X'; // the first record's magic
    testsupport::WriteFileBytes(first, bytes);
    QImage bmp;
    uint32_t tag = 0;
    EXPECT_FALSE(cache.GetImage(keys[0], bmp, tag));
    EXPECT_TRUE(cache.GetImage(keys[1], bmp, tag));
    EXPECT_TRUE(NearColour(bmp.pixel(8, 8), qRgb(0, 0, 200)));

    // A memory cache with that folder removes the files a disk cache left.
    TImageCacheMaster memory;
    // The first cache object still exists here; the new one deletes the files by their folder,
    // whoever made them.
    memory.InitializeCache(TImageCacheKind::ickMemory, 16 * MiB, dir.Path(), false);
    EXPECT_FALSE(FileExists(first));
}

TEST(ImageCache, CanAllCreateBySide) {
    TImageCacheMaster cache;
    // Both the side and the count limit the answer. Side 241 is refused even for ten images while
    // 546 images of side 240 fit, and at side 200 a count of 100 fits but 683 does not. No images
    // at all fit, and no InitializeCache call is needed to ask.
    struct Row {
        int count, side;
        bool fits;
    } rows[] = {{1000, 120, true}, {10, 241, false},  {2730, 80, true}, {4096, 80, false},
                {100, 200, true},  {683, 200, false}, {546, 240, true}, {0, 80, true}};
    for (const Row& r : rows)
        EXPECT_EQ(cache.CanAllCreate(r.count, r.side), r.fits) << r.count << " x " << r.side;
}

TEST(ImageCache, DrawsAtItsOwnSizeOrFittedWithASunkenEdge) {
    TImageCacheMaster cache;
    cache.InitializeCache(TImageCacheKind::ickMemory, 16 * MiB, QString(), false);
    TKeys keys;
    const QRgb red = qRgb(220, 20, 20);
    ASSERT_TRUE(cache.AddImage(keys[0], Flat(40, 20, red), 40));
    const QPalette palette = QGuiApplication::palette();
    const QRgb shadow = palette.color(QPalette::Dark).rgb();
    const QRgb light = palette.color(QPalette::Light).rgb();

    QImage canvas = Flat(100, 100, qRgb(255, 255, 255));
    {
        // The inner block ends the painter before the canvas is read; the pixel checks below rely
        // on finished drawing.
        QPainter painter(&canvas);
        // The size asked for, 40, equals the stored tag, and the image is drawn unscaled. It
        // covers x 30 to 69 and y 40 to 59, with the edge one pixel outside: dark at the left and
        // top (29, 39), light at the right and bottom (70, 60).
        ASSERT_TRUE(cache.DrawImage(keys[0], 40, painter, canvas.rect()));
    }
    // Centred at 30, 40 with its own size.
    EXPECT_TRUE(NearColour(canvas.pixel(30, 40), red));
    EXPECT_TRUE(NearColour(canvas.pixel(69, 59), red));
    EXPECT_EQ(canvas.pixel(29, 45), shadow);
    EXPECT_EQ(canvas.pixel(50, 39), shadow);
    EXPECT_EQ(canvas.pixel(70, 45), light);
    EXPECT_EQ(canvas.pixel(50, 60), light);
    EXPECT_EQ(canvas.pixel(50, 70), qRgb(255, 255, 255));

    canvas = Flat(100, 100, qRgb(255, 255, 255));
    {
        QPainter painter(&canvas);
        // With -1 the 40 x 20 image is enlarged to the width of the canvas and fills rows 25 to
        // 74. The edge lines at rows 24 and 75 are visible, while those at the left and right fall
        // outside the canvas.
        ASSERT_TRUE(cache.DrawImage(keys[0], -1, painter, canvas.rect()));
    }
    // Fitted to 100 x 50 at 0, 25.
    EXPECT_TRUE(NearColour(canvas.pixel(5, 26), red));
    EXPECT_TRUE(NearColour(canvas.pixel(95, 73), red));
    EXPECT_EQ(canvas.pixel(50, 24), shadow);
    EXPECT_EQ(canvas.pixel(50, 75), light);
}

// A stream that lets the test act between the choice of the stream and the write.
class THookedStream : public TJpegMemoryCacheStream {
public:
    THookedStream(uint32_t id, std::function<void()>& hook) : TJpegMemoryCacheStream(id), FHook(hook) {}
    // The generation was fixed by the caller before the hook runs, so whatever the hook does to
    // the stream happens after the choice and before the bytes are written.
    int64_t WriteImageCache(const QImage& bmp, uint64_t generation) override {
        if (FHook)
            FHook();
        return TJpegMemoryCacheStream::WriteImageCache(bmp, generation);
    }

private:
    // A reference, not a copy: a hook assigned after InitializeCache has made the streams still
    // takes effect. The function object must outlive the writes.
    std::function<void()>& FHook;
};

class THookedCache : public TImageCacheMaster {
public:
    std::function<void()> BeforeWrite;

protected:
    // Replaces the cache's choice of stream: kind and folder are ignored, so a hooked cache is a
    // memory cache whatever it is asked for. The stream is handed over already open.
    std::unique_ptr<TCustomCacheStream> NewCacheStream(TImageCacheKind, uint32_t id,
                                                       const QString&) override {
        auto stream = std::make_unique<THookedStream>(id, BeforeWrite);
        stream->Open();
        return stream;
    }
};

TEST(ImageCache, AWriteIntoAStreamEmptiedMeanwhileIsDropped) {
    THookedCache cache;
    cache.InitializeCache(TImageCacheKind::ickMemory, 16 * MiB, QString(), false);
    TKeys keys;
    ASSERT_TRUE(cache.AddImage(keys[0], Flat(8, 8, qRgb(1, 2, 3)), 8));
    // The hook calls back into the cache on the same thread in the middle of AddImage. A plain
    // mutex held across the write and also taken by ClearAllCache would hang here.
    cache.BeforeWrite = [&] { cache.ClearAllCache(); };
    EXPECT_FALSE(cache.AddImage(keys[1], Flat(8, 8, qRgb(1, 2, 3)), 8));
    EXPECT_FALSE(cache.GetCached(keys[1]));
    EXPECT_EQ(cache.TotalCacheSize(), 0);

    // The same at the level of one stream: an old generation neither writes nor reads.
    TJpegMemoryCacheStream stream(0);
    stream.Open();
    TBytesStream data("abc");
    const uint64_t generation = stream.Generation();
    const int64_t at = stream.WriteCache(data, generation);
    ASSERT_EQ(at, 0);
    stream.Clear();
    EXPECT_EQ(stream.WriteCache(data, generation), -1);
    EXPECT_EQ(stream.CacheSize(), 0);
    // Without a generation the write goes to the stream as it now is. The offset alone cannot tell
    // old from new, because an emptied stream hands out its offsets again; the read below is
    // therefore refused for the old generation at a valid offset.
    const int64_t again = stream.WriteCache(data);
    TBytesStream out;
    EXPECT_FALSE(stream.ReadCache(out, again, generation));
    EXPECT_TRUE(stream.ReadCache(out, again, stream.Generation()));
    EXPECT_EQ(out.Bytes(), "abc");
}

// A memory stream with room for a fixed number of bytes, like a full disk.
class TFullStream : public rtl::TMemoryStream {
public:
    explicit TFullStream(int64_t room) : FRoom(room) {}
    int64_t Write(const void* buffer, int64_t count) override {
        // Writes as much as still fits and returns the shorter count, as a full disk would. With
        // room 100 and position 72, a write of 60 stores 28; at or past the end it stores 0.
        return TMemoryStream::Write(buffer, std::clamp<int64_t>(FRoom - Position(), 0, count));
    }

private:
    int64_t FRoom;
};

class TFullCacheStream : public TJpegMemoryCacheStream {
public:
    using TJpegMemoryCacheStream::TJpegMemoryCacheStream;

protected:
    // Open gets its storage from this method, so overriding it is enough to run the real record
    // code against limited room.
    std::unique_ptr<TStream> CreateCacheStream() override { return std::make_unique<TFullStream>(100); }
};

TEST(ImageCache, ARecordThatDoesNotFitLeavesNothingBehind) {
    TFullCacheStream stream(0);
    stream.Open();
    TBytesStream first(QByteArray(40, 'f'));
    // With 16 extra bytes per record this one takes 56 of the 100. The 60-byte payload would need
    // 76 more and fails; the 20-byte one needs 36 and ends at 92, which works only if the failed
    // record's bytes were given back.
    ASSERT_EQ(stream.WriteCache(first), 0);
    const int64_t used = stream.CacheSize();

    TBytesStream tooBig(QByteArray(60, 'b'));
    EXPECT_THROW(stream.WriteCache(tooBig), ECacheStreamError);
    EXPECT_EQ(stream.CacheSize(), used);

    // The room the failed record took is free again for one that fits.
    TBytesStream small(QByteArray(20, 's'));
    EXPECT_EQ(stream.WriteCache(small), used);
    TBytesStream out;
    ASSERT_TRUE(stream.ReadCache(out, used));
    EXPECT_EQ(out.Bytes(), QByteArray(20, 's'));
}

// Returns the text of an exception of type E or derived from it. Other types pass through and fail
// the test, and the final text stands for a call that raised nothing.
template <class E, class Fn> QString MessageOf(Fn fn) {
    try {
        fn();
    } catch (const E& e) {
        return e.Message();
    }
    return QStringLiteral("(nothing raised)");
}

TEST(ImageCache, ErrorTextsNameTheObjectTheOperationAndTheCause) {
    THookedCache cache;
    cache.InitializeCache(TImageCacheKind::ickMemory, 16 * MiB, QString(), false);
    TKeys keys;
    // An error from inside the write must reach the caller wrapped as the cache's own exception,
    // with the original type and text inside. The message names TImageCacheMaster although the
    // object is a THookedCache.
    cache.BeforeWrite = [] { throw EWriteError(QStringLiteral("disk full")); };
    EXPECT_EQ(MessageOf<EImageCacheMasterError>([&] { cache.AddImage(keys[0], Flat(8, 8, 0), 8); }),
              "TImageCacheMaster.WriteCacheImage : EWriteError Raised. (disk full)");
    EXPECT_FALSE(cache.GetCached(keys[0]));

    TImageCacheMaster unknown;
    EXPECT_EQ(MessageOf<EImageCacheMasterError>(
                  [&] { unknown.InitializeCache(TImageCacheKind(7), 16 * MiB, QString(), false); }),
              "Unknown ImageCacheKind. (ick = 7)");

    // Construction without a file name succeeds; the error comes from Open, when the storage is
    // created.
    TJpegFileCacheStream nameless(0, QString());
    EXPECT_EQ(MessageOf<ECacheStreamError>([&] { nameless.Open(); }),
              "TJpegFileCacheStream.CreateCacheStream : ECacheStreamError Raised. (FileName is Empty.)");
}

// Content and length follow from key and round, so a reader can recompute what it should have got.
// Key 100 gives 600 + 700 % 400 = 900 fill bytes after the prefix. Key 58 fills with colons, which
// does no harm, as the reader takes only the part between the first two.
QByteArray KeyedBlob(int key, int round) {
    QByteArray b(600 + key * 7 % 400, char(key));
    b.prepend(QByteArray::number(key) + ":" + QByteArray::number(round) + ":");
    return b;
}

TEST(ImageCache, ConcurrentAddsAndGetsNeverMixUpItems) {
    TImageCacheMaster cache;
    // A small cache so that the ring turns over many times.
    cache.InitializeCache(TImageCacheKind::ickMemory, 64 * 1024, QString(), false);
    std::array<char, 200> keySlots{};
    auto key = [&keySlots](int i) -> TCacheItem { return keySlots.data() + i; };
    const QRgb colours[] = {qRgb(250, 0, 0), qRgb(0, 250, 0), qRgb(0, 0, 250), qRgb(250, 250, 0)};
    // Readers and writers only count; the checks run on the main thread after the joins.
    // writersLeft must match the number of writer threads, three for blobs and one for images, or
    // the readers stop too early or not at all.
    std::atomic<int> wrong{0}, hits{0}, writersLeft{4};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w) {
        // w is captured by value because the loop variable changes while the thread runs. Each
        // writer takes every third key, so no two write the same one. Together they add 9000 blobs
        // of over 600 bytes, more than 80 times the capacity.
        threads.emplace_back([&, w] {
            for (int round = 0; round < 60; ++round) {
                for (int i = w; i < 150; i += 3) {
                    TBytesStream blob(KeyedBlob(i, round));
                    cache.AddStream(key(i), blob, uint32_t(i));
                }
            }
            --writersLeft;
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < 25; ++round) {
            for (int i = 150; i < 200; ++i)
                cache.AddImage(key(i), Flat(8, 8, colours[i % 4]), uint32_t(i));
        }
        --writersLeft;
    });
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            // Read for as long as anything is written, however the threads are scheduled.
            for (int round = 0; round < 120 || writersLeft > 0; ++round) {
                // Starting at 0 in steps of 3 visits the keys of the first blob writer and every
                // third image key. A miss is legitimate, since the ring may have dropped the item,
                // and is skipped.
                for (int i = 0; i < 200; i += 3) {
                    uint32_t tag = 0;
                    if (i < 150) {
                        TBytesStream out;
                        if (!cache.GetStream(key(i), out, tag))
                            continue;
                        const QByteArray bytes = out.Bytes();
                        // The colon belongs to the comparison: without it, key 15 would accept a
                        // blob of key 150.
                        const QByteArray prefix = QByteArray::number(i) + ":";
                        if (tag != uint32_t(i) || !bytes.startsWith(prefix) ||
                            bytes.size() != KeyedBlob(i, bytes.split(':')[1].toInt()).size())
                            ++wrong;
                    } else {
                        QImage bmp;
                        if (!cache.GetImage(key(i), bmp, tag))
                            continue;
                        if (tag != uint32_t(i) || !NearColour(bmp.pixel(4, 4), colours[i % 4]))
                            ++wrong;
                    }
                    ++hits;
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(hits, 0);
    // A stream may pass its 8 KiB share by the last record written to it. The bound allows 2 KiB
    // for that in each of the eight streams, so larger blobs would need a larger allowance.
    EXPECT_LE(cache.TotalCacheSize(), 64 * 1024 + 8 * 2048);
}

} // namespace
