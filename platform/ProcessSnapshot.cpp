#include "platform/ProcessSnapshot.h"

#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

const QString ProcFolder = QStringLiteral("/proc");
// What the kernel adds to the link of an executable replaced since it started.
const QByteArray DeletedSuffix = " (deleted)";

// The fields of /proc/<pid>/stat: the name stands in parentheses and may hold
// blanks and parentheses itself, so the fields after it start at the last ")".
bool ReadStat(const QString& pid, TProcessEntry& entry) {
    QFile file(ProcFolder + u'/' + pid + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.read(4096);
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    entry.ExeFile = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    // From the state on: state ppid ... priority(15) nice num_threads(17).
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 18)
        return false;
    entry.ParentProcessId = fields[1].toUInt();
    entry.PriClassBase = fields[15].toInt();
    entry.Threads = fields[17].toUInt();
    return true;
}

} // namespace

std::vector<TProcessEntry> CreateProcessSnapshot() {
    QDir proc(ProcFolder);
    if (!proc.exists() || !proc.isReadable())
        throw EOSError(QString::fromLocal8Bit(std::strerror(ENOENT)), ENOENT);
    std::vector<TProcessEntry> entries;
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const uint32_t pid = name.toUInt(&isNumber);
        if (!isNumber)
            continue;
        TProcessEntry entry;
        entry.ProcessId = pid;
        if (ReadStat(name, entry))
            entries.push_back(std::move(entry));
    }
    return entries;
}

TProcessImageQuery QueryFullProcessImageName(uint32_t processId, QString& path) {
    path.clear();
    const QByteArray link =
        (ProcFolder + u'/' + QString::number(processId) + QStringLiteral("/exe")).toLocal8Bit();
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (length < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            return TProcessImageQuery::CannotOpen;
        // A process that has ended has no folder any more; one without an image has no link.
        return QFile::exists(ProcFolder + u'/' + QString::number(processId)) ? TProcessImageQuery::Failed
                                                                             : TProcessImageQuery::CannotOpen;
    }
    target.truncate(length);
    if (target.endsWith(DeletedSuffix))
        target.chop(DeletedSuffix.size());
    path = QFile::decodeName(target);
    return TProcessImageQuery::Ok;
}
