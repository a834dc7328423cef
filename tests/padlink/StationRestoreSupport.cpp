/*
 * Runs a TRestoreThread against a simulated tablet and offers ways to inspect the outcome. Two
 * static sleep hooks, one for the station pad and one for the WPD storage code, step the tablet
 * while the restore waits. Reports are collected through the callback as the thread runs, and the
 * error and message are read before it is destroyed. Separate helpers walk the tablet's folder on
 * disk to compare its files or find temporary names left behind.
 */
#include "StationRestoreSupport.h"

#include "WPD/WPDStorage.h"
#include "padlink/UnitTarvStationPad.h"
#include "platform/FolderDevice.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>

namespace stationtest {

bool RestoreResult::Finished() const {
    return Ended && Last() == TRestoreThread::TCallbackType::rctFinished;
}

// With no reports this gives rctStarted, so that value does not prove a start was reported. It
// also keeps Finished() false for an empty list.
TRestoreThread::TCallbackType RestoreResult::Last() const {
    return Reports.empty() ? TRestoreThread::TCallbackType::rctStarted : Reports.back().Type;
}

// Lists each state once, in the order of its first interim report: states A, A, B, A give A, B.
// Other report types are skipped.
std::vector<TRestoreThread::TRestoreState> RestoreResult::States() const {
    std::vector<TRestoreThread::TRestoreState> states;
    for (const RestoreReport& report : Reports)
        if (report.Type == TRestoreThread::TCallbackType::rctInterim &&
            std::find(states.begin(), states.end(), report.State) == states.end())
            states.push_back(report.State);
    return states;
}

std::vector<int32_t> RestoreResult::Progress(TRestoreThread::TRestoreState state) const {
    return InterimProgress(Reports, TRestoreThread::TCallbackType::rctInterim, state);
}

standins::TabletDescription Tablet(standins::TabletGeneration generation, const QString& serial) {
    standins::TabletDescription d;
    d.Generation = generation;
    d.Serial = serial;
    // Other generations keep the description's default model.
    if (generation == standins::TabletGeneration::Second)
        d.Model = QStringLiteral("TAB-A03-BR3");
    return d;
}

RestoreResult RunRestore(standins::TabletAppSimulator& app, const RestoreRequest& request) {
    TTarvStationPad::SetSleepProcForTesting([&app](unsigned) { app.Step(); });
    // Waits in the storage code go through this second hook; without it the tablet would not step
    // during them.
    TWPDStorageUtils::SetSleepProcForTesting([&app](unsigned) { app.Step(); });
    RestoreResult result;
    {
        TRestoreThread thread;
        thread.SetDevicePnpId(app.PnpId());
        thread.SetDeviceSerial(request.Serial);
        thread.SetIspad3(app.Generation() == standins::TabletGeneration::Third);
        thread.SetVersionCode(request.VersionCode);
        thread.SetStationName(request.Station);
        thread.SetRestoreDirPath(request.Folder);
        thread.SetCallback([&](TRestoreThread* sender, TRestoreThread::TCallbackType type,
                               TRestoreThread::TRestoreState state, int32_t progress) {
            const RestoreReport report{type, state, progress};
            // The sender is passed on so that a test can act on the running thread from inside a
            // report.
            if (request.OnReport)
                request.OnReport(*sender, report);
            result.Reports.push_back(report);
        });
        result.Ended = testsupport::RunToEnd(thread);
        result.Error = thread.ErrorType();
        result.Message = thread.ErrorMessage();
    }
    // Both hooks hold a reference to app, so they must be emptied before the caller can destroy
    // it.
    TTarvStationPad::SetSleepProcForTesting({});
    TWPDStorageUtils::SetSleepProcForTesting({});
    return result;
}

// Keys are paths relative to the folder, which lets two tablets with different roots be compared.
// They stay in their on-disk form, and empty folders leave no entry.
TabletFiles Snapshot(const standins::TabletAppSimulator& app, const QString& folder) {
    TabletFiles files;
    const QString root = app.Path(folder);
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), testsupport::ReadFileBytes(path));
    }
    return files;
}

// Folders are checked as well as files. The name is decoded for the test, but the path returned is
// the on-disk one. Suffixes match by case: "a_Temp" is listed, "a_temp" is not on that ground.
QStringList HiddenLeftovers(const standins::TabletAppSimulator& app, const QString& folder) {
    QStringList names;
    const QString root = app.Path(folder);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = TFolderDevice::DecodeName(it.fileName());
        if (TWPDStorage::IsTemporarySendName(name) || name.endsWith(QStringLiteral("_Restore")) ||
            name.endsWith(QStringLiteral("_Temp")))
            names << QDir(root).relativeFilePath(path);
    }
    return names;
}

} // namespace stationtest
