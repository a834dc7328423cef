/*
 * Serves station paths from a local folder, so that callers of the station interface work on plain
 * files. A path goes through Resolve, which checks that the station has not gone and then looks at
 * the levels one by one; the local path it gives is handed to a system call, whose errno becomes
 * an EStationFileError. Stat, Connect and DiskSpace turn that error into an empty or false answer
 * instead. One mutex guards the test settings and the log-on counts; it is not recursive, so it
 * must not be held while Resolve runs.
 */
#include "platform/FolderStationFileSystem.h"

#include "platform/SysUtils.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QString Failed = QStringLiteral("%s: %s");

// The error number comes in by value, so building the message cannot disturb it. It also travels
// in the exception beside the text, so a catcher can tell ENOENT from EEXIST without parsing.
[[noreturn]] void RaiseErrno(const QString& path, int error) {
    throw EStationFileError(Format(Failed, {path, QString::fromLocal8Bit(std::strerror(error))}), error);
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// A directory reports size 0 instead of the size of its on-disk table. The time is cut to whole
// seconds and given in local time; a modification time at or before the start of 1970 becomes 0.
TStationEntry EntryOf(const QString& name, const struct stat& st) {
    TStationEntry entry;
    entry.Name = name;
    entry.IsDirectory = S_ISDIR(st.st_mode);
    entry.Size = entry.IsDirectory ? 0 : int64_t(st.st_size);
    entry.Modified = st.st_mtim.tv_sec > 0
                         ? QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).toLocalTime())
                         : 0;
    return entry;
}

// A file of the folder station, opened without following a link.
class TFolderStationStream : public TStream {
public:
    // Takes over fd and closes it in the destructor, so the caller must not close it too. OpenFile
    // passes the station path, so error messages do not show the local folder.
    TFolderStationStream(int fd, QString path) : FFd(fd), FPath(std::move(path)) {}
    ~TFolderStationStream() override { ::close(FFd); }

    // May give fewer bytes than asked for, and gives 0 at the end of the file; just a negative
    // result raises.
    int64_t Read(void* buffer, int64_t count) override {
        const ssize_t done = ::read(FFd, buffer, size_t(count));
        if (done < 0)
            RaiseErrno(FPath, errno);
        return done;
    }
    int64_t Write(const void* buffer, int64_t count) override {
        const auto* bytes = static_cast<const char*>(buffer);
        int64_t written = 0;
        // write may take part of the buffer, so the rest is offered again: of 10 bytes the first
        // call may take 4, and the second is given the other 6. A result of 0 is raised as EIO,
        // else the loop could spin without end.
        while (written < count) {
            const ssize_t done = ::write(FFd, bytes + written, size_t(count - written));
            if (done <= 0)
                RaiseErrno(FPath, done < 0 ? errno : EIO);
            written += done;
        }
        return written;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                           : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                              : SEEK_END;
        const off_t position = ::lseek(FFd, off_t(offset), whence);
        if (position < 0)
            RaiseErrno(FPath, errno);
        return position;
    }
    // Leaves the file position where it was, even beyond a new, shorter end; bytes gained by
    // growing read as zero.
    void SetSize(int64_t newSize) override {
        if (::ftruncate(FFd, off_t(newSize)) < 0)
            RaiseErrno(FPath, errno);
    }
    int64_t GetSize() override {
        struct stat st {};
        if (::fstat(FFd, &st) < 0)
            RaiseErrno(FPath, errno);
        return int64_t(st.st_size);
    }

private:
    int FFd;
    QString FPath;
};

} // namespace

TFolderStationFileSystem::TFolderStationFileSystem(QString baseFolder) : FBase(std::move(baseFolder)) {}

// Builds the path from the text alone, without looking at the disk or the gone flag. The host is
// lowered while the share keeps its case, just as in Resolve, so the two must change together:
// \\NAS\Data\a gives nas/Data/a below the base folder.
QString TFolderStationFileSystem::LocalPath(const QString& stationPath) const {
    const TStationPath path = TStationPath::Parse(stationPath);
    QString local = FBase + u'/' + path.Host.toLower() + u'/' + path.Share;
    for (const QString& part : path.Parts)
        local += u'/' + part;
    return local;
}

void TFolderStationFileSystem::SetAccount(const QString& user, const QString& password) {
    std::lock_guard lock(FLock);
    FCheckAccount = true;
    FUser = user;
    FPassword = password;
}

void TFolderStationFileSystem::SetFreeSpace(std::optional<uint64_t> bytes) {
    std::lock_guard lock(FLock);
    FFreeSpace = bytes;
}

void TFolderStationFileSystem::SetDiskSpaceFails(bool fails) {
    std::lock_guard lock(FLock);
    FDiskSpaceFails = fails;
}

void TFolderStationFileSystem::SetGone(bool gone) {
    std::lock_guard lock(FLock);
    FGone = gone;
}

int TFolderStationFileSystem::LogOnCount(const QString& rootPath) const {
    std::lock_guard lock(FLock);
    return FLogOns.value(rootPath.toLower(), 0);
}

void TFolderStationFileSystem::RequireReachable(const QString& path) const {
    std::lock_guard lock(FLock);
    if (FGone)
        RaiseErrno(path, EHOSTDOWN);
}

// Looks at each level with lstat, because a check of the whole path alone would follow links in
// its middle. For \\nas\Data\a\b that is nas, nas/Data, nas/Data/a and nas/Data/a/b in turn; the
// base folder itself is not checked.
QString TFolderStationFileSystem::Resolve(const QString& path) const {
    RequireReachable(path);
    const TStationPath parsed = TStationPath::Parse(path);
    QString local = FBase;
    QStringList levels{parsed.Host.toLower(), parsed.Share};
    levels += parsed.Parts;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        local += u'/' + levels[i];
        struct stat st {};
        if (::lstat(Native(local).constData(), &st) < 0) {
            // Only the last level may be missing (it is about to be made).
            if (errno == ENOENT && i == levels.size() - 1)
                break;
            RaiseErrno(path, errno);
        }
        if (S_ISLNK(st.st_mode))
            RaiseErrno(path, ELOOP);
        if (i < levels.size() - 1 && !S_ISDIR(st.st_mode))
            RaiseErrno(path, ENOTDIR);
    }
    // A missing last level gets here without an error, so a caller that needs an existing object
    // relies on its own system call to report ENOENT.
    return local;
}

bool TFolderStationFileSystem::Connect(const QString& rootPath, const QString& user, const QString& password) {
    try {
        const TStationPath root = TStationPath::Parse(rootPath);
        // A log-on is for a bare share, not for a folder in it. The existence check stays outside
        // the lock because resolving a path takes FLock itself.
        if (!root.Parts.isEmpty() || !DirectoryExists(rootPath))
            return false;
        std::lock_guard lock(FLock);
        if (FCheckAccount && (user != FUser || password != FPassword))
            return false;
        // The key is lowered, so \\NAS\Data and \\nas\data share one count.
        ++FLogOns[rootPath.toLower()];
        return true;
    } catch (const EStationFileError&) {
        return false;
    }
}

bool TFolderStationFileSystem::Disconnect(const QString& rootPath) {
    std::lock_guard lock(FLock);
    const auto it = FLogOns.find(rootPath.toLower());
    if (it == FLogOns.end())
        return false;
    // Each log-on needs its own Disconnect: after two of them the count goes from 2 to 1 to 0, and
    // a third call gives false because the entry was removed at 0.
    if (--*it == 0)
        FLogOns.erase(it);
    return true;
}

// A missing object, a link on the way and a station that is gone all give nullopt, so the caller
// cannot tell them apart.
std::optional<TStationEntry> TFolderStationFileSystem::Stat(const QString& path) {
    try {
        const QString local = Resolve(path);
        struct stat st {};
        if (::lstat(Native(local).constData(), &st) < 0)
            return std::nullopt;
        return EntryOf(local.mid(local.lastIndexOf(u'/') + 1), st);
    } catch (const EStationFileError&) {
        return std::nullopt;
    }
}

std::vector<TStationEntry> TFolderStationFileSystem::ListDirectory(const QString& path) {
    const QString local = Resolve(path);
    const QStringList names =
        QDir(local).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // entryList is empty for a missing folder too, so this check tells that case from an empty
    // folder. Coming after the listing, it also catches a folder that went away meanwhile.
    if (!DirectoryExists(path))
        RaiseErrno(path, ENOTDIR);
    std::vector<TStationEntry> entries;
    for (const QString& name : names) {
        struct stat st {};
        // Leaves out links, and entries deleted since the listing was made.
        if (::lstat(Native(local + u'/' + name).constData(), &st) == 0 && !S_ISLNK(st.st_mode))
            entries.push_back(EntryOf(name, st));
    }
    return entries;
}

void TFolderStationFileSystem::CreateDirectory(const QString& path) {
    if (::mkdir(Native(Resolve(path)).constData(), 0755) < 0)
        RaiseErrno(path, errno);
}

void TFolderStationFileSystem::RemoveDirectory(const QString& path) {
    if (::rmdir(Native(Resolve(path)).constData()) < 0)
        RaiseErrno(path, errno);
}

void TFolderStationFileSystem::DeleteFile(const QString& path) {
    if (::unlink(Native(Resolve(path)).constData()) < 0)
        RaiseErrno(path, errno);
}

// An existing file at the target is replaced, as POSIX rename does. When the rename itself fails,
// the error names the source, even if the target is the cause.
void TFolderStationFileSystem::Rename(const QString& from, const QString& to) {
    if (::rename(Native(Resolve(from)).constData(), Native(Resolve(to)).constData()) < 0)
        RaiseErrno(from, errno);
}

std::unique_ptr<TStream> TFolderStationFileSystem::OpenFile(const QString& path, TStationOpenMode mode) {
    int flags = O_RDONLY;
    if (mode == TStationOpenMode::CreateNew)
        flags = O_RDWR | O_CREAT | O_EXCL;
    else if (mode == TStationOpenMode::CreateOrTruncate)
        flags = O_RDWR | O_CREAT | O_TRUNC;
    // O_NOFOLLOW refuses a link that took the last level's place after Resolve looked. CreateNew
    // needs no existence check of its own: O_EXCL makes the call fail with EEXIST when the name is
    // taken.
    const int fd = ::open(Native(Resolve(path)).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        RaiseErrno(path, errno);
    return std::make_unique<TFolderStationStream>(fd, path);
}

std::optional<TStationSpace> TFolderStationFileSystem::DiskSpace(const QString& path) {
    try {
        const QString local = Resolve(path);
        std::lock_guard lock(FLock);
        if (FDiskSpaceFails)
            return std::nullopt;
        struct statvfs st {};
        if (::statvfs(Native(local).constData(), &st) < 0)
            return std::nullopt;
        // f_bavail counts blocks open to ordinary users in units of f_frsize: 1000 blocks of 4096
        // bytes give 4096000. The casts come first so that the products are computed in 64 bits. A
        // figure from SetFreeSpace replaces the free bytes and leaves the total as it is.
        TStationSpace space{uint64_t(st.f_bavail) * st.f_frsize, uint64_t(st.f_blocks) * st.f_frsize};
        if (FFreeSpace)
            space.FreeBytesAvailable = *FFreeSpace;
        return space;
    } catch (const EStationFileError&) {
        return std::nullopt;
    }
}
