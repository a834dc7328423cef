// The album program's files as the system reads and writes them.

#include "album/UnitOstrabelBookShelf.h"

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "standins/OstrabelInstall.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

namespace files = standins::OstrabelFiles;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::Utf16Le;
using testsupport::WriteFileBytes;

const QByteArray Utf16Mark("\xFF\xFE", 2);

TEST(Kijun, TestsOnTheKijunNumber) {
    using G = TOstrabelKijunGroup;
    struct Case {
        int32_t number;
        G group;
        bool cals, eizen, oldEizen, newEizen, nexco, normalDoboku, normalKentiku;
    };
    // Unknown numbers such as 0 and 999 fail every test. The two normal numbers are not cals,
    // while those of the other three groups are, even 581, which passes no further test. Old and
    // new do not cover the building numbers between them: 4 is old, 31 is new, and 28 is neither.
    // Nor does the group decide IsNexco: 90 and 802 pass, 306 of the same group does not.
    const Case cases[] = {
        {0, G::gkgUnknown, false, false, false, false, false, false, false},
        {999, G::gkgUnknown, false, false, false, false, false, false, false},
        {9, G::gkgNormal, false, false, false, false, false, true, false},
        {76, G::gkgNormal, false, false, false, false, false, false, true},
        {4, G::gkgKokudo, true, true, true, false, false, false, false},
        {28, G::gkgKokudo, true, true, false, false, false, false, false},
        {31, G::gkgKokudo, true, true, false, true, false, false, false},
        {581, G::gkgKokudo, true, false, false, false, false, false, false},
        {15, G::gkgNourin, true, false, false, false, false, false, false},
        {81, G::gkgNourin, true, false, false, false, false, false, false},
        {90, G::gkgKousoku, true, false, false, false, true, false, false},
        {306, G::gkgKousoku, true, false, false, false, false, false, false},
        {802, G::gkgKousoku, true, false, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(TOstrabelBookShelf::NumberToKijunGroup(c.number), c.group);
        EXPECT_EQ(TOstrabelBookShelf::IsCals(c.number), c.cals);
        EXPECT_EQ(TOstrabelBookShelf::IsEizen(c.number), c.eizen);
        EXPECT_EQ(TOstrabelBookShelf::IsOldEizen(c.number), c.oldEizen);
        EXPECT_EQ(TOstrabelBookShelf::IsNewEizen(c.number), c.newEizen);
        EXPECT_EQ(TOstrabelBookShelf::IsNexco(c.number), c.nexco);
        EXPECT_EQ(TOstrabelBookShelf::IsNormalDoboku(c.number), c.normalDoboku);
        EXPECT_EQ(TOstrabelBookShelf::IsNormalKentiku(c.number), c.normalKentiku);
    }
    EXPECT_EQ(TOstrabelBookShelf::NumberToKijunName(561), "国交省 工事 一般土木 H28.3");
    EXPECT_EQ(TOstrabelBookShelf::NumberToKijunType(561), TOstrabelKijunType::gktKokudoDobokuK);
    // A number without a name gives an empty text, not an error.
    EXPECT_EQ(TOstrabelBookShelf::NumberToKijunName(10), "");
    EXPECT_EQ(TOstrabelBookShelf::KijunTypeToKijunGroup(TOstrabelKijunType::gktNourinKikaiS), G::gkgNourin);
    EXPECT_EQ(TOstrabelBookShelf::KijunTypeToKijunGroup(TOstrabelKijunType::gktKousokuDobokuK),
              G::gkgKousoku);
}

// Holds expected and loaded values alike. Both are filled by position, so the order of the members
// counts, the orderer before the contractor. The defaults are what an absent element leaves.
struct KoujiValues {
    int32_t kijunNo = 0;
    int32_t nendo = 0;
    QString koujiId, hachusha, juchuusha;
    TDateTime start = 0, finish = 0;
};

// Writes the bytes as the KOUJI.XML of a fresh folder and reads them through a bookshelf. There is
// no BKSPROF.DAT, so the bookshelf folder itself is the data folder. The result holds its own
// values, as the folder and the shelf end here.
KoujiValues LoadKouji(const QByteArray& koujiXml) {
    TempDir dir;
    WriteFileBytes(dir.File("data1/KOUJI.XML"), koujiXml);
    TOstrabelBookShelf shelf(dir.File("data1"));
    shelf.LoadData();
    return {shelf.KijunNo(),   shelf.Nendo(),   shelf.KoujiId(), shelf.Hachusha(),
            shelf.Juchuusha(), shelf.StartDT(), shelf.FinishDT()};
}

TEST(BookShelfFiles, KoujiXmlValuesAndFallbacks) {
    using Elements = QList<std::pair<QString, QString>>;
    // The period comes from one pair of elements. "2024041" has seven digits and "20250231" is no
    // calendar day, so with both bad the performance period is taken. With one valid start the
    // work period is kept: the bad finish stays 0, although 履行期間-完了 holds a good date.
    const TDateTime apr1 = EncodeDateTime(2024, 4, 1);
    const TDateTime mar31 = EncodeDateTime(2025, 3, 31);
    struct Case {
        const char* what;
        // A list of pairs and not a map, so the elements go into the file in the order written
        // here.
        Elements elements;
        KoujiValues expected;
    };
    // An empty first choice counts as absent: 工事番号 gives way to 設計書コード, and likewise for orderer
    // and contractor. The orderer's three classes are joined by blanks and trimmed at the ends
    // alone, so an empty middle one leaves two blanks in "国  局". Text that is no number gives 0.
    // Named, hexadecimal and decimal references are resolved, while the unknown &bad; stays as it
    // is.
    const Case cases[] = {
        {"all first choices",
         {{"電子納品基準案", "561"},
          {"発注年度", "2024"},
          {"工事番号", "K-1"},
          {"設計書コード", "D-1"},
          {"工期開始日", "20240401"},
          {"工期終了日", "20250331"},
          {"履行期間-着手", "20200101"},
          {"発注者名称", "関東地方整備局"},
          {"発注者機関事務所名", "事務所"},
          {"受注者名", "山田建設"},
          {"請負者名", "請負"}},
         {561, 2024, "K-1", "関東地方整備局", "山田建設", apr1, mar31}},
        {"second choices",
         {{"工事番号", ""}, {"設計書コード", "D-1"}, {"発注者機関事務所名", "事務所"}, {"請負者名", "請負"}},
         {0, 0, "D-1", "事務所", "請負", 0, 0}},
        {"the orderer's classes joined and trimmed",
         {{"発注者-大分類", "国"}, {"発注者-中分類", ""}, {"発注者-小分類", "局"}},
         {0, 0, "", "国  局", "", 0, 0}},
        {"an empty orderer and no classes", {{"発注者名称", ""}}, {0, 0, "", "", "", 0, 0}},
        {"the performance period when the work period has no dates",
         {{"工期開始日", "2024041"},
          {"工期終了日", "20250231"},
          {"履行期間-着手", "20240401"},
          {"履行期間-完了", "20250331"}},
         {0, 0, "", "", "", apr1, mar31}},
        {"one valid date of the work period keeps it",
         {{"工期開始日", "20240401"}, {"工期終了日", "2025-3-1"}, {"履行期間-完了", "20250331"}},
         {0, 0, "", "", "", apr1, 0}},
        {"numbers that are none", {{"電子納品基準案", "x16"}, {"発注年度", ""}}, {0, 0, "", "", "", 0, 0}},
        {"escaped texts",
         {{"受注者名", "A&amp;B &lt;C&gt; &#x5C71;&#30000; &bad;"}},
         {0, 0, "", "", "A&B <C> 山田 &bad;", 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KoujiValues v = LoadKouji(files::KoujiXml(c.elements, TEncoding::Unicode()));
        EXPECT_EQ(v.kijunNo, c.expected.kijunNo);
        EXPECT_EQ(v.nendo, c.expected.nendo);
        EXPECT_EQ(v.koujiId, c.expected.koujiId);
        EXPECT_EQ(v.hachusha, c.expected.hachusha);
        EXPECT_EQ(v.juchuusha, c.expected.juchuusha);
        EXPECT_EQ(v.start, c.expected.start);
        EXPECT_EQ(v.finish, c.expected.finish);
    }
}

TEST(BookShelfFiles, KoujiXmlTagsAndEncodings) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString contractor;
    };
    const QString doc = "<工事情報><受注者名>山田建設</受注者名></工事情報>";
    // The value lies between the first opening tag and the first closing tag of the whole text,
    // found by plain search and not by parsing. A closing tag that comes first therefore gives an
    // empty value even when a good pair follows, and "</受注者名 >" with its blank is no match.
    // Without a mark the bytes are read in the system code page.
    const Case cases[] = {
        {"UTF-16LE with its mark", Utf16Mark + Utf16Le(doc), "山田建設"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + doc.toUtf8(), "山田建設"},
        {"the system code page", UnicodeToAnsi(doc), "山田建設"},
        {"a closing tag without its opening", UnicodeToAnsi("<工事情報>山田</受注者名></工事情報>"), ""},
        {"the closing tag first", UnicodeToAnsi("</受注者名><受注者名>山田"), ""},
        {"the first of two elements", UnicodeToAnsi("<受注者名>一</受注者名><受注者名>二</受注者名>"), "一"},
        {"the first closing tag of the whole text", UnicodeToAnsi("</受注者名><受注者名>一</受注者名>"), ""},
        {"tags compared with case", UnicodeToAnsi("<受注者名>a</受注者名 >"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadKouji(c.bytes).juchuusha, c.contractor);
    }
}

TEST(BookShelfFiles, BksProfNamesTheBookShelfAndMayMoveItsData) {
    TempDir dir;
    // Another folder holds the kouji data.
    WriteFileBytes(dir.File("moved/KOUJI.XML"),
                   files::KoujiXml({{"電子納品基準案", "9"}}, TEncoding::UTF8()));
    // 76 here against 9 in the moved folder: KijunNo tells which of the two files was read.
    WriteFileBytes(dir.File("data12/KOUJI.XML"),
                   files::KoujiXml({{"電子納品基準案", "76"}}, TEncoding::UTF8()));
    struct Case {
        const char* what;
        QString folder;
        QByteArray bksProf;
        QString name;
        QString dataPath;
        // Read from the bookshelf folder's own name behind its fourth character, so data12 gives
        // 12 even when DataDir points elsewhere.
        int32_t folderNum;
        int32_t kijunNo;
    };
    // Keys are found in either letter case, the first matching line wins, and blanks around the
    // value are kept. DataDir loses its trailing slash; a relative one starts from the bookshelf
    // folder, so ../moved from data12 is the moved folder beside it. data13/inner holds no
    // KOUJI.XML: the path is still taken over, and the number stays 0.
    const Case cases[] = {
        {"UTF-16LE", "data12", files::BksProf("第1工区", TEncoding::Unicode()), "第1工区", dir.File("data12"),
         12, 76},
        {"the system code page", "data12", files::BksProf("第1工区", TEncoding::ANSI()), "第1工区",
         dir.File("data12"), 12, 76},
        {"names without regard to case, the first line", "data12",
         UnicodeToAnsi("[COMMON]\r\nBKSNAME=甲\r\nbksname=乙\r\n"), "甲", dir.File("data12"), 12, 76},
        {"the value kept as it is", "data12", UnicodeToAnsi("bksname= 甲 \r\n"), " 甲 ", dir.File("data12"),
         12, 76},
        {"DataDir moves the kouji data", "data12",
         files::BksProf("甲", TEncoding::Unicode(), {"DataDir=" + dir.File("moved/")}), "甲",
         dir.File("moved"), 12, 9},
        // Not from the working folder of the process.
        {"a relative DataDir from the bookshelf folder", "data12",
         files::BksProf("甲", TEncoding::Unicode(), {"DataDir=../moved"}), "甲", dir.File("moved"), 12, 9},
        {"a relative DataDir below it", "data13",
         files::BksProf("甲", TEncoding::Unicode(), {"DataDir=inner/"}), "甲", dir.File("data13/inner"), 13,
         0},
        {"no number after the fourth character", "dataX", UnicodeToAnsi("bksname=甲"), "甲",
         dir.File("dataX"), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Overwrites the file of the case before; the KOUJI.XML in data12 stays the same
        // throughout.
        WriteFileBytes(dir.File(c.folder + "/BKSPROF.DAT"), c.bksProf);
        // Given with a trailing slash, which the path reported below no longer has.
        TOstrabelBookShelf shelf(dir.File(c.folder) + "/");
        EXPECT_EQ(shelf.DataFolderPath(), dir.File(c.folder)); // nothing read yet
        shelf.LoadData();
        EXPECT_EQ(shelf.BookShelfName(), c.name);
        EXPECT_EQ(shelf.DataFolderPath(), c.dataPath);
        EXPECT_EQ(shelf.DataFolderNum(), c.folderNum);
        EXPECT_EQ(shelf.KijunNo(), c.kijunNo);
    }
}

TEST(BookShelfFiles, MissingFilesLeaveTheValuesEmpty) {
    TempDir dir;
    QDir().mkpath(dir.File("data3"));
    TOstrabelBookShelf shelf(dir.File("data3"));
    shelf.LoadData();
    EXPECT_EQ(shelf.BookShelfName(), "");
    EXPECT_EQ(shelf.KijunNo(), 0);
    EXPECT_EQ(shelf.KijunType(), TOstrabelKijunType::gktUnknown);
    // The number comes from the folder name alone, so it is known without a file to read.
    EXPECT_EQ(shelf.DataFolderNum(), 3);
}

TEST(AlbumFiles, MMalbumLayouts) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString name;
        bool unicode;
    };
    // 128 units are 256 bytes, the whole name field, so no zero ends the name and reading has to
    // stop at the field's end.
    const QString full128(128, QChar(u'写'));
    // The marker is compared without regard to case and ends at a zero byte: "MMab" followed by
    // zero and "m" is not the marker and means the older layout. The name field starts after 12
    // bytes. A file of 13 bytes reaches into it and gets the default name, while one of 12 gives
    // an empty name and no layout. With four bytes of the field left, two units remain: 着手.
    const Case cases[] = {
        {"the newer layout", files::MMalbum("着手前 写真", true), "着手前 写真", true},
        {"the marker in other letter case", files::MMalbum("着手前", true, "mmABM"), "着手前", true},
        {"the marker ended by a zero byte", files::MMalbum("着手前", false, QByteArray("MMab\0m", 5)),
         "着手前", false},
        {"the older layout", files::MMalbum("着手前", false, "ALBUM"), "着手前", false},
        {"a name filling the field", files::MMalbum(full128, true), full128, true},
        {"an empty name", files::MMalbum("", true), "新しいアルバム", true},
        {"a file of 13 bytes", QByteArray("MMabm\0\0\0\0\0\0\0A", 13), "新しいアルバム", true},
        {"a file of 12 bytes", QByteArray("MMabm\0\0\0\0\0\0\0", 12), "", false},
        {"a name field cut short", files::MMalbum("着手前", true).left(12 + 4), "着手", true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(dir.File("a/MMalbum"), c.bytes);
        TOstrabelAlbum album;
        album.LoadAlbumData(dir.File("a"));
        EXPECT_EQ(album.AlbumName(), c.name);
        EXPECT_EQ(album.IsUnicode(), c.unicode);
        EXPECT_GT(album.LastModified(), 0);
    }
    TOstrabelAlbum album;
    // A folder that does not exist leaves the values empty instead of failing.
    album.LoadAlbumData(dir.File("missing"));
    EXPECT_EQ(album.AlbumName(), "");
    EXPECT_EQ(album.LastModified(), 0);
}

// The name is written in the layout the file has, so the reader gives it back:
// UTF-16LE behind the marker, the system code page without it.
TEST(AlbumFiles, WritingTheNameTouchesOnlyItsField) {
    // One character in two UTF-16 units that the system code page does not have, so the older
    // layout gets a single "?" for it.
    const QString pair = QString::fromUtf16(u"𠮷");
    const QString sha = QString::fromUtf16(u"写"); // two bytes in the system code page
    struct Case {
        const char* what;
        QString name;
        // What the field should hold after writing, in the newer and in the older layout.
        QString unicodeWritten;
        QString ansiWritten;
    };
    // The limits leave room for an ending zero: 127 units in UTF-16, 255 bytes in the code page.
    // "a" and 127 double-byte characters are exactly 255 bytes and stay whole there, but 128 units
    // lose one character. "ab" and 127 are 256 bytes; a cut at 255 would halve a character, so 126
    // remain. 126 units and a pair make 128; a cut at 127 would halve the pair, so it goes
    // entirely.
    const Case cases[] = {
        {"a short name", "施工状況", "施工状況", "施工状況"},
        {"ASCII", "Old Album2", "Old Album2", "Old Album2"},
        {"127 units", QString(127, u'a'), QString(127, u'a'), QString(127, u'a')},
        {"128 units are cut to 127 in UTF-16", QString(128, u'b'), QString(127, u'b'), QString(128, u'b')},
        {"300 bytes are cut to 255", QString(300, u'c'), QString(127, u'c'), QString(255, u'c')},
        {"double-byte characters filling 255 bytes", "a" + sha.repeated(127), "a" + sha.repeated(126),
         "a" + sha.repeated(127)},
        {"a double-byte character is not split", "ab" + sha.repeated(127), "ab" + sha.repeated(125),
         "ab" + sha.repeated(126)},
        {"a pair is not split", QString(126, u'd') + pair, QString(126, u'd'), QString(126, u'd') + "?"},
        {"a pair that fits", QString(125, u'e') + pair + "f", QString(125, u'e') + pair,
         QString(125, u'e') + "?f"},
        {"an empty name", "", "", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool unicode : {true, false}) {
            SCOPED_TRACE(unicode ? "newer layout" : "older layout");
            const QByteArray before = files::MMalbum("古い名前", unicode, unicode ? "MMabm" : "ALBUM");
            WriteFileBytes(dir.File("a/MMalbum"), before);
            ASSERT_TRUE(TOstrabelAlbum::SetAlbumNameToMMAlbum(dir.File("a"), c.name));
            const QString written = unicode ? c.unicodeWritten : c.ansiWritten;
            const QByteArray field = unicode ? Utf16Le(written) : UnicodeToAnsi(written);
            QByteArray expected = before;
            // The field is the 256 bytes from offset 12. It is filled up with zeros, so nothing of
            // the longer old name remains, and the bytes around it must be unchanged.
            expected.replace(12, 256, field.leftJustified(256, '\0'));
            EXPECT_EQ(ReadFileBytes(dir.File("a/MMalbum")), expected);

            TOstrabelAlbum album;
            album.LoadAlbumData(dir.File("a"));
            EXPECT_EQ(album.IsUnicode(), unicode);
            // A written empty name is read back as the default name.
            EXPECT_EQ(album.AlbumName(), written.isEmpty() ? QString("新しいアルバム") : written);
        }
    }
    // The older layout in the system code page, byte for byte.
    WriteFileBytes(dir.File("a/MMalbum"), files::MMalbum("", false, "ALBUM"));
    ASSERT_TRUE(TOstrabelAlbum::SetAlbumNameToMMAlbum(dir.File("a"), "施工状況"));
    // Compared with literal bytes, so the conversion itself is checked and not just repeated by
    // the test.
    EXPECT_EQ(ReadFileBytes(dir.File("a/MMalbum")).mid(12, 10),
              QByteArray("\x8E\x7B\x8D\x48\x8F\xF3\x8B\xB5\0\0", 10));

    // A missing file is not created; the call just returns false.
    EXPECT_FALSE(TOstrabelAlbum::SetAlbumNameToMMAlbum(dir.File("none"), "x"));
    EXPECT_FALSE(QFile::exists(dir.File("none/MMalbum")));

    // A file too short to hold the name field is refused and left as it is.
    for (const qsizetype size : {0, 5, 13, 12 + 255}) {
        // Writing needs the whole field, 12 + 256 = 268 bytes, so 267 is one too few. A file of 13
        // bytes can be read, with the default name as result, but not written.
        SCOPED_TRACE(size);
        const QByteArray shortFile = files::MMalbum("古い名前", true).left(size);
        WriteFileBytes(dir.File("a/MMalbum"), shortFile);
        EXPECT_FALSE(TOstrabelAlbum::SetAlbumNameToMMAlbum(dir.File("a"), "新"));
        EXPECT_EQ(ReadFileBytes(dir.File("a/MMalbum")), shortFile);
    }
    // The smallest file that is accepted; writing does not make it longer.
    const QByteArray exact = files::MMalbum("古い名前", true).left(12 + 256);
    WriteFileBytes(dir.File("a/MMalbum"), exact);
    EXPECT_TRUE(TOstrabelAlbum::SetAlbumNameToMMAlbum(dir.File("a"), "新"));
    EXPECT_EQ(ReadFileBytes(dir.File("a/MMalbum")).size(), exact.size());
}

TEST(AlbumFiles, HierarchyLinesOfKPhotoInf) {
    struct Case {
        const char* what;
        QByteArray bytes; // empty: no file
        QStringList lines;
    };
    const auto ini = [](const QString& text) { return Utf16Mark + Utf16Le(text); };
    // Keys 0 to 4 are read in the order of their numbers, wherever they stand in the section. A
    // missing or empty one is skipped, so 0=a and 2=c give two lines, and c then answers to index
    // 1. The section name is found in either letter case.
    const Case cases[] = {
        {"five lines", files::KPhotoInf({"a", "b", "c", "d", "e"}), {"a", "b", "c", "d", "e"}},
        {"a gap moves the later lines up", ini("[ALBUMXML]\r\n0=a\r\n2=c\r\n"), {"a", "c"}},
        {"an empty line is a gap", ini("[ALBUMXML]\r\n0=\r\n1=b\r\n"), {"b"}},
        {"keys from 5 on are ignored", ini("[ALBUMXML]\r\n4=e\r\n5=f\r\n"), {"e"}},
        {"keys in any order", ini("[albumxml]\r\n1=b\r\n0=a\r\n"), {"a", "b"}},
        {"another section", ini("[OTHER]\r\n0=a\r\n"), {}},
        {"the system code page", UnicodeToAnsi("[ALBUMXML]\r\n0=着手前\r\n"), {"着手前"}},
        {"no file", "", {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from an empty folder; the file of the case before would otherwise be read in the
        // case that has none.
        QDir(dir.File("a")).removeRecursively();
        QDir().mkpath(dir.File("a"));
        if (!c.bytes.isEmpty())
            WriteFileBytes(dir.File("a/kphotoInf.ini"), c.bytes);
        TOstrabelAlbum album;
        album.LoadAlbumData(dir.File("a"));
        EXPECT_EQ(album.KaisouLines(), c.lines);
        EXPECT_TRUE(album.IsSameKaisou(c.lines));
        // An index just past the last line gives an empty text and is no error.
        EXPECT_EQ(album.GetKaisouLine(int(c.lines.size())), "");
        // An empty list matches an album without lines and no other.
        EXPECT_EQ(album.IsSameKaisou({}), c.lines.isEmpty());
    }
}

TEST(AlbumFiles, SameHierarchyAndTrash) {
    TempDir dir;
    const QString path = standins::AddAlbum(dir.Path(), {"a", "削除した画像", {"工種", "種別"}});
    TOstrabelAlbum album;
    album.LoadAlbumData(path);
    EXPECT_TRUE(album.IsTrash());
    EXPECT_EQ(album.GetKaisouLine(1), "種別");
    // The number of lines counts as well as their texts: a shorter list, one with an empty line
    // added and one with both texts joined into a single line are all different.
    const std::pair<QStringList, bool> cases[] = {
        {{"工種", "種別"}, true},
        {{"工種"}, false},
        {{"工種", "種別", ""}, false},
        {{"工種種別"}, false},
    };
    for (const auto& [lines, same] : cases) {
        SCOPED_TRACE(lines.join('|').toStdString());
        EXPECT_EQ(album.IsSameKaisou(lines), same);
    }
    // The trash is known by its exact album name, so one trailing blank makes it an ordinary
    // album. Loading into the same object again replaces the old name.
    WriteFileBytes(path + "/MMalbum", files::MMalbum("削除した画像 ", true));
    album.LoadAlbumData(path);
    EXPECT_FALSE(album.IsTrash());
}

} // namespace
