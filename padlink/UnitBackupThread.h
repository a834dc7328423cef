#pragma once
// The backup of the tablet app's data folders to a station: a new folder
// "<generation>\<yyyymmddhhnnss>_<serial>" on the share ("4.x" for the third
// generation, "2.x" for the second), every file copied, read back and checked
// by its size and MD5, and the manifest "complete" written last. Only a folder
// with "complete" is offered for a restore; a run that fails or is cancelled
// removes its folder.
//
// Names from the tablet become station names part by part by the reversible
// rule of EncodeBackupName, so no name leaves the backup folder, every name
// is one the share holds, and the restore gets every tablet name back. Files
// are streamed from the tablet to the station whatever their size, never more
// than the tablet announced.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "padlink/StationJobThread.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TBackgroundMD5;
class TStationFileSystem;
class TStream;
class TTarvStationPad;

// The station name of one tablet name, and back. Every character the share
// holds stays as it is; the others become markers "%%__<token>__%%": carriage
// return, line feed and tab the markers "CR", "LF" and "Tab" that backups have
// always carried, every other one its UTF-16 code unit in upper-case
// hexadecimal (two digits below U+0100, else four): the characters below
// U+0020, / \ : * ? " < > |, half a surrogate pair, and the dots of "." and
// "..". A "%" that begins "%%__" is written as "%%__25__%%", so a tablet name
// that reads like a marker comes back as it was. An empty name becomes "_".
// ALetters: positions in the name whose character is written as a marker too
// (names a share would take for one another are told apart that way).
QString EncodeBackupName(const QString& ATabletName, const QList<qsizetype>& ALetters = {});
// Markers back to their characters; any other text stays as it is.
QString DecodeBackupName(const QString& AStationName);
// EncodeBackupName of each part of a backslash-separated path.
QString EncodeBackupPath(const QString& APath);
// The markers of a path back to their characters (the result may hold
// separators that were part of a name: split a path before decoding it).
QString DecodeBackupPath(const QString& APath);

// The station names of one backup's files. Within a folder a share keeps
// apart only names that differ in more than letter case, so a name whose
// folded form is taken there (IMG.jpg after img.jpg, or a folder and a file)
// has letters written as markers until it is free; the first name keeps its
// own form. The same tablet folder always gets the same station folder.
class TBackupNames {
public:
    // AParts: a tablet path from its top folder; gives its station parts.
    QStringList StationParts(const QStringList& AParts);

private:
    struct TFolder {
        QHash<QString, QString> Names; // tablet name -> station name
        QSet<QString> Taken;           // station names, case folded
    };
    QString Place(TFolder& AFolder, const QString& ATabletName);

    QHash<QString, TFolder> FFolders; // by the station path of the folder
};

// One file on the tablet.
class TBackupItem {
public:
    // AParts: the path on the tablet from the listed top folder, one name
    // each; ADestParts: the station names of those parts.
    TBackupItem(QString AObjectId, QStringList AParts, QStringList ADestParts, int64_t ASize,
                TDateTime ALastModified);

    const QString& ObjectId() const { return FObjectId; }
    int64_t Size() const { return FSize; }
    void SetSize(int64_t Value) { FSize = Value; }
    // Backslash-separated, beginning with the top folder's name.
    QString SourcePath() const { return FSourceParts.join(u'\\'); }
    // The path under the backup folder, one station name each.
    QString DestPath() const { return FDestParts.join(u'\\'); }
    const QStringList& DestParts() const { return FDestParts; }
    TDateTime LastModified() const { return FLastModified; }
    bool IsSkiped() const { return FIsSkiped; }
    void SetIsSkiped(bool Value) { FIsSkiped = Value; }
    QString SourceFileName() const { return FSourceParts.isEmpty() ? QString() : FSourceParts.last(); }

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

class TBackupThread;
namespace BackupTypes {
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
using TJob = TStationJobThread<TBackupThread, TCallbackType, TBackupState, TBackupErrorType>;
} // namespace BackupTypes

class TBackupThread : public BackupTypes::TJob {
public:
    using TCallbackType = BackupTypes::TCallbackType;
    using TBackupState = BackupTypes::TBackupState;
    using TBackupErrorType = BackupTypes::TBackupErrorType;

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

    // Read after the final report (with ErrorType and ErrorMessage).
    TDateTime BackupDateTime() const { return FBackupDateTime; }
    // The backup folder's path on the share (empty before it was made).
    const QString& BackupFolder() const { return FBackupFolder; }

    // The folder name of a backup: the stamp, "_" and the serial made plain.
    static QString BackupFolderName(TDateTime AStamp, const QString& ASerial);

protected:
    void Execute() override;
    QString Failed(const std::exception& AFailure) override;

private:
    void ScanPad(TTarvStationPad& APad);
    void ListItems(TTarvStationPad& APad);
    void ListFolder(TTarvStationPad& APad, const QString& AFolderId, const QStringList& AParts, bool AFilter);
    void MakeBackupFolder(TStationFileSystem& AFs, const QString& ARoot);
    void CheckFreeSpace(TStationFileSystem& AFs);
    struct TCopyRun;
    void CopyItems(TTarvStationPad& APad, TStationFileSystem& AFs);
    void CopyItem(TTarvStationPad& APad, TCopyRun& ARun, TBackupItem& AItem);
    // Writes the item to ADest from attempt AFirstAttempt on and reads it
    // back; with AMayDefer the read-back is judged by Settle, later. False
    // when the run was terminated first.
    bool WriteItem(TTarvStationPad& APad, TCopyRun& ARun, TBackgroundMD5& ASent, TBackgroundMD5& AStored,
                   TBackupItem& AItem, const QString& ADest, bool AIsRecord, std::optional<QByteArray>& AHeld,
                   int AFirstAttempt, bool AMayDefer);
    // Judges the file read back last, writing it again when the station holds
    // something else, then gives the progress report held back for it.
    void Settle(TTarvStationPad& APad, TCopyRun& ARun);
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

    TDateTime FBackupDateTime = 0;
    QString FBackupFolder;
    bool FBackupFolderMade = false;
    TDateTime FLockWritten = 0;
    std::vector<std::unique_ptr<TBackupItem>> FItems;
    TBackupNames FNames;
};
