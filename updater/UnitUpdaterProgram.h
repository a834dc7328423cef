#pragma once
// The updater's program body: its log, its single instance and the run of
// its window around the extracted module.

#include <QString>

// The log folder: "Morvi/JacicDllUpdate/Log" in the all-users application-data
// folder, or in the user's own when that one cannot be made or written; empty
// when neither can.
QString UpdaterLogFolder();
// Opens the run's log; without a usable folder the run goes on without one.
void OpenLogFile();
void CloseLogFile();

// The name of the single-instance mutex (a build setting).
QString UpdaterMutexName();
// Restores and raises the window of the instance that runs already.
void ActivatePrevInstance(const QString& ClassName, const QString& Title);

// Everything between opening and closing the log; the process's exit code.
int RunUpdaterProgram(int& argc, char* argv[]);
