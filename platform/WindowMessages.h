#pragma once
// The stand-in for the window system's messages between programs: a per-user
// bus of local sockets in the user's runtime folder. A program registers a
// window under a class name and a title; other programs of the same user find
// it (FindWindow), send it messages and data (SendMessage, WM_COPYDATA), post
// messages, ask whether it is minimised and bring it to the front. Each window
// listens on its own socket, described by a small file beside it so that a
// search never has to wait for the window's program. Only the user's own
// processes can open the folder, and a window ignores every connection whose
// peer runs as another user.
//
// Also here: the stand-in for a named mutex (single instance), a lock file in
// the same runtime folder.
//
// Registered window messages and clipboard formats between programs use the
// same bus: a message is any 32-bit number, and a data-carrying request has
// its bytes beside the message (see TWindowMessage).
//
// Driving another program (the album program) takes a little more: child
// windows (a dialog's buttons), titles that change while the window lives,
// and the process behind a window as the socket tells it, which a program
// checks before it hands anything over.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// The message numbers the system uses.
namespace WindowMessage {
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_COPYDATA = 0x004A;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint64_t SC_RESTORE = 0xF120; // wParam of WM_SYSCOMMAND
} // namespace WindowMessage

// The stand-in for a window handle: the address of a window's socket. A null
// handle names no window.
class TWindowHandle {
public:
    TWindowHandle() = default;
    explicit TWindowHandle(QString address) : FAddress(std::move(address)) {}
    bool IsNull() const { return FAddress.isEmpty(); }
    const QString& Address() const { return FAddress; }
    friend bool operator==(const TWindowHandle&, const TWindowHandle&) = default;

private:
    QString FAddress;
};

// One message. WM_COPYDATA carries its record here: dwData in CopyDataValue
// and the bytes in CopyData (cbData is their size).
struct TWindowMessage {
    uint32_t Msg = 0;
    uint64_t WParam = 0;
    int64_t LParam = 0;
    uint32_t CopyDataValue = 0;
    QByteArray CopyData;
};

// When a window joined the bus, and its place among its program's windows.
struct TBusRegistration {
    int64_t Microseconds = 0;
    int Sequence = 0;
};

// A registered window as a search sees it.
struct TWindowInfo {
    TWindowHandle Handle;
    QString ClassName;
    QString Title;
    // What the window's program says of itself; GetWindowProcessId asks the socket.
    int64_t ProcessId = 0;
    // The window a child belongs to; null for a top-level window.
    TWindowHandle Parent;
};

// The bus's wire form, read the same way at both ends of a connection: every
// request and reply travels as a frame, a 32-bit big-endian length and that
// many bytes.
class TBusFrameReader {
public:
    static constexpr uint32_t MaxFrameSize = 64 * 1024 * 1024;

    void Append(const QByteArray& bytes) { FBuffer += bytes; }
    // The next frame's bytes once all of them have arrived. Nothing more comes
    // after a frame that announces more than the bus carries (Broken).
    std::optional<QByteArray> Next();
    bool Broken() const { return FBroken; }

private:
    QByteArray FBuffer;
    bool FBroken = false;
};

// A request as it arrives: its kind (send, post, minimised?, to the front) and message.
struct TBusRequest {
    uint8_t Kind = 0;
    TWindowMessage Message;
};
// The fields of a request frame; nothing for bytes that are no request.
std::optional<TBusRequest> ParseBusRequest(const QByteArray& frame);
// The result in a reply frame; nothing for bytes that are no reply.
std::optional<int64_t> ParseBusReply(const QByteArray& frame);

// A window of this program on the bus. Messages arrive on the thread that owns
// the object, from its event loop, like window messages.
class TBusWindow : public QObject {
    Q_OBJECT
public:
    // Answers a message; nothing leaves it to the default handling (which
    // restores the window on SC_RESTORE, closes it on WM_CLOSE and answers 0).
    using THandler = std::function<std::optional<int64_t>(const TWindowMessage&)>;

    TBusWindow(QString className, QString title, QObject* parent = nullptr);
    ~TBusWindow() override;

    // Starts listening; false when the bus folder or the socket cannot be made.
    bool Register();
    TWindowHandle Handle() const;
    const QString& ClassName() const { return FClassName; }
    const QString& Title() const { return FTitle; }
    // Makes the window a child of another (a button of a dialog); set before Register.
    void SetParentWindow(const TWindowHandle& parent) { FParent = parent; }
    const TWindowHandle& ParentWindow() const { return FParent; }
    // Changes the title that searches see; false when a registered window
    // cannot rewrite its description.
    bool SetTitle(const QString& title);

    void SetHandler(THandler handler) { FHandler = std::move(handler); }
    // The on-screen window that restore, activation and close act on.
    void SetWindow(QWindow* window) { FWindow = window; }

    // Tests make the window expect another user, to see a stranger refused.
    void SetOwnUserIdForTesting(uint32_t uid) { FOwnUid = uid; }
    // Connections refused because their peer was another user.
    int RefusedConnections() const { return FRefused; }

private:
    friend class TBusRouter;
    // Runs one request and gives the reply (also for sends from this thread).
    QByteArray Dispatch(const QByteArray& request);
    void AcceptConnections();
    void ReadRequests(QLocalSocket* socket, TBusFrameReader& reader);
    int64_t DefaultHandling(const TWindowMessage& message);
    void Unregister();

    QString FClassName;
    QString FTitle;
    TWindowHandle FParent;
    THandler FHandler;
    QPointer<QWindow> FWindow;
    std::unique_ptr<QLocalServer> FServer;
    QString FAddress;
    QString FInfoFile;
    TBusRegistration FRegistration;
    uint32_t FOwnUid;
    int FRefused = 0;
};

// The user's own folder of the bus and the lock files (made when missing,
// open only to the user): in the session's runtime folder, or, when that is
// missing or not the user's alone, in the user's cache folder; never through
// a link. Empty when it cannot be made.
QString UserRuntimeFolder();

// The registered windows of this user, oldest first. Windows of programs that
// ended without unregistering are removed on the way.
QList<TWindowInfo> EnumWindows();
// The first window with this class name and title (without regard to case);
// an empty class name or title matches any.
TWindowHandle FindWindow(const QString& className, const QString& title);

inline constexpr int DefaultSendTimeoutMs = 30000;
// Delivers the message and waits for the window's answer; 0 when the window
// cannot be reached or does not answer in time.
int64_t SendMessage(const TWindowHandle& window, const TWindowMessage& message,
                    int timeoutMs = DefaultSendTimeoutMs);
// Queues the message at the window; false when it cannot be delivered.
bool PostMessage(const TWindowHandle& window, const TWindowMessage& message);
// Whether the window is minimised.
bool IsIconic(const TWindowHandle& window);
// Asks the window to come to the front, as far as the window system allows.
bool SetForegroundWindow(const TWindowHandle& window);

// Whether a connection's peer runs as the given user (the peer credentials of
// the socket); false when they cannot be read.
bool PeerIsUser(const QLocalSocket& socket, uint32_t uid);
uint32_t CurrentUserId();

// ---- Driving another program's windows

// EnumWindows and FindWindow see top-level windows only; children are listed
// by their parent.
// The children of a window, oldest first.
QList<TWindowInfo> EnumChildWindows(const TWindowHandle& parent);
// The window's class, title, parent and declared process, as searches see
// them; nothing when the window is gone.
std::optional<TWindowInfo> GetWindowInfo(const TWindowHandle& window);
// Whether the window is on the bus.
bool IsWindow(const TWindowHandle& window);

// The process listening on the window's socket, from the socket's peer
// credentials (not from what the window says of itself); 0 when the window
// cannot be reached.
int64_t GetWindowProcessId(const TWindowHandle& window, int timeoutMs = 5000);

// Judges the process behind a window before anything is written to it.
using TPeerProcessCheck = std::function<bool(int64_t processId)>;
// SendMessage that tells no answer apart from an answer of 0: nothing when
// the window cannot be reached, the check refuses its process or no answer
// comes in time.
std::optional<int64_t> SendMessageChecked(const TWindowHandle& window, const TWindowMessage& message,
                                          int timeoutMs, const TPeerProcessCheck& check);
// PostMessage to a window whose process passes the check.
bool PostMessageChecked(const TWindowHandle& window, const TWindowMessage& message,
                        const TPeerProcessCheck& check);
// Whether the window's event loop answers within the time (a program busy or
// hung does not); the check as above.
bool WindowAnswers(const TWindowHandle& window, int timeoutMs, const TPeerProcessCheck& check);

// The stand-in for a named mutex: a lock file named after it in the user's
// runtime folder, held while the object lives. A lock left by a process that
// has ended, or a link at its place, is taken over.
class TNamedMutex {
public:
    enum class TState { Created, AlreadyExists, Failed };

    explicit TNamedMutex(const QString& name);
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    TState State() const { return FState; }
    QString FileName() const;
    // Why the lock was not taken (empty when it was).
    const QString& ErrorText() const { return FErrorText; }

private:
    std::unique_ptr<QLockFile> FLock;
    QString FFileName;
    QString FErrorText;
    TState FState = TState::Failed;
};
