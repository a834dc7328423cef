/*
 * Keeps one process-wide table of templates and a memory cache of their thumbnails behind free
 * functions. The functions that find, list or handle thumbnails take the outer cache lock first
 * and then, inside the table, its own lock; the two mark setters go straight to the table. Items
 * are held by unique_ptr in a vector sorted by Id, so the plain pointers handed out stay good
 * while the vector grows, until Clear. The same pointers are the thumbnail keys.
 */
#include "kokuban/UnitKokubanTmplCache.h"

#include "ImageCache/UnitImageCacheMaster.h"

#include <QMutexLocker>
#include <algorithm>

namespace {

// The cache lock and the two caches, made on first use and freed at exit.
struct TTmplCache {
    QRecursiveMutex Lock;
    TTmplCacheItems Items;
    // Declared after Items so that it is destroyed first, while the items whose addresses are its
    // keys still exist.
    TImageCacheMaster Images;

    TTmplCache() {
        Images.InitializeCache(TImageCacheKind::ickMemory, TImageCacheMaster::DefaultMaxCacheSize, QString(),
                               false);
    }
};

TTmplCache& Cache() {
    // A function-local static is built once, even when several threads arrive here together.
    static TTmplCache cache;
    return cache;
}

} // namespace

TTmplCacheItem::TTmplCacheItem(int32_t AId, int32_t ARevision, const QString& AXmlUrl,
                               const QString& AThumbsUrl)
    : FId(AId), FRevision(ARevision), FXmlUrl(AXmlUrl), FThumbsUrl(AThumbsUrl) {}

size_t TTmplCacheItems::LowerBound(int32_t AId) const {
    const auto it = std::lower_bound(
        FItems.begin(), FItems.end(), AId,
        [](const std::unique_ptr<TTmplCacheItem>& item, int32_t id) { return item->Id() < id; });
    return size_t(it - FItems.begin());
}

TTmplCacheItem* TTmplCacheItems::FindItem(int32_t AId) const {
    QMutexLocker lock(&FLock);
    const size_t index = LowerBound(AId);
    // The lower bound may be the end or a larger Id: among 3, 7 and 9 a search for 5 gives index
    // 1, which holds 7.
    return index < FItems.size() && FItems[index]->Id() == AId ? FItems[index].get() : nullptr;
}

TTmplCacheItem* TTmplCacheItems::AddItem(std::unique_ptr<TTmplCacheItem> AItem) {
    QMutexLocker lock(&FLock);
    const size_t index = LowerBound(AItem->Id());
    // On a duplicate Id the passed item is freed with the parameter, so the caller must go on with
    // the returned pointer.
    if (index < FItems.size() && FItems[index]->Id() == AItem->Id())
        return FItems[index].get();
    return FItems.insert(FItems.begin() + std::ptrdiff_t(index), std::move(AItem))->get();
}

TTmplCacheItemArray TTmplCacheItems::GetAllItems() const {
    TTmplCacheItemArray items;
    ListupAllItems(items);
    return items;
}

int TTmplCacheItems::ListupAllItems(TTmplCacheItemArray& AList) const {
    QMutexLocker lock(&FLock);
    for (const auto& item : FItems)
        AList.push_back(item.get());
    return int(FItems.size());
}

void TTmplCacheItems::SetNotUseTypes(const TKokubanTypeList& AKokubanTypeList) {
    QMutexLocker lock(&FLock);
    // Both values are written, so an item missing from the new list loses an earlier mark. An item
    // added later starts unmarked until the next call.
    for (const auto& item : FItems)
        item->SetNotUse(AKokubanTypeList.HasKokubanType(item->Id()));
}

void TTmplCacheItems::SetDownlodedTypes(const TKokubanTypeList& AKokubanTypeList) {
    QMutexLocker lock(&FLock);
    for (const auto& item : FItems)
        item->SetDownloaded(AKokubanTypeList.HasKokubanType(item->Id()));
}

int TTmplCacheItems::Count() const {
    QMutexLocker lock(&FLock);
    return int(FItems.size());
}

void TTmplCacheItems::Clear() {
    QMutexLocker lock(&FLock);
    FItems.clear();
}

TTmplCacheItems& TmplCacheItems() {
    return Cache().Items;
}

TImageCacheMaster& TmplCacheImages() {
    return Cache().Images;
}

TTmplCacheItem* FindTmplCacheItem(int32_t AId, int32_t ARevision, const QString& AXmlUrl,
                                  const QString& AThumbsUrl, bool CanCreate) {
    TTmplCache& cache = Cache();
    // Held over search and insertion, so no other caller of this function can add the same Id in
    // between.
    QMutexLocker lock(&cache.Lock);
    if (TTmplCacheItem* item = cache.Items.FindItem(AId))
        return item;
    if (!CanCreate)
        return nullptr;
    return cache.Items.AddItem(std::make_unique<TTmplCacheItem>(AId, ARevision, AXmlUrl, AThumbsUrl));
}

int ListupTmplCacheItems(TTmplCacheItemArray& AList) {
    TTmplCache& cache = Cache();
    QMutexLocker lock(&cache.Lock);
    return cache.Items.ListupAllItems(AList);
}

bool GetTmplCacheImage(const TTmplCacheItem* Item, QImage& Bitmap) {
    if (!Item)
        return false;
    TTmplCache& cache = Cache();
    QMutexLocker lock(&cache.Lock);
    uint32_t size = 0;
    return cache.Images.GetImage(Item, Bitmap, size);
}

bool HasTmplCacheImage(const TTmplCacheItem* Item) {
    TTmplCache& cache = Cache();
    QMutexLocker lock(&cache.Lock);
    return cache.Images.GetCached(Item);
}

bool AddTmplCacheImage(const TTmplCacheItem* Item, const QImage& Bitmap) {
    TTmplCache& cache = Cache();
    QMutexLocker lock(&cache.Lock);
    return cache.Images.AddImage(Item, Bitmap, uint32_t(TmplThumbsnailSize));
}

void SetDownlodedTypes(const TKokubanTypeList& AKokubanTypeList) {
    Cache().Items.SetDownlodedTypes(AKokubanTypeList);
}

void SetNotUseTypes(const TKokubanTypeList& AKokubanTypeList) {
    Cache().Items.SetNotUseTypes(AKokubanTypeList);
}

void ClearTmplCacheForTesting() {
    TTmplCache& cache = Cache();
    QMutexLocker lock(&cache.Lock);
    // The thumbnails go first: their keys are the items.
    cache.Images.ClearAllCache();
    cache.Items.Clear();
}
