/*
 * Finds out whether a display server is there by connecting to the socket that the environment
 * variables point to. MissingGraphicalSession picks the candidates by QT_QPA_PLATFORM, has the
 * helpers turn DISPLAY or WAYLAND_DISPLAY into a socket address, and words the failure for the
 * user. No X11 or Wayland message is exchanged, so an answer means just that something accepts
 * connections there.
 */
#include "platform/GraphicalSession.h"

#include "platform/FileDescriptor.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

// Applies to each address tried, so a host name with three silent addresses can take 9 seconds.
constexpr int ConnectTimeoutMs = 3000;
constexpr int X11TcpPortBase = 6000;

// Connects without waiting longer than the time-out; whether it succeeded.
bool ConnectWithin(int fd, const sockaddr* address, socklen_t size) {
    // fd must be non-blocking, else this call could itself wait past the time-out.
    if (::connect(fd, address, size) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd wait{fd, POLLOUT, 0};
    if (::poll(&wait, 1, ConnectTimeoutMs) != 1)
        return false;
    // A socket also becomes ready when its connection fails, so SO_ERROR has to tell success from
    // refusal.
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool LocalSocketAnswers(const QByteArray& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0; // an abstract name starts with a zero byte
    // Keeps one byte of sun_path free, which the zeroed address turns into the terminator of a
    // file path.
    if (path.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    const TFileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // An abstract name is as long as the size says, so a counted trailing zero would name another
    // socket. For the 17 characters of /tmp/.X11-unix/X0 both kinds come to 20 bytes: 2 for the
    // family, 17, and either the leading or the closing zero.
    const auto size =
        socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()) + (abstract ? 0 : 1));
    return fd.Get() >= 0 && ConnectWithin(fd.Get(), reinterpret_cast<const sockaddr*>(&address), size);
}

bool TcpAnswers(const QByteArray& host, int port) {
    // The family stays unspecified, so IPv4 and IPv6 addresses are both tried until one answers.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool answered = false;
    for (const addrinfo* a = found; a && !answered; a = a->ai_next) {
        const TFileDescriptor fd(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        answered = fd.Get() >= 0 && ConnectWithin(fd.Get(), a->ai_addr, a->ai_addrlen);
    }
    ::freeaddrinfo(found);
    return answered;
}

// DISPLAY is "[host]:number[.screen]"; without a host (or "unix") the server
// listens on a local socket named after the number.
bool X11DisplayAnswers(const QByteArray& display) {
    // Splitting at the last colon keeps a host with colons whole: ::1:0 is host ::1 and display 0.
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return false;
    const QByteArray host = display.left(colon);
    bool ok = false;
    // The screen is dropped: localhost:10.0 gives 10, hence port 6010. A missing number fails the
    // conversion.
    const int number = display.mid(colon + 1).split('.').value(0).toInt(&ok);
    if (!ok || number < 0 || number > 999)
        return false;
    if (host.isEmpty() || host == "unix") {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        return LocalSocketAnswers(path, true) || LocalSocketAnswers(path, false);
    }
    return TcpAnswers(host, X11TcpPortBase + number);
}

bool WaylandDisplayAnswers(const QByteArray& display) {
    // An absolute path is taken as it is; wayland-0 with the runtime directory /run/user/1000
    // becomes /run/user/1000/wayland-0.
    const QByteArray path = display.startsWith('/') ? display : qgetenv("XDG_RUNTIME_DIR") + '/' + display;
    return LocalSocketAnswers(path, false);
}

} // namespace

QString MissingGraphicalSession() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool wantsX11 = platform.startsWith("xcb");
    const bool wantsWayland = platform.startsWith("wayland");
    if (!platform.isEmpty() && !wantsX11 && !wantsWayland)
        return {};
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    // Without a named platform either display will do, and Wayland is tried first; a named one
    // rules the other out.
    if (!wayland.isEmpty() && !wantsX11 && WaylandDisplayAnswers(wayland))
        return {};
    if (!x11.isEmpty() && !wantsWayland && X11DisplayAnswers(x11))
        return {};
    const auto notSet = [](const char* name) {
        return QStringLiteral("no graphical session: %1 is not set").arg(QLatin1String(name));
    };
    const auto noAnswer = [](const QByteArray& display) {
        return QStringLiteral("no graphical session: the display %1 does not answer")
            .arg(QString::fromLocal8Bit(display));
    };
    if (wantsWayland)
        return wayland.isEmpty() ? notSet("WAYLAND_DISPLAY") : noAnswer(wayland);
    if (wantsX11)
        return x11.isEmpty() ? notSet("DISPLAY") : noAnswer(x11);
    if (x11.isEmpty() && wayland.isEmpty())
        return QStringLiteral("no graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set");
    // When both variables are set and neither display answers, the message names the X11 one.
    return noAnswer(x11.isEmpty() ? wayland : x11);
}
