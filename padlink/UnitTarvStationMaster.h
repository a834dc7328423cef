#pragma once
// The stations the program knows: a sorted list (by host name, without regard
// to case, no duplicates) that the station search fills, remembered between
// runs in "KnownStations" (the data folder's "Stations" folder: one host name a
// line, CR LF, in the system code page, in the list's order) and fed to the
// next search as candidates. One search runs at a time per master.
//
// The master belongs to the thread that creates it (the UI thread), which must
// keep handling its events while a search runs: the search reports to it and
// waits until the report has run.

#include "padlink/UnitTarvStationFinder.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One station.
class TTarvStation {
public:
    explicit TTarvStation(QString AServerName);

    const QString& ServerName() const { return FServerName; }
    // Empty unless CheckIpAddress found one.
    QString IPAddress() const;
    // Resolves ServerName to its first IPv4 address; true when there is one.
    bool CheckIpAddress();
    // The log-on and log-off of the station's share.
    bool LogOn();
    bool LogOff();

private:
    mutable QMutex FLock;
    const QString FServerName;
    QString FIPAddress;
};

// References; the master owns the stations.
using TTarvisolStationArray = std::vector<TTarvStation*>;

class TTarvStationMaster : public QObject {
public:
    enum class TSearchCallbackType { sctStarted, sctInterim, sctFound, sctFinished, sctAborted, sctFailed };
    // AStation is set only for sctFound.
    using TSearchCallback =
        std::function<void(QObject* Sender, TSearchCallbackType sct, int32_t AProgress, TTarvStation* AStation)>;

    // Loads "KnownStations" when it exists.
    explicit TTarvStationMaster(QObject* AParent = nullptr);
    // Ends every search it started (without calling back), then writes "KnownStations".
    ~TTarvStationMaster() override;

    // Starts a search unless one runs.
    void SearchStations(bool ANeedPing, TSearchCallback ACallback);
    // Asks a running search to end and waits for it, handling this thread's
    // events meanwhile, so its last reports still arrive. From inside a report
    // of the search it cannot wait (the search waits for the report): the
    // search then ends after the report, and nothing more of it arrives.
    void AbortSearchStations();
    bool Searching() const { return !FFinder.isNull(); }

    TTarvisolStationArray GetAllStations() const;
    void Clear();
    int Count() const;

    static QString KnownStationsPath();
    // The bytes "KnownStations" holds for these names.
    static QByteArray KnownStationsBytes(const QStringList& ANames);

protected:
    // The finder's reports: only those of the running search count.
    void FinderReport(TTarvStationFinder* Sender, TTarvStationFinder::TFinderState ksfs, int32_t AProgress,
                      const QString& AStationName);
    void FinderTerminated(TTarvStationFinder* Sender);

private:
    TTarvStation* GetOrCreate(const QString& AName);
    void LoadKnownStations();
    void SaveKnownStations();

    // Asks the finder to end and handles this thread's events until it has.
    static void WaitForEnd(const QPointer<TTarvStationFinder>& AFinder);

    mutable QMutex FLock;
    std::vector<std::unique_ptr<TTarvStation>> FList;
    QPointer<TTarvStationFinder> FFinder; // the running search
    // Every finder started that has not yet deleted itself.
    std::vector<QPointer<TTarvStationFinder>> FStarted;
    TSearchCallback FCallback;
    int FReportDepth = 0;
};
