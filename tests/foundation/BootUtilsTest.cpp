/*
 * Checks how a start of the program treats its boot command, a mode and a path. The command is
 * parsed and kept pending, then either taken here, sent as comma text to the window of a running
 * instance, or given to the other edition if that one was started later. The boot lock and the
 * start times in the registry, on which these choices rest, are tested too, along with the log
 * lines for failures. The pending command is static state of TBootUtils, so the fixture clears it
 * before and after each test.
 */
#include "foundation/UnitBootUtils.h"
#include "foundation/UnitCopyDataUtils.h"

#include "platform/CommandLine.h"
#include "platform/Registry.h"

#include "ScopedLog.h"
#include "TarvisolVersion.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWindow>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TConnectAppType = TBootUtils::TConnectAppType;

// Under this key each edition has one value, named by its app id, that holds the time of its last
// start.
const QString BootKey = QStringLiteral("Software\\Morvi\\Connect\\Boot");
const QString ThisAppId = QStringLiteral(TARVISOL_APP_ID);
const QString OtherAppId = QStringLiteral(TARVISOL_OTHER_EDITION_APP_ID);

// A default Pending means "no command", so tests compare with Pending{}. The stream operator makes
// gtest print the fields when a comparison fails.
struct Pending {
    bool pending;
    QString mode, path;
    friend bool operator==(const Pending&, const Pending&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Pending& p) {
        return os << p.pending << " [" << p.mode.toStdString() << "] [" << p.path.toStdString() << "]";
    }
};

// Taking the command also removes it, so a second call gives Pending{}. That comparison also
// demands that mode and path stay empty when nothing was pending.
Pending Take() {
    Pending p;
    p.pending = TBootUtils::ExtractCommand(p.mode, p.path);
    return p;
}

class BootUtils : public ::testing::Test {
protected:
    void SetUp() override { TBootUtils::ClearCommand(); }
    void TearDown() override { TBootUtils::ClearCommand(); }

    // Opens a log so the unit's failure lines can be read.
    void OpenLog() { runLog.emplace(); }
    // Needs OpenLog first, as it reads through an optional that is empty until then.
    QString LogText() const { return runLog->Text(); }

    // Writes the bare bytes of the time, the form ReadBootLog expects. It goes past WriteBootLog
    // so that a test can set up times without relying on the code it checks.
    static void WriteBootTime(const QString& appId, TDateTime time) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(BootKey, true));
        reg.WriteBinaryData(appId, QByteArray(reinterpret_cast<const char*>(&time), sizeof time));
    }
    // The uninstall key is the app id with "_is1" added, under the machine root, and its
    // DisplayIcon is read as the path of the executable.
    static void WriteUninstallEntry(const QString& appId, const QString& displayIcon) {
        TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(
            reg.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + appId + "_is1", true));
        reg.WriteString("DisplayIcon", displayIcon);
    }
    // A stand-in for the other edition: records its arguments, one a line, in
    // a file that appears complete.
    QString WriteOtherEdition() const {
        // The blank in the folder name is intended: starting the program must not split its path.
        const QString path = home.Path() + "/other edition/connect";
        // The arguments go to a .tmp file first and mv then gives it the name .args. A test
        // waiting for .args therefore never reads a half-written file.
        testsupport::WriteFileBytes(
            path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
        // Without the execute right the script could not be started. A later test takes that right
        // away again to provoke a failed start.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    testsupport::IsolatedHome home;
    // Declared after home so that it is destroyed first, while the home folder still exists.
    std::optional<testsupport::ScopedLog> runLog;
};

TEST_F(BootUtils, ParsesTheBootCommand) {
    struct Case {
        const char* name;
        QStringList params;
        Pending expected;
    };
    // Names are compared whole and without regard to case, and the value is all that follows the
    // first "=": "path=/a=b" gives "/a=b". Here the first of two equal names wins. A command
    // counts only when both values have text; the program path matches no name and is passed over.
    const std::vector<Case> cases = {
        {"both",
         {"/opt/connect", "mode=createBlackboard", "path=/home/u/本棚 1"},
         {true, "createBlackboard", QString::fromUtf16(u"/home/u/本棚 1")}},
        {"names without regard to case", {"MODE=registerPhoto", "Path=/b"}, {true, "registerPhoto", "/b"}},
        {"the first of a name counts", {"mode=a", "mode=b", "path=/p"}, {true, "a", "/p"}},
        {"value holding =", {"path=/a=b", "mode=m"}, {true, "m", "/a=b"}},
        {"mode without path", {"mode=createBlackboard"}, {}},
        {"empty mode", {"mode=", "path=/p"}, {}},
        {"empty path", {"mode=createBlackboard", "path="}, {}},
        {"other names", {"modex=a", "pathy=/p"}, {}},
        {"no arguments", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBootUtils::ParseBootParams(c.params);
        // Has to be asked before Take, which removes the command.
        EXPECT_EQ(TBootUtils::CommandPending(), c.expected.pending);
        EXPECT_EQ(Take(), c.expected);
        EXPECT_EQ(Take(), Pending{});
    }
}

TEST_F(BootUtils, IncompleteCommandLeavesThePendingOne) {
    TBootUtils::ParseBootParams({"mode=registerPhoto", "path=/first"});
    // A mode without a path must not replace half of the old command: "createBlackboard" together
    // with "/first" would be a command nobody gave.
    TBootUtils::ParseBootParams({"mode=createBlackboard"});
    EXPECT_EQ(TBootUtils::GetCommandMode(), "registerPhoto");
    EXPECT_EQ(TBootUtils::GetCommandBksPath(), "/first");
    TBootUtils::ClearCommand();
    EXPECT_FALSE(TBootUtils::CommandPending());
    EXPECT_EQ(Take(), Pending{});
}

TEST_F(BootUtils, ModesAndTheirUserTexts) {
    struct Case {
        const char* mode;
        bool blackboard, photo;
        const char16_t* text;
    };
    // "createBlackboards" shows that the whole mode is compared and not just its beginning. An
    // unknown mode still becomes pending and gets the text for unknown processing.
    const std::vector<Case> cases = {
        {"createBlackboard", true, false, u"黒板の作成"},   {"CREATEBLACKBOARD", true, false, u"黒板の作成"},
        {"registerPhoto", false, true, u"台帳の作成"},      {"RegisterPhoto", false, true, u"台帳の作成"},
        {"createBlackboards", false, false, u"不明な処理"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(TBootUtils::IsCreateBlackboard(c.mode), c.blackboard);
        EXPECT_EQ(TBootUtils::IsRegisterPhoto(c.mode), c.photo);
        // The user text is that of the pending command, so each mode is made pending first; a
        // complete command replaces the one from the round before.
        TBootUtils::ParseBootParams({QStringLiteral("mode=") + c.mode, "path=/p"});
        EXPECT_EQ(TBootUtils::GetCommandModeText(), QString::fromUtf16(c.text));
    }
}

TEST_F(BootUtils, CommaTextCarriesEveryArgumentWhole) {
    {
        testsupport::ScopedCommandLine none({"/opt/connect"});
        // The program path is not part of the text, so a start without arguments gives an empty
        // one.
        EXPECT_EQ(TBootUtils::GetCmdLineCommaText(), "");
    }
    {
        testsupport::ScopedCommandLine simple({"/opt/connect", "mode=createBlackboard", "path=/a b"});
        EXPECT_EQ(TBootUtils::GetCmdLineCommaText(), R"("mode=createBlackboard","path=/a b")");
    }
    // Quotes, commas, blanks, Japanese and a path far longer than 511 units.
    const QString longPath = "/data/" + QString(600, u'写') + "/end";
    // Each path could break a simple quoting scheme. A quote inside an argument has to be doubled,
    // while the trailing backslash must not be taken as escaping the closing quote.
    const std::vector<QString> paths = {R"(/a "quoted" b)", "/a,b, c", QString::fromUtf16(u"/本棚/工事 1"),
                                        longPath,           R"(")",    "/trailing\\"};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.left(40).toStdString());
        testsupport::ScopedCommandLine params({"/opt/connect", "mode=registerPhoto", "path=" + path});
        // The sender's text goes straight into the receiver's parser, so both sides must agree on
        // the quoting.
        TBootUtils::SetCmdLineData(TBootUtils::GetCmdLineCommaText());
        EXPECT_EQ(Take(), (Pending{true, "registerPhoto", path}));
    }
}

TEST_F(BootUtils, CommaTextOfOtherSenders) {
    struct Case {
        const char* text;
        Pending expected;
    };
    // Text from elsewhere may lack quotes, and then a blank separates arguments just as a comma
    // does. Inside quotes a doubled quote stands for one: ""y"" becomes "y".
    const std::vector<Case> cases = {
        {"mode=createBlackboard path=/a", {true, "createBlackboard", "/a"}},
        {R"("mode=registerPhoto","path=/x ""y""")", {true, "registerPhoto", R"(/x "y")"}},
        {"mode=createBlackboard,path=", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TBootUtils::SetCmdLineData(c.text);
        EXPECT_EQ(Take(), c.expected);
    }
}

TEST_F(BootUtils, CopyDataSendsTheWholeTextWithItsZero) {
    testsupport::TempDir runtime;
    testsupport::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path());
    TBusWindow window("TFirstMenuForm", "T");
    ASSERT_TRUE(window.Register());
    TWindowMessage received;
    window.SetHandler([&](const TWindowMessage& m) -> std::optional<int64_t> {
        // The message is copied for the checks below, and the 1 returned here must come back as
        // the result of CopyDataToHWnd.
        received = m;
        return 1;
    });
    const QString text = QString(2000, u'字') + "end";
    EXPECT_EQ(CopyDataToHWnd(window.Handle(), text, 7), 1);
    EXPECT_EQ(received.Msg, WindowMessage::WM_COPYDATA);
    EXPECT_EQ(received.CopyDataValue, 7u);
    // 2000 + 3 characters and the closing zero, two bytes each: 2004 * 2 = 4008 bytes.
    EXPECT_EQ(received.CopyData.size(), (text.size() + 1) * 2);
    EXPECT_TRUE(received.CopyData.endsWith(QByteArray(2, '\0')));
    EXPECT_EQ(CopyDataText(received.CopyData), text);

    // The text ends at the first zero unit; whatever the sender left behind it is dropped.
    EXPECT_EQ(CopyDataText(testsupport::Utf16Le("ab") + QByteArray(2, '\0') + testsupport::Utf16Le("cd")),
              "ab");
    EXPECT_EQ(CopyDataText(testsupport::Utf16Le("abc") + "x"), "abc"); // an odd last byte is no character
}

TEST_F(BootUtils, CopyDataToNoWindowRaises) {
    // Caught by hand because the full message is compared; a null handle appears in it as 0.
    try {
        CopyDataToHWnd(TWindowHandle(), "x", 0);
        FAIL() << "no error";
    } catch (const EQWCopyDataError& e) {
        EXPECT_EQ(e.Message(),
                  QString::fromUtf16(
                      u"CopyDataToHWnd でエラーが発生しました。\r\n\r\nException\r\nTargetHWnd = 0\r\n"));
    }
}

TEST_F(BootUtils, ShowConnectWindowRestoresRaisesAndHandsOverTheArguments) {
    testsupport::TempDir runtime;
    testsupport::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path());
    const QString title = TBootUtils::GetConnectAppTitle();
    EXPECT_EQ(title, QString::fromUtf16(u"Tarvisolコネクト"));

    QWindow screenWindow;
    TBusWindow window("TFirstMenuForm", title);
    // Ties the bus window to a real QWindow, so that the test can see the window being restored.
    window.SetWindow(&screenWindow);
    ASSERT_TRUE(window.Register());
    QStringList texts;
    window.SetHandler([&](const TWindowMessage& m) -> std::optional<int64_t> {
        // Only the text message is answered. Others get no result from this handler, so they leave
        // no entry in texts.
        if (m.Msg != WindowMessage::WM_COPYDATA)
            return std::nullopt;
        texts << CopyDataText(m.CopyData);
        return 1;
    });

    // Without arguments the window only comes back.
    screenWindow.showMinimized();
    {
        testsupport::ScopedCommandLine none({"/opt/connect"});
        TBootUtils::ShowConnectWindow("TFirstMenuForm", title);
    }
    EXPECT_FALSE(screenWindow.windowStates().testFlag(Qt::WindowMinimized));
    EXPECT_TRUE(texts.isEmpty());

    {
        testsupport::ScopedCommandLine params({"/opt/connect", "mode=createBlackboard", "path=/b"});
        TBootUtils::ShowConnectWindow("TFirstMenuForm", title);
        TBootUtils::ShowConnectWindow("TFirstMenuForm", "another title"); // not found: nothing happens
    }
    // Exactly one entry: the start without arguments sent no text, and neither did the call with
    // the unknown title.
    EXPECT_EQ(texts, QStringList{R"("mode=createBlackboard","path=/b")"});
}

// Without the lock the program shows no window, so the log tells why.
TEST_F(BootUtils, ALockNotTakenIsLogged) {
    OpenLog();
    testsupport::TempDir runtime;
    testsupport::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path());
    // Must stay alive through the next call, as the second attempt is meant to find the lock held.
    const std::unique_ptr<TNamedMutex> first = TBootUtils::CreateBootMutex();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->State(), TNamedMutex::TState::Created);
    EXPECT_FALSE(LogText().contains("CreateBootMutex"));

    // A lock held elsewhere still gives an object, whose state tells the reason. Only when no
    // folder can be used is the result null, as at the end of this test, so callers have to check
    // both.
    const std::unique_ptr<TNamedMutex> second = TBootUtils::CreateBootMutex();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->State(), TNamedMutex::TState::AlreadyExists);
    EXPECT_TRUE(LogText().contains(
        "TBootUtils\tCreateBootMutex: the lock was not taken.(held by another process: " + first->FileName() +
        ")"));

    // No private folder to be had: the runtime folder is open to everyone and
    // the cache folder is a file.
    ::chmod(QFile::encodeName(runtime.Path()).constData(), 0777);
    // Puts a plain file where a folder named "runtime-" plus the user name would go in the
    // temporary folder, so that no folder can be made there. The name is taken from the effective
    // user id.
    const passwd* user = ::getpwuid(::geteuid());
    QDir().mkpath(home.Path() + "/tmp");
    testsupport::WriteFileBytes(home.Path() + "/tmp/runtime-" +
                                    QString::fromLocal8Bit(user ? user->pw_name : ""),
                                "made by someone else");
    testsupport::ScopedEnv tmp("TMPDIR", home.Path() + "/tmp");
    testsupport::WriteFileBytes(home.Path() + "/cache-file", "x");
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", home.Path() + "/cache-file");
    EXPECT_FALSE(TBootUtils::CreateBootMutex());
    EXPECT_TRUE(LogText().contains(
        "TBootUtils\tCreateBootMutex: the lock was not taken.(no private runtime folder)"));
}

TEST_F(BootUtils, BootRecordsRoundTripAndFailuresAreLogged) {
    OpenLog();
    // Has to come before the first write: the key does not exist yet, and this read produces the
    // "Reg.OpenKey" line looked for below.
    EXPECT_EQ(TBootUtils::ReadBootLog(TConnectAppType::catQPad), 0);
    // The clock is fixed down to the 8 milliseconds, and the value read back must match exactly,
    // so nothing may be rounded on the way.
    SetNowForTesting(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 8)));
    TBootUtils::WriteBootDateTime();
    SetNowForTesting(QDateTime());
    EXPECT_EQ(TBootUtils::ReadBootLog(TConnectAppType::catQPad), EncodeDateTime(2026, 3, 4, 5, 6, 7, 8));
    // The key exists by now but the value of the other edition does not, which gives the "Value
    // not exists" line.
    EXPECT_EQ(TBootUtils::ReadBootLog(TConnectAppType::catOtherEdition), 0);
    TBootUtils::WriteBootLog(TConnectAppType::catOtherEdition, 45000.5);
    EXPECT_EQ(TBootUtils::ReadBootLog(TConnectAppType::catOtherEdition), 45000.5);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly(BootKey));
        EXPECT_EQ(reg.GetDataType(ThisAppId), TRegDataType::rdBinary);
        EXPECT_EQ(reg.ReadBinaryData(ThisAppId).size(), 8);
    }
    // A value of the wrong kind reads as 0.
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(BootKey, true));
        // The binary time is removed and text takes its place under the same name. Reading it
        // gives 0 as well, but the log names ERegistryException instead of EInnerError.
        reg.DeleteValue(OtherAppId);
        reg.WriteString(OtherAppId, "yesterday");
    }
    EXPECT_EQ(TBootUtils::ReadBootLog(TConnectAppType::catOtherEdition), 0);
    EXPECT_EQ(TBootUtils::GetConnectAppPath(TConnectAppType::catOtherEdition), "");

    // Read once all the failing calls are done. The result alone, 0 or an empty path, does not
    // tell the failures apart; the log lines do.
    const QString log = LogText();
    EXPECT_TRUE(log.contains("TBootUtils\tReadBootLog failed.(EInnerError raised : "
                             "Reg.OpenKey(Software\\Morvi\\Connect\\Boot) failed.)"));
    EXPECT_TRUE(log.contains("TBootUtils\tReadBootLog failed.(EInnerError raised : Reg.Value not exists.(" +
                             OtherAppId + "))"));
    EXPECT_TRUE(log.contains("TBootUtils\tReadBootLog failed.(ERegistryException raised : "));
    EXPECT_TRUE(log.contains("TBootUtils\tGetConnectAppPath failed.(EInnerError raised : "
                             "Reg.OpenKey(SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                             OtherAppId + "_is1) failed.)"));
}

TEST_F(BootUtils, UninstallEntryWithoutIconIsLogged) {
    OpenLog();
    // Here the key exists and only DisplayIcon is absent, so the log must name the value and not
    // the key.
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(
        reg.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + OtherAppId + "_is1", true));
    EXPECT_EQ(TBootUtils::GetConnectAppPath(TConnectAppType::catOtherEdition), "");
    EXPECT_TRUE(LogText().contains(
        "TBootUtils\tGetConnectAppPath failed.(EInnerError raised : Reg.Value not exists.(DisplayIcon))"));
    WriteUninstallEntry(OtherAppId, "/opt/other/connect");
    EXPECT_EQ(TBootUtils::GetConnectAppPath(TConnectAppType::catOtherEdition), "/opt/other/connect");
}

TEST_F(BootUtils, EditionChosenByBootTimes) {
    // Exists means the entry names a real file, Missing that it names a file that is not there,
    // and NoEntry that there is no uninstall key at all.
    enum class Path { Exists, Missing, NoEntry };
    struct Case {
        const char* name;
        // Without a value no time is written and the start time counts as 0, so even 1.0 for the
        // other edition is later.
        std::optional<TDateTime> own, other;
        Path path;
        TConnectAppType expected;
    };
    // The other edition is chosen only if its start is strictly later and its executable exists. A
    // tie, a missing file or a missing entry keeps the command in this edition.
    const std::vector<Case> cases = {
        {"other started later", 45000.25, 45000.5, Path::Exists, TConnectAppType::catOtherEdition},
        {"this started later", 45000.5, 45000.25, Path::Exists, TConnectAppType::catQPad},
        {"same time", 45000.5, 45000.5, Path::Exists, TConnectAppType::catQPad},
        {"other later, executable gone", 45000.25, 45000.5, Path::Missing, TConnectAppType::catQPad},
        {"other later, not installed", 45000.25, 45000.5, Path::NoEntry, TConnectAppType::catQPad},
        {"this never started", std::nullopt, 1.0, Path::Exists, TConnectAppType::catOtherEdition},
        {"other never started", 45000.5, std::nullopt, Path::Exists, TConnectAppType::catQPad},
        {"neither started", std::nullopt, std::nullopt, Path::Exists, TConnectAppType::catQPad},
    };
    // Written once into the fixture's home. Its absolute path stays valid while each case below
    // works in a home of its own.
    const QString otherExe = WriteOtherEdition();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case, or the times and the uninstall entry of one row would still
        // be there for the next.
        testsupport::IsolatedHome caseHome;
        if (c.own)
            WriteBootTime(ThisAppId, *c.own);
        if (c.other)
            WriteBootTime(OtherAppId, *c.other);
        if (c.path != Path::NoEntry)
            WriteUninstallEntry(OtherAppId, c.path == Path::Exists ? otherExe : otherExe + ".gone");

        const TBootUtils::TConnectAppInfo latest = TBootUtils::FindLatestConnectApp();
        EXPECT_EQ(latest.FAppType, c.expected);
        if (c.expected == TConnectAppType::catQPad) {
            // This edition reports the path of the running program, so it needs no uninstall entry
            // of its own.
            EXPECT_EQ(latest.FAppPath, ApplicationExeName());
            EXPECT_EQ(latest.FBootTime, c.own.value_or(0));
        } else {
            EXPECT_EQ(latest.FAppPath, otherExe);
            EXPECT_EQ(latest.FBootTime, *c.other);
        }
    }
}

TEST_F(BootUtils, CommandGoesToTheOtherEditionStartedLater) {
    const QString otherExe = WriteOtherEdition();
    WriteBootTime(ThisAppId, 45000.25);
    WriteBootTime(OtherAppId, 45000.5);
    WriteUninstallEntry(OtherAppId, otherExe);

    // Nothing pending: this instance goes on and starts nothing.
    EXPECT_TRUE(TBootUtils::HandOverBootCommand());

    // Blank, quotes and dollar sign would all be changed if the arguments passed through a shell;
    // they have to arrive as they are.
    const QString path = QString::fromUtf16(u"/本棚/a \"b\" $c");
    TBootUtils::ParseBootParams({"mode=createBlackboard", "path=" + path});
    // False tells the caller that the command went to the other edition; true means this instance
    // goes on.
    EXPECT_FALSE(TBootUtils::HandOverBootCommand());
    const QString argsFile = otherExe + ".args";
    // The started program runs on its own and may finish after the call has returned, so its file
    // is waited for.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QFile::exists(argsFile); }));
    EXPECT_EQ(QString::fromUtf8(testsupport::ReadFileBytes(argsFile)),
              "mode=createBlackboard\npath=" + path + "\n");

    // An edition that cannot be started leaves the command here.
    QFile::setPermissions(otherExe, QFile::ReadOwner | QFile::WriteOwner);
    // No command is parsed again before this call, so the one handed over above is still pending:
    // a successful handover does not clear it.
    EXPECT_TRUE(TBootUtils::HandOverBootCommand());
    EXPECT_TRUE(TBootUtils::CommandPending());
}

} // namespace
