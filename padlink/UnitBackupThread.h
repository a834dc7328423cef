#pragma once
// The backup of the tablet app's data folders to a station: a new folder
// "<generation>\<yyyymmddhhnnss>_<serial>" on the share ("4.x" for the third
// generation, "2.x" for the second), every file copied, read back and checked
// by its size and MD5, and the manifest "complete" written last. Only a folder
// with "complete" is offered for a restore; a run that fails or is cancelled
// removes its folder.
//
// Names from the tablet become station names part by part: carriage return,
// line feed and tab become the markers of EncodeBackupPath (the restore turns
// them back), then the tablet facade's plain-name rule applies, so no name
// leaves the backup folder. Files are streamed from the tablet to the station
// whatever their size.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TStationFileSystem;
class TStream;
class TTarvStationPad;

// Carriage return, line feed and tab to "%%__CR__%%", "%%__LF__%%" and
// "%%__Tab__%%", and back; nothing else changes.
QString EncodeBackupPath(const QString& APath);
QString DecodeBackupPath(const QString& APath);

// One file on the tablet.
class TBackupItem {
public:
    // AParts: the path on the tablet from the listed top folder, one name each.
    TBackupItem(QString AObjectId, QStringList AParts, int64_t ASize, TDateTime ALastModified);

    const QString& ObjectId() const { return FObjectId; }
    int64_t Size() const { return FSize; }
    void SetSize(int64_t Value) { FSize = Value; }
    // Backslash-separated, beginning with the top folder's name.
    QString SourcePath() const { return FSourceParts.join(u'\\'); }
    // The path under the backup folder: each name encoded and made plain.
    QString DestPath() const { return FDestParts.join(u'\\'); }
    const QStringList& DestParts() const { return FDestParts; }
    TDateTime LastModified() const { return FLastModified; }
    bool IsSkiped() const { return FIsSkiped; }
    void SetIsSkiped(bool Value) { FIsSkiped = Value; }
    QString SourceFileName() const { return FSourceParts.isEmpty() ? QString() : FSourceParts.last(); }

    // The station name of one tablet name.
    static QString DestName(const QString& ATabletName);

private:
    QString FObjectId;
    QStringList FSourceParts;
    QStringList FDestParts;
    int64_t FSize;
    TDateTime FLastModified;
    bool FIsSkiped = false;
};

// The manifest "complete" and the hash of its file list.
namespace BackupManifest {
inline const QString FileName = QStringLiteral("complete");
struct TFile {
    QString DestPath; // backslashes
    int64_t Size = 0;
};
// The "files" array in the exact JSON form (ASCII): {"path":<DestPath with />,"size":n} each.
QByteArray FilesJson(const std::vector<TFile>& AFiles);
// {"version":2,"device":..,"padversioncode":..,"date":..,"data":{"num":..,"size":..,"hash":..,"files":[..]}}
QByteArray Bytes(const QString& ADeviceModel, int32_t AVersionCode, TDateTime ADate,
                 const std::vector<TFile>& AFiles);
} // namespace BackupManifest

class TBackupThread : public TThread {
public:
    enum class TCallbackType { ctStarted, ctInterim, ctFinished, ctAborted, ctFailed };
    enum class TBackupState { bsInitialize, bsScanFile, bsListupSource, bsCheckDest, bsTrancefer, bsComplete, bsFinalize };
    enum class TBackupErrorType {
        netNone,
        betPadBussy,
        betPadNotWork,
        betStationNotFound,
        betDiskSizeError,
        betStationLocked,
        betStationLockError,
        betCreateDirError,
        betFileImportError,
        betFileExportError,
        betAnother,
    };
    // Runs on the thread that created the backup thread, which waits for it.
    using TCallback =
        std::function<void(TBackupThread* ASender, TCallbackType AType, TBackupState AState, int32_t AProgress)>;

    TARVISOL_EXCEPTION(EBackupError, Exception);
    TARVISOL_EXCEPTION(ELoginError, EBackupError);
    TARVISOL_EXCEPTION(ERootNotFound, EBackupError);
    TARVISOL_EXCEPTION(EDiskSizeError, EBackupError);
    TARVISOL_EXCEPTION(ECreateDirError, EBackupError);
    TARVISOL_EXCEPTION(EFileImportError, EBackupError);
    TARVISOL_EXCEPTION(EFileExportError, EBackupError);

    // Time limits of the run, in seconds.
    static constexpr int PadClaimSeconds = 1200;
    static constexpr int ScanSeconds = 600;
    static constexpr int StationLockSeconds = 600;
    // Room kept free on the station beyond the data.
    static constexpr int64_t SpareBytes = 104857600;

    explicit TBackupThread(QObject* AParent = nullptr);
    ~TBackupThread() override;

    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    void SetDeviceSerial(const QString& Value) { FDeviceSerial = Value; }
    void SetDeviceModel(const QString& Value) { FDeviceModel = Value; }
    void SetIsPad3(bool Value) { FIsPad3 = Value; }
    void SetVersionCode(int32_t Value) { FVersionCode = Value; }
    void SetStationName(const QString& Value) { FStationName = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }

    // Read after the final report.
    TDateTime BackupDateTime() const { return FBackupDateTime; }
    TBackupErrorType ErrorType() const { return FErrorType; }
    const QString& ErrorMessage() const { return FErrorMessage; }
    // The backup folder's path on the share (empty before it was made).
    const QString& BackupFolder() const { return FBackupFolder; }

    // The folder name of a backup: the stamp, "_" and the serial made plain.
    static QString BackupFolderName(TDateTime AStamp, const QString& ASerial);

protected:
    void run() override;

private:
    void Execute();
    void Report(TCallbackType AType, TBackupState AState, int32_t AProgress);
    // Sleeps in 100 ms steps, ending early when asked to terminate.
    void Wait(unsigned AMilliseconds);
    void ScanPad(TTarvStationPad& APad);
    void ListItems(TTarvStationPad& APad);
    void ListFolder(TTarvStationPad& APad, const QString& AFolderId, const QStringList& AParts, bool AFilter);
    void MakeBackupFolder(TStationFileSystem& AFs, const QString& ARoot);
    void CheckFreeSpace(TStationFileSystem& AFs);
    void CopyItems(TTarvStationPad& APad, TStationFileSystem& AFs);
    void CopyItem(TTarvStationPad& APad, TStationFileSystem& AFs, TBackupItem& AItem);
    // Reads the item from the tablet into ATarget with the retries and media
    // scans of a failing read. False when the item was skipped or the run
    // terminated. Raises EFileImportError when it cannot be read at all.
    enum class TReadOutcome { roRead, roSkipped, roTerminated, roTargetFailed };
    TReadOutcome ReadItem(TTarvStationPad& APad, TBackupItem& AItem, class TDigestSink& ATarget);
    void WriteManifest(TStationFileSystem& AFs);
    void RemoveBackupFolder(TStationFileSystem& AFs);

    QString FDevicePnpId;
    QString FDeviceSerial;
    QString FDeviceModel;
    bool FIsPad3 = false;
    int32_t FVersionCode = 0;
    QString FStationName;
    TCallback FCallback;

    TDateTime FBackupDateTime = 0;
    TBackupErrorType FErrorType = TBackupErrorType::netNone;
    QString FErrorMessage;
    QString FBackupFolder;
    bool FBackupFolderMade = false;
    TDateTime FLockWritten = 0;
    std::vector<std::unique_ptr<TBackupItem>> FItems;
};
