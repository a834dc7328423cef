// The program body, run as the real AuthModuleUpdater executable in a home
// and runtime folder of its own, and its log folder.

#include "updater/UnitUpdaterProgram.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/WindowMessages.h"

#include "ProgramRunTest.h"
#include "TestSupport.h"
#include "UpdaterFixtures.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

const QString Program = QStringLiteral(TARVISOL_BINARY_DIR "/AuthModuleUpdater");
const QString Title = QStringLiteral("Ostrabel18アップデート");

// The rows step down the fallback: the common folder wins while it can be made, then the user's
// own, then the result is empty.
TEST(UpdaterProgram, LogFolderFallsBackToTheUsersOwn) {
    testsupport::IsolatedHome home;
    // A plain file stands where a folder is needed, so nothing can be created beneath it. This
    // holds for root too, whom missing write permission would not stop.
    const QString file = home.Path() + "/file";
    testsupport::WriteFileBytes(file, "x");
    struct Case {
        const char* what;
        QString common, user;
        QString expected;
    };
    const Case cases[] = {
        {"all-users folder", home.Path() + "/common", home.Path() + "/user",
         home.Path() + "/common/Morvi/JacicDllUpdate/Log"},
        {"all-users folder cannot be made", file + "/common", home.Path() + "/user",
         home.Path() + "/user/Morvi/JacicDllUpdate/Log"},
        {"neither can be made", file + "/common", file + "/user", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedEnv common("TARVISOL_COMMON_APPDATA_DIR", c.common);
        testsupport::ScopedEnv user("TARVISOL_APPDATA_DIR", c.user);
        EXPECT_EQ(UpdaterLogFolder(), c.expected);
        // The folder must exist by the time its name is returned, so the lookup has to create it
        // as well.
        if (!c.expected.isEmpty())
            EXPECT_TRUE(QDir(c.expected).exists());
    }
}

// What OpenLogFile writes to standard error, and whether the log opened.
std::pair<std::string, bool> OpenLogCapturingStderr() {
    // The state is read before CloseLogFile, which would change it. The close stays inside the
    // capture, so anything it printed would count as well.
    testing::internal::CaptureStderr();
    OpenLogFile();
    const bool open = IsLogFileOpen();
    CloseLogFile();
    return {testing::internal::GetCapturedStderr(), open};
}

// A run without a log says so once, naming why; a run with one says nothing.
TEST(UpdaterProgram, ARunWithoutALogSaysSoOnce) {
    testsupport::IsolatedHome home;
    const auto [quiet, opened] = OpenLogCapturingStderr();
    EXPECT_TRUE(opened);
    EXPECT_EQ(quiet, "");

    // A file where both data folders belong.
    const QString file = home.Path() + "/file";
    testsupport::WriteFileBytes(file, "a file");
    {
        testsupport::ScopedEnv common("TARVISOL_COMMON_APPDATA_DIR", file + "/common");
        testsupport::ScopedEnv user("TARVISOL_APPDATA_DIR", file + "/user");
        const auto [said, open] = OpenLogCapturingStderr();
        EXPECT_FALSE(open);
        // Both tried folders are named, the common one first. Comparing the whole text also
        // catches a message written twice.
        EXPECT_EQ(said, ("AuthModuleUpdater: no log is written: no folder of " + file +
                         "/common/Morvi/JacicDllUpdate/Log, " + file +
                         "/user/Morvi/JacicDllUpdate/Log can be made and written\n")
                            .toStdString());
    }

    // No home, so no data folder at all.
    testsupport::ScopedEnv noHome("HOME", "");
    // The two overrides are emptied as well, so that neither supplies a folder in place of HOME.
    // The message then gives the lookup's error instead of a list of tried folders.
    testsupport::ScopedEnv noCommon("TARVISOL_COMMON_APPDATA_DIR", "");
    testsupport::ScopedEnv noUser("TARVISOL_APPDATA_DIR", "");
    const auto [said, open] = OpenLogCapturingStderr();
    EXPECT_FALSE(open);
    EXPECT_EQ(said, "AuthModuleUpdater: no log is written: The application data folder cannot be found.\n");
}

// Adds to the program runs the two places where a run leaves traces, its log folder and its
// temporary folders. Both are worked out anew on each call, so a test can compare them before and
// after a step.
class UpdaterProgramRun : public testsupport::ProgramRunTest {
protected:
    QString LogFolder() const { return home.Path() + "/CommonAppData/Morvi/JacicDllUpdate/Log"; }
    QStringList TempFolders() const {
        return QDir(qEnvironmentVariable("TMPDIR")).entryList({"MorviJacicDllTemp-*"}, QDir::Dirs);
    }
};

// The first run stays up while the second comes and goes. The counts of windows and temporary
// folders must stay at 1 throughout, and the folder must go when the first run ends.
TEST_F(UpdaterProgramRun, ASecondStartOnlyBringsTheFirstToTheFront) {
    const TWindowHandle window = StartFirst(Program, "TUpdateForm", Title);
    ASSERT_FALSE(window.IsNull());
    // The carried module waits in a temporary folder of the run.
    ASSERT_EQ(TempFolders().size(), 1);
    const QString temp = qEnvironmentVariable("TMPDIR") + "/" + TempFolders().first();
    EXPECT_EQ(testsupport::ReadFileBytes(temp + "/JACIC_CheckHash.dll"), updatertest::CarriedModule());

    // The second start has to end by itself with exit code 0, leaving no window or temporary
    // folder of its own.
    EXPECT_EQ(RunSecond(Program, {}), 0);
    EXPECT_EQ(EnumWindows().size(), 1);
    EXPECT_EQ(TempFolders().size(), 1);

    // A request to end, not a kill, which would give the program no chance to remove its temporary
    // folder.
    first.terminate();
    // A fatal failure inside the helper only leaves the helper; the macro makes it end this test
    // too.
    ASSERT_NO_FATAL_FAILURE(ExpectFirstEndsCleanly());
    EXPECT_TRUE(TempFolders().isEmpty());
    const QStringList logs = testsupport::LogFolderTexts(LogFolder());
    // One log for each start: the second writes a complete one although it shows no window.
    ASSERT_EQ(logs.size(), 2);
    for (const QString& log : logs)
        ExpectCompleteRun(log);
}

TEST_F(UpdaterProgramRun, WithoutAGraphicalSessionTheRunEndsWithAMessage) {
    ExpectRunWithoutGraphicalSession(Program, "AuthModuleUpdater", LogFolder());
    // Holds whether the run ended before or after it laid out the module.
    EXPECT_TRUE(TempFolders().isEmpty());
}

} // namespace
