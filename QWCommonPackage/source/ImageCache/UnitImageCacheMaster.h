#pragma once
// The image cache: images kept JPEG-compressed in eight append-only cache
// streams (in memory or in files) with a sorted index from the caller's item
// key to the place of each record. When the stream being written has grown
// past one eighth of the maximum, writing moves on to the next stream of the
// ring, which is emptied first and its items dropped from the index.
//
// Thumbnail makers add images on worker threads while the interface thread
// draws. Every stream counts how often it was emptied (its generation); a
// record is indexed together with the generation it was written in, so a write
// into a stream that the ring emptied meanwhile is dropped, and an index entry
// never leads to bytes of a later generation.

#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <QImage>
#include <QMutex>
#include <QReadWriteLock>
#include <QRect>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

TARVISOL_EXCEPTION(ECacheStreamError, Exception);
TARVISOL_EXCEPTION(EImageCacheMasterError, Exception);

// A cache stream: records of a 16-byte little-endian header (magic 0x88888888,
// version 1, 64-bit data size) and the data, appended to a backing stream.
class TCustomCacheStream {
public:
    // Matches any generation in the write and read operations.
    static constexpr uint64_t AnyGeneration = UINT64_MAX;

    explicit TCustomCacheStream(uint32_t cacheId);
    virtual ~TCustomCacheStream();
    TCustomCacheStream(const TCustomCacheStream&) = delete;
    TCustomCacheStream& operator=(const TCustomCacheStream&) = delete;

    virtual QString ClassName() const { return QStringLiteral("TCustomCacheStream"); }

    // Makes the backing stream; called once right after construction.
    void Open();

    uint32_t CacheID() const { return FCacheID; }
    // Size of the backing stream, 0 when there is none.
    int64_t CacheSize();
    // How often the stream has been emptied.
    uint64_t Generation() const;

    // Appends the bitmap (uncompressed here, JPEG in derived classes); the
    // record's position, or -1 when the stream was emptied since `generation`
    // (the write is then dropped).
    virtual int64_t WriteImageCache(const QImage& bmp, uint64_t generation = AnyGeneration);
    // Reads the record at position into bmp; True when bmp is not empty.
    virtual bool ReadImageCache(QImage& bmp, int64_t position, uint64_t generation = AnyGeneration);

    // Appends all of st from its beginning; the record's position, -1 when
    // there is no backing stream, st is empty or the generation has passed.
    int64_t WriteCache(TStream& st, uint64_t generation = AnyGeneration);
    // Appends the record's data to st; False for a position outside the
    // stream, a damaged record or a passed generation.
    bool ReadCache(TStream& st, int64_t position, uint64_t generation = AnyGeneration);
    // Empties the stream and starts a new generation.
    void Clear();

protected:
    virtual std::unique_ptr<TStream> CreateCacheStream() = 0;
    virtual void ClearCacheStream(TStream& cache) = 0;

    // Raises ECacheStreamError "<class>.<operation> : <caught class> Raised. (<message>)".
    [[noreturn]] void RaiseWrapped(const QString& operation, const std::exception& e) const;
    int64_t WriteBytes(const QByteArray& data, uint64_t generation, const QString& operation);
    bool ReadBytes(QByteArray& data, int64_t position, uint64_t generation, const QString& operation);

private:
    QReadWriteLock FLock;
    // Readers share FLock but not the backing stream's position.
    QMutex FPositionLock;
    std::unique_ptr<TStream> FCache;
    uint32_t FCacheID;
    std::atomic<uint64_t> FGeneration{0}; // changed under the write lock
};

// Images stored as JPEG of quality JpegCompress.
class TJpegCacheStream : public TCustomCacheStream {
public:
    using TCustomCacheStream::TCustomCacheStream;
    QString ClassName() const override { return QStringLiteral("TJpegCacheStream"); }

    int JpegCompress();
    void SetJpegCompress(int quality); // clamped to 0..100

    int64_t WriteImageCache(const QImage& bmp, uint64_t generation = AnyGeneration) override;
    bool ReadImageCache(QImage& bmp, int64_t position, uint64_t generation = AnyGeneration) override;

private:
    QMutex FCompressLock;
    int FJpegCompress = 85;
};

class TJpegMemoryCacheStream : public TJpegCacheStream {
public:
    using TJpegCacheStream::TJpegCacheStream;
    QString ClassName() const override { return QStringLiteral("TJpegMemoryCacheStream"); }

protected:
    std::unique_ptr<TStream> CreateCacheStream() override;
    void ClearCacheStream(TStream& cache) override;
};

// Backed by a file, opened without truncation when it exists.
class TJpegFileCacheStream : public TJpegCacheStream {
public:
    TJpegFileCacheStream(uint32_t cacheId, const QString& fileName);
    QString ClassName() const override { return QStringLiteral("TJpegFileCacheStream"); }
    const QString& FileName() const { return FFileName; }

protected:
    std::unique_ptr<TStream> CreateCacheStream() override;
    void ClearCacheStream(TStream& cache) override;

private:
    QString FFileName;
};

enum class TImageCacheKind { ickMemory, ickDisk };

// The caller's item key: an opaque pointer-sized value (the caller's object).
using TCacheItem = const void*;

struct TImgCacheRecord {
    TCacheItem FItem = nullptr;
    uint32_t FImageSize = 0; // the caller's tag, e.g. the thumbnail size
    uint32_t FCacheNum = 0;  // 0..7
    int64_t FCachePosition = 0;
    uint64_t FCacheGeneration = 0; // the stream's generation when the record was written
};

class TImageCacheMaster {
public:
    static constexpr int CacheCount = 8;
    static constexpr int64_t DefaultMaxCacheSize = 16 * 1024 * 1024;

    TImageCacheMaster();
    virtual ~TImageCacheMaster();
    TImageCacheMaster(const TImageCacheMaster&) = delete;
    TImageCacheMaster& operator=(const TImageCacheMaster&) = delete;

    virtual QString ClassName() const { return QStringLiteral("TImageCacheMaster"); }

    // Creates the eight cache streams ("Cache-00.che" .. "Cache-07.che" in
    // cachePath for the disk kind) and starts with an empty index.
    virtual void InitializeCache(TImageCacheKind ick, int64_t maxSize, const QString& cachePath, bool isMain);
    void FinalizeCache() {}

    bool AddImage(TCacheItem item, const QImage& bmp, uint32_t imgSize);
    bool GetImage(TCacheItem item, QImage& bmp, uint32_t& imgSize);
    bool AddStream(TCacheItem item, TStream& st, uint32_t imgSize);
    bool GetStream(TCacheItem item, TStream& st, uint32_t& imgSize);
    bool GetCached(TCacheItem item);
    uint32_t GetCachedImageSize(TCacheItem item);
    // Drops the item's index entry; its bytes stay until the ring empties the stream.
    void ClearItemData(TCacheItem item);
    void ClearAllCache();
    // Draws the cached image centred in rect: at its own size when imgSize is
    // the stored tag, else fitted into rect keeping its aspect ratio; then a
    // sunken one-pixel edge around it. True when it was found and drawn.
    bool DrawImage(TCacheItem item, int imgSize, QPainter& canvas, const QRect& rect);
    // Whether itemCount thumbnails of side size are expected to fit.
    bool CanAllCreate(int itemCount, int size) const;

    int64_t TotalCacheSize();
    TImageCacheKind CacheKind() const { return FCacheKind; }
    const QString& CacheFolderPath() const { return FCacheFolderPath; }
    bool IsMainCache() const { return FIsMainCache; }
    bool IsMainDiskCache() const { return FIsMainCache && FCacheKind == TImageCacheKind::ickDisk; }
    int64_t MaxCacheSize() const { return FMaxCacheSize; }

protected:
    // Raises EImageCacheMasterError; derived classes may raise their own error.
    virtual void RaiseError(const QString& message);
    virtual std::unique_ptr<TCustomCacheStream> NewCacheStream(TImageCacheKind kind, uint32_t id,
                                                               const QString& fileName);
    // Items whose records the ring dropped; called outside all locks.
    virtual void ItemsRemoved(const std::vector<TCacheItem>& items);

private:
    using TCaches = std::array<std::shared_ptr<TCustomCacheStream>, CacheCount>;
    struct TWriteTarget {
        std::shared_ptr<TCustomCacheStream> Cache;
        uint64_t Generation = 0;
    };

    TCaches Caches();
    TWriteTarget ChooseWriteCache();
    bool GetImgCacheRecord(TCacheItem item, TImgCacheRecord& rec);
    bool SetImgCacheRecordData(const TImgCacheRecord& rec, const TCustomCacheStream& cache);
    // Writes into the stream chosen for writing and indexes the record.
    bool AddRecord(TCacheItem item, uint32_t imgSize, const QString& operation,
                   const std::function<int64_t(TCustomCacheStream&, uint64_t)>& write);
    // Reads the item's record from its stream; False for an unknown item.
    bool ReadRecord(TCacheItem item, uint32_t& imgSize, const QString& operation,
                    const std::function<bool(TCustomCacheStream&, const TImgCacheRecord&)>& read);
    // RaiseError, and the plain error should an override return.
    [[noreturn]] void Raise(const QString& message);
    [[noreturn]] void RaiseWrapped(const QString& operation, const std::exception& e);

    QReadWriteLock FItemsLock;
    std::vector<TImgCacheRecord> FItems; // sorted by item key
    QReadWriteLock FCachesLock;
    TCaches FCaches;
    QMutex FWriteCacheNumLock;
    int FWriteCacheNum = 0;
    TImageCacheKind FCacheKind = TImageCacheKind::ickMemory;
    QString FCacheFolderPath;
    bool FIsMainCache = false;
    int64_t FMaxCacheSize = DefaultMaxCacheSize;
    int64_t FLimitCacheSize = DefaultMaxCacheSize / CacheCount;
};
