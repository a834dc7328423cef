/*
 * Runs real executables through two QProcess members and checks how they end, what they print and
 * what they log. StartFirst leaves its process running so that RunSecond can start another beside
 * it; ExpectFirstEndsCleanly then waits for the first to exit. TearDown kills what a failed check
 * left running.
 */
#include "ProgramRunTest.h"

namespace testsupport {

void ProgramRunTest::TearDown() {
    for (QProcess* p : {&first, &second}) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
    }
}

TWindowHandle ProgramRunTest::StartFirst(const QString& program, const QString& windowClass,
                                         const QString& title) {
    first.start(program, {});
    EXPECT_TRUE(first.waitForStarted());
    TWindowHandle window;
    EXPECT_TRUE(WaitUntil(
        [&] {
            window = FindWindow(windowClass, title);
            // A program that has already ended stops the wait too, so a crash at startup fails
            // without using up the whole timeout.
            return !window.IsNull() || first.state() == QProcess::NotRunning;
        },
        ProcessTimeoutMs));
    EXPECT_FALSE(window.IsNull()) << first.readAllStandardError().toStdString();
    return window;
}

int ProgramRunTest::RunSecond(const QString& program, const QStringList& args) {
    second.start(program, args);
    EXPECT_TRUE(second.waitForFinished(ProcessTimeoutMs));
    return second.exitCode();
}

void ProgramRunTest::ExpectFirstEndsCleanly() {
    ASSERT_TRUE(first.waitForFinished(ProcessTimeoutMs));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

void ProgramRunTest::ExpectRunWithoutGraphicalSession(const QString& program, const QString& programName,
                                                      const QString& logFolder) {
    // Overrides the fixture's "offscreen", with which the program could run without a display. All
    // three must be set before start(), when the child takes its environment.
    ScopedEnv platform("QT_QPA_PLATFORM", "");
    ScopedEnv display("DISPLAY", "");
    ScopedEnv wayland("WAYLAND_DISPLAY", "");
    first.start(program, {});
    ASSERT_TRUE(first.waitForFinished(ProcessTimeoutMs));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(first.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(first.readAllStandardError()),
              programName + ": no graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
    const QStringList logs = LogFolderTexts(logFolder);
    // An assertion, not an expectation: first() below must not be called on an empty list.
    ASSERT_EQ(logs.size(), 1);
    ExpectCompleteRun(logs.first());
    EXPECT_TRUE(logs.first().contains("\t" + programName + "\tno graphical session")) << logs.first().toStdString();
}

void ProgramRunTest::ExpectCompleteRun(const QString& log) {
    EXPECT_TRUE(log.contains("\tSTART\t")) << log.toStdString();
    EXPECT_TRUE(log.contains("\tEND\r\n")) << log.toStdString();
}

} // namespace testsupport
