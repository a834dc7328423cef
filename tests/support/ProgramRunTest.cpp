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

void ProgramRunTest::ExpectCompleteRun(const QString& log) {
    EXPECT_TRUE(log.contains("\tSTART\t")) << log.toStdString();
    EXPECT_TRUE(log.contains("\tEND\r\n")) << log.toStdString();
}

} // namespace testsupport
