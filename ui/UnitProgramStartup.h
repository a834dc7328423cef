#pragma once
// The routines of the program body around the message loop: the run's log,
// and the self-update that starts the downloaded installer after the program
// has ended.

#include <QString>
#include <QStringList>

// Opens the run's log in the log folder (made when missing); without a usable
// folder the run goes on without a log and says so in one line on standard error.
void OpenStartupLog();
void CloseStartupLog();

// The shell's "open" of a script: runs it with the system shell, detached from
// this process. Whether it started.
bool ShellExecuteOpen(const QString& FileName, const QStringList& Parameters = {});

// The self-update script for an installer: run the installer silently, then
// delete the installer and the script itself. Paths are quoted for the shell.
QString AutoUpdateScriptText(const QString& InstallerPath, const QString& ScriptPath);
// Writes the script beside the stored installer (same folder and stem, ".sh")
// and starts it; whether it started (a failure is logged).
bool WriteAutoUpdateBatch();
// After the message loop: starts the self-update when the main window asked
// for it and the downloaded installer is there. Whether the script started.
bool StartRequestedSelfUpdate();
