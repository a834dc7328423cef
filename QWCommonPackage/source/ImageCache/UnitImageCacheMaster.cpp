/*
 * Keeps encoded pictures per item in a ring of streams, in memory or in files, and finds them
 * through FItems, an index sorted by item. To add one, ChooseWriteCache picks the current stream,
 * or empties and takes the next once the current one has passed its share; the stream appends a
 * record and the index stores its position. Each stream counts its clearings in a generation
 * number, so positions from before a clearing are refused. InitializeCache supplies the streams
 * and has to run first. Nested locks are taken in the order FWriteCacheNumLock, FItemsLock, then
 * FCachesLock or a stream's own lock.
 */
#include "ImageCache/UnitImageCacheMaster.h"

#include "Image/UnitJpegUtils.h"
#include "platform/SysUtils.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPalette>
#include <QtEndian>
#include <algorithm>

namespace {

constexpr uint32_t RecordMagic = 0x88888888;
constexpr uint32_t RecordVersion = 1;
constexpr int RecordHeaderSize = 16;

namespace Text {
const QString WrappedError = QStringLiteral("%s.%s : %s Raised. (%s)");
const QString BmpIsEmpty = QStringLiteral("BMP is Empty");
const QString WriteSizeMismatch = QStringLiteral("WriteSize <> SourceSize");
const QString FileNameIsEmpty = QStringLiteral("FileName is Empty.");
const QString UnknownKind = QStringLiteral("Unknown ImageCacheKind. (ick = %d)");
const QString InvalidParameter = QString::fromUtf8("パラメータが無効です。");
const QString CannotRegister = QString::fromUtf8("アイテムを登録できません。");
const QString ItemIsNil = QStringLiteral("Item = nil");
const QString CacheFileName = QStringLiteral("Cache-%1.che");
} // namespace Text

QString WrappedMessage(const QString& owner, const QString& operation, const std::exception& e) {
    return Format(Text::WrappedError, {owner, operation, ExceptionClassName(e), ExceptionMessage(e)});
}

// Layout, little-endian: magic in bytes 0..3, version in 4..7, length of the data in 8..15.
// ReadBytes relies on these offsets, and on the data following directly after byte 15.
QByteArray RecordHeader(int64_t dataSize) {
    QByteArray header(RecordHeaderSize, Qt::Uninitialized);
    qToLittleEndian<uint32_t>(RecordMagic, header.data());
    qToLittleEndian<uint32_t>(RecordVersion, header.data() + 4);
    qToLittleEndian<int64_t>(dataSize, header.data() + 8);
    return header;
}

QByteArray EncodeImage(const QImage& bmp, const char* format, int quality) {
    if (bmp.isNull())
        throw ECacheStreamError(Text::BmpIsEmpty);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(bmp))
        throw EWriteError(writer.errorString());
    return bytes;
}

// Bytes per thumbnail expected in the cache, by thumbnail side; 0 for sides too large.
int64_t ExpectedThumbnailBytes(int side) {
    struct TStep {
        int MaxSide;
        int64_t Bytes;
    };
    static constexpr TStep steps[] = {{80, 4096}, {120, 6144}, {160, 8192}, {200, 24576}, {240, 30720}};
    // Takes the first step that is large enough: side 100 gives 6144, side 240 gives 30720 and
    // side 241 falls through to 0.
    for (const TStep& step : steps) {
        if (side <= step.MaxSide)
            return step.Bytes;
    }
    return 0;
}

// A one-pixel sunken edge: shadow on the top and left, highlight on the bottom and right.
void DrawSunkenEdge(QPainter& painter, const QRect& r) {
    const QPalette palette = QGuiApplication::palette();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(palette.color(QPalette::Dark));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn after the dark lines, so the two corners they share, bottom left and top right, end up
    // light.
    painter.setPen(palette.color(QPalette::Light));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    painter.restore();
}

} // namespace

// ---- TCustomCacheStream ----------------------------------------------------

TCustomCacheStream::TCustomCacheStream(uint32_t cacheId) : FCacheID(cacheId) {}

TCustomCacheStream::~TCustomCacheStream() {
    QWriteLocker lock(&FLock);
    FCache.reset();
}

// Separate from the constructor because CreateCacheStream is supplied by the derived class, and a
// virtual call from a base constructor would not reach it. Until Open succeeds FCache is empty:
// writes return -1, reads return false and the size is 0.
void TCustomCacheStream::Open() {
    try {
        QWriteLocker lock(&FLock);
        FCache = CreateCacheStream();
    } catch (const std::exception& e) {
        RaiseWrapped(QStringLiteral("CreateCacheStream"), e);
    }
}

// Always throws, which is why functions whose catch block ends with this call return nothing
// there.
void TCustomCacheStream::RaiseWrapped(const QString& operation, const std::exception& e) const {
    throw ECacheStreamError(WrappedMessage(ClassName(), operation, e));
}

// The size covers the record headers too, and records the index no longer points to, since space
// is only given back when the whole stream is cleared.
int64_t TCustomCacheStream::CacheSize() {
    QReadLocker lock(&FLock);
    QMutexLocker position(&FPositionLock);
    return FCache ? FCache->Size() : 0;
}

uint64_t TCustomCacheStream::Generation() const {
    return FGeneration.load();
}

// Appends header and data at the end and returns the position of the header, which ReadBytes needs
// later. Returns -1 without writing when the stream is not open, the data is empty or the stream
// was cleared since the caller took its generation. The write lock also keeps Clear out, so the
// generation stays valid until the record is complete.
int64_t TCustomCacheStream::WriteBytes(const QByteArray& data, uint64_t generation,
                                       const QString& operation) {
    try {
        QWriteLocker lock(&FLock);
        if (!FCache || data.isEmpty())
            return -1;
        if (generation != AnyGeneration && generation != FGeneration)
            return -1;
        const int64_t position = FCache->Seek(0, TSeekOrigin::soEnd);
        try {
            FCache->WriteBuffer(RecordHeader(data.size()));
            FCache->WriteBuffer(data);
        } catch (...) {
            FCache->SetSize(position); // no half record stays behind
            throw;
        }
        return position;
    } catch (const std::exception& e) {
        RaiseWrapped(operation, e);
    }
}

bool TCustomCacheStream::ReadBytes(QByteArray& data, int64_t position, uint64_t generation,
                                   const QString& operation) {
    try {
        // Readers share this lock, which keeps writers and Clear out. They also share the stream's
        // single position, so seeking and reading have to happen together under FPositionLock;
        // otherwise another reader could move the position in between.
        QReadLocker lock(&FLock);
        if (!FCache || (generation != AnyGeneration && generation != FGeneration))
            return false;
        QMutexLocker positionLock(&FPositionLock);
        const int64_t size = FCache->Size();
        // Leaves room for a whole header. In a stream shorter than 16 bytes the right side is
        // negative, so every position is refused.
        if (position < 0 || position > size - RecordHeaderSize)
            return false;
        FCache->SetPosition(position);
        char header[RecordHeaderSize];
        FCache->ReadBuffer(header, RecordHeaderSize);
        const int64_t dataSize = qFromLittleEndian<int64_t>(header + 8);
        // The length is checked against the bytes really left before data is resized, so a damaged
        // header cannot ask for a huge buffer. With a stream of 116 bytes and position 0, lengths
        // 1..100 pass.
        if (qFromLittleEndian<uint32_t>(header) != RecordMagic || dataSize <= 0 ||
            dataSize > size - position - RecordHeaderSize)
            return false;
        data.resize(qsizetype(dataSize));
        FCache->ReadBuffer(data.data(), dataSize);
        return true;
    } catch (const std::exception& e) {
        RaiseWrapped(operation, e);
    }
}

// Stores the whole of st from its start, wherever its position was. The bytes are fetched before
// WriteBytes takes the lock, so a slow source does not hold up readers of the cache. An empty st
// gives -1.
int64_t TCustomCacheStream::WriteCache(TStream& st, uint64_t generation) {
    QByteArray data;
    try {
        st.SetPosition(0);
        const int64_t size = st.Size();
        data = st.ReadBytes(size);
        if (data.size() != size)
            throw ECacheStreamError(Text::WriteSizeMismatch);
    } catch (const std::exception& e) {
        RaiseWrapped(QStringLiteral("WriteCache"), e);
    }
    return WriteBytes(data, generation, QStringLiteral("WriteCache"));
}

bool TCustomCacheStream::ReadCache(TStream& st, int64_t position, uint64_t generation) {
    QByteArray data;
    if (!ReadBytes(data, position, generation, QStringLiteral("ReadCache")))
        return false;
    try {
        // Written at st's current position, which is neither rewound before nor after.
        st.WriteBuffer(data);
    } catch (const std::exception& e) {
        RaiseWrapped(QStringLiteral("ReadCache"), e);
    }
    return true;
}

// Encodes before WriteBytes takes the lock, so other threads can use the stream meanwhile. An
// override must change ReadImageCache along with it, because the record does not say which format
// its data has.
int64_t TCustomCacheStream::WriteImageCache(const QImage& bmp, uint64_t generation) {
    QByteArray data;
    try {
        data = EncodeImage(bmp, "BMP", -1);
    } catch (const std::exception& e) {
        RaiseWrapped(QStringLiteral("WriteBMPCache"), e);
    }
    return WriteBytes(data, generation, QStringLiteral("WriteBMPCache"));
}

bool TCustomCacheStream::ReadImageCache(QImage& bmp, int64_t position, uint64_t generation) {
    QByteArray data;
    if (!ReadBytes(data, position, generation, QStringLiteral("ReadBMPCache")))
        return false;
    bmp = QImage::fromData(data, "BMP");
    return !bmp.isNull();
}

// The generation goes up under the same lock that empties the stream, so no reader or writer sees
// one change without the other. It goes up first: if emptying throws, the old positions are
// refused all the same.
void TCustomCacheStream::Clear() {
    QWriteLocker lock(&FLock);
    ++FGeneration;
    if (FCache)
        ClearCacheStream(*FCache);
}

// ---- JPEG cache streams ------------------------------------------------------

int TJpegCacheStream::JpegCompress() {
    // The quality has its own lock, so it can be changed while another thread is reading or
    // writing the stream; an encoding already under way keeps the value it fetched.
    QMutexLocker lock(&FCompressLock);
    return FJpegCompress;
}

void TJpegCacheStream::SetJpegCompress(int quality) {
    QMutexLocker lock(&FCompressLock);
    // Also keeps -1 out, which QImageWriter would take as its default quality: -1 becomes 0 and
    // 150 becomes 100.
    FJpegCompress = std::clamp(quality, 0, 100);
}

int64_t TJpegCacheStream::WriteImageCache(const QImage& bmp, uint64_t generation) {
    QByteArray data;
    try {
        data = EncodeImage(bmp, "JPEG", JpegCompress());
    } catch (const std::exception& e) {
        RaiseWrapped(QStringLiteral("WriteJpegCache"), e);
    }
    return WriteBytes(data, generation, QStringLiteral("WriteJpegCache"));
}

bool TJpegCacheStream::ReadImageCache(QImage& bmp, int64_t position, uint64_t generation) {
    QByteArray data;
    if (!ReadBytes(data, position, generation, QStringLiteral("ReadJpegCache")))
        return false;
    rtl::TMemoryStream jpeg;
    jpeg.WriteBuffer(data);
    jpeg.SetPosition(0);
    // Qt's reader gets a second try at the same bytes when the first decoder refuses them.
    if (!DecodeJpegToBitmap(jpeg, bmp))
        bmp = QImage::fromData(data, "JPEG");
    return !bmp.isNull();
}

std::unique_ptr<TStream> TJpegMemoryCacheStream::CreateCacheStream() {
    return std::make_unique<rtl::TMemoryStream>();
}

void TJpegMemoryCacheStream::ClearCacheStream(TStream& cache) {
    // The cast holds because CreateCacheStream of this class makes nothing but a TMemoryStream.
    static_cast<rtl::TMemoryStream&>(cache).Clear();
}

TJpegFileCacheStream::TJpegFileCacheStream(uint32_t cacheId, const QString& fileName)
    : TJpegCacheStream(cacheId), FFileName(fileName) {}

std::unique_ptr<TStream> TJpegFileCacheStream::CreateCacheStream() {
    using namespace FileMode;
    // InitializeCache passes an empty name when it was given no folder, so a disk cache without a
    // folder fails here, and Open wraps the error.
    if (FFileName.isEmpty())
        throw ECacheStreamError(Text::FileNameIsEmpty);
    if (FileExists(FFileName))
        return std::make_unique<rtl::TFileStream>(FFileName, fmOpenReadWrite | fmShareDenyNone);
    return std::make_unique<rtl::TFileStream>(FFileName, fmCreate);
}

void TJpegFileCacheStream::ClearCacheStream(TStream& cache) {
    cache.SetSize(0);
}

// ---- TImageCacheMaster -------------------------------------------------------

TImageCacheMaster::TImageCacheMaster() = default;
TImageCacheMaster::~TImageCacheMaster() = default;

void TImageCacheMaster::RaiseError(const QString& message) {
    throw EImageCacheMasterError(message);
}

// The second throw makes sure Raise does not return even if RaiseError does. Callers depend on
// that: NewCacheStream would otherwise open a null cache, and AddRecord would go on with a
// position that was never set.
void TImageCacheMaster::Raise(const QString& message) {
    RaiseError(message);
    throw EImageCacheMasterError(message);
}

void TImageCacheMaster::RaiseWrapped(const QString& operation, const std::exception& e) {
    Raise(WrappedMessage(ClassName(), operation, e));
}

// Does nothing by default. Within this class it is called only for items that ChooseWriteCache
// drops, not by ClearItemData or ClearAllCache.
void TImageCacheMaster::ItemsRemoved(const std::vector<TCacheItem>&) {}

std::unique_ptr<TCustomCacheStream> TImageCacheMaster::NewCacheStream(TImageCacheKind kind, uint32_t id,
                                                                      const QString& fileName) {
    std::unique_ptr<TCustomCacheStream> cache;
    switch (kind) {
    case TImageCacheKind::ickMemory:
        cache = std::make_unique<TJpegMemoryCacheStream>(id);
        break;
    case TImageCacheKind::ickDisk:
        cache = std::make_unique<TJpegFileCacheStream>(id, fileName);
        break;
    default:
        Raise(Format(Text::UnknownKind, {int(kind)}));
    }
    cache->Open();
    return cache;
}

void TImageCacheMaster::InitializeCache(TImageCacheKind ick, int64_t maxSize, const QString& cachePath,
                                        bool isMain) {
    FCacheKind = ick;
    FMaxCacheSize = maxSize;
    // Each stream gets an equal share of the total. ChooseWriteCache compares against it before a
    // write, without adding the new record, so a stream can end up somewhat over its share.
    FLimitCacheSize = maxSize / CacheCount;
    FCacheFolderPath = cachePath.isEmpty() ? cachePath : ExcludeTrailingPathDelimiter(cachePath);
    FIsMainCache = isMain;

    // The new streams are built aside and without locks. If one cannot be opened, the exception
    // leaves before FCaches and FItems are touched, so the previous streams and index stay in use.
    TCaches caches;
    for (int i = 0; i < CacheCount; ++i) {
        QString fileName;
        if (!FCacheFolderPath.isEmpty()) {
            // The number is padded to two digits: stream 3 becomes Cache-03.che.
            fileName = CombinePath(FCacheFolderPath, Text::CacheFileName.arg(i, 2, 10, QLatin1Char('0')));
            if (ick == TImageCacheKind::ickMemory && FileExists(fileName))
                DeleteFile(fileName); // left over from a disk cache of an earlier run
        }
        caches[size_t(i)] = NewCacheStream(ick, uint32_t(i), fileName);
    }
    // All three are held for the exchange, so nobody can look up an old index entry in the new
    // streams or write with an old stream number.
    QMutexLocker writeNum(&FWriteCacheNumLock);
    QWriteLocker items(&FItemsLock);
    QWriteLocker lock(&FCachesLock);
    FCaches = std::move(caches);
    FItems.clear();
    FWriteCacheNum = 0;
}

// Returns a copy that shares ownership of the streams. Callers can then work without FCachesLock,
// and a stream stays alive for them even if InitializeCache replaces it meanwhile.
TImageCacheMaster::TCaches TImageCacheMaster::Caches() {
    QReadLocker lock(&FCachesLock);
    return FCaches;
}

TImageCacheMaster::TWriteTarget TImageCacheMaster::ChooseWriteCache() {
    std::vector<TCacheItem> removed;
    TWriteTarget target;
    {
        QMutexLocker writeNum(&FWriteCacheNumLock);
        const TCaches caches = Caches();
        target.Cache = caches[size_t(FWriteCacheNum)];
        if (!target.Cache)
            return {};
        // Moves on only when the current stream is already past its share. The next one in the
        // ring holds the oldest records and is emptied as a whole; single records are never
        // removed from a stream. With a limit of 0, the ring moves on as soon as a stream holds
        // anything.
        if (target.Cache->CacheSize() > FLimitCacheSize) {
            FWriteCacheNum = (FWriteCacheNum + 1) % CacheCount;
            target.Cache = caches[size_t(FWriteCacheNum)];
            // Emptying and dropping the index entries happen as one step for
            // anyone holding the index lock.
            QWriteLocker items(&FItemsLock);
            target.Cache->Clear();
            const auto num = uint32_t(FWriteCacheNum);
            for (const TImgCacheRecord& rec : FItems) {
                if (rec.FCacheNum == num)
                    removed.push_back(rec.FItem);
            }
            std::erase_if(FItems, [num](const TImgCacheRecord& rec) { return rec.FCacheNum == num; });
        }
        // Read while FWriteCacheNumLock is still held, so neither another turn of the ring nor
        // ClearAllCache can come between choosing the stream and noting its generation.
        target.Generation = target.Cache->Generation();
    }
    // Called after the locks are released, so that an override may use the cache again without a
    // deadlock.
    if (!removed.empty())
        ItemsRemoved(removed);
    return target;
}

namespace {
// The first record not ordered before item: either its own or the place to insert it. The caller
// must hold FItemsLock. std::less is used because it orders unrelated pointers reliably, which a
// plain < does not promise.
auto FindRecord(std::vector<TImgCacheRecord>& items, TCacheItem item) {
    return std::lower_bound(items.begin(), items.end(), item, [](const TImgCacheRecord& rec, TCacheItem key) {
        return std::less<TCacheItem>()(rec.FItem, key);
    });
}
} // namespace

bool TImageCacheMaster::GetImgCacheRecord(TCacheItem item, TImgCacheRecord& rec) {
    // GetCached, GetCachedImageSize and the reading methods come through here, so a null item
    // raises in all of them instead of counting as not cached.
    if (!item)
        Raise(Text::ItemIsNil);
    QReadLocker lock(&FItemsLock);
    const auto it = FindRecord(FItems, item);
    if (it == FItems.end() || it->FItem != item)
        return false;
    rec = *it;
    return true;
}

bool TImageCacheMaster::SetImgCacheRecordData(const TImgCacheRecord& rec, const TCustomCacheStream& cache) {
    try {
        QWriteLocker lock(&FItemsLock);
        // Compared under the index lock, because the ring and ClearAllCache empty streams while
        // holding it. A clearing is therefore either seen here or comes later and removes the new
        // entry as well.
        if (cache.Generation() != rec.FCacheGeneration)
            return false; // the ring emptied the stream after the write
        // An item has at most one entry. Adding it again replaces the entry, and the older bytes
        // stay unused in their stream until that is emptied. Inserting at the found place keeps
        // FItems sorted, as FindRecord requires.
        const auto it = FindRecord(FItems, rec.FItem);
        if (it != FItems.end() && it->FItem == rec.FItem)
            *it = rec;
        else
            FItems.insert(it, rec);
        return true;
    } catch (const std::bad_alloc&) {
        Raise(Text::CannotRegister);
    } catch (const std::exception& e) {
        RaiseWrapped(QStringLiteral("SetImgCacheRecordData"), e);
    }
}

bool TImageCacheMaster::AddRecord(TCacheItem item, uint32_t imgSize, const QString& operation,
                                  const std::function<int64_t(TCustomCacheStream&, uint64_t)>& write) {
    // Choosing, writing and indexing lock separately, so the slow write does not block lookups.
    // The generation ties the steps together: if the stream is emptied in between, the write or
    // the indexing refuses and the result is false.
    const TWriteTarget target = ChooseWriteCache();
    if (!target.Cache)
        return false;
    int64_t position;
    try {
        position = write(*target.Cache, target.Generation);
    } catch (const std::exception& e) {
        RaiseWrapped(operation, e);
    }
    if (position < 0)
        return false;
    return SetImgCacheRecordData({item, imgSize, target.Cache->CacheID(), position, target.Generation},
                                 *target.Cache);
}

bool TImageCacheMaster::ReadRecord(
    TCacheItem item, uint32_t& imgSize, const QString& operation,
    const std::function<bool(TCustomCacheStream&, const TImgCacheRecord&)>& read) {
    TImgCacheRecord rec;
    if (!GetImgCacheRecord(item, rec))
        return false;
    // Set as soon as an index entry is found, so the caller's imgSize changes even if the reading
    // then fails.
    imgSize = rec.FImageSize;
    const auto cache = Caches()[rec.FCacheNum];
    if (!cache)
        return false;
    try {
        // The entry may have been dropped since the lookup. The generation passed on from rec
        // makes the stream refuse the position, and the result is false rather than another item's
        // data.
        return read(*cache, rec);
    } catch (const std::exception& e) {
        RaiseWrapped(operation, e);
    }
}

bool TImageCacheMaster::AddImage(TCacheItem item, const QImage& bmp, uint32_t imgSize) {
    if (!item || bmp.isNull())
        Raise(Text::InvalidParameter);
    return AddRecord(
        item, imgSize, QStringLiteral("WriteCacheImage"),
        [&](TCustomCacheStream& cache, uint64_t gen) { return cache.WriteImageCache(bmp, gen); });
}

// The bytes are stored as they are. GetImage can return such an item only if they are in the
// format the stream's ReadImageCache decodes.
bool TImageCacheMaster::AddStream(TCacheItem item, TStream& st, uint32_t imgSize) {
    if (!item)
        Raise(Text::InvalidParameter);
    return AddRecord(item, imgSize, QStringLiteral("WriteCacheStream"),
                     [&](TCustomCacheStream& cache, uint64_t gen) { return cache.WriteCache(st, gen); });
}

bool TImageCacheMaster::GetImage(TCacheItem item, QImage& bmp, uint32_t& imgSize) {
    return ReadRecord(item, imgSize, QStringLiteral("ReadCacheImage"),
                      [&](TCustomCacheStream& cache, const TImgCacheRecord& rec) {
                          return cache.ReadImageCache(bmp, rec.FCachePosition, rec.FCacheGeneration) &&
                                 !bmp.isNull();
                      });
}

bool TImageCacheMaster::GetStream(TCacheItem item, TStream& st, uint32_t& imgSize) {
    return ReadRecord(item, imgSize, QStringLiteral("ReadCacheStream"),
                      [&](TCustomCacheStream& cache, const TImgCacheRecord& rec) {
                          // True only if st became longer, so st should be empty or positioned at
                          // its end; data that merely overwrites existing bytes gives false.
                          const int64_t before = st.Size();
                          return cache.ReadCache(st, rec.FCachePosition, rec.FCacheGeneration) &&
                                 st.Size() > before;
                      });
}

// Asks the index alone and does not read the stream, so a later GetImage can still fail.
bool TImageCacheMaster::GetCached(TCacheItem item) {
    TImgCacheRecord rec;
    return GetImgCacheRecord(item, rec);
}

uint32_t TImageCacheMaster::GetCachedImageSize(TCacheItem item) {
    TImgCacheRecord rec;
    return GetImgCacheRecord(item, rec) ? rec.FImageSize : 0;
}

// Removes the index entry only; the record's bytes keep counting in the stream's size until the
// stream is emptied.
void TImageCacheMaster::ClearItemData(TCacheItem item) {
    QWriteLocker lock(&FItemsLock);
    const auto it = FindRecord(FItems, item);
    if (it != FItems.end() && it->FItem == item)
        FItems.erase(it);
}

void TImageCacheMaster::ClearAllCache() {
    try {
        // Holding both locks keeps ChooseWriteCache out and makes index and streams empty in one
        // step for anyone using the index. A write already under way is refused through its
        // outdated generation.
        QMutexLocker writeNum(&FWriteCacheNumLock);
        QWriteLocker items(&FItemsLock);
        FItems.clear();
        for (const auto& cache : Caches()) {
            if (cache)
                cache->Clear();
        }
    } catch (const std::exception& e) {
        RaiseWrapped(QStringLiteral("ClearCache"), e);
    }
}

bool TImageCacheMaster::DrawImage(TCacheItem item, int imgSize, QPainter& canvas, const QRect& rect) {
    QImage bmp;
    uint32_t storedSize = 0;
    if (!GetImage(item, bmp, storedSize))
        return false;
    // Negative sizes are excluded before the cast, as -1 would turn into 4294967295 and could
    // match a stored size. On a match the picture is drawn pixel for pixel, otherwise it is scaled
    // to fit rect.
    const bool ownSize = imgSize >= 0 && uint32_t(imgSize) == storedSize;
    const QSize size =
        ownSize ? bmp.size() : CalcAspectFitSize(rect.width(), rect.height(), bmp.width(), bmp.height());
    if (!size.isValid())
        return false;
    // Centres the picture: one of 120 x 90 in a rect of 200 x 160 at the origin starts at (40,
    // 35). At its own size it may be larger than rect; the offset is then negative and it extends
    // past both sides.
    const QRect target(QPoint(rect.left() + (rect.width() - size.width()) / 2,
                              rect.top() + (rect.height() - size.height()) / 2),
                       size);
    if (ownSize) {
        canvas.drawImage(target.topLeft(), bmp);
    } else {
        canvas.save();
        canvas.setRenderHint(QPainter::SmoothPixmapTransform);
        canvas.drawImage(target, bmp);
        canvas.restore();
    }
    // One pixel larger on each side, so the edge surrounds the picture instead of covering its
    // outer pixels.
    DrawSunkenEdge(canvas, target.adjusted(-1, -1, 1, 1));
    return true;
}

// An estimate from typical sizes, not from what is stored: 1000 items of side 100 need 6144000
// bytes, which must be below the total limit. Sides above 240 always give false.
bool TImageCacheMaster::CanAllCreate(int itemCount, int size) const {
    const int64_t perItem = ExpectedThumbnailBytes(size);
    return perItem > 0 && int64_t(itemCount) * perItem < FMaxCacheSize;
}

// Each stream is measured under its own lock, one after another, so the total is not an exact
// snapshot while other threads write.
int64_t TImageCacheMaster::TotalCacheSize() {
    int64_t total = 0;
    for (const auto& cache : Caches()) {
        if (cache)
            total += cache->CacheSize();
    }
    return total;
}
