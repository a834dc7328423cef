#pragma once
// The album program's installs: found once per run in the machine's uninstall
// entries, ranked best first, one of them in use. For each install the data
// folder where the album program keeps its bookshelf folders.

#include <QMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The edition of an install; only the ranking uses it.
enum class TOstrabelAppEdition { gaePro, gaeStd, gaeOther };

namespace OstrabelNames {
inline const QString UninstallKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
inline const QString KeyWordProduct = QStringLiteral("Ostrabel");
inline const QString KeyWordMaker = QStringLiteral("Tarvisol");
inline const QString DisplayName = QStringLiteral("DisplayName");
inline const QString UninstallString = QStringLiteral("UninstallString");
inline const QString ExeName = QStringLiteral("QVADRIM.EXE");
inline const QString ProfileName = QStringLiteral("Profile.dat");
inline const QString ProfileSection = QStringLiteral("common");
inline const QString ProfileChecked = QStringLiteral("CHECKED");
inline const QString ProfileRootDir = QStringLiteral("RootDir");
// Below the user's roaming application data: the per-user data folders.
inline const QString UserDataFolder = QStringLiteral("Orvan Solutions/VADRIM");
} // namespace OstrabelNames

// One install. Filled once by SetupData, read without a lock afterwards.
class TOstrabelAppItem {
public:
    TOstrabelAppItem() = default;
    TOstrabelAppItem(const TOstrabelAppItem&) = delete;
    TOstrabelAppItem& operator=(const TOstrabelAppItem&) = delete;

    // Fills the item from the executable when it exists and is not the one
    // the item holds already (paths compared without regard to case).
    void SetupData(const QString& AppExePath, const QString& ATitle);

    TOstrabelAppEdition Edition() const { return FEdition; }
    const QString& Title() const { return FAppTitle; }
    const QString& Name() const { return FAppName; }
    const QString& AppPath() const { return FAppExePath; }
    const QString& AppDataPath() const { return FAppDataPath; }
    const QString& Version() const { return FAppVersion; }
    int32_t MajorVersion() const { return FAppMajorVersion; }

    // The number before the first "." (else the first ","); 0 when the
    // separator is missing or first, or the part is no number.
    static int32_t ParseMajorVersion(const QString& Version);
    static TOstrabelAppEdition ParseEdition(const QString& Title);
    // The folder that holds the bookshelf folders of the install whose
    // executable is AppExePath, as its "Profile.dat" files tell.
    static QString GetAppDataPath(const QString& AppExePath);

private:
    QMutex FLock;
    TOstrabelAppEdition FEdition = TOstrabelAppEdition::gaeOther;
    QString FAppTitle;
    QString FAppName;
    QString FAppExePath;
    QString FAppDataPath;
    QString FAppVersion;
    int32_t FAppMajorVersion = 0;
};

// All installs, best first, and the one in use.
class TOstrabelApplications {
public:
    TOstrabelApplications() = default;
    ~TOstrabelApplications();
    TOstrabelApplications(const TOstrabelApplications&) = delete;
    TOstrabelApplications& operator=(const TOstrabelApplications&) = delete;

    // Scans the uninstall entries anew; never raises.
    void Initialize();
    void Finalize();
    // Replaces RetItems by the items in their ranked order (the object keeps ownership).
    void ListupItems(std::vector<TOstrabelAppItem*>& RetItems) const;

    TOstrabelAppItem* UseItem() const { return FUseItem.load(); }
    // Item must be one of ListupItems' or null.
    void SetUseItem(TOstrabelAppItem* Item);

    // The use item's values; empty (0) without a use item.
    QString UseAppTitle() const;
    QString UseAppName() const;
    TOstrabelAppEdition UseAppEdition() const;
    QString UseAppVersion() const;
    int32_t UseAppMajorVersion() const;
    QString UseAppPath() const;

    // The ranking: major version descending, then edition (professional,
    // standard, other), then the version numbers descending.
    static bool RanksBefore(const TOstrabelAppItem& A, const TOstrabelAppItem& B);

private:
    mutable QMutex FLock;
    std::vector<std::unique_ptr<TOstrabelAppItem>> FItems;
    std::atomic<TOstrabelAppItem*> FUseItem{nullptr};
};

// The one installs object of the process, scanned on first use (the programs
// touch it at start, so the scan happens before any form exists).
TOstrabelApplications& OstrabelApplications();

// A folder that one of the album program's files names ("RootDir" of
// "Profile.dat", "DataDir" of "BKSPROF.DAT"): a relative path is taken from
// AFileFolder, the folder of the file that names it; an absolute one stays as
// the album program wrote it.
QString ResolveNamedFolder(const QString& AFileFolder, const QString& APath);
