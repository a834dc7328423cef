/*
 * Maps executable paths to files that can run here, starts them, and looks up processes by id.
 * StartProgramDetached resolves its path through NativeProgramPath, so both accept the same paths,
 * and the id it returns can go to the two process queries.
 */
#include "platform/Processes.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString WindowsExeExtension = QStringLiteral(".exe");

// A regular file we may run that is not a Windows image (those begin with "MZ").
bool IsNativeProgram(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(2) != "MZ";
}

} // namespace

QString NativeProgramPath(const QString& exePath) {
    if (exePath.isEmpty())
        return {};
    if (IsNativeProgram(exePath))
        return exePath;
    if (!exePath.endsWith(WindowsExeExtension, Qt::CaseInsensitive))
        return {};
    // "/opt/OstraAlbumBuilder.EXE" is tried as "/opt/OstraAlbumBuilder"; the case of the remaining
    // name is kept.
    const QString native = exePath.chopped(WindowsExeExtension.size());
    return IsNativeProgram(native) ? native : QString();
}

QString ProcessExecutablePath(int64_t processId) {
    if (processId <= 0)
        return {};
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(processId));
}

bool ProcessExists(int64_t processId) {
    // Signal 0 delivers nothing and only checks the target; EPERM means the process exists but we
    // may not signal it.
    return processId > 0 && (::kill(pid_t(processId), 0) == 0 || errno == EPERM);
}

int64_t StartProgramDetached(const QString& exePath, const QStringList& arguments) {
    const QString program = NativeProgramPath(exePath);
    if (program.isEmpty())
        return 0;
    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, QString(), &pid))
        return 0;
    return pid;
}
