#pragma once
// What the station search asks of the network, in one place: this PC's name
// and IPv4 interfaces, name look-ups both ways, one ICMP echo, the servers
// the network browser lists, the command that lists the NetBIOS names around
// and the hosts file. TSystemStationNetwork asks the system; tests register a
// fake of their own (TRegisteredStationNetwork), so no test sends anything to
// a real network.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// One IPv4 address of an interface that is up (loopback left out).
struct TIPv4Interface {
    QString Name;    // the interface, "eth0"
    QString Address; // dotted
    QString Netmask; // dotted
};

// What the network browser listed for a workgroup.
struct TServerList {
    QStringList Names;
    // Set when the listing failed: the error number and the system's text for it.
    std::optional<int> ErrorCode{};
    QString ErrorText{};
};

class TStationNetwork {
public:
    virtual ~TStationNetwork();

    // This PC's host name (at most 128 characters); empty when it cannot be read.
    virtual QString HostName() = 0;
    // The IPv4 addresses of the interfaces that are up, in the system's order.
    virtual std::vector<TIPv4Interface> Interfaces() = 0;
    // The IPv4 addresses (dotted) a host name resolves to, first answer first;
    // empty when it does not resolve.
    virtual QStringList ResolveName(const QString& hostName) = 0;
    // The host name of a dotted address; empty when none is known.
    virtual QString ResolveAddress(const QString& address) = 0;
    // One ICMP echo without data: true when the host replied in time.
    virtual bool Ping(const QString& address, int timeoutMs) = 0;
    // The servers of every type that the network browser lists for the
    // workgroup (empty: this PC's own workgroup).
    virtual TServerList ServerList(const QString& workgroup) = 0;
    // The console commands whose output lists the NetBIOS names known around
    // this PC, one per line ("   NAME  <00> ..."). A system that keeps a
    // cache of the names it has met reads only that cache; one without it
    // asks each of the given networks of this PC by its broadcast address,
    // and no other network.
    virtual QStringList NameCacheCommands(const std::vector<TIPv4Interface>& networks) = 0;
    // The hosts file of the system's name look-up.
    virtual QString HostsFilePath() = 0;
};

// The system's own network, through getifaddrs, getaddrinfo and getnameinfo,
// NetBIOS (nmblookup for names, our own node-status query for addresses), ICMP
// datagram sockets (raw ones when run as root) and libsmbclient browsing. It
// keeps no cache of NetBIOS names, so the name listing asks the networks it
// is given.
class TSystemStationNetwork : public TStationNetwork {
public:
    QString HostName() override;
    std::vector<TIPv4Interface> Interfaces() override;
    QStringList ResolveName(const QString& hostName) override;
    QString ResolveAddress(const QString& address) override;
    bool Ping(const QString& address, int timeoutMs) override;
    TServerList ServerList(const QString& workgroup) override;
    QStringList NameCacheCommands(const std::vector<TIPv4Interface>& networks) override;
    QString HostsFilePath() override;

    // Whether a name may be asked for by NetBIOS: 1 to 15 characters, none of
    // them a control character, blank, "." or one that the NetBIOS tools read
    // as part of a query ("*", "#", "\", "/"), and not beginning with "-".
    static bool IsNetBiosQueryName(const QString& name);
    // The broadcast address (dotted) of an interface's network; empty when its
    // address or mask is not one, or its network holds no two hosts.
    static QString BroadcastAddress(const TIPv4Interface& network);
    // The first IPv4 address in nmblookup's output for a name query.
    static QString ParseNameQueryOutput(const QString& output);
};

// The network the program uses now; a search keeps it for its whole run.
std::shared_ptr<TStationNetwork> StationNetwork();

// Makes a network the one in use for the lifetime of the object.
class TRegisteredStationNetwork {
public:
    explicit TRegisteredStationNetwork(std::shared_ptr<TStationNetwork> network);
    ~TRegisteredStationNetwork();
    TRegisteredStationNetwork(const TRegisteredStationNetwork&) = delete;
    TRegisteredStationNetwork& operator=(const TRegisteredStationNetwork&) = delete;

private:
    std::shared_ptr<TStationNetwork> FNetwork;
};
