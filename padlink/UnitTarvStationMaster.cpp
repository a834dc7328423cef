/*
 * Keeps the list of known stations, loaded from a file at construction and written back at
 * destruction, and runs the search that adds to it. SearchStations hands the listed names to a new
 * finder thread; its reports come back through FinderReport on the master's thread and go on to
 * the caller's callback. FFinder marks the search whose reports count, while FStarted also holds
 * aborted ones that have yet to end, so that the destructor can wait for them. FLock guards the
 * list; the search fields have no lock and belong to the master's thread.
 */
#include "padlink/UnitTarvStationMaster.h"

#include "Log/UnitCorvelLogFile.h"
#include "foundation/UnitAppConfig.h"
#include "padlink/UnitTarvNetworkUtils.h"
#include "padlink/UnitTarvStationUtils.h"
#include "platform/CodePage.h"
#include "platform/StationNetwork.h"
#include "platform/SysUtils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutexLocker>

#include <algorithm>

namespace {

const QString ClassName = QStringLiteral("TTarvStationMaster");
const QString KnownStationsFile = QStringLiteral("KnownStations");
// The file holds host names; one far larger was not written by us.
constexpr qint64 MaxKnownStationsBytes = 16 * 1024 * 1024;
constexpr int AbortStepMs = 100;

// Host names in the list's order: as file names, without regard to case.
int CompareNames(const QString& A, const QString& B) {
    return A.compare(B, Qt::CaseInsensitive);
}

} // namespace

// --- TTarvStation ---

TTarvStation::TTarvStation(QString AServerName) : FServerName(std::move(AServerName)) {}

QString TTarvStation::IPAddress() const {
    QMutexLocker lock(&FLock);
    return FIPAddress;
}

// The lookup runs before the lock is taken, so a slow one does not hold up readers of IPAddress. A
// failed lookup also replaces the address, with an empty one.
bool TTarvStation::CheckIpAddress() {
    const QString address = TarvNetworkUtils::GetAddressByHostName(*StationNetwork(), FServerName);
    QMutexLocker lock(&FLock);
    FIPAddress = address;
    return !address.isEmpty();
}

// The lock is held for the whole log-on, so a log-on and a log-off of the same station cannot
// overlap; IPAddress waits meanwhile too.
bool TTarvStation::LogOn() {
    QMutexLocker lock(&FLock);
    return TTarvStationUtils::Login(FServerName);
}

bool TTarvStation::LogOff() {
    QMutexLocker lock(&FLock);
    return TTarvStationUtils::Logout(FServerName);
}

// --- TTarvStationMaster ---

TTarvStationMaster::TTarvStationMaster(QObject* AParent) : QObject(AParent) {
    LoadKnownStations();
}

TTarvStationMaster::~TTarvStationMaster() {
    // The waits below handle events, so a late report can still reach FinderReport. With FFinder
    // cleared it is dropped there and neither calls back nor adds a station.
    FCallback = nullptr;
    FFinder.clear();
    for (const QPointer<TTarvStationFinder>& finder : FStarted)
        WaitForEnd(finder);
    // Must come before Clear, since the names are read from the list.
    SaveKnownStations();
    Clear();
}

QString TTarvStationMaster::KnownStationsPath() {
    return CombinePath(GetStationsFolder(), KnownStationsFile);
}

QByteArray TTarvStationMaster::KnownStationsBytes(const QStringList& ANames) {
    QByteArray bytes;
    for (const QString& name : ANames)
        bytes += UnicodeToAnsi(name) + "\r\n";
    return bytes;
}

void TTarvStationMaster::LoadKnownStations() {
    QString path;
    try {
        path = KnownStationsPath();
    } catch (const std::exception& e) {
        AddErrorLog(ClassName + QStringLiteral(".LoadKnownStations"), e);
        return;
    }
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxKnownStationsBytes) {
        AddLog(ClassName, QStringLiteral("KnownStations not read. (%1)").arg(path));
        return;
    }
    QString text = AnsiToUnicode(file.read(MaxKnownStationsBytes));
    // CR LF, a lone CR and a lone LF all end a line. The piece after the last line end is empty
    // and is skipped below.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    for (const QString& line : text.split(u'\n'))
        if (!line.isEmpty())
            GetOrCreate(line);
}

void TTarvStationMaster::SaveKnownStations() {
    QStringList names;
    for (const TTarvStation* station : GetAllStations())
        names << station->ServerName();
    try {
        if (!ForceDirectories(GetStationsFolder()))
            return;
        QString error;
        if (!SaveWholeFile(KnownStationsPath(), KnownStationsBytes(names), &error))
            AddLog(ClassName, QStringLiteral("KnownStations not written. (%1)").arg(error));
    } catch (const std::exception& e) {
        AddErrorLog(ClassName + QStringLiteral(".SaveKnownStations"), e);
    }
}

void TTarvStationMaster::SearchStations(bool ANeedPing, TSearchCallback ACallback) {
    if (FFinder)
        return;
    FCallback = std::move(ACallback);
    auto* finder = new TTarvStationFinder(StationNetwork());
    finder->SetNeedPing(ANeedPing);
    finder->SetFreeOnTerminate(true);
    finder->SetCallback([this](TTarvStationFinder* Sender, TTarvStationFinder::TFinderState ksfs, int32_t AProgress,
                               const QString& AStationName) { FinderReport(Sender, ksfs, AProgress, AStationName); });
    connect(finder, &QThread::finished, this, [this, finder] { FinderTerminated(finder); });
    QStringList names;
    for (const TTarvStation* station : GetAllStations())
        names << station->ServerName();
    if (!names.isEmpty())
        finder->SetKnownStationNames(names);
    // Finders that have deleted themselves left null guards here; dropping them keeps the vector
    // from growing with each search.
    std::erase_if(FStarted, [](const QPointer<TTarvStationFinder>& started) { return started.isNull(); });
    FStarted.emplace_back(finder);
    FFinder = finder;
    finder->start();
}

void TTarvStationMaster::AbortSearchStations() {
    // The finder deletes itself once it has ended; the guard sees that.
    const QPointer<TTarvStationFinder> finder = FFinder;
    if (!finder)
        return;
    // Waiting here would block for good, as the finder is itself waiting for this report to
    // return. Clearing FFinder lets the callback start a new search at once; the old finder stays
    // in FStarted.
    if (FReportDepth > 0) {
        finder->Terminate();
        FFinder.clear();
        FCallback = nullptr;
        return;
    }
    WaitForEnd(finder);
    // Events handled during the wait may have started another search, whose finder and callback
    // must stay. If the old finder is gone and none followed, both guards are null and compare
    // equal.
    if (FFinder == finder) {
        FFinder.clear();
        FCallback = nullptr;
    }
}

void TTarvStationMaster::WaitForEnd(const QPointer<TTarvStationFinder>& AFinder) {
    if (!AFinder)
        return;
    AFinder->Terminate();
    // Waits in steps of 100 ms with events handled in between, because the finder may be blocked
    // in a report that needs this thread. The guard is tested again each round, since those events
    // may delete the finder.
    while (AFinder && !AFinder->wait(QDeadlineTimer(AbortStepMs)))
        QCoreApplication::processEvents();
}

void TTarvStationMaster::FinderReport(TTarvStationFinder* Sender, TTarvStationFinder::TFinderState ksfs,
                                      int32_t AProgress, const QString& AStationName) {
    if (!Sender || Sender != FFinder.data())
        return;
    TTarvStation* station = nullptr;
    if (ksfs == TTarvStationFinder::TFinderState::ksfaFound)
        station = GetOrCreate(AStationName);
    // The callback may start or end a search, which replaces FCallback.
    const TSearchCallback callback = FCallback;
    if (!callback)
        return;
    // A counter rather than a flag, because a callback that handles events can let another report
    // in before it returns. It is restored on an exception too; otherwise AbortSearchStations
    // would stop waiting from then on.
    ++FReportDepth;
    try {
        // The cast needs both enums in the same order: ksfaFound is 2 and so is sctFound.
        callback(this, TSearchCallbackType(int(ksfs)), AProgress, station);
    } catch (...) {
        --FReportDepth;
        throw;
    }
    --FReportDepth;
}

void TTarvStationMaster::FinderTerminated(TTarvStationFinder* Sender) {
    if (Sender != FFinder.data())
        return;
    FFinder.clear();
    FCallback = nullptr;
}

TTarvisolStationArray TTarvStationMaster::GetAllStations() const {
    QMutexLocker lock(&FLock);
    TTarvisolStationArray stations;
    for (const auto& station : FList)
        stations.push_back(station.get());
    return stations;
}

void TTarvStationMaster::Clear() {
    QMutexLocker lock(&FLock);
    FList.clear();
}

int TTarvStationMaster::Count() const {
    QMutexLocker lock(&FLock);
    return int(FList.size());
}

// Finds the first name not below AName and returns it if equal, else inserts there, which keeps
// the list sorted and free of duplicates. With "alpha" and "gamma" listed, "BETA" goes between
// them and "ALPHA" returns the existing "alpha". The stations are held by pointer, so those handed
// out stay valid when the vector grows, until Clear.
TTarvStation* TTarvStationMaster::GetOrCreate(const QString& AName) {
    QMutexLocker lock(&FLock);
    const auto place = std::lower_bound(FList.begin(), FList.end(), AName, [](const auto& station, const QString& name) {
        return CompareNames(station->ServerName(), name) < 0;
    });
    if (place != FList.end() && CompareNames((*place)->ServerName(), AName) == 0)
        return place->get();
    return FList.insert(place, std::make_unique<TTarvStation>(AName))->get();
}
