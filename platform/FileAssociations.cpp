/*
 * Finds the program that opens a kind of file by following the XDG rules step by step: the
 * extension gives a MIME type, the association lists give desktop entry ids in order of
 * preference, the first id with an installed entry gives a file, and that file's Exec line gives
 * the program. An empty string or list from a step means nothing was found. Each question reads
 * the environment and the lists again. The answering object sits behind one process-wide pointer,
 * which a scope object swaps and puts back.
 */
#include "platform/FileAssociations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTextStream>

namespace {

QString EnvPath(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    // An unset, empty or relative value counts as not given.
    return QFileInfo(value).isAbsolute() ? value : fallback;
}

QStringList EnvPaths(const char* name, const QStringList& fallback) {
    QStringList paths;
    // Relative entries are dropped one by one; the fallback serves only when none is left.
    for (const QString& path : qEnvironmentVariable(name).split(u':', Qt::SkipEmptyParts))
        if (QFileInfo(path).isAbsolute())
            paths << path;
    return paths.isEmpty() ? fallback : paths;
}

QString ConfigHome() {
    return EnvPath("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
}

QString DataHome() {
    return EnvPath("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
}

QStringList ApplicationFolders() {
    // The user's folder comes first, so a user's entry hides a system one with the same id.
    QStringList folders{DataHome() + QStringLiteral("/applications")};
    for (const QString& dir :
         EnvPaths("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}))
        folders << dir + QStringLiteral("/applications");
    return folders;
}

// The mimeapps.list files from the most to the least important, each first
// for the current desktops.
QStringList MimeAppsLists() {
    // With desktops "A:B" every folder yields a-mimeapps.list, b-mimeapps.list and then
    // mimeapps.list before the next folder has its turn.
    QStringList desktops;
    for (const QString& desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops << desktop.toLower();
    QStringList folders{ConfigHome()};
    folders << EnvPaths("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
    folders << ApplicationFolders();
    QStringList lists;
    for (const QString& folder : folders) {
        for (const QString& desktop : desktops)
            lists << folder + u'/' + desktop + QStringLiteral("-mimeapps.list");
        lists << folder + QStringLiteral("/mimeapps.list");
    }
    return lists;
}

// The value of key in the group of an ini-like file.
QString IniValue(const QString& file, const QString& group, const QString& key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&f);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == u'[' + group + u']';
            continue;
        }
        if (!inGroup || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // The first match wins. A missing file, a missing key and an empty value all come back as
        // an empty string.
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

QStringList IniList(const QString& file, const QString& group, const QString& key) {
    return IniValue(file, group, key).split(u';', Qt::SkipEmptyParts);
}

// The first word of an Exec line, with its quotes removed.
QString FirstExecWord(const QString& exec) {
    // "/opt/my app/run" %f gives /opt/my app/run: the space inside the quotes is kept and the one
    // after them ends the word.
    QString word;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u'\\' && quoted && i + 1 < exec.size()) {
            word += exec[++i];
        } else if (c.isSpace() && !quoted) {
            if (!word.isEmpty())
                break;
        } else {
            word += c;
        }
    }
    return word;
}

// The kinds the program asks for are known without the MIME database, which
// follows XDG_DATA_DIRS and may be missing; others come from the database.
QString MimeTypeOfExtension(const QString& extension) {
    if (extension.compare(u".pdf", Qt::CaseInsensitive) == 0)
        return QStringLiteral("application/pdf");
    // The database matches file names, so ".txt" is looked up as "file.txt". Its default type only
    // says that nothing matched and counts as unknown.
    const QString name = extension.startsWith(u'.') ? QStringLiteral("file") + extension : extension;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return mime.isValid() && !mime.isDefault() ? mime.name() : QString();
}

TFileAssociations*& Current() {
    static TXdgFileAssociations xdg;
    static TFileAssociations* current = &xdg;
    return current;
}

} // namespace

QStringList TXdgFileAssociations::DesktopIdsFor(const QString& AMimeType) {
    const QString mainGroup = QStringLiteral("Default Applications");
    const QString addedGroup = QStringLiteral("Added Associations");
    const QString removedGroup = QStringLiteral("Removed Associations");
    QStringList removed;
    QStringList ids;
    const auto take = [&](const QStringList& candidates) {
        for (const QString& id : candidates)
            if (!ids.contains(id) && !removed.contains(id))
                ids << id;
    };
    const QStringList lists = MimeAppsLists();
    for (const QString& list : lists)
        take(IniList(list, mainGroup, AMimeType));
    for (const QString& list : lists) {
        // A list's additions are taken before its removals are noted, so a removal acts only on
        // less important lists and the caches. Defaults were taken above and are not affected.
        take(IniList(list, addedGroup, AMimeType));
        removed << IniList(list, removedGroup, AMimeType);
    }
    for (const QString& folder : ApplicationFolders())
        take(IniList(folder + QStringLiteral("/mimeinfo.cache"), QStringLiteral("MIME Cache"), AMimeType));
    return ids;
}

QString TXdgFileAssociations::DesktopEntryFile(const QString& ADesktopId) {
    // An id is a plain file name; one with a slash could name a file outside the folders.
    if (ADesktopId.isEmpty() || ADesktopId.contains(u'/') || ADesktopId.startsWith(u'.'))
        return {};
    for (const QString& folder : ApplicationFolders()) {
        const QString file = folder + u'/' + ADesktopId;
        if (QFileInfo(file).isFile())
            return file;
        // "vendor-name.desktop" may lie in the sub-folder "vendor" as "name.desktop".
        const qsizetype dash = ADesktopId.indexOf(u'-');
        // Only the first dash is tried as the border: "a-b-c.desktop" becomes "a/b-c.desktop".
        if (dash > 0) {
            const QString nested = folder + u'/' + ADesktopId.left(dash) + u'/' + ADesktopId.mid(dash + 1);
            if (QFileInfo(nested).isFile())
                return nested;
        }
    }
    return {};
}

QString TXdgFileAssociations::DesktopEntryProgram(const QString& ADesktopFile) {
    const QString group = QStringLiteral("Desktop Entry");
    if (IniValue(ADesktopFile, group, QStringLiteral("Hidden")).compare(u"true", Qt::CaseInsensitive) == 0)
        return {};
    const QString program = FirstExecWord(IniValue(ADesktopFile, group, QStringLiteral("Exec")));
    if (program.isEmpty())
        return {};
    if (QFileInfo(program).isAbsolute())
        return program;
    // Searches PATH and gives an empty string when the program is not there; a full path above is
    // returned without a look at the disk.
    return QStandardPaths::findExecutable(program);
}

QString TXdgFileAssociations::AssociatedExecutable(const QString& AExtension) {
    if (AExtension.isEmpty())
        return {};
    const QString mimeType = MimeTypeOfExtension(AExtension);
    if (mimeType.isEmpty())
        return {};
    // The first installed entry answers, as the desktop would pick it.
    for (const QString& id : DesktopIdsFor(mimeType)) {
        // An installed entry ends the search even if it names no program; later ids are not tried.
        const QString file = DesktopEntryFile(id);
        if (!file.isEmpty())
            return DesktopEntryProgram(file);
    }
    return {};
}

TFileAssociations& FileAssociations() {
    return *Current();
}

// Keeps only a pointer, so the object passed in must outlive the scope; nested scopes must end in
// reverse order.
TScopedFileAssociations::TScopedFileAssociations(TFileAssociations& AAssociations) : FPrevious(Current()) {
    Current() = &AAssociations;
}

TScopedFileAssociations::~TScopedFileAssociations() {
    Current() = FPrevious;
}
