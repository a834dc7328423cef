// AuthModuleUpdater: brings the authenticity module of the album program's
// version-18 installs up to date. The program body: from process start to end
// around the wizard's message loop. It takes no arguments.

#include "updater/UnitUpdaterProgram.h"

#include "Log/UnitCorvelLogFile.h"

int main(int argc, char* argv[]) {
    OpenLogFile();
    int exitCode = 0;
    try {
        exitCode = RunUpdaterProgram(argc, argv);
    } catch (const std::exception& e) {
        AddErrorLog(QStringLiteral("AuthModuleUpdater"), e);
        exitCode = 1;
    }
    CloseLogFile();
    return exitCode;
}
