#pragma once
// The peers' programs as processes here. The system names Windows executables
// ("QVADRIM.EXE", "OstraAlbumBuilder.exe"); on this platform the program that
// runs for such a path is the native build beside it, named without the
// extension. The process behind a window is told by its executable, the path
// the kernel gives for the running image.

#include <QString>
#include <QStringList>
#include <cstdint>

// The file that runs for the executable path: the path itself when it is a
// native program, else the same path without its ".exe" when that is one;
// empty when neither exists or may be run.
QString NativeProgramPath(const QString& exePath);

// The full path of the process's executable; empty when the process is gone
// or not ours to look at. An executable replaced since the start keeps the
// kernel's " (deleted)" mark, so it matches no path.
QString ProcessExecutablePath(int64_t processId);

bool ProcessExists(int64_t processId);

// Starts the program of the executable path (see NativeProgramPath) with the
// arguments and this process's environment and working folder, not as our
// child: it outlives us. Its process id; 0 when it could not be started.
int64_t StartProgramDetached(const QString& exePath, const QStringList& arguments = {});
