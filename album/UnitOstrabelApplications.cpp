/*
 * Finds the album program's installs through the uninstall entries of the registry, ranks them and
 * answers questions about the one in use. Initialize derives each executable path from the
 * uninstaller's folder and lets SetupData read version, edition and data folder; the first item
 * after sorting becomes the use item. FLock guards the list, while FUseItem is atomic and read
 * without the lock. The pointers handed out belong to FItems and stay valid only until the next
 * Initialize or Finalize.
 */
#include "album/UnitOstrabelApplications.h"

#include "FileFunctions/UnitFileFunctions.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "VersionInfo/UnitVersionInfo.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QMutexLocker>
#include <algorithm>
#include <array>

namespace {

// GetShortPathName's buffer: a longer short form is not given.
constexpr qsizetype MaxShortPathLength = 260;

// The path between the opening quote and its closing one, two quotes in a row
// standing for one; a text without the opening quote as it stands.
QString UnquoteUninstallString(const QString& text) {
    if (!text.startsWith(u'"'))
        return text;
    QString path;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] != u'"') {
            path += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'"') {
            path += u'"';
            ++i;
            continue;
        }
        break;
    }
    return path;
}

QString ReadProfileValue(const QString& folder, const QString& ident) {
    // A profile that raises while being read counts as one without the value, so GetAppDataPath
    // falls back to its defaults.
    try {
        const TMemIniFile profile(CombinePath(folder, OstrabelNames::ProfileName));
        return profile.ReadString(OstrabelNames::ProfileSection, ident, QString());
    } catch (const std::exception&) {
        return QString();
    }
}

// The name of the per-user data folder of an install: its folder's short form
// with every character that cannot stand in a file name replaced by "0".
QString UserDataKey(const QString& installFolder) {
    QString key = LongPathGetShortPathName(installFolder);
    if (key.size() > MaxShortPathLength)
        key.clear();
    key = ExcludeTrailingPathDelimiter(key);
    // The trailing delimiter had to go first, or it would add a "0" at the end. For example
    // C:\PROGRA~1\ALBUM becomes C00PROGRA~10ALBUM.
    for (QChar& c : key)
        if (QStringView(u"\"*?\\/:<>|").contains(c))
            c = u'0';
    return key;
}

std::array<uint16_t, 4> VersionNumbers(const QString& version) {
    std::array<uint16_t, 4> n{};
    SplitVersionNumbers(version, n[0], n[1], n[2], n[3]);
    return n;
}

} // namespace

int32_t TOstrabelAppItem::ParseMajorVersion(const QString& Version) {
    qsizetype separator = Version.indexOf(u'.');
    if (separator < 0)
        separator = Version.indexOf(u',');
    if (separator <= 0)
        return 0;
    return StrToIntDef(Version.left(separator), 0);
}

TOstrabelAppEdition TOstrabelAppItem::ParseEdition(const QString& Title) {
    const QString lower = Title.toLower();
    // Tested first, so a title holding both words counts as professional.
    if (lower.contains(u"professional"))
        return TOstrabelAppEdition::gaePro;
    if (lower.contains(u"standard"))
        return TOstrabelAppEdition::gaeStd;
    return TOstrabelAppEdition::gaeOther;
}

QString TOstrabelAppItem::GetAppDataPath(const QString& AppExePath) {
    const QString installFolder = ExtractFileDir(AppExePath);
    QString dataFolder = installFolder;
    // With the value "1" the data is kept per user, and RootDir is then read from the profile in
    // that per-user folder, not from the one beside the executable.
    if (ReadProfileValue(installFolder, OstrabelNames::ProfileChecked) == u"1")
        dataFolder = IncludeTrailingPathDelimiter(GetSpecialFolderPath(TSpecialFolder::AppData)) +
                     OstrabelNames::UserDataFolder + PathDelim + UserDataKey(installFolder);
    const QString rootDir =
        ResolveNamedFolder(dataFolder, ReadProfileValue(dataFolder, OstrabelNames::ProfileRootDir));
    // A RootDir that does not exist is ignored and the folder found so far stays.
    if (!rootDir.isEmpty() && DirectoryExists(rootDir))
        dataFolder = ExcludeTrailingPathDelimiter(ExpandLongPathName(rootDir));
    return dataFolder;
}

void TOstrabelAppItem::SetupData(const QString& AppExePath, const QString& ATitle) {
    // On this return the item is left unchanged; a new one keeps major version 0, which Initialize
    // drops.
    if (SameText(AppExePath, FAppExePath) || !FileExists(AppExePath))
        return;
    // The getters take no lock, so an item must be filled before other threads can reach it.
    QMutexLocker locker(&FLock);
    FAppTitle = ATitle;
    FEdition = ParseEdition(ATitle);
    FAppExePath = AppExePath;
    FAppName = GetFileVersionInfoValue(AppExePath, TVersionInfoKey::ProductName);
    FAppVersion = GetFileVersionInfoValue(AppExePath, TVersionInfoKey::FileVersion);
    FAppMajorVersion = ParseMajorVersion(FAppVersion);
    FAppDataPath = GetAppDataPath(AppExePath);
}

TOstrabelApplications::~TOstrabelApplications() {
    Finalize();
}

bool TOstrabelApplications::RanksBefore(const TOstrabelAppItem& A, const TOstrabelAppItem& B) {
    if (A.MajorVersion() != B.MajorVersion())
        return A.MajorVersion() > B.MajorVersion();
    // The smaller enumerator ranks first, so the order in which TOstrabelAppEdition declares its
    // values is part of the ranking.
    if (A.Edition() != B.Edition())
        return A.Edition() < B.Edition();
    // Equal versions give false both ways, as the sort demands of its comparison.
    return VersionNumbers(A.Version()) > VersionNumbers(B.Version());
}

void TOstrabelApplications::Initialize() {
    QMutexLocker locker(&FLock);
    // The pointer is cleared before the items are freed, so a lock-free UseItem call made from
    // here on gets null.
    FUseItem = nullptr;
    FItems.clear();

    // The 32-bit view is asked for explicitly, so a 64-bit build reads the same entries as a
    // 32-bit one.
    TRegistry uninstall(TRootKey::HKEY_LOCAL_MACHINE, RegAccess::KEY_READ | RegAccess::KEY_WOW64_32KEY);
    QStringList keyNames;
    try {
        if (uninstall.OpenKeyReadOnly(OstrabelNames::UninstallKey))
            keyNames = uninstall.GetKeyNames();
    } catch (const std::exception&) {
        return; // an unreadable registry leaves no install
    }

    for (const QString& keyName : keyNames) {
        // Both words must occur in the name of the key; the display name plays no part in the
        // choice.
        if (!keyName.contains(OstrabelNames::KeyWordMaker) ||
            !keyName.contains(OstrabelNames::KeyWordProduct))
            continue;
        try {
            TRegistry entry(TRootKey::HKEY_LOCAL_MACHINE, RegAccess::KEY_READ | RegAccess::KEY_WOW64_32KEY);
            if (!entry.OpenKeyReadOnly(OstrabelNames::UninstallKey + u'\\' + keyName))
                continue;
            const QString title = entry.ReadString(OstrabelNames::DisplayName);
            const QString uninstaller =
                UnquoteUninstallString(entry.ReadString(OstrabelNames::UninstallString));
            const QString folder = ExtractFilePath(uninstaller);
            if (folder.isEmpty())
                continue;
            const QString exePath = IncludeTrailingPathDelimiter(folder) + OstrabelNames::ExeName;
            if (!FileExists(exePath))
                continue;
            auto item = std::make_unique<TOstrabelAppItem>();
            item->SetupData(exePath, title);
            // This also drops an install whose version could not be parsed, since its major
            // version is 0.
            if (item->MajorVersion() >= 15)
                FItems.push_back(std::move(item));
        } catch (const std::exception&) {
            // an entry whose values are not texts is no install
        }
    }

    // Installs of equal rank keep the order in which the registry listed them.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& a, const auto& b) { return RanksBefore(*a, *b); });
    if (!FItems.empty())
        FUseItem = FItems.front().get();
}

void TOstrabelApplications::Finalize() {
    QMutexLocker locker(&FLock);
    FUseItem = nullptr;
    FItems.clear();
}

void TOstrabelApplications::ListupItems(std::vector<TOstrabelAppItem*>& RetItems) const {
    QMutexLocker locker(&FLock);
    RetItems.clear();
    for (const auto& item : FItems)
        RetItems.push_back(item.get());
}

void TOstrabelApplications::SetUseItem(TOstrabelAppItem* Item) {
    QMutexLocker locker(&FLock);
    FUseItem = Item;
}

QString TOstrabelApplications::UseAppTitle() const {
    // The pointer is read once, so the null test and the access see the same item even if
    // SetUseItem runs in between. The other Use... methods do the same.
    const TOstrabelAppItem* item = UseItem();
    return item ? item->Title() : QString();
}

QString TOstrabelApplications::UseAppName() const {
    const TOstrabelAppItem* item = UseItem();
    return item ? item->Name() : QString();
}

TOstrabelAppEdition TOstrabelApplications::UseAppEdition() const {
    const TOstrabelAppItem* item = UseItem();
    return item ? item->Edition() : TOstrabelAppEdition::gaeOther;
}

QString TOstrabelApplications::UseAppVersion() const {
    const TOstrabelAppItem* item = UseItem();
    return item ? item->Version() : QString();
}

int32_t TOstrabelApplications::UseAppMajorVersion() const {
    const TOstrabelAppItem* item = UseItem();
    return item ? item->MajorVersion() : 0;
}

QString TOstrabelApplications::UseAppPath() const {
    const TOstrabelAppItem* item = UseItem();
    return item ? item->AppPath() : QString();
}

TOstrabelApplications& OstrabelApplications() {
    static TOstrabelApplications applications;
    // The static's initialization runs once, and other threads arriving meanwhile wait for it, so
    // no caller sees a half-finished scan.
    static const bool scanned = (applications.Initialize(), true);
    Q_UNUSED(scanned);
    return applications;
}

QString ResolveNamedFolder(const QString& AFileFolder, const QString& APath) {
    // An empty path stays empty, so callers can tell "not named" from the folder itself. A
    // relative one is joined and cleaned: ..\Data named in C:\A\B gives C:/A/Data.
    if (APath.isEmpty() || QDir::isAbsolutePath(APath))
        return APath;
    return QDir::cleanPath(CombinePath(AFileFolder, APath));
}
