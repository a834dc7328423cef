/*
 * Carries out file operations on SMB shares through libsmbclient, with one counted log-on for each
 * share root. Connect opens the share with the given account and stores the connection in FLogOns;
 * the other operations parse their path, fetch that connection through ConnectionOf and call the
 * library with an encoded URL. Two locks are at work: FLock guards the table of log-ons,
 * LibraryLock the library, and FLock is released before LibraryLock is taken. Connections are
 * shared pointers, so a running operation or an open file keeps its log-on alive after Disconnect.
 */
#include "platform/SmbStationFileSystem.h"

#include "platform/SysUtils.h"

#include <QUrl>

#include <libsmbclient.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

const QString NotLoggedOn = QStringLiteral("not logged on to %s");
const QString Failed = QStringLiteral("%s: %s");

// libsmbclient keeps global state (configuration, debug settings, its frame
// stack), so every call into it runs under this lock: no two threads are ever
// inside the library at once.
std::recursive_mutex& LibraryLock() {
    // Made on first use. Being recursive, it lets a thread that already holds it drop the last
    // reference to a connection, whose destructor takes it again.
    static std::recursive_mutex lock;
    return lock;
}

// The oldest dialect accepted: SMB1 is never spoken.
constexpr const char* MinProtocol = "SMB2_02";

// The error comes in as an argument, so errno is read at the call, before the formatting here can
// change it.
[[noreturn]] void RaiseErrno(const QString& path, int error) {
    throw EStationFileError(Format(Failed, {path, QString::fromLocal8Bit(std::strerror(error))}), error);
}

TDateTime LocalTimeOf(const struct timespec& time) {
    // A time at or before the epoch gives 0 instead of a converted date.
    if (time.tv_sec <= 0)
        return 0;
    return QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(time.tv_sec).toLocalTime());
}

TStationEntry EntryOf(const QString& name, const struct stat& st) {
    TStationEntry entry;
    entry.Name = name;
    entry.IsDirectory = S_ISDIR(st.st_mode);
    entry.Size = entry.IsDirectory ? 0 : int64_t(st.st_size);
    entry.Modified = LocalTimeOf(st.st_mtim);
    return entry;
}

} // namespace

// One log-on: a client context that answers the library's requests for the
// account with the one it was made with.
class TSmbConnection {
public:
    // Registers its own address with the context, so the object must stay where it is; that is one
    // reason copying is ruled out. On failure it does not throw but leaves Context() null, which
    // Connect checks.
    TSmbConnection(uint16_t port, QByteArray user, QByteArray password)
        : FUser(std::move(user)), FPassword(std::move(password)) {
        std::lock_guard lock(LibraryLock());
        FContext = smbc_new_context();
        if (!FContext)
            return;
        smbc_setOptionUserData(FContext, this);
        smbc_setFunctionAuthDataWithContext(FContext, &TSmbConnection::Authenticate);
        // Without this the library could fall back to an anonymous log-on, and Connect could then
        // succeed for an account the server had refused.
        smbc_setOptionNoAutoAnonymousLogin(FContext, 1);
        smbc_setOptionUseKerberos(FContext, 0);
        smbc_setOptionFallbackAfterKerberos(FContext, 1);
        smbc_setPort(FContext, port);
        smbc_setDebug(FContext, 0);
        // The protocols are set only after the context has initialised. The null maximum leaves
        // the upper limit as configured; a failure of either call discards the context.
        if (!smbc_init_context(FContext) || !smbc_setOptionProtocols(FContext, MinProtocol, nullptr)) {
            smbc_free_context(FContext, 1);
            FContext = nullptr;
        }
    }

    ~TSmbConnection() {
        std::lock_guard lock(LibraryLock());
        // The context goes before the password is overwritten, since its callback reads FPassword
        // through this object.
        if (FContext)
            smbc_free_context(FContext, 1);
        FPassword.fill('\0');
    }

    TSmbConnection(const TSmbConnection&) = delete;
    TSmbConnection& operator=(const TSmbConnection&) = delete;

    SMBCCTX* Context() const { return FContext; }

private:
    static void Copy(const QByteArray& from, char* to, int size) {
        if (size <= 0)
            return;
        // Leaves room for the terminating zero and cuts longer text: "guest" into a buffer of 4
        // becomes "gue".
        const int count = std::min<int>(int(from.size()), size - 1);
        std::memcpy(to, from.constData(), size_t(count));
        to[count] = '\0';
    }

    // Called by the library from inside its own calls, so LibraryLock is already held. It ignores
    // server and share, because a connection has one account, and leaves the workgroup as it is.
    static void Authenticate(SMBCCTX* context, const char*, const char*, char*, int, char* user, int userSize,
                             char* password, int passwordSize) {
        const auto* self = static_cast<const TSmbConnection*>(smbc_getOptionUserData(context));
        if (!self)
            return;
        Copy(self->FUser, user, userSize);
        Copy(self->FPassword, password, passwordSize);
    }

    SMBCCTX* FContext = nullptr;
    QByteArray FUser;
    QByteArray FPassword;
};

namespace {

// An open file of the share; keeps its log-on until it is closed.
class TSmbFileStream : public TStream {
public:
    TSmbFileStream(std::shared_ptr<TSmbConnection> connection, SMBCFILE* file, QString path)
        : FConnection(std::move(connection)), FFile(file), FPath(std::move(path)) {}

    ~TSmbFileStream() override {
        std::lock_guard lock(LibraryLock());
        // FConnection is destroyed only after this body, so the context is still valid for the
        // close even when this stream holds the last reference.
        smbc_getFunctionClose(Ctx())(Ctx(), FFile);
    }

    int64_t Read(void* buffer, int64_t count) override {
        std::lock_guard lock(LibraryLock());
        const ssize_t done = smbc_getFunctionRead(Ctx())(Ctx(), FFile, buffer, size_t(count));
        if (done < 0)
            RaiseErrno(FPath, errno);
        return done;
    }

    int64_t Write(const void* buffer, int64_t count) override {
        std::lock_guard lock(LibraryLock());
        const auto* bytes = static_cast<const char*>(buffer);
        int64_t written = 0;
        // The library may take only part of the data: if 60 of 100 bytes are written, the next
        // round sends 40 from offset 60. A result of 0 is raised as EIO, since the loop would
        // otherwise never end. After an error, earlier parts may already be in the file.
        while (written < count) {
            const ssize_t done =
                smbc_getFunctionWrite(Ctx())(Ctx(), FFile, bytes + written, size_t(count - written));
            if (done <= 0)
                RaiseErrno(FPath, done < 0 ? errno : EIO);
            written += done;
        }
        return written;
    }

    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        std::lock_guard lock(LibraryLock());
        const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                           : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                              : SEEK_END;
        const off_t position = smbc_getFunctionLseek(Ctx())(Ctx(), FFile, off_t(offset), whence);
        if (position < 0)
            RaiseErrno(FPath, errno);
        return position;
    }

    void SetSize(int64_t newSize) override {
        std::lock_guard lock(LibraryLock());
        if (smbc_getFunctionFtruncate(Ctx())(Ctx(), FFile, off_t(newSize)) < 0)
            RaiseErrno(FPath, errno);
    }

    // Asks for the size through the open handle and leaves the read and write position alone.
    int64_t GetSize() override {
        std::lock_guard lock(LibraryLock());
        struct stat st {};
        if (smbc_getFunctionFstat(Ctx())(Ctx(), FFile, &st) < 0)
            RaiseErrno(FPath, errno);
        return int64_t(st.st_size);
    }

private:
    SMBCCTX* Ctx() const { return FConnection->Context(); }

    std::shared_ptr<TSmbConnection> FConnection;
    SMBCFILE* FFile;
    QString FPath;
};

} // namespace

TSmbStationFileSystem::TSmbStationFileSystem(uint16_t port) : FPort(port) {}

TSmbStationFileSystem::~TSmbStationFileSystem() = default;

// Encodes each part separately, so a slash, percent sign or space in a name is not taken for URL
// syntax: "50% a" becomes "50%25%20a". The separating slashes are added afterwards.
QByteArray TSmbStationFileSystem::Url(const TStationPath& path) {
    QByteArray url = "smb://" + QUrl::toPercentEncoding(path.Host) + '/' + QUrl::toPercentEncoding(path.Share);
    for (const QString& part : path.Parts)
        url += '/' + QUrl::toPercentEncoding(part);
    return url;
}

// Lower case makes different spellings of a share find the same log-on. Rename also compares these
// keys to tell whether two paths lie on one share.
QString TSmbStationFileSystem::Key(const TStationPath& path) {
    return path.Root().toLower();
}

// Returns its own reference, so FLock is needed only for the lookup and a Disconnect meanwhile
// cannot free the context in use.
std::shared_ptr<TSmbConnection> TSmbStationFileSystem::ConnectionOf(const TStationPath& path) {
    std::lock_guard lock(FLock);
    const auto it = FLogOns.constFind(Key(path));
    if (it == FLogOns.constEnd())
        throw EStationFileError(Format(NotLoggedOn, {path.Root()}), EACCES);
    return it->Connection;
}

bool TSmbStationFileSystem::Connect(const QString& rootPath, const QString& user, const QString& password) {
    TStationPath root;
    try {
        root = TStationPath::Parse(rootPath);
    } catch (const EStationFileError&) {
        return false;
    }
    // Only a share root can be logged on to, not a folder below it.
    if (!root.Parts.isEmpty())
        return false;
    {
        std::lock_guard lock(FLock);
        const auto it = FLogOns.find(Key(root));
        if (it != FLogOns.end()) {
            // An existing log-on is reused: the count goes up, and the user and password given
            // this time are not used. Each success needs its own Disconnect.
            ++it->Count;
            return true;
        }
    }
    auto connection = std::make_shared<TSmbConnection>(FPort, user.toUtf8(), password.toUtf8());
    if (!connection->Context())
        return false;
    {
        // The log-on happens when the share is first opened.
        std::lock_guard library(LibraryLock());
        SMBCCTX* context = connection->Context();
        SMBCFILE* dir = smbc_getFunctionOpendir(context)(context, Url(root).constData());
        if (!dir)
            return false;
        smbc_getFunctionClosedir(context)(context, dir);
    }
    std::lock_guard lock(FLock);
    TLogOn& logOn = FLogOns[Key(root)];
    // FLock was free during the log-on, so another thread may have stored a connection for this
    // share meanwhile. That one is kept; the spare is freed on return, after FLock is released.
    if (!logOn.Connection)
        logOn.Connection = std::move(connection);
    ++logOn.Count;
    return true;
}

bool TSmbStationFileSystem::Disconnect(const QString& rootPath) {
    // Declared before the lock so that it is destroyed after it: freeing the context takes
    // LibraryLock and may be slow, and FLock should not be held for that.
    std::shared_ptr<TSmbConnection> last;
    std::lock_guard lock(FLock);
    try {
        const auto it = FLogOns.find(Key(TStationPath::Parse(rootPath)));
        if (it == FLogOns.end())
            return false;
        if (--it->Count == 0) {
            last = std::move(it->Connection);
            FLogOns.erase(it);
        }
        return true;
    } catch (const EStationFileError&) {
        return false;
    }
}

// A bad path, a missing log-on and a failed query all give nothing; this method does not pass on
// EStationFileError.
std::optional<TStationEntry> TSmbStationFileSystem::Stat(const QString& path) {
    try {
        const TStationPath target = TStationPath::Parse(path);
        const std::shared_ptr<TSmbConnection> connection = ConnectionOf(target);
        std::lock_guard lock(LibraryLock());
        SMBCCTX* context = connection->Context();
        struct stat st {};
        if (smbc_getFunctionStat(context)(context, Url(target).constData(), &st) < 0)
            return std::nullopt;
        // The share root has no parts, so last() would have nothing to return; the share name
        // stands in.
        return EntryOf(target.Parts.isEmpty() ? target.Share : target.Parts.last(), st);
    } catch (const EStationFileError&) {
        return std::nullopt;
    }
}

std::vector<TStationEntry> TSmbStationFileSystem::ListDirectory(const QString& path) {
    const TStationPath target = TStationPath::Parse(path);
    const std::shared_ptr<TSmbConnection> connection = ConnectionOf(target);
    std::lock_guard lock(LibraryLock());
    SMBCCTX* context = connection->Context();
    SMBCFILE* dir = smbc_getFunctionOpendir(context)(context, Url(target).constData());
    if (!dir)
        RaiseErrno(path, errno);
    std::vector<TStationEntry> entries;
    for (;;) {
        struct stat st {};
        // Returns the attributes along with the name, which saves a separate stat call for each
        // entry.
        const libsmb_file_info* info = smbc_getFunctionReaddirPlus2(context)(context, dir, &st);
        if (!info)
            break;
        const QString name = QString::fromUtf8(info->name);
        if (name == u"." || name == u"..")
            continue;
        entries.push_back(EntryOf(name, st));
    }
    smbc_getFunctionClosedir(context)(context, dir);
    return entries;
}

// Makes one level only; the parent must exist, and a name already taken raises.
void TSmbStationFileSystem::CreateDirectory(const QString& path) {
    const TStationPath target = TStationPath::Parse(path);
    const std::shared_ptr<TSmbConnection> connection = ConnectionOf(target);
    std::lock_guard lock(LibraryLock());
    SMBCCTX* context = connection->Context();
    if (smbc_getFunctionMkdir(context)(context, Url(target).constData(), 0755) < 0)
        RaiseErrno(path, errno);
}

// Removes only an empty directory; one with entries raises.
void TSmbStationFileSystem::RemoveDirectory(const QString& path) {
    const TStationPath target = TStationPath::Parse(path);
    const std::shared_ptr<TSmbConnection> connection = ConnectionOf(target);
    std::lock_guard lock(LibraryLock());
    SMBCCTX* context = connection->Context();
    if (smbc_getFunctionRmdir(context)(context, Url(target).constData()) < 0)
        RaiseErrno(path, errno);
}

void TSmbStationFileSystem::DeleteFile(const QString& path) {
    const TStationPath target = TStationPath::Parse(path);
    const std::shared_ptr<TSmbConnection> connection = ConnectionOf(target);
    std::lock_guard lock(LibraryLock());
    SMBCCTX* context = connection->Context();
    if (smbc_getFunctionUnlink(context)(context, Url(target).constData()) < 0)
        RaiseErrno(path, errno);
}

void TSmbStationFileSystem::Rename(const QString& from, const QString& to) {
    const TStationPath source = TStationPath::Parse(from);
    const TStationPath target = TStationPath::Parse(to);
    // A rename cannot cross shares, so this raises EXDEV, as a local rename does between file
    // systems, and the caller can tell it from other errors.
    if (Key(source) != Key(target))
        RaiseErrno(to, EXDEV);
    const std::shared_ptr<TSmbConnection> connection = ConnectionOf(source);
    std::lock_guard lock(LibraryLock());
    SMBCCTX* context = connection->Context();
    if (smbc_getFunctionRename(context)(context, Url(source).constData(), context, Url(target).constData()) < 0)
        RaiseErrno(from, errno);
}

std::unique_ptr<TStream> TSmbStationFileSystem::OpenFile(const QString& path, TStationOpenMode mode) {
    const TStationPath target = TStationPath::Parse(path);
    const std::shared_ptr<TSmbConnection> connection = ConnectionOf(target);
    // Any mode other than the two below opens for reading only. O_EXCL makes CreateNew fail when
    // the name exists, where O_TRUNC empties the existing file.
    int flags = O_RDONLY;
    if (mode == TStationOpenMode::CreateNew)
        flags = O_RDWR | O_CREAT | O_EXCL;
    else if (mode == TStationOpenMode::CreateOrTruncate)
        flags = O_RDWR | O_CREAT | O_TRUNC;
    std::lock_guard lock(LibraryLock());
    SMBCCTX* context = connection->Context();
    SMBCFILE* file = smbc_getFunctionOpen(context)(context, Url(target).constData(), flags, 0644);
    if (!file)
        RaiseErrno(path, errno);
    // The stream takes over the handle and a reference to the connection, and closes the file in
    // its destructor.
    return std::make_unique<TSmbFileStream>(connection, file, path);
}

std::optional<TStationSpace> TSmbStationFileSystem::DiskSpace(const QString& path) {
    try {
        const TStationPath target = TStationPath::Parse(path);
        const std::shared_ptr<TSmbConnection> connection = ConnectionOf(target);
        std::lock_guard lock(LibraryLock());
        SMBCCTX* context = connection->Context();
        QByteArray url = Url(target);
        struct statvfs st {};
        if (smbc_getFunctionStatVFS(context)(context, url.data(), &st) < 0)
            return std::nullopt;
        // libsmbclient gives the sector size as f_bsize and the sectors per
        // allocation unit as f_frsize: a block is their product.
        const uint64_t unit = uint64_t(st.f_bsize) * std::max<uint64_t>(st.f_frsize, 1);
        // Available bytes first, then the total. With 512-byte sectors and 8 of them to a unit, a
        // unit is 4096 bytes, so 1000 available units give 4096000.
        return TStationSpace{uint64_t(st.f_bavail) * unit, uint64_t(st.f_blocks) * unit};
    } catch (const EStationFileError&) {
        return std::nullopt;
    }
}
