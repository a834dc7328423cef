#pragma once
// Runs a restore onto a tablet-app stand-in to its end, the app taking one
// step at each wait of the restore, and keeps what the restore reported; and
// snapshots of the tablet's folders to compare before and after.

#include "padlink/UnitRestoreThread.h"
#include "standins/TabletAppSimulator.h"

#include "StationTestSupport.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <functional>
#include <vector>

namespace stationtest {

using RestoreReport = ThreadReport<TRestoreThread::TCallbackType, TRestoreThread::TRestoreState>;

struct RestoreResult {
    bool Ended = false;
    std::vector<RestoreReport> Reports;
    TRestoreThread::TRestoreErrorType Error = TRestoreThread::TRestoreErrorType::retNone;
    QString Message;

    bool Finished() const;
    TRestoreThread::TCallbackType Last() const;
    // The states of the interim reports, each once, in the order first seen.
    std::vector<TRestoreThread::TRestoreState> States() const;
    std::vector<int32_t> Progress(TRestoreThread::TRestoreState state) const;
};

struct RestoreRequest {
    QString Station;
    QString Folder; // the backup folder on the share
    QString Serial = QStringLiteral("TEST0001");
    int32_t VersionCode = 120;
    // Runs on the test's thread with each report, before it is recorded; it
    // may ask the thread to end.
    std::function<void(TRestoreThread&, const RestoreReport&)> OnReport{};
};

RestoreResult RunRestore(standins::TabletAppSimulator& app, const RestoreRequest& request);

// A tablet of that generation and serial (a second-generation model for the
// second generation).
standins::TabletDescription Tablet(standins::TabletGeneration generation, const QString& serial);

// Every file under a folder of the tablet: its on-disk path relative to that
// folder, and its bytes.
using TabletFiles = QMap<QString, QByteArray>;
TabletFiles Snapshot(const standins::TabletAppSimulator& app, const QString& folder);
// The names under a folder of the tablet that the app never sees: what sends
// and restores leave while they work.
QStringList HiddenLeftovers(const standins::TabletAppSimulator& app, const QString& folder);

} // namespace stationtest
