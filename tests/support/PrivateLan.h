#pragma once
// A LAN of the test's own: the calling thread moves into a new network
// namespace whose only link is one end of a veth pair (10.77.0.1/28); the
// other end lies in a second new namespace holding one station (10.77.0.5)
// that answers pings (its kernel does) and NetBIOS name queries and node
// status (a thread of the test, as StationName). Nothing reaches a real
// network. When the object goes, the thread is back in its own namespace and
// both namespaces vanish with their link.
//
// Making namespaces needs root; where it cannot be done, Available() is false
// and Reason() tells why, for a GTEST_SKIP.

#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace testsupport {

class PrivateLan {
public:
    PrivateLan();
    ~PrivateLan();
    PrivateLan(const PrivateLan&) = delete;
    PrivateLan& operator=(const PrivateLan&) = delete;

    bool Available() const { return FAvailable; }
    const QString& Reason() const { return FReason; }

    static QString OwnAddress() { return QStringLiteral("10.77.0.1"); }
    static QString Netmask() { return QStringLiteral("255.255.255.240"); }
    static QString Interface() { return QStringLiteral("tvlan0"); }
    static QString StationAddress() { return QStringLiteral("10.77.0.5"); }
    static QString StationName() { return QStringLiteral("VRNT3-0001A2B3"); }

    // NetBIOS questions the station has answered so far.
    int Answers() const { return FAnswers.load(); }

private:
    bool Build(QString& reason);
    void Station();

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
