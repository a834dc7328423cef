/*
 * Answers existence, size and free-space questions about paths through POSIX stat, lstat and
 * statvfs. Most lookups go through one helper that treats an empty path like a failed call, so
 * callers get false, -1 or an empty string.
 */
#include "LongPath/UnitLongPathFunctions.h"

#include "platform/SysUtils.h"

#include <QFile>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

const QString LongPathPrefix = QStringLiteral("\\\\?\\");

bool StatPath(const QString& path, bool followLink, struct stat& st) {
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    return (followLink ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) == 0;
}

QString WithoutTrailingDelimiter(const QString& path) {
    return path.endsWith(PathDelim) ? path.chopped(1) : path;
}

} // namespace

bool LongPathFileExists(const QString& path, bool followLink) {
    struct stat st {};
    if (!StatPath(path, followLink, st))
        return false;
    // Without followLink a link counts as a file even when it is broken or leads to a folder; with
    // it, the target decides, and devices or FIFOs count too.
    return S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode);
}

bool LongPathDirectoryExists(const QString& path, bool followLink) {
    (void)followLink; // a link here carries no folder mark of its own: its target decides
    struct stat st {};
    return StatPath(path, true, st) && S_ISDIR(st.st_mode);
}

bool LongPathForceDirectories(const QString& path) {
    return ForceDirectories(path);
}

bool LongPathGetDiskFreeSpaceEx(const QString& path, uint64_t& freeBytesAvailable,
                                uint64_t& totalNumberOfBytes, uint64_t& totalNumberOfFreeBytes) {
    if (path.isEmpty())
        return false;
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(path).constData(), &vfs) != 0)
        return false;
    // The block counts are in f_frsize units, with f_bsize standing in when that is 0: 1000 blocks
    // of 4096 give 4096000 bytes. The outputs stay untouched on failure.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    freeBytesAvailable = uint64_t(vfs.f_bavail) * unit;
    totalNumberOfBytes = uint64_t(vfs.f_blocks) * unit;
    totalNumberOfFreeBytes = uint64_t(vfs.f_bfree) * unit;
    return true;
}

QString LongPathGetShortPathName(const QString& folderPath) {
    // A path of just the delimiter becomes empty here and yields an empty result.
    const QString path = WithoutTrailingDelimiter(folderPath);
    struct stat st {};
    if (path.isEmpty() || !StatPath(path, true, st))
        return {};
    return path;
}

int64_t LongPathGetFileSize(const QString& path) {
    struct stat st {};
    if (!StatPath(path, true, st))
        return -1;
    // A folder's own entry has no size on the system this was made for.
    return S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
}

void DeleteLongPathPrefix(QString& path) {
    // Strips one leading prefix in place: \\?\C:\a becomes C:\a.
    if (path.startsWith(LongPathPrefix))
        path.remove(0, LongPathPrefix.size());
}
