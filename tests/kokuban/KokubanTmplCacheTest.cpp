/*
 * Checks the process-wide cache of templates and their thumbnails. Offers create items that are
 * kept in id order, type lists set marks on those items, and thumbnails are stored per item.
 * Because this state outlives a single test, the fixture empties it before and after each one. The
 * last test runs offers, listings and marks on several threads at once, then checks the settled
 * result.
 */
#include "kokuban/UnitKokubanTmplCache.h"

#include "ImageCache/UnitImageCacheMaster.h"
#include "platform/Bitmap.h"

#include <QImage>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

class KokubanTmplCache : public ::testing::Test {
protected:
    KokubanTmplCache() { ClearTmplCacheForTesting(); }
    ~KokubanTmplCache() override { ClearTmplCacheForTesting(); }

    // Keeps the order in which the cache lists its items, without sorting, so comparing the result
    // also checks the cache's own order.
    static std::vector<int32_t> Ids() {
        std::vector<int32_t> ids;
        TTmplCacheItemArray items;
        ListupTmplCacheItems(items);
        for (const TTmplCacheItem* item : items)
            ids.push_back(item->Id());
        return ids;
    }
};

TEST_F(KokubanTmplCache, FindsOrCreatesInIdOrder) {
    // The last argument decides whether an unknown id gets an item: with false the call returns
    // null and the count stays 0.
    EXPECT_EQ(FindTmplCacheItem(30, 1, "x", "t", false), nullptr);
    EXPECT_EQ(TmplCacheItems().Count(), 0);

    for (const int32_t id : {30, 4, 21, 17, 0})
        ASSERT_NE(
            FindTmplCacheItem(id, 2, QStringLiteral("xml%1").arg(id), QStringLiteral("png%1").arg(id), true),
            nullptr);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 4, 17, 21, 30}));

    // A second offer of a known id changes nothing for the rest of the run.
    TTmplCacheItem* first = FindTmplCacheItem(21, 2, "", "", false);
    TTmplCacheItem* again = FindTmplCacheItem(21, 3, "other.xml", "other.png", true);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->Revision(), 2);
    EXPECT_EQ(again->XmlUrl(), "xml21");
    EXPECT_EQ(again->ThumbsUrl(), "png21");
    EXPECT_EQ(TmplCacheItems().Count(), 5);
    EXPECT_EQ(TmplCacheItems().FindItem(17)->Id(), 17);
    EXPECT_EQ(TmplCacheItems().FindItem(18), nullptr);

    // Listing appends to what the caller has.
    TTmplCacheItemArray list{first};
    // The call returns 5 for the five cached items, while the list grows from 1 to 6 and now holds
    // item 21 twice.
    EXPECT_EQ(ListupTmplCacheItems(list), 5);
    EXPECT_EQ(list.size(), 6u);
}

TEST_F(KokubanTmplCache, MarksFollowTheTypeLists) {
    for (const int32_t id : {1, 2, 3, 4})
        FindTmplCacheItem(id, 1, "", "", true);
    TKokubanTypeList downloaded;
    // Id 9 has no item, so applying the list must cope with ids that were never offered.
    downloaded.AddTypes({2, 3, 9});
    TKokubanTypeList hidden;
    hidden.AddTypes({3});
    SetDownlodedTypes(downloaded);
    SetNotUseTypes(hidden);
    struct Row {
        int32_t Id;
        bool Downloaded;
        bool NotUse;
    };
    for (const Row& row :
         {Row{1, false, false}, Row{2, true, false}, Row{3, true, true}, Row{4, false, false}}) {
        SCOPED_TRACE(row.Id);
        const TTmplCacheItem* item = TmplCacheItems().FindItem(row.Id);
        EXPECT_EQ(item->Downloaded(), row.Downloaded);
        EXPECT_EQ(item->NotUse(), row.NotUse);
    }
    // Applying a later list clears marks the list no longer holds.
    SetDownlodedTypes(TKokubanTypeList());
    EXPECT_FALSE(TmplCacheItems().FindItem(2)->Downloaded());
    // The two marks are independent: emptying the downloaded list leaves item 3 hidden.
    EXPECT_TRUE(TmplCacheItems().FindItem(3)->NotUse());
}

TEST_F(KokubanTmplCache, ThumbnailsAreKeptPerItem) {
    TTmplCacheItem* a = FindTmplCacheItem(1, 1, "", "", true);
    TTmplCacheItem* b = FindTmplCacheItem(2, 1, "", "", true);
    QImage bitmap;
    EXPECT_FALSE(GetTmplCacheImage(a, bitmap));
    EXPECT_FALSE(GetTmplCacheImage(nullptr, bitmap));

    QImage thumbnail = NewBitmap24(200, 150);
    thumbnail.fill(QColor(200, 40, 40));
    ASSERT_TRUE(AddTmplCacheImage(a, thumbnail));
    EXPECT_TRUE(HasTmplCacheImage(a));
    EXPECT_FALSE(HasTmplCacheImage(b));
    ASSERT_TRUE(GetTmplCacheImage(a, bitmap));
    EXPECT_EQ(bitmap.size(), QSize(200, 150));
    const QColor middle = bitmap.pixelColor(100, 75);
    // The tolerance of 6 per channel lets the test pass even if storing the thumbnail shifts
    // colours slightly.
    EXPECT_NEAR(middle.red(), 200, 6);
    EXPECT_NEAR(middle.green(), 40, 6);
    EXPECT_FALSE(GetTmplCacheImage(b, bitmap));
    EXPECT_EQ(TmplCacheImages().MaxCacheSize(), 16 * 1024 * 1024);
    EXPECT_EQ(TmplCacheImages().CacheKind(), TImageCacheKind::ickMemory);
    EXPECT_FALSE(TmplCacheImages().IsMainCache());
}

// The offer request, the template page and the updater use the cache at once.
TEST_F(KokubanTmplCache, ConcurrentOffersReadersAndMarks) {
    constexpr int32_t IdCount = 400;
    // Both readers may set these flags at the same time, hence atomics; a flag once set stays set.
    std::atomic<bool> disorder{false};
    std::atomic<bool> wrongValues{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([w] {
            // Each writer offers every id, in its own order.
            for (int32_t i = 0; i < IdCount; ++i) {
                // The strides 7, 9 and 11 share no factor with 400, so each writer reaches every
                // id exactly once. Writer 1, for example, starts with 13, 22, 31. A stride such as
                // 10 would visit only 40 ids.
                const int32_t id = (i * (7 + 2 * w) + w * 13) % IdCount;
                // Revision and addresses are derived from the id, so a reader can recompute what
                // any listed item must hold.
                FindTmplCacheItem(id, id * 10, QStringLiteral("x%1").arg(id), QStringLiteral("t%1").arg(id),
                                  true);
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                TTmplCacheItemArray items;
                ListupTmplCacheItems(items);
                for (size_t i = 0; i < items.size(); ++i) {
                    // Equal neighbours count as disorder too, which catches an id inserted twice
                    // by competing writers.
                    if (i > 0 && items[i - 1]->Id() >= items[i]->Id())
                        disorder = true;
                    if (items[i]->Revision() != items[i]->Id() * 10 ||
                        items[i]->XmlUrl() != QStringLiteral("x%1").arg(items[i]->Id()))
                        wrongValues = true;
                }
                QImage bitmap;
                // A reader may run before any writer has added an item, and front() on an empty
                // list is undefined.
                if (!items.empty())
                    GetTmplCacheImage(items.front(), bitmap);
            }
        });
    }
    threads.emplace_back([] {
        TKokubanTypeList even;
        for (int32_t id = 0; id < IdCount; id += 2)
            even.Add(id);
        // The marks themselves are not checked here; this thread only changes items while others
        // add and read them.
        for (int round = 0; round < 100; ++round) {
            SetDownlodedTypes(even);
            SetNotUseTypes(even);
        }
    });
    // The threads use locals of this test by reference, so they must end before the flags are read
    // and the test returns.
    for (std::thread& t : threads)
        t.join();

    EXPECT_FALSE(disorder);
    EXPECT_FALSE(wrongValues);
    const std::vector<int32_t> ids = Ids();
    ASSERT_EQ(ids.size(), size_t(IdCount));
    // Each id was offered three times, yet must appear once, at the index equal to its value.
    for (int32_t id = 0; id < IdCount; ++id)
        EXPECT_EQ(ids[size_t(id)], id);
}

} // namespace
