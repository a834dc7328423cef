/*
 * Checks that TCommandLineUnit runs a command line to its end and returns all it printed, as a raw
 * stream or as text converted from the ANSI code page. Standard and error output arrive as one
 * sequence, and lines can be fed to the program's input. The later tests cover programs that
 * cannot start or start late, and the handling of events during the wait.
 */
#include "foundation/UnitCommandLine.h"

#include <QProcess>
#include <QTimer>
#include <ctime>
#include <gtest/gtest.h>

namespace {

TEST(CommandLine, CapturesEverythingUpToTheEnd) {
    struct Case {
        const char* name;
        QString commandLine;
        QByteArray expected;
    };
    // More than a pipe holds, written in the last moment before the end.
    QByteArray lines;
    // 50000 lines of 5 bytes are 250000 bytes, so the runner has to read while the program is
    // still writing.
    for (int i = 0; i < 50000; ++i)
        lines += "line\n";
    // The exit code plays no part: the second program ends with 3 and its output is still
    // returned.
    const Case cases[] = {
        {"tail before exit", "sh -c \"yes line | head -n 50000; printf TAIL\"", lines + "TAIL"},
        {"errors only", "sh -c \"printf 'only errors' >&2; exit 3\"", "only errors"},
        {"both in order", "sh -c \"printf out1; printf err >&2; printf out2\"", "out1errout2"},
        {"quoted argument", "printf \"%s|\" \"two words\" one", "two words|one|"},
        {"silent", "true", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCommandLineUnit runner;
        const std::unique_ptr<TMemoryStream> stream = runner.GrabStdOutStream(c.commandLine);
        ASSERT_TRUE(stream);
        // The caller can read at once without going back to the start. A silent program gives a
        // stream of size 0, not a null one.
        EXPECT_EQ(stream->Position(), 0);
        EXPECT_EQ(stream->Size(), c.expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print 250000 bytes.
        EXPECT_TRUE(stream->Bytes() == c.expected);
    }
}

TEST(CommandLine, TextIsAnsiAndStandardInputIsFed) {
    TCommandLineUnit runner;
    // CP932 bytes of 工事.
    EXPECT_EQ(runner.GrabStdOutText("printf \"\\215\\110\\216\\226\""), QString::fromUtf16(u"工事"));
    TStringList input;
    input.Add("first");
    input.Add(QString::fromUtf16(u"工事"));
    // Each line is fed with CR LF, the last one too, and cat returns the bytes unchanged.
    EXPECT_EQ(runner.GrabStdOutText("cat", input), QString::fromUtf16(u"first\r\n工事\r\n"));
}

TEST(CommandLine, AProgramThatCannotStartGivesNothing) {
    TCommandLineUnit runner;
    // A null stream marks a failed start, while the text is empty in both cases. Only the stream
    // tells a failed start from a silent program.
    for (const QString& commandLine : {QString("/no/such/program -x"), QString(""), QString("   ")}) {
        SCOPED_TRACE(commandLine.toStdString());
        EXPECT_EQ(runner.GrabStdOutText(commandLine), "");
        EXPECT_FALSE(runner.GrabStdOutStream(commandLine));
    }
}

// A runner whose programs take long to start, as on a loaded machine: the
// child waits before it becomes the program.
class TSlowStartRunner : public TCommandLineUnit {
protected:
    // The modifier runs in the child after the fork and before the program is loaded, so the 1.5
    // seconds delay the start itself. Only calls permitted at that point, such as nanosleep, may
    // be used there.
    void PrepareProcess(QProcess& Process) override {
        Process.setChildProcessModifier([] {
            const timespec delay{1, 500 * 1000 * 1000};
            nanosleep(&delay, nullptr);
        });
    }
};

TEST(CommandLine, AProgramThatStartsSlowlyIsWaitedFor) {
    TSlowStartRunner runner;
    TStringList input;
    input.Add("fed");
    EXPECT_EQ(runner.GrabStdOutText("cat", input), "fed\r\n");
}

TEST(CommandLine, HandlesMessagesWhileWaitingWhenAsked) {
    TCommandLineUnit runner;
    runner.SetLoopProcessMessages(true);
    bool timerRan = false;
    // A timer of 0 fires only when events are handled, and nothing else here does that. The
    // child's pause of 0.2 seconds gives the runner time to do so.
    QTimer::singleShot(0, [&] { timerRan = true; });
    EXPECT_EQ(runner.GrabStdOutText("sh -c \"sleep 0.2; printf done\""), "done");
    EXPECT_TRUE(timerRan);
}

} // namespace
