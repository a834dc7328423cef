#include "ui/UnitProgramStartup.h"

#include "foundation/UnitAppConfig.h"

#include "Log/UnitCorvelLogFile.h"

#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using testsupport::ScopedEnv;

// What OpenStartupLog writes to standard error, and whether the log opened.
std::pair<std::string, bool> OpenLogCapturingStderr() {
    testing::internal::CaptureStderr();
    OpenStartupLog();
    const bool open = IsLogFileOpen();
    CloseStartupLog();
    return {testing::internal::GetCapturedStderr(), open};
}

// A run without a log says so once, naming why; a run with one says nothing.
TEST(StartupLog, ARunWithoutALogSaysSoOnce) {
    testsupport::IsolatedHome home;
    const auto [quiet, opened] = OpenLogCapturingStderr();
    EXPECT_TRUE(opened);
    EXPECT_EQ(quiet, "");
    EXPECT_FALSE(QDir(GetLogFolder()).entryList({"*.log"}).isEmpty());

    // A file where the data folder belongs.
    testsupport::TempDir blocked;
    testsupport::WriteFileBytes(blocked.File("data"), "a file");
    {
        ScopedEnv appData("TARVISOL_APPDATA_DIR", blocked.File("data"));
        const auto [said, open] = OpenLogCapturingStderr();
        EXPECT_FALSE(open);
        EXPECT_EQ(said, ("TarvisolConnect: no log is written: the folder " + GetLogFolder() + " cannot be made\n")
                            .toStdString());
    }

    // No home, so no data folder at all.
    ScopedEnv noHome("HOME", "");
    ScopedEnv noAppData("TARVISOL_APPDATA_DIR", "");
    const auto [said, open] = OpenLogCapturingStderr();
    EXPECT_FALSE(open);
    EXPECT_EQ(said, "TarvisolConnect: no log is written: The application data folder cannot be found.\n");
}

} // namespace
