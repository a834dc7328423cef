// The program body, run as the real AuthModuleUpdater executable in a home
// and runtime folder of its own, and its log folder.

#include "updater/UnitUpdaterProgram.h"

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

TEST(UpdaterProgram, LogFolderFallsBackToTheUsersOwn) {
    testsupport::IsolatedHome home;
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
        if (!c.expected.isEmpty())
            EXPECT_TRUE(QDir(c.expected).exists());
    }
}

class UpdaterProgramRun : public testsupport::ProgramRunTest {
protected:
    QString LogFolder() const { return home.Path() + "/CommonAppData/Morvi/JacicDllUpdate/Log"; }
    QStringList TempFolders() const {
        return QDir(qEnvironmentVariable("TMPDIR")).entryList({"MorviJacicDllTemp-*"}, QDir::Dirs);
    }
};

TEST_F(UpdaterProgramRun, ASecondStartOnlyBringsTheFirstToTheFront) {
    const TWindowHandle window = StartFirst(Program, "TUpdateForm", Title);
    ASSERT_FALSE(window.IsNull());
    // The carried module waits in a temporary folder of the run.
    ASSERT_EQ(TempFolders().size(), 1);
    const QString temp = qEnvironmentVariable("TMPDIR") + "/" + TempFolders().first();
    EXPECT_EQ(testsupport::ReadFileBytes(temp + "/JACIC_CheckHash.dll"), updatertest::CarriedModule());

    EXPECT_EQ(RunSecond(Program, {}), 0);
    EXPECT_EQ(EnumWindows().size(), 1);
    EXPECT_EQ(TempFolders().size(), 1);

    first.terminate();
    ASSERT_NO_FATAL_FAILURE(ExpectFirstEndsCleanly());
    EXPECT_TRUE(TempFolders().isEmpty());
    const QStringList logs = testsupport::LogFolderTexts(LogFolder());
    ASSERT_EQ(logs.size(), 2);
    for (const QString& log : logs)
        ExpectCompleteRun(log);
}

TEST_F(UpdaterProgramRun, WithoutAGraphicalSessionTheRunEndsWithAMessage) {
    ExpectRunWithoutGraphicalSession(Program, "AuthModuleUpdater", LogFolder());
    EXPECT_TRUE(TempFolders().isEmpty());
}

} // namespace
