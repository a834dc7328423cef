// TarvisolConnect: the desktop companion of the site-photo tablet. The program
// body: from process start to end around the main window's message loop.

#include "ui/UnitBrowserEmulation.h"
#include "ui/UnitConnectApplication.h"
#include "ui/UnitFirstMenu.h"
#include "ui/UnitProgramStartup.h"
#include "ui/UnitWizardMakers.h"

#include "album/UnitOstrabelApplications.h"
#include "foundation/UnitBootUtils.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/GraphicalSession.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

const QString ProgramName = QStringLiteral("TarvisolConnect");

// Steps 2 to 6 of the run; the caller closes the log however they end.
int RunProgram(int& argc, char* argv[]) {
    // The album installs are scanned once, before any form exists, and stay for the run.
    OstrabelApplications();
    // A boot command goes to the other edition when that one was used last.
    if (!TBootUtils::HandOverBootCommand())
        return 0;
    TBootUtils::WriteBootDateTime();
    {
        const std::unique_ptr<TNamedMutex> mutex = TBootUtils::CreateBootMutex();
        if (mutex && mutex->State() == TNamedMutex::TState::AlreadyExists) {
            // Another instance runs: it gets our command line; we show nothing.
            QCoreApplication app(argc, argv);
            TBootUtils::ShowConnectWindow(TFirstMenuForm::WindowClassName, TBootUtils::GetConnectAppTitle());
        } else if (mutex) {
            // Without a display the window system would abort the run before its END banner.
            if (const QString missing = MissingGraphicalSession(); !missing.isEmpty()) {
                AddLog(ProgramName, missing);
                std::fprintf(stderr, "%s: %s\n", qPrintable(ProgramName), qPrintable(missing));
                return 1;
            }
            TBrowserEmulation::CheckBrowserEmulation();
            TConnectApplication app(argc, argv);
            QuitOnTerminationSignals();
            InstallWizardMakers();
            TFirstMenuForm mainForm;
            app.Run(mainForm);
        }
    }
    StartRequestedSelfUpdate();
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    OpenStartupLog();
    int exitCode = 0;
    try {
        exitCode = RunProgram(argc, argv);
    } catch (const std::exception& e) {
        AddErrorLog(ProgramName, e);
        exitCode = 1;
    }
    CloseStartupLog();
    return exitCode;
}
