#include "album/UnitAlbumRegistor.h"

#include "JpegSamples.h"
#include "OstrabelTestWaits.h"
#include "ScopedLog.h"
#include "TestSupport.h"
#include "album/UnitBoxItems.h"
#include "album/UnitMMAlbumBuilder.h"
#include "album/UnitOstrabelApplications.h"
#include "album/UnitOstrabelBookShelf.h"
#include "album/UnitOstrabelControl.h"
#include "album/UnitRegistAlbums.h"
#include "foundation/UnitConnectOptions.h"
#include "platform/CodePage.h"
#include "platform/SpecialFolders.h"
#include "standins/OstrabelAppStandin.h"
#include "standins/OstrabelInstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using namespace standins;
using testsupport::IsolatedHome;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WaitUntil;
using Type = TAlbumRegistor::TCallbackType;

// Written into the bookshelf on disk and opened by the album program under the same name; the
// registor compares the two during a run.
const QString ShelfName = QStringLiteral("本棚A");
// Shared by the kouji item and the kouji-name field of the photos AddPhoto makes, so the two
// agree.
const QString Kouji = QStringLiteral("駅前工事");

// The bytes of a per-photo file: UTF-16LE with its mark, lines ended by CR LF.
QByteArray Utf16File(const QStringList& lines) {
    QString text;
    // The last line gets its CR LF too, so a file that ends without one counts as different.
    for (const QString& line : lines)
        text += line + "\r\n";
    // Neither byte of the mark is zero, so the literal can go without an explicit length.
    return QByteArray("\xFF\xFE") + testsupport::Utf16Le(text);
}

// A tablet photo whose bytes differ with `tint`, taken at `date`.
QByteArray PhotoBytes(int tint, int day) {
    jpegsamples::TExifSpec exif;
    // The day is padded to two digits: day 4 gives "2024:05:04 09:30:00", 19 characters, and the
    // added zero byte makes the 20 bytes an EXIF date takes.
    exif.DateTime = QStringLiteral("2024:05:%1 09:30:00").arg(day, 2, 10, QChar(u'0')).toLatin1() + '\0';
    // The colour below wraps at 256 but this number does not: tints 1 and 257 paint the same
    // picture, yet the files still differ here.
    const QByteArray app7 = "<KoujiInfo tint=\"" + QByteArray::number(tint) + "\"/>";
    // Both segments go right behind the start-of-image marker, the EXIF data in APP1 first and the
    // kouji text in APP7 after it.
    return jpegsamples::InsertAfterSoi(jpegsamples::Flat(16, 16, 3, uint8_t(tint), 120, 40),
                                       jpegsamples::Segment(0xE1, jpegsamples::ExifPayload(exif)) +
                                           jpegsamples::Segment(0xE7, app7));
}

// What AddPhoto turns into a picture file and its item. The constructor lets a test write the
// leading values alone: {"a.jpg", "基礎"} means no third name, day 1, no comment and empty organize
// texts. The blackboard type is no constructor argument and stays 3 unless set afterwards.
struct TPhotoSpec {
    // The parameters carry the members' names; inside the initializers such a name means the
    // parameter, so the moves empty the arguments and not the members.
    TPhotoSpec(QString file, QString album, QString third = {}, int day = 1, QString comment = {},
               TOrganizeInfoTexts organize = {})
        : file(std::move(file)), album(std::move(album)), third(std::move(third)), day(day),
          comment(std::move(comment)), organize(std::move(organize)) {}
    QString file;
    QString album;
    QString third;
    // A day of May 2024, used for the EXIF date and the item's date alike, and so for the order by
    // date; keep it within 1 to 31.
    int day;
    QString comment;
    TOrganizeInfoTexts organize;
    int kokubanType = 3;
};

// Runs the thread to its end while this thread handles its reports.
struct TRun {
    std::vector<std::pair<Type, int32_t>> reports;
    // Optional hook called inside the registor's callback, so a test can act at an exact point of
    // a run, such as terminating it at progress 100.
    std::function<void(TAlbumRegistor&, Type, int32_t)> onReport;

    // The callback captures this, so the TRun has to live until the thread has ended. True says
    // that the thread ended, not that the registration worked: failed runs return true as well,
    // and Last() tells how they went.
    bool Start(TAlbumRegistor& registor) {
        registor.SetCallback([this](TAlbumRegistor* sender, Type type, int32_t progress) {
            reports.emplace_back(type, progress);
            if (onReport)
                onReport(*sender, type, progress);
        });
        return testsupport::RunToEnd(registor);
    }
    // A run without reports gives arctStarted, so checks for finished, failed or aborted fail
    // cleanly instead of reading an empty vector.
    Type Last() const { return reports.empty() ? Type::arctStarted : reports.back().first; }
    // Keeps the order of arrival and drops the progress values that came with other report types.
    std::vector<int32_t> Interims() const {
        std::vector<int32_t> values;
        for (const auto& [type, progress] : reports)
            if (type == Type::arctInterim)
                values.push_back(progress);
        return values;
    }
};

// State shared by the registration tests. A test that loops over cases stays in one fixture
// object, so it has to clear the kouji item between cases and allow for albums that earlier cases
// left.
class AlbumRegistor : public ::testing::Test {
protected:
    // Runs after the members are built, when the install already lies under the isolated home. A
    // failed assertion here keeps the test body from running without an application to use.
    void SetUp() override {
        OstrabelApplications().Initialize();
        ASSERT_NE(OstrabelApplications().UseItem(), nullptr);
    }
    // Ends the program before the members, with the temporary folders among them, are destroyed.
    void TearDown() override { program.KillAll(); }

    QString ImportFolder() const { return home.Path() + "/Pictures/import"; }

    // Writes the picture and builds the item to match, then gives the item to kouji. The returned
    // pointer owns nothing and is good until kouji drops the item, for instance in kouji.Clear().
    // The default number 9 is that of the fixture's bookshelf; the public-standard tests pass 26
    // for theirs.
    TKoujiInfoItem* AddPhoto(const TPhotoSpec& spec, int referenceNumber = 9) {
        QDir().mkpath(ImportFolder());
        const QString path = ImportFolder() + u'/' + spec.file;
        // Counting up before use gives the photos of one test different bytes, even with equal
        // specs. Clearing kouji between cases does not reset the count.
        testsupport::WriteFileBytes(path, PhotoBytes(++tint, spec.day));
        auto item = std::make_unique<TKoujiInfoItem>();
        item->AddField(
            std::make_unique<TKoujiInfoField>(0, TKokubanFieldType::kftKoujiName, "kouji", "工事名", Kouji));
        item->AddField(std::make_unique<TKoujiInfoField>(1, TKokubanFieldType::kftAlbumName, "album", "工種",
                                                         spec.album));
        item->AddField(
            std::make_unique<TKoujiInfoField>(2, TKokubanFieldType::kftText, "third", "測点", spec.third));
        // Without a comment the field is left out altogether, not added empty, so the item then
        // has three fields.
        if (!spec.comment.isEmpty())
            item->AddField(std::make_unique<TKoujiInfoField>(3, TKokubanFieldType::kftComment, "memo", "備考",
                                                             spec.comment));
        item->SetPath(path);
        // The same moment as the EXIF date in the file: day 4 is 2024-05-04 09:30 in both.
        item->SetDate(EncodeDateTime(2024, 5, spec.day, 9, 30));
        item->SetReferenceNumber(referenceNumber);
        item->SetOrganizeInfoTexts(spec.organize);
        item->SetKokubanType(spec.kokubanType);
        // Taken before the move, which leaves item null.
        TKoujiInfoItem* raw = item.get();
        kouji.AddItem(std::move(item));
        return raw;
    }

    // The boxes and the kouji item go in as pointers to fixture members and must outlive the run.
    // The path is read from shelf at this call, so a fixture that changes shelf has to do so
    // first. A test overrides single settings by calling a setter after this.
    void Prepare(TAlbumRegistor& registor, TAlbumRegistType type) {
        registor.SetBoxItems(&boxes);
        registor.SetAlbumRegistType(type);
        registor.SetBookShelfDataPath(shelf);
        registor.SetBookShelfName(ShelfName);
        registor.SetBookShelfType(TOstrabelBookShelfType::gbstDoboku);
        registor.SetBookShelfReferenceNumber(kouji.ReferenceNumber());
        registor.SetKoujiItem(&kouji);
    }

    // The script is written before the program starts, and the wait keeps the registor from
    // looking for a window that is not there yet. A failed ASSERT leaves this helper alone; the
    // calling test goes on with the failure recorded.
    void RunAlbumProgram(const std::function<void(TOstrabelAppScript&)>& change = {}) {
        TOstrabelAppScript script;
        script.DataFolder = install.Folder();
        script.OpenBookShelf = ShelfName;
        if (change)
            change(script);
        program.WriteScript(script);
        ASSERT_NE(program.Start(), 0);
        ASSERT_TRUE(program.WaitUntilRunning());
    }

    // The album folders of the bookshelf with their hierarchy lines and photo files.
    std::map<QStringList, QStringList> Albums() const {
        std::map<QStringList, QStringList> albums;
        for (const QString& folder : ListSubFolders(shelf)) {
            TOstrabelAlbum album;
            album.LoadAlbumData(folder);
            // Sorted by name, so the expected lists are too: "other(1)(2).jpg" stands before
            // "other(1).jpg" and that before "other.jpg", because "(" sorts before ".".
            QStringList files = QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name);
            // Two albums with equal lines would fall into one entry, the later folder winning. An
            // album without lines, such as the trash in these tests, appears under the empty list.
            albums[album.KaisouLines()] = files;
        }
        return albums;
    }

    QStringList LogLines() const { return runLog.Entries("TAlbumRegistor"); }

    // The order of the members counts, since later ones are built from earlier ones: xdg takes the
    // path of runtime, install lies below home, program needs install, and shelf is made in the
    // install's folder. Destruction runs the other way round.
    IsolatedHome home;
    TempDir runtime;
    ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.Path()};
    TempDir logFolder;
    testsupport::ScopedLog runLog;
    TOstrabelInstall install{home.Path() + QStringLiteral("/Programs/Ostrabel")};
    TOstrabelAppProgram program{install};
    // Not const: the public-standard fixture points it at a second bookshelf, and Prepare and
    // Albums() follow.
    QString shelf = AddBookShelf(install.Folder(), QStringLiteral("data1"), ShelfName, 9);
    TFastOstrabelWaits waits;
    TKoujiItem kouji{Kouji, 9, 0};
    TBoxItems boxes;
    int tint = 0;
};

// ---- the per-photo files

TEST_F(AlbumRegistor, PhotoInformationOfTheGeneralSorting) {
    // The last character takes two UTF-16 units. This text is therefore 254 characters but 255
    // units, the next one 255 characters and 256 units. A limit counted in units would cut this
    // one as well.
    const QString v254 = QString(253, u'あ') + QString::fromUtf16(u"\U00020B9F");
    const QString v255 = QString(254, u'あ') + QString::fromUtf16(u"\U00020B9F");
    struct Case {
        const char* what;
        TOstrabelBookShelfType type;
        std::vector<std::tuple<TKokubanFieldType, QString, QString>> fields; // type, title, value
        bool representative, frequency;
        // The lines between the opening and closing 写真情報 tags, already escaped as they should
        // stand in the file.
        QStringList rows;
    };
    using F = TKokubanFieldType;
    // Building works go by position: the kouji name fills 写真-大分類, the second field 写真区分, the third
    // 工種, and the fourth, "No.1", is left out. Civil works go by title: 位置 and 測点 both become
    // 撮影箇所, one row each in field order, while 工事名 and 備考 give none. The two flags follow as 1 or
    // 0 in each case.
    const Case cases[] = {
        {"building works: the first three fields, whatever their titles",
         TOstrabelBookShelfType::gbstKenchiku,
         {{F::kftKoujiName, "工事名", "駅前"},
          {F::kftText, "区分", "着手前"},
          {F::kftAlbumName, "工種", "基礎"},
          {F::kftText, "測点", "No.1"}},
         true,
         false,
         {"<写真-大分類>駅前</写真-大分類>", "<写真区分>着手前</写真区分>", "<工種>基礎</工種>",
          "<代表写真>1</代表写真>", "<提出頻度写真>0</提出頻度写真>"}},
        {"civil works: work type and place by their titles",
         TOstrabelBookShelfType::gbstDoboku,
         {{F::kftKoujiName, "工事名", "駅前"},
          {F::kftText, "位置", "北"},
          {F::kftAlbumName, "工種", "基礎"},
          {F::kftText, "測点", "No.1"},
          {F::kftText, "備考", "x"}},
         false,
         true,
         {"<撮影箇所>北</撮影箇所>", "<工種>基礎</工種>", "<撮影箇所>No.1</撮影箇所>",
          "<代表写真>0</代表写真>", "<提出頻度写真>1</提出頻度写真>"}},
        {"254 characters stay whole, 255 are cut to 248",
         TOstrabelBookShelfType::gbstDoboku,
         {{F::kftText, "工種", v254}, {F::kftText, "測点", v255}},
         false,
         false,
         {"<工種>" + v254 + "</工種>", "<撮影箇所>" + QString(248, u'あ') + "</撮影箇所>",
          "<代表写真>0</代表写真>", "<提出頻度写真>0</提出頻度写真>"}},
        {"blackboard texts cannot add elements",
         TOstrabelBookShelfType::gbstDoboku,
         {{F::kftText, "工種", "A</工種><代表写真>1</代表写真><工種>&"}},
         false,
         false,
         {"<工種>A&lt;/工種&gt;&lt;代表写真&gt;1&lt;/代表写真&gt;&lt;工種&gt;&amp;</工種>",
          "<代表写真>0</代表写真>", "<提出頻度写真>0</提出頻度写真>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKoujiInfoItem item;
        for (size_t i = 0; i < c.fields.size(); ++i) {
            // The index serves as the field number, so the order in the table is the order of the
            // fields.
            const auto& [type, title, value] = c.fields[i];
            item.AddField(std::make_unique<TKoujiInfoField>(int32_t(i), type, "n", title, value));
        }
        item.SetIsRepresentative(c.representative);
        item.SetIsFrequencyOfSubmission(c.frequency);
        // The xml name comes from the photo's: p.jpg gives p.xml, which the next case overwrites.
        const QString photo = logFolder.File("p.jpg");
        // SaveInfoXml writes nothing unless the photo exists, but does not need a real picture in
        // it.
        testsupport::WriteFileBytes(photo, "jpeg");
        TAlbumRegistor::SaveInfoXml(item, photo, c.type);
        EXPECT_EQ(ReadFileBytes(logFolder.File("p.xml")),
                  Utf16File(QStringList{"<?xml version=\"1.0\" encoding=\"UNICODE\"?>", "<写真情報>"} +
                            c.rows + QStringList{"</写真情報>"}));
    }
    // No photo, no file.
    TKoujiInfoItem item;
    TAlbumRegistor::SaveInfoXml(item, logFolder.File("gone.jpg"), TOstrabelBookShelfType::gbstDoboku);
    EXPECT_FALSE(QFile::exists(logFolder.File("gone.xml")));
}

TEST_F(AlbumRegistor, CommentsOfBothSortings) {
    using F = TKokubanFieldType;
    TKoujiInfoItem item;
    // Added with the numbers 0, 3, 1, 2, 4, while the expected lines follow the numbers: the
    // comment, number 3, comes after 工種 (2) and before 写真区分 (4). It stands without its title
    // between blank lines, and the kouji name gives no line.
    item.AddField(std::make_unique<TKoujiInfoField>(0, F::kftKoujiName, "k", "工事名", "駅前"));
    item.AddField(std::make_unique<TKoujiInfoField>(3, F::kftComment, "c", "備考", "雨天"));
    item.AddField(std::make_unique<TKoujiInfoField>(1, F::kftText, "t", "写真-大分類", "工事"));
    item.AddField(std::make_unique<TKoujiInfoField>(2, F::kftAlbumName, "a", "工種", "基礎"));
    item.AddField(std::make_unique<TKoujiInfoField>(4, F::kftText, "u", "写真区分", "着手前"));
    // This photo is not created: unlike SaveInfoXml, the comment functions write their file
    // without it.
    const QString photo = logFolder.File("p.jpg");

    TAlbumRegistor::SaveComment(item, photo);
    EXPECT_EQ(ReadFileBytes(logFolder.File("p.txt")),
              Utf16File({"写真-大分類 : 工事", "工種 : 基礎", "", "雨天", "", "写真区分 : 着手前"}));

    struct Case {
        const char* what;
        bool eizen;
        int kokubanType;
        QStringList lines;
    };
    // Building works with blackboard type 10 swap three titles: 写真-大分類 becomes 工事種目, 工種 becomes 詳細
    // and 写真区分 becomes 施工状況. Type 8 with the building flag and type 9 without it keep the field
    // titles.
    const Case cases[] = {
        {"building works, blackboard type 10: titles renamed",
         true,
         10,
         {"工事種目 : 工事", "詳細 : 基礎", "", "雨天", "", "施工状況 : 着手前"}},
        {"building works, blackboard type 8",
         true,
         8,
         {"写真-大分類 : 工事", "工種 : 基礎", "", "雨天", "", "写真区分 : 着手前"}},
        {"civil works, blackboard type 9",
         false,
         9,
         {"写真-大分類 : 工事", "工種 : 基礎", "", "雨天", "", "写真区分 : 着手前"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One item serves the cases, so its type is set anew in each pass; p.txt is overwritten,
        // first the one SaveComment left.
        item.SetKokubanType(c.kokubanType);
        TAlbumRegistor::SaveCommentCals(item, photo, c.eizen);
        EXPECT_EQ(ReadFileBytes(logFolder.File("p.txt")), Utf16File(c.lines));
    }

    // Nothing to say, no file.
    TKoujiInfoItem bare;
    // A kouji name alone does not count as something to say.
    bare.AddField(std::make_unique<TKoujiInfoField>(0, F::kftKoujiName, "k", "工事名", "駅前"));
    TAlbumRegistor::SaveComment(bare, logFolder.File("bare.jpg"));
    EXPECT_FALSE(QFile::exists(logFolder.File("bare.txt")));
}

TEST_F(AlbumRegistor, PhotoInformationOfThePublicStandards) {
    TKoujiInfoItem item;
    // The six texts fill 写真-大分類 to 写真タイトル in this order. The empty fourth still gives an element,
    // <種別></種別>, and the line break in the title stays inside its element.
    item.SetOrganizeInfoTexts({"工事", "施工状況", "土工<掘削>", "", "細&別", "写真\r\nタイトル"});
    // The time of day is dropped: 17:05 on this day becomes 20231102.
    item.SetDate(EncodeDateTime(2023, 11, 2, 17, 5));
    item.SetIsRepresentative(true);
    TAlbumRegistor::SaveInfoXmlCals(item, logFolder.File("c.jpg"));
    EXPECT_EQ(ReadFileBytes(logFolder.File("c.xml")),
              Utf16File({"<?xml version=\"1.0\" encoding=\"UNICODE\"?>", "<写真情報>",
                         "<写真-大分類>工事</写真-大分類>", "<写真区分>施工状況</写真区分>",
                         "<工種>土工&lt;掘削&gt;</工種>", "<種別></種別>", "<細別>細&amp;別</細別>",
                         "<写真タイトル>写真\r\nタイトル</写真タイトル>", "<撮影年月日>20231102</撮影年月日>",
                         "<代表写真>1</代表写真>", "<提出頻度写真>0</提出頻度写真>", "</写真情報>"}));
}

// ---- the general sorting through the running album program

TEST_F(AlbumRegistor, RegistersThroughTheAlbumProgram) {
    RunAlbumProgram();
    // Held already: one photo in an album of its lines, one in the trash.
    TKoujiInfoItem* held = AddPhoto({"held.jpg", "基礎", "", 1});
    TKoujiInfoItem* trashed = AddPhoto({"trashed.jpg", "基礎", "", 2});
    // Added as day 4, day 3, day 5. With the two photos held already left out, the program
    // receives a1, b1, b2.
    AddPhoto({"b1.jpg", "基礎", "", 4, "雨天"});
    AddPhoto({"a1.jpg", "型枠", "", 3});
    AddPhoto({"b2.jpg", "基礎", "", 5});
    // This album has the line 基礎 already, so b1 and b2 join it, and 型枠 is the one new album
    // counted below.
    const QString existing = AddAlbum(shelf, {"0", "基礎", {"基礎"}});
    QFile::copy(held->Path(), existing + "/held.jpg");
    const QString trash = AddAlbum(shelf, {"1", "削除した画像", {}});
    // Copied under another name with the same bytes, so the file name cannot be what marks the
    // photo as held.
    QFile::copy(trashed->Path(), trash + "/x.jpg");

    TAlbumRegistor registor;
    Prepare(registor, TAlbumRegistType::artNormal);
    // Replaces the name Prepare set. The run has to put the bookshelf's real name in its place,
    // which BookShelfName() is asked for below.
    registor.SetBookShelfName("古い名前");
    TRun run;
    ASSERT_TRUE(run.Start(registor));
    ASSERT_EQ(run.Last(), Type::arctFinished) << registor.ErrorMessage().toStdString();
    EXPECT_EQ(run.reports.front(), std::make_pair(Type::arctStarted, 0));
    // Progress goes by photos. Four steps of 25 for five added photos mean that one of the two
    // held already is left out of the count.
    EXPECT_EQ(run.Interims(), (std::vector<int32_t>{25, 50, 75, 100}));
    EXPECT_EQ(registor.NewAlbumCount(), 1);
    EXPECT_EQ(registor.BookShelfName(), ShelfName);

    const std::map<QStringList, QStringList> expected = {
        {{"基礎"}, {"b1.jpg", "b2.jpg", "held.jpg"}}, {{"型枠"}, {"a1.jpg"}}, {{}, {"x.jpg"}}};
    EXPECT_EQ(Albums(), expected);
    // The album program was handed each photo with its files beside it, by date.
    const QString folder = ImportFolder();
    EXPECT_EQ(program.JournalOf("photo"),
              (QStringList{folder + "/a1.jpg\txml=1\ttxt=1", folder + "/b1.jpg\txml=1\ttxt=1",
                           folder + "/b2.jpg\txml=1\ttxt=1"}));
    // The empty third name still gives the line "測点 : ". The comment is the last field, so the
    // blank line behind it ends the file.
    EXPECT_EQ(ReadFileBytes(folder + "/b1.txt"), Utf16File({"工種 : 基礎", "測点 : ", "", "雨天", ""}));
    // A photo that lies in its album already gets no information file.
    EXPECT_FALSE(QFile::exists(folder + "/held.xml"));
    EXPECT_EQ(LogLines(), (QStringList{"started.", "finished."}));
}

TEST_F(AlbumRegistor, BoxesGroupByAlbumAndThirdName) {
    RunAlbumProgram();
    AddPhoto({"1.jpg", "基礎", "北", 1});
    AddPhoto({"2.jpg", "基礎", "南", 2});
    AddPhoto({"3.jpg", "型枠", "北", 3});
    AddPhoto({"4.jpg", "型枠", "南", 4});
    // With sub-boxes 基礎 splits by the third name, the second line joining both names: 基礎-北 and
    // 基礎-南. 型枠 has none and keeps its two photos in one album, so four photos make three albums.
    boxes.FindItem("基礎", true)->SetUseBox(true);
    boxes.FindItem("型枠", true); // no sub-boxes

    TAlbumRegistor registor;
    Prepare(registor, TAlbumRegistType::artBox);
    TRun run;
    ASSERT_TRUE(run.Start(registor));
    ASSERT_EQ(run.Last(), Type::arctFinished) << registor.ErrorMessage().toStdString();
    const std::map<QStringList, QStringList> expected = {
        {{"基礎", "基礎-北"}, {"1.jpg"}}, {{"基礎", "基礎-南"}, {"2.jpg"}}, {{"型枠"}, {"3.jpg", "4.jpg"}}};
    EXPECT_EQ(Albums(), expected);
    EXPECT_EQ(registor.NewAlbumCount(), 3);
}

TEST_F(AlbumRegistor, NothingToRegisterEndsFinished) {
    RunAlbumProgram();
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"every photo lies in the trash",
         [&] {
             // This album stays on disk for the cases after it, which is why each case compares
             // with a snapshot and not with an empty bookshelf.
             const QString trash = AddAlbum(shelf, {"0", "削除した画像", {}});
             for (const char* name : {"a.jpg", "b.jpg"})
                 QFile::copy(AddPhoto({name, "基礎"})->Path(), trash + u'/' + name);
         }},
        {"only marked photos, none marked",
         [&] {
             AddPhoto({"a.jpg", "基礎"});
             SetUseSelectRegistAlbum(true);
         }},
        {"no photos", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kouji.Clear();
        c.prepare();
        // Taken after prepare, so that an album made there belongs to the state the run must leave
        // alone.
        const auto before = Albums();
        TAlbumRegistor registor;
        Prepare(registor, TAlbumRegistType::artNormal);
        TRun run;
        ASSERT_TRUE(run.Start(registor));
        EXPECT_EQ(run.Last(), Type::arctFinished);
        EXPECT_EQ(Albums(), before);
        EXPECT_TRUE(program.JournalOf("AddPhoto").isEmpty());
        // The setting lives outside the registor and the kouji item, so it is put back for the
        // next case.
        SetUseSelectRegistAlbum(false);
    }
}

TEST_F(AlbumRegistor, FailuresOfTheGeneralSorting) {
    struct Case {
        const char* what;
        std::function<void(TOstrabelAppScript&)> script; // none: no album program
        std::function<void(Type)> onReport;
        QString error;
        // What the failed run leaves behind. Refused photos still leave the 型枠 album, empty,
        // because it is made before the photos are handed over.
        std::map<QStringList, QStringList> albums;
    };
    // Starts the album program with its script unchanged; an empty function would mean no program
    // at all.
    const auto none = [](TOstrabelAppScript&) {};
    const Case cases[] = {
        {"no album program", {}, {}, "EInnerError raised.\r\nOstrabelの本棚が確認できません。", {}},
        {"the album program refuses the photos",
         [](TOstrabelAppScript& s) { s.AddPhoto = "refuse"; },
         {},
         "EInnerError raised.\r\n写真の登録に失敗しました。(型枠)",
         {{{"型枠"}, {}}}},
        {"another bookshelf opened meanwhile",
         [](TOstrabelAppScript& s) { s.PickOnSelect = "本棚B"; },
         [](Type type) {
             if (type != Type::arctInterim)
                 return;
             // Asks the program to change the bookshelf in the middle of the run. The wait holds
             // this report until the window shows the new name, so the registor goes on with the
             // change in place.
             PostOstrabelKoujiSelect();
             ASSERT_TRUE(WaitUntil([] {
                 TOstrabelWindowRec rec;
                 FindOstrabelBookShelfWindow(rec);
                 return rec.FBookShelfName == "本棚B";
             }));
         },
         "EInnerError raised.\r\n本棚の名前が一致しません。(DoRegistKoushuAlbum) \"本棚A\":\"Ostrabel - "
         "本棚B\"",
         {}},
        {"the album program is closed meanwhile",
         none,
         [this](Type type) {
             if (type != Type::arctInterim)
                 return;
             TFastOstrabelWaits closingWaits(5);
             CloseOstrabelApp();
             // Without this wait the registor could go on while the program still runs and find
             // its window once more.
             ASSERT_TRUE(WaitUntil([this] { return program.Processes().empty(); }));
         },
         "EInnerError raised.\r\nOstrabelの本棚が確認できません。(DoRegistKoushuAlbum)",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kouji.Clear();
        AddPhoto({"a.jpg", "型枠"});
        if (c.script)
            RunAlbumProgram(c.script);
        TAlbumRegistor registor;
        Prepare(registor, TAlbumRegistType::artNormal);
        TRun run;
        if (c.onReport)
            run.onReport = [&](TAlbumRegistor&, Type type, int32_t) { c.onReport(type); };
        ASSERT_TRUE(run.Start(registor));
        EXPECT_EQ(run.Last(), Type::arctFailed);
        EXPECT_EQ(registor.ErrorMessage(), c.error) << registor.ErrorMessage().toStdString();
        EXPECT_EQ(Albums(), c.albums);
        // The next case expects an empty bookshelf and starts a program with its own script, so
        // both the program and the albums of this one have to go.
        program.KillAll();
        for (const QString& album : ListSubFolders(shelf))
            QDir(album).removeRecursively();
    }
    // The log gathers the entries of the four runs, so single lines are looked for instead of
    // comparing the whole list.
    EXPECT_TRUE(LogLines().contains("GetWindowText failed in DoRegistKoushuAlbum.(TryCount=6)"));
    EXPECT_TRUE(LogLines().contains("failed : EInnerError raised."));
}

TEST_F(AlbumRegistor, CancelStopsBetweenAlbumGroups) {
    RunAlbumProgram();
    AddPhoto({"a.jpg", "A", "", 1});
    AddPhoto({"b.jpg", "B", "", 2});
    AddPhoto({"c.jpg", "C", "", 3});
    TAlbumRegistor registor;
    Prepare(registor, TAlbumRegistType::artNormal);
    TRun run;
    // Asked while the third photo starts: the first group is in, the second not yet.
    run.onReport = [](TAlbumRegistor& sender, Type type, int32_t progress) {
        if (type == Type::arctInterim && progress == 100)
            sender.Terminate();
    };
    ASSERT_TRUE(run.Start(registor));
    // A cancelled run ends as aborted, not failed, and keeps what was registered before: A holds
    // its photo, while B and C have no album, not even an empty one.
    EXPECT_EQ(run.Last(), Type::arctAborted);
    const std::map<QStringList, QStringList> expected = {{{"A"}, {"a.jpg"}}};
    EXPECT_EQ(Albums(), expected);
}

// ---- the public-standard sorting through the album builder

class AlbumRegistorCals : public AlbumRegistor {
protected:
    // The base goes first to set up the applications. Then shelf moves to a second bookshelf with
    // number 26, before a test can call Prepare or Albums().
    void SetUp() override {
        AlbumRegistor::SetUp();
        shelf = AddBookShelf(install.Folder(), QStringLiteral("data2"), QStringLiteral("本棚C"), 26);
    }
    // The command line names a program in this folder and the builder is placed in the same one,
    // where the registor finds it. Both are built from this path, so it has to stand before them.
    TempDir programFolder;
    testsupport::ScopedCommandLine commandLine{{programFolder.File("TarvisolConnect")}};
    TAlbumBuilderProgram builder{programFolder.Path()};

    // Gives the six organize texts with 細別 empty. With artCalsShubetu the first four become the
    // lines of the album, an empty fourth appearing as （未設定）.
    static TOrganizeInfoTexts Organize(const QString& koushu, const QString& shubetu) {
        return {"工事", "施工状況", koushu, shubetu, "", "題"};
    }
};

TEST_F(AlbumRegistorCals, RegistersThroughTheAlbumBuilder) {
    // The later photo goes in first: days 6 and 2 show that the builder's list follows the dates
    // and not the order of adding.
    AddPhoto({"late.jpg", "", "", 6, "", Organize("土工", "掘削")}, 26);
    AddPhoto({"early.jpg", "", "", 2, "", Organize("土工", "掘削")}, 26);
    AddPhoto({"other.jpg", "", "", 3, "", Organize("舗装", "")}, 26);
    // The album of the paving lines holds a photo of that name already.
    const QString paving = AddAlbum(shelf, {"0", "舗装", {"工事", "施工状況", "舗装", "（未設定）"}});
    testsupport::WriteFileBytes(paving + "/other.jpg", "another photo");
    // With both names taken by other pictures, a number is added to the last name tried:
    // other.jpg, then other(1).jpg, then other(1)(2).jpg.
    testsupport::WriteFileBytes(paving + "/other(1).jpg", "another photo");

    TAlbumRegistor registor;
    Prepare(registor, TAlbumRegistType::artCalsShubetu);
    TRun run;
    ASSERT_TRUE(run.Start(registor));
    ASSERT_EQ(run.Last(), Type::arctFinished) << registor.ErrorMessage().toStdString();
    EXPECT_EQ(registor.NewAlbumCount(), 1);
    EXPECT_FALSE(registor.TooLongAlbumNameExists());

    const std::map<QStringList, QStringList> expected = {
        {{"工事", "施工状況", "土工", "掘削"}, {"early.jpg", "late.jpg"}},
        {{"工事", "施工状況", "舗装", "（未設定）"}, {"other(1)(2).jpg", "other(1).jpg", "other.jpg"}}};
    EXPECT_EQ(Albums(), expected);
    const QString earth = FindSameKaisouAlbum(shelf, {"工事", "施工状況", "土工", "掘削"});
    TOstrabelAlbum album;
    album.LoadAlbumData(earth);
    // The builder made the album under a temporary name; afterwards it carries its last hierarchy
    // line.
    EXPECT_EQ(album.AlbumName(), "掘削");
    EXPECT_EQ(ReadFileBytes(earth + "/kphotoInf.ini").left(2), "\xFF\xFE");
    EXPECT_TRUE(QFile::exists(earth + "/early.xml"));
    // The xml follows the name the photo got in the album, not the one it had in the import
    // folder.
    EXPECT_TRUE(QFile::exists(paving + "/other(1)(2).xml"));

    // The builder's runs: the album under a temporary name, then the photos by date.
    const std::vector<TAlbumBuilderProgram::TRun> runs = builder.Runs();
    // One run makes the new album and two add photos: 土工 first, as its earliest photo is of day 2,
    // then the paving of day 3. An ASSERT, since the entries are indexed below.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].Arguments.mid(0, 3), (QStringList{"-makeAlbumRoot", shelf, "-makeAlbumName"}));
    EXPECT_TRUE(runs[0].Arguments[3].startsWith("NewAlbum-"));
    EXPECT_EQ(runs[1].Arguments.mid(0, 3), (QStringList{"-addPhotoAlbumRoot", earth, "-addPhotoCsv"}));
    EXPECT_EQ(runs[1].ListBytes, "early.jpg,late.jpg");
    EXPECT_EQ(runs[2].ListBytes, "other(1)(2).jpg");
    // The list lay in a folder of the user's alone, and went with it.
    for (const auto& r : {runs[1], runs[2]}) {
        // Qt reports the current user's rights beside the owner's. Those bits are masked out, and
        // what remains must be the owner's alone, with nothing for group or others.
        EXPECT_EQ(r.ListFolderPermissions & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_FALSE(QFileInfo::exists(r.Arguments[3]));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(r.Arguments[3]).path()));
        EXPECT_TRUE(QFileInfo(r.Arguments[3]).fileName().startsWith("MMATemp_"));
    }
}

TEST_F(AlbumRegistorCals, LongAlbumNamesAreCut) {
    AddPhoto({"a.jpg", "", "", 1, "", Organize("土工", QString(130, u'掘'))}, 26);
    TAlbumRegistor registor;
    Prepare(registor, TAlbumRegistType::artCalsShubetu);
    TRun run;
    ASSERT_TRUE(run.Start(registor));
    ASSERT_EQ(run.Last(), Type::arctFinished) << registor.ErrorMessage().toStdString();
    EXPECT_TRUE(registor.TooLongAlbumNameExists());
    TOstrabelAlbum album;
    // The hierarchy keeps the full 130 characters, so the album is found by them; just the album
    // name is cut, to 127. The cut is no failure: the run finishes and sets
    // TooLongAlbumNameExists.
    album.LoadAlbumData(FindSameKaisouAlbum(shelf, {"工事", "施工状況", "土工", QString(130, u'掘')}));
    EXPECT_EQ(album.AlbumName(), QString(127, u'掘'));
}

TEST_F(AlbumRegistorCals, FailuresOfThePublicStandards) {
    struct Case {
        const char* what;
        // Called after Prepare, so a case can replace settings made there.
        std::function<void(TAlbumRegistor&)> prepare;
        // Compared as a beginning, because the temporary album name in one of the messages varies.
        QString error;
    };
    const Case cases[] = {
        {"no builder", [this](TAlbumRegistor&) { QFile::remove(programFolder.File("OstraAlbumBuilder")); },
         "EInnerError raised.\r\nアルバムの作成に失敗しました。(errorCode=-1)"},
        {"the builder makes no album",
         [this](TAlbumRegistor&) { builder.WriteScript(R"({"MakeNothing": true})"); },
         "EInnerError raised.\r\n作成したアルバムの確認に失敗しました。(NewAlbum-"},
        {"the builder refuses the photos",
         [this](TAlbumRegistor&) {
             // An album with the right lines exists already, so none has to be made and exit code
             // 5 meets the step that adds the photos.
             AddAlbum(shelf, {"0", "掘削", {"工事", "施工状況", "土工", "掘削"}});
             builder.WriteScript(R"({"ExitCode": 5})");
         },
         "EInnerError raised.\r\n写真の登録に失敗しました。(errorCode=5)"},
        {"no bookshelf folder given", [](TAlbumRegistor& r) { r.SetBookShelfDataPath(QString()); },
         "EInnerError raised.\r\nBookShelfDataPath is empty."},
        {"the bookshelf folder is missing",
         [this](TAlbumRegistor& r) { r.SetBookShelfDataPath(shelf + "-gone"); },
         "EInnerError raised.\r\nBookShelfDataPath is not exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kouji.Clear();
        AddPhoto({"a.jpg", "", "", 1, "", Organize("土工", "掘削")}, 26);
        TAlbumRegistor registor;
        Prepare(registor, TAlbumRegistType::artCalsShubetu);
        c.prepare(registor);
        TRun run;
        ASSERT_TRUE(run.Start(registor));
        EXPECT_EQ(run.Last(), Type::arctFailed);
        EXPECT_TRUE(registor.ErrorMessage().startsWith(c.error)) << registor.ErrorMessage().toStdString();
        for (const QString& album : ListSubFolders(shelf))
            QDir(album).removeRecursively();
        builder.WriteScript("{}");
        // The first case removed the builder, so it is linked again. In the other cases the name
        // is still taken and the call changes nothing.
        QFile::link(TAlbumBuilderProgram::BuiltProgram(), programFolder.File("OstraAlbumBuilder"));
    }
}

TEST(MMAlbumBuilder, ListFileNamesCountWithinOneTime) {
    const TDateTime first = EncodeDateTime(2024, 5, 1, 9, 30, 15, 7);
    const TDateTime sameSecond = EncodeDateTime(2024, 5, 1, 9, 30, 15, 999);
    const TDateTime next = EncodeDateTime(2024, 5, 1, 9, 30, 16, 0);
    // Three digits of milliseconds are followed by a three-digit count: 007 and 001, then 999 and
    // 002 within the same second, then 000 and 001 as the new second starts the count again. The
    // count is kept between calls, so their order matters.
    EXPECT_EQ(TMMAlbumBuilder::NextListFileName(first), "MMATemp_20240501093015.007001");
    EXPECT_EQ(TMMAlbumBuilder::NextListFileName(sameSecond), "MMATemp_20240501093015.999002");
    EXPECT_EQ(TMMAlbumBuilder::NextListFileName(next), "MMATemp_20240501093016.000001");
}

TEST(MMAlbumBuilder, ValuesReachTheBuilderAsTheyAre) {
    IsolatedHome home;
    TempDir programFolder;
    testsupport::ScopedCommandLine commandLine{{programFolder.File("TarvisolConnect")}};
    TAlbumBuilderProgram builder(programFolder.Path());
    // Spaces, quotes and the text of an option are part of the path. They must arrive as one
    // argument, without being split or read as a further option.
    const QString bookShelf = home.Path() + "/本棚 \"引用\" -addPhotoCsv x";
    QDir().mkpath(bookShelf);
    testsupport::WriteFileBytes(bookShelf + "/BKSPROF.DAT", "[common]\r\nbksname=x\r\n");
    const QString name = "名前 \" -makeAlbumRoot /";
    EXPECT_EQ(TMMAlbumBuilder::CreateAlbum(bookShelf, name), 0);
    ASSERT_EQ(builder.Runs().size(), 1u);
    EXPECT_EQ(builder.Runs()[0].Arguments,
              (QStringList{"-makeAlbumRoot", bookShelf, "-makeAlbumName", name}));

    // The list in the system code page; a name that would break it is refused.
    const QString album = bookShelf + "/0";
    testsupport::WriteFileBytes(album + "/写真①.jpg", "x");
    testsupport::WriteFileBytes(album + "/b.jpg", "x");
    EXPECT_EQ(TMMAlbumBuilder::AddPhoto(album, {"写真①.jpg", "b.jpg"}), 0);
    EXPECT_EQ(builder.Runs().back().ListBytes, UnicodeToAnsi("写真①.jpg,b.jpg"));
    // The comma separates the names in the list, so this one would be read as two.
    EXPECT_EQ(TMMAlbumBuilder::AddPhoto(album, {"a,b.jpg"}), -1);
    // A missing photo is not refused beforehand: the builder runs, and its exit code is returned.
    EXPECT_EQ(TMMAlbumBuilder::AddPhoto(album, {"missing.jpg"}), 4);
    // One run for the album, one for the two photos and one for missing.jpg; the name with the
    // comma started none.
    EXPECT_EQ(builder.Runs().size(), 3u);
}

} // namespace
