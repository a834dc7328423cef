#pragma once
// The version-18 installs of the album program and the check of the
// photo-authenticity module beside each of them, shared by the main program
// and the module updater.

#include "album/UnitOstrabelApplications.h"
#include "platform/Thread.h"

#include <QString>
#include <memory>
#include <vector>

enum class TOstra18UpdateStatus {
    gusUnknown,
    gusNeedUpdate,
    gusAlreadyUpdated,
    gusJustUpdated,
    gusUpdateFailed
};

namespace Ostra18Names {
inline const QString JacicDllName = QStringLiteral("JACIC_CheckHash.dll");
// The module version the main program asks for; the module updater compares
// with the version of the module it carries.
inline const QString RequiredJacicDllVersion = QStringLiteral("1.1.0.0");
} // namespace Ostra18Names

// One version-18 install.
class TOstra18AppItem {
public:
    TOstra18AppItem(const QString& ATitle, const QString& AName, const QString& AVersion,
                    const QString& AExePath);

    const QString& AppTitle() const { return FAppTitle; }
    const QString& AppName() const { return FAppName; }
    const QString& AppVersion() const { return FAppVersion; }
    const QString& AppExePath() const { return FAppExePath; }
    TOstra18UpdateStatus UpdateStatus() const { return FUpdateStatus; }
    void SetUpdateStatus(TOstra18UpdateStatus Status) { FUpdateStatus = Status; }

private:
    QString FAppTitle;
    QString FAppName;
    QString FAppVersion;
    QString FAppExePath;
    TOstra18UpdateStatus FUpdateStatus = TOstra18UpdateStatus::gusUnknown;
};

using TOstra18AppArray = std::vector<std::unique_ptr<TOstra18AppItem>>;

class TOstra18Utils {
public:
    // A new item for each install of major version 18, in ranked order.
    static TOstra18AppArray ListupOstra18(const TOstrabelApplications& Applications = OstrabelApplications());
};

// Looks up the version-18 installs and sets each one's module state. Reports
// nothing while it runs; read Failed, FailedMsg and NeedUpdate after the end.
class TOstra18Searcher : public TThread {
    Q_OBJECT
public:
    // AReferenceVersion: a module older than this needs the update.
    explicit TOstra18Searcher(const QString& AReferenceVersion,
                              const TOstrabelApplications& Applications = OstrabelApplications(),
                              QObject* Parent = nullptr);
    ~TOstra18Searcher() override;

    bool Failed() const { return FFailed; }
    const QString& FailedMsg() const { return FFailedMsg; }
    // Whether some install needs the module update.
    bool NeedUpdate() const;
    // Hands the installs to the caller and leaves the thread's list empty.
    TOstra18AppArray ReleaseAppItemArray();

    // The module state of the install whose executable is AExePath.
    static TOstra18UpdateStatus CheckJacicDll(const QString& AExePath, const QString& AReferenceVersion);

protected:
    void run() override;

private:
    const TOstrabelApplications& FApplications;
    QString FReferenceVersion;
    TOstra18AppArray FAppArray;
    bool FFailed = false;
    QString FFailedMsg;
};
