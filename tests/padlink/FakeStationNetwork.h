#pragma once
// A network for the station search made of tables: nothing leaves the test.
// Every call is recorded; Ping can be held, so a test can act while a search
// is in the middle of its sweep.

#include "padlink/UnitTarvStationMaster.h"
#include "platform/StationNetwork.h"

#include "TestSupport.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <ostream>
#include <mutex>
#include <vector>

namespace stationtest {

class FakeStationNetwork : public TStationNetwork {
public:
    // --- the tables; set them before the search starts ---
    QString Host = QStringLiteral("PC-OFFICE");
    std::vector<TIPv4Interface> Ifaces{};
    QMap<QString, QStringList> Names{};    // host name -> addresses
    QMap<QString, QString> Addresses{};    // address -> host name
    QSet<QString> Answering{};             // addresses that answer a ping
    TServerList Servers{};
    QString CacheCommand{};                // reads a cache, whatever the networks; empty: nothing is run
    QString Hosts = QStringLiteral("/nonexistent/hosts");

    QString HostName() override;
    std::vector<TIPv4Interface> Interfaces() override;
    QStringList ResolveName(const QString& hostName) override;
    QString ResolveAddress(const QString& address) override;
    bool Ping(const QString& address, int timeoutMs) override;
    TServerList ServerList(const QString& workgroup) override;
    QStringList NameCacheCommands(const std::vector<TIPv4Interface>& networks) override;
    QString HostsFilePath() override { return Hosts; }

    // What the search asked, in order.
    QStringList Pinged() const;
    QStringList Resolved() const;
    // The addresses of the networks the name listing was asked for.
    QStringList NameListingNetworks() const;
    int PingTimeoutMs() const;

    // Holds every ping after the first `after` until Release or until the
    // search is asked to end.
    void HoldPings(int after = 0);
    void Release();
    // Handles this thread's events (the search's reports) until that many
    // pings have begun.
    bool WaitForPings(int count, int timeoutMs = 20000);

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    QStringList FPinged;
    QStringList FResolved;
    QStringList FNameListingNetworks;
    int FTimeoutMs = 0;
    int FHoldAfter = -1; // -1: nothing held
};

// What a search reported to the master's callback.
struct SearchReport {
    TTarvStationMaster::TSearchCallbackType Type;
    QString Station; // for sctFound
    friend bool operator==(const SearchReport&, const SearchReport&) = default;
};
std::ostream& operator<<(std::ostream& out, const SearchReport& report);

// Starts a search of the master and handles this thread's events until the
// search has ended and its finder is gone. Reports arrive in Reports; OnReport
// (when set) runs first with each.
struct SearchRun {
    std::vector<SearchReport> Reports;
    std::function<void(const SearchReport&)> OnReport{};

    TTarvStationMaster::TSearchCallback Callback();
    QStringList Found() const;
};
// False when the search did not end within the guard time.
bool RunSearch(TTarvStationMaster& master, bool needPing, SearchRun& run);
// Handles events until the master's search is over, then deletes the ended finders.
bool WaitUntilSearchEnded(TTarvStationMaster& master);
void DeleteEndedThreads();

} // namespace stationtest
