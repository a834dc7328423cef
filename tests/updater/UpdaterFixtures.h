#pragma once
// What the updater's tests share: version-18 installs with modules of given
// versions, the carried module, the search run to its end and the
// screenshots of the wizard's pages.

#include "album/UnitOstra18Utils.h"
#include "album/UnitOstrabelApplications.h"

#include "standins/OstrabelInstall.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace updatertest {

// A version-18 install "<Name>" in <root>/<Name>. Installs made one after the
// other with falling FileVersions come out of the search in that order.
struct TInstall {
    QString Name;
    QString FileVersion;   // of the album program, "18.x.y.z"
    QString ModuleVersion; // empty: no module
};
standins::TOstrabelInstall MakeInstall(const QString& root, const TInstall& install);
QString ModulePath(const standins::TOstrabelInstall& install);
// The module file as the album program's installer leaves it.
QByteArray ModuleOfVersion(const QString& version);

// The module the updater carries, as its resource holds it.
QByteArray CarriedModule();

// The installs of version 18 with their module states, compared with Reference.
TOstra18AppArray Search(const TOstrabelApplications& applications, const QString& reference);

// A process that runs from an install folder, as the album program does: a
// copy of "sleep" named like the album program's executable without extension.
class TAlbumProcess {
public:
    explicit TAlbumProcess(const QString& image);
    ~TAlbumProcess();
    TAlbumProcess(const TAlbumProcess&) = delete;
    TAlbumProcess& operator=(const TAlbumProcess&) = delete;
    uint32_t Pid() const;
    void Stop();

private:
    QProcess FProcess;
};

// Saves the widget's picture under the build folder's "screenshots/updater".
void SaveScreenshot(QWidget& widget, const QString& name);

} // namespace updatertest
