#include "ui/UnitProgramStartup.h"

#include "foundation/UnitAppConfig.h"

#include "Log/UnitCorvelLogFile.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "platform/SysUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString SystemShell = QStringLiteral("/bin/sh");
const QString ScriptExtension = QStringLiteral(".sh");
const QString InstallerSwitches = QStringLiteral("/VERYSILENT /AUTOUPDATE");
const QString LogCategory = QStringLiteral("WriteAutoUpdateBatch");
const QString NoLogFolder = QStringLiteral("the folder %s cannot be made");

// A shell word that stands for the text exactly: single quotes keep every
// character as it is, and a single quote is closed, escaped and reopened.
QString ShellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

void OpenStartupLog() {
    QString reason;
    try {
        const QString folder = GetLogFolder();
        if (!LongPathDirectoryExists(folder) && !LongPathForceDirectories(folder))
            reason = Format(NoLogFolder, {folder});
        else
            StartLogFile(folder);
    } catch (const std::exception& e) {
        reason = ExceptionMessage(e);
    }
    // No place for a log: the run goes on without one, and says so once.
    ReportNoLogFile(QStringLiteral("TarvisolConnect"), reason);
}

void CloseStartupLog() {
    EndLogFile();
}

bool ShellExecuteOpen(const QString& FileName, const QStringList& Parameters) {
    try {
        return QProcess::startDetached(SystemShell, QStringList{FileName} + Parameters);
    } catch (const std::exception&) {
        return false;
    }
}

QString AutoUpdateScriptText(const QString& InstallerPath, const QString& ScriptPath) {
    return ShellQuoted(InstallerPath) + u' ' + InstallerSwitches + u'\n' + QStringLiteral("rm -f -- ") +
           ShellQuoted(InstallerPath) + u'\n' + QStringLiteral("rm -f -- ") + ShellQuoted(ScriptPath) + u'\n';
}

bool WriteAutoUpdateBatch() {
    const QString installer = QFileInfo(GetUpdateInstallerPath()).absoluteFilePath();
    QString script = ChangeFileExt(installer, ScriptExtension);
    if (script == installer) // an installer that is a script itself keeps its own name
        script = installer + ScriptExtension;
    // A download arrives without the right to run; the installer needs it.
    QFile::setPermissions(installer, QFile::permissions(installer) | QFile::ExeOwner);
    QString error;
    if (!SaveWholeFile(script, AutoUpdateScriptText(installer, script).toUtf8(), &error)) {
        AddLog(LogCategory, Format(u"%s could not be written.(%s)", {script, error}));
        return false;
    }
    if (!FileExists(script))
        return false;
    if (!ShellExecuteOpen(script)) {
        AddLog(LogCategory, Format(u"%s could not be started.", {script}));
        return false;
    }
    return true;
}

bool StartRequestedSelfUpdate() {
    const QString installer = GetUpdateInstallerPath();
    if (!GetUpdateOnExit() || installer.isEmpty() || !FileExists(installer))
        return false;
    return WriteAutoUpdateBatch();
}
