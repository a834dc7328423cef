/*
 * Builds the data folder paths, turns kouji names into folder names and holds the self-update
 * request. The folder getters go through SubFolder to GetAppDataFolder, so an EAppConfigError
 * raised there reaches their callers. The path is worked out anew on each call; the only state
 * kept here is the update flag and the installer path.
 */
#include "foundation/UnitAppConfig.h"

#include "platform/SpecialFolders.h"
#include "platform/SysUtils.h"

#include <QMutex>
#include <algorithm>
#include <atomic>

namespace {

const QString DataRootName = QStringLiteral("Morvi/TarvisolPad");
const QString KoujiNameEmpty = QStringLiteral("AKoujiName is empty.");
const QString NoAppDataFolder = QStringLiteral("The application data folder cannot be found.");

const QString InvalidFileNameChars = QStringLiteral("\"*?\\/:<>|\r\n\t");

struct FullWidthPair {
    char16_t from;
    // An empty string removes the character. No replacement is itself a source character, so
    // nothing is replaced twice.
    const char16_t* to;
};
// In this order; CR and LF are removed.
const FullWidthPair FullWidthTable[] = {
    {u'<', u"\uFF1C"}, {u'>', u"\uFF1E"}, {u':', u"\uFF1A"},  {u'*', u"\uFF0A"},
    {u'?', u"\uFF1F"}, {u'/', u"\uFF0F"}, {u'\\', u"\uFFE5"}, {u'"', u"\u201D"},
    {u'.', u"\uFF0E"}, {u'\r', u""},      {u'\n', u""},
};

std::atomic<bool> updateOnExit{false};
// Guards the path alone. The flag is a separate atomic, so another thread can see one of the two
// changed before the other.
QMutex installerPathLock;
QString updateInstallerPath;

QString SubFolder(const QString& name) {
    return GetAppDataFolder() + PathDelim + name;
}

// Also true for an empty name, as all_of is over an empty range.
bool OnlyDots(const QString& name) {
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c == u'.'; });
}

} // namespace

QString GetAppDataFolder() {
    const QString appData = SpecialFolderPath(TSpecialFolder::AppData);
    // Never fall back to the root of the file system.
    if (appData.isEmpty())
        throw EAppConfigError(NoAppDataFolder);
    return IncludeTrailingPathDelimiter(appData) + DataRootName;
}

QString GetKokubanDataFolder() {
    return SubFolder(QStringLiteral("Kokuban/Data"));
}

QString GetUpdaterFolder() {
    return SubFolder(QStringLiteral("Updater"));
}

QString GetKokubanTmplsFolder() {
    return SubFolder(QStringLiteral("KokubanTmpls"));
}

QString GetAlbumDataFolder() {
    return SubFolder(QStringLiteral("AlbumData"));
}

QString GetAppTempFolder() {
    return SubFolder(QStringLiteral("Temp"));
}

QString GetStationsFolder() {
    return SubFolder(QStringLiteral("Stations"));
}

QString GetLogFolder() {
    return SubFolder(QStringLiteral("Log"));
}

QString GetCacheFolder() {
    return SubFolder(QStringLiteral("Cache"));
}

QString GetRegistHistoryFolder() {
    return SubFolder(QStringLiteral("RegistHistory"));
}

QString GetDLTmplsFolder() {
    return SubFolder(QStringLiteral("DLTmpls"));
}

// Swaps one character for one, so the length stays the same: "A/B:1" becomes "A-B-1".
void ReplaceInvalidFileNameChars(QString& Text) {
    for (QChar& c : Text) {
        if (InvalidFileNameChars.contains(c))
            c = u'-';
    }
}

void ReplaceToFullWidthChars(QString& Text) {
    for (const FullWidthPair& pair : FullWidthTable)
        Text.replace(QChar(pair.from), QString::fromUtf16(pair.to));
}

QString GetKoujiDataFolder(const QString& AKoujiName) {
    QString name = AKoujiName;
    ReplaceInvalidFileNameChars(name);
    name = Trim(name);
    // The raw name is tested too because the replacement runs before the trim: a name of one TAB
    // has become "-" by now and would pass as a valid name. Separators are already "-", so the
    // result is a single path component, and only a name made of dots, such as "..", could still
    // lead out of the data folder.
    if (Trim(AKoujiName).isEmpty() || name.isEmpty() || OnlyDots(name))
        throw EAppConfigError(KoujiNameEmpty);
    return GetKokubanDataFolder() + PathDelim + name;
}

QString GetPadKoujiFolderName(const QString& AKoujiName) {
    if (AKoujiName.isEmpty())
        throw EAppConfigError(KoujiNameEmpty);
    // Nothing is trimmed here, so blanks stay part of the folder name. Dots need no check of their
    // own, since ".." turns into two full-width dots.
    QString name = AKoujiName;
    ReplaceToFullWidthChars(name);
    return name;
}

bool GetUpdateOnExit() {
    return updateOnExit;
}

void SetUpdateOnExit(bool Value) {
    updateOnExit = Value;
}

QString GetUpdateInstallerPath() {
    QMutexLocker lock(&installerPathLock);
    // The copy to return is made before the lock is released.
    return updateInstallerPath;
}

void SetUpdateInstallerPath(const QString& Value) {
    QMutexLocker lock(&installerPathLock);
    updateInstallerPath = Value;
}
