#include "foundation/UnitCommandLine.h"

#include "platform/CodePage.h"

#include <QCoreApplication>
#include <QProcess>

namespace {
// The step of the message loop.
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

void TCommandLineUnit::PrepareProcess(QProcess&) {}

std::unique_ptr<TMemoryStream> TCommandLineUnit::Run(const QString& CommandLine, const QByteArray& StdInput) {
    QStringList arguments = QProcess::splitCommand(CommandLine);
    if (arguments.isEmpty())
        return nullptr;
    const QString program = arguments.takeFirst();
    QProcess process;
    // One pipe for both, so output and errors keep the order they were written in.
    process.setProcessChannelMode(QProcess::MergedChannels);
    PrepareProcess(process);
    process.start(program, arguments);
    // No limit: a start that fails says so at once, while a slow one (a loaded
    // machine) must not lose the program's output. A console program has no
    // idle moment to wait for afterwards, so its input follows at once.
    if (!process.waitForStarted(-1)) {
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
