#include "kokuban/UnitKokubanDataItem.h"

#include "LongPath/UnitLongPathFunctions.h"
#include "foundation/UnitAppConfig.h"
#include "platform/Json.h"

#include "ScopedLog.h"
#include "TestSupport.h"

#include <QDir>
#include <array>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>

namespace {

using testsupport::IsolatedHome;
using testsupport::ScopedEnv;
using testsupport::ScopedLog;
using testsupport::TempDir;

// Record bytes written out by hand, field by field, as the tablet lays them.
class RecordBytes {
public:
    RecordBytes& U8(uint8_t v) {
        FData.append(char(v));
        return *this;
    }
    RecordBytes& U16(uint16_t v) { return U8(uint8_t(v >> 8)).U8(uint8_t(v)); }
    RecordBytes& I32(int32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            U8(uint8_t(uint32_t(v) >> shift));
        return *this;
    }
    RecordBytes& I64(int64_t v) {
        for (int shift = 56; shift >= 0; shift -= 8)
            U8(uint8_t(uint64_t(v) >> shift));
        return *this;
    }
    RecordBytes& Raw(const QByteArray& bytes) {
        FData.append(bytes);
        return *this;
    }
    RecordBytes& Bool(bool v) { return U8(v ? 1 : 0); }
    // The text exactly as it is stored (no line-break handling).
    RecordBytes& Str(const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        return U16(uint16_t(utf8.size())).Raw(utf8);
    }
    RecordBytes& Opt(const QString& s) { return s.isEmpty() ? U8(1) : U8(0).Str(s); }
    RecordBytes& Spans(std::initializer_list<std::array<int32_t, 3>> spans) {
        I32(int32_t(spans.size()));
        for (const auto& s : spans)
            I32(s[0]).I32(s[1]).I32(s[2]);
        return *this;
    }
    RecordBytes& Fixed(const QString& key, bool use, const QString& title, const QString& value) {
        return Str(key).Bool(use).Opt(title).Opt(value);
    }
    const QByteArray& Data() const { return FData; }

private:
    QByteArray FData;
};

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

void LoadBytesInto(TKokubanDataItem& item, const QByteArray& bytes) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    item.LoadFromStream(stream);
}

QByteArray SaveBytes(TKokubanDataItem& item, TDateTime lastModified) {
    rtl::TMemoryStream stream;
    item.SaveToStream(stream, lastModified);
    return stream.Bytes();
}

// A fixed local time for the test, so keys and dates do not depend on the clock.
class FixedNow {
public:
    explicit FixedNow(const QDateTime& now) { SetNowForTesting(now); }
    ~FixedNow() { SetNowForTesting(QDateTime()); }
};

// Templates come from the resources only, never from the user's data root.
class KokubanDataItem : public ::testing::Test {
    IsolatedHome FHome;
};

const TDateTime SomeLastModified =
    EncodeDateTime(2023, 11, 15, 7, 13, 20, 0); // 1700000000000 as a time value

TEST_F(KokubanDataItem, NewItem) {
    FixedNow now(QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9)));
    TKokubanDataItem item;
    EXPECT_EQ(item.Version(), 16);
    EXPECT_EQ(item.KokubanVersion(), 2);
    EXPECT_EQ(item.KokubanFontSizeType(), TKokubanFontSizeType::kfstMiddle);
    EXPECT_EQ(item.DataCount(), 0);
    EXPECT_EQ(item.KoujiNameItem(), nullptr);
    EXPECT_EQ(item.KoujiName(), "");
    EXPECT_EQ(item.ExternalImageData().FilePath(), "");
    EXPECT_EQ(item.ExternalImageData().Width(), 0);
    EXPECT_EQ(item.RegistDate(), 0);
    EXPECT_EQ(item.LastModified(), 0);
    EXPECT_EQ(item.DataType(), TKokubanDataItem::TDataType::kdtNormal);
    EXPECT_FALSE(item.Modified());
    EXPECT_TRUE(item.CreatedKey().startsWith("310506070809")) << item.CreatedKey().toStdString();

    const std::pair<const char*, const char*> fixed[] = {
        {"name", "工事名"},         {"kind", "工種"},         {"locate", "測点"},     {"comment", "コメント"},
        {"designSize", "設計寸法"}, {"realSize", "実測寸法"}, {"observer", "立会人"}, {"exInfo5", "巾止筋"},
        {"exInfo6", "exInfo6"},     {"exInfo7", "exInfo7"},   {"exInfo8", "exInfo8"}, {"exInfo9", "exInfo9"},
        {"exInfo10", "exInfo10"},
    };
    ASSERT_EQ(std::size(fixed), size_t(TKokubanDataItem::FixedItemCount));
    for (int i = 0; i < TKokubanDataItem::FixedItemCount; ++i) {
        SCOPED_TRACE(fixed[i].first);
        const TDataItem& f = item.GetFixedItem(i);
        EXPECT_EQ(f.Key(), fixed[i].first);
        EXPECT_EQ(f.Title(), U(fixed[i].second));
        EXPECT_FALSE(f.Use());
        EXPECT_EQ(f.Value(), "");
    }
    EXPECT_THROW(item.GetFixedItem(13), EListError);
    EXPECT_THROW(item.GetDataItem(0), EListError);
}

TEST_F(KokubanDataItem, CreatedKeysCountWithinOneSecond) {
    FixedNow now(QDateTime(QDate(2031, 5, 6), QTime(7, 8, 10)));
    const TKokubanDataItem first, second;
    EXPECT_EQ(first.CreatedKey(), "310506070810000");
    EXPECT_EQ(second.CreatedKey(), "310506070810001");
    SetNowForTesting(QDateTime(QDate(2031, 5, 6), QTime(7, 8, 11)));
    EXPECT_EQ(TKokubanDataItem().CreatedKey(), "310506070811000");
}

TEST_F(KokubanDataItem, RegistrationTimesAreUnique) {
    const QDateTime reading(QDate(2095, 1, 2), QTime(3, 4, 5, 600));
    FixedNow now(reading);
    const TDateTime t = QDateTimeToDateTime(reading);
    TKokubanDataItem item;
    std::vector<int64_t> times;
    for (int i = 0; i < 3; ++i) {
        item.ResetRegistDate();
        times.push_back(DateTimeToJstUnixMSec(item.RegistDate()));
    }
    EXPECT_GE(times[0], DateTimeToJstUnixMSec(t));
    EXPECT_EQ(times[1], times[0] + 1);
    EXPECT_EQ(times[2], times[0] + 2);

    // A reading just after the first one, and a clock that went back, still
    // give later times than any handed out.
    for (const int stepMs : {1, -5000}) {
        SetNowForTesting(reading.addMSecs(stepMs));
        item.ResetRegistDate();
        times.push_back(DateTimeToJstUnixMSec(item.RegistDate()));
        EXPECT_EQ(times.back(), times[times.size() - 2] + 1);
    }
    SetNowForTesting(reading.addSecs(3600));
    item.ResetRegistDate();
    EXPECT_EQ(DateTimeToJstUnixMSec(item.RegistDate()),
              std::max(DateTimeToJstUnixMSec(t) + 3600000, times.back() + 1));
}

TEST_F(KokubanDataItem, TimeValueIgnoresTheMachineZone) {
    struct Case {
        TDateTime local;
        int64_t value;
    };
    const Case cases[] = {
        {EncodeDateTime(2024, 1, 1, 9, 0, 0, 0), 1704067200000},
        {EncodeDateTime(2024, 3, 10, 2, 30, 0, 0), 1710005400000}, // not a wall time in New York
        {EncodeDateTime(2023, 11, 15, 7, 13, 20, 0), 1700000000000},
        {EncodeDateTime(1970, 1, 1, 9, 0, 0, 1), 1},
        {EncodeDateTime(1970, 1, 1, 8, 59, 58, 500), -1500},
        {EncodeDateTime(1960, 6, 15, 12, 0, 0, 250), -301265999750},
    };
    for (const char* zone : {"UTC", "Asia/Tokyo", "America/New_York", "Europe/London", "Pacific/Chatham"}) {
        SCOPED_TRACE(zone);
        ScopedEnv tz("TZ", zone);
        tzset();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            EXPECT_EQ(DateTimeToJstUnixMSec(c.local), c.value);
            EXPECT_NEAR(JstUnixMSecToDateTime(c.value), c.local, 0.1 / MSecsPerDay);
            EXPECT_EQ(DateTimeToJstUnixMSec(JstUnixMSecToDateTime(c.value)), c.value);
        }
        // The record's time bytes too.
        TKokubanDataItem item;
        item.SetRegistDate(cases[0].local);
        const QByteArray bytes = SaveBytes(item, cases[1].local);
        EXPECT_EQ(bytes.right(8), RecordBytes().I64(1704067200000).Data());
        EXPECT_EQ(bytes.mid(bytes.size() - 8 - 9 - 8, 8), RecordBytes().I64(1710005400000).Data());
        TKokubanDataItem back;
        LoadBytesInto(back, bytes);
        EXPECT_EQ(DateTimeToJstUnixMSec(back.LastModified()), 1710005400000);
        EXPECT_EQ(DateTimeToJstUnixMSec(back.RegistDate()), 1704067200000);
    }
    tzset();
    // Values of any size convert without overflow.
    for (const int64_t extreme : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
        const TDateTime t = JstUnixMSecToDateTime(extreme);
        EXPECT_NE(DateTimeToJstUnixMSec(t), 0);
    }
}

// A type-5 board filled in, as the grid leaves it.
void FillType5(TKokubanDataItem& item) {
    item.SetKokubanType(5);
    item.SetKokubanColor(TKokubanColor::kcYellow);
    item.SetKokubanAlpha(255);
    item.SetUseDate(true);
    item.SetCompanyName("");
    item.SetKoujiImageIdOld(7);
    item.SetKoujiImageId(1);
    item.SetKoujiName(U("第1工事\r\n二行目"));
    item.SetKoujiKind(U("舗装"));
    item.SetValue("LOCATE", "No.1\rX");
    item.SetValue("KoujiComment", U("備考"));
    item.GetDataItem("KoujiComment")->ValueSpans() = {{0, 2, 0x0000FF, false}};
    item.GetDataItem("KoujiComment")->SetValueHAlign(TKokubanHorzAlign::khalCenter);
    item.GetDataItem("KoujiComment")->SetValueVAlign(TKokubanVertAlign::kvalBottom);
    item.ExternalImageData().SetLeft(21);
    item.ExternalImageData().SetTop(333);
    item.ExternalImageData().SetWidth(960);
    item.ExternalImageData().SetHeight(354);
    item.ExternalImageData().SetFilePath("C:/pic/m.png");
    item.SetKokubanFontSizeType(TKokubanFontSizeType::kfstLarge);
}

TEST_F(KokubanDataItem, WritesVersion16ByteForByte) {
    TKokubanDataItem item;
    FillType5(item);
    item.SetRegistDate(JstUnixMSecToDateTime(1700000000123));
    const QByteArray written = SaveBytes(item, SomeLastModified);

    const QString key = item.CreatedKey();
    // A field item up to its value; the value's spans and alignments follow.
    const auto field = [](RecordBytes& b, int index, const char* fieldKey, TKokubanFieldType type,
                          const QString& title, const QString& value) {
        b.I32(1).I32(index).Str(fieldKey).I32(int32_t(type)).Opt(title).Spans({}).I32(0).I32(0).Opt(value);
    };
    RecordBytes b;
    b.I32(16).I32(5).I32(3).I32(255);
    b.Bool(true).Bool(false).U8(1).I32(7).U8(1); // empty company name and image path: flag 1 only
    b.Fixed("name", true, U("工事名"), U("第1工事\n二行目"));
    b.Fixed("kind", true, U("工種"), U("舗装"));
    b.Fixed("locate", true, U("測点"), "No.1X"); // a lone CR is dropped
    b.Fixed("comment", true, "", U("備考"));
    b.Fixed("designSize", false, U("設計寸法"), "");
    b.Fixed("realSize", false, U("実測寸法"), "");
    b.Fixed("observer", false, U("立会人"), "");
    b.Fixed("exInfo5", false, U("巾止筋"), "");
    b.I32(21).I32(333).I32(960).I32(354).Opt("C:/pic/m.png");
    b.Bool(false).I32(2);
    for (const char* ex : {"exInfo6", "exInfo7", "exInfo8", "exInfo9", "exInfo10"})
        b.Fixed(ex, false, ex, "");
    b.Opt(key);
    b.Raw(QByteArray("\x01\x00\x00\x00\x00\x00\x00\x00", 8)); // kouji image id 1, little-endian
    b.Spans({});                                              // the remarks were set through the fixed item
    b.I32(1).I32(2);                                          // remarks alignments from the remarks field
    b.I32(6);
    field(b, 0, "KoujiName", TKokubanFieldType::kftKoujiName, U("工事名"), U("第1工事\n二行目"));
    b.Spans({}).I32(0).I32(0);
    field(b, 1, "AlbumName", TKokubanFieldType::kftAlbumName, U("工種"), U("舗装"));
    b.Spans({}).I32(0).I32(0);
    field(b, 2, "locate", TKokubanFieldType::kftText, U("測点"), "No.1X");
    b.Spans({}).I32(0).I32(0);
    field(b, 3, "KoujiComment", TKokubanFieldType::kftComment, "", U("備考"));
    b.Spans({{0, 2, 0xFF}}).I32(1).I32(2);
    field(b, 4, "KoujiCompany", TKokubanFieldType::kftCompany, U("施工者"), "");
    b.Spans({}).I32(0).I32(0);
    field(b, 5, "date", TKokubanFieldType::kftDate, U("撮影日"), "");
    b.Spans({}).I32(0).I32(0);
    b.I32(2).I64(1700000000000);
    b.U8(0).Str("normal").I64(1700000000123);
    EXPECT_EQ(written.toHex().toStdString(), b.Data().toHex().toStdString());
    EXPECT_EQ(item.LastModified(), SomeLastModified);

    // The fixed items now mirror the fields.
    EXPECT_TRUE(item.GetFixedItem(2).Use());
    EXPECT_EQ(item.GetFixedItem(2).Value(), "No.1\rX");
    EXPECT_EQ(item.RemarksHAlign(), TKokubanHorzAlign::khalCenter);
}

TEST_F(KokubanDataItem, Version16RoundTrip) {
    TKokubanDataItem item;
    FillType5(item);
    item.SetDataType(TKokubanDataItem::TDataType::kdtCals);
    item.SetKokubanVersion(0);
    item.SetUseConpanyName(true);
    item.SetCompanyName(U("会社\r\n支店"));
    item.SetKoujiImagePath("/k/i.jpg");
    item.SetExternalImageRegisted(true);
    item.GetDataItem("AlbumName")->TitleSpans() = {{1, 2, 3, false}, {-4, 5, -6, false}};
    item.GetDataItem("AlbumName")->SetTitleHAlign(TKokubanHorzAlign::khalRight);
    item.GetDataItem("AlbumName")->SetTitleVAlign(TKokubanVertAlign::kvalCenter);
    item.SetKoujiImageId(int64_t(0x0102030405060708));
    const QByteArray first = SaveBytes(item, SomeLastModified);
    const QByteArray second = SaveBytes(item, SomeLastModified + 1);

    // Two records back to back: each load stops at its record's end.
    rtl::TMemoryStream stream;
    stream.WriteBuffer(first);
    stream.WriteBuffer(second);
    stream.SetPosition(0);
    TKokubanDataItem a, b;
    a.LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), first.size());
    b.LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), stream.Size());

    for (const TKokubanDataItem* back : {&a, &b}) {
        EXPECT_EQ(back->Version(), 16);
        EXPECT_EQ(back->KokubanType(), 5);
        EXPECT_EQ(back->KokubanColor(), TKokubanColor::kcYellow);
        EXPECT_EQ(back->KokubanAlpha(), 255);
        EXPECT_TRUE(back->UseDate());
        EXPECT_TRUE(back->UseConpanyName());
        EXPECT_EQ(back->CompanyName(), U("会社\r\n支店"));
        EXPECT_EQ(back->KoujiImageIdOld(), 7);
        EXPECT_EQ(back->KoujiImageId(), int64_t(0x0102030405060708));
        EXPECT_EQ(back->KoujiImagePath(), "/k/i.jpg");
        EXPECT_TRUE(back->ExternalImageRegisted());
        EXPECT_EQ(back->KokubanFontSizeType(), TKokubanFontSizeType::kfstLarge);
        EXPECT_EQ(back->KokubanVersion(), 0);
        EXPECT_EQ(back->DataType(), TKokubanDataItem::TDataType::kdtCals);
        EXPECT_EQ(back->CreatedKey(), item.CreatedKey());
        EXPECT_EQ(back->RegistDate(), item.RegistDate());
        EXPECT_EQ(back->ExternalImageData().Top(), 333);
        EXPECT_EQ(back->ExternalImageData().FilePath(), "C:/pic/m.png");
        EXPECT_EQ(back->KoujiName(), U("第1工事\r\n二行目"));
        EXPECT_EQ(back->KoujiKind(), U("舗装"));
        EXPECT_EQ(back->GetValue("locate"), "No.1X");
        ASSERT_EQ(back->DataCount(), 6);
        EXPECT_EQ(back->KoujiNameItem(), back->GetDataItem(0));
        EXPECT_EQ(back->AlbumNameItem(), back->GetDataItem(1));
        const TDataItem2* album = back->GetDataItem("albumname");
        EXPECT_EQ(album->TitleSpans(), (TSpanDataList{{1, 2, 3, false}, {-4, 5, -6, false}}));
        EXPECT_EQ(album->TitleHAlign(), TKokubanHorzAlign::khalRight);
        EXPECT_EQ(album->TitleVAlign(), TKokubanVertAlign::kvalCenter);
        EXPECT_FALSE(album->IsEditableTitle()); // not stored
        const TDataItem2* remarks = back->GetDataItem("KoujiComment");
        EXPECT_EQ(remarks->ValueSpans(), (TSpanDataList{{0, 2, 0xFF, false}}));
        EXPECT_EQ(remarks->ValueVAlign(), TKokubanVertAlign::kvalBottom);
        EXPECT_FALSE(back->Modified());
    }
    EXPECT_EQ(a.LastModified(), SomeLastModified);
    EXPECT_NEAR(b.LastModified(), SomeLastModified + 1, 1e-9);

    // Written again, a loaded record stays as it is.
    const QByteArray rewritten = SaveBytes(a, SomeLastModified);
    TKokubanDataItem c;
    LoadBytesInto(c, rewritten);
    EXPECT_EQ(SaveBytes(c, SomeLastModified), rewritten);
}

TEST_F(KokubanDataItem, LoadedRecordKeepsRemarksSpansOfTheOldLayout) {
    // A version-10 record: remarks spans without field items.
    RecordBytes b;
    b.I32(10).I32(0).I32(0).I32(0).Bool(false).Bool(false).U8(1).I32(0).U8(1);
    b.Fixed("name", true, "", "K").Fixed("kind", false, "", "").Fixed("locate", false, "", "");
    b.Fixed("comment", true, "", "memo").Fixed("designSize", false, "", "").Fixed("realSize", false, "", "");
    b.Fixed("observer", false, "", "").Fixed("exInfo5", false, "", "");
    b.I32(0).I32(0).I32(0).I32(0).U8(1).Bool(false).I32(1);
    for (const char* ex : {"exInfo6", "exInfo7", "exInfo8", "exInfo9", "exInfo10"})
        b.Fixed(ex, false, "", "");
    b.Opt("k").Raw(QByteArray(8, 0)).Spans({{1, 3, 9}}).I32(0).I32(0);
    TKokubanDataItem item;
    LoadBytesInto(item, b.Data());
    EXPECT_EQ(item.GetValue("KoujiComment"), "memo");
    const QByteArray written = SaveBytes(item, SomeLastModified);
    TKokubanDataItem back;
    LoadBytesInto(back, written);
    EXPECT_EQ(back.RemarksSpans(), (TSpanDataList{{1, 3, 9, false}}));

    // Once the remarks change, old readers get no spans that may no longer fit.
    back.SetValue("KoujiComment", "other memo");
    TKokubanDataItem changed;
    LoadBytesInto(changed, SaveBytes(back, SomeLastModified));
    EXPECT_TRUE(changed.RemarksSpans().empty());
    EXPECT_EQ(changed.GetDataItem("KoujiComment")->ValueSpans(), (TSpanDataList{{1, 3, 9, false}}));
}

// One record of any version, with the parts its version carries; see the
// expectations in ReadsEveryVersion.
QByteArray OldRecord(int version, int type = 5) {
    const int v = std::min(version, 16);
    RecordBytes b;
    b.I32(version).I32(type).I32(3).I32(200);
    b.Bool(true).Bool(false).Opt(U("会社")).I32(77).Opt("img/p.jpg");
    b.Fixed("name", true, U("工事名"), U("第1工事"));
    b.Fixed("kind", true, U("工種題"), U("舗装"));
    b.Fixed("locate", true, U("測点題"), "No.1\nNo.2");
    b.Fixed("comment", true, U("コメント"), U("備考です"));
    b.Fixed("designSize", false, U("設計寸法"), "D");
    b.Fixed("realSize", true, U("実測寸法"), "R");
    b.Fixed("observer", false, U("立会人"), "");
    if (v > 1)
        b.Fixed("exInfo5", true, U("巾止筋"), "E5");
    if (v > 3)
        b.I32(10).I32(20).I32(30).I32(40).Opt("m.png");
    if (v > 4)
        b.Bool(true).I32(3);
    if (v > 5) {
        b.Fixed("exInfo6", true, "exInfo6", "E6");
        for (const char* ex : {"exInfo7", "exInfo8", "exInfo9", "exInfo10"})
            b.Fixed(ex, false, ex, "");
    }
    if (v > 6)
        b.Opt("230101000000007");
    if (v > 7)
        b.Raw(QByteArray("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
    if (v > 8)
        b.Spans({{1, 2, 0xFF0000}, {3, 4, 5}});
    if (v > 9)
        b.I32(2).I32(1);
    if (v > 10) {
        b.I32(2);
        b.I32(1).I32(0).Str("KoujiName").I32(1).Opt(U("工事名")).Spans({}).I32(0).I32(0);
        b.Opt(U("新工事")).Spans({}).I32(0).I32(0);
        b.I32(9).I32(3).Str("locate").I32(5).Opt(U("測点X")).Spans({{0, 1, 2}}).I32(1).I32(2);
        b.Opt("L").Spans({}).I32(2).I32(1);
    }
    if (v >= 12)
        b.I32(2);
    if (v >= 13)
        b.I64(1700000000000);
    if (v >= 14) {
        // The tablet writes a plain string; this system a flagged one.
        const QString text = version == 14 || version == 15 ? "cals" : "normal";
        if (version % 2 == 0)
            b.Str(text);
        else
            b.U8(0).Str(text);
        b.I64(1700000000123);
    }
    return b.Data();
}

TEST_F(KokubanDataItem, ReadsEveryVersion) {
    for (int version = 1; version <= 17; ++version) {
        SCOPED_TRACE(version);
        const int v = std::min(version, 16);
        TKokubanDataItem item;
        const QString ownKey = item.CreatedKey();
        LoadBytesInto(item, OldRecord(version));

        EXPECT_EQ(item.Version(), version);
        EXPECT_EQ(item.KokubanType(), 5);
        EXPECT_EQ(item.KokubanColor(), TKokubanColor::kcYellow);
        EXPECT_EQ(item.KokubanAlpha(), 200);
        EXPECT_TRUE(item.UseDate());
        EXPECT_FALSE(item.UseConpanyName());
        EXPECT_EQ(item.CompanyName(), U("会社"));
        EXPECT_EQ(item.KoujiImageIdOld(), 77);
        EXPECT_EQ(item.KoujiImagePath(), "img/p.jpg");
        EXPECT_EQ(item.GetFixedItem(2).Value(), "No.1\r\nNo.2");
        EXPECT_EQ(item.GetFixedItem(7).Use(), v > 1);
        EXPECT_EQ(item.GetFixedItem(7).Value(), v > 1 ? "E5" : "");
        EXPECT_EQ(item.ExternalImageData().Left(), v > 3 ? 10 : 0);
        EXPECT_EQ(item.ExternalImageData().Height(), v > 3 ? 40 : 0);
        EXPECT_EQ(item.ExternalImageData().FilePath(), v > 3 ? "m.png" : "");
        EXPECT_EQ(item.ExternalImageRegisted(), v > 4);
        EXPECT_EQ(item.KokubanFontSizeType(),
                  v > 4 ? TKokubanFontSizeType::kfstBig : TKokubanFontSizeType::kfstMiddle);
        EXPECT_EQ(item.GetFixedItem(8).Value(), v > 5 ? "E6" : "");
        EXPECT_EQ(item.CreatedKey(), v > 6 ? QString("230101000000007") : ownKey);
        EXPECT_EQ(item.KoujiImageId(), v > 7 ? int64_t(0x0102030405060708) : 0);
        const TSpanDataList remarks =
            v > 8 ? TSpanDataList{{1, 2, 0xFF0000, false}, {3, 4, 5, false}} : TSpanDataList{};
        EXPECT_EQ(item.RemarksSpans(), remarks);
        EXPECT_EQ(item.RemarksHAlign(), v > 9 ? TKokubanHorzAlign::khalRight : TKokubanHorzAlign::khalLeft);
        EXPECT_EQ(item.RemarksVAlign(), v > 9 ? TKokubanVertAlign::kvalCenter : TKokubanVertAlign::kvalTop);
        EXPECT_EQ(item.KokubanVersion(), v >= 12 ? 2 : 0);
        EXPECT_EQ(item.LastModified(), v >= 13 ? JstUnixMSecToDateTime(1700000000000) : 0);
        EXPECT_EQ(item.RegistDate(), v >= 14 ? JstUnixMSecToDateTime(1700000000123) : 0);
        EXPECT_EQ(item.DataType(), v == 14 || v == 15 ? TKokubanDataItem::TDataType::kdtCals
                                                      : TKokubanDataItem::TDataType::kdtNormal);
        EXPECT_FALSE(item.Modified());

        if (v <= 10) {
            // Rebuilt from the type-5 template and filled from the fixed items.
            ASSERT_EQ(item.DataCount(), 6);
            EXPECT_EQ(item.KoujiName(), U("第1工事"));
            EXPECT_EQ(item.KoujiKind(), U("舗装"));
            EXPECT_EQ(item.GetValue("locate"), "No.1\r\nNo.2");
            EXPECT_EQ(item.GetTitle("locate"), U("測点")); // only type 4 takes the stored title
            EXPECT_EQ(item.GetValue("KoujiComment"), U("備考です"));
            EXPECT_EQ(item.GetDataItem("KoujiComment")->ValueSpans(), remarks);
            EXPECT_TRUE(item.GetDataItem("AlbumName") == item.AlbumNameItem());
        } else {
            ASSERT_EQ(item.DataCount(), 2);
            EXPECT_EQ(item.KoujiName(), U("新工事"));
            EXPECT_EQ(item.AlbumNameItem(), nullptr);
            const TDataItem2* locate = item.GetDataItem("LOCATE");
            EXPECT_EQ(locate->FieldIndex(), 3);
            EXPECT_EQ(locate->FieldType(), TKokubanFieldType::kftText);
            EXPECT_EQ(locate->Title(), U("測点X"));
            EXPECT_EQ(locate->TitleSpans(), (TSpanDataList{{0, 1, 2, false}}));
            EXPECT_EQ(locate->TitleHAlign(), TKokubanHorzAlign::khalCenter);
            EXPECT_EQ(locate->ValueVAlign(), TKokubanVertAlign::kvalCenter);
        }
    }
}

TEST_F(KokubanDataItem, OldRecordsTakeEditableTitlesOfTypes1And4) {
    struct Case {
        int type;
        const char* albumTitle;
        const char* locateTitle; // nullptr: the type has no such field
    };
    const Case cases[] = {{1, "工種題", nullptr}, {4, "工種題", "測点題"}, {2, "工種", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TKokubanDataItem item;
        LoadBytesInto(item, OldRecord(3, c.type));
        EXPECT_EQ(item.AlbumNameItem()->Title(), U(c.albumTitle));
        EXPECT_EQ(item.KoujiKind(), U("舗装"));
        if (c.locateTitle) {
            EXPECT_EQ(item.GetTitle("locate"), U(c.locateTitle));
            EXPECT_EQ(item.GetValue("locate"), "No.1\r\nNo.2");
        }
        EXPECT_TRUE(item.AlbumNameItem()->IsEditableTitle() == (c.type != 2));
    }
    // An old record whose type has no template is refused as a bad record.
    TKokubanDataItem item;
    item.SetKokubanAlpha(-42);
    try {
        LoadBytesInto(item, OldRecord(10, 99));
        ADD_FAILURE() << "read";
    } catch (const EKokubanDataError& e) {
        EXPECT_TRUE(e.Message().startsWith("kokuban data of type 99 cannot be read without its template"))
            << e.Message().toStdString();
    }
    EXPECT_EQ(item.KokubanAlpha(), -42);
}

TEST_F(KokubanDataItem, OldRecordsTakeOnlyTheItemsInUse) {
    // The use flag of one fixed item of a version-10 type-5 record cleared: its
    // field keeps the template's empty value, except the kouji name, which is
    // always taken.
    struct Case {
        const char* fixedKey;
        const char* fieldKey;
        const char* valueInUse;
        bool takenAnyway;
    };
    const Case cases[] = {
        {"name", "KoujiName", "第1工事", true},
        {"kind", "AlbumName", "舗装", false},
        {"locate", "locate", "No.1\r\nNo.2", false},
        {"comment", "KoujiComment", "備考です", false},
    };
    const QByteArray full = OldRecord(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixedKey);
        const QByteArray key = RecordBytes().Str(c.fixedKey).Data();
        const qsizetype use = full.indexOf(key) + key.size();
        ASSERT_EQ(full.indexOf(key, use), -1);
        ASSERT_EQ(full.at(use), 1);
        QByteArray unused = full;
        unused[use] = 0;

        TKokubanDataItem item;
        LoadBytesInto(item, unused);
        EXPECT_EQ(item.GetValue(c.fieldKey), c.takenAnyway ? U(c.valueInUse) : QString());
        if (c.fixedKey == QString("comment")) {
            EXPECT_TRUE(item.GetDataItem("KoujiComment")->ValueSpans().empty());
            EXPECT_EQ(item.RemarksSpans().size(), 2u); // the old layout keeps them
        }
        // The other items are still taken.
        for (const Case& other : cases) {
            if (&other != &c) {
                EXPECT_EQ(item.GetValue(other.fieldKey), U(other.valueInUse)) << other.fieldKey;
            }
        }
    }
}

TEST_F(KokubanDataItem, RefusesHostileRecords) {
    const QByteArray valid = OldRecord(16);
    // Offsets into the version-16 record of OldRecord.
    const auto at = [&](int offset, const QByteArray& bytes) {
        QByteArray patched = valid;
        patched.replace(offset, bytes.size(), bytes);
        return patched;
    };
    const auto headerWith = [](int version, int color) {
        return RecordBytes().I32(version).I32(1).I32(color).Data();
    };
    const qsizetype remarksCount = valid.indexOf(QByteArray("\x08\x07\x06\x05\x04\x03\x02\x01", 8)) + 8;
    const qsizetype remarksAlign = remarksCount + 4 + 2 * 12;
    const qsizetype fieldCount = remarksAlign + 8;
    const qsizetype firstFieldType = fieldCount + 4 + 4 + 4 + 2 + 9;
    const qsizetype firstTitleSpans = firstFieldType + 4 + 1 + 2 + 9;
    ASSERT_EQ(valid.mid(fieldCount, 4), RecordBytes().I32(2).Data());
    ASSERT_EQ(valid.mid(firstFieldType, 4), RecordBytes().I32(1).Data());

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"version 0", at(0, headerWith(0, 0))},
        {"negative version", at(0, headerWith(-3, 0))},
        {"huge remarks span count", at(remarksCount, RecordBytes().I32(0x7FFFFFFF).Data())},
        {"negative remarks span count", at(remarksCount, RecordBytes().I32(-1).Data())},
        {"huge field count", at(fieldCount, RecordBytes().I32(0x7FFFFFFF).Data())},
        {"negative field count", at(fieldCount, RecordBytes().I32(-2).Data())},
        {"one field more than there are", at(fieldCount, RecordBytes().I32(3).Data())},
        {"field type 8", at(firstFieldType, RecordBytes().I32(8).Data())},
        {"negative field type", at(firstFieldType, RecordBytes().I32(-1).Data())},
        {"huge title span count", at(firstTitleSpans, RecordBytes().I32(0x10000000).Data())},
        {"string past the end", RecordBytes()
                                    .I32(16)
                                    .I32(0)
                                    .I32(0)
                                    .I32(0)
                                    .Bool(true)
                                    .Bool(true)
                                    .U8(0)
                                    .U16(0xFFFF)
                                    .Raw("abc")
                                    .Data()},
        {"nothing", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKokubanDataItem item;
        item.SetKokubanAlpha(-42);
        EXPECT_THROW(LoadBytesInto(item, c.bytes), EKokubanDataError);
        EXPECT_EQ(item.KokubanAlpha(), -42); // left as it was
    }

    // A font size out of range only leaves the middle size.
    const qsizetype fontSize = valid.indexOf("m.png") + 5 + 1;
    ASSERT_EQ(valid.mid(fontSize, 4), RecordBytes().I32(3).Data());
    TKokubanDataItem item;
    LoadBytesInto(item, at(fontSize, RecordBytes().I32(9).Data()));
    EXPECT_EQ(item.KokubanFontSizeType(), TKokubanFontSizeType::kfstMiddle);
}

// A later tablet app may add alignments or colours: one this system does not
// know is read as its default and logged, and the board's texts are kept.
TEST_F(KokubanDataItem, UnknownDisplayValuesReadAsTheirDefaults) {
    const QByteArray valid = OldRecord(16);
    const qsizetype remarksAlign =
        valid.indexOf(QByteArray("\x08\x07\x06\x05\x04\x03\x02\x01", 8)) + 8 + 4 + 2 * 12;
    const qsizetype firstTitleAlign = remarksAlign + 8 + 4 + 4 + 4 + 2 + 9 + 4 + 1 + 2 + 9 + 4;
    const qsizetype firstValueAlign = firstTitleAlign + 8 + 1 + 2 + 9 + 4;
    ASSERT_EQ(valid.mid(8, 4), RecordBytes().I32(3).Data());
    ASSERT_EQ(valid.mid(remarksAlign, 8), RecordBytes().I32(2).I32(1).Data());
    ASSERT_EQ(valid.mid(firstValueAlign - 4 - 9, 9), U("新工事").toUtf8());

    using Item = const TKokubanDataItem&;
    struct Case {
        const char* name;
        qsizetype offset;
        int32_t value;
        std::function<bool(Item)> isDefault;
        const char* logged;
    };
    const auto first = [](Item item) { return item.GetDataItem(0); };
    const Case cases[] = {
        {"colour 4", 8, 4, [](Item i) { return i.KokubanColor() == TKokubanColor::kcGreen; },
         "kokuban color 4"},
        {"negative colour", 8, -1, [](Item i) { return i.KokubanColor() == TKokubanColor::kcGreen; },
         "kokuban color -1"},
        {"remarks alignment 3", remarksAlign, 3,
         [](Item i) { return i.RemarksHAlign() == TKokubanHorzAlign::khalLeft; },
         "remarks horizontal alignment 3"},
        {"remarks vertical alignment -1", remarksAlign + 4, -1,
         [](Item i) { return i.RemarksVAlign() == TKokubanVertAlign::kvalTop; },
         "remarks vertical alignment -1"},
        {"title alignment 3", firstTitleAlign, 3,
         [&](Item i) { return first(i)->TitleHAlign() == TKokubanHorzAlign::khalLeft; },
         "title horizontal alignment 3"},
        {"title vertical alignment 7", firstTitleAlign + 4, 7,
         [&](Item i) { return first(i)->TitleVAlign() == TKokubanVertAlign::kvalTop; },
         "title vertical alignment 7"},
        {"value alignment 0x7FFFFFFF", firstValueAlign, 0x7FFFFFFF,
         [&](Item i) { return first(i)->ValueHAlign() == TKokubanHorzAlign::khalLeft; },
         "value horizontal alignment 2147483647"},
        {"value vertical alignment -2", firstValueAlign + 4, -2,
         [&](Item i) { return first(i)->ValueVAlign() == TKokubanVertAlign::kvalTop; },
         "value vertical alignment -2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray patched = valid;
        patched.replace(c.offset, 4, RecordBytes().I32(c.value).Data());
        ScopedLog log;
        TKokubanDataItem item;
        LoadBytesInto(item, patched);
        EXPECT_TRUE(c.isDefault(item));
        EXPECT_EQ(item.KoujiName(), U("新工事"));
        EXPECT_EQ(item.GetValue("locate"), "L");
        EXPECT_EQ(item.CompanyName(), U("会社"));
        EXPECT_EQ(item.RemarksSpans().size(), 2u);
        EXPECT_TRUE(log.Text().contains(QString(c.logged) + " is unknown; read as 0."))
            << log.Text().toStdString();
    }
}

// A save refused for a text that does not fit leaves the board as it was, so
// a later save writes what an untouched board would.
TEST_F(KokubanDataItem, RefusedSaveLeavesTheItemAsItWas) {
    const QByteArray record = OldRecord(10);
    TKokubanDataItem refused, untouched;
    LoadBytesInto(refused, record);
    LoadBytesInto(untouched, record);
    for (TKokubanDataItem* item : {&refused, &untouched})
        item->SetRegistDate(SomeLastModified); // a version-10 record holds none
    const QString comment = refused.GetValue("KoujiComment");
    ASSERT_FALSE(comment.isEmpty());
    const auto state = [](const TKokubanDataItem& item) {
        QStringList texts;
        for (int i = 0; i < TKokubanDataItem::FixedItemCount; ++i) {
            const TDataItem& fixed = item.GetFixedItem(i);
            texts << QStringLiteral("%1|%2|%3|%4|%5")
                         .arg(fixed.Key())
                         .arg(fixed.Use())
                         .arg(fixed.Title(), fixed.Value())
                         .arg(fixed.Modified());
        }
        texts << QString::number(item.LastModified(), 'g', 17) << QString::number(item.RegistDate(), 'g', 17)
              << QString::number(item.RemarksSpans().size()) << QString::number(int(item.RemarksHAlign()))
              << QString::number(int(item.RemarksVAlign()));
        return texts;
    };
    const QStringList before = state(refused);

    refused.SetValue("KoujiComment", QString(65536, u'x'));
    refused.GetDataItem("KoujiComment")->SetValueHAlign(TKokubanHorzAlign::khalRight);
    rtl::TMemoryStream stream;
    EXPECT_THROW(refused.SaveToStream(stream, SomeLastModified), EKokubanDataError);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(state(refused), before);

    refused.SetValue("KoujiComment", comment);
    refused.GetDataItem("KoujiComment")->SetValueHAlign(untouched.GetDataItem("KoujiComment")->ValueHAlign());
    EXPECT_EQ(SaveBytes(refused, SomeLastModified).toHex().toStdString(),
              SaveBytes(untouched, SomeLastModified).toHex().toStdString());
}

// A fixed item's key is kept from the record it was read from; its place in
// the record, not its key, says which field it fills.
TEST_F(KokubanDataItem, StoredFixedItemKeysSurviveARoundTrip) {
    for (const int version : {10, 16}) {
        SCOPED_TRACE(version);
        QByteArray record = OldRecord(version);
        for (const char* key : {"name", "locate"}) {
            const QByteArray stored = RecordBytes().Str(key).Data();
            const qsizetype at = record.indexOf(stored);
            ASSERT_GE(at, 0);
            record.replace(at, stored.size(), RecordBytes().Str(QString(key).toUpper()).Data());
        }
        TKokubanDataItem item;
        LoadBytesInto(item, record);
        EXPECT_EQ(item.GetFixedItem(0).Key(), "NAME");
        EXPECT_EQ(item.GetFixedItem(2).Key(), "LOCATE");
        EXPECT_EQ(item.GetValue("locate"), version == 10 ? "No.1\r\nNo.2" : "L");

        const QByteArray written = SaveBytes(item, SomeLastModified);
        EXPECT_TRUE(written.contains(RecordBytes().Str("NAME").Data()));
        EXPECT_FALSE(written.contains(RecordBytes().Str("name").Data()));
        TKokubanDataItem back;
        LoadBytesInto(back, written);
        EXPECT_EQ(back.GetFixedItem(0).Key(), "NAME");
        EXPECT_EQ(back.GetFixedItem(2).Key(), "LOCATE");
        EXPECT_EQ(back.GetFixedItem(2).Value(), item.GetValue("locate")); // the field still fills its item
    }
}

TEST_F(KokubanDataItem, RefusesEveryTruncation) {
    for (const int version : {3, 10, 16}) {
        const QByteArray full = OldRecord(version);
        for (qsizetype size = 0; size < full.size(); ++size) {
            SCOPED_TRACE(testing::Message() << "version " << version << ", " << size << " bytes");
            TKokubanDataItem item;
            item.SetKokubanAlpha(-42);
            EXPECT_THROW(LoadBytesInto(item, full.left(size)), EKokubanDataError);
            EXPECT_EQ(item.KokubanAlpha(), -42);
        }
    }
}

TEST_F(KokubanDataItem, TextsMustFitTheRecord) {
    struct Case {
        const char* name;
        QString text;
        bool fits;
    };
    const Case cases[] = {
        {"65535 bytes", QString(65535, u'a'), true},
        {"65536 bytes", QString(65536, u'a'), false},
        {"65535 bytes of three-byte characters", QString(21845, QChar(0x3042)), true},
        {"a three-byte character past the limit", QString(65534, u'a') + QChar(0x3042), false},
        {"carriage returns are not stored", QString(65535, u'a') + "\r\r", true},
        {"four-byte characters", QString::fromUtf16(u"\U0001F600").repeated(16384), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int where = 0; where < 3; ++where) {
            TKokubanDataItem item;
            item.SetKokubanType(0);
            if (where == 0)
                item.SetCompanyName(c.text);
            else if (where == 1)
                item.SetValue("KoujiComment", c.text);
            else
                item.ExternalImageData().SetFilePath(c.text);
            rtl::TMemoryStream stream;
            stream.WriteBuffer("x", 1);
            if (c.fits) {
                item.SaveToStream(stream, SomeLastModified);
                rtl::TMemoryStream copy;
                copy.WriteBuffer(stream.Bytes().mid(1));
                copy.SetPosition(0);
                TKokubanDataItem back;
                back.LoadFromStream(copy);
                const QString stored = QString(c.text).remove(u'\r');
                EXPECT_EQ(where == 0   ? back.CompanyName()
                          : where == 1 ? back.GetValue("KoujiComment")
                                       : back.ExternalImageData().FilePath(),
                          stored);
            } else {
                try {
                    item.SaveToStream(stream, SomeLastModified);
                    ADD_FAILURE() << "written";
                } catch (const EKokubanDataError& e) {
                    const char* names[] = {"CompanyName is too long", "value of comment is too long",
                                           "mamezu FilePath is too long"};
                    EXPECT_TRUE(e.Message().startsWith(names[where])) << e.Message().toStdString();
                }
                EXPECT_EQ(stream.Size(), 1); // nothing written
            }
        }
    }
}

TEST_F(KokubanDataItem, TypeChangesRebuildTheFields) {
    TKokubanDataItem item;
    EXPECT_EQ(item.KokubanType(), 0);
    item.SetKokubanType(0); // no field items yet: built from the template
    EXPECT_TRUE(item.Modified());
    ASSERT_EQ(item.DataCount(), 4);
    EXPECT_EQ(item.GetDataItem(1)->Key(), "KoujiComment");
    item.SetKoujiName("K");
    item.SetValue("KoujiComment", "C");
    item.SetKoujiKind("ignored"); // type 0 has no album name
    EXPECT_EQ(item.KoujiKind(), "");
    item.SetTitle("missing", "x");
    EXPECT_EQ(item.GetTitle("missing"), "");
    EXPECT_EQ(item.GetValue("missing"), "");

    item.ResetModified();
    item.SetKokubanType(0); // the same type keeps the texts
    EXPECT_EQ(item.KoujiName(), "K");
    EXPECT_FALSE(item.Modified());

    item.SetKokubanType(4);
    EXPECT_TRUE(item.Modified());
    EXPECT_EQ(item.DataCount(), 6);
    EXPECT_EQ(item.KoujiName(), "");
    EXPECT_TRUE(item.AlbumNameItem()->IsEditableTitle());
    EXPECT_TRUE(item.GetDataItem("locate")->IsEditableTitle());
    EXPECT_FALSE(item.KoujiNameItem()->IsEditableTitle());
    EXPECT_EQ(item.GetTitle("KoujiCompany"), U("施工者"));

    EXPECT_THROW(item.SetKokubanType(14), EKokubanTmplError);
    EXPECT_EQ(item.KokubanType(), 4);
    EXPECT_EQ(item.DataCount(), 6);
}

TEST_F(KokubanDataItem, ModifiedFlags) {
    TKokubanDataItem item;
    item.SetKokubanType(1);
    item.ResetModified();
    struct Case {
        const char* name;
        std::function<void(TKokubanDataItem&)> change;
        bool modifies;
    };
    const Case cases[] = {
        {"same colour", [](TKokubanDataItem& i) { i.SetKokubanColor(TKokubanColor::kcGreen); }, false},
        {"other colour", [](TKokubanDataItem& i) { i.SetKokubanColor(TKokubanColor::kcWhite); }, true},
        {"same company", [](TKokubanDataItem& i) { i.SetCompanyName(""); }, false},
        {"company", [](TKokubanDataItem& i) { i.SetCompanyName("c"); }, true},
        {"same kokuban version", [](TKokubanDataItem& i) { i.SetNewKokubanVersion(true); }, false},
        {"old kokuban version", [](TKokubanDataItem& i) { i.SetNewKokubanVersion(false); }, true},
        {"same mamezu path", [](TKokubanDataItem& i) { i.ExternalImageData().SetFilePath(""); }, false},
        {"mamezu box", [](TKokubanDataItem& i) { i.ExternalImageData().SetWidth(5); }, true},
        {"same field value", [](TKokubanDataItem& i) { i.SetKoujiName(""); }, false},
        {"field value", [](TKokubanDataItem& i) { i.SetKoujiKind("k"); }, true},
        {"field alignment",
         [](TKokubanDataItem& i) { i.KoujiNameItem()->SetValueVAlign(TKokubanVertAlign::kvalBottom); }, true},
        {"field title", [](TKokubanDataItem& i) { i.SetTitle("AlbumName", "t"); }, true},
        {"registration date", [](TKokubanDataItem& i) { i.ResetRegistDate(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(item);
        EXPECT_EQ(item.Modified(), c.modifies);
        item.ResetModified();
        EXPECT_FALSE(item.Modified());
    }
    // Case-insensitive mamezu path: a change only in case keeps the old text.
    item.ExternalImageData().SetFilePath("A.png");
    item.ResetModified();
    item.ExternalImageData().SetFilePath("a.PNG");
    EXPECT_FALSE(item.Modified());
    EXPECT_EQ(item.ExternalImageData().FilePath(), "A.png");
}

void WriteTmplXml(int32_t type, const QString& xml) {
    QDir().mkpath(GetKokubanTmplTypeFolder(type));
    testsupport::WriteFileBytes(GetKokubanTmplXmlPath(type), xml.toUtf8());
}

TEST_F(KokubanDataItem, TextFieldsFillTheFixedItems) {
    // A downloaded type with more text fields than fixed items, in no
    // particular key order.
    QString fields;
    for (int i = 0; i < 12; ++i)
        fields +=
            QStringLiteral("<_ index=\"%1\" type=\"text\" fieldname=\"t%1\" fieldtitle=\"T%1\"/>").arg(i);
    WriteTmplXml(20,
                 QStringLiteral("<kokubanTmpl type=\"20\"><fields>%1</fields></kokubanTmpl>").arg(fields));

    TKokubanDataItem wide;
    wide.SetKokubanType(20);
    for (int i = 0; i < 12; ++i)
        wide.SetValue(QStringLiteral("t%1").arg(i), QStringLiteral("v%1").arg(i));
    SaveBytes(wide, SomeLastModified);
    const int textItems[] = {2, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (int n = 0; n < 10; ++n) {
        SCOPED_TRACE(n);
        const TDataItem& fixed = wide.GetFixedItem(textItems[n]);
        EXPECT_TRUE(fixed.Use());
        EXPECT_EQ(fixed.Title(), QStringLiteral("T%1").arg(n));
        EXPECT_EQ(fixed.Value(), QStringLiteral("v%1").arg(n));
    }
    EXPECT_FALSE(wide.GetFixedItem(0).Use());

    // A built-in type fills the fixed item of the same key, whatever the case;
    // company and date have none.
    TKokubanDataItem builtIn;
    builtIn.SetKokubanType(6);
    builtIn.SetValue("designSize", "100");
    builtIn.SetValue("KoujiCompany", "ignored");
    SaveBytes(builtIn, SomeLastModified);
    EXPECT_EQ(builtIn.GetFixedItem(4).Key(), "designSize");
    EXPECT_EQ(builtIn.GetFixedItem(4).Value(), "100");
    EXPECT_EQ(builtIn.GetFixedItem(4).Title(), U("設計寸法"));
    EXPECT_TRUE(builtIn.GetFixedItem(6).Use());  // observer
    EXPECT_FALSE(builtIn.GetFixedItem(7).Use()); // exInfo5: not on type 6
    EXPECT_TRUE(builtIn.GetFixedItem(1).Use());  // AlbumName to "kind"
}

TEST_F(KokubanDataItem, JsonMembersByteForByte) {
    FixedNow now(QDateTime(QDate(2024, 1, 1), QTime(9, 0, 0)));
    TKokubanDataItem item;
    item.SetKokubanType(1);
    item.SetKokubanColor(TKokubanColor::kcWhite);
    item.SetKokubanFontSizeType(TKokubanFontSizeType::kfstBig);
    item.SetKoujiName("A\"/B");
    item.SetTitle("AlbumName", U("工種"));
    item.SetKoujiKind(U("舗装\r\n工"));
    item.AlbumNameItem()->SetValueHAlign(TKokubanHorzAlign::khalCenter);
    item.AlbumNameItem()->SetValueVAlign(TKokubanVertAlign::kvalBottom);
    item.GetDataItem("AlbumName")->ValueSpans() = {{0, 1, 2, false}}; // spans are not in the JSON

    TJSONObject board;
    item.AddJsonMembers(board);
    EXPECT_GE(item.RegistDate(), EncodeDateTime(2024, 1, 1, 9, 0, 0, 0));
    const QString at = QString::number(DateTimeToJstUnixMSec(item.RegistDate()));
    const QString expected =
        R"({"type":1,"color":1,"fSize":3,"cAt":)" + at + R"(,"uAt":)" + at +
        R"(,"items":[{"i":0,"k":"KoujiName","ty":"koujiName","ft":"\u5DE5\u4E8B\u540D","t":"\u5DE5\u4E8B\u540D","tHA":0,"tVA":0,"v":"A\"\/B","vHA":0,"vVA":0},{"i":1,"k":"AlbumName","ty":"albumName","ft":"\u5DE5\u7A2E","t":"\u5DE5\u7A2E","tHA":0,"tVA":0,"v":"\u8217\u88C5\r\n\u5DE5","vHA":1,"vVA":2},{"i":2,"k":"KoujiComment","ty":"comment","ft":"","t":"","tHA":0,"tVA":0,"v":"","vHA":0,"vVA":0},{"i":3,"k":"KoujiCompany","ty":"company","ft":"\u65BD\u5DE5\u8005","t":"\u65BD\u5DE5\u8005","tHA":0,"tVA":0,"v":"","vHA":0,"vVA":0},{"i":4,"k":"date","ty":"date","ft":"\u64AE\u5F71\u65E5","t":"\u64AE\u5F71\u65E5","tHA":0,"tVA":0,"v":"","vHA":0,"vVA":0}]})";
    EXPECT_EQ(board.ToJSON().toStdString(), expected.toStdString());

    // Each board object gets a new registration time.
    const TDateTime first = item.RegistDate();
    TJSONObject again;
    item.AddJsonMembers(again);
    EXPECT_GT(item.RegistDate(), first);
}

TEST_F(KokubanDataItem, Files) {
    TempDir dir;
    const QString path = dir.File("KokubanData.kd");
    TKokubanDataItem item;
    FillType5(item);
    item.SaveToFile(path);
    EXPECT_GT(item.LastModified(), 0); // saved with last-modified 0: the current time
    TKokubanDataItem back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.KoujiName(), item.KoujiName());
    EXPECT_EQ(back.CreatedKey(), item.CreatedKey());

    // A record that cannot be written leaves the file as it was.
    const QByteArray before = testsupport::ReadFileBytes(path);
    item.SetCompanyName(QString(70000, u'x'));
    EXPECT_THROW(item.SaveToFile(path), EKokubanDataError);
    EXPECT_EQ(testsupport::ReadFileBytes(path), before);

    EXPECT_THROW(back.LoadFromFile(dir.File("missing.kd")), EFOpenError);
    testsupport::WriteFileBytes(dir.File("short.kd"), before.left(40));
    EXPECT_THROW(back.LoadFromFile(dir.File("short.kd")), EKokubanDataError);
    EXPECT_EQ(back.KoujiName(), item.KoujiName());
}

TEST_F(KokubanDataItem, Entries) {
    TKokubanData none(nullptr);
    EXPECT_EQ(none.KokubanDataType(), TKokubanDataType::kdtNew);
    EXPECT_EQ(none.KokubanType(), -1);
    EXPECT_EQ(none.KokubanColor(), TKokubanColor::kcGreen);
    EXPECT_EQ(none.KoujiName(), "");
    EXPECT_EQ(none.CreatedKey(), "");
    EXPECT_FALSE(none.Modified());
    none.SetDelete(true);
    EXPECT_TRUE(none.Modified());
    none.ResetModified();
    EXPECT_FALSE(none.Delete());

    auto owned = std::make_unique<TKokubanDataItem>();
    owned->SetKokubanType(2);
    owned->SetKokubanColor(TKokubanColor::kcJetBlack);
    owned->SetKoujiName("K");
    TKokubanData entry(std::move(owned));
    EXPECT_EQ(entry.KokubanType(), 2);
    EXPECT_EQ(entry.KokubanColor(), TKokubanColor::kcJetBlack);
    EXPECT_EQ(entry.KoujiName(), "K");
    EXPECT_EQ(entry.CreatedKey(), entry.KokubanDataItem()->CreatedKey());
    EXPECT_TRUE(entry.Modified());
    entry.ResetModified();
    EXPECT_FALSE(entry.Modified());
    entry.KokubanDataItem()->SetValue("AlbumName", "x");
    EXPECT_TRUE(entry.Modified());

    struct Case {
        int32_t index;
        int32_t type;
        TKokubanColor color;
    };
    const Case cases[] = {
        {0, 0, TKokubanColor::kcGreen},    {13, 13, TKokubanColor::kcGreen},
        {14, 0, TKokubanColor::kcWhite},   {33, 5, TKokubanColor::kcJetBlack},
        {55, 13, TKokubanColor::kcYellow}, {56, 0, TKokubanColor::kcGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(TKokubanData::KokubanIndexToType(c.index), c.type);
        EXPECT_EQ(TKokubanData::KokubanIndexToColor(c.index), c.color);
    }
}

} // namespace
