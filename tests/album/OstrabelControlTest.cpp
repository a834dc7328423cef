#include "album/UnitOstrabelControl.h"

#include "OstrabelTestWaits.h"
#include "TestSupport.h"
#include "album/UnitOstrabelApplications.h"
#include "album/UnitOstrabelBookShelf.h"
#include "platform/WindowMessages.h"
#include "standins/OstrabelAppStandin.h"
#include "standins/OstrabelInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using namespace standins;
using testsupport::IsolatedHome;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WaitUntil;

const QString ShelfName = QStringLiteral("本棚A");

// An install of the album program whose program is the stand-in, a
// bookshelf in its data folder, and a bus of the test's own.
class OstrabelControl : public ::testing::Test {
protected:
    // The members already exist at this point, so Initialize finds the install's registry entry.
    // The application list is shared by the tests of the process, and one of them sets its item in
    // use to null, so it has to be read anew each time.
    void SetUp() override {
        OstrabelApplications().Initialize();
        ASSERT_NE(OstrabelApplications().UseItem(), nullptr);
    }
    void TearDown() override { program.KillAll(); }

    // The script of a well-behaved program with the test's bookshelf open. Tests change single
    // fields of the copy they get.
    TOstrabelAppScript Script() const {
        TOstrabelAppScript script;
        script.DataFolder = install.Folder();
        script.OpenBookShelf = ShelfName;
        return script;
    }
    // The script goes to disk before the start. A failed ASSERT here leaves only this function and
    // not the calling test, which goes on and fails at its own checks.
    void Run(const TOstrabelAppScript& script) {
        program.WriteScript(script);
        ASSERT_NE(program.Start(), 0);
        ASSERT_TRUE(program.WaitUntilRunning());
    }
    // Gives a null handle while there is no such window, so it can also be used for polling.
    static TWindowHandle BookShelfWindow() {
        TOstrabelWindowRec rec;
        FindOstrabelBookShelfWindow(rec);
        return rec.FWindowHandle;
    }
    static bool KoujiListShows() {
        TOstrabelWindowRec rec;
        FindOstrabelKoujiListWindow(rec);
        return rec.FExist;
    }
    // The photos lie outside the bookshelf, so a file found in an album later must have been put
    // there by adding it. Different bytes tell several photos apart.
    QString MakePhoto(const QString& name, const QByteArray& bytes = "photo") const {
        const QString folder = home.Path() + QStringLiteral("/Pictures/import");
        QDir().mkpath(folder);
        testsupport::WriteFileBytes(folder + u'/' + name, bytes);
        return folder + u'/' + name;
    }

    // The order of the members matters: the environment variable needs the runtime folder, the
    // install needs the home, and the program and the bookshelf need the install. They are built
    // from top to bottom and destroyed in reverse.
    IsolatedHome home;
    TempDir runtime;
    ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.Path()};
    TOstrabelInstall install{home.Path() + QStringLiteral("/Programs/Ostrabel")};
    TOstrabelAppProgram program{install};
    QString shelf = AddBookShelf(install.Folder(), QStringLiteral("data1"), ShelfName, 9);
    TFastOstrabelWaits waits;
};

TEST_F(OstrabelControl, FindsOnlyTheInstallsAlbumProgram) {
    // Windows of other programs that look like the album program, older than
    // it, so a search meets them first: one of this process, one of the same
    // stand-in program run from elsewhere.
    TBusWindow own(QStringLiteral("TQvadrimMainForm"), QStringLiteral("Ostrabel - 偽物"));
    ASSERT_TRUE(own.Register());
    TempDir elsewhere;
    TOstrabelAppScript foreignScript = Script();
    foreignScript.OpenBookShelf = QStringLiteral("偽物2");
    const QString foreignScriptPath = elsewhere.File("script.json");
    testsupport::WriteFileBytes(foreignScriptPath, foreignScript.ToJson());
    QProcess foreign;
    foreign.start(TOstrabelAppProgram::BuiltProgram(),
                  {"--script", foreignScriptPath, "--journal", elsewhere.File("journal")});
    ASSERT_TRUE(foreign.waitForStarted());
    // Waits until both look-alikes are on the bus. Only then does the install's program start,
    // which makes its window the youngest of the three.
    ASSERT_TRUE(WaitUntil([] { return EnumWindows().size() == 2; }));

    TOstrabelWindowRec rec;
    FindOstrabelBookShelfWindow(rec);
    EXPECT_FALSE(rec.FExist);
    // The title being looked for is filled in even when no window was found.
    EXPECT_EQ(rec.FNeedWintext, "Ostrabel");

    struct Case {
        const char* what;
        QString openBookShelf;
        QString expectedName;
    };
    // The bookshelf name is all that follows the first " - " of the title: "Ostrabel - A - B"
    // gives "A - B".
    const Case cases[] = {
        {"a bookshelf open", ShelfName, ShelfName},
        {"no bookshelf open: no \" - \" in the title", QString(), QString()},
        {"a name with \" - \" in it", QStringLiteral("A - B"), QStringLiteral("A - B")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program.KillAll();
        TOstrabelAppScript script = Script();
        script.OpenBookShelf = c.openBookShelf;
        Run(script);
        FindOstrabelBookShelfWindow(rec);
        EXPECT_TRUE(rec.FExist);
        EXPECT_EQ(rec.FBookShelfName, c.expectedName);
        EXPECT_NE(rec.FWindowHandle, own.Handle());
    }

    // The foreign windows get none of the album program's messages either.
    bool created = false;
    const TWindowHandle ownHandle = own.Handle();
    int ownMessages = 0;
    // This window would acknowledge whatever it gets, so a request sent to it would look
    // successful. The count of 0 shows that the handle is rejected before a message goes out.
    own.SetHandler([&](const TWindowMessage&) -> std::optional<int64_t> {
        ++ownMessages;
        return OstrabelDropAcknowledge;
    });
    EXPECT_FALSE(CreateOstrabelAlbum(ownHandle, ShelfName, shelf, {"A"}));
    EXPECT_THROW(AddOstrabelPhotos(ownHandle, ShelfName, shelf, created, {MakePhoto("a.jpg")}, {"A"}),
                 EOstrabelControlError);
    EXPECT_EQ(ownMessages, 0);

    // Without an install in use nothing is the album program's.
    OstrabelApplications().SetUseItem(nullptr);
    FindOstrabelBookShelfWindow(rec);
    EXPECT_FALSE(rec.FExist);
    foreign.kill();
    foreign.waitForFinished();
}

// Launch starts the program itself, so the script is only written here and Run is not used. It has
// to close both notices before its Select has an effect.
TEST_F(OstrabelControl, LaunchClosesTheNoticesAndBringsUpTheKoujiList) {
    // A program starting on a busy machine is given its time in full.
    TFastOstrabelWaits fullPauses(1);
    TOstrabelAppScript script = Script();
    script.OpenBookShelf.clear();
    script.ShowInfo = true;
    script.ShowBackupNotice = true;
    program.WriteScript(script);

    TOstrabelWindowRec rec;
    LaunchOstrabelApp(10000, rec);
    EXPECT_TRUE(rec.FExist);
    EXPECT_EQ(rec.FNeedWintext, "工事一覧");
    // A single process shows that waiting for the window did not lead to a second start.
    EXPECT_EQ(program.Processes().size(), 1u);
    EXPECT_TRUE(program.JournalOf("closed").contains("情報"));
    EXPECT_TRUE(program.JournalOf("closed").contains("本棚バックアップ促進"));
    // Select behind a notice is not taken; the one after the notices are gone is.
    EXPECT_EQ(program.JournalOf("Select").last(), QString());
}

// Whether the program stays busy, the list does not come up in time or there is nothing to start,
// Launch reports it only through FExist and does not throw.
TEST_F(OstrabelControl, LaunchThatCannotSucceedLeavesTheRecordEmpty) {
    TFastOstrabelWaits fullPauses(1);
    struct Case {
        const char* what;
        std::function<void()> prepare;
        int budgetMs;
    };
    const Case cases[] = {
        {"the program never takes input",
         [&] {
             TOstrabelAppScript script = Script();
             script.BusyAfterStartMs = -1;
             program.WriteScript(script);
         },
         10000},
        {"the kouji list never shows within the budget",
         [&] {
             // Its wizard is open, so it takes no Select.
             TOstrabelAppScript script = Script();
             script.ShowWizard = true;
             program.WriteScript(script);
         },
         1000},
        {"no program to start", [&] { QFile::remove(program.ProgramPath()); }, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        TOstrabelWindowRec rec;
        // Set to true beforehand, so that false afterwards proves that Launch has reset the
        // record.
        rec.FExist = true;
        LaunchOstrabelApp(c.budgetMs, rec);
        EXPECT_FALSE(rec.FExist);
        program.KillAll();
    }
}

TEST_F(OstrabelControl, StartBringsUpTheKoujiListOfTheRunningProgram) {
    // The album program has come up with its notice "情報", which on a slow
    // start shows well after its bookshelf window.
    struct Case {
        const char* what;
        int noticeDelayMs;
    };
    const Case cases[] = {
        {"the notice up with the bookshelf window", 0},
        {"the notice up after the bookshelf window", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the notice closed in the first row would satisfy the check on the journal
        // in the second.
        program.ClearJournal();
        TOstrabelAppScript script = Script();
        script.ShowInfo = true;
        script.NoticeDelayMs = c.noticeDelayMs;
        Run(script);
        StartOstrabelApp();
        EXPECT_TRUE(WaitUntil(KoujiListShows));
        EXPECT_EQ(program.Processes().size(), 1u);
        EXPECT_TRUE(program.JournalOf("closed").contains("情報"));

        // Closing and selecting take effect in the other process some time after the call, so the
        // state of the list is polled both times.
        CloseOstrabelKoujiList();
        EXPECT_TRUE(WaitUntil([] { return !KoujiListShows(); }));
        PostOstrabelKoujiSelect();
        EXPECT_TRUE(WaitUntil(KoujiListShows));
        program.KillAll();
    }
}

// Only the title changes when a bookshelf is opened. The handle stays the same, so one obtained
// earlier can still be used.
TEST_F(OstrabelControl, PickingABookShelfRenamesTheWindow) {
    TOstrabelAppScript script = Script();
    script.OpenBookShelf.clear();
    script.PickOnSelect = ShelfName;
    Run(script);
    const TWindowHandle window = BookShelfWindow();
    PostOstrabelKoujiSelect();
    TOstrabelWindowRec rec;
    EXPECT_TRUE(WaitUntil([&] {
        FindOstrabelBookShelfWindow(rec);
        return rec.FBookShelfName == ShelfName;
    }));
    EXPECT_EQ(rec.FWindowHandle, window);
}

// The default values describe the plain case, in which the program closes. The journal must show
// the yes button exactly when a wizard is open and asks, and a bookshelf window that stays must
// end in an error instead of an endless wait.
TEST_F(OstrabelControl, ClosesTheAlbumProgram) {
    struct Case {
        const char* what;
        bool wizard = false;
        bool wizardAsks = true;
        bool refuseClose = false;
        bool closes = true;
    };
    const Case cases[] = {
        {"bookshelf and kouji list"},
        {"its wizard answers its question", true},
        {"its wizard closes without a question", true, false},
        {"the bookshelf window stays", false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program.ClearJournal();
        TOstrabelAppScript script = Script();
        script.ShowWizard = c.wizard;
        script.WizardAsks = c.wizardAsks;
        script.RefuseClose = c.refuseClose;
        Run(script);
        PostOstrabelKoujiSelect();
        // An open wizard keeps the program from taking the Select, so there is no list to wait for
        // in those rows.
        if (!c.wizard)
            ASSERT_TRUE(WaitUntil(KoujiListShows));
        // The wizard's question needs its pause in full time to show, and a
        // busy machine some time to end the program; a program that stays is
        // looked at for the whole time anyway, so its pauses are short.
        TFastOstrabelWaits caseWaits(c.wizard ? 1 : c.closes ? 5 : 50);
        if (c.closes) {
            EXPECT_NO_THROW(CloseOstrabelApp());
            EXPECT_TRUE(WaitUntil([&] { return program.Processes().empty(); }));
            EXPECT_EQ(program.JournalOf("button").contains("はい(&Y)"), c.wizard && c.wizardAsks);
        } else {
            try {
                CloseOstrabelApp();
                ADD_FAILURE() << "no error";
            } catch (const EOstrabelControlError& e) {
                EXPECT_EQ(e.Message(), "Ostrabelの終了に失敗しました。");
            }
            // 200 looks 100 ms apart, after closing the kouji list.
            EXPECT_EQ(caseWaits.SleptMs(), 100 + 200 * 100);
        }
        program.KillAll();
    }
    // Nothing running: nothing to do.
    EXPECT_NO_THROW(CloseOstrabelApp());
}

// Does not use the fixture, whose TFastOstrabelWaits would replace the real values. The limit is
// 300,000 ms, and an answer time given by the caller is kept as it is.
TEST(OstrabelWaits, WaitsWithoutALimitEndAfterFiveMinutes) {
    EXPECT_EQ(OstrabelWaits().LongestWait(), 5 * 60 * 1000);
    EXPECT_EQ(OstrabelWaits().AnswerWait(100), 100);
}

TEST_F(OstrabelControl, ClipboardTextIsUtf16WithItsTerminator) {
    // The text is little-endian: 本, U+672C, becomes 2C 67. The literal is split because the A
    // would otherwise be read as another hex digit of \x67. The length of 10, four characters and
    // the terminator at two bytes each, is given because the zeros inside would end a C string.
    EXPECT_EQ(SetOstrabelClipboardText(QStringLiteral("本A\nB")), QByteArray("\x2C\x67"
                                                                             "A\0\n\0B\0\0\0",
                                                                             10));
    // An empty text still has its terminator, which is two zero bytes.
    EXPECT_EQ(SetOstrabelClipboardText(QString()), QByteArray(2, '\0'));
}

// If the whole list of lines is taken, a number is added to the last line and raised until the
// name is free: X is taken, X(2) is taken, so X(3) is created. The other lines stay as they are.
// The rows share one bookshelf, so albums from earlier rows are still there in later ones.
TEST_F(OstrabelControl, CreatesAlbumsUnderAFreeName) {
    // A slow album program is waited for.
    TOstrabelAppScript script = Script();
    script.AnswerDelayMs = 300;
    Run(script);
    AddAlbum(shelf, {"0", "X", {"工種A", "X"}});
    AddAlbum(shelf, {"1", "X(2)", {"工種A", "X(2)"}});
    AddAlbum(shelf, {"2", "単", {"単"}});
    struct Case {
        const char* what;
        QStringList lines;
        QStringList created;
    };
    const Case cases[] = {
        {"free lines", {"工種B", "Y"}, {"工種B", "Y"}},
        {"taken lines, and (2) taken too", {"工種A", "X"}, {"工種A", "X(3)"}},
        {"a single taken line", {"単"}, {"単(2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(CreateOstrabelAlbum(BookShelfWindow(), ShelfName, shelf, c.lines));
        // Looked up without polling: despite the delayed answers the album has to be on disk when
        // the call returns.
        EXPECT_FALSE(FindSameKaisouAlbum(shelf, c.created).isEmpty());
        // The part behind the first tab is the text that was dropped: the bookshelf name and then
        // the album's lines, one per line.
        EXPECT_EQ(program.JournalOf("DoDropKaisou").last().section(u'\t', 1),
                  ShelfName + u'\n' + c.created.join(u'\n'));
    }
    // The album program's own file, read back by the system's reader.
    TOstrabelAlbum album;
    album.LoadAlbumData(FindSameKaisouAlbum(shelf, {"工種A", "X(3)"}));
    EXPECT_EQ(album.AlbumName(), "X(3)");
}

// An answer of 0 to QueryDropKaisou means asking again after 400 ms, and after 49 such answers,
// 19,600 ms in all, the call gives up. A refusal ends it at once. Between acceptance and
// DoDropKaisou lie 50 ms, so three zeros and a success take 3 * 400 + 50 = 1,250 ms.
TEST_F(OstrabelControl, AlbumCreationThatTheAlbumProgramDoesNotAccept) {
    struct Case {
        const char* what;
        std::function<void(TOstrabelAppScript&)> script;
        int queryDrops;
        int64_t sleptMs;
    };
    const Case cases[] = {
        {"QueryDropKaisou answered 0 three times, then accepted",
         [](TOstrabelAppScript& s) { s.QueryDropZeros = 3; }, 4, 3 * 400 + 50},
        {"QueryDropKaisou answered 0 forty-nine times", [](TOstrabelAppScript& s) { s.QueryDropZeros = 49; },
         49, 49 * 400},
        {"QueryDropKaisou refused", [](TOstrabelAppScript& s) { s.QueryDrop = "refuse"; }, 1, 0},
        {"DoDropKaisou refused", [](TOstrabelAppScript& s) { s.DoDrop = "refuse"; }, 1, 50},
        {"QueryDropKaisou never answered", [](TOstrabelAppScript& s) { s.QueryDrop = "hang"; }, 0, 0},
        {"DoDropKaisou never answered", [](TOstrabelAppScript& s) { s.DoDrop = "hang"; }, 1, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TOstrabelAppScript script = Script();
        c.script(script);
        Run(script);
        const bool hangs = script.QueryDrop == "hang" || script.DoDrop == "hang";
        // In the rows where an answer does not come, the limit for waiting is cut down, as the
        // call would otherwise sit it out. The other rows keep a long limit so that a busy machine
        // does not look like a hang.
        TFastOstrabelWaits caseWaits(50, 5, 2, 10000, hangs ? TFastOstrabelWaits::HungAnswerMs : 15000);
        // Four queries occur only in the first row, which is the one that succeeds.
        const bool accepted = c.queryDrops == 4;
        EXPECT_EQ(CreateOstrabelAlbum(BookShelfWindow(), ShelfName, shelf, {"A"}), accepted);
        EXPECT_EQ(program.JournalOf("QueryDropKaisou").size(), c.queryDrops);
        EXPECT_EQ(caseWaits.SleptMs(), c.sleptMs);
        EXPECT_EQ(!FindSameKaisouAlbum(shelf, {"A"}).isEmpty(), accepted);
        // The rows all create "A". An album left behind would make the next row use "A(2)" and
        // spoil its check.
        for (const QString& album : ListSubFolders(shelf))
            QDir(album).removeRecursively();
        program.KillAll();
        program.ClearJournal();
    }
}

TEST_F(OstrabelControl, AddsPhotosToExistingAndNewAlbums) {
    Run(Script());
    const QString existing = AddAlbum(shelf, {"0", "既存", {"既存"}});
    const QString a = MakePhoto("a.jpg", "AAA");
    const QString b = MakePhoto("b.jpg", "BBB");

    // Starts as true, so the false afterwards shows that the call sets it for an album that was
    // already there.
    bool created = true;
    EXPECT_TRUE(AddOstrabelPhotos(BookShelfWindow(), ShelfName, shelf, created, {a, b}, {"既存"}));
    EXPECT_FALSE(created);
    EXPECT_EQ(testsupport::ReadFileBytes(existing + "/a.jpg"), "AAA");
    EXPECT_EQ(testsupport::ReadFileBytes(existing + "/b.jpg"), "BBB");
    const QString folder = home.Path() + "/Pictures/import";
    // Bookshelf, album lines, the word FILE and the photo paths stand one to a line. That is why a
    // path containing a line break cannot be passed on.
    EXPECT_EQ(program.JournalOf("AddPhoto").last(),
              "2\t0\t" + ShelfName + "\n既存\nFILE\n" + folder + "/a.jpg\n" + folder + "/b.jpg");

    // There is no such album yet, so the call creates it first and then adds the photo, which
    // reaches the new folder.
    EXPECT_TRUE(AddOstrabelPhotos(BookShelfWindow(), ShelfName, shelf, created, {a}, {"工種", "新規"}));
    EXPECT_TRUE(created);
    const QString added = FindSameKaisouAlbum(shelf, {"工種", "新規"});
    ASSERT_FALSE(added.isEmpty());
    EXPECT_EQ(testsupport::ReadFileBytes(added + "/a.jpg"), "AAA");
}

TEST_F(OstrabelControl, AddingPhotosFailsClearly) {
    const QString photo = MakePhoto("a.jpg");
    struct Case {
        const char* what;
        std::function<void(TOstrabelAppScript&)> script;
        QStringList lines;
        QStringList photos;
        // Failures come in two kinds: a false result, as for empty input or an AddPhoto that is
        // refused or not answered, and an exception with a message for the user.
        QString error; // empty: false without an error
        // Stays true if the album was made before the failure. With AddPhoto refused, the new
        // album exists although the photo did not get into it, and the caller learns of this only
        // here.
        bool created = false;
    };
    const auto none = [](TOstrabelAppScript&) {};
    const Case cases[] = {
        {"no lines", none, {}, {photo}, {}},
        {"no photos", none, {"A"}, {}, {}},
        {"a photo path with a line break",
         none,
         {"A"},
         {photo, photo + "\n" + photo},
         "写真のパスに改行が含まれています。(" + photo + "\n" + photo + ")"},
        {"AddPhoto refused", [](TOstrabelAppScript& s) { s.AddPhoto = "refuse"; }, {"A"}, {photo}, {}, true},
        {"AddPhoto never answered",
         [](TOstrabelAppScript& s) { s.AddPhoto = "hang"; },
         {"A"},
         {photo},
         {},
         true},
        {"the album is refused",
         [](TOstrabelAppScript& s) { s.QueryDrop = "refuse"; },
         {"A"},
         {photo},
         "アルバムの作成ができません。"},
        {"the album never appears",
         [](TOstrabelAppScript& s) { s.DoDrop = "ignore"; },
         {"A"},
         {photo},
         "アルバムの作成が確認出来ません。",
         true},
        {"the album program never takes input",
         [](TOstrabelAppScript& s) { s.BusyAfterStartMs = -1; },
         {"A"},
         {photo},
         "Ostrabelが応答しません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TOstrabelAppScript script = Script();
        c.script(script);
        program.WriteScript(script);
        TFastOstrabelWaits caseWaits(50, 5, 2, 10000,
                                     script.AddPhoto == "hang" ? TFastOstrabelWaits::HungAnswerMs : 15000);
        ASSERT_NE(program.Start(), 0);
        TWindowHandle window;
        // Waits only for the bookshelf window, which also appears in the row whose program does
        // not take input. The lambda stores the handle in the outer variable as it polls.
        ASSERT_TRUE(WaitUntil([&] { return !(window = BookShelfWindow()).IsNull(); }));
        // Starts as the opposite of what is expected, so the check passes only if the call has set
        // it, even when it ends in an exception.
        bool created = !c.created;
        try {
            EXPECT_FALSE(AddOstrabelPhotos(window, ShelfName, shelf, created, c.photos, c.lines));
            // Reached only without an exception, so a row that expects a message fails here if
            // nothing is thrown.
            EXPECT_TRUE(c.error.isEmpty());
        } catch (const EOstrabelControlError& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        EXPECT_EQ(created, c.created);
        // The path is checked before anything is sent: no AddPhoto and no album. The journal is
        // not cleared between the rows, so this row has to stand before those that reach AddPhoto.
        // The std::string makes this a comparison of text and not of pointers.
        if (c.what == std::string("a photo path with a line break"))
            EXPECT_TRUE(program.JournalOf("AddPhoto").isEmpty());
        program.KillAll();
        for (const QString& album : ListSubFolders(shelf))
            QDir(album).removeRecursively();
    }
}

TEST_F(OstrabelControl, AddingPhotosWithoutTheAlbumProgram) {
    bool created = true;
    // A null handle and one with no window behind it are treated alike. The error comes before an
    // album is made, so created is false.
    for (const TWindowHandle& window : {TWindowHandle(), TWindowHandle(runtime.File("tarvisol/bus/w1-1"))}) {
        try {
            AddOstrabelPhotos(window, ShelfName, shelf, created, {MakePhoto("a.jpg")}, {"A"});
            ADD_FAILURE() << "no error";
        } catch (const EOstrabelControlError& e) {
            EXPECT_EQ(e.Message(), "Ostrabelが起動していません。");
        }
        EXPECT_FALSE(created);
    }
}

} // namespace

namespace {

// Set up by hand for a demonstration, the stand-in runs as the install's album program.
TEST(OstrabelAppStandin, InstallsItselfForADemonstration) {
    // Sets up its own home and runtime folder, because the fixture would already have written an
    // install. Both are in place before the process starts, which inherits them through its
    // environment.
    IsolatedHome home;
    TempDir runtime;
    ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.Path()};
    TFastOstrabelWaits waits(1);
    const QString folder = home.Path() + "/Ostrabel Demo";
    QProcess install;
    install.start(TOstrabelAppProgram::BuiltProgram(), {"--install", folder, "見本"});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0);

    // Reads the registry only after the installer has ended, since the entry is written by that
    // other process.
    OstrabelApplications().Initialize();
    ASSERT_NE(OstrabelApplications().UseItem(), nullptr);
    EXPECT_EQ(OstrabelApplications().UseAppPath(), folder + "/QVADRIM.EXE");
    TOstrabelWindowRec rec;
    LaunchOstrabelApp(10000, rec);
    EXPECT_TRUE(rec.FExist);
    // The list of kouji is up when Launch returns, but the bookshelf name appears in the title on
    // its own time, so it is polled.
    EXPECT_TRUE(WaitUntil([&] {
        FindOstrabelBookShelfWindow(rec);
        return rec.FBookShelfName == "見本";
    }));
    EXPECT_EQ(FindBookShelfDataPath("見本"), folder + "/data1");
    EXPECT_NO_THROW(CloseOstrabelApp());
}

} // namespace
