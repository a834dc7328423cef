/*
 * Tests for the photo records of an album and the koujis that group them. Two helpers build fields
 * and whole photos, so each test states only the texts and dates that matter to it. The tests go
 * from the single photo (names, organize texts, orderings) to one kouji holding photos, and then
 * to the collection that looks koujis up by name, reference number and id. Within a test the steps
 * share one object and build on each other, so moving a step changes what the later expectations
 * see.
 */
#include "album/UnitKoujiInfo.h"

#include <gtest/gtest.h>

namespace {

using K = TKokubanFieldType;

std::unique_ptr<TKoujiInfoField> Field(int32_t index, K type, const QString& title, const QString& value) {
    return std::make_unique<TKoujiInfoField>(index, type, "f" + QString::number(index), title, value);
}

// The third text goes in as a kftText field at index 2, the one combination that counts as the
// third name. The caller owns the photo until it is moved into a kouji.
std::unique_ptr<TKoujiInfoItem> Photo(const QString& kouji, const QString& album, const QString& third,
                                      TDateTime date) {
    auto item = std::make_unique<TKoujiInfoItem>();
    item->AddField(Field(0, K::kftKoujiName, "工事名", kouji));
    item->AddField(Field(1, K::kftAlbumName, "工種", album));
    item->AddField(Field(2, K::kftText, "種別", third));
    item->SetDate(date);
    return item;
}

TEST(KoujiInfoItem, NamesFromTheFields) {
    struct Case {
        const char* what;
        bool cals;
        QString value;
        QString koujiName;
    };
    const Case cases[] = {
        {"a general photo loses line breaks and tabs", false, "第1\r\n工区\t舗装", "第1工区舗装"},
        {"a public-standard photo keeps them", true, "第1\r\n工区\t舗装", "第1\r\n工区\t舗装"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Album and third name carry a line break and a tab in both cases, yet are expected
        // without them each time: the flag affects the kouji name alone. It is set after the
        // fields were added, and the names must still follow it.
        auto item = Photo(c.value, "舗装\r\n工", "表層\t工", 0);
        item->SetIsCals(c.cals);
        EXPECT_EQ(item->KoujiName(), c.koujiName);
        EXPECT_EQ(item->AlbumName(), "舗装工");
        EXPECT_EQ(item->ThirdName(), "表層工");
    }

    TKoujiInfoItem item;
    EXPECT_TRUE(item.Empty());
    EXPECT_EQ(item.KokubanType(), -1);
    EXPECT_EQ(item.KoujiName(), "");
    EXPECT_EQ(item.AlbumName(), "");
    // Only a text field at index 2 is the third name; a later field of a kind wins.
    item.AddField(Field(3, K::kftText, "測点", "No.1"));
    // Later means added later, not a higher index: index 5 goes in first with 一, then index 4 with
    // 二, and 二 is the name expected.
    item.AddField(Field(5, K::kftKoujiName, "工事名", "一"));
    item.AddField(Field(4, K::kftKoujiName, "工事名", "二"));
    item.AddField(Field(2, K::kftComment, "備考", "c"));
    EXPECT_FALSE(item.Empty());
    EXPECT_EQ(item.ThirdName(), "");
    EXPECT_EQ(item.KoujiName(), "二");
    QList<int32_t> order;
    for (const TKoujiInfoField* field : item.GetAllFieldArray())
        order << field->FieldIndex();
    // The fields were added as 3, 5, 4, 2, so the array has to come back sorted by index.
    EXPECT_EQ(order, (QList<int32_t>{2, 3, 4, 5}));
    EXPECT_EQ(item.GetAllFieldArray().front()->Dummy(), "c");
}

TEST(KoujiInfoItem, OrganizeTexts) {
    TKoujiInfoItem item;
    item.SetOrganizeInfoTexts({"工事", "施工状況", "舗装工", "表層工", "", "着手前"});
    // Fills the slot left empty in the list above, the fifth text. The sixth is the photo title,
    // which the kaisou texts leave out.
    item.SetOrganizeInfoText(TOrganizeInfoType::oitSaibetu, "細別");
    EXPECT_EQ(item.OrganizeInfoText(TOrganizeInfoType::oitPhotoTitle), "着手前");
    EXPECT_EQ(item.OrganizeKaisouTexts(),
              (TOrganizeKaisouTexts{"工事", "施工状況", "舗装工", "表層工", "細別"}));
}

TEST(KoujiInfoItem, OrderingsOfPhotoLists) {
    std::vector<std::unique_ptr<TKoujiInfoItem>> photos;
    // Each photo has a different date, so the dates identify the photos in the expected lists and
    // no comparison ends in a tie.
    photos.push_back(Photo("B", "a", "y", 3));
    photos.push_back(Photo("A", "b", "x", 1));
    photos.push_back(Photo("A", "a", "y", 2));
    photos.push_back(Photo("A", "a", "x", 4));
    photos.push_back(Photo("a", "a", "x", 0));
    struct Case {
        const char* what;
        int (*compare)(const TKoujiInfoItem*, const TKoujiInfoItem*);
        QList<TDateTime> dates; // the dates in sorted order
    };
    // Names compare case-sensitively, so kouji "a" comes after "B" and its photo, date 0, ends up
    // last in both name orderings. The third name decides before the date: dates 2 and 4 share
    // A/a, but 4 has "x" and 2 has "y", which turns 2, 4 into 4, 2.
    const Case cases[] = {
        {"by date", TKoujiInfoItem::CompareByDate, {0, 1, 2, 3, 4}},
        {"by kouji, album, date", TKoujiInfoItem::CompareByKoujiAlbumDate, {2, 4, 1, 3, 0}},
        {"by kouji, album, third name, date", TKoujiInfoItem::CompareByKoujiAlbumThirdDate, {4, 2, 1, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const TKoujiInfoItem*> list;
        for (const auto& photo : photos)
            list.push_back(photo.get());
        // The compare functions are three-way, while std::sort needs a strict "less than", hence
        // the test for a negative result.
        std::sort(list.begin(), list.end(),
                  [&](const auto* a, const auto* b) { return c.compare(a, b) < 0; });
        QList<TDateTime> dates;
        for (const auto* photo : list)
            dates << photo->Date();
        EXPECT_EQ(dates, c.dates);
    }
}

TEST(KoujiItem, PhotosAndTheirTitles) {
    TKoujiItem kouji("第1工区", 9, 0);
    EXPECT_FALSE(kouji.AddItem(nullptr));
    auto older = Photo("第1工区", "舗装工", "", 10);
    auto latest = std::make_unique<TKoujiInfoItem>();
    // Added out of index order, so that the titles t0, t1, t2 below can only come from sorting by
    // index.
    for (int index : {4, 0, 3, 1, 2})
        latest->AddField(Field(index, K::kftText, "t" + QString::number(index), "v"));
    latest->SetDate(20);
    TKoujiInfoItem* latestRef = latest.get();
    // The newer photo goes in first: adding the one dated 10 afterwards must not pull the last
    // date back from 20.
    ASSERT_TRUE(kouji.AddItem(std::move(latest)));
    ASSERT_TRUE(kouji.AddItem(std::move(older)));
    EXPECT_EQ(kouji.LastDate(), 20);
    EXPECT_EQ(kouji.ItemCount(), 2);

    // With nothing selected the titles come from the newest photo. The argument is an upper limit:
    // 3 cuts the five titles short, 9 returns all five.
    EXPECT_EQ(kouji.GetKoujiInfoTitles(3), (QStringList{"t0", "t1", "t2"}));
    EXPECT_EQ(kouji.GetKoujiInfoTitles(9).size(), 5);

    std::vector<TKoujiInfoItem*> list{nullptr}; // the lists are appended to
    EXPECT_FALSE(kouji.HasSelectedItem());
    // The result is the size of the list after appending, not the number added: one null entry
    // plus two photos gives 3. Without a selection every photo is in use.
    EXPECT_EQ(kouji.GetUseItems(list), 3);
    list.clear();
    EXPECT_EQ(kouji.GetSelectedItems(list), 0);

    // With a selection the use items are the selected photos; the titles follow them.
    std::vector<TKoujiInfoItem*> all;
    kouji.GetAllItems(all);
    // Picks the older photo without relying on the order in which GetAllItems lists them.
    TKoujiInfoItem* other = all[0] == latestRef ? all[1] : all[0];
    other->SetSelected(true);
    EXPECT_TRUE(kouji.HasSelectedItem());
    list.clear();
    EXPECT_EQ(kouji.GetUseItems(list), 1);
    EXPECT_EQ(list.front(), other);
    EXPECT_EQ(kouji.GetKoujiInfoTitles(3), (QStringList{"工事名", "工種", "種別"}));

    kouji.Clear();
    EXPECT_EQ(kouji.ItemCount(), 0);
    EXPECT_TRUE(kouji.GetKoujiInfoTitles(3).isEmpty());
}

TEST(KoujiItems, FindingAndCreatingKoujis) {
    TKoujiItems koujis;
    struct Case {
        const char* what;
        QString name;
        int32_t referenceNumber;
        int32_t koujiId;
        QString storedName;
    };
    // The koujis pile up in one collection across the cases. The last case therefore runs while
    // the same name and number already exist with id 7, and must still find nothing for id 0.
    const Case cases[] = {
        {"a public standard loses CR and LF, keeps the tab", "第1\r\n工区\t東", 561, 0, "第1工区\t東"},
        {"a general kouji keeps its line breaks", "第1\r\n工区", 9, 0, "第1\r\n工区"},
        {"another third-generation kouji id is another kouji", "第2工区", 9, 7, "第2工区"},
        {"the same name and number with id 0", "第2工区", 9, 0, "第2工区"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A lookup with false as the last argument must not create anything, otherwise the count
        // of 4 below would not hold.
        EXPECT_EQ(koujis.FindKoujiItem(c.name, c.referenceNumber, c.koujiId, false), nullptr);
        TKoujiItem* created = koujis.FindKoujiItem(c.name, c.referenceNumber, c.koujiId, true);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->KoujiName(), c.storedName);
        // Searching again with the raw name must return the same object, even where the stored
        // name lost its line break, so the searched name has to be cleaned like the stored one.
        EXPECT_EQ(koujis.FindKoujiItem(c.name, c.referenceNumber, c.koujiId, true), created);
    }
    EXPECT_EQ(koujis.KoujiCount(), 4);
    EXPECT_EQ(koujis.FindKoujiItem("第1工区\t東", 561, 0, false)->KoujiName(), "第1工区\t東");

    std::vector<TKoujiItem*> list;
    ASSERT_EQ(koujis.ListupKoujiItems(list), 4);
    QStringList keys;
    for (const TKoujiItem* kouji : list)
        keys << QString("%1/%2/%3")
                    .arg(kouji->KoujiName())
                    .arg(kouji->ReferenceNumber())
                    .arg(kouji->Pad3KoujiId());
    // Listed in key order, not creation order: 第2工区 was created with id 7 before id 0, but 0 comes
    // first. The checks below rely on these positions.
    EXPECT_EQ(keys, (QStringList{"第1\r\n工区/9/0", "第1工区\t東/561/0", "第2工区/9/0", "第2工区/9/7"}));

    // Two koujis share this name and number; the one with id 0 is expected.
    EXPECT_EQ(koujis.FindKoujiItemWithoutPad3KoujiId("第2工区", 9), list[2]);
    EXPECT_EQ(koujis.FindKoujiItemWithoutPad3KoujiId("第1\r\n工区\t東", 561), list[1]);
    EXPECT_EQ(koujis.FindKoujiItemWithoutPad3KoujiId("第2工区", 76), nullptr);
    EXPECT_EQ(koujis.KoujiCount(), 4);

    // The kouji pages order by the latest photo, newest first.
    list[0]->SetLastDate(5);
    list[1]->SetLastDate(9);
    list[2]->SetLastDate(1);
    list[3]->SetLastDate(7);
    // A negative result here means the first kouji has the later date, so 5, 9, 1, 7 becomes 9, 7,
    // 5, 1.
    std::sort(list.begin(), list.end(),
              [](const auto* a, const auto* b) { return TKoujiItem::CompareByLastDate(a, b) < 0; });
    QList<TDateTime> dates;
    for (const TKoujiItem* kouji : list)
        dates << kouji->LastDate();
    EXPECT_EQ(dates, (QList<TDateTime>{9, 7, 5, 1}));

    koujis.Clear();
    EXPECT_EQ(koujis.KoujiCount(), 0);
}

} // namespace
