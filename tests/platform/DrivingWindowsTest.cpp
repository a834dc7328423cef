// Driving another program's windows over the message bus: child windows,
// titles, the process behind a window, checked sends, registered names and
// the programs behind Windows executable paths.

#include "platform/Processes.h"
#include "platform/RegisteredNames.h"
#include "platform/WindowMessages.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WaitUntil;

// The path is fixed when the tests are built and is later compared with what the system reports
// for the running process.
const QString StandinProgram = QStringLiteral(TARVISOL_BINARY_DIR "/tests/ostrabel_app");

// GoogleTest builds a new fixture for each test, so each starts with an empty runtime folder: no
// windows on the bus and no registered names. The exact window counts and first numbers below rest
// on that. Programs started by a test inherit the variable and so join the same bus.
class DrivingWindows : public ::testing::Test {
protected:
    // This must stay above xdg, whose initialiser takes its path; members are built in the order
    // they are declared and destroyed in reverse.
    TempDir runtime;
    ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.Path()};
    // Scripts, journals and forged files go here, apart from the bus folder.
    TempDir files;

    // Another program with a window on the bus: the album-program stand-in
    // with its default script (its bookshelf window only).
    void StartOther(QProcess& process) {
        process.start(StandinProgram,
                      {"--script", files.File("none.json"), "--journal", files.File("journal")});
        ASSERT_TRUE(process.waitForStarted());
        // A started process has not yet put its window on the bus, so the tests must wait until it
        // can be found.
        ASSERT_TRUE(WaitUntil([&] { return !FindWindow({}, QStringLiteral("Ostrabel")).IsNull(); }));
    }
    // One entry per line; a journal that cannot be opened reads as empty.
    QStringList OtherJournal() const {
        QFile file(files.File("journal"));
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                   : QStringList();
    }
};

TEST_F(DrivingWindows, ChildWindowsAndChangingTitles) {
    TBusWindow dialog(QStringLiteral("#32770"), QStringLiteral("質問"));
    ASSERT_TRUE(dialog.Register());
    TBusWindow yes(QStringLiteral("Button"), QStringLiteral("はい(&Y)"));
    yes.SetParentWindow(dialog.Handle());
    ASSERT_TRUE(yes.Register());
    TBusWindow no(QStringLiteral("Button"), QStringLiteral("いいえ(&N)"));
    no.SetParentWindow(dialog.Handle());
    ASSERT_TRUE(no.Register());

    const QList<TWindowInfo> top = EnumWindows();
    // Three windows are on the bus, but those with a parent are left out of the top-level list.
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top[0].Handle, dialog.Handle());
    EXPECT_TRUE(top[0].Parent.IsNull());
    const QList<TWindowInfo> children = EnumChildWindows(dialog.Handle());
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[0].Title, "はい(&Y)");
    EXPECT_EQ(children[0].Parent, dialog.Handle());
    EXPECT_EQ(children[1].Handle, no.Handle());
    EXPECT_TRUE(EnumChildWindows(yes.Handle()).isEmpty());
    // A null handle does not stand for the desktop: it yields nothing, not the top-level windows.
    EXPECT_TRUE(EnumChildWindows(TWindowHandle()).isEmpty());

    // The title changes under the same handle.
    ASSERT_TRUE(dialog.SetTitle(QStringLiteral("Ostrabel - 本棚")));
    EXPECT_EQ(GetWindowInfo(dialog.Handle())->Title, "Ostrabel - 本棚");
    // The empty class name matches any class, so the title alone decides.
    EXPECT_EQ(FindWindow({}, QStringLiteral("Ostrabel - 本棚")), dialog.Handle());
    EXPECT_TRUE(IsWindow(dialog.Handle()));

    // Windows stay in the order they joined, whatever their files' times say
    // (a new title rewrites the file; registrations share a clock tick).
    ASSERT_TRUE(yes.SetTitle(QStringLiteral("はい")));
    TBusWindow later(QStringLiteral("T"), QStringLiteral("later"));
    ASSERT_TRUE(later.Register());
    // A day ahead puts the dialog's file after that of the later window, and the first button's
    // after the second's. Sorting by file time would then swap both pairs.
    const QDateTime future = QDateTime::currentDateTimeUtc().addDays(1);
    for (const TBusWindow* window : {&dialog, &yes}) {
        QFile info(window->Handle().Address() + ".info");
        // The file has to be open for its time to be set, and opening it for reading and writing
        // keeps the description, which writing alone would truncate.
        ASSERT_TRUE(info.open(QIODevice::ReadWrite));
        ASSERT_TRUE(info.setFileTime(future, QFileDevice::FileModificationTime));
    }
    const QList<TWindowInfo> ordered = EnumWindows();
    ASSERT_EQ(ordered.size(), 2);
    EXPECT_EQ(ordered[0].Handle, dialog.Handle());
    EXPECT_EQ(FindWindow(QStringLiteral("T"), {}), later.Handle());
    const QList<TWindowInfo> renamed = EnumChildWindows(dialog.Handle());
    ASSERT_EQ(renamed.size(), 2);
    EXPECT_EQ(renamed[0].Handle, yes.Handle());
    EXPECT_EQ(renamed[0].Title, "はい");
}

TEST_F(DrivingWindows, WindowInfoOnlyForWindowsOnTheBus) {
    // The address outlives the window, which leaves the bus when the inner scope destroys it.
    QString address;
    {
        TBusWindow window(QStringLiteral("T"), QStringLiteral("t"));
        ASSERT_TRUE(window.Register());
        address = window.Handle().Address();
        ASSERT_TRUE(GetWindowInfo(window.Handle()).has_value());
    }
    // Gone; and a description outside the bus folder names no window.
    EXPECT_FALSE(GetWindowInfo(TWindowHandle(address)).has_value());
    // The description is well formed and a file of the matching name lies beside it, yet being
    // readable does not make it a window of the bus.
    testsupport::WriteFileBytes(files.File("w1-1.info"), R"({"class":"T","title":"t","pid":1})");
    testsupport::WriteFileBytes(files.File("w1-1"), "");
    EXPECT_FALSE(GetWindowInfo(TWindowHandle(files.File("w1-1"))).has_value());
    EXPECT_FALSE(IsWindow(TWindowHandle()));
}

TEST_F(DrivingWindows, ProcessBehindAWindowIsToldByItsSocket) {
    QProcess other;
    StartOther(other);
    const TWindowHandle otherWindow = FindWindow({}, QStringLiteral("Ostrabel"));
    EXPECT_EQ(GetWindowProcessId(otherWindow), other.processId());
    EXPECT_EQ(ProcessExecutablePath(other.processId()), StandinProgram);

    // A window that claims another program's process in its description.
    TBusWindow liar(QStringLiteral("T"), QStringLiteral("liar"));
    ASSERT_TRUE(liar.Register());
    const QString info = liar.Handle().Address() + ".info";
    QJsonObject claimed = QJsonDocument::fromJson(testsupport::ReadFileBytes(info)).object();
    claimed["pid"] = qint64(other.processId());
    testsupport::WriteFileBytes(info, QJsonDocument(claimed).toJson());
    // The window's information repeats the description as written, false claim included. Code that
    // must know who it is dealing with has to ask GetWindowProcessId, which here names the test's
    // own process.
    EXPECT_EQ(GetWindowInfo(liar.Handle())->ProcessId, other.processId());
    EXPECT_EQ(GetWindowProcessId(liar.Handle()), QCoreApplication::applicationPid());

    // A killed program gets no chance to take its window off the bus, so whatever it leaves behind
    // must still yield process 0.
    other.kill();
    other.waitForFinished();
    EXPECT_EQ(GetWindowProcessId(otherWindow, 500), 0);
}

TEST_F(DrivingWindows, CheckedSendsReachOnlyTheProcessTheCheckAccepts) {
    QProcess other;
    StartOther(other);
    const TWindowHandle otherWindow = FindWindow({}, QStringLiteral("Ostrabel"));
    const int64_t otherPid = other.processId();
    TWindowMessage close;
    close.Msg = WindowMessage::WM_CLOSE;

    // Each process number handed to the check is kept, to show that the check was asked and about
    // whom.
    std::vector<int64_t> judged;
    const TPeerProcessCheck refuse = [&](int64_t pid) {
        judged.push_back(pid);
        return false;
    };
    EXPECT_FALSE(SendMessageChecked(otherWindow, close, 5000, refuse).has_value());
    EXPECT_FALSE(PostMessageChecked(otherWindow, close, refuse));
    EXPECT_FALSE(WindowAnswers(otherWindow, 5000, refuse));
    // Three calls, each asking the check once about the window's real process. The parentheses
    // matter: they make three copies of otherPid, where braces would make a list of 3 and
    // otherPid.
    EXPECT_EQ(judged, std::vector<int64_t>(3, otherPid));
    EXPECT_FALSE(OtherJournal().join(u'\n').contains("closed"));

    // Accepted, the window answers, and an answer of 0 is told from none.
    const TPeerProcessCheck accept = [&](int64_t pid) { return pid == otherPid; };
    // This comes before the accepted close, because that close ends the program.
    EXPECT_TRUE(WindowAnswers(otherWindow, 5000, accept));
    EXPECT_EQ(SendMessageChecked(otherWindow, close, 5000, accept), std::optional<int64_t>(0));
    // Waiting for the exit before reading the journal makes sure the entry has been written.
    EXPECT_TRUE(other.waitForFinished(20000));
    EXPECT_TRUE(OtherJournal().join(u'\n').contains("closed"));
    // With the program gone there is no answer, even though the check would accept its process.
    EXPECT_FALSE(SendMessageChecked(otherWindow, close, 1000, accept).has_value());
}

TEST_F(DrivingWindows, WindowAnswersOnlyWhileItsEventLoopRuns) {
    TBusWindow window(QStringLiteral("T"), QStringLiteral("t"));
    ASSERT_TRUE(window.Register());
    const TWindowHandle handle = window.Handle();
    const TPeerProcessCheck any = [](int64_t) { return true; };
    // -1 means no result yet, 0 no answer and 1 an answer. It is atomic because the asking thread
    // writes it while the test's thread reads it.
    std::atomic<int> answered{-1};
    std::thread asker([&] { answered = WindowAnswers(handle, 300, any) ? 1 : 0; });
    // Joining blocks the thread that owns the window, so the question has to run into its limit of
    // 300.
    asker.join(); // the window's thread handles no events meanwhile
    EXPECT_EQ(answered, 0);

    // Without this reset the loop below would see the 0 of the first question and end before any
    // event was handled.
    answered = -1;
    std::thread second([&] { answered = WindowAnswers(handle, 20000, any) ? 1 : 0; });
    // Handling events here is what lets the window answer. Each round lasts at most about 10 ms,
    // so the result is looked at again soon after it arrives.
    while (answered < 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    second.join();
    EXPECT_EQ(answered, 1);
}

TEST_F(DrivingWindows, RegisteredNamesAreOneNumberPerNameForTheUser) {
    const uint32_t select = RegisterWindowMessage(QStringLiteral("TarvisolKoujiSelect"));
    // The table starts out empty, so the first name gets the first number.
    EXPECT_EQ(select, FirstRegisteredNumber);
    // Names are compared without regard to case, and the table keeps the spelling that came first,
    // as the check of its text below shows.
    EXPECT_EQ(RegisterWindowMessage(QStringLiteral("tarvisolkoujiselect")), select);
    // Messages and clipboard formats share one row of numbers, so this takes the next one, C001.
    EXPECT_EQ(RegisterClipboardFormat(QStringLiteral("TarvisolKoujiKaisouClipboard")), select + 1);
    // Tabs and line breaks separate the fields and rows of the table, so a name must not contain
    // them; an empty or overlong name is refused as well. 0 is the sign of failure and lies below
    // the numbers handed out.
    for (const QString& bad : {QString(), QStringLiteral("a\nb"), QStringLiteral("a\tb"), QString(300, u'x')})
        EXPECT_EQ(RegisterWindowMessage(bad), 0u);

    // Another program of the user gets the numbers of the same table.
    QProcess other;
    StartOther(other);
    const QString table = QString::fromUtf8(testsupport::ReadFileBytes(RegisteredNamesFile()));
    EXPECT_TRUE(table.startsWith("C000\tTarvisolKoujiSelect\nC001\tTarvisolKoujiKaisouClipboard\n"));
    EXPECT_TRUE(table.contains("\tTarvisolKoujiAddPhoto\n"));
    other.kill();
    other.waitForFinished();
}

TEST_F(DrivingWindows, RegisteredNamesSurviveADamagedTable) {
    // Two rows are usable: C00A and C005, the latter without a closing line break. The others lack
    // a tab, a hexadecimal number, a number from C000 up, a name or any number at all, and are
    // passed over without spoiling the rest.
    testsupport::WriteFileBytes(
        RegisteredNamesFile(), "garbage\nC00A\tKnown\nZZZZ\tBad\n1234\tLow\nC00B\t\n\tNoNumber\nC005\tOlder");
    EXPECT_EQ(RegisterWindowMessage(QStringLiteral("KNOWN")), 0xC00Au);
    EXPECT_EQ(RegisterWindowMessage(QStringLiteral("Older")), 0xC005u);
    // A new name gets the highest usable number plus one: C00A is followed by C00B. The gaps below
    // are not filled, and the nameless row does not hold C00B.
    EXPECT_EQ(RegisterWindowMessage(QStringLiteral("New")), 0xC00Bu);
    // The damaged row for this name does not count, so it is registered afresh after C00B.
    EXPECT_EQ(RegisterWindowMessage(QStringLiteral("Bad")), 0xC00Cu);

    // No number left.
    testsupport::WriteFileBytes(RegisteredNamesFile(), "FFFF\tLast\n");
    EXPECT_EQ(RegisterWindowMessage(QStringLiteral("Last")), 0xFFFFu);
    // FFFF is the top of the 16-bit range. The numbers below it are unused here, but counting goes
    // on from the highest, so a new name gets 0 while the known one is still found.
    EXPECT_EQ(RegisterWindowMessage(QStringLiteral("OneTooMany")), 0u);
}

TEST(Processes, ProgramOfAWindowsExecutablePath) {
    TempDir folder;
    // The permissions are set outright for both kinds, so the execute bit does not depend on the
    // defaults of the system running the test.
    const auto write = [&](const QString& name, const QByteArray& bytes, bool executable) {
        testsupport::WriteFileBytes(folder.File(name), bytes);
        QFile::setPermissions(folder.File(name), executable
                                                     ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     : QFile::ReadOwner | QFile::WriteOwner);
    };
    const QByteArray script = "#!/bin/sh\nexit 0\n";
    write("ALONE.EXE", "MZ\x90\0windows", true);
    write("PAIR.EXE", "MZ\x90\0windows", false);
    write("PAIR", script, true);
    write("native.exe", script, true);
    write("plain", script, true);
    write("NOTRUN.EXE", "MZ", false);
    write("NOTRUN", script, false);
    struct Case {
        QString path;
        QString expected;
    };
    // The content decides, not the ending: native.exe is a script and is taken as it is. A Windows
    // program gives way to the file of the same name without .EXE, provided that one may be
    // executed. ALONE.EXE has the execute bit but no such partner, and the partner of NOTRUN.EXE
    // lacks the bit, so both yield nothing.
    const Case cases[] = {
        {"ALONE.EXE", ""},  {"PAIR.EXE", "PAIR"}, {"native.exe", "native.exe"},
        {"plain", "plain"}, {"NOTRUN.EXE", ""},   {"MISSING.EXE", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The empty expectation is handled apart, since joining it to the folder would give a path
        // instead of an empty text.
        EXPECT_EQ(NativeProgramPath(folder.File(c.path)),
                  c.expected.isEmpty() ? "" : folder.File(c.expected));
    }
    EXPECT_EQ(NativeProgramPath(QString()), "");

    // Starting goes through the same mapping, so the script PAIR runs. It exits by itself and
    // leaves nothing to stop.
    const int64_t pid = StartProgramDetached(folder.File("PAIR.EXE"));
    EXPECT_GT(pid, 0);
    EXPECT_EQ(StartProgramDetached(folder.File("ALONE.EXE")), 0);
}

TEST(Processes, ExecutableOfARunningProcess) {
    EXPECT_EQ(ProcessExecutablePath(QCoreApplication::applicationPid()),
              QCoreApplication::applicationFilePath());
    EXPECT_TRUE(ProcessExists(QCoreApplication::applicationPid()));
    // Linux process numbers end far below this one, at about four million, so no process can have
    // it.
    EXPECT_EQ(ProcessExecutablePath(999999999), "");
    EXPECT_FALSE(ProcessExists(999999999));
    // 0 stands for no process and gives an empty path, which fits the 0 that GetWindowProcessId
    // returns for a window whose program is gone.
    EXPECT_EQ(ProcessExecutablePath(0), "");
}

} // namespace
