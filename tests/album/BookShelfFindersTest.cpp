// Finding, listing and creating bookshelves and albums in the data folder of
// the album install in use.

#include "album/UnitOstrabelApplications.h"
#include "album/UnitOstrabelBookShelf.h"

#include "TestSupport.h"
#include "platform/DebugOutput.h"
#include "platform/SysUtils.h"
#include "standins/OstrabelInstall.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

namespace files = standins::OstrabelFiles;
using standins::AddAlbum;
using standins::AddBookShelf;
using testsupport::ReadFileBytes;
using testsupport::Utf16Le;
using testsupport::WriteFileBytes;

// The expected file contents below are this two-byte UTF-16LE byte order mark followed by Utf16Le
// text, so the comparisons are exact to the byte.
const QByteArray Utf16Mark("\xFF\xFE", 2);

// Gives a file a fixed modification time, so that the tests of the latest entry don't depend on
// how quickly the files were made. An offset of 30 means 12:00:30. A failed ASSERT leaves this
// helper but not the test that called it.
void SetModified(const QString& path, int secondsAfterNoon) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    // QFile can set a time only while the file is open. ReadWrite is used because it doesn't cut
    // off the contents.
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 5, 1), QTime(12, 0)).addSecs(secondsAfterNoon),
                                 QFileDevice::FileModificationTime));
}

// Plain files are left out and the names are sorted, so a result can be compared directly with an
// expected list. A missing folder gives an empty list.
QStringList FolderNames(const QString& folder) {
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// An album install in use whose data folder is Data in a temporary home.
class AlbumData : public ::testing::Test {
protected:
    // The profile has to name the data folder before Initialize runs. The last check stops a test
    // at once if another folder is in use, since the tests create and delete folders below this
    // one.
    void SetUp() override {
        install = std::make_unique<standins::TOstrabelInstall>(home.Path() + "/Ostrabel");
        data = home.Path() + "/Data";
        QDir().mkpath(data);
        install->WriteProfile({{"RootDir", data}});
        OstrabelApplications().Initialize();
        ASSERT_EQ(GetUseAppDataPath(), data);
    }
    // GoogleTest destroys the fixture after TearDown, so the global application list is finalized
    // while the install and its temporary home still exist.
    void TearDown() override { OstrabelApplications().Finalize(); }

    // Declared first and so destroyed last: the install lives in a folder below this home.
    testsupport::IsolatedHome home;
    std::unique_ptr<standins::TOstrabelInstall> install;
    QString data;
};

// The number is the lowest free one, not one more than the count or the highest. With data1, data3
// and data10 the new folder is data2, where the count would lead to data4 and the highest number
// to data11.
TEST_F(AlbumData, CreateBookShelfTakesTheFirstFreeNumber) {
    struct Case {
        QStringList existing;
        QString created;
    };
    const Case cases[] = {
        {{}, "data1"},
        {{"data1", "data2"}, "data3"},
        {{"data2"}, "data1"},
        {{"data1", "data3", "data10"}, "data2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing.join(',').toStdString());
        // The same name is created in each case, and a name that is already there makes no new
        // folder. The data folder must therefore start out empty.
        QDir(data).removeRecursively();
        QDir().mkpath(data);
        for (const QString& folder : c.existing)
            QDir().mkpath(data + "/" + folder);
        EXPECT_EQ(CreateBookShelf("新しい工事", "9"), "新しい工事");
        EXPECT_TRUE(QFile::exists(data + "/" + c.created + "/BKSPROF.DAT"));
        // Exactly one folder may be added: three existing folders must become four.
        EXPECT_EQ(FolderNames(data).size(), c.existing.size() + 1);
    }
}

TEST_F(AlbumData, CreateBookShelfWritesTheAlbumProgramsFiles) {
    const QStringList tags{"工事種目", "施工<状況>", "詳細"};
    ASSERT_EQ(CreateBookShelf("A&B 工区", "76", &tags), "A&B 工区");
    const QString folder = data + "/data1";
    // The ampersand stays as it is in this INI text, while the XML file below has it as an entity.
    // The file begins with an empty line.
    EXPECT_EQ(ReadFileBytes(folder + "/BKSPROF.DAT"),
              Utf16Mark + Utf16Le("\r\n[common]\r\nbksname=A&B 工区\r\n"));
    // The block of tag names follows the closing tag of the first element instead of lying inside
    // it, so the expected text is joined from two pieces.
    EXPECT_EQ(ReadFileBytes(folder + "/KOUJI.XML"),
              Utf16Mark +
                  Utf16Le("<?xml version=\"1.0\" encoding=\"unicode\"?>\r\n"
                          "<工事情報><電子納品基準案>76</電子納品基準案><工事名称>A&amp;B "
                          "工区</工事名称></工事情報>\r\n") +
                  Utf16Le("<写真情報TAG>\r\n"
                          "<写真情報TAG名称>工事種目</写真情報TAG名称>\r\n"
                          "<写真情報TAG名称>施工&lt;状況&gt;</写真情報TAG名称>\r\n"
                          "<写真情報TAG名称>詳細</写真情報TAG名称>\r\n"
                          "<写真情報TAG名称>施工内容4</写真情報TAG名称>\r\n"
                          "<写真情報TAG名称>施工内容5</写真情報TAG名称>\r\n"
                          "<写真情報TAG名称>施工内容6</写真情報TAG名称>\r\n"
                          "<写真情報TAG名称>施工内容7</写真情報TAG名称>\r\n"
                          "</写真情報TAG>\r\n"));

    // Read back as the album program's bookshelf.
    TOstrabelBookShelf shelf(folder);
    // The constructor gets just the folder, so the data must be loaded before the name and number
    // are asked for. The number was passed as the text "76" and comes back as an integer.
    shelf.LoadData();
    EXPECT_EQ(shelf.BookShelfName(), "A&B 工区");
    EXPECT_EQ(shelf.KijunNo(), 76);

    // Without tag names there is no block; more than seven names give seven lines.
    ASSERT_EQ(CreateBookShelf("第2工区", "9"), "第2工区");
    // This is the second bookshelf of the test, so its folder is data2.
    EXPECT_EQ(
        ReadFileBytes(data + "/data2/KOUJI.XML"),
        Utf16Mark +
            Utf16Le(
                "<?xml version=\"1.0\" encoding=\"unicode\"?>\r\n"
                "<工事情報><電子納品基準案>9</電子納品基準案><工事名称>第2工区</工事名称></工事情報>\r\n"));
    // Eight names for seven lines: the block has to close right after "7", and the eighth name is
    // dropped without a failure.
    const QStringList many{"1", "2", "3", "4", "5", "6", "7", "8"};
    ASSERT_EQ(CreateBookShelf("第3工区", "76", &many), "第3工区");
    EXPECT_TRUE(ReadFileBytes(data + "/data3/KOUJI.XML")
                    .endsWith(Utf16Le("<写真情報TAG名称>7</写真情報TAG名称>\r\n</写真情報TAG>\r\n")));
}

// Names are compared without regard to character width or to blanks around them, so all three
// spellings mean the bookshelf in data1. No second folder may appear for them.
TEST_F(AlbumData, CreateBookShelfKeepsAnExistingBookShelf) {
    AddBookShelf(data, "data1", "ABC工区 ｶﾞｽ", 9);
    // The second spelling has full-width letters, an ideographic space and full-width kana. The
    // third has a blank in front and a tab behind.
    const QString names[] = {"ABC工区 ｶﾞｽ", "ＡＢＣ工区\u3000ガス", " ABC工区 ｶﾞｽ\t"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(BookShelfNameExists(name));
        // The caller gets back the spelling it passed in, not the one stored in the bookshelf.
        EXPECT_EQ(CreateBookShelf(name, "9"), name);
        EXPECT_EQ(FolderNames(data), QStringList{"data1"});
    }
    EXPECT_FALSE(BookShelfNameExists("abc工区 ｶﾞｽ")); // letter case counts
}

// A failure is reported as an empty string, never by an exception in these cases. The folder
// checks matter as much, since a half-made bookshelf would take up a number and show up in
// listings.
TEST_F(AlbumData, CreateBookShelfFailuresLeaveNothing) {
    // A line break would put lines of its own into "BKSPROF.DAT".
    EXPECT_EQ(CreateBookShelf("工区\r\nDataDir=/etc", "9"), "");
    EXPECT_TRUE(FolderNames(data).isEmpty());

    // An empty name is refused before anything is made, also when a bookshelf
    // without a name exists.
    for (const QString& blank : {QString(), QString(" \t"), QString("\u3000")}) {
        SCOPED_TRACE(blank.toStdString());
        EXPECT_EQ(CreateBookShelf(blank, "9"), "");
        EXPECT_TRUE(FolderNames(data).isEmpty());
    }
    // An empty name would equal the name of this bookshelf. The result is an empty string either
    // way, so the folder list is what shows that nothing was added.
    AddBookShelf(data, "data1", "", 9);
    EXPECT_EQ(CreateBookShelf("", "9"), "");
    EXPECT_EQ(FolderNames(data), QStringList{"data1"});
    QDir(data + "/data1").removeRecursively();

    QDir(data).removeRecursively();
    EXPECT_EQ(CreateBookShelf("工区", "9"), "");

    OstrabelApplications().SetUseItem(nullptr);
    EXPECT_EQ(CreateBookShelf("工区", "9"), "");
}

// The listings follow the folder names as text and without regard to case: data10 comes before
// data2, and Data3 comes after it. The bookshelves are added in a different order so that creation
// order can't pass for the right one.
TEST_F(AlbumData, BookShelfListingsFollowTheFolderNames) {
    AddBookShelf(data, "data2", " 第2工区 ", 9);
    AddBookShelf(data, "data10", "第10工区", 561);
    AddBookShelf(data, "data1", "第1工区", 76);
    AddBookShelf(data, "Data3", "", 90);
    QDir().mkpath(data + "/empty");

    // Stored names are listed with their blanks. The two empty entries are Data3, stored without a
    // name, and the folder that has no files at all.
    EXPECT_EQ(ListupBookShelfNames(), (QStringList{"第1工区", "第10工区", " 第2工区 ", "", ""}));
    // The search ignores blanks on both sides: here the stored name has them, in the next line the
    // name searched for.
    EXPECT_EQ(FindBookShelfDataPath("第2工区"), data + "/data2");
    EXPECT_EQ(FindBookShelfDataPath(" 第1工区\t"), data + "/data1");
    EXPECT_EQ(FindBookShelfDataPath("第9工区"), "");

    // Reduces a list of bookshelves to their folder names, which tell apart even those without a
    // name.
    const auto folders = [](const TOstrabelBookShelfList& list) {
        QStringList names;
        for (const auto& shelf : list)
            names << ExtractFileName(shelf->DataFolderPath());
        return names;
    };
    TOstrabelBookShelfList list;
    TOstrabelBookShelf::ListupBookShelfAll(list);
    EXPECT_EQ(folders(list), (QStringList{"data1", "data10", "data2", "Data3", "empty"}));
    // The list still holds five bookshelves from the call before and must end up with two, so a
    // listing replaces the contents and does not append. Numbers 561 and 90 fall into these
    // groups, 9 and 76 do not.
    TOstrabelBookShelf::ListupBookShelfByGroups(
        {TOstrabelKijunGroup::gkgKokudo, TOstrabelKijunGroup::gkgKousoku}, list);
    EXPECT_EQ(folders(list), (QStringList{"data10", "Data3"}));
    // A folder without files is still listed, with its group unknown.
    TOstrabelBookShelf::ListupBookShelfByGroups({TOstrabelKijunGroup::gkgUnknown}, list);
    EXPECT_EQ(folders(list), QStringList{"empty"});
    // This listing compares the name exactly. The stored blanks must be given, and the trimmed
    // name that FindBookShelfDataPath accepts finds nothing here.
    TOstrabelBookShelf::ListupBookShelfByKijunAndName(9, " 第2工区 ", list);
    EXPECT_EQ(folders(list), QStringList{"data2"});
    TOstrabelBookShelf::ListupBookShelfByKijunAndName(9, "第2工区", list);
    EXPECT_TRUE(list.empty());

    // With no application in use there is no data folder to look in, and both listings come back
    // empty instead of failing.
    OstrabelApplications().SetUseItem(nullptr);
    TOstrabelBookShelf::ListupBookShelfAll(list);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(ListupBookShelfNames().isEmpty());
}

// One unreadable bookshelf is treated in two ways: ListupBookShelfAll leaves it out and goes on,
// while FindBookShelfDataPath and ListupBookShelfNames pass the error to the caller.
TEST_F(AlbumData, ABookShelfThatCannotBeRead) {
    AddBookShelf(data, "data1", "第1工区", 9);
    QDir().mkpath(data + "/data2");
    // The locked file lies in data2, between two readable bookshelves, so a listing has to get
    // past it to reach data3.
    const testsupport::UnopenableFile locked(data + "/data2/BKSPROF.DAT");
    // Where such a file can't be made, the test is skipped, because it would otherwise run without
    // the condition it is about.
    if (!locked.Made())
        GTEST_SKIP() << "no local socket in " << data.toStdString();
    AddBookShelf(data, "data3", "第3工区", 76);

    // The listing reports it on the debug output and goes on.
    QStringList debug;
    // The handler refers to a local variable, so it is removed right after the listing. That also
    // keeps output of the later calls from being counted.
    SetDebugOutputHandler([&](const QString& line) { debug << line; });
    TOstrabelBookShelfList list;
    TOstrabelBookShelf::ListupBookShelfAll(list);
    SetDebugOutputHandler({});
    // An ASSERT, because the next lines index into the list.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->BookShelfName(), "第1工区");
    EXPECT_EQ(list[1]->BookShelfName(), "第3工区");
    ASSERT_EQ(debug.size(), 1);
    // The start of the line and the folder at its end are compared; the text between them is left
    // open.
    EXPECT_TRUE(debug[0].startsWith("load BookShelf data failed. (")) << debug[0].toStdString();
    EXPECT_TRUE(debug[0].endsWith(" : " + data + "/data2)")) << debug[0].toStdString();

    // A bookshelf found before it is found; the search past it fails.
    EXPECT_EQ(FindBookShelfDataPath("第1工区"), data + "/data1");
    EXPECT_ANY_THROW(FindBookShelfDataPath("第3工区"));
    EXPECT_ANY_THROW(ListupBookShelfNames());
}

// The type and the number text depend on the latest bookshelf alone: number 9 gives gbstDoboku and
// "9", while 561, or no bookshelf at all, gives gbstKenchiku and "76". A latest bookshelf without
// a name counts as not found, yet its type and number are still handed out.
TEST_F(AlbumData, FindLatestBookShelfByTheKoujiXmlTime) {
    struct Case {
        const char* what;
        QList<std::tuple<QString, int, int>> shelves; // name, kijun number, seconds
        bool found;
        QString name;
        TOstrabelBookShelfType type;
        QString kijunText;
    };
    using T = TOstrabelBookShelfType;
    // With equal times the first folder wins, so a later one must be strictly newer to replace it:
    // data1 and data2 both at 5 seconds give data1.
    const Case cases[] = {
        {"no bookshelf", {}, false, "", T::gbstKenchiku, "76"},
        {"general civil works", {{"古い", 76, 0}, {"新しい", 9, 10}}, true, "新しい", T::gbstDoboku, "9"},
        {"any other kind", {{"新しい", 561, 10}, {"古い", 9, 0}}, true, "新しい", T::gbstKenchiku, "76"},
        {"the first of equal times", {{"一", 9, 5}, {"二", 76, 5}}, true, "一", T::gbstDoboku, "9"},
        {"a latest bookshelf without a name", {{"", 9, 10}, {"古い", 76, 0}}, false, "", T::gbstDoboku, "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(data).removeRecursively();
        QDir().mkpath(data);
        int n = 0;
        // The folders are numbered in the order of the case, so the first entry becomes data1 and
        // is the first one looked at.
        for (const auto& [name, kijun, seconds] : c.shelves)
            SetModified(AddBookShelf(data, "data" + QString::number(++n), name, kijun) + "/KOUJI.XML",
                        seconds);
        QDir().mkpath(data + "/data9"); // no KOUJI.XML: never the latest
        // The outputs start with values that are wrong for the case without bookshelves. That case
        // passes only if all of them are set even when nothing is found.
        TOstrabelBookShelfType type = T::gbstDoboku;
        QString name = "x", kijunText;
        EXPECT_EQ(FindLatestBookShelf(type, name, kijunText), c.found);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(kijunText, c.kijunText);
    }
}

// Albums are looked at in the order of their folder names, and the first match wins. Name and
// lines must both match, but an empty name matches any album.
TEST_F(AlbumData, FindingAlbums) {
    const QString shelf = AddBookShelf(data, "data1", "工区", 9);
    AddAlbum(shelf, {"a1", "ｶﾞｽ管工事", {}});
    AddAlbum(shelf, {"a2", "ガス管工事", {"工種", "種別"}});
    AddAlbum(shelf, {"a3", "削除した画像", {}});
    AddAlbum(shelf, {"a4", "Album", {"工種"}, false});
    AddAlbum(shelf, {"a5", "工種の写真", {"工種"}});
    QDir().mkpath(shelf + "/a0"); // no files: named nothing, no lines

    TOstrabelBookShelf bookShelf(shelf);
    bookShelf.LoadData();
    struct Case {
        const char* what;
        QString name;
        QStringList lines;
        QString found;
    };
    // Lines are compared as a whole list: "工種" alone does not match a2, which has two lines.
    // Without a name both a4 and a5 have the line "工種", and a4 comes first. Width is ignored in
    // names, letter case is not.
    const Case cases[] = {
        {"full-width and half-width kana are one name", "ガス管工事", {}, "a1"},
        {"the name and the lines", "ｶﾞｽ管工事", {"工種", "種別"}, "a2"},
        {"no name: the first album with the lines", "", {"工種"}, "a4"},
        {"no name and no lines", "", {}, "a0"},
        {"letter case counts", "album", {"工種"}, ""},
        {"full-width letters", "Ａｌｂｕｍ", {"工種"}, "a4"},
        {"lines must be the same", "ガス管工事", {"工種"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString expected = c.found.isEmpty() ? QString() : shelf + "/" + c.found;
        EXPECT_EQ(bookShelf.FindAlbumPath(c.name, c.lines), expected);
    }
    // The trash album is recognized by its name, which is that of a3.
    EXPECT_EQ(FindTrashAlbum(shelf), shelf + "/a3");
    // Neither call matches a2: its first line alone is not its whole list, and neither is its
    // second.
    EXPECT_EQ(FindSameKaisouAlbum(shelf, {"工種"}), shelf + "/a4");
    EXPECT_EQ(FindSameKaisouAlbum(shelf, {"種別"}), "");
    // A bookshelf folder that doesn't exist gives an empty path from both searches, not an error.
    EXPECT_EQ(FindTrashAlbum(data + "/none"), "");
    EXPECT_EQ(TOstrabelBookShelf(data + "/none").FindAlbumPath("", {}), "");
}

TEST_F(AlbumData, FindLastAlbumTakesTheLatestMMalbum) {
    const QString shelf = AddBookShelf(data, "data1", "工区", 9);
    // Four albums share this name, so the time and the lines have to decide between them.
    const QString temp = "NewAlbum-20240501-120000";
    SetModified(AddAlbum(shelf, {"a1", temp, {}}) + "/MMalbum", 0);
    SetModified(AddAlbum(shelf, {"a2", temp, {}}) + "/MMalbum", 30);
    SetModified(AddAlbum(shelf, {"a3", temp, {}}) + "/MMalbum", 30);
    SetModified(AddAlbum(shelf, {"a4", temp, {"工種"}}) + "/MMalbum", 60);
    SetModified(AddAlbum(shelf, {"a5", "other", {}}) + "/MMalbum", 90);
    QDir().mkpath(shelf + "/a6"); // no "MMalbum": never the last one

    // LoadData is not called: the album searches need just the folder path.
    TOstrabelBookShelf bookShelf(shelf);
    // Folders a2 and a3 are equally new at 30 seconds, so the first is taken. The newer a4 has a
    // line and a5 has another name. Without a name a5 wins at 90 seconds.
    EXPECT_EQ(bookShelf.FindLastAlbumPath(temp, {}), shelf + "/a2");
    EXPECT_EQ(bookShelf.FindLastAlbumPath("", {}), shelf + "/a5");
    EXPECT_EQ(bookShelf.FindLastAlbumPath(temp, {"工種"}), shelf + "/a4");
    EXPECT_EQ(bookShelf.FindLastAlbumPath("none", {}), "");
    // The plain search ignores the times and takes a1, the oldest of the three matching albums.
    EXPECT_EQ(bookShelf.FindAlbumPath(temp, {}), shelf + "/a1");
}

} // namespace
