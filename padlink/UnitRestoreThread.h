#pragma once
// The restore of one backup onto the connected tablet: it locks the backup
// folder on the station, reads and checks its manifest "complete" (the hash of
// the file list, every path part by part), checks that every listed file is
// on the station with its size, claims the tablet, has its app write out its
// data, and copies every listed file to the tablet.
//
// Nothing on the tablet changes until every file has arrived whole, so a
// failure, a lost share or a cancel leaves the tablet as it was:
//  - second generation: the files go into "DCIM/TarvCamera_Restore" and
//    "TarvisolPad/Sketchvale_Restore", which replace the app's folders at the
//    end (the old ones renamed aside, then deleted; a failed rename puts back
//    what was renamed), and the app is restarted;
//  - third generation: each file is sent beside its place in "tarvisol" under
//    a name the app ignores (TWPDStorage::TemporarySendName), and only when all
//    have arrived does each take its own name, the old file set aside until
//    all are in place. Folders the restore made go again on failure.

#include "platform/Exceptions.h"
#include "padlink/StationJobThread.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QIODevice;
class TStationFileSystem;
class TStream;
class TTarvStationPad;

class TRestoreThread;
namespace RestoreTypes {
enum class TCallbackType { rctStarted, rctInterim, rctFinished, rctAborted, rctFailed };
enum class TRestoreState {
    rsInitialize,
    rsLockPad,
    rsLockStation,
    rsListupSource,
    rsCheckSource,
    rsScanFile,
    rsDeletePadData,
    rsTrancefer,
    rsRestartPad,
    rsComplete,
    rsFinalize,
};
enum class TRestoreErrorType {
    retNone,
    retPadBussy,
    retPadNotWork,
    retStationLocked,
    retStationLockError,
    retCompleteNotFound,
    retCompleteError,
    retNewVersionData,
    retNoFiles,
    retNotExists,
    retFileSizeError,
    retTempDirError,
    retTranceferFile,
    retFinalizeDirectory,
    retAnother,
};
using TJob = TStationJobThread<TRestoreThread, TCallbackType, TRestoreState, TRestoreErrorType>;
} // namespace RestoreTypes

// Reports go on after a termination request: the form follows the restore
// putting the tablet back.
class TRestoreThread : public RestoreTypes::TJob {
public:
    using TCallbackType = RestoreTypes::TCallbackType;
    using TRestoreState = RestoreTypes::TRestoreState;
    using TRestoreErrorType = RestoreTypes::TRestoreErrorType;

    TARVISOL_EXCEPTION(ERestoreError, Exception);
    TARVISOL_EXCEPTION(ECompleteNotFound, ERestoreError);
    TARVISOL_EXCEPTION(ECompleteError, ERestoreError);
    TARVISOL_EXCEPTION(ENewVersionData, ERestoreError);
    TARVISOL_EXCEPTION(ENoFiles, ERestoreError);
    TARVISOL_EXCEPTION(ENotExists, ERestoreError);
    TARVISOL_EXCEPTION(EFileSizeError, ERestoreError);
    TARVISOL_EXCEPTION(ETempDirError, ERestoreError);
    TARVISOL_EXCEPTION(ETranceferFile, ERestoreError);
    TARVISOL_EXCEPTION(EFinalizeDirectory, ERestoreError);

    // One file of the manifest.
    class TRestoreItem {
    public:
        // APath: the manifest's "path" (forward slashes).
        TRestoreItem(const QString& APath, int64_t ASize);
        // The file under the backup folder, backslash-separated.
        const QString& SourcePath() const { return FSourcePath; }
        // The file on the tablet, beginning with its top folder: each part
        // of SourcePath with the markers of the backup's names turned back.
        const QStringList& DestParts() const { return FDestParts; }
        // DestParts joined by backslashes.
        QString DestPath() const { return FDestParts.join(u'\\'); }
        int64_t Size() const { return FSize; }

    private:
        QString FSourcePath;
        QStringList FDestParts;
        int64_t FSize;
    };

    // The manifest as the restore reads it.
    struct TManifest {
        int64_t PadVersionCode = 0;
        std::vector<TRestoreItem> Items;
        // Station path of a file whose place on the tablet differs from an
        // earlier one's only in letter case (at any level); empty when none.
        QString CaseTwin;
    };

    // Time limits of the run, in seconds.
    static constexpr int StationLockSeconds = 1200;
    static constexpr int PadClaimSeconds = 1200;
    static constexpr int ScanSeconds = 60;
    static constexpr int RestartSeconds = 30;

    explicit TRestoreThread(QObject* AParent = nullptr);
    // Asks the run to end and waits for it.
    ~TRestoreThread() override;

    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    void SetDeviceSerial(const QString& Value) { FDeviceSerial = Value; }
    void SetIspad3(bool Value) { FIspad3 = Value; }
    void SetVersionCode(int32_t Value) { FVersionCode = Value; }
    void SetStationName(const QString& Value) { FStationName = Value; }
    void SetRestoreDirPath(const QString& Value) { FRestoreDirPath = Value; }
    // Terminate asks the run to end: it stops between files and in its waits,
    // and puts the tablet back as it was.


    // The manifest's XML (as CompleteJsonToXml writes it) checked and read:
    // ECompleteError, ENewVersionData or ENoFiles, each naming AManifestPath.
    // A path whose parts are not plain names, that starts outside the
    // generation's data folders or that leads into the hand-shake folder is
    // refused; the camera folder's "deviceInfo" is left out.
    // Read as it streams past; a list of more than CompleteXml::MaxManifestFiles
    // files is refused.
    static TManifest ReadManifestXml(QIODevice& AXml, const QString& AManifestPath, bool AIsPad3,
                                     int32_t AVersionCode);
    static TManifest ReadManifestXml(const QByteArray& AXml, const QString& AManifestPath, bool AIsPad3,
                                     int32_t AVersionCode);

protected:
    void Execute() override;
    QString Failed(const std::exception& AFailure) override;

private:
    // Third generation: a file sent beside its place.
    struct TStaged {
        QString FolderId;
        QString Name;
        QString StagedName;
        QString StagedId{}; // found when it takes its place
        QString AsideId{};  // the old file, set aside
        bool Placed = false;
    };

    void ReadManifest(TStationFileSystem& AFs);
    void CheckSource(TStationFileSystem& AFs);
    void ScanPad(TTarvStationPad& APad);
    void PrepareTargets(TTarvStationPad& APad);
    void CopyItems(TTarvStationPad& APad, TStationFileSystem& AFs);
    void CopyItem(TTarvStationPad& APad, TStationFileSystem& AFs, const TRestoreItem& AItem);
    bool SendItem(TTarvStationPad& APad, TStream& ASource, const TRestoreItem& AItem);
    QString TargetFolder(TTarvStationPad& APad, const QStringList& AFolderParts);
    // The child of that name in a folder: the one of exactly that name, else,
    // unless the manifest has case twins, one that differs in case only.
    QString FindChild(TTarvStationPad& APad, const QString& AParentId, const QString& AName, bool AFolder);
    // Whether the tablet keeps apart two names that differ only in letter
    // case: two folders the app ignores, made in AParentId and taken away.
    bool KeepsCaseApart(TTarvStationPad& APad, const QString& AParentId);
    // Puts the new files in place (AResult) or takes them away again.
    void FinishFolders(TTarvStationPad& APad, bool AResult);
    // The same on a failure, which it must not hide: its own failures are logged.
    void FinishFoldersAfterFailure(TTarvStationPad& APad);
    void RestartPad(TTarvStationPad& APad);
    QString RecreateFolder(TTarvStationPad& APad, const QString& AParentId, const QString& AName);
    void CarryDeviceInfo(TTarvStationPad& APad);
    void Log(const QString& AText);
    void CommitPad3(TTarvStationPad& APad);
    void DiscardPad3(TTarvStationPad& APad);
    void SwapPad2(TTarvStationPad& APad);
    void DiscardPad2(TTarvStationPad& APad);

    QString FDevicePnpId;
    QString FDeviceSerial;
    bool FIspad3 = false;
    int32_t FVersionCode = 0;
    QString FStationName;
    QString FRestoreDirPath;

    std::vector<TRestoreItem> FItems;
    QString FCaseTwin;
    // Third generation: "tarvisol"; second: the two restore folders.
    QString FTarvisolFolderId;
    QString FCameraRestoreId;
    QString FMamezuRestoreId;
    bool FTargetsStarted = false;
    bool FFoldersFinished = false;
    // Folder ids by their path on the tablet (its names, each of which may
    // hold a separator), found or made.
    std::map<QStringList, QString> FFolders;
    std::vector<QString> FCreatedFolders; // third generation: folders the restore made
    std::vector<TStaged> FStaged;
    QString FRunToken;
};
