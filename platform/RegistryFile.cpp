/*
 * Finds, reads and replaces the hive files. Load parses a hive under a shared lock; Change takes
 * the exclusive lock, reads the current hive, lets the caller's function alter it and calls Save
 * if that function returns true. Save writes a temporary file beside the hive and renames it over
 * the old one. The lock sits on a separate file because the rename puts a new file in the hive's
 * place, and a lock on the old one would no longer exclude anybody.
 */
#include "platform/RegistryFile.h"

#include "platform/FileDescriptor.h"
#include "platform/SysUtils.h"

#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace reghive {

namespace {

const char* const RegistryDirVariable = "TARVISOL_REGISTRY_DIR";
const QString DefaultSubFolder = QStringLiteral("/Morvi/Registry");
const QString HiveExtension = QStringLiteral(".reg");
const QString LockExtension = QStringLiteral(".lock");
const QString TempExtension = QStringLiteral(".tmp");

QString HiveFileName(TRootKey root) {
    switch (root) {
    case TRootKey::HKEY_CURRENT_USER:
        return QStringLiteral("HKEY_CURRENT_USER");
    case TRootKey::HKEY_LOCAL_MACHINE:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    }
    return {};
}

[[noreturn]] void FailRead(const QString& path, const QString& reason) {
    throw ERegistryException(Format(u"Cannot read the registry file \"%s\": %s", {path, reason}));
}

[[noreturn]] void FailWrite(const QString& path, const QString& reason) {
    throw ERegistryException(Format(u"Cannot write the registry file \"%s\": %s", {path, reason}));
}

[[noreturn]] void FailWrite(const QString& path, int error) {
    FailWrite(path, QString::fromLocal8Bit(strerror(error)));
}

int OpenFile(const QString& path, int flags, mode_t mode = 0600) {
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, mode);
}

// flock on the lock file beside the hive; released when the object goes.
// Every lock opens the file anew, so threads of one process exclude each other
// as two processes do.
class TFileLock {
public:
    // Waits without a time limit until the lock is free. The constructor does not throw: a failure
    // shows in Locked and Error, and the caller decides whether it matters.
    TFileLock(const QString& path, int operation) : FFd(Open(path, operation)) {
        if (FFd.Get() < 0) {
            FError = errno;
            return;
        }
        while (::flock(FFd.Get(), operation) != 0) {
            // EINTR means that a signal broke the wait, so the lock is asked for again.
            if (errno != EINTR) {
                FError = errno;
                return;
            }
        }
        FLocked = true;
    }
    bool Locked() const { return FLocked; }
    int Error() const { return FError; }

private:
    static int Open(const QString& path, int operation) {
        const int fd = OpenFile(path, O_RDWR | O_CREAT);
        // A reader who may not write or create the lock file can still lock an existing one
        // through a read-only descriptor. Change gets no such second try.
        return fd >= 0 || operation != LOCK_SH ? fd : OpenFile(path, O_RDONLY);
    }

    TFileDescriptor FFd;
    bool FLocked = false;
    int FError = 0;
};

void WriteAll(int fd, const QByteArray& bytes, const QString& path) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    // One write may take only part of the bytes: if 4096 of 10000 go out, the loop goes on with
    // the remaining 5904.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            FailWrite(path, errno);
        p += n;
        left -= n;
    }
}

} // namespace

QString RegistryFolder() {
    const QString overridden = qEnvironmentVariable(RegistryDirVariable);
    if (!overridden.isEmpty())
        return ExcludeTrailingPathDelimiter(overridden);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + DefaultSubFolder;
}

THiveFile::THiveFile(const QString& folder, TRootKey root)
    : FFolder(folder), FPath(CombinePath(folder, HiveFileName(root) + HiveExtension)),
      FLockPath(FPath + LockExtension), FTempPath(FPath + TempExtension) {}

TRegKey THiveFile::Load() const {
    // A hive that was never written reads as an empty key, and no lock file is made for it.
    if (!QFile::exists(FPath))
        return TRegKey();
    // A folder where the lock file cannot be made is one nobody writes to; the
    // rename keeps every read whole even then.
    const TFileLock lock(FLockPath, LOCK_SH);
    return LoadUnlocked();
}

// Expects the caller to have dealt with locking. Change calls this while it holds the exclusive
// lock; calling Load there would wait forever for its own lock.
TRegKey THiveFile::LoadUnlocked() const {
    QFile file(FPath);
    if (!file.exists())
        return TRegKey();
    if (!file.open(QIODevice::ReadOnly))
        FailRead(FPath, file.errorString());
    const QString tooLarge = QStringLiteral("larger than a hive can be; it is left as it is");
    if (file.size() > MaxHiveFileSize)
        FailRead(FPath, tooLarge);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        FailRead(FPath, file.errorString());
    // The file may have grown between the size check and the read.
    if (bytes.size() > MaxHiveFileSize)
        FailRead(FPath, tooLarge);
    return ParseHive(bytes, FPath);
}

// The function passed in runs under the exclusive lock, so it must not call Load or Change on the
// same hive. If it throws, nothing is saved.
void THiveFile::Change(const std::function<bool(TRegKey&)>& change) const {
    if (!ForceDirectories(FFolder))
        FailWrite(FPath, Format(u"the folder \"%s\" cannot be made", {FFolder}));
    const TFileLock lock(FLockPath, LOCK_EX);
    if (!lock.Locked())
        FailWrite(FPath, lock.Error());
    // Read only after the lock is held; an earlier copy could miss another program's change, and
    // saving it would undo that change.
    TRegKey hive = LoadUnlocked();
    if (change(hive))
        Save(hive);
}

void THiveFile::Save(const TRegKey& hive) const {
    const QByteArray bytes = WriteHive(hive);
    // The temporary name is fixed, so two writers would overwrite each other's file; the lock held
    // by Change prevents that.
    TFileDescriptor temp(OpenFile(FTempPath, O_WRONLY | O_CREAT | O_TRUNC));
    if (temp.Get() < 0)
        FailWrite(FTempPath, errno);
    try {
        WriteAll(temp.Get(), bytes, FTempPath);
        // The data must be on disk before the rename, or a crash could leave the hive's name on an
        // incomplete file.
        if (::fsync(temp.Get()) != 0 || !temp.Close())
            FailWrite(FTempPath, errno);
        if (::rename(QFile::encodeName(FTempPath).constData(), QFile::encodeName(FPath).constData()) != 0)
            FailWrite(FPath, errno);
    } catch (...) {
        ::unlink(QFile::encodeName(FTempPath).constData());
        // The unfinished temporary file is gone by now and the old hive is untouched; the caller
        // gets the original error.
        throw;
    }
    // The rename itself lasts only once the folder is synced too.
    const TFileDescriptor folder(OpenFile(FFolder, O_RDONLY | O_DIRECTORY));
    if (folder.Get() >= 0)
        ::fsync(folder.Get());
}

} // namespace reghive
