/*
 * Lists the finished backups of one tablet generation on a station from a worker thread, newest
 * first. The run logs in to the station, walks the generation's folders, and hands each one that
 * passes the name, lock and manifest tests to the callback as it is found. A folder that fails a
 * test is passed over, while a failure outside those tests ends the run as failed. The station
 * name, generation and callback are read by the run without a lock, so set them before starting
 * the thread.
 */
#include "padlink/UnitTarvStationDataFinder.h"

#include "Log/UnitCorvelLogFile.h"
#include "padlink/UnitTarvStationUtils.h"
#include "platform/StationFileSystem.h"
#include "platform/SysUtils.h"

#include <algorithm>

namespace {

const QString ClassName = QStringLiteral("TTarvStationDataFinder");
const QString ManifestName = QStringLiteral("complete");
// "yyyymmddhhnnss", the separator the backup writes, then the serial.
constexpr int StampChars = 14;
constexpr char16_t StampSeparator = u'_';
constexpr int MinFolderChars = StampChars + 2;

} // namespace

TTarvStationDataFinder::TTarvStationDataFinder(QObject* AParent) : TThread(AParent) {}

TTarvStationDataFinder::~TTarvStationDataFinder() {
    // The run uses this object's members, so it must have ended before they are destroyed.
    TerminateAndWait();
}

void TTarvStationDataFinder::Report(TCallbackType ct, std::unique_ptr<TTarvStationData> AData) {
    if (!FCallback)
        return;
    Synchronize([&] { FCallback(this, ct, std::move(AData)); });
}

void TTarvStationDataFinder::run() {
    Report(TCallbackType::ctStarted);
    try {
        Execute();
        // Execute returns normally when it is stopped early, so only the flag tells an aborted run
        // from a finished one. Points reported before the stop stay with the receiver.
        Report(Terminated() ? TCallbackType::ctAborted : TCallbackType::ctFinished);
    } catch (const std::exception& e) {
        AddLog(ClassName, Format(u"%s failed.(%s : %s)", {ClassName, ExceptionClassName(e), ExceptionMessage(e)}));
        Report(TCallbackType::ctFailed);
    }
}

void TTarvStationDataFinder::Execute() {
    if (FStationName.isEmpty())
        throw EFinderError(QStringLiteral("StationName is empty."));
    // Stands before the try, so a login that throws is not followed by a Logout. From the try
    // onwards, both ways out log out once.
    TTarvStationUtils::Login(FStationName);
    const std::shared_ptr<TStationFileSystem> fs = StationFileSystem();
    try {
        const QString root = TTarvStationUtils::GetRootPath(FStationName);
        if (!fs->DirectoryExists(root))
            throw ERootNotFound(QStringLiteral("root directory is not found."));
        const QString generation = root + u'\\' + GenerationFolder(FIsPad3);
        if (fs->DirectoryExists(generation)) {
            QStringList folders;
            for (const TStationEntry& entry : fs->ListDirectory(generation))
                if (entry.IsDirectory)
                    folders << generation + u'\\' + entry.Name;
            std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
                return a.compare(b, Qt::CaseInsensitive) < 0;
            });
            // The names begin with the backup time, so walking the ascending order backwards gives
            // the newest first.
            for (auto folder = folders.crbegin(); folder != folders.crend() && !Terminated(); ++folder) {
                const QString name = folder->mid(generation.size() + 1);
                // The length is tested first because name[14] must exist. The shortest name let
                // through has 14 + 1 + 1 = 16 characters: the time, the separator and a serial of
                // one character.
                if (name.size() < MinFolderChars || name[StampChars] != StampSeparator)
                    continue;
                std::unique_ptr<TTarvStationData> data;
                try {
                    const TDateTime stamp = TTarvStationUtils::StrToDateEx(name.left(StampChars));
                    // The time is parsed before the lock is taken, so a name that fails there
                    // leaves nothing to unlock.
                    TTarvStationUtils::LockDirectory(*folder, TTarvStationLockType::ksltBackup, ProbeLockSeconds);
                    try {
                        if (fs->FileExists(*folder + u'\\' + ManifestName))
                            data = std::make_unique<TTarvStationData>(FStationName, *folder,
                                                                      name.mid(StampChars + 1), stamp);
                    } catch (...) {
                        TTarvStationUtils::UnLockDirectory(*folder);
                        throw;
                    }
                    TTarvStationUtils::UnLockDirectory(*folder);
                } catch (const std::exception&) {
                    // Not a backup of ours, held by another PC, or unreadable.
                    continue;
                }
                // Reported outside the inner try and after the unlock: an exception from the
                // receiver ends the search instead of passing for an unreadable folder, and the
                // probe lock is already released when the receiver gets the data.
                if (data)
                    Report(TCallbackType::ctFound, std::move(data));
            }
        }
    } catch (...) {
        TTarvStationUtils::Logout(FStationName);
        throw;
    }
    TTarvStationUtils::Logout(FStationName);
}
