/*
 * Answers the station search's questions from the operating system, with NetBIOS as the second
 * source for names. ResolveName asks getaddrinfo and then runs nmblookup; ResolveAddress asks
 * getnameinfo and then sends a node status query. Failures come back as empty results rather than
 * exceptions, and the NetBIOS steps and browsing are given time limits. NameCacheCommands only
 * builds command lines and leaves running them to the caller. StationNetwork returns the network
 * registered last, or one shared system object when there is none.
 */
#include "platform/StationNetwork.h"

#include "platform/IcmpEcho.h"
#include "platform/NetBiosNodeStatus.h"
#include "platform/SmbBrowser.h"

#include <QProcess>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Time given to the NetBIOS name query of one name, and to a node status.
constexpr int NameQueryTimeoutMs = 5000;
constexpr int NodeStatusTimeoutMs = 1000;
// A workgroup's browser that does not answer in this time is given up.
constexpr int BrowseTimeoutMs = 10000;
constexpr int MaxHostNameChars = 128;

const QString NmbLookup = QStringLiteral("nmblookup");

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::shared_ptr<TStationNetwork>>& Registered() {
    static std::vector<std::shared_ptr<TStationNetwork>> list;
    return list;
}

QString Dotted(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        return QString();
    return QString::fromLatin1(text);
}

// inet_pton accepts only the full four-part decimal form, so "10.1" is not an address here.
bool IsDottedAddress(const QString& text) {
    in_addr parsed{};
    return inet_pton(AF_INET, text.toLatin1().constData(), &parsed) == 1;
}

} // namespace

TStationNetwork::~TStationNetwork() = default;

QString TSystemStationNetwork::HostName() {
    // One byte longer than the length passed on and filled with zeros, so the text is terminated
    // even if a long name is cut off.
    char name[MaxHostNameChars + 1] = {};
    if (::gethostname(name, MaxHostNameChars) != 0)
        return QString();
    return QString::fromUtf8(name);
}

std::vector<TIPv4Interface> TSystemStationNetwork::Interfaces() {
    std::vector<TIPv4Interface> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        // An interface with several IPv4 addresses gives one entry for each, under the same name
        // or an alias. The strings are copies, so they outlive freeifaddrs.
        result.push_back({QString::fromUtf8(entry->ifa_name), Dotted(address->sin_addr), Dotted(mask->sin_addr)});
    }
    ::freeifaddrs(list);
    return result;
}

QStringList TSystemStationNetwork::ResolveName(const QString& hostName) {
    QStringList result;
    // A NUL inside the name would end the C string early and look up a different, shorter name.
    if (hostName.isEmpty() || hostName.contains(QChar(0)))
        return result;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostName.toUtf8().constData(), nullptr, &hints, &found) == 0) {
        for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
            const QString address = Dotted(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
            if (!address.isEmpty() && !result.contains(address))
                result << address;
        }
    }
    if (found)
        ::freeaddrinfo(found);
    // NetBIOS is asked only when the first look-up gave nothing. The name check also keeps a
    // leading "-" from reaching nmblookup as an option.
    if (!result.isEmpty() || !IsNetBiosQueryName(hostName))
        return result;

    // The name service does not know it: ask by NetBIOS, as the system's own
    // look-up does for short names.
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The name goes as a single argument without a shell, so its characters have no special
    // meaning there.
    process.start(NmbLookup, {hostName});
    if (!process.waitForStarted())
        return result;
    process.closeWriteChannel();
    if (!process.waitForFinished(NameQueryTimeoutMs)) {
        // After the kill, the second wait collects the ended process before the QProcess object is
        // destroyed.
        process.kill();
        process.waitForFinished();
        return result;
    }
    // The exit code is not consulted; an address in the output decides.
    const QString address = ParseNameQueryOutput(QString::fromLocal8Bit(process.readAllStandardOutput()));
    if (!address.isEmpty())
        result << address;
    return result;
}

QString TSystemStationNetwork::ResolveAddress(const QString& address) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.toLatin1().constData(), &target.sin_addr) != 1)
        return QString();
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an unknown host an error. Without it getnameinfo would return the dotted
    // address as the name, and the NetBIOS query would never run.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&target), sizeof target, name, sizeof name, nullptr, 0,
                      NI_NAMEREQD) == 0)
        return QString::fromUtf8(name);
    return NetBiosNodeStatus::QueryComputerName(address, NodeStatusTimeoutMs);
}

bool TSystemStationNetwork::Ping(const QString& address, int timeoutMs) {
    return IcmpEcho(address, timeoutMs);
}

TServerList TSystemStationNetwork::ServerList(const QString& workgroup) {
    return BrowseWorkgroupServers(workgroup, BrowseTimeoutMs);
}

QStringList TSystemStationNetwork::NameCacheCommands(const std::vector<TIPv4Interface>& networks) {
    // Every NetBIOS host of each network that answers, with the names it holds.
    QStringList commands;
    for (const TIPv4Interface& network : networks) {
        const QString broadcast = BroadcastAddress(network);
        const QString command = NmbLookup + QStringLiteral(" -B %1 -S *").arg(broadcast);
        if (!broadcast.isEmpty() && !commands.contains(command))
            commands << command;
    }
    return commands;
}

QString TSystemStationNetwork::BroadcastAddress(const TIPv4Interface& network) {
    in_addr address{};
    in_addr mask{};
    if (inet_pton(AF_INET, network.Address.toLatin1().constData(), &address) != 1 ||
        inet_pton(AF_INET, network.Netmask.toLatin1().constData(), &mask) != 1)
        return QString();
    const uint32_t hostMask = ~ntohl(mask.s_addr);
    // A mask is ones, then zeros; a /31 or /32 has no broadcast address.
    if ((hostMask & (hostMask + 1)) != 0 || hostMask < 3)
        return QString();
    in_addr broadcast{};
    broadcast.s_addr = htonl(ntohl(address.s_addr) | hostMask);
    return Dotted(broadcast);
}

QString TSystemStationNetwork::HostsFilePath() {
    return QStringLiteral("/etc/hosts");
}

bool TSystemStationNetwork::IsNetBiosQueryName(const QString& name) {
    // A NetBIOS name has 16 bytes, the last of which is the type suffix, so 15 are left for the
    // name.
    if (name.isEmpty() || name.size() > 15 || name.startsWith(u'-'))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || (u >= 0x7F && u <= 0xA0) || c.isSpace())
            return false;
        if (u == u'.' || u == u'*' || u == u'#' || u == u'\\' || u == u'/')
            return false;
    }
    return true;
}

QString TSystemStationNetwork::ParseNameQueryOutput(const QString& output) {
    for (const QString& line : output.split(u'\n')) {
        const QString first = line.trimmed().section(u' ', 0, 0);
        if (IsDottedAddress(first))
            return first;
    }
    return QString();
}

std::shared_ptr<TStationNetwork> StationNetwork() {
    // Held through the creation of the system object too, which needs no lock of its own.
    std::lock_guard lock(RegistryLock());
    if (!Registered().empty())
        return Registered().back();
    static const std::shared_ptr<TStationNetwork> system = std::make_shared<TSystemStationNetwork>();
    return system;
}

TRegisteredStationNetwork::TRegisteredStationNetwork(std::shared_ptr<TStationNetwork> network)
    : FNetwork(std::move(network)) {
    std::lock_guard lock(RegistryLock());
    Registered().push_back(FNetwork);
}

TRegisteredStationNetwork::~TRegisteredStationNetwork() {
    std::lock_guard lock(RegistryLock());
    auto& list = Registered();
    // Goes backwards and erases one match, so the newest registration of this network ends and
    // older ones of the same object remain.
    for (auto it = list.end(); it != list.begin();) {
        --it;
        if (*it == FNetwork) {
            list.erase(it);
            break;
        }
    }
}
