#pragma once
// What the station tests share: a local-folder station registered as the one
// in use, the station account in an isolated home, a fixed clock, and the
// whole text of the run's log.

#include "platform/FolderStationFileSystem.h"

#include "ScopedLog.h"
#include "TestSupport.h"

#include <QDateTime>
#include <cstdint>
#include <memory>
#include <vector>

namespace stationtest {

// A folder standing for stations, in use while the object lives, with the
// station "VRNT1-TEST" at 10.20.30.40 and its share folder made.
class FolderStation {
public:
    FolderStation();
    ~FolderStation();

    static QString StationName() { return QStringLiteral("VRNT1-TEST"); }
    static QString Root() { return QStringLiteral("\\\\10.20.30.40\\Tarv_And"); }
    TFolderStationFileSystem& Fs() { return *FFs; }
    // The local folder of a path below the share root ("4.x/...").
    QString Local(const QString& relative) const;

private:
    testsupport::TempDir FDir;
    std::shared_ptr<TFolderStationFileSystem> FFs;
    std::unique_ptr<TRegisteredStationFileSystem> FRegistration;
};

// The clock stands still at the given local time while the object lives.
using FixedClock = testsupport::FixedClock;

// The run's log in a temporary folder; Text() is everything written so far.
using LogCapture = testsupport::ScopedLog;

// One report of a backup or restore thread, as its callback got it.
template <class TType, class TState> struct ThreadReport {
    TType Type;
    TState State;
    int32_t Progress;
};

// The progress values of the interim reports for a state, in order.
template <class TType, class TState>
std::vector<int32_t> InterimProgress(const std::vector<ThreadReport<TType, TState>>& reports, TType interim,
                                     TState state) {
    std::vector<int32_t> values;
    for (const ThreadReport<TType, TState>& report : reports)
        if (report.State == state && report.Type == interim)
            values.push_back(report.Progress);
    return values;
}

} // namespace stationtest
