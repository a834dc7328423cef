// Putting a bookshelf in order: the box file, the placing of new albums into
// boxes, the renumbering of the album folders with its rollback, and the
// ordering thread around them.

#include "album/UnitBoxCreator.h"
#include "album/UnitOstrabelApplications.h"
#include "album/UnitOstrabelBookShelf.h"
#include "album/UnitOstrabelLog.h"

#include "TestSupport.h"
#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"
#include "standins/OstrabelInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>
#include <map>

// Found by argument lookup beside the box's own class.
void PrintTo(const TBoxCreator::TBoxData& box, std::ostream* os) {
    *os << "{" << box.BoxName.toStdString() << ", from " << box.StartIndex << ", " << box.AlbumCount
        << " albums, colour " << box.ColorIndex << "}";
}

namespace {

using TBoxData = TBoxCreator::TBoxData;
using TCallbackType = TBoxCreator::TCallbackType;
using testsupport::IsolatedHome;
using testsupport::ReadFileBytes;
using testsupport::Utf16Le;
using testsupport::WriteFileBytes;

// An exception class of the test's own, to show that a failure message starts with the name of the
// class that was really thrown.
TARVISOL_EXCEPTION(ETestCloseError, Exception);

const QByteArray Utf16Mark("\xFF\xFE", 2);

// Copies the boxes into a vector, the type in which the expected boxes are written, so that both
// sides can be compared and printed.
std::vector<TBoxData> Boxes(const TBoxCreator::TBoxList& list) {
    return {list.begin(), list.end()};
}

// Every file and folder below root with the file contents: what a rollback must restore.
std::map<QString, QByteArray> Tree(const QString& root) {
    // The keys are paths relative to root with a leading slash, such as "/1/p2.JPG". Folders get
    // an entry of their own, so a lost or added empty folder makes two trees differ as well.
    std::map<QString, QByteArray> tree;
    // Hidden entries are included, because a rollback has to bring those back too.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        tree[path.mid(root.size())] = info.isDir() ? QByteArray("<folder>") : ReadFileBytes(path);
    }
    return tree;
}

// "BOXPROF.DAT" as the album program writes it: UTF-16LE with its mark.
QByteArray BoxProf(const QString& text) {
    return Utf16Mark + Utf16Le(text);
}

// One call of the callback. The defaulted comparison lets a test check the whole sequence of
// reports at once, including that no further one came.
struct TReport {
    TCallbackType Type;
    int32_t Progress;
    bool operator==(const TReport&) const = default;
};

void PrintTo(const TReport& report, std::ostream* os) {
    *os << "{" << int(report.Type) << ", " << report.Progress << "}";
}

// ---- the box file

TEST(BoxProf, ReadsTheBoxesInNumberOrder) {
    // No box file has been written yet, and that means no boxes rather than an error.
    testsupport::TempDir dir;
    EXPECT_TRUE(TBoxCreator::LoadBoxProf(dir.Path()).empty());

    // The sections are out of order on purpose. Section names match without regard to case, so
    // "box3" counts, but "BOX01" is not box 1. Box 2 is missing and is skipped without leaving a
    // gap, and box 5 lies beyond the count of 4.
    WriteFileBytes(dir.File("BOXPROF.DAT"),
                   BoxProf("[VERSION]\r\nVER=8.0\r\n[COMMON]\r\nBOXCNT=4\r\n"
                           "[BOX4]\r\nNAME=\r\nABMCNT=1\r\nABMFR=7\r\nCOLOR=9\r\n"
                           "[BOX1]\r\nNAME=舗装工\r\nABMCNT=3\r\nABMFR=0\r\nCOLOR=2\r\n"
                           "[box3]\r\nNAME=排水工\r\n"
                           "[BOX01]\r\nNAME=not box 1\r\n"
                           "[BOX5]\r\nNAME=beyond the count\r\n"));
    // The values of a box are name, start, album count and colour, while the file has the album
    // count before the start. Keys missing from a section give -1, as for box 3.
    EXPECT_EQ(Boxes(TBoxCreator::LoadBoxProf(dir.Path())),
              (std::vector<TBoxData>{{"舗装工", 0, 3, 2}, {"排水工", -1, -1, -1}, {"", 7, 1, 9}}));

    // The system code page without a mark; a count far beyond the sections.
    WriteFileBytes(
        dir.File("BOXPROF.DAT"),
        TEncoding::ANSI()->GetBytes("[COMMON]\r\nBOXCNT=2147483647\r\n"
                                    "[BOX2147483647]\r\nNAME=法面工\r\nABMCNT=2\r\nABMFR=5\r\nCOLOR=1\r\n"));
    // The count is the largest int32. Trying each number up to it would take far too long, and an
    // int32 counter can't step past it, so the result has to come from the sections that are
    // there.
    EXPECT_EQ(Boxes(TBoxCreator::LoadBoxProf(dir.Path())), (std::vector<TBoxData>{{"法面工", 5, 2, 1}}));

    // Without a count the section is ignored, however well formed it is.
    WriteFileBytes(dir.File("BOXPROF.DAT"), BoxProf("[BOX1]\r\nNAME=no count\r\n"));
    EXPECT_TRUE(TBoxCreator::LoadBoxProf(dir.Path()).empty());
}

TEST(BoxProf, WrittenBytes) {
    // The first box starts at album 1 and has 4 albums, which become ABMFR=1 and ABMCNT=4. The
    // second name starts with a blank and is written in quotes, since INI readers strip blanks
    // around a value. A start of -1 is written as it is.
    const TBoxCreator::TBoxList boxes{{"舗装工", 1, 4, 2}, {" 排水工", -1, 0, 5}};
    EXPECT_EQ(TBoxCreator::BoxProfBytes(boxes),
              BoxProf("[VERSION]\r\nVER=8.0\r\n\r\n[COMMON]\r\nBOXCNT=2\r\n\r\n"
                      "[BOX1]\r\nNAME=舗装工\r\nABMCNT=4\r\nABMFR=1\r\nCOLOR=2\r\n\r\n"
                      "[BOX2]\r\nNAME=\" 排水工\"\r\nABMCNT=0\r\nABMFR=-1\r\nCOLOR=5\r\n"));
    // No boxes still give a complete file with a count of 0.
    EXPECT_EQ(TBoxCreator::BoxProfBytes({}), BoxProf("[VERSION]\r\nVER=8.0\r\n\r\n[COMMON]\r\nBOXCNT=0\r\n"));
    // A name that would add lines of its own to the file.
    EXPECT_THROW(TBoxCreator::BoxProfBytes({{"a\r\n[BOX9]", 0, 1, 1}}), EIniFileException);
}

// ---- placing the albums

TBoxCreator::TAlbum Album(const QString& folder, const QString& first = QString(),
                          const QString& second = QString()) {
    // FirstName is the name of the box the album belongs to. With an empty SecondName the album
    // goes into no box. Albums made without either serve as the old ones in the cases below.
    TBoxCreator::TAlbum album;
    album.AlbumName = folder;
    album.SourcePath = "/shelf/" + folder;
    album.FirstName = first;
    album.SecondName = second;
    return album;
}

// ArrangeAlbums first sorts by folder number and then takes the last newCount albums as the new
// ones. Those with both names go to the end of the box called FirstName, or start a new box. Each
// insertion moves the later albums back by one, and the starts of later boxes with them.
TEST(ArrangeAlbums, NewAlbumsJoinTheirBoxesOrStartNewOnes) {
    // Albums named by the numbers from one bound to the other, both included: numbered(0, 7) gives
    // eight.
    const auto numbered = [](int from, int to) {
        std::vector<TBoxCreator::TAlbum> albums;
        for (int i = from; i <= to; ++i)
            albums.push_back(Album(QString::number(i)));
        return albums;
    };
    // Puts the new albums behind the old ones, and returns a changed copy because both lists come
    // in by value.
    const auto with = [](std::vector<TBoxCreator::TAlbum> albums, std::vector<TBoxCreator::TAlbum> more) {
        albums.insert(albums.end(), more.begin(), more.end());
        return albums;
    };
    struct Case {
        const char* what;
        std::vector<TBoxCreator::TAlbum> albums;
        std::vector<TBoxData> boxes;
        // How many albums at the end of the number order are new. A value above the number of
        // albums means that all of them are, as in the last case with 10 for two albums.
        int32_t newCount;
        QStringList order;
        std::vector<TBoxData> boxesAfter;
    };
    // Box P starts at 3 with 3 albums, so the new album goes to 3 + 3 = 6. P then has 4 albums and
    // Q moves from 6 to 7. A box that ends beyond the old albums, such as one from 1 with 5 albums
    // among 3, is left alone and a second box of that name is started. A start of -1 is never
    // moved. New colours follow the last box and return to 1 after 5; with no box, or a last
    // colour of -1 or 9, they begin at 2.
    const Case cases[] = {
        {"no new albums: only the folder numbers order",
         {Album("2"), Album("0"), Album("10"), Album("1")},
         {{"A", 0, 2, 3}},
         0,
         {"0", "1", "2", "10"},
         {{"A", 0, 2, 3}}},
        {"a folder without a number comes first",
         {Album("1"), Album("x"), Album("0"), Album("y")},
         {},
         0,
         {"x", "y", "0", "1"},
         {}},
        {"a new album joins the box of albums 3 to 5 as album 6",
         with(numbered(0, 7), {Album("8", "P", "P-x")}),
         {{"P", 3, 3, 2}, {"Q", 6, 2, 3}},
         1,
         {"0", "1", "2", "3", "4", "5", "8", "6", "7"},
         {{"P", 3, 4, 2}, {"Q", 7, 2, 3}}},
        {"three new boxes on a bookshelf without boxes",
         with(numbered(0, 1), {Album("2", "A", "x"), Album("3", "B", "x"), Album("4", "C", "x")}),
         {},
         3,
         {"0", "1", "2", "3", "4"},
         {{"A", 2, 1, 2}, {"B", 3, 1, 3}, {"C", 4, 1, 4}}},
        {"colours run from 5 on to 1",
         {Album("0", "A", "x"), Album("1", "B", "x"), Album("2", "C", "x"), Album("3", "D", "x"),
          Album("4", "E", "x"), Album("5", "F", "x")},
         {},
         6,
         {"0", "1", "2", "3", "4", "5"},
         {{"A", 0, 1, 2}, {"B", 1, 1, 3}, {"C", 2, 1, 4}, {"D", 3, 1, 5}, {"E", 4, 1, 1}, {"F", 5, 1, 2}}},
        {"colours go on from the last box",
         with(numbered(0, 0), {Album("1", "A", "x"), Album("2", "B", "x")}),
         {{"Z", 0, 1, 5}},
         2,
         {"0", "1", "2"},
         {{"Z", 0, 1, 5}, {"A", 1, 1, 1}, {"B", 2, 1, 2}}},
        {"a missing colour starts the count again",
         with(numbered(0, 0), {Album("1", "A", "x")}),
         {{"Z", 0, 1, -1}},
         1,
         {"0", "1"},
         {{"Z", 0, 1, -1}, {"A", 1, 1, 2}}},
        {"a colour beyond 5 starts the count again",
         with(numbered(0, 0), {Album("1", "A", "x")}),
         {{"Z", 0, 1, 9}},
         1,
         {"0", "1"},
         {{"Z", 0, 1, 9}, {"A", 1, 1, 2}}},
        {"an album without second name gets no box",
         with(numbered(0, 1), {Album("2", "P", "")}),
         {{"P", 0, 2, 2}},
         1,
         {"0", "1", "2"},
         {{"P", 0, 2, 2}}},
        {"a box that does not fit gets no albums",
         with(numbered(0, 2), {Album("3", "P", "x")}),
         {{"P", 1, 5, 2}},
         1,
         {"0", "1", "2", "3"},
         {{"P", 1, 5, 2}, {"P", 3, 1, 3}}},
        {"a box without a position keeps it",
         with(numbered(0, 1), {Album("2", "P", "x")}),
         {{"P", 0, 1, 2}, {"R", -1, -1, 3}},
         1,
         {"0", "2", "1"},
         {{"P", 0, 2, 2}, {"R", -1, -1, 3}}},
        {"two new albums of one new box",
         with(numbered(0, 0), {Album("1", "A", "x"), Album("2", "B", ""), Album("3", "A", "y")}),
         {},
         3,
         {"0", "1", "3", "2"},
         {{"A", 1, 2, 2}}},
        {"more new albums than albums",
         {Album("0", "A", "x"), Album("1", "A", "y")},
         {},
         10,
         {"0", "1"},
         {{"A", 0, 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // ArrangeAlbums changes both lists in place, so it gets copies of the constant case.
        std::vector<TBoxCreator::TAlbum> albums = c.albums;
        TBoxCreator::TBoxList boxes(c.boxes.begin(), c.boxes.end());
        TBoxCreator::ArrangeAlbums(albums, boxes, c.newCount);
        QStringList order;
        // The names are those of the folders the albums come from. Their place in the list is the
        // number they would get.
        for (const TBoxCreator::TAlbum& album : albums)
            order << album.DirectoryName();
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(Boxes(boxes), c.boxesAfter);
    }
}

TEST(ArrangeAlbums, AlbumFacts) {
    // The index is read from the folder name. A name that isn't a number gives -1, and so does one
    // too large for an int32. TempPath is built from the destination, not from the source: the
    // folder on its way to 3 is called 3-temp.
    TBoxCreator::TAlbum album = Album("12");
    album.DestPath = "/shelf/3";
    EXPECT_EQ(album.AlbumIndex(), 12);
    EXPECT_EQ(album.TempPath(), "/shelf/3-temp");
    EXPECT_EQ(Album("x").AlbumIndex(), -1);
    EXPECT_EQ(Album("99999999999").AlbumIndex(), -1);

    using B = TBoxCreator::TAlbumBoxType;
    // The second value makes a difference for 561 in these rows: true gives abtCalsKoushu and
    // false abtCalsKubun. The rows for 9 and 76 give abtNormal with either value.
    const std::tuple<int32_t, bool, B> types[] = {
        {9, true, B::abtNormal},       {76, false, B::abtNormal},    {561, false, B::abtCalsKubun},
        {561, true, B::abtCalsKoushu}, {81, false, B::abtCalsKubun}, {31, true, B::abtCalsEizen},
        {4, false, B::abtCalsEizen},
    };
    for (const auto& [number, koushu, type] : types) {
        SCOPED_TRACE(number);
        EXPECT_EQ(TBoxCreator::AlbumBoxType(number, koushu), type);
    }

    testsupport::TempDir dir;
    // The album name differs from all four lines, so the names below show which source was used.
    const QString folder = standins::AddAlbum(dir.Path(), {"0", "種別A", {"大分類", "区分", "工種", "種別"}});
    TOstrabelAlbum loaded;
    loaded.LoadAlbumData(folder);
    const std::tuple<B, QString, QString> names[] = {
        {B::abtNormal, "大分類", "区分"},
        {B::abtCalsKubun, "区分", "種別A"},
        {B::abtCalsKoushu, "工種", "種別A"},
        {B::abtCalsEizen, "大分類", "種別A"},
    };
    for (const auto& [type, first, second] : names) {
        SCOPED_TRACE(int(type));
        const TBoxCreator::TAlbum made = TBoxCreator::MakeAlbum(folder, loaded, type);
        EXPECT_EQ(made.FirstName, first);
        EXPECT_EQ(made.SecondName, second);
        EXPECT_EQ(made.AlbumName, "種別A");
        EXPECT_EQ(made.SourcePath, folder);
    }
}

// Counted are a.jpg, b.JPEG and c.Jpg, as letter case doesn't matter. The hidden file, the other
// endings and the folder called folder.jpg are not. A missing folder has 0 photos.
TEST(ArrangeAlbums, PhotosOfAnAlbumFolder) {
    testsupport::TempDir dir;
    for (const char* name : {"a.jpg", "b.JPEG", "c.Jpg", ".hidden.jpg", "d.png", "e.jpg.txt", "f"})
        WriteFileBytes(dir.File(name), "x");
    QDir().mkpath(dir.File("folder.jpg"));
    EXPECT_EQ(TBoxCreator::CountPhotos(dir.Path()), 3);
    EXPECT_EQ(TBoxCreator::CountPhotos(dir.File("missing")), 0);
}

// ---- the ordering thread on a bookshelf folder

class Ordering : public ::testing::Test {
protected:
    // No album install is needed here: the ordering thread is given the folder directly, and its
    // step for closing the album program is replaced.
    void SetUp() override {
        shelf = home.Path() + "/Data/data1";
        QDir().mkpath(shelf);
    }

    void AddAlbums(const std::vector<standins::TAlbumSpec>& albums) {
        for (const standins::TAlbumSpec& album : albums)
            standins::AddAlbum(shelf, album);
    }

    // An ordering thread for the bookshelf that records its reports and counts
    // the closings of the album program.
    std::unique_ptr<TBoxCreator> Creator(bool useBox, int32_t newAlbums) {
        // A creator with valid settings, which a test can override before it runs the thread. The
        // two functions refer to the fixture, so the creator must not outlive the test.
        auto creator = std::make_unique<TBoxCreator>();
        creator->SetBokkShelfName("第1工区");
        creator->SetBookShelfReferenceNumber(9);
        creator->SetBookShelfDataPath(shelf);
        creator->SetUseBox(useBox);
        creator->SetTargetAlbumCount(newAlbums);
        // The reports must arrive on the application's main thread although the work is done on
        // another one. That is also why the vector can be filled without a lock.
        creator->SetCallback([this](TBoxCreator* sender, TCallbackType type, int32_t progress) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            EXPECT_NE(sender, nullptr);
            reports.push_back({type, progress});
        });
        creator->SetCloseAlbumProgram([this] { ++closings; });
        return creator;
    }

    // Reads the albums from 0 upwards and stops at the first number without a folder. A gap would
    // cut the list short, so a full list also proves that the numbering has none.
    QStringList AlbumNamesByNumber() const {
        QStringList names;
        for (int i = 0;; ++i) {
            const QString folder = shelf + "/" + QString::number(i);
            if (!QFileInfo(folder).isDir())
                return names;
            TOstrabelAlbum album;
            album.LoadAlbumData(folder);
            names << album.AlbumName();
        }
    }

    IsolatedHome home;
    QString shelf;
    // The reports in the order of arrival. Tests that run several creators clear them in between.
    std::vector<TReport> reports;
    int closings = 0;
};

TEST_F(Ordering, NewAlbumsAreFiledIntoBoxesAndTheFoldersRenumbered) {
    // Albums 1 to 3 and 4 and 5 form boxes; 10 to 13 are what the registration made.
    AddAlbums({
        {"0", "区画線工", {"区画線工"}},
        {"1", "表層", {"舗装工", "舗装工-表層"}},
        {"2", "基層", {"舗装工", "舗装工-基層"}},
        {"3", "路盤", {"舗装工", "舗装工-路盤"}},
        {"4", "側溝", {"排水工", "排水工-側溝"}},
        {"5", "管渠", {"排水工", "排水工-管渠"}},
        {"6", "工種6", {"工種6"}},
        {"7", "工種7", {"工種7"}},
        {"8", "工種8", {"工種8"}},
        {"9", "工種9", {"工種9"}},
        {"10", "上層", {"舗装工", "舗装工-上層"}},
        {"11", "吹付", {"法面工", "法面工-吹付"}},
        {"12", "擁壁工", {"擁壁工"}},
        {"13", "植生", {"法面工", "法面工-植生"}},
    });
    // Two photos count for album 1; the hidden third one must not appear in the work log's number.
    WriteFileBytes(shelf + "/1/p1.jpg", "photo 1");
    WriteFileBytes(shelf + "/1/p2.JPG", "photo 2");
    WriteFileBytes(shelf + "/1/.p3.jpg", "hidden");
    QDir().mkpath(shelf + "/misc"); // a folder that is no album stays as it is
    WriteFileBytes(shelf + "/BOXPROF.DAT",
                   BoxProf("[VERSION]\r\nVER=8.0\r\n[COMMON]\r\nBOXCNT=2\r\n"
                           "[BOX1]\r\nNAME=舗装工\r\nABMCNT=3\r\nABMFR=1\r\nCOLOR=2\r\n"
                           "[BOX2]\r\nNAME=排水工\r\nABMCNT=2\r\nABMFR=4\r\nCOLOR=3\r\n"));

    // Four new albums are the four highest folder numbers, 10 to 13.
    auto creator = Creator(true, 4);
    ASSERT_TRUE(testsupport::RunToEnd(*creator));
    // Checked first, so that the reason is shown when the run has failed.
    EXPECT_EQ(creator->FailedMsg(), "");
    EXPECT_EQ(reports,
              (std::vector<TReport>{{TCallbackType::bcctStarted, 0}, {TCallbackType::bcctFinished, 100}}));
    EXPECT_EQ(closings, 1);

    // Box 舗装工 holds albums 1 to 3, so "上層" goes to 4 and the old albums 4 to 9 move to 5 to 10.
    // "吹付" starts a new box at 11, and "植生" joins it at 12 ahead of "擁壁工", which has one line,
    // gets no box and ends up at 13.
    EXPECT_EQ(AlbumNamesByNumber(),
              (QStringList{"区画線工", "表層", "基層", "路盤", "上層", "側溝", "管渠", "工種6", "工種7",
                           "工種8", "工種9", "吹付", "植生", "擁壁工"}));
    // Album 1 keeps its number but passes through a temporary name like the others, and its photos
    // have to come along.
    EXPECT_EQ(ReadFileBytes(shelf + "/1/p2.JPG"), "photo 2");
    EXPECT_TRUE(QFileInfo(shelf + "/misc").isDir());
    // The file is written anew, with blank lines between the sections that the old one lacked. Box
    // 2 starts at 5 instead of 4, and the new box follows it with colour 4 after 3.
    EXPECT_EQ(ReadFileBytes(shelf + "/BOXPROF.DAT"),
              BoxProf("[VERSION]\r\nVER=8.0\r\n\r\n[COMMON]\r\nBOXCNT=3\r\n\r\n"
                      "[BOX1]\r\nNAME=舗装工\r\nABMCNT=4\r\nABMFR=1\r\nCOLOR=2\r\n\r\n"
                      "[BOX2]\r\nNAME=排水工\r\nABMCNT=2\r\nABMFR=5\r\nCOLOR=3\r\n\r\n"
                      "[BOX3]\r\nNAME=法面工\r\nABMCNT=2\r\nABMFR=11\r\nCOLOR=4\r\n"));
    EXPECT_FALSE(QDirIterator(shelf, {"*-temp"}, QDir::Dirs).hasNext());

    // The work log holds every album with its photos.
    const QByteArray log = ReadFileBytes(TOstrabelLog::LogFileName("第1工区"));
    // The count of 2 leaves out the hidden file. An album without photos is logged too, with 0.
    EXPECT_TRUE(log.contains(QStringLiteral("<_ name=\"表層\" count=\"2\"/>").toUtf8())) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("<_ name=\"植生\" count=\"0\"/>").toUtf8()));
    // One entry for each of the 14 albums; the folder "misc" gets none.
    EXPECT_EQ(log.count("<_ "), 14);
}

// With boxes switched off nothing in the bookshelf is changed, so the album program need not be
// closed, even though one album is announced as new. The run still reports its start and its end.
TEST_F(Ordering, WithoutBoxesOnlyTheWorkLogIsWritten) {
    AddAlbums({{"1", "b", {"b"}}, {"0", "a", {"a", "a-x"}}});
    const auto before = Tree(shelf);
    auto creator = Creator(false, 1);
    ASSERT_TRUE(testsupport::RunToEnd(*creator));
    EXPECT_EQ(reports,
              (std::vector<TReport>{{TCallbackType::bcctStarted, 0}, {TCallbackType::bcctFinished, 100}}));
    EXPECT_EQ(closings, 0);
    EXPECT_EQ(Tree(shelf), before);
    EXPECT_TRUE(QFile::exists(TOstrabelLog::LogFileName("第1工区")));
}

// The order is by number: "x" counts as -1 and comes first, then 1, 3 and 10. Sorting the names as
// text would put 10 before 3. A box file is written although there was none before.
TEST_F(Ordering, NoNewAlbumsOnlyRenumbersFromZero) {
    AddAlbums({{"3", "c", {"c"}}, {"x", "first", {"first"}}, {"10", "d", {"d"}}, {"1", "b", {"b"}}});
    auto creator = Creator(true, 0);
    ASSERT_TRUE(testsupport::RunToEnd(*creator));
    EXPECT_EQ(AlbumNamesByNumber(), (QStringList{"first", "b", "c", "d"}));
    EXPECT_EQ(ReadFileBytes(shelf + "/BOXPROF.DAT"),
              BoxProf("[VERSION]\r\nVER=8.0\r\n\r\n[COMMON]\r\nBOXCNT=0\r\n"));
}

// Each of the eight renames fails once, so the rollback is tried from every state in between. With
// failAt at 5, for instance, four renames to temporary names and one to a number have been done
// and must be taken back.
TEST_F(Ordering, AFailedRenameAtAnyStepRestoresTheBookShelf) {
    AddAlbums({
        {"0", "a", {"A", "A-a"}},
        {"1", "b", {"A", "A-b"}},
        {"2", "c", {"C"}},
        {"3", "new", {"A", "A-new"}},
    });
    WriteFileBytes(shelf + "/0/p.jpg", "photo");
    WriteFileBytes(shelf + "/BOXPROF.DAT",
                   BoxProf("[COMMON]\r\nBOXCNT=1\r\n[BOX1]\r\nNAME=A\r\nABMCNT=2\r\nABMFR=0\r\nCOLOR=2\r\n"));
    // One snapshot serves all the rounds, because each round has to leave the bookshelf as it
    // found it.
    const auto before = Tree(shelf);

    // Four albums: four renames to the temporary names, four to the numbers.
    for (int failAt = 0; failAt < 8; ++failAt) {
        SCOPED_TRACE(failAt);
        reports.clear();
        int calls = 0;
        auto creator = Creator(true, 1);
        // One call is refused without touching the disk, and all others really rename. Since the
        // count runs on, a rename made to undo the earlier ones is not refused.
        creator->SetRenameDirectory([&](const QString& from, const QString& to) {
            return calls++ == failAt ? false : RenameFile(from, to);
        });
        ASSERT_TRUE(testsupport::RunToEnd(*creator));
        // Proves that the call meant to fail was reached; otherwise the round would test nothing.
        EXPECT_GT(calls, failAt);
        EXPECT_EQ(reports,
                  (std::vector<TReport>{{TCallbackType::bcctStarted, 0}, {TCallbackType::bcctFailed, 0}}));
        EXPECT_TRUE(creator->FailedMsg().startsWith("EBoxCreatorError raised : rename directory failed. ("))
            << creator->FailedMsg().toStdString();
        EXPECT_EQ(Tree(shelf), before);
    }

    // Without a failure the new album moves into its box.
    auto creator = Creator(true, 1);
    // The failed rounds left a bookshelf that can still be put in order. Box A has albums 0 and 1,
    // so the new album becomes 2 and "c" moves to 3.
    ASSERT_TRUE(testsupport::RunToEnd(*creator));
    EXPECT_EQ(AlbumNamesByNumber(), (QStringList{"a", "b", "new", "c"}));
}

// Albums 0, 2 and 3 are to become 0, 1 and 2. Album 2 therefore passes through 1-temp on its way
// to 1, and each case blocks one of these two names.
TEST_F(Ordering, AnExistingFolderIsNeverReplaced) {
    // A left-over temporary folder blocks the first pass, a folder that is no
    // album blocks the second; either way everything goes back.
    struct Case {
        const char* what;
        QString blocker;
        QString failure;
    };
    const Case cases[] = {
        {"a temporary name is taken", "1-temp",
         "rename directory failed. (" + shelf + "/2 to " + shelf + "/1-temp)"},
        {"a number is taken", "1", "rename directory failed. (" + shelf + "/1-temp to " + shelf + "/1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(shelf).removeRecursively();
        AddAlbums({{"0", "a", {"a"}}, {"2", "b", {"b"}}, {"3", "c", {"c"}}});
        // An empty folder too, which a plain rename would silently replace.
        QDir().mkpath(shelf + "/" + c.blocker);
        // The file shows that the folder in the way is neither emptied nor replaced; it also has
        // to be in the tree afterwards.
        if (c.blocker == "1")
            WriteFileBytes(shelf + "/" + c.blocker + "/keep.txt", "not an album");
        // Taken after the blocking folder is made, as that folder has to survive as well.
        const auto before = Tree(shelf);
        auto creator = Creator(true, 0);
        ASSERT_TRUE(testsupport::RunToEnd(*creator));
        // The message names the source and the target of the rename that failed, which tells the
        // two passes apart.
        EXPECT_EQ(creator->FailedMsg(), "EBoxCreatorError raised : " + c.failure);
        EXPECT_EQ(Tree(shelf), before);
    }
}

// The box file is saved after the folders have been renamed: "new" has become 1 and "c" has become
// 2 by then. Numbers and box file must agree, so a failed save has to undo the renames.
TEST_F(Ordering, ABoxFileThatCannotBeWrittenTakesTheRenamesBack) {
    AddAlbums({{"0", "a", {"A", "A-a"}}, {"1", "c", {"C"}}, {"2", "new", {"A", "A-new"}}});
    WriteFileBytes(shelf + "/BOXPROF.DAT",
                   BoxProf("[COMMON]\r\nBOXCNT=1\r\n[BOX1]\r\nNAME=A\r\nABMCNT=1\r\nABMFR=0\r\nCOLOR=2\r\n"));
    const auto before = Tree(shelf);
    auto creator = Creator(true, 1);
    int saves = 0;
    creator->SetSaveFile([&](const QString&, const QByteArray&) {
        ++saves;
        return false;
    });
    ASSERT_TRUE(testsupport::RunToEnd(*creator));
    // The save is tried once and not repeated.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(reports.back(), (TReport{TCallbackType::bcctFailed, 0}));
    EXPECT_EQ(Tree(shelf), before);
}

// Closing the album program comes before the start report, the work log and the first rename. If
// it fails, the one report is the failure, and no log file exists.
TEST_F(Ordering, TheAlbumProgramMustEndFirst) {
    AddAlbums({{"1", "b", {"b"}}, {"0", "a", {"a"}}});
    const auto before = Tree(shelf);

    auto failing = Creator(true, 0);
    failing->SetCloseAlbumProgram([this] {
        ++closings;
        throw ETestCloseError("Ostrabelの終了に失敗しました。");
    });
    ASSERT_TRUE(testsupport::RunToEnd(*failing));
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(reports, (std::vector<TReport>{{TCallbackType::bcctFailed, 0}}));
    EXPECT_EQ(failing->FailedMsg(), "ETestCloseError raised : Ostrabelの終了に失敗しました。");
    EXPECT_EQ(Tree(shelf), before);
    EXPECT_FALSE(QFile::exists(TOstrabelLog::LogFileName("第1工区")));

    reports.clear();
    auto unset = Creator(true, 0);
    // A missing function for closing the program is a failure, not permission to go on without
    // closing it.
    unset->SetCloseAlbumProgram(nullptr);
    ASSERT_TRUE(testsupport::RunToEnd(*unset));
    EXPECT_EQ(reports, (std::vector<TReport>{{TCallbackType::bcctFailed, 0}}));
    EXPECT_EQ(unset->FailedMsg(), "EBoxCreatorError raised : The album program cannot be ended.");
    EXPECT_EQ(Tree(shelf), before);
}

// The name and the folder are checked before the album program is closed, so a user's open program
// isn't ended for a run that can't succeed.
TEST_F(Ordering, BadInputsFailBeforeAnythingIsTouched) {
    AddAlbums({{"1", "b", {"b"}}});
    struct Case {
        const char* what;
        QString name;
        QString folder;
        QString failure;
    };
    const Case cases[] = {
        {"no bookshelf name", "", shelf, "BookShelfName is empty."},
        {"no bookshelf folder", "第1工区", shelf + "/missing", "BookShelf data directory is not exists.."},
        {"a file instead of the folder", "第1工区", shelf + "/1/MMalbum",
         "BookShelf data directory is not exists.."},
    };
    // Reports and closings are reset for each case, since all of them use the same fixture.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        closings = 0;
        auto creator = Creator(true, 0);
        // Replaces the valid settings made by Creator, so just one of them is wrong in each case.
        creator->SetBokkShelfName(c.name);
        creator->SetBookShelfDataPath(c.folder);
        ASSERT_TRUE(testsupport::RunToEnd(*creator));
        EXPECT_EQ(reports, (std::vector<TReport>{{TCallbackType::bcctFailed, 0}}));
        EXPECT_EQ(creator->FailedMsg(), "EBoxCreatorError raised : " + c.failure);
        EXPECT_EQ(closings, 0);
    }
    EXPECT_TRUE(QFileInfo(shelf + "/1").isDir());
}

// The request comes in while the album program is being closed, before any folder has moved. The
// thread then ends quietly, without even a failure report.
TEST_F(Ordering, AfterATerminationRequestNothingIsReportedOrMoved) {
    AddAlbums({{"1", "b", {"b"}}, {"0", "a", {"a"}}});
    const auto before = Tree(shelf);
    auto creator = Creator(true, 0);
    // The function is stored in the creator itself, so it gets a plain pointer that owns nothing.
    TBoxCreator* raw = creator.get();
    creator->SetCloseAlbumProgram([this, raw] {
        ++closings;
        raw->Terminate();
    });
    ASSERT_TRUE(testsupport::RunToEnd(*creator));
    EXPECT_EQ(closings, 1);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(Tree(shelf), before);
}

// The bookshelf is looked up by name through the application in use, so this test needs an install
// and a profile, unlike the ordering tests. An unknown or empty name gives false.
TEST(BoxCreator, BoxExistsLooksForTheBoxFileOfTheBookShelf) {
    IsolatedHome home;
    standins::TOstrabelInstall install(home.Path() + "/Ostrabel");
    const QString data = home.Path() + "/Data";
    QDir().mkpath(data);
    install.WriteProfile({{"RootDir", data}});
    OstrabelApplications().Initialize();
    const QString withBoxes = standins::AddBookShelf(data, "data1", "第1工区", 9);
    standins::AddBookShelf(data, "data2", "第2工区", 9);
    // A file with a count of 0 is enough: what matters is that the file exists, not that it has
    // boxes.
    WriteFileBytes(withBoxes + "/BOXPROF.DAT", BoxProf("[COMMON]\r\nBOXCNT=0\r\n"));
    EXPECT_TRUE(TBoxCreator::BoxExists("第1工区"));
    EXPECT_FALSE(TBoxCreator::BoxExists("第2工区"));
    EXPECT_FALSE(TBoxCreator::BoxExists("第3工区"));
    EXPECT_FALSE(TBoxCreator::BoxExists(""));
    // Done by hand, as there is no fixture, and before the install and the home go out of scope.
    // The checks above are EXPECTs, so this line is reached even when one of them fails.
    OstrabelApplications().Finalize();
}

} // namespace
