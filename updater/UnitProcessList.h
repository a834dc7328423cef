#pragma once
// The running processes with the full paths of their executables, so the
// updater can refuse to work while the album program runs.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

// One running process.
class TProcessItem {
public:
    uint32_t ID = 0;
    QString Name; // the name the process list gives
    QString Path; // the full image path, or "[System]" when it cannot be asked
    uint32_t dwSize = 0;
    uint32_t UsageCount = 0;
    uint32_t DefaultHeapID = 0;
    uint32_t ModuleID = 0;
    uint32_t ThreadCount = 0;
    uint32_t ParentProcessID = 0;
    int32_t PriClassBase = 0;
    uint32_t dwFlags = 0;
};

using TProcessList = std::vector<std::unique_ptr<TProcessItem>>;

// The Windows folder (TARVISOL_WINDOWS_DIR, else the root folder).
QString GetWindowsDir();
// Every "\SystemRoot" (case-sensitive) becomes WindowsDir, then every "\??\" is removed.
QString ConvertSystemRootPath(const QString& Path, const QString& WindowsDir = GetWindowsDir());
// Fills the cleared list with the running processes. A process that cannot
// be opened (another user's) is left out. Raises EOSError when the process
// list cannot be read.
void ListupProcesses(TProcessList& List);

// The album program runs when one of the processes' images, without extension
// and in upper case, is the executable of one of AppExePaths (also with the
// links of its folder resolved).
bool IsAnyAppRunning(const TProcessList& Processes, const QStringList& AppExePaths);
