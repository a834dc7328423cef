#pragma once
// Runs a station backup of a tablet-app stand-in to its end, the app taking
// one step at each wait of the backup, and keeps what the backup reported.

#include "padlink/UnitBackupThread.h"
#include "standins/TabletAppSimulator.h"

#include "StationTestSupport.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <tuple>
#include <vector>

namespace stationtest {

using BackupReport = ThreadReport<TBackupThread::TCallbackType, TBackupThread::TBackupState>;

struct BackupResult {
    bool Ended = false;
    std::vector<BackupReport> Reports;
    TBackupThread::TBackupErrorType Error = TBackupThread::TBackupErrorType::netNone;
    QString Message;
    QString Folder; // on the share
    TDateTime Stamp = 0;

    bool Finished() const;
    // The progress values reported for a state, in order.
    std::vector<int32_t> Progress(TBackupThread::TBackupState state) const;
};

struct BackupRequest {
    QString Station;
    QString Serial = QStringLiteral("TEST0001");
    QString Model = QStringLiteral("KYT34");
    int32_t VersionCode = 120;
    // Runs on the test's thread with each report, before it is recorded.
    std::function<void(const BackupReport&)> OnReport{};
    // Given the thread before it starts (it lives until RunBackup returns).
    std::function<void(TBackupThread&)> OnCreated{};
};

BackupResult RunBackup(standins::TabletAppSimulator& app, const BackupRequest& request);

// The MD5 of bytes as 32 lower-case hexadecimal digits.
QByteArray Md5Hex(const QByteArray& bytes);

// A blackboard record of the old layout (version 12), made from a current one.
QByteArray Version12Record();

} // namespace stationtest
