#include "updater/UnitUpdaterProgram.h"

#include "updater/UnitJacicDll.h"
#include "updater/UnitMainForm.h"

#include "album/UnitOstrabelApplications.h"
#include "foundation/UnitBootUtils.h"

#include "FileFunctions/UnitFileFunctions.h"
#include "Log/UnitCorvelLogFile.h"
#include "platform/GraphicalSession.h"
#include "platform/SysUtils.h"
#include "platform/TerminationSignals.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>

namespace {

const QString LogSubFolder = QStringLiteral("Morvi/JacicDllUpdate/Log");
const QString ProgramStep = QStringLiteral("AuthModuleUpdater");

// The folder below Root, made when missing; empty when it cannot be made or written.
QString UsableLogFolder(const QString& Root) {
    if (Root.isEmpty())
        return {};
    const QString folder = CombinePath(Root, LogSubFolder);
    if (!ForceDirectories(folder) || !QFileInfo(folder).isWritable())
        return {};
    return folder;
}

// Why UpdaterLogFolder found no folder: the folders it tried, or none known.
QString NoLogFolderReason() {
    QStringList tried;
    for (const TSpecialFolder root : {TSpecialFolder::CommonAppData, TSpecialFolder::AppData})
        if (const QString path = GetSpecialFolderPath(root); !path.isEmpty())
            tried << CombinePath(path, LogSubFolder);
    if (tried.isEmpty())
        return QStringLiteral("The application data folder cannot be found.");
    return Format(u"no folder of %s can be made and written", {tried.join(QStringLiteral(", "))});
}

// Removes the extracted module however the run ends.
struct TJacicDllCleanup {
    ~TJacicDllCleanup() { TJacicDll::Cleanup(); }
};

} // namespace

QString UpdaterLogFolder() {
    const QString common = UsableLogFolder(GetSpecialFolderPath(TSpecialFolder::CommonAppData));
    return common.isEmpty() ? UsableLogFolder(GetSpecialFolderPath(TSpecialFolder::AppData)) : common;
}

void OpenLogFile() {
    QString reason;
    try {
        const QString folder = UpdaterLogFolder();
        if (folder.isEmpty())
            reason = NoLogFolderReason();
        else
            StartLogFile(folder);
    } catch (const std::exception& e) {
        reason = ExceptionMessage(e);
    }
    // No place for a log: the run goes on without one, and says so once.
    ReportNoLogFile(ProgramStep, reason);
}

void CloseLogFile() {
    EndLogFile();
}

QString UpdaterMutexName() {
    return QStringLiteral(TARVISOL_UPDATER_MUTEX_NAME);
}

void ActivatePrevInstance(const QString& ClassName, const QString& Title) {
    TBootUtils::ActivateWindow(ClassName, Title);
}

int RunUpdaterProgram(int& argc, char* argv[]) {
    const TNamedMutex mutex(UpdaterMutexName());
    switch (mutex.State()) {
    case TNamedMutex::TState::Failed:
        return 0;
    case TNamedMutex::TState::AlreadyExists: {
        QCoreApplication app(argc, argv);
        ActivatePrevInstance(TUpdateForm::WindowClassName, TUpdateForm::AppTitle);
        return 0;
    }
    case TNamedMutex::TState::Created:
        break;
    }
    // Without a display the window system would abort the run before its END banner.
    if (const QString missing = MissingGraphicalSession(); !missing.isEmpty()) {
        AddLog(ProgramStep, missing);
        std::fprintf(stderr, "%s: %s\n", qPrintable(ProgramStep), qPrintable(missing));
        return 1;
    }
    QApplication app(argc, argv);
    QuitOnTerminationSignals();
    QApplication::setApplicationDisplayName(TUpdateForm::AppTitle);
    const TJacicDllCleanup cleanup;
    try {
        TJacicDll::Setup();
    } catch (const std::exception& e) {
        AddErrorLog(QStringLiteral("TJacicDll.Setup"), e);
        QMessageBox::critical(nullptr, TUpdateForm::AppTitle, ExceptionMessage(e));
        return 1;
    }
    // The album installs are scanned once, before the window exists.
    OstrabelApplications();
    TUpdateForm form;
    form.show();
    return QApplication::exec();
}
