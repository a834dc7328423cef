#include "foundation/UnitCommandLine.h"

#include "platform/CodePage.h"

#include <QCoreApplication>
#include <QProcess>

namespace {
// The longest wait for the program to start, and the step of the message loop.
constexpr int StartTimeoutMs = 1000;
constexpr int MessageStepMs = 50;

QString AnsiText(const std::unique_ptr<TMemoryStream>& stream) {
    return stream ? AnsiToUnicode(stream->Bytes()) : QString();
}
} // namespace

TCommandLineUnit::~TCommandLineUnit() = default;

QString TCommandLineUnit::GrabStdOutText(const QString& CommandLine) {
    return AnsiText(GrabStdOutStream(CommandLine));
}

QString TCommandLineUnit::GrabStdOutText(const QString& CommandLine, const rtl::TStringList& StdInput) {
    return AnsiText(Run(CommandLine, UnicodeToAnsi(StdInput.Text())));
}

std::unique_ptr<TMemoryStream> TCommandLineUnit::GrabStdOutStream(const QString& CommandLine) {
    return Run(CommandLine, QByteArray());
}

std::unique_ptr<TMemoryStream> TCommandLineUnit::Run(const QString& CommandLine, const QByteArray& StdInput) {
    QStringList arguments = QProcess::splitCommand(CommandLine);
    if (arguments.isEmpty())
        return nullptr;
    const QString program = arguments.takeFirst();
    QProcess process;
    // One pipe for both, so output and errors keep the order they were written in.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(StartTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return nullptr;
    }
    if (!StdInput.isEmpty())
        process.write(StdInput);
    process.closeWriteChannel();

    // Blocks in the system until the program ends or, for a caller on the UI
    // thread, until the next turn of its messages.
    while (process.state() != QProcess::NotRunning) {
        if (!FLoopProcessMessages) {
            if (!process.waitForFinished(-1) && process.state() != QProcess::NotRunning) {
                // The wait itself failed: end the program rather than wait forever.
                process.kill();
                process.waitForFinished();
            }
            continue;
        }
        QCoreApplication::processEvents();
        process.waitForFinished(MessageStepMs);
    }
    // Whatever the program wrote just before it ended is still in the pipe.
    auto output = std::make_unique<TMemoryStream>();
    output->WriteBuffer(process.readAll());
    output->SetPosition(0);
    return output;
}
