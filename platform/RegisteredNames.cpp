/*
 * Gives names numbers through a table file that programs share, with a cache in this process.
 * Register looks in the cache first, then takes the lock file, reads the whole table and, for a
 * new name, writes it back with one more line. Messages and clipboard formats both go through it,
 * so the same name gets the same number in either role.
 */
#include "platform/RegisteredNames.h"

#include "platform/WindowMessages.h"

#include <QFile>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>

namespace {

const QString TableName = QStringLiteral("registered-names");
constexpr qint64 MaxTableSize = 1024 * 1024;
constexpr int LockTimeoutMs = 5000;
constexpr qsizetype MaxNameLength = 255;

// name (folded) -> number, read from the table's lines "C000<TAB>Name".
using TTable = QHash<QString, uint32_t>;

QString Fold(const QString& name) {
    return name.toCaseFolded();
}

// Lines that do not fit the form are skipped: the table belongs to the user,
// but a damaged one must not stop the programs.
TTable ReadTable(const QByteArray& bytes, uint32_t& highest) {
    TTable table;
    highest = 0;
    for (const QByteArray& line : bytes.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab <= 0)
            continue;
        bool ok = false;
        const uint number = line.left(tab).toUInt(&ok, 16);
        const QString name = QString::fromUtf8(line.mid(tab + 1));
        if (!ok || number < FirstRegisteredNumber || number > LastRegisteredNumber || name.isEmpty())
            continue;
        table.insert(Fold(name), number);
        // The next number follows the highest, not the count: after C000 and C005 comes C006, and
        // gaps stay unused.
        highest = std::max(highest, uint32_t(number));
    }
    return table;
}

uint32_t Register(const QString& name) {
    static QMutex lock;
    // Per table: a test may point the user's runtime folder elsewhere.
    static QHash<QString, TTable> knownByTable;
    // A tab or line break inside a name would break the table's line format.
    if (name.isEmpty() || name.size() > MaxNameLength || name.contains(u'\n') || name.contains(u'\t') ||
        name.contains(u'\r'))
        return 0;
    const QString folded = Fold(name);
    const QString fileName = RegisteredNamesFile();
    if (fileName.isEmpty())
        return 0;
    QMutexLocker locker(&lock);
    TTable& known = knownByTable[fileName];
    if (const auto it = known.constFind(folded); it != known.cend())
        return it.value();
    // The mutex covers only this process's threads. The lock file is held from the read to the
    // commit, so two programs cannot give out the same next number.
    QLockFile fileLock(fileName + QStringLiteral(".lock"));
    if (!fileLock.tryLock(LockTimeoutMs))
        return 0;
    QByteArray bytes;
    QFile file(fileName);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly) || file.size() > MaxTableSize)
            return 0;
        bytes = file.readAll();
        file.close();
    }
    uint32_t highest = 0;
    const TTable table = ReadTable(bytes, highest);
    uint32_t number = table.value(folded);
    if (number == 0) {
        number = highest == 0 ? FirstRegisteredNumber : highest + 1;
        if (number > LastRegisteredNumber)
            return 0;
        // Without this a last line cut short of its line break would swallow the new entry.
        if (!bytes.isEmpty() && !bytes.endsWith('\n'))
            bytes += '\n';
        bytes += QByteArray::number(number, 16).toUpper() + '\t' + name.toUtf8() + '\n';
        // QSaveFile replaces the table only at commit, so a failed write leaves the old one whole.
        QSaveFile out(fileName);
        if (!out.open(QIODevice::WriteOnly) ||
            !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || out.write(bytes) < 0 ||
            !out.commit())
            return 0;
    }
    // Reached only with a number that stands in the file; a failure is not cached, so the next
    // call tries again.
    known.insert(folded, number);
    return number;
}

} // namespace

QString RegisteredNamesFile() {
    const QString folder = UserRuntimeFolder();
    return folder.isEmpty() ? QString() : folder + u'/' + TableName;
}

uint32_t RegisterWindowMessage(const QString& name) {
    return Register(name);
}

uint32_t RegisterClipboardFormat(const QString& name) {
    return Register(name);
}
