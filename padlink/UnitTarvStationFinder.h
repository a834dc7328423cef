#pragma once
// The station search: collects candidate host names from six sources in a
// fixed order (this PC's interfaces, the hosts file for the log, the fixed
// addresses of "TarvisolDrives", the known stations, the NetBIOS names known
// around (asked for, where the system keeps no cache of them, only on private
// and link-local own networks), the network browser's server list and, when
// asked, a ping sweep of the own networks), keeps those that follow the
// station name rule and answer, and reports each new one once. The address a station answered
// at is kept as its fixed address (TTarvStationUtils), so a station that only
// NetBIOS knows by name can be reached.
//
// The sweep tries the host addresses between the network and the broadcast
// address of each private own address, whatever the mask; a network of more
// than MaxSweepHosts hosts is swept only in the /22 that holds the own
// address, and the rest is logged as skipped.

#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TStationNetwork;

class TTarvStationFinder : public TThread {
public:
    enum class TFinderState { ksfsStarted, ksfaInterim, ksfaFound, ksfsFinished, ksfsAborted, ksfsFailed };
    // Runs on the thread that created the finder, which the finder waits for.
    using TFinderCallback =
        std::function<void(TTarvStationFinder* Sender, TFinderState ksfs, int32_t AProgress, const QString& AStationName)>;
    using TStationNames = QStringList;

    TARVISOL_EXCEPTION(ETarvStationFinderError, Exception);

    // The most host addresses one sweep tries: a /22.
    static constexpr uint32_t MaxSweepHosts = 1022;

    // The search asks ANetwork for everything it needs.
    explicit TTarvStationFinder(std::shared_ptr<TStationNetwork> ANetwork, QObject* AParent = nullptr);
    // Asks the search to end and waits for it.
    ~TTarvStationFinder() override;

    bool NeedPing() const { return FNeedPing; }
    void SetNeedPing(bool Value) { FNeedPing = Value; }
    void SetCallback(TFinderCallback Value) { FCallback = std::move(Value); }
    // Replaces the known names (none for an empty list).
    void SetKnownStationNames(const TStationNames& ANames);
    // Asks the search to end; it stops before its next step or address.

    // --- the sweep ---
    struct TAddressRange {
        uint32_t First = 1; // host order; First > Last: empty
        uint32_t Last = 0;
        bool Empty() const { return First > Last; }
        uint32_t Count() const { return Empty() ? 0 : Last - First + 1; }
    };
    struct TSweepPlan {
        TAddressRange Sweep;
        std::vector<TAddressRange> Skipped; // host addresses left out by the cap
    };
    // The addresses to try for an own address and its mask (host order).
    static TSweepPlan SweepPlan(uint32_t AAddress, uint32_t AMask);
    // Four dotted octets of 0 to 255 (missing ones are 0); anything else raises
    // ETarvStationFinderError "無効なアドレスです。(%s)".
    static uint32_t ReadAddress(const QString& ADotted);
    static QString DottedAddress(uint32_t AAddress);
    // 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16.
    static bool IsPrivateAddress(uint32_t AAddress);
    // 169.254.0.0/16.
    static bool IsLinkLocalAddress(uint32_t AAddress);
    // The station names in the output of the NetBIOS name listing: on each
    // line that holds "VRNT", the name from there up to 8 characters after its
    // first "-" (which must stand after "VRNT" and one character at least).
    static QStringList NameCacheNames(const QString& AOutput);

protected:
    void run() override;

private:
    void Execute();
    void Report(TFinderState ksfs, int32_t AProgress, const QString& AStationName);
    void Log(const QString& AText);
    void GetHostInfo();
    void LogHostsFile();
    void CheckTarvisolDrives();
    void CheckKnownStations();
    void ListupByCache();
    void ListupByServerList();
    void ListupByPing();
    void SearchFromIpAddress(const QString& AAddress);
    // An empty address is looked up by name and must then answer a ping.
    void Register(const QString& AName, const QString& AAddress = QString());

    std::shared_ptr<TStationNetwork> FNetwork;
    QMutex FLock;
    TFinderCallback FCallback;
    bool FNeedPing = false;
    QString FHostName;
    QStringList FIpAddresses;
    QStringList FReportedNames;
    TStationNames FKnownStationNames;
};
