#pragma once
// The templates the web service offers, kept for the whole run in one
// process-wide cache sorted by type number, with the marks of what the tablet
// already has or hides, and their 200 x 200 thumbnails JPEG-compressed in one
// memory image cache of 16 MiB.
//
// Locks: the cache lock (find, list and thumbnail operations) is taken before
// the items' own lock, never the other way round. An item lives until the
// program ends, so references to items may be kept anywhere.

#include "kokuban/UnitKokubanTmpl.h"

#include <QImage>
#include <QRecursiveMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class TImageCacheMaster;

// One offered template. The item itself is the key of its thumbnail.
class TTmplCacheItem {
public:
    TTmplCacheItem(int32_t AId, int32_t ARevision, const QString& AXmlUrl, const QString& AThumbsUrl);
    TTmplCacheItem(const TTmplCacheItem&) = delete;
    TTmplCacheItem& operator=(const TTmplCacheItem&) = delete;

    int32_t Id() const { return FId; } // the template's type number
    int32_t Revision() const { return FRevision; }
    const QString& XmlUrl() const { return FXmlUrl; }
    const QString& ThumbsUrl() const { return FThumbsUrl; }
    // The tablet already has this type.
    bool Downloaded() const { return FDownloaded; }
    void SetDownloaded(bool Value) { FDownloaded = Value; }
    // The tablet hides this type.
    bool NotUse() const { return FNotUse; }
    void SetNotUse(bool Value) { FNotUse = Value; }

private:
    const int32_t FId;
    const int32_t FRevision;
    const QString FXmlUrl;
    const QString FThumbsUrl;
    std::atomic<bool> FDownloaded{false};
    std::atomic<bool> FNotUse{false};
};

using TTmplCacheItemArray = std::vector<TTmplCacheItem*>;

// The items sorted by Id ascending, owned; each method holds the items' lock.
class TTmplCacheItems {
public:
    TTmplCacheItems() = default;
    TTmplCacheItems(const TTmplCacheItems&) = delete;
    TTmplCacheItems& operator=(const TTmplCacheItems&) = delete;

    // The item with that Id, or none.
    TTmplCacheItem* FindItem(int32_t AId) const;
    // Takes the item in at its sorted place; an item of the same Id already
    // there wins and is given back instead.
    TTmplCacheItem* AddItem(std::unique_ptr<TTmplCacheItem> AItem);
    TTmplCacheItemArray GetAllItems() const;
    // Appends all items to AList; gives their number.
    int ListupAllItems(TTmplCacheItemArray& AList) const;
    // NotUse (Downloaded) of each item := the list holds its Id.
    void SetNotUseTypes(const TKokubanTypeList& AKokubanTypeList);
    void SetDownlodedTypes(const TKokubanTypeList& AKokubanTypeList);
    int Count() const;
    // Frees every item.
    void Clear();

private:
    // Index of the first item whose Id is not below AId; the lock is held.
    size_t LowerBound(int32_t AId) const;

    mutable QRecursiveMutex FLock;
    std::vector<std::unique_ptr<TTmplCacheItem>> FItems;
};

// The side of the thumbnails, and the tag they are cached with.
inline constexpr int TmplThumbsnailSize = 200;

// The process-wide offer cache.
TTmplCacheItems& TmplCacheItems();
// The process-wide thumbnail cache (memory kind, 16 MiB).
TImageCacheMaster& TmplCacheImages();

// The item with that Id; when there is none and CanCreate, a new item with the
// given values at its sorted place. An existing item keeps its revision and
// addresses.
TTmplCacheItem* FindTmplCacheItem(int32_t AId, int32_t ARevision, const QString& AXmlUrl,
                                  const QString& AThumbsUrl, bool CanCreate);
// Appends all items to AList, by Id; gives their number.
int ListupTmplCacheItems(TTmplCacheItemArray& AList);
// The cached thumbnail of the item into Bitmap; false when none is cached.
bool GetTmplCacheImage(const TTmplCacheItem* Item, QImage& Bitmap);
// For the thumbnail maker: whether a thumbnail is cached, and storing one.
bool HasTmplCacheImage(const TTmplCacheItem* Item);
bool AddTmplCacheImage(const TTmplCacheItem* Item, const QImage& Bitmap);
// The template updater's lists applied to every item (the items' lock only).
void SetDownlodedTypes(const TKokubanTypeList& AKokubanTypeList);
void SetNotUseTypes(const TKokubanTypeList& AKokubanTypeList);

// Tests start from an empty cache; no thread may use an item meanwhile.
void ClearTmplCacheForTesting();
