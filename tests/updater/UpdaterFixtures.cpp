/*
 * Sets up what the updater's tests act on: installs on disk, a search over them and a live process
 * started from an image file the caller names. MakeInstall comes first, since Search works on what
 * is already there, and ModulePath then leads to an install's module. A failed resource read,
 * search or process start throws std::runtime_error, so a test stops at its broken setup instead
 * of comparing wrong data.
 */
#include "UpdaterFixtures.h"

#include "updater/UnitJacicDll.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace updatertest {

standins::TOstrabelInstall MakeInstall(const QString& root, const TInstall& install) {
    standins::TOstrabelInstall made(root + u'/' + install.Name,
                                    {QStringLiteral("{Tarvisol Ostrabel 18 %1}").arg(install.Name),
                                     QStringLiteral("Ostrabel 18 Professional %1").arg(install.Name),
                                     install.FileVersion, QStringLiteral("Ostrabel")});
    if (!install.ModuleVersion.isEmpty())
        made.WriteJacicModule(install.ModuleVersion);
    return made;
}

QString ModulePath(const standins::TOstrabelInstall& install) {
    return install.Folder() + QStringLiteral("/JACIC_CheckHash.dll");
}

QByteArray ModuleOfVersion(const QString& version) {
    return standins::VersionedExecutable(version, QStringLiteral("JACIC CheckHash"));
}

QByteArray CarriedModule() {
    QFile file(TJacicDll::ResourceName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the carried module is missing from the resources");
    return file.readAll();
}

TOstra18AppArray Search(const TOstrabelApplications& applications, const QString& reference) {
    TOstra18Searcher searcher(reference, applications);
    searcher.start();
    // A search still running after 30 seconds counts as failed; Failed is asked only once the
    // thread has ended.
    if (!searcher.wait(QDeadlineTimer(30000)) || searcher.Failed())
        throw std::runtime_error("the search failed");
    return searcher.ReleaseAppItemArray();
}

TAlbumProcess::TAlbumProcess(const QString& image) {
    // QFile::copy does not overwrite, and Stop leaves the copy in place, so each process needs an
    // image path of its own.
    if (!QFile::copy(QStringLiteral("/bin/sleep"), image) ||
        !QFile::setPermissions(image, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw std::runtime_error("cannot make the album program's stand-in");
    // The process ends by itself after 120 seconds, so a test must be done with it by then.
    FProcess.start(image, {QStringLiteral("120")});
    if (!FProcess.waitForStarted())
        throw std::runtime_error("the album program's stand-in does not start");
}

TAlbumProcess::~TAlbumProcess() {
    Stop();
}

// Gives 0 once the process has ended, so take the id before Stop.
uint32_t TAlbumProcess::Pid() const {
    return uint32_t(FProcess.processId());
}

void TAlbumProcess::Stop() {
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.kill();
    // Without this wait the process could still be listed when the caller looks next.
    FProcess.waitForFinished();
}

void SaveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(TARVISOL_BINARY_DIR "/screenshots/updater");
    QDir().mkpath(folder);
    widget.grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

} // namespace updatertest
