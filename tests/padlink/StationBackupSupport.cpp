/*
 * Runs a TBackupThread against a simulated tablet in one call and gathers the outcome in a
 * BackupResult. The tablet advances through a static sleep hook, set before the thread exists and
 * emptied after it is gone. Reports arrive through the callback during the run; the error,
 * message, folder and time are copied once it has ended.
 */
#include "StationBackupSupport.h"

#include "kokuban/UnitKokubanDataItem.h"
#include "padlink/UnitTarvStationPad.h"
#include "platform/Stream.h"

#include <QCryptographicHash>

namespace stationtest {

// A thread can also end on an error, so the last report must be ctFinished. The empty check guards
// back().
bool BackupResult::Finished() const {
    return Ended && !Reports.empty() && Reports.back().Type == TBackupThread::TCallbackType::ctFinished;
}

std::vector<int32_t> BackupResult::Progress(TBackupThread::TBackupState state) const {
    return InterimProgress(Reports, TBackupThread::TCallbackType::ctInterim, state);
}

BackupResult RunBackup(standins::TabletAppSimulator& app, const BackupRequest& request) {
    TTarvStationPad::SetSleepProcForTesting([&app](unsigned) { app.Step(); });
    BackupResult result;
    {
        TBackupThread thread;
        thread.SetDevicePnpId(app.PnpId());
        thread.SetDeviceSerial(request.Serial);
        thread.SetDeviceModel(request.Model);
        thread.SetIsPad3(app.Generation() == standins::TabletGeneration::Third);
        thread.SetVersionCode(request.VersionCode);
        thread.SetStationName(request.Station);
        thread.SetCallback([&](TBackupThread*, TBackupThread::TCallbackType type,
                               TBackupThread::TBackupState state, int32_t progress) {
            const BackupReport report{type, state, progress};
            if (request.OnReport)
                request.OnReport(report);
            result.Reports.push_back(report);
        });
        // Comes after the setters, so what it sets on the thread replaces the values above.
        if (request.OnCreated)
            request.OnCreated(thread);
        result.Ended = testsupport::RunToEnd(thread);
        result.Error = thread.ErrorType();
        result.Message = thread.ErrorMessage();
        result.Folder = thread.BackupFolder();
        result.Stamp = thread.BackupDateTime();
    }
    TTarvStationPad::SetSleepProcForTesting({});
    return result;
}

QByteArray Md5Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Cuts 25 bytes (8 + 9 + 8) off the end of a current record. That count fits the data type
// "normal"; a longer text there would leave part of the newer fields behind.
QByteArray Version12Record() {
    TKokubanDataItem item;
    item.SetKokubanType(5);
    item.SetValue(QStringLiteral("locate"), QStringLiteral("No.12"));
    rtl::TMemoryStream stream;
    item.SaveToStream(stream, EncodeDateTime(2023, 5, 1, 10, 0, 0));
    QByteArray bytes = stream.Bytes();
    // Versions 13 and later add the change time (8 bytes), and 14 and later
    // the flagged data-type text "normal" (9 bytes) and another time (8 bytes).
    bytes.chop(8 + 9 + 8);
    // The version, high byte first: 0, 0, 0, 12 reads as 12.
    bytes[0] = 0;
    bytes[1] = 0;
    bytes[2] = 0;
    bytes[3] = 12;
    return bytes;
}

} // namespace stationtest
