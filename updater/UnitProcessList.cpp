/*
 * Snapshots the running processes with their image paths and tells whether one of a set of
 * executables is among them. ListupProcesses fills a list the caller owns and IsAnyAppRunning only
 * reads it, so the answer is as old as the last fill. Both sides of that comparison must pass
 * through ProcessKey to match.
 */
#include "updater/UnitProcessList.h"

#include "platform/ProcessSnapshot.h"
#include "platform/SysUtils.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>

namespace {
const QString SystemImage = QStringLiteral("[System]");
const QString SystemRoot = QStringLiteral("\\SystemRoot");
const QString DevicePrefix = QStringLiteral("\\??\\");

// "/opt/Album.exe" and "/opt/ALBUM" both give "/OPT/ALBUM", so files differing only in case or
// extension count as one.
QString ProcessKey(const QString& Path) {
    return ChangeFileExt(Path, QString()).toUpper();
}
} // namespace

QString GetWindowsDir() {
    const QString folder = qEnvironmentVariable("TARVISOL_WINDOWS_DIR");
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

QString ConvertSystemRootPath(const QString& Path, const QString& WindowsDir) {
    QString result = Path;
    // With WindowsDir "/win", "\SystemRoot\a.exe" becomes "/win\a.exe"; the backslash after the
    // prefix stays.
    result.replace(SystemRoot, WindowsDir, Qt::CaseSensitive);
    result.replace(DevicePrefix, QString(), Qt::CaseSensitive);
    return result;
}

void ListupProcesses(TProcessList& List) {
    List.clear();
    const QString windowsDir = GetWindowsDir();
    for (const TProcessEntry& entry : CreateProcessSnapshot()) {
        QString image;
        const TProcessImageQuery query = QueryFullProcessImageName(entry.ProcessId, image);
        if (query == TProcessImageQuery::CannotOpen)
            continue;
        auto item = std::make_unique<TProcessItem>();
        item->ID = entry.ProcessId;
        item->Name = entry.ExeFile;
        // A query that fails after the process was opened still keeps the entry, under the
        // placeholder path.
        item->Path = query == TProcessImageQuery::Ok ? ConvertSystemRootPath(image, windowsDir) : SystemImage;
        item->dwSize = sizeof(TProcessEntry);
        item->UsageCount = entry.Usage;
        item->DefaultHeapID = entry.DefaultHeapId;
        item->ModuleID = entry.ModuleId;
        item->ThreadCount = entry.Threads;
        item->ParentProcessID = entry.ParentProcessId;
        item->PriClassBase = entry.PriClassBase;
        item->dwFlags = entry.Flags;
        List.push_back(std::move(item));
    }
}

bool IsAnyAppRunning(const TProcessList& Processes, const QStringList& AppExePaths) {
    QSet<QString> keys;
    for (const auto& process : Processes)
        keys.insert(ProcessKey(process->Path));
    for (const QString& exe : AppExePaths) {
        // A process's image comes with every link resolved; the install's path may hold one.
        const QString folder = QFileInfo(ExtractFileDir(exe)).canonicalFilePath();
        // canonicalFilePath is empty for a folder that does not exist; only the path as given is
        // compared then.
        if (keys.contains(ProcessKey(exe)) ||
            (!folder.isEmpty() && keys.contains(ProcessKey(CombinePath(folder, ExtractFileName(exe))))))
            return true;
    }
    return false;
}
