#pragma once
// A LAN of the test's own: the calling thread moves into a new network
// namespace whose only link is one end of a veth pair (by default
// 10.77.0.1/28); the other end lies in a second new namespace holding one
// station (10.77.0.5) that answers pings (its kernel does) and NetBIOS name
// queries and node status (a thread of the test, as StationName). A test may
// number the LAN otherwise, from any range. Nothing reaches a real network.
// When the object goes, the thread is back in its own namespace and both
// namespaces vanish with their link.
//
// Making namespaces needs root; where it cannot be done, Available() is false
// and Reason() tells why, for a GTEST_SKIP.

#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace testsupport {

// How the LAN is numbered: both ends in one network of the prefix length.
struct TLanAddresses {
    QString Own = QStringLiteral("10.77.0.1");
    QString Station = QStringLiteral("10.77.0.5");
    int PrefixLength = 28;
};

class PrivateLan {
public:
    explicit PrivateLan(TLanAddresses addresses = {});
    ~PrivateLan();
    PrivateLan(const PrivateLan&) = delete;
    PrivateLan& operator=(const PrivateLan&) = delete;

    bool Available() const { return FAvailable; }
    const QString& Reason() const { return FReason; }

    const QString& OwnAddress() const { return FAddresses.Own; }
    QString Netmask() const;
    static QString Interface() { return QStringLiteral("tvlan0"); }
    const QString& StationAddress() const { return FAddresses.Station; }
    static QString StationName() { return QStringLiteral("VRNT3-0001A2B3"); }

    // NetBIOS questions the station has answered so far.
    int Answers() const { return FAnswers.load(); }

private:
    bool Build(QString& reason);
    void Station();

    TLanAddresses FAddresses;
    bool FAvailable = false;
    QString FReason;
    int FOwnNamespace = -1;
    bool FMoved = false;
    std::thread FStation;
    std::atomic<int> FStationTid{0};
    std::atomic<bool> FStationReady{false};
    std::atomic<bool> FStationFailed{false};
    std::atomic<bool> FConfigured{false};
    std::atomic<bool> FStop{false};
    std::atomic<int> FAnswers{0};
};

} // namespace testsupport
