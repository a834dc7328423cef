// The plan of target albums: the line rules that file a photo, the albums the
// photos fall into, and the history of the user's ticks.

#include "album/UnitBoxItems.h"
#include "album/UnitRegistAlbums.h"

#include "ScopedLog.h"
#include "TestSupport.h"
#include "foundation/UnitAppConfig.h"
#include "platform/Encoding.h"

#include <QCollator>
#include <QDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

using T = TAlbumRegistType;
using testsupport::IsolatedHome;
using testsupport::ReadFileBytes;
using testsupport::ScopedLog;
using testsupport::Utf16Le;
using testsupport::WriteFileBytes;

// This text fills an empty level in the hierarchy lines. Album names and box texts use 無題 for the
// same purpose.
const QString NotSet = QStringLiteral("（未設定）");

// The second field supplies the album name. The third supplies the second half of a box line, as
// in 舗装工-表層工.
std::unique_ptr<TKoujiInfoItem> Photo(const QString& album, const QString& third = QString()) {
    auto item = std::make_unique<TKoujiInfoItem>();
    item->AddField(
        std::make_unique<TKoujiInfoField>(0, TKokubanFieldType::kftKoujiName, "k", "工事名", "第1工区"));
    item->AddField(std::make_unique<TKoujiInfoField>(1, TKokubanFieldType::kftAlbumName, "a", "工種", album));
    item->AddField(std::make_unique<TKoujiInfoField>(2, TKokubanFieldType::kftText, "t", "種別", third));
    return item;
}

// A public-standard photo with its five hierarchy texts.
std::unique_ptr<TKoujiInfoItem> CalsPhoto(const QStringList& texts) {
    auto item = std::make_unique<TKoujiInfoItem>();
    TOrganizeInfoTexts organize;
    // Fewer than five texts may be given, and the levels after them stay empty.
    for (int i = 0; i < texts.size(); ++i)
        organize[size_t(i)] = texts[i];
    item->SetOrganizeInfoTexts(organize);
    item->SetIsCals(true);
    return item;
}

// The history file stores its numbers in little-endian order, so the bytes are laid out explicitly
// and do not depend on the machine.
QByteArray Int32(int32_t value) {
    char bytes[4];
    qToLittleEndian<int32_t>(value, bytes);
    return QByteArray(bytes, 4);
}

// One entry of the newer history layout.
QByteArray Entry(const QString& text, bool needRegist) {
    // The length counts UTF-16 units, not bytes: "舗装工\r\n" has length 5 and takes 10 bytes, so the
    // whole entry is 4 + 10 + 1 = 15 bytes long.
    return Int32(int32_t(text.size())) + Utf16Le(text) + char(needRegist ? 1 : 0);
}

QStringList AlbumTexts(const TRegistAlbums& plan) {
    std::vector<TRegistAlbum*> albums;
    plan.ListupAlbums(albums);
    QStringList texts;
    for (const TRegistAlbum* album : albums)
        texts << album->KaisouText();
    return texts;
}

// The ticks come in the order of ListupAlbums, the same as in AlbumTexts, so a position means the
// same album in both lists.
QList<bool> Ticks(const TRegistAlbums& plan) {
    std::vector<TRegistAlbum*> albums;
    plan.ListupAlbums(albums);
    QList<bool> ticks;
    for (const TRegistAlbum* album : albums)
        ticks << album->NeedRegist();
    return ticks;
}

TEST(RegistAlbumLines, GeneralTypesFileAPhotoUnderItsAlbumName) {
    // These two lengths lie on either side of the width limit of 127 full-width characters, which
    // is 254 half-width ones. 200 half-width letters fit, while 130 full-width characters need 260
    // and are cut.
    const QString longHalf(200, u'a');
    const QString longFull(130, u'舗');
    // One character made of two UTF-16 units. 130 of them are 260 units, and the cut has to leave
    // 127 whole pairs, or 254 units, without splitting one.
    const QString pair = QString::fromUtf16(u"\U0002000B");
    struct Case {
        const char* what;
        QString album;
        QString third;
        bool useBox;
        QStringList lines;
    };
    // Trimming takes off the ordinary blank but keeps the full-width one (U+3000), so a name that
    // ends in it stays a different line. The box cases also show that an empty or blank third name
    // becomes 無題 in the second line.
    const Case cases[] = {
        {"the album name", "舗装工", "表層工", false, {"舗装工"}},
        {"trimmed", " 舗装工\u3000", "", false, {"舗装工\u3000"}},
        {"no album name", "", "", false, {"無題"}},
        // A line of blanks would be an album the album program never finds again.
        {"only blanks", "   ", "", false, {"無題"}},
        {"cut to 127 characters", longHalf, "", false, {longHalf.left(127)}},
        {"a surrogate pair is one character", pair.repeated(130), "", false, {pair.repeated(127)}},
        {"box: name, then name and third name", "舗装工", "表層工", true, {"舗装工", "舗装工-表層工"}},
        {"box without third name", "舗装工", " ", true, {"舗装工", "舗装工-無題"}},
        {"box without album name", "", "表層工", true, {"無題", "無題-表層工"}},
        // The first line is cut by width (127 full-width characters), the second by count.
        {"box with a long half-width name", longHalf, "x", true, {longHalf, longHalf.left(127)}},
        {"box with a long full-width name", longFull, "x", true, {longFull.left(127), longFull.left(127)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetAlbumKaisouLines(*Photo(c.album, c.third), c.useBox), c.lines);
    }
}

TEST(RegistAlbumLines, PublicStandardTypesFollowTheHierarchyToTheirDepth) {
    const QStringList all{"写真-大分類", "写真区分", "工種", "種別", "細別"};
    struct Case {
        const char* what;
        T type;
        bool eizen;
        QStringList texts;
        QStringList lines;
    };
    // The depth is 2 for kubun, 3 for koushu, 4 for shubetu and 5 for saibetu. Building works go
    // one level less deep, except saibetu, which drops from 5 to 3. Levels without a text are
    // filled up to that depth, so two texts under saibetu still give five lines.
    const Case cases[] = {
        {"saibetu with two texts", T::artCalsSaibetu, false, {"D", "K"}, {"D", "K", NotSet, NotSet, NotSet}},
        {"saibetu, building works", T::artCalsSaibetu, true, all, all.mid(0, 3)},
        {"kubun, building works: one line", T::artCalsKubun, true, all, {"写真-大分類"}},
        {"kubun", T::artCalsKubun, false, all, all.mid(0, 2)},
        {"koushu", T::artCalsKoushu, false, all, all.mid(0, 3)},
        {"koushu, building works", T::artCalsKoushu, true, all, all.mid(0, 2)},
        {"shubetu", T::artCalsShubetu, false, all, all.mid(0, 4)},
        {"shubetu, building works", T::artCalsShubetu, true, all, all.mid(0, 3)},
        {"gaps are named", T::artCalsShubetu, false, {"", "K", "", "S"}, {NotSet, "K", NotSet, "S"}},
        {"no texts at all", T::artCalsKubun, true, {}, {NotSet}},
        // Outside the public-standard types the last text decides the depth.
        {"general type: down to the last text", T::artNormal, false, {"D", "", "C"}, {"D", NotSet, "C"}},
        {"general type without texts", T::artBox, false, {}, {NotSet}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetCalsKaisouLines(*CalsPhoto(c.texts), c.type, c.eizen), c.lines);
    }
}

TEST(RegistAlbumLines, PublicStandardAlbumNames) {
    const QStringList all{"大分類", "区分", "工種", "種別", "細別"};
    struct Case {
        T type;
        bool eizen;
        QString named;   // with all five texts
        QString unnamed; // with none
    };
    // For building works the name comes from one level higher, so koushu takes 区分 instead of 工種.
    // The saibetu name joins the last two levels in both cases. Without a text, each type has its
    // own untitled name.
    const Case cases[] = {
        {T::artCalsKoushu, false, "工種", "工種無題"},
        {T::artCalsKoushu, true, "区分", "施工状況無題"},
        {T::artCalsShubetu, false, "種別", "種別無題"},
        {T::artCalsShubetu, true, "工種", "詳細無題"},
        {T::artCalsKubun, false, "区分", "区分無題"},
        {T::artCalsKubun, true, "大分類", "工事種目無題"},
        {T::artCalsSaibetu, false, "種別-細別", "種別無題-細別無題"},
        {T::artCalsSaibetu, true, "種別-細別", "種別無題-細別無題"},
    };
    for (const Case& c : cases) {
        // The number in a failure message is the type times ten, plus one for building works.
        SCOPED_TRACE(int(c.type) * 10 + c.eizen);
        EXPECT_EQ(GetCalsAlbumName(*CalsPhoto(all), c.type, c.eizen), c.named);
        EXPECT_EQ(GetCalsAlbumName(*CalsPhoto({}), c.type, c.eizen), c.unnamed);
    }
    // The two halves of a saibetu name are filled in separately, so the one that is present is
    // kept beside the placeholder.
    EXPECT_EQ(GetCalsAlbumName(*CalsPhoto({"", "", "", "", "細別"}), T::artCalsSaibetu, false),
              "種別無題-細別");

    for (const T type : {T::artNormal, T::artBox}) {
        try {
            GetCalsAlbumName(*CalsPhoto(all), type, false);
            // This line is reached only if the call did not throw. An exception of another type is
            // not caught here and fails the test as well.
            ADD_FAILURE() << "no error for a general type";
        } catch (const TRegistAlbums::EInnerError& e) {
            EXPECT_EQ(e.ClassName(), "EInnerError");
            EXPECT_EQ(e.Message(), "not cals.");
        }
    }
}

TEST(RegistAlbumLines, BoxTextTakesTheTypesLevels) {
    struct Case {
        const char* what;
        QString kaisouText;
        T type;
        bool eizen;
        QString boxText;
    };
    // The box text stops short of the full hierarchy and has no line break at its end. Levels
    // missing from the album's text are filled with 無題: saibetu needs three, so "A", "B" becomes
    // A, B, 無題.
    const Case cases[] = {
        {"box: the first line", "舗装工\r\n舗装工-表層工\r\n", T::artBox, false, "舗装工"},
        {"koushu: two levels", "D\r\nK\r\nS\r\n", T::artCalsKoushu, false, "D\r\nK"},
        {"koushu, building works: one", "D\r\nK\r\nS\r\n", T::artCalsKoushu, true, "D"},
        {"shubetu: two levels", "D\r\nK\r\nS\r\nT\r\n", T::artCalsShubetu, false, "D\r\nK"},
        {"saibetu: three levels", "A\r\nB\r\n", T::artCalsSaibetu, false, "A\r\nB\r\n無題"},
        {"saibetu on no lines", "", T::artCalsSaibetu, true, "無題\r\n無題\r\n無題"},
        {"general: no box text", "A\r\nB\r\n", T::artNormal, false, ""},
        {"kubun: no box text", "A\r\nB\r\n", T::artCalsKubun, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRegistAlbum album(c.kaisouText, QString());
        // The box text is worked out from the hierarchy text alone, so no photo has to be in the
        // album.
        album.MakeBoxText(c.type, c.eizen);
        EXPECT_EQ(album.BoxText(), c.boxText);
    }
}

TEST(RegistAlbumLines, HierarchyTextsNeverCompareEqualWhenTheyDiffer) {
    // The Japanese order sees half-width and full-width kana, and an ignorable
    // character, as the same text; the albums must still stay apart.
    const QCollator japanese(QLocale(QLocale::Japanese, QLocale::Japan));
    // The pairs are kana in half and full width, an invisible character, letter case, and a text
    // that is the start of the other.
    const std::pair<QString, QString> pairs[] = {
        {"ｶﾝｶﾞｲ\r\n", "カンガイ\r\n"},
        {QString::fromUtf16(u"A\u200B\r\n"), "A\r\n"},
        {"a\r\n", "A\r\n"},
        {"舗装工\r\n", "舗装工\r\n表層\r\n"},
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(a.toStdString());
        const int ab = CompareKaisouText(a, b, &japanese);
        // A result of 0 would merge two different albums into one, so a tie in the Japanese order
        // has to be decided by some further comparison.
        EXPECT_NE(ab, 0);
        // Swapping the two texts must turn the sign round. Sorting needs this, since an order that
        // contradicts itself could lose or repeat albums.
        EXPECT_EQ(ab<0, CompareKaisouText(b, a, &japanese)> 0);
        EXPECT_EQ(CompareKaisouText(a, a, &japanese), 0);
        // The collator is optional, and without it different texts must still differ.
        EXPECT_NE(CompareKaisouText(a, b), 0);
    }
}

TEST(RegistAlbums, PhotosFallIntoSortedAlbums) {
    std::vector<std::unique_ptr<TKoujiInfoItem>> photos;
    photos.push_back(Photo("舗装工"));
    photos.push_back(Photo("区画線工"));
    photos.push_back(Photo(" 舗装工 "));
    photos.push_back(Photo(""));
    std::vector<TKoujiInfoItem*> items;
    for (const auto& photo : photos)
        items.push_back(photo.get());
    // The album for 舗装工 must hold two photos in the end, the first and the third: adding the same
    // pointer again is ignored.
    items.push_back(photos[0].get()); // the same photo twice

    // The home folder has to be replaced before the plan is made, because making it reads the
    // history file, and a real one could change the ticks expected below.
    IsolatedHome home;
    const auto plan = CreateRegistAlbums("第1工区", items, T::artNormal, nullptr, false);
    // Five items give three albums. The blanks around the third name do not make a new one, and
    // the empty name goes to 無題. The order matches the code points of the first characters:
    // U+533A, U+7121, U+8217.
    EXPECT_EQ(AlbumTexts(*plan), (QStringList{"区画線工\r\n", "無題\r\n", "舗装工\r\n"}));
    std::vector<TRegistAlbum*> albums;
    ASSERT_EQ(plan->ListupAlbums(albums), 3);
    EXPECT_EQ(albums[2]->Items(), (std::vector<TKoujiInfoItem*>{photos[0].get(), photos[2].get()}));
    EXPECT_EQ(albums[2]->AlbumName(), "舗装工");
    EXPECT_EQ(albums[2]->GetKaisou(0), "舗装工");
    EXPECT_EQ(albums[2]->GetKaisou(1), "");
    EXPECT_EQ(albums[2]->BoxText(), "");
    // Without a history every album is ticked.
    EXPECT_EQ(Ticks(*plan), (QList<bool>{true, true, true}));
    EXPECT_TRUE(plan->HasRegistAlbum());

    // Unticking an album does not reach its photos by itself. SetNeedRegistData copies the tick to
    // them, so it has to run before their flags are read.
    albums[2]->SetNeedRegist(false);
    plan->SetNeedRegistData();
    EXPECT_FALSE(photos[0]->NeedRegistAlbum());
    EXPECT_FALSE(photos[2]->NeedRegistAlbum());
    EXPECT_TRUE(photos[1]->NeedRegistAlbum());
    albums[0]->SetNeedRegist(false);
    albums[1]->SetNeedRegist(false);
    // HasRegistAlbum looks at the albums' ticks directly and turns false once the last one is off,
    // with no further call of SetNeedRegistData.
    EXPECT_FALSE(plan->HasRegistAlbum());
}

TEST(RegistAlbums, PublicStandardAlbumsCarryTheirNameAndBoxText) {
    const auto a = CalsPhoto({"D", "区分A", "工種A", "種別A"});
    const auto b = CalsPhoto({"D", "区分A", "工種A", "種別B"});
    const auto c = CalsPhoto({"D", "区分B", "", "種別A"});
    // At this type the hierarchy ends with the third text. The first two photos differ only in the
    // fourth, so they share an album, while the third has another 区分 and gets its own.
    TRegistAlbums plan("第1工区", T::artCalsKoushu, false, nullptr);
    for (TKoujiInfoItem* item : {a.get(), b.get(), c.get()})
        plan.AddKoiujiInfoItem(item);
    std::vector<TRegistAlbum*> albums;
    ASSERT_EQ(plan.ListupAlbums(albums), 2);
    EXPECT_EQ(albums[0]->KaisouText(), "D\r\n区分A\r\n工種A\r\n");
    EXPECT_EQ(albums[0]->AlbumName(), "工種A");
    EXPECT_EQ(albums[0]->Items().size(), 2u);
    EXPECT_EQ(albums[0]->BoxText(), "D\r\n区分A");
    EXPECT_EQ(albums[1]->KaisouText(), "D\r\n区分B\r\n（未設定）\r\n");
    // The same empty level is shown in two ways: （未設定） in the hierarchy text, but 工種無題 in the
    // album name.
    EXPECT_EQ(albums[1]->AlbumName(), "工種無題");
}

TEST(RegistAlbums, BoxesWithSubBoxesGiveTwoLines) {
    TBoxItems boxes;
    // The list is still empty and the result is used at once, so the true here has to make the
    // missing item.
    boxes.FindItem("舗装工", true)->SetUseBox(true);
    boxes.FindItem("区画線工", true);
    // The box for photos without an album name is kept under the empty name, not under 無題, the
    // text its line shows.
    boxes.FindItem("", true)->SetUseBox(true);
    const auto paving = Photo("舗装工", "表層工");
    const auto lines = Photo("区画線工", "外側線");
    const auto untitled = Photo("", "路盤工");

    TRegistAlbums plan("第1工区", T::artBox, false, &boxes);
    for (TKoujiInfoItem* item : {paving.get(), lines.get(), untitled.get()})
        plan.AddKoiujiInfoItem(item);
    // 区画線工 has a box too, but its use was not switched on, so it gets one line. The other two get
    // a second line with the third name.
    EXPECT_EQ(AlbumTexts(plan),
              (QStringList{"区画線工\r\n", "無題\r\n無題-路盤工\r\n", "舗装工\r\n舗装工-表層工\r\n"}));
    std::vector<TRegistAlbum*> albums;
    plan.ListupAlbums(albums);
    EXPECT_EQ(albums[2]->BoxText(), "舗装工");
    // The album is named after its last line, while the box text is its first.
    EXPECT_EQ(albums[2]->AlbumName(), "舗装工-表層工");

    // Only the box type uses boxes.
    TRegistAlbums general("第1工区", T::artNormal, false, &boxes);
    general.AddKoiujiInfoItem(paving.get());
    EXPECT_EQ(AlbumTexts(general), QStringList{"舗装工\r\n"});
}

// The fixture gives each test its own home folder and the same three photos. Plans hold plain
// pointers to these photos, so a plan must not outlive the fixture. A test that needs a given
// history writes it before MakePlan, because the file is read while the plan is made.
class RegistHistory : public ::testing::Test {
protected:
    // A plan of three albums: 区画線工, 舗装工, 路盤工.
    std::unique_ptr<TRegistAlbums> MakePlan(T type = T::artNormal) {
        std::vector<TKoujiInfoItem*> items;
        for (const auto& photo : photos)
            items.push_back(photo.get());
        return CreateRegistAlbums(kouji, items, type, nullptr, false);
    }
    QString HistoryFile(T type = T::artNormal) const { return TRegistAlbums::HistoryFileName(kouji, type); }
    // This writes the file of the general type, the one MakePlan reads when called without an
    // argument. A plan of another type would not see these bytes.
    void WriteHistory(const QByteArray& bytes) {
        QDir().mkpath(GetRegistHistoryFolder());
        WriteFileBytes(HistoryFile(), bytes);
    }

    IsolatedHome home;
    const QString kouji = QStringLiteral("第1工区");
    // The photos are not in the plan's order: 舗装工 comes first here but is album 1 after sorting,
    // and 区画線工 is album 0.
    std::vector<std::unique_ptr<TKoujiInfoItem>> photos = [] {
        std::vector<std::unique_ptr<TKoujiInfoItem>> list;
        for (const char* name : {"舗装工", "区画線工", "路盤工"})
            list.push_back(Photo(QString::fromUtf8(name)));
        return list;
    }();
};

TEST_F(RegistHistory, FileNameOfAKoujiAndSortingType) {
    const QString folder = GetRegistHistoryFolder() + "/";
    // The type's number is part of the extension, which is how the sorting types of one koujiname
    // keep separate files.
    EXPECT_EQ(TRegistAlbums::HistoryFileName("第1工区", T::artNormal), folder + "第1工区.his_0");
    EXPECT_EQ(TRegistAlbums::HistoryFileName("第1工区", T::artCalsSaibetu), folder + "第1工区.his_5");
    // Each character that a file name cannot hold becomes one hyphen. The eight after the D,
    // including the line break and the tab, give eight hyphens.
    EXPECT_EQ(TRegistAlbums::HistoryFileName("A/B:C*\"D\r\n\t|<>?\\", T::artBox),
              folder + "A-B-C--D--------.his_1");
    // Dots are kept and only the slash is replaced, so the result is one file name and not a path
    // that leads upwards.
    EXPECT_EQ(TRegistAlbums::HistoryFileName("../..", T::artBox), folder + "..-...his_1");
}

TEST_F(RegistHistory, SavedTicksAreWrittenAndReadBack) {
    auto plan = MakePlan();
    std::vector<TRegistAlbum*> albums;
    plan->ListupAlbums(albums);
    albums[1]->SetNeedRegist(false); // 舗装工
    plan->SaveHistory();
    // The newer layout starts with -1, then the number of entries, then the entries in the plan's
    // order.
    EXPECT_EQ(ReadFileBytes(HistoryFile()), Int32(-1) + Int32(3) + Entry("区画線工\r\n", true) +
                                                Entry("舗装工\r\n", false) + Entry("路盤工\r\n", true));

    // Another sorting type keeps its own history.
    EXPECT_EQ(Ticks(*MakePlan(T::artBox)), (QList<bool>{true, true, true}));
    // A new plan of the same type takes up the saved ticks, so 舗装工 starts unticked.
    EXPECT_EQ(Ticks(*MakePlan()), (QList<bool>{true, false, true}));
}

TEST_F(RegistHistory, AnAlbumTheHistoryDoesNotKnowStartsUnticked) {
    WriteHistory(Int32(-1) + Int32(3) + Entry("区画線工\r\n", true) + Entry("他の工種\r\n", true) +
                 Entry("区画線工\r\n", false)); // a repeated text: the later entry counts
    auto plan = MakePlan();
    // 区画線工 is off because its later entry says so, and the other two because the history does not
    // list them. With no history file at all, the three would start ticked.
    EXPECT_EQ(Ticks(*plan), (QList<bool>{false, false, false}));
    // Three entries were read, but the repeated text overwrites its first entry, so two remain.
    ASSERT_EQ(plan->Histories().size(), 2u);

    // Saving keeps the entry of the album that is not in the plan.
    std::vector<TRegistAlbum*> albums;
    plan->ListupAlbums(albums);
    albums[2]->SetNeedRegist(true);
    plan->SaveHistory();
    // The count is four: the one entry without an album in the plan comes first, then the three
    // albums in their order with their present ticks.
    EXPECT_EQ(ReadFileBytes(HistoryFile()), Int32(-1) + Int32(4) + Entry("他の工種\r\n", true) +
                                                Entry("区画線工\r\n", false) + Entry("舗装工\r\n", false) +
                                                Entry("路盤工\r\n", true));
}

TEST_F(RegistHistory, TheOlderLayoutIsReadAndReplacedByTheNewer) {
    // In the older layout the length counts bytes in the system code page, not UTF-16 units.
    const auto ansi = [](const QString& text, bool needRegist) {
        const QByteArray bytes = TEncoding::ANSI()->GetBytes(text);
        return Int32(int32_t(bytes.size())) + bytes + char(needRegist ? 1 : 0);
    };
    // The older file has no marker and starts straight with its count. A first number of -1 is
    // therefore what tells the newer layout from it.
    WriteHistory(Int32(2) + ansi("舗装工\r\n", false) + ansi("路盤工\r\n", true));
    auto plan = MakePlan();
    EXPECT_EQ(Ticks(*plan), (QList<bool>{false, false, true}));
    // Saving does not keep the layout that was read: the file is written again with the marker and
    // UTF-16 text.
    plan->SaveHistory();
    EXPECT_EQ(ReadFileBytes(HistoryFile()), Int32(-1) + Int32(3) + Entry("区画線工\r\n", false) +
                                                Entry("舗装工\r\n", false) + Entry("路盤工\r\n", true));
}

TEST_F(RegistHistory, ADamagedFileKeepsWhatWasReadAndTheTicks) {
    // The good entry is unticked on purpose. If it were applied before the damage is noticed, the
    // tick of 舗装工 would turn false and the check below would fail.
    const QByteArray good = Entry("舗装工\r\n", false);
    struct Case {
        const char* what;
        QByteArray bytes;
        int entriesKept;
    };
    // A count that the remaining bytes cannot hold is refused before any entry is read, so even
    // the good entry is not kept there. A bad length is found only on reaching that entry, so the
    // one before it stays. 0x7FFFFFFF units would be -2 bytes in 32-bit arithmetic, so the length
    // has to be checked without that overflow.
    const Case cases[] = {
        {"an empty file", {}, 0},
        {"a cut marker", QByteArray("\xFF\xFF", 2), 0},
        {"no count after the marker", Int32(-1), 0},
        {"a negative count", Int32(-1) + Int32(-5), 0},
        {"a negative count in the older layout", Int32(-2), 0},
        {"more entries than bytes", Int32(-1) + Int32(0x7FFFFFFF) + good, 0},
        {"a negative length", Int32(-1) + Int32(2) + good + Int32(-1) + char(1), 1},
        {"a length beyond the end", Int32(-1) + Int32(2) + good + Int32(1000) + Utf16Le("路盤工") + char(1),
         1},
        {"a length that overflows when doubled", Int32(-1) + Int32(2) + good + Int32(0x7FFFFFFF) + char(1),
         1},
        {"no flag byte", Int32(-1) + Int32(2) + good + Int32(3) + Utf16Le("路盤工"), 1},
        {"an older-layout length beyond the end", Int32(2) + Int32(3) + "abc" + char(0) + Int32(99) + "x", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log has to be caught before the plan is made, since the failed reading is reported
        // during that step.
        ScopedLog log;
        WriteHistory(c.bytes);
        auto plan = MakePlan();
        // The entries read before the damage stay in the history, although they do not change the
        // plan's ticks.
        EXPECT_EQ(int(plan->Histories().size()), c.entriesKept);
        // The ticks stay as they were before the reading.
        EXPECT_EQ(Ticks(*plan), (QList<bool>{true, true, true}));
        EXPECT_TRUE(log.Text().contains(
            "TRegistAlbums\tLoadHistory failed. (EHistoryFileError raised : The history file is damaged.)"))
            << log.Text().toStdString();
    }
}

TEST_F(RegistHistory, AFailedSaveIsLoggedAndRaisesNothing) {
    ScopedLog log;
    QDir().mkpath(GetAppDataFolder());
    // An ordinary file takes the folder's place, so the history file cannot be created inside it.
    // The parent folder is made first so that this file can be written.
    WriteFileBytes(GetRegistHistoryFolder(), "not a folder");
    auto plan = MakePlan();
    // An exception here would end the test as a failure, so the plain call also checks that
    // nothing is raised.
    plan->SaveHistory();
    EXPECT_TRUE(
        log.Text().contains("TRegistAlbums\tSaveHistory failed. (EFCreateError raised : Cannot create file"))
        << log.Text().toStdString();
}

TEST(RegistHistoryFile, ReadsWhatItWrites) {
    // The entries cover an empty text, an ordinary one and one with a surrogate pair. The pair
    // counts as two units, so the last length is 2 + 1 + 2 = 5.
    const std::vector<TRegistHistory> entries{
        {"", true}, {"舗装工\r\n", false}, {QString::fromUtf16(u"\U0002000B工\r\n"), true}};
    const QByteArray bytes = TRegistHistoryFile::Write(entries);
    EXPECT_EQ(bytes, Int32(-1) + Int32(3) + Int32(0) + char(1) + Entry("舗装工\r\n", false) + Int32(5) +
                         Utf16Le(QString::fromUtf16(u"\U0002000B工\r\n")) + char(1));
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes);
    // Writing leaves the position at the end, and Read starts at the current position, so without
    // this step it would find no bytes.
    stream.SetPosition(0);
    std::vector<TRegistHistory> read;
    TRegistHistoryFile::Read(stream, [&](const QString& text, bool tick) { read.push_back({text, tick}); });
    // ASSERT ends the test on a wrong count, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(read.size(), entries.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].KaisouText, entries[i].KaisouText);
        EXPECT_EQ(read[i].NeedRegist, entries[i].NeedRegist);
    }
}

} // namespace

// The plan, the box plan and the registration file a photo under one name:
// blanks around the album name do not make another album.
TEST(RegistAlbumNames, BoxNameOfAnAlbumName) {
    EXPECT_EQ(AlbumBoxName(QStringLiteral("  土工 ")), QStringLiteral("土工"));
    EXPECT_EQ(AlbumBoxName(QStringLiteral("土工")), QStringLiteral("土工"));
    // A blank name becomes an empty one and not 無題. Qt treats a null and an empty QString as
    // equal, so this does not tell which of the two comes back.
    EXPECT_EQ(AlbumBoxName(QStringLiteral("   ")), QString());
    EXPECT_EQ(AlbumBoxName(QString()), QString());
}
