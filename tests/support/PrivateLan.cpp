/*
 * Joins two new network namespaces with a veth pair and plays a NetBIOS station at the far end.
 * The constructor runs Build, which starts the station's thread, waits for its namespace, moves
 * the calling thread into another one and then sets up both ends with ip. The two threads signal
 * each other through atomics: the station reports ready or failed, then holds back its socket
 * until FConfigured is set. After that it answers datagrams until the destructor raises FStop.
 * Create and destroy the object on the same thread, since unshare and setns act on the calling
 * thread alone.
 */
#include "PrivateLan.h"

#include "TestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

namespace {

const QString PeerInterface = QStringLiteral("tvlan1");
constexpr uint16_t NetBiosPort = 137;

QString FindProgram(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                     QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    return path;
}

bool Run(const QString& program, const QStringList& arguments, QString& reason) {
    // With the channels merged, whatever the program prints on stderr ends up in reason too.
    // reason is written only on failure.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(30000) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        reason = program + u' ' + arguments.join(u' ') + QStringLiteral(": ") +
                 QString::fromLocal8Bit(process.readAll()).trimmed() + process.errorString();
        return false;
    }
    return true;
}

// Byte 0 of the encoded name is its length, so decoding starts at 1. Each byte of the name travels
// as two letters, 'A' plus a nibble, high nibble first: "CA" gives 2 and 0, so 0x20, a space.
QByteArray DecodedName(const QByteArray& encoded) {
    QByteArray name;
    for (int i = 1; i + 1 < 33 && i + 1 < encoded.size(); i += 2)
        name.append(char(((encoded[i] - 'A') << 4) | (encoded[i + 1] - 'A')));
    return name; // 16 bytes: 15 of name, the suffix
}

// Puts the high byte first, the network's order, whatever the host's own is.
void PutU16(QByteArray& out, uint16_t value) {
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

void PutU32(QByteArray& out, uint32_t value) {
    PutU16(out, uint16_t(value >> 16));
    PutU16(out, uint16_t(value));
}

// The answer to a name query (0x20) or a node status (0x21); empty for none.
QByteArray Answer(const QByteArray& request, const QByteArray& stationName, uint32_t stationAddress) {
    // The shortest full question: 12 bytes of header, 34 of encoded name, 4 of type and class.
    // This check is what allows the fixed offsets below, up to byte 47.
    if (request.size() < 12 + 34 + 4)
        return {};
    const auto flags = uint16_t(uint8_t(request[2]) << 8 | uint8_t(request[3]));
    // The top bit marks a response and 0x7800 masks the opcode. Only queries, with both zero, get
    // an answer.
    if (flags & 0x8000 || (flags & 0x7800) != 0)
        return {};
    const QByteArray question = request.mid(12, 34);
    const auto type = uint16_t(uint8_t(request[46]) << 8 | uint8_t(request[47]));
    const QByteArray name = DecodedName(question);
    // The 16th byte, the suffix, is dropped, so a query matches whatever service it asks for. A
    // wildcard name is '*' padded with NULs, which trimmed() keeps; hence the startsWith below.
    const QByteArray bareName = name.left(15).trimmed();
    // The reply starts with the request's transaction id, by which the asker matches the two.
    QByteArray reply = request.left(2);
    if (type == 0x0021) {
        PutU16(reply, 0x8400);
        PutU16(reply, 0);
        PutU16(reply, 1);
        PutU16(reply, 0);
        PutU16(reply, 0);
        reply += question;
        PutU16(reply, 0x0021);
        PutU16(reply, 0x0001);
        PutU32(reply, 0);
        const struct {
            QByteArray name;
            uint8_t suffix;
            uint16_t flags;
        } names[] = {{"WORKGROUP", 0x00, 0x8400}, {stationName, 0x00, 0x0400}, {stationName, 0x20, 0x0400}};
        // One count byte, three entries of 15 + 1 + 2 = 18 bytes and 46 bytes of statistics: 101
        // in all. The size is written before the data, so the data is built apart first.
        QByteArray data;
        data.append(char(std::size(names)));
        for (const auto& entry : names) {
            data += entry.name.leftJustified(15, ' ', true);
            data.append(char(entry.suffix));
            PutU16(data, entry.flags);
        }
        data += QByteArray(46, '\0'); // statistics
        PutU16(reply, uint16_t(data.size()));
        reply += data;
        return reply;
    }
    if (type == 0x0020 && (bareName == stationName || bareName.startsWith('*'))) {
        PutU16(reply, 0x8500);
        PutU16(reply, 0);
        PutU16(reply, 1);
        PutU16(reply, 0);
        PutU16(reply, 0);
        reply += question;
        PutU16(reply, 0x0020);
        PutU16(reply, 0x0001);
        PutU32(reply, 300000);
        // Six bytes of data follow: two of flags and four of address.
        PutU16(reply, 6);
        PutU16(reply, 0);
        PutU32(reply, stationAddress);
        return reply;
    }
    return {};
}

} // namespace

PrivateLan::PrivateLan(TLanAddresses addresses) : FAddresses(std::move(addresses)) {
    FAvailable = Build(FReason);
}

QString PrivateLan::Netmask() const {
    // Shifting a 32-bit value by 32 is undefined, so a prefix of 0 is handled apart. 28 shifts by
    // 4 and gives 255.255.255.240. The prefix must not exceed 32.
    const uint32_t mask = FAddresses.PrefixLength <= 0 ? 0 : ~uint32_t(0) << (32 - FAddresses.PrefixLength);
    return QStringLiteral("%1.%2.%3.%4").arg(mask >> 24).arg(mask >> 16 & 0xFF).arg(mask >> 8 & 0xFF).arg(mask & 0xFF);
}

PrivateLan::~PrivateLan() {
    // FConfigured is set here as well because after a failed Build the station may still be
    // waiting for it, and the join would hang. FStop goes first, so that the woken station returns
    // without opening a socket.
    FStop = true;
    FConfigured = true;
    if (FStation.joinable())
        FStation.join();
    // Only a thread that really moved is sent back, and the descriptor must stay open until then.
    if (FMoved)
        ::setns(FOwnNamespace, CLONE_NEWNET);
    if (FOwnNamespace >= 0)
        ::close(FOwnNamespace);
}

bool PrivateLan::Build(QString& reason) {
    if (::geteuid() != 0) {
        reason = QStringLiteral("making network namespaces needs root");
        return false;
    }
    const QString ip = FindProgram(QStringLiteral("ip"));
    const QString nsenter = FindProgram(QStringLiteral("nsenter"));
    if (ip.isEmpty() || nsenter.isEmpty()) {
        reason = QStringLiteral("ip (iproute2) and nsenter (util-linux) are needed");
        return false;
    }
    // Opened before unshare, as the destructor's way back. It must be thread-self: a namespace
    // belongs to the thread, and the process's main thread may be in another one. O_CLOEXEC keeps
    // it out of the ip processes.
    FOwnNamespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (FOwnNamespace < 0) {
        reason = QStringLiteral("cannot open this thread's network namespace");
        return false;
    }
    FStation = std::thread([this] { Station(); });
    if (!WaitUntil([this] { return FStationReady || FStationFailed; }, 10000) || FStationFailed) {
        reason = QStringLiteral("cannot make the station's network namespace");
        return false;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        reason = QStringLiteral("cannot make a network namespace: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    FMoved = true;
    const QString tid = QString::number(FStationTid.load());
    const QStringList inStation = {QStringLiteral("--net=/proc/%1/task/%2/ns/net").arg(::getpid()).arg(tid), ip};
    // These ip processes inherit this thread's new namespace. The pair is made here and its peer
    // then handed over by thread id; the peer gets its address only afterwards, as a link loses
    // its addresses when it changes namespace.
    const std::vector<QStringList> own = {
        {"link", "set", "lo", "up"},
        {"link", "add", Interface(), "type", "veth", "peer", "name", PeerInterface},
        {"link", "set", PeerInterface, "netns", tid},
        {"addr", "add", OwnAddress() + u'/' + QString::number(FAddresses.PrefixLength), "dev", Interface()},
        {"link", "set", Interface(), "up"},
    };
    for (const QStringList& arguments : own)
        if (!Run(ip, arguments, reason))
            return false;
    const std::vector<QStringList> station = {
        {"link", "set", "lo", "up"},
        {"addr", "add", StationAddress() + u'/' + QString::number(FAddresses.PrefixLength), "dev", PeerInterface},
        {"link", "set", PeerInterface, "up"},
    };
    for (const QStringList& arguments : station)
        if (!Run(nsenter, inStation + arguments, reason))
            return false;
    // Lets the station open its socket, now that its link is up and numbered.
    FConfigured = true;
    return true;
}

void PrivateLan::Station() {
    if (::unshare(CLONE_NEWNET) != 0) {
        FStationFailed = true;
        return;
    }
    // Build needs the kernel's thread id for the /proc path, and it is stored before FStationReady
    // so that Build never reads the initial 0.
    FStationTid = int(::syscall(SYS_gettid));
    FStationReady = true;
    while (!FConfigured)
        ::usleep(1000);
    if (FStop)
        return;

    // A socket stays in the namespace it was created in, so it is opened only after this thread's
    // unshare.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(NetBiosPort);
    // Any address, so that queries broadcast to the LAN arrive as well as those sent to the
    // station itself.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    in_addr station{};
    inet_pton(AF_INET, StationAddress().toLatin1().constData(), &station);
    const QByteArray name = StationName().toLatin1();
    char buffer[1500];
    while (!FStop) {
        // The 20 ms limit lets the loop notice FStop even when nobody asks anything.
        pollfd waitFor{fd, POLLIN, 0};
        if (::poll(&waitFor, 1, 20) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received =
            ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received <= 0)
            continue;
        const QByteArray reply = Answer(QByteArray(buffer, int(received)), name, ntohl(station.s_addr));
        if (reply.isEmpty())
            continue;
        ::sendto(fd, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        ++FAnswers;
    }
    ::close(fd);
}

} // namespace testsupport
