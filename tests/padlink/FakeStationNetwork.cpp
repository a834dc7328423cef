#include "FakeStationNetwork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QThread>

#include <chrono>

namespace stationtest {

QString FakeStationNetwork::HostName() {
    return Host;
}

std::vector<TIPv4Interface> FakeStationNetwork::Interfaces() {
    return Ifaces;
}

QStringList FakeStationNetwork::ResolveName(const QString& hostName) {
    std::lock_guard lock(FLock);
    FResolved << hostName;
    return Names.value(hostName);
}

QString FakeStationNetwork::ResolveAddress(const QString& address) {
    return Addresses.value(address);
}

bool FakeStationNetwork::Ping(const QString& address, int timeoutMs) {
    std::unique_lock lock(FLock);
    FPinged << address;
    FTimeoutMs = timeoutMs;
    const int index = int(FPinged.size()) - 1;
    // A held ping ends when the search is asked to end, as a real one times out.
    while (FHoldAfter >= 0 && index >= FHoldAfter && !QThread::currentThread()->isInterruptionRequested())
        FChanged.wait_for(lock, std::chrono::milliseconds(5));
    return Answering.contains(address);
}

TServerList FakeStationNetwork::ServerList(const QString&) {
    return Servers;
}

QStringList FakeStationNetwork::NameCacheCommands(const std::vector<TIPv4Interface>& networks) {
    std::lock_guard lock(FLock);
    for (const TIPv4Interface& network : networks)
        FNameListingNetworks << network.Address;
    return CacheCommand.isEmpty() ? QStringList() : QStringList{CacheCommand};
}

QStringList FakeStationNetwork::NameListingNetworks() const {
    std::lock_guard lock(FLock);
    return FNameListingNetworks;
}

QStringList FakeStationNetwork::Pinged() const {
    std::lock_guard lock(FLock);
    return FPinged;
}

QStringList FakeStationNetwork::Resolved() const {
    std::lock_guard lock(FLock);
    return FResolved;
}

int FakeStationNetwork::PingTimeoutMs() const {
    std::lock_guard lock(FLock);
    return FTimeoutMs;
}

void FakeStationNetwork::HoldPings(int after) {
    std::lock_guard lock(FLock);
    FHoldAfter = after;
}

void FakeStationNetwork::Release() {
    std::lock_guard lock(FLock);
    FHoldAfter = -1;
    FChanged.notify_all();
}

bool FakeStationNetwork::WaitForPings(int count, int timeoutMs) {
    return testsupport::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            std::lock_guard lock(FLock);
            return FPinged.size() >= count;
        },
        timeoutMs);
}

std::ostream& operator<<(std::ostream& out, const SearchReport& report) {
    return out << int(report.Type) << ":" << report.Station.toStdString();
}

TTarvStationMaster::TSearchCallback SearchRun::Callback() {
    return [this](QObject*, TTarvStationMaster::TSearchCallbackType type, int32_t, TTarvStation* station) {
        const SearchReport report{type, station ? station->ServerName() : QString()};
        if (OnReport)
            OnReport(report);
        Reports.push_back(report);
    };
}

QStringList SearchRun::Found() const {
    QStringList names;
    for (const SearchReport& report : Reports)
        if (report.Type == TTarvStationMaster::TSearchCallbackType::sctFound)
            names << report.Station;
    return names;
}

bool RunSearch(TTarvStationMaster& master, bool needPing, SearchRun& run) {
    master.SearchStations(needPing, run.Callback());
    return WaitUntilSearchEnded(master);
}

bool WaitUntilSearchEnded(TTarvStationMaster& master) {
    QDeadlineTimer guard(60000);
    while (master.Searching() && !guard.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    DeleteEndedThreads();
    return !master.Searching();
}

void DeleteEndedThreads() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace stationtest
