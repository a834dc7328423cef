/*
 * Carries window messages between programs of one user over local sockets in a private folder. A
 * registered TBusWindow has a socket and a JSON description beside it; the listing functions read
 * the descriptions, while the sending ones go through TBusRouter::Exchange. That calls Dispatch
 * directly for a window of the calling thread, and otherwise connects to the socket, where
 * AcceptConnections and ReadRequests lead to the same Dispatch. The router's map of local windows
 * is shared by all threads under its mutex. TNamedMutex stands apart and keeps a lock file in the
 * same runtime folder.
 */
#include "platform/WindowMessages.h"

#include "platform/FileDescriptor.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QWindow>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

const QString RuntimeSubFolder = QStringLiteral("tarvisol");
const QString CacheRuntimeSubFolder = QStringLiteral("tarvisol-runtime");
const QString BusSubFolder = QStringLiteral("bus");
const QString InfoSuffix = QStringLiteral(".info");
const QString LockSuffix = QStringLiteral(".lock");
const QString InfoClass = QStringLiteral("class");
const QString InfoTitle = QStringLiteral("title");
const QString InfoPid = QStringLiteral("pid");
// When and in which order the window was registered: windows are listed
// oldest first by these, since a file's time changes with a new title and
// ties within the file system's clock tick.
const QString InfoRegistered = QStringLiteral("registered");
const QString InfoSequence = QStringLiteral("sequence");

constexpr QFileDevice::Permissions OwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Requests on the wire: a 32-bit length, then the request's fields.
enum class TRequestKind : quint8 { Send = 1, Post = 2, IsIconic = 3, Foreground = 4 };
// Posting needs a limit too, since the sender waits for the reply that the message has been
// queued.
constexpr int PostTimeoutMs = 5000;
constexpr int QueryTimeoutMs = 5000;
// Older than this, a lock nobody holds is taken over whatever it says.
constexpr int UnjudgedLockAgeMs = 10000;

// Numbers the registrations of this process, so a window registered again gets a new address.
std::atomic<int> windowCounter{0};

// QDataStream writes big-endian by default, which TBusFrameReader::Next relies on. The payload is
// appended raw, because streaming it would add a second length: 3 bytes become 00 00 00 03 and the
// 3 bytes.
QByteArray Frame(const QByteArray& payload) {
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << quint32(payload.size());
    frame += payload;
    return frame;
}

// The order and widths of the fields must match ParseBusRequest. Requests without a message send
// the default one, so all kinds have the same layout.
QByteArray Request(TRequestKind kind, const TWindowMessage& m = {}) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << quint8(kind) << m.Msg << quint64(m.WParam) << qint64(m.LParam) << m.CopyDataValue << m.CopyData;
    return payload;
}

QByteArray Reply(int64_t result) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << qint64(result);
    return payload;
}

// No reply and an unreadable reply both give nullopt, which keeps them apart from a result of 0.
std::optional<int64_t> ResultOf(const std::optional<QByteArray>& reply) {
    return reply ? ParseBusReply(*reply) : std::nullopt;
}

// The folder base/name, made when missing: a real folder of this user that
// only the user may enter, or empty. A link there, or a folder of another
// user, is refused, never followed or changed.
QString OwnerOnlySubFolder(const QString& base, const QString& name) {
    if (base.isEmpty())
        return {};
    const QString folder = base + u'/' + name;
    const QByteArray path = QFile::encodeName(folder);
    // An existing folder is no error here; the checks below decide whether it is acceptable.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // O_NOFOLLOW makes the open fail on a link. The checks and the mode change then use the
    // descriptor, so they concern one and the same folder even if the path is replaced meanwhile.
    const TFileDescriptor fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return {};
    // An existing folder may be open to others, or the umask may have taken bits from a new one.
    // The mask 07777 also covers the set-id and sticky bits.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.Get(), 0700) != 0)
        return {};
    return folder;
}

// Whether the runtime folder the session gives is fit for our sockets and
// locks: a folder of this user that no one else may write.
bool IsPrivateRuntimeBase(const QString& base) {
    // Only write access by others matters: mode 0755 passes, 0775 does not. Unlike
    // OwnerOnlySubFolder, stat follows a link here.
    struct stat info {};
    return !base.isEmpty() && ::stat(QFile::encodeName(base).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString BusFolder() {
    return OwnerOnlySubFolder(UserRuntimeFolder(), BusSubFolder);
}

bool ProcessIsAlive(int64_t pid) {
    // Signal 0 delivers nothing and only tests the process; EPERM means that it exists but belongs
    // to someone else. Ids of 0 and below are refused because kill would take them for process
    // groups.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// A child window's description names its parent.
const QString InfoParent = QStringLiteral("parent");

bool WriteInfoFile(const QString& path, const QString& className, const QString& title,
                   const TWindowHandle& parent, const TBusRegistration& registration) {
    QJsonObject info{{InfoClass, className},
                     {InfoTitle, title},
                     {InfoPid, qint64(QCoreApplication::applicationPid())},
                     {InfoRegistered, qint64(registration.Microseconds)},
                     {InfoSequence, registration.Sequence}};
    if (!parent.IsNull())
        info.insert(InfoParent, parent.Address());
    // QSaveFile writes to a temporary file and renames it on commit, so a reader meets either the
    // old description or the whole new one. The permissions are set before any content is written,
    // and a failed write makes commit return false.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(OwnerOnlyFile))
        return false;
    file.write(QJsonDocument(info).toJson(QJsonDocument::Compact));
    return file.commit();
}

// What callers get to see of a window, together with the registration that AllWindows sorts by.
struct TInfoFile {
    TWindowInfo Window;
    TBusRegistration Registration;
};

std::optional<TInfoFile> ReadInfoFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reading stops at 64 KiB. Text cut off there or left incomplete does not parse, gives an
    // empty object and is reported as no description.
    const QJsonObject info = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    if (info.isEmpty())
        return std::nullopt;
    // The socket has the same path without the suffix: "w4242-1.info" describes the socket
    // "w4242-1".
    const QString address = path.chopped(InfoSuffix.size());
    // A missing field reads as empty text or 0. Without a process id the window then counts as
    // ended, since ProcessIsAlive refuses 0.
    return TInfoFile{
        TWindowInfo{TWindowHandle(address), info.value(InfoClass).toString(),
                    info.value(InfoTitle).toString(), info.value(InfoPid).toInteger(),
                    TWindowHandle(info.value(InfoParent).toString())},
        TBusRegistration{info.value(InfoRegistered).toInteger(), int(info.value(InfoSequence).toInteger())}};
}

// The process at the other end of a connected socket; 0 when it cannot be read.
int64_t PeerProcessId(const QLocalSocket& socket) {
    // The kernel supplies these credentials, so they do not depend on anything the other program
    // sends.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const auto fd = int(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return 0;
    return int64_t(credentials.pid);
}

// Every registered window, children too, oldest first; entries of ended
// programs are removed on the way.
QList<TWindowInfo> AllWindows();

} // namespace

// Takes one frame from the front of the buffer and leaves the rest for the next call. Nullopt can
// mean an incomplete frame or a broken stream, so callers must also ask Broken.
std::optional<QByteArray> TBusFrameReader::Next() {
    if (FBroken || FBuffer.size() < 4)
        return std::nullopt;
    const quint32 size = qFromBigEndian<quint32>(FBuffer.constData());
    // The announced length is checked before waiting for the payload; otherwise an oversized one
    // would keep the buffer growing. The start of the next frame cannot be found after that, so
    // the reader stays broken.
    if (size > MaxFrameSize) {
        FBroken = true;
        FBuffer.clear();
        return std::nullopt;
    }
    if (FBuffer.size() - 4 < qsizetype(size))
        return std::nullopt;
    QByteArray frame = FBuffer.mid(4, size);
    FBuffer.remove(0, 4 + qsizetype(size));
    return frame;
}

// Reads the fields in the order Request writes them. A frame that ends early sets the stream's
// status and gives nullopt. The kind is not checked here; Dispatch answers unknown ones.
std::optional<TBusRequest> ParseBusRequest(const QByteArray& frame) {
    QDataStream in(frame);
    quint8 kind = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    TBusRequest request;
    in >> kind >> request.Message.Msg >> wParam >> lParam >> request.Message.CopyDataValue >>
        request.Message.CopyData;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    request.Kind = kind;
    request.Message.WParam = wParam;
    request.Message.LParam = lParam;
    return request;
}

std::optional<int64_t> ParseBusReply(const QByteArray& frame) {
    QDataStream in(frame);
    qint64 result = 0;
    in >> result;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return result;
}

// Delivers requests: straight to a window of the calling thread (a socket
// round trip there would wait on itself), else over the window's socket.
class TBusRouter {
public:
    // The map does not own the window, so the address must be removed before the window is
    // destroyed.
    static void Add(const QString& address, TBusWindow* window) {
        QMutexLocker lock(&FLock);
        FLocal.insert(address, window);
    }
    static void Remove(const QString& address) {
        QMutexLocker lock(&FLock);
        FLocal.remove(address);
    }

    static std::optional<QByteArray> Exchange(const TWindowHandle& target, const QByteArray& request,
                                              int timeoutMs, const TPeerProcessCheck* check = nullptr) {
        if (target.IsNull())
            return std::nullopt;
        // A direct call has no time limit: it returns when the handler does. The check still runs,
        // with this process's own id.
        if (TBusWindow* own = OwnWindow(target.Address())) {
            if (check && !(*check)(QCoreApplication::applicationPid()))
                return std::nullopt;
            return own->Dispatch(request);
        }
        QLocalSocket socket;
        socket.connectToServer(target.Address());
        // One deadline covers connecting and waiting for the reply: of 5000 ms, a connection that
        // takes 1200 leaves 3800.
        const QDeadlineTimer deadline(timeoutMs);
        if (!socket.waitForConnected(int(deadline.remainingTime())))
            return std::nullopt;
        // The check comes before the first write, so a refused receiver gets no part of the
        // request.
        if (check && !(*check)(PeerProcessId(socket)))
            return std::nullopt;
        socket.write(Frame(request));
        TBusFrameReader reader;
        while (true) {
            // Buffered bytes are read before waiting, because waitForReadyRead reports only new
            // data. This also picks up a reply whose sender has already closed the connection.
            reader.Append(socket.readAll());
            if (std::optional<QByteArray> reply = reader.Next())
                return reply;
            if (reader.Broken() || deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState ||
                !socket.waitForReadyRead(int(deadline.remainingTime())))
                return std::nullopt;
        }
    }

private:
    static TBusWindow* OwnWindow(const QString& address) {
        QMutexLocker lock(&FLock);
        TBusWindow* window = FLocal.value(address);
        // A window of another thread gives null and is reached over its socket, so that its
        // handler runs in its own thread. The mutex is released on return, before Dispatch, so a
        // handler may register or unregister windows.
        return window && window->thread() == QThread::currentThread() ? window : nullptr;
    }

    static inline QMutex FLock;
    static inline QHash<QString, TBusWindow*> FLocal;
};

// Tries the session's runtime folder first, then the user's cache. Either way the result has
// passed OwnerOnlySubFolder, and an empty one means that callers have to give up.
QString UserRuntimeFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (IsPrivateRuntimeBase(runtime))
        if (const QString folder = OwnerOnlySubFolder(runtime, RuntimeSubFolder); !folder.isEmpty())
            return folder;
    // The session's runtime folder, or Qt's own per-user one under TMPDIR when
    // the login sets none, is not ours alone (another local user made it
    // first, or others may write in it): a private folder in the user's cache.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // OwnerOnlySubFolder makes only the last level, so the cache folder itself must exist first.
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return {};
    return OwnerOnlySubFolder(cache, CacheRuntimeSubFolder);
}

uint32_t CurrentUserId() {
    return uint32_t(::geteuid());
}

// Credentials that cannot be read count as another user's.
bool PeerIsUser(const QLocalSocket& socket, uint32_t uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const auto fd = int(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return false;
    return uint32_t(credentials.uid) == uid;
}

TBusWindow::TBusWindow(QString className, QString title, QObject* parent)
    : QObject(parent), FClassName(std::move(className)), FTitle(std::move(title)), FOwnUid(CurrentUserId()) {}

TBusWindow::~TBusWindow() {
    // Takes the pointer out of the router's map before the object is gone.
    Unregister();
}

// Starts afresh, so calling it again gives the window a new address. The socket listens before the
// description appears, because AllWindows deletes a description without a socket. FAddress is set
// only after all steps have succeeded, and it is what marks the window as registered.
bool TBusWindow::Register() {
    Unregister();
    const QString folder = BusFolder();
    if (folder.isEmpty())
        return false;
    // fetch_add returns the old value, so the first window of process 4242 gets the name
    // "w4242-1".
    const int sequence = windowCounter.fetch_add(1) + 1;
    const QString address =
        QStringLiteral("%1/w%2-%3").arg(folder).arg(QCoreApplication::applicationPid()).arg(sequence);
    // The name holds our process id: anything left under it is from an ended process.
    QLocalServer::removeServer(address);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // The signal comes from the event loop, so AcceptConnections does not run until FServer has
    // been set further down.
    connect(server.get(), &QLocalServer::newConnection, this, &TBusWindow::AcceptConnections);
    if (!server->listen(address))
        return false;
    FInfoFile = address + InfoSuffix;
    // Kept in a field so that SetTitle can write the same values again and the window keeps its
    // place in the listing.
    FRegistration = TBusRegistration{std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count(),
                                     sequence};
    if (!WriteInfoFile(FInfoFile, FClassName, FTitle, FParent, FRegistration)) {
        FInfoFile.clear();
        return false;
    }
    FServer = std::move(server);
    FAddress = address;
    TBusRouter::Add(FAddress, this);
    return true;
}

void TBusWindow::Unregister() {
    if (FAddress.isEmpty())
        return;
    // The window is withdrawn from the router and the listing before its socket closes, so new
    // senders stop finding it first.
    TBusRouter::Remove(FAddress);
    QFile::remove(FInfoFile);
    FServer.reset(); // closes and removes the socket
    FAddress.clear();
    FInfoFile.clear();
}

TWindowHandle TBusWindow::Handle() const {
    return TWindowHandle(FAddress);
}

bool TBusWindow::SetTitle(const QString& title) {
    FTitle = title;
    // Before registration the title is only stored and the call succeeds; Register writes it out
    // later.
    return FInfoFile.isEmpty() || WriteInfoFile(FInfoFile, FClassName, FTitle, FParent, FRegistration);
}

void TBusWindow::AcceptConnections() {
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        if (!PeerIsUser(*socket, FOwnUid)) {
            ++FRefused;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Each connection has its own reader, kept alive by the lambda, so a frame that arrives in
        // pieces is put together across several signals.
        auto reader = std::make_shared<TBusFrameReader>();
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, reader] { ReadRequests(socket, *reader); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came before readyRead was connected would not be announced again.
        if (socket->bytesAvailable() > 0)
            ReadRequests(socket, *reader);
    }
}

void TBusWindow::ReadRequests(QLocalSocket* socket, TBusFrameReader& reader) {
    // Becomes null when the socket is deleted. The reader belongs to that socket's connection, so
    // the loop tests this pointer before it touches the reader again.
    const QPointer<QLocalSocket> alive(socket);
    reader.Append(socket->readAll());
    while (alive) {
        const std::optional<QByteArray> request = reader.Next();
        // Tested before the missing request, since a broken stream gives no request either and
        // would otherwise stay open.
        if (reader.Broken()) {
            alive->abort();
            return;
        }
        if (!request)
            return;
        const QByteArray reply = Dispatch(*request);
        // The handler may run an event loop in which the sender went away.
        if (alive) {
            alive->write(Frame(reply));
            // Out at once: a program that ends after answering still answers.
            alive->flush();
        }
    }
}

QByteArray TBusWindow::Dispatch(const QByteArray& frame) {
    const std::optional<TBusRequest> request = ParseBusRequest(frame);
    // A malformed request still gets an answer, so the sender does not have to wait for its
    // timeout.
    if (!request)
        return Reply(0);
    const uint8_t kind = request->Kind;
    const TWindowMessage& message = request->Message;
    // A handler returns nullopt for a message it does not treat, which then gets the default
    // handling. A result of 0 counts as treated.
    const auto handle = [this](const TWindowMessage& m) {
        if (FHandler)
            if (const std::optional<int64_t> result = FHandler(m))
                return *result;
        return DefaultHandling(m);
    };
    switch (TRequestKind(kind)) {
    case TRequestKind::Send:
        return Reply(handle(message));
    case TRequestKind::Post:
        // The message is copied into the call, since the request is gone when the event loop runs
        // it. The reply says only that it is queued. With this as the context, the call is dropped
        // if the window is destroyed first.
        QMetaObject::invokeMethod(
            this, [handle, message] { handle(message); }, Qt::QueuedConnection);
        return Reply(1);
    case TRequestKind::IsIconic:
        return Reply(FWindow && FWindow->windowStates().testFlag(Qt::WindowMinimized) ? 1 : 0);
    case TRequestKind::Foreground:
        if (FWindow) {
            FWindow->raise();
            FWindow->requestActivate();
        }
        // Confirms that the request arrived, not that the window came to the front; it is sent
        // without a native window too.
        return Reply(1);
    }
    // Reached for a kind outside the enum, such as 9.
    return Reply(0);
}

// Restores or closes the native window and ignores other messages. The result is 0 in all cases.
int64_t TBusWindow::DefaultHandling(const TWindowMessage& message) {
    if (!FWindow)
        return 0;
    if (message.Msg == WindowMessage::WM_SYSCOMMAND && message.WParam == WindowMessage::SC_RESTORE)
        FWindow->showNormal();
    else if (message.Msg == WindowMessage::WM_CLOSE)
        FWindow->close();
    return 0;
}

namespace {
QList<TWindowInfo> AllWindows() {
    const QString folder = BusFolder();
    if (folder.isEmpty())
        return {};
    std::vector<TInfoFile> found;
    for (const QFileInfo& file : QDir(folder).entryInfoList({u'*' + InfoSuffix}, QDir::Files)) {
        std::optional<TInfoFile> info = ReadInfoFile(file.filePath());
        if (!info)
            continue; // being written, or not ours to judge
        const TWindowInfo& window = info->Window;
        // A live process is not enough: the socket must exist too. Otherwise the description and
        // any leftover socket are removed, so listing the windows also tidies up.
        if (!ProcessIsAlive(window.ProcessId) || !QFileInfo::exists(window.Handle.Address())) {
            QFile::remove(file.filePath());
            QLocalServer::removeServer(window.Handle.Address());
            continue;
        }
        found.push_back(std::move(*info));
    }
    // Time comes first, then the process id, then the sequence, so two windows that one process
    // registered in the same microsecond keep the order of their numbers.
    std::ranges::sort(found, {}, [](const TInfoFile& info) {
        return std::tuple(info.Registration.Microseconds, info.Window.ProcessId, info.Registration.Sequence);
    });
    QList<TWindowInfo> windows;
    for (TInfoFile& info : found)
        windows << std::move(info.Window);
    return windows;
}
} // namespace

QList<TWindowInfo> EnumWindows() {
    QList<TWindowInfo> windows = AllWindows();
    // Windows with a parent are left to EnumChildWindows.
    windows.removeIf([](const TWindowInfo& info) { return !info.Parent.IsNull(); });
    return windows;
}

// An empty argument matches any window. The list is sorted, so the oldest of several matches is
// returned.
TWindowHandle FindWindow(const QString& className, const QString& title) {
    for (const TWindowInfo& info : EnumWindows()) {
        if ((className.isEmpty() || info.ClassName.compare(className, Qt::CaseInsensitive) == 0) &&
            (title.isEmpty() || info.Title.compare(title, Qt::CaseInsensitive) == 0))
            return info.Handle;
    }
    return {};
}

// A result of 0 can also mean that nobody answered; SendMessageChecked keeps the two apart.
int64_t SendMessage(const TWindowHandle& window, const TWindowMessage& message, int timeoutMs) {
    return ResultOf(TBusRouter::Exchange(window, Request(TRequestKind::Send, message), timeoutMs))
        .value_or(0);
}

// True means that the receiver replied. The handler runs later, so its result does not come back.
bool PostMessage(const TWindowHandle& window, const TWindowMessage& message) {
    return ResultOf(TBusRouter::Exchange(window, Request(TRequestKind::Post, message), PostTimeoutMs))
        .has_value();
}

bool IsIconic(const TWindowHandle& window) {
    // A window that does not answer counts as not minimized.
    return ResultOf(TBusRouter::Exchange(window, Request(TRequestKind::IsIconic), QueryTimeoutMs))
               .value_or(0) != 0;
}

bool SetForegroundWindow(const TWindowHandle& window) {
    return ResultOf(TBusRouter::Exchange(window, Request(TRequestKind::Foreground), QueryTimeoutMs))
               .value_or(0) != 0;
}

// Reports at once whether the name was free. When neither outcome can be established, FState keeps
// its initial value and FErrorText says why.
TNamedMutex::TNamedMutex(const QString& name) {
    const QString folder = UserRuntimeFolder();
    if (folder.isEmpty()) {
        FErrorText = QStringLiteral("no private runtime folder");
        return;
    }
    QString fileName = name;
    // A slash would point into a subfolder, so "a/b" becomes "a_b.lock".
    fileName.replace(u'/', u'_');
    FFileName = folder + u'/' + fileName + LockSuffix;
    // We never make a link here, and one whose target is gone would read as
    // a lock held for good: it is stale whatever it points to.
    struct stat info {};
    const QByteArray path = QFile::encodeName(FFileName);
    // lstat looks at the link itself, and unlink removes the link and not its target.
    if (::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode))
        ::unlink(path.constData());
    FLock = std::make_unique<QLockFile>(FFileName);
    // A lock naming a process of this host is judged by that process. One that
    // cannot be judged so (left half-written, or written under another host
    // name) counts as stale once it is this old; either way it is removed only
    // when no process holds it, so a running instance keeps its lock for good.
    FLock->setStaleLockTime(UnjudgedLockAgeMs);
    // A timeout of 0 means one attempt without waiting.
    if (FLock->tryLock(0)) {
        QFile::setPermissions(FFileName, OwnerOnlyFile); // the folder is the user's alone already
        FState = TState::Created;
    } else if (FLock->error() == QLockFile::LockFailedError) {
        // Only this error shows that another holder exists. The errors below say nothing about
        // one, so they leave the state alone.
        FState = TState::AlreadyExists;
        FErrorText = QStringLiteral("held by another process");
    } else {
        FErrorText = FLock->error() == QLockFile::PermissionError ? QStringLiteral("no permission")
                                                                  : QStringLiteral("lock file error");
    }
}

// Destroying the QLockFile releases a lock it holds, so the name stays taken for as long as the
// object lives.
TNamedMutex::~TNamedMutex() = default;

QString TNamedMutex::FileName() const {
    return FFileName;
}

QList<TWindowInfo> EnumChildWindows(const TWindowHandle& parent) {
    QList<TWindowInfo> windows;
    // Top-level windows have a null parent, so without this test a null handle would list them as
    // children.
    if (parent.IsNull())
        return windows;
    for (const TWindowInfo& info : AllWindows())
        if (info.Parent == parent)
            windows << info;
    return windows;
}

std::optional<TWindowInfo> GetWindowInfo(const TWindowHandle& window) {
    // Only descriptions in the bus folder: a handle names nothing else.
    if (window.IsNull() || QFileInfo(window.Address()).absolutePath() != BusFolder())
        return std::nullopt;
    // Applies the same tests as AllWindows to a single window but removes nothing.
    std::optional<TInfoFile> info = ReadInfoFile(window.Address() + InfoSuffix);
    if (!info || !ProcessIsAlive(info->Window.ProcessId) || !QFileInfo::exists(window.Address()))
        return std::nullopt;
    return info->Window;
}

bool IsWindow(const TWindowHandle& window) {
    // Goes by the files and the process alone; the window is not contacted, so a hung one still
    // counts.
    return GetWindowInfo(window).has_value();
}

int64_t GetWindowProcessId(const TWindowHandle& window, int timeoutMs) {
    int64_t found = 0;
    // Uses the check only to learn the process id; returning false ends the exchange before the
    // request is written. The result stays 0 when no connection is made.
    const TPeerProcessCheck remember = [&found](int64_t pid) {
        found = pid;
        return false; // nothing is sent
    };
    TBusRouter::Exchange(window, Request(TRequestKind::IsIconic), timeoutMs, &remember);
    return found;
}

std::optional<int64_t> SendMessageChecked(const TWindowHandle& window, const TWindowMessage& message,
                                          int timeoutMs, const TPeerProcessCheck& check) {
    // Nullopt covers a refused check, a failed connection and a timeout, while 0 is a real answer
    // from the window.
    return ResultOf(TBusRouter::Exchange(window, Request(TRequestKind::Send, message), timeoutMs, &check));
}

bool PostMessageChecked(const TWindowHandle& window, const TWindowMessage& message,
                        const TPeerProcessCheck& check) {
    return ResultOf(TBusRouter::Exchange(window, Request(TRequestKind::Post, message), PostTimeoutMs, &check))
        .has_value();
}

bool WindowAnswers(const TWindowHandle& window, int timeoutMs, const TPeerProcessCheck& check) {
    // IsIconic serves as the probe because it changes nothing in the window. Any readable reply
    // counts, 0 included; a program whose event loop hangs sends none before the timeout.
    return ResultOf(TBusRouter::Exchange(window, Request(TRequestKind::IsIconic), timeoutMs, &check))
        .has_value();
}
