#pragma once
// A test that runs one of our programs as the real executable: in a runtime
// folder and a home of its own, shown offscreen, with room for a second
// instance beside the first. Whatever still runs at the end is killed.

#include "TestSupport.h"

#include "platform/WindowMessages.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace testsupport {

class ProgramRunTest : public ::testing::Test {
protected:
    static constexpr int ProcessTimeoutMs = 60000;

    void TearDown() override;

    // Starts the first instance and waits for its main window; a null handle
    // (and a failed expectation) when the program ended or showed none in time.
    TWindowHandle StartFirst(const QString& program, const QString& windowClass, const QString& title);
    // Runs a second instance to its end and gives its exit code.
    int RunSecond(const QString& program, const QStringList& args);
    // The first instance, asked to end, ends normally with exit code 0.
    void ExpectFirstEndsCleanly();
    // Runs the first instance where no window can be shown: it says so in one
    // line on stderr and in its one run log (in logFolder), and ends that run
    // normally with an error code.
    void ExpectRunWithoutGraphicalSession(const QString& program, const QString& programName,
                                          const QString& logFolder);
    // The log of a run holds its START and END banners.
    static void ExpectCompleteRun(const QString& log);

    // The runtime folder first: socket paths must stay short.
    TempDir runtime;
    ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.Path()};
    IsolatedHome home;
    ScopedEnv offscreen{"QT_QPA_PLATFORM", "offscreen"};
    QProcess first, second;
};

} // namespace testsupport
