/*
 * Copies a tablet's files into a new folder on the station's share, proves each copy by its MD5
 * and closes the backup with a JSON manifest. Execute sets the order: lock the tablet, scan and
 * list it, make and lock the station folder, copy, write the manifest, and undo the locks and
 * login on the way out. A file runs from the tablet through TDigestSink into the station file and
 * a hashing thread at once, and is then read back through a second one. The verdict on that
 * read-back waits in TCopyRun until Settle, normally while the next file is already under way.
 * TBackupNames gives each listed file a station name the share can hold, apart from others that
 * differ just in case.
 */
#include "padlink/UnitBackupThread.h"

#include "Log/UnitCorvelLogFile.h"
#include "foundation/UnitMD5.h"
#include "WPD/WPDStorage.h"
#include "kokuban/UnitKokubanDataItem.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitTarvStationPad.h"
#include "padlink/UnitTarvStationUtils.h"
#include "platform/Json.h"
#include "platform/StationFileSystem.h"
#include "platform/SysUtils.h"

#include <QCryptographicHash>

namespace {

namespace Text {
const char16_t* const LoginFailed = u"Login failed.(%s:%s)";
const char16_t* const RootNotFound = u"root directory is not exists.(%s)";
const char16_t* const CreateDirFailed = u"can not create directory. (%s)";
const char16_t* const NoFreeSpace = u"can not check free space";
const char16_t* const NotEnoughSpace = u"not enough disk size.";
const char16_t* const ImportFailed = u"file import failed.(%s)";
const char16_t* const ExportFailed = u"file export failed.(%s)";
const char16_t* const RetryGetFile = u"retry get file : retryCount=%d : objectID=%s";
const char16_t* const GetFileFailed = u"get file failed. (objectID=%s : %s raised : %s)";
const char16_t* const ExecuteFailed = u"%s.Execute failed.(%s:%s)";
const char16_t* const KdNotConverted = u"KokubanData.kd copied as it is. (%s : %s raised : %s)";
const char16_t* const LockNotRenewed = u"station lock not renewed. (%s)";
const char16_t* const TooLong = u"the tablet sends more than it announced.";
const char16_t* const LongerThanAnnounced = u"get file failed. (objectID=%s : more than %d bytes)";
const char16_t* const NameTaken = u"no station name left for the tablet name. (%s)";
} // namespace Text

const QString ClassName = QStringLiteral("TBackupThread");
const QString Pad3Generation = QStringLiteral("4.x");
const QString Pad2Generation = QStringLiteral("2.x");
const QString KokubanDataFile = QStringLiteral("KokubanData.kd");
// Files a backup may go without: when the reads of one of these are used up, ReadItem marks it
// skipped, where another file would end the run with EFileImportError.
const QStringList WalFiles = {QStringLiteral("kokubandata-wal"), QStringLiteral("koujidata-wal")};

// Attempts are counted within a pass. A Pad3 file gets up to 6 x 6 = 36 reads, with a media scan
// asked for between passes; on the other tablets the first failed pass is the last, so 6 reads.
constexpr int ReadAttempts = 6;
constexpr int ReadPasses = 6;
constexpr unsigned ReadRetryWaitMs = 5000;
// Counts the writes of one file over its whole life: a copy that Settle finds wrong goes on from
// the attempt that wrote it and does not start at 1 again.
constexpr int WriteAttempts = 5;
constexpr unsigned WriteRetryWaitMs = 100;
// A blackboard record is small; a larger "KokubanData.kd" is copied as it is.
constexpr int64_t MaxKokubanRecordBytes = 64 * 1024 * 1024;
// What a tablet may send beyond the size it announced before the read stops.
constexpr int64_t ReadMarginBytes = 1024 * 1024;
// TDateTime counts in days, so a difference of two times is multiplied by this to compare it with
// a lock term in seconds.
constexpr double SecondsPerDay = 86400.0;

QString T(const char16_t* text) {
    return QString::fromUtf16(text);
}

QString Md5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

} // namespace

// The station file an item is read into: every byte goes on to the station,
// is counted and handed to the hashing thread, and a blackboard record is also
// kept in memory. A write the station refuses marks the sink, so the read
// stops and the failure counts as the station's, not the tablet's. A tablet
// that sends more than ALimit bytes is stopped there: the read fails as one of
// the wrong size.
class TDigestSink : public TStream {
public:
    TDigestSink(TStream& ATarget, TBackgroundMD5& AHash, bool AKeepBytes, int64_t ALimit)
        : FTarget(ATarget), FHash(AHash), FKeepBytes(AKeepBytes), FLimit(ALimit) {}

    // The sink is there to be written to; a reader finds it at its end.
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        // Checked before the piece is hashed or written, so a refused piece leaves no trace in
        // either. A file announced with 100 bytes has a limit of 100 + 1048576 = 1048676: exactly
        // that many pass, one more throws.
        if (count > FLimit - FCount) {
            FOverrun = true;
            throw EWriteError(T(Text::TooLong));
        }
        // Hashed while the station takes the bytes.
        FHash.Add(buffer, count);
        // Set before the write, because a write that fails half-way may still have left bytes that
        // Reset has to cut off.
        FTargetWritten = true;
        try {
            FTarget.WriteBuffer(buffer, count);
        } catch (const std::exception&) {
            FTargetFailed = true;
            throw;
        }
        // Counted after the station took the piece, so the count that ReadItem compares with the
        // announced size holds no refused bytes.
        FCount += count;
        // Once a piece would pass the limit, keeping is switched off for the rest of the sink's
        // life, also across Reset, so Bytes never hands out a file with a gap.
        if (FKeepBytes && FBytes.size() + count <= MaxKokubanRecordBytes)
            FBytes.append(static_cast<const char*>(buffer), qsizetype(count));
        else
            FKeepBytes = false;
        return count;
    }
    // Going back to the start after bytes have arrived means the reader begins again, so the file
    // is emptied. Other seeks move nothing and merely tell the count, which serves as position and
    // size alike.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (origin == TSeekOrigin::soBeginning && offset == 0 && FCount > 0)
            Reset();
        return FCount;
    }
    // A size announced in advance is ignored, as the file grows with the writes; zero alone has an
    // effect.
    void SetSize(int64_t newSize) override {
        if (newSize == 0)
            Reset();
    }
    int64_t GetSize() override { return FCount; }

    // Back to an empty file for the next attempt (a file still empty is not
    // asked to shrink: that would be one more request to the station).
    void Reset() {
        // A station that fails here does not throw but marks the sink, and ReadItem looks at that
        // mark after the read. The hash, count and kept bytes start afresh either way.
        try {
            if (FTargetWritten) {
                FTarget.SetSize(0);
                FTarget.SetPosition(0);
                FTargetWritten = false;
            }
        } catch (const std::exception&) {
            FTargetFailed = true;
        }
        FHash.Reset();
        FCount = 0;
        FBytes.clear();
    }

    // Never cleared: after a station failure WriteItem drops this sink and opens the file again
    // with a new one.
    bool TargetFailed() const { return FTargetFailed; }
    // Whether the tablet sent too much since ClearOverrun (a read that fails
    // rewinds the sink, so this outlives Reset).
    bool Overrun() const { return FOverrun; }
    void ClearOverrun() { FOverrun = false; }
    int64_t Count() const { return FCount; }
    // The whole file, when it was kept.
    const QByteArray* Bytes() const { return FKeepBytes ? &FBytes : nullptr; }

private:
    TStream& FTarget;
    TBackgroundMD5& FHash;
    bool FKeepBytes;
    int64_t FLimit;
    bool FOverrun = false;
    int64_t FCount = 0;
    QByteArray FBytes;
    bool FTargetWritten = false;
    bool FTargetFailed = false;
};

// What the copy of one backup keeps from file to file: the folders made on the
// share, and the two hashing threads, one for the bytes sent and one for the
// bytes read back, each busy while the next bytes move.
// A file's read-back is judged one file late: the last of its bytes are
// hashed while the next file is sent, and a copy found wrong is written again
// before the next file is read back.
struct TBackupThread::TCopyRun {
    explicit TCopyRun(TStationFileSystem& AFs) : Fs(AFs), Folders(AFs) {}
    // A file read back whose digest the Stored thread is still taking.
    struct TCheck {
        // Points into FItems, which owns the item and does not change during the copy.
        TBackupItem* Item;
        QString Dest;
        bool IsRecord;
        // The bytes of a blackboard record to write again from memory; without a value, a repeat
        // reads the tablet once more.
        std::optional<QByteArray> Held;
        // Taken before the check is put off, because the next file reuses the Sent thread.
        QString Digest;
        // The attempt that wrote this copy; Settle continues with the one after it.
        int Attempt;
    };
    TStationFileSystem& Fs;
    TStationFolders Folders;
    TBackgroundMD5 Sent;
    // Holds the digest of the pending file until Settle has compared it, so it must not be reset
    // while Pending has a value.
    TBackgroundMD5 Stored;
    // One file at most: WriteItem calls Settle, which empties this, before it puts the next one
    // in.
    std::optional<TCheck> Pending;
    // The progress of the file after it, reported once it is judged good.
    std::optional<int32_t> DueProgress;
};

namespace {

const QString MarkerOpen = QStringLiteral("%%__");
const QString MarkerClose = QStringLiteral("__%%");
// The markers backups have always written, by name.
const std::pair<char16_t, const char16_t*> NamedMarkers[] = {{u'\r', u"CR"}, {u'\n', u"LF"}, {u'\t', u"Tab"}};

// A character becomes its hex code between the markers, padded to two digits below U+0100 and to
// four from there on: '?' gives %%__3F__%%, U+0001 gives %%__01__%% and a lone U+D83D gives
// %%__D83D__%%. Line feed has a name and gives %%__LF__%%.
QString Marker(char16_t AUnit) {
    for (const auto& [unit, token] : NamedMarkers)
        if (unit == AUnit)
            return MarkerOpen + QString::fromUtf16(token) + MarkerClose;
    return MarkerOpen + QString::number(AUnit, 16).toUpper().rightJustified(AUnit < 0x100 ? 2 : 4, u'0') +
           MarkerClose;
}

// Whether the share holds the character at APos of the name as it is.
bool IsStationChar(const QString& AName, qsizetype APos) {
    // Control characters and those Windows forbids in file names are refused. Half of a surrogate
    // pair passes if its partner stands next to it, so an emoji stays as it is while a stray half
    // becomes a marker.
    const char16_t u = AName[APos].unicode();
    if (u < 0x20 || QStringView(u"/\\:*?\"<>|").contains(QChar(u)))
        return false;
    if (QChar::isHighSurrogate(u))
        return APos + 1 < AName.size() && QChar::isLowSurrogate(AName[APos + 1].unicode());
    if (QChar::isLowSurrogate(u))
        return APos > 0 && QChar::isHighSurrogate(AName[APos - 1].unicode());
    return true;
}

// The character of the marker at APos of a station name and its length.
std::optional<std::pair<char16_t, qsizetype>> MarkerAt(const QString& AName, qsizetype APos) {
    // The length spans both delimiters, so the caller can step over the marker: for %%__3F__%% at
    // position 0 the token starts at 4, the close is found at 6 and the length is 6 + 4 = 10.
    if (!QStringView(AName).mid(APos).startsWith(MarkerOpen))
        return std::nullopt;
    const qsizetype start = APos + MarkerOpen.size();
    const qsizetype close = AName.indexOf(MarkerClose, start);
    if (close < 0)
        return std::nullopt;
    const QString token = AName.mid(start, close - start);
    const qsizetype length = close + MarkerClose.size() - APos;
    for (const auto& [unit, name] : NamedMarkers)
        if (token == QString::fromUtf16(name))
            return std::make_pair(unit, length);
    // Only the form the encoding writes: upper-case digits, two below U+0100, else four.
    if (token.size() != 2 && token.size() != 4)
        return std::nullopt;
    for (const QChar c : token)
        if (!(c >= u'0' && c <= u'9') && !(c >= u'A' && c <= u'F'))
            return std::nullopt;
    const auto unit = char16_t(token.toUInt(nullptr, 16));
    // Refuses a width the encoding would not write: 003F is below U+0100 and should have two
    // digits, so %%__003F__%% stays plain text.
    if ((unit < 0x100) != (token.size() == 2))
        return std::nullopt;
    return std::make_pair(unit, length);
}

} // namespace

// ALetters lists positions to write as markers although the share could hold them; Place uses it
// to tell names apart that differ just in case. An empty name becomes "_", which decodes to "_"
// and not back to an empty name.
QString EncodeBackupName(const QString& ATabletName, const QList<qsizetype>& ALetters) {
    if (ATabletName.isEmpty())
        return QStringLiteral("_");
    // These two would mean the folder itself and its parent, so their dots are written as markers:
    // "." gives %%__2E__%%.
    const bool dots = ATabletName == u"." || ATabletName == u"..";
    QString name;
    name.reserve(ATabletName.size());
    for (qsizetype i = 0; i < ATabletName.size(); ++i) {
        const char16_t u = ATabletName[i].unicode();
        // A tablet name that already looks like a marker must survive decoding, so its first
        // percent sign is encoded: %%__3F__%% becomes %%__25__%%%__3F__%%. Decoding turns the
        // first ten characters into '%' and finds no marker in the rest, which restores the name.
        const bool markerLike = u == u'%' && QStringView(ATabletName).mid(i).startsWith(MarkerOpen);
        if (dots || markerLike || !IsStationChar(ATabletName, i) || ALetters.contains(i))
            name += Marker(u);
        else
            name += QChar(u);
    }
    return name;
}

QString DecodeBackupName(const QString& AStationName) {
    QString name;
    name.reserve(AStationName.size());
    for (qsizetype i = 0; i < AStationName.size();) {
        // A marker that MarkerAt does not accept is no error: its characters are copied one by one
        // like other text.
        if (const auto marker = MarkerAt(AStationName, i)) {
            name += QChar(marker->first);
            i += marker->second;
            continue;
        }
        name += AStationName[i++];
    }
    return name;
}

// Encodes part by part so that the separators stay. An empty part, as between two backslashes in a
// row, becomes "_". Names that differ in case alone are not told apart here; TBackupNames does
// that.
QString EncodeBackupPath(const QString& APath) {
    QStringList parts = APath.split(u'\\');
    for (QString& part : parts)
        part = EncodeBackupName(part);
    return parts.join(u'\\');
}

QString DecodeBackupPath(const QString& APath) {
    // The path can be decoded in one go because a backslash is no hex digit: a token that reaches
    // across a separator is never taken for a marker.
    return DecodeBackupName(APath);
}

QStringList TBackupNames::StationParts(const QStringList& AParts) {
    QStringList station;
    // Each part is placed in the folder made of the station names before it. Folder names are
    // remembered like file names, so the files of one tablet folder end up in one station folder.
    for (const QString& part : AParts)
        station << Place(FFolders[station.join(u'\\')], part);
    return station;
}

// Gives a tablet name its station name within one folder and remembers it, so asking again gives
// the same answer. Taken holds the case-folded station names. After "Ab", the name "aB" folds to
// the same "ab" and is refused as it is; with its first letter as a marker it becomes %%__61__%%B,
// which is free.
QString TBackupNames::Place(TFolder& AFolder, const QString& ATabletName) {
    const auto known = AFolder.Names.constFind(ATabletName);
    if (known != AFolder.Names.cend())
        return *known;
    QList<qsizetype> letters;
    // A letter here is a character whose upper and lower case differ, as marking others would not
    // help against a clash of case.
    for (qsizetype i = 0; i < ATabletName.size(); ++i)
        if (ATabletName[i].toLower() != ATabletName[i].toUpper())
            letters << i;
    // Its own form first, then one letter as a marker, then more and more of them.
    std::vector<QList<qsizetype>> tries{{}};
    for (const qsizetype letter : letters)
        tries.push_back({letter});
    // Starts at 2 because single letters were added above. A name with three letters has 1 + 3 + 2
    // = 6 forms to try, a name without letters just its own.
    for (qsizetype count = 2; count <= letters.size(); ++count)
        tries.push_back(letters.mid(0, count));
    for (const QList<qsizetype>& marked : tries) {
        const QString name = EncodeBackupName(ATabletName, marked);
        const QString folded = name.toCaseFolded();
        if (AFolder.Taken.contains(folded))
            continue;
        AFolder.Taken.insert(folded);
        AFolder.Names.insert(ATabletName, name);
        return name;
    }
    throw TBackupThread::EBackupError(Format(Text::NameTaken, {ATabletName}));
}

// AParts are the names on the tablet, for reading and messages; ADestParts are the station names.
// The size is first the one the tablet announced, and WriteItem replaces it when a record is
// converted.
TBackupItem::TBackupItem(QString AObjectId, QStringList AParts, QStringList ADestParts, int64_t ASize,
                         TDateTime ALastModified)
    : FObjectId(std::move(AObjectId)), FSourceParts(std::move(AParts)), FDestParts(std::move(ADestParts)),
      FSize(ASize), FLastModified(ALastModified) {}

namespace BackupManifest {

namespace {
// Serves both the hash and the "files" entry of the manifest, so both list the same files in the
// same order. Paths are written with forward slashes.
std::unique_ptr<TJSONArray> FilesArray(const std::vector<TFile>& AFiles) {
    auto files = std::make_unique<TJSONArray>();
    for (const TFile& file : AFiles) {
        auto entry = std::make_unique<TJSONObject>();
        QString path = file.DestPath;
        path.replace(u'\\', u'/');
        entry->AddPair(QStringLiteral("path"), path);
        entry->AddPair(QStringLiteral("size"), file.Size);
        files->Add(std::move(entry));
    }
    return files;
}
} // namespace

QByteArray FilesJson(const std::vector<TFile>& AFiles) {
    return FilesArray(AFiles)->ToJSON().toLatin1();
}

// The hash covers the file list, not the contents of the files: it is the MD5 in lower-case hex of
// what FilesJson returns. Files of 100 and 50 bytes give a "num" of 2 and a "size" of 150.
QByteArray Bytes(const QString& ADeviceModel, int32_t AVersionCode, TDateTime ADate, const std::vector<TFile>& AFiles) {
    int64_t total = 0;
    for (const TFile& file : AFiles)
        total += file.Size;
    auto data = std::make_unique<TJSONObject>();
    data->AddPair(QStringLiteral("num"), int64_t(AFiles.size()));
    data->AddPair(QStringLiteral("size"), total);
    data->AddPair(QStringLiteral("hash"),
                  QString::fromLatin1(QCryptographicHash::hash(FilesJson(AFiles), QCryptographicHash::Md5).toHex()));
    data->AddPair(QStringLiteral("files"), FilesArray(AFiles));

    TJSONObject manifest;
    manifest.AddPair(QStringLiteral("version"), 2);
    manifest.AddPair(QStringLiteral("device"), ADeviceModel);
    manifest.AddPair(QStringLiteral("padversioncode"), AVersionCode);
    // In this format mm is the month and nn the minutes.
    manifest.AddPair(QStringLiteral("date"), FormatDateTime(u"yyyymmddhhnnss", ADate));
    manifest.AddPair(QStringLiteral("data"), std::move(data));
    return manifest.ToJSON().toLatin1();
}

} // namespace BackupManifest

TBackupThread::TBackupThread(QObject* AParent)
    : BackupTypes::TJob(AParent, ClassName,
                        {TCallbackType::ctStarted, TCallbackType::ctFinished, TCallbackType::ctAborted,
                         TCallbackType::ctFailed, TBackupState::bsInitialize, TBackupState::bsFinalize,
                         false}) {}

TBackupThread::~TBackupThread() {
    // Ends the thread while the members Execute works on still exist; by the time a base class
    // destructor runs they are gone.
    TerminateAndWait();
}

QString TBackupThread::BackupFolderName(TDateTime AStamp, const QString& ASerial) {
    QString name = TWPDStorage::PlainFileName(FormatDateTime(u"yyyymmddhhnnss", AStamp) + u'_' + ASerial);
    // The restore-point search reads the serial from the name as it stands.
    for (qsizetype i = 0; i < name.size(); ++i)
        if (!IsStationChar(name, i))
            name[i] = u'_';
    return name;
}

// Sorts the failure into an error type for the caller, betAnother when none of the listed classes
// fits. The message is kept bare in FErrorMessage, while the returned text adds the class names.
QString TBackupThread::Failed(const std::exception& AFailure) {
    using enum BackupTypes::TBackupErrorType;
    FErrorType = FailureType(AFailure,
                             {FailureOf<ETarvStationPadBussy>(betPadBussy),
                              FailureOf<ETarvStationPadNotWork>(betPadNotWork),
                              FailureOf<ERootNotFound>(betStationNotFound),
                              FailureOf<EDiskSizeError>(betDiskSizeError),
                              FailureOf<ECreateDirError>(betCreateDirError),
                              FailureOf<ETarvStationLocked>(betStationLocked),
                              FailureOf<ETarvStationLockError>(betStationLockError),
                              FailureOf<EFileImportError>(betFileImportError),
                              FailureOf<EFileExportError>(betFileExportError)},
                             betAnother);
    FErrorMessage = ExceptionMessage(AFailure);
    return Format(Text::ExecuteFailed, {ClassName, ExceptionClassName(AFailure), FErrorMessage});
}

void TBackupThread::Execute() {
    auto pad = std::make_unique<TTarvStationPad>(FDevicePnpId, FDeviceSerial, FIsPad3);
    pad->FindPadFolders(false);
    // Taken outside the try block: when the lock is refused, there is none to release and the
    // exception leaves directly.
    pad->LockTarvisolPad(TPadLockType::pltBackup, PadClaimSeconds);
    bool result = false;
    try {
        ScanPad(*pad);
        pad->FindPadFolders(true);
        Report(TCallbackType::ctInterim, TBackupState::bsListupSource, 0);
        ListItems(*pad);

        Report(TCallbackType::ctInterim, TBackupState::bsCheckDest, 0);
        const QString root = TTarvStationUtils::GetRootPath(FStationName);
        // Still outside the inner blocks, so a refused login releases the tablet without a Logout.
        if (!TTarvStationUtils::Login(FStationName))
            throw ELoginError(Format(Text::LoginFailed, {FStationName, root}));
        const std::shared_ptr<TStationFileSystem> fs = StationFileSystem();
        try {
            // Two nested blocks fix the order of undoing: the folder is deleted while the login
            // still stands, then the login is given up.
            try {
                MakeBackupFolder(*fs, root);
                CheckFreeSpace(*fs);
                TTarvStationUtils::LockDirectory(FBackupFolder, TTarvStationLockType::ksltBackup, StationLockSeconds);
                // Starts the clock by which CopyItems renews the folder lock.
                FLockWritten = Now();
                Report(TCallbackType::ctInterim, TBackupState::bsTrancefer, 0);
                CopyItems(*pad, *fs);
                Report(TCallbackType::ctInterim, TBackupState::bsComplete, 0);
                // A stop is no exception: the copy just returns early, so this test keeps a
                // partial backup from getting a manifest.
                if (!Terminated())
                    WriteManifest(*fs);
            } catch (...) {
                // Does nothing when the failure came before the folder was made.
                RemoveBackupFolder(*fs);
                throw;
            }
            TTarvStationUtils::UnLockDirectory(FBackupFolder);
            // A stopped run comes through here, not through the handlers, so its folder is deleted
            // at this point.
            if (Terminated())
                RemoveBackupFolder(*fs);
        } catch (...) {
            TTarvStationUtils::Logout(FStationName);
            throw;
        }
        TTarvStationUtils::Logout(FStationName);
        result = !Terminated();
    } catch (...) {
        // A failure to unlock is logged and goes no further, so the rethrow below still carries
        // the failure that ended the backup.
        try {
            pad->UnLockTarvisolPad(false);
        } catch (const std::exception& e) {
            AddErrorLog(ClassName + QStringLiteral(".UnLockTarvisolPad"), e);
        }
        throw;
    }
    pad->UnLockTarvisolPad(result);
}

void TBackupThread::ScanPad(TTarvStationPad& APad) {
    Report(TCallbackType::ctInterim, TBackupState::bsScanFile, 0);
    ScanPadFiles(
        APad, ScanSeconds, [this] { return !Terminated(); },
        [this](int32_t value) { Report(TCallbackType::ctInterim, TBackupState::bsScanFile, value); });
}

void TBackupThread::ListItems(TTarvStationPad& APad) {
    FItems.clear();
    // Reset together with the items; names left from an earlier listing would count as taken and
    // force needless markers.
    FNames = TBackupNames();
    if (Terminated())
        return;
    if (FIsPad3) {
        ListFolder(APad, APad.TarvisolFolderId(), {TTarvStationPad::TarvisolFolderName()}, true);
        return;
    }
    ListFolder(APad, APad.TarvCameraFolderId(), {TTarvStationPad::TarvCameraFolderName()}, false);
    ListFolder(APad, APad.MamezuFolderId(), {TTarvStationPad::MamezuFolderName()}, false);
}

// Walks the folder depth-first and adds files alone; folders exist just as parts of their paths,
// so an empty tablet folder leaves nothing in the backup. The filter leaves out its three names at
// each level, and the connect folder by its full path.
void TBackupThread::ListFolder(TTarvStationPad& APad, const QString& AFolderId, const QStringList& AParts,
                               bool AFilter) {
    const QString connectPath = Pad3Layout::TarvisolFolder + u'\\' + Pad3Layout::ConnectFolder;
    for (const std::unique_ptr<TWPDObject>& object : APad.WPDStorage().ListupObjects(AFolderId)) {
        if (Terminated())
            return;
        const QString name = object->OriginalName().isEmpty() ? object->ObjectName() : object->OriginalName();
        if (AFilter && (SameText(name, QStringLiteral("connect_info.json")) || name == u"dummy" ||
                        name == u".nomedia"))
            continue;
        QStringList parts = AParts;
        parts << name;
        if (object->IsFolder()) {
            if (AFilter && SameText(parts.join(u'\\'), connectPath))
                continue;
            ListFolder(APad, object->ObjectId(), parts, AFilter);
            continue;
        }
        FItems.push_back(std::make_unique<TBackupItem>(object->ObjectId(), parts, FNames.StationParts(parts),
                                                       object->Size(), object->Date()));
    }
}

void TBackupThread::MakeBackupFolder(TStationFileSystem& AFs, const QString& ARoot) {
    // The root has to exist already and is not created; the generation folder below it is made
    // when needed.
    if (!AFs.DirectoryExists(ARoot))
        throw ERootNotFound(Format(Text::RootNotFound, {ARoot}));
    const QString generation = ARoot + u'\\' + (FIsPad3 ? Pad3Generation : Pad2Generation);
    if (!AFs.ForceDirectories(generation))
        throw ECreateDirError(Format(Text::CreateDirFailed, {generation}));
    FBackupDateTime = Now();
    const QString folder = generation + u'\\' + BackupFolderName(FBackupDateTime, FDeviceSerial);
    // A folder of that name belongs to another backup: it is never shared.
    try {
        AFs.CreateDirectory(folder);
    } catch (const std::exception&) {
        throw ECreateDirError(Format(Text::CreateDirFailed, {folder}));
    }
    // Recorded after the creation succeeded, so RemoveBackupFolder cannot delete a folder this run
    // did not make.
    FBackupFolder = folder;
    FBackupFolderMade = true;
}

// Asks about the space of the backup folder, so that folder must exist first. A negative size
// counts as zero: items of 100, -1 and 50 bytes require SpareBytes + 150. Free space equal to the
// need is enough, and an unknown amount fails the backup.
void TBackupThread::CheckFreeSpace(TStationFileSystem& AFs) {
    uint64_t required = uint64_t(SpareBytes);
    for (const auto& item : FItems)
        required += uint64_t(std::max<int64_t>(item->Size(), 0));
    const std::optional<TStationSpace> space = AFs.DiskSpace(FBackupFolder);
    if (!space)
        throw EDiskSizeError(T(Text::NoFreeSpace));
    if (space->FreeBytesAvailable < required)
        throw EDiskSizeError(T(Text::NotEnoughSpace));
}

void TBackupThread::CopyItems(TTarvStationPad& APad, TStationFileSystem& AFs) {
    // Its hashing threads end with it, however the copy ends.
    TCopyRun run(AFs);
    run.Folders.Add(FBackupFolder);
    const size_t count = FItems.size();
    int32_t last = 0;
    for (size_t index = 0; index < count && !Terminated(); ++index) {
        // Whole percent, counting the file about to be copied: three files give 33, 66 and 100.
        // With 200 files the first gives 0, which equals the start value, so nothing is reported
        // for it.
        const auto p = int32_t((index + 1) * 100 / count);
        if (p != last) {
            // While a file waits for its verdict the new percentage waits too, and Settle reports
            // it.
            if (run.Pending)
                run.DueProgress = p;
            else
                Report(TCallbackType::ctInterim, TBackupState::bsTrancefer, p);
            last = p;
        }
        // A long copy keeps the folder locked.
        if ((Now() - FLockWritten) * SecondsPerDay >= StationLockSeconds / 2.0) {
            if (!TTarvStationUtils::UplodateDirectoryLock(FBackupFolder, TTarvStationLockType::ksltBackup,
                                                          StationLockSeconds))
                AddLog(ClassName, Format(Text::LockNotRenewed, {FBackupFolder}));
            FLockWritten = Now();
        }
        try {
            CopyItem(APad, run, *FItems[index]);
        } catch (...) {
            // The file before may still await its verdict. If that fails as well, its exception
            // takes the place of this one.
            Settle(APad, run);
            throw;
        }
    }
    // The last file has no successor that would settle it.
    Settle(APad, run);
}

// Judges the file read back before, if there is one, and then reports the progress held for it.
// Both are taken out first: WriteItem calls Settle again, and that inner call must find nothing
// pending.
void TBackupThread::Settle(TTarvStationPad& APad, TCopyRun& ARun) {
    std::optional<TCopyRun::TCheck> check = std::exchange(ARun.Pending, std::nullopt);
    const std::optional<int32_t> progress = std::exchange(ARun.DueProgress, std::nullopt);
    if (check && ARun.Stored.ResultHex().compare(check->Digest, Qt::CaseInsensitive) != 0) {
        // The run's hashing threads hold the next file's bytes: the file is
        // written again with threads of its own.
        TBackgroundMD5 sent;
        TBackgroundMD5 stored;
        // Goes on after the attempt that failed: if that was the fifth, WriteItem writes nothing
        // and throws EFileExportError at once. It returns false when the run is being stopped, and
        // then the progress is not reported.
        if (!WriteItem(APad, ARun, sent, stored, *check->Item, check->Dest, check->IsRecord, check->Held,
                       check->Attempt + 1, false))
            return;
    }
    if (progress)
        Report(TCallbackType::ctInterim, TBackupState::bsTrancefer, *progress);
}

// Reads one item into the sink until the count equals the announced size. Failures of the tablet
// are retried here, while a failure of the station goes back to WriteItem, since reading again
// into a broken file would be useless.
TBackupThread::TReadOutcome TBackupThread::ReadItem(TTarvStationPad& APad, TBackupItem& AItem,
                                                    TDigestSink& ATarget) {
    int failedPasses = 0;
    for (;;) {
        for (int attempt = 1; attempt <= ReadAttempts; ++attempt) {
            if (attempt > 1) {
                AddLog(ClassName, Format(Text::RetryGetFile, {attempt - 1, AItem.ObjectId()}));
                Wait(ReadRetryWaitMs);
            }
            if (Terminated())
                return TReadOutcome::roTerminated;
            bool read = false;
            try {
                ATarget.Reset();
                ATarget.ClearOverrun();
                // A read that reports success but delivers another number of bytes counts as
                // failed.
                read = APad.WPDStorage().GetFile(AItem.ObjectId(), ATarget) && ATarget.Count() == AItem.Size();
            } catch (const std::exception& e) {
                AddLog(ClassName, Format(Text::GetFileFailed,
                                         {AItem.ObjectId(), ExceptionClassName(e), ExceptionMessage(e)}));
            }
            // Asked before the result of the read, as the error may have been caught on its way
            // through GetFile.
            if (ATarget.TargetFailed())
                return TReadOutcome::roTargetFailed;
            if (ATarget.Overrun())
                AddLog(ClassName, Format(Text::LongerThanAnnounced, {AItem.ObjectId(), AItem.Size()}));
            if (read)
                return TReadOutcome::roRead;
        }
        ++failedPasses;
        if (failedPasses >= ReadPasses || !FIsPad3) {
            for (const QString& wal : WalFiles)
                if (SameText(AItem.SourceFileName(), wal)) {
                    AItem.SetIsSkiped(true);
                    return TReadOutcome::roSkipped;
                }
            throw EFileImportError(Format(Text::ImportFailed, {AItem.SourcePath()}));
        }
        TTarvStationPad::Sleep(100);
        // The file gets a fresh pass of reads after the tablet was asked to scan its path again.
        APad.RequestMediaScan(AItem.SourcePath(), false, [this] { return !Terminated(); });
    }
}

// Works out where the item goes and starts its first attempt. For the parts A, B and c.txt the
// folder is A\B below the backup folder; a single part goes straight into the backup folder.
void TBackupThread::CopyItem(TTarvStationPad& APad, TCopyRun& ARun, TBackupItem& AItem) {
    const QStringList parts = AItem.DestParts();
    const QString dest = FBackupFolder + u'\\' + parts.join(u'\\');
    const QString folder = FBackupFolder + (parts.size() > 1 ? u'\\' + parts.mid(0, parts.size() - 1).join(u'\\') : QString());
    if (!ARun.Folders.Force(folder))
        throw ECreateDirError(Format(Text::CreateDirFailed, {folder}));
    // Judged by the tablet's name, because the station name may contain markers.
    const bool isRecord = SameText(AItem.SourceFileName(), KokubanDataFile);
    std::optional<QByteArray> held; // a converted record, written from memory on later attempts
    WriteItem(APad, ARun, ARun.Sent, ARun.Stored, AItem, dest, isRecord, held, 1, true);
}

// Writes one file and reads it back, up to WriteAttempts times. Returns true when the file is
// done, skipped or awaiting its verdict, and false when the run is being stopped; used-up attempts
// throw EFileExportError. A `continue` below means this attempt failed and the next one writes the
// file from its beginning.
bool TBackupThread::WriteItem(TTarvStationPad& APad, TCopyRun& ARun, TBackgroundMD5& ASent, TBackgroundMD5& AStored,
                              TBackupItem& AItem, const QString& dest, bool isRecord, std::optional<QByteArray>& held,
                              int AFirstAttempt, bool AMayDefer) {
    TStationFileSystem& fs = ARun.Fs;
    for (int attempt = AFirstAttempt; attempt <= WriteAttempts; ++attempt) {
        if (attempt > 1) {
            Settle(APad, ARun);
            Wait(WriteRetryWaitMs);
        }
        if (Terminated()) {
            Settle(APad, ARun);
            return false;
        }
        // The digest of what was sent: known at once for bytes held here, else
        // taken from the hashing thread once the read-back has been started.
        QString digest;
        try {
            // The block closes the file when it ends, before it is opened again for reading.
            const std::unique_ptr<TStream> file = fs.OpenFile(dest, TStationOpenMode::CreateOrTruncate);
            if (held) {
                file->WriteBuffer(*held);
                digest = Md5Hex(*held);
            } else {
                TDigestSink sink(*file, ASent, isRecord, std::max<int64_t>(AItem.Size(), 0) + ReadMarginBytes);
                switch (const TReadOutcome outcome = ReadItem(APad, AItem, sink)) {
                case TReadOutcome::roRead:
                    break;
                case TReadOutcome::roTargetFailed:
                    // Leaves the switch for the next round of the loop, with a newly opened file
                    // and a new sink.
                    continue;
                case TReadOutcome::roSkipped:
                case TReadOutcome::roTerminated:
                    Settle(APad, ARun);
                    fs.DeleteTree(dest);
                    // A skipped file counts as done, so the copy goes on without it; its partly
                    // written station file is deleted above.
                    return outcome == TReadOutcome::roSkipped;
                }
                if (isRecord && sink.Bytes()) {
                    // Records of the old layout are stored in the current one.
                    QByteArray bytes = *sink.Bytes();
                    // A record that cannot be parsed does not fail the backup: the reason is
                    // logged and the bytes stay as the tablet sent them.
                    try {
                        rtl::TMemoryStream in;
                        in.WriteBuffer(bytes);
                        in.SetPosition(0);
                        TKokubanDataItem record;
                        record.LoadFromStream(in);
                        if (record.Version() <= 12) {
                            rtl::TMemoryStream out;
                            record.SaveToStream(out, AItem.LastModified());
                            held = out.Bytes();
                        }
                    } catch (const std::exception& e) {
                        AddLog(ClassName,
                               Format(Text::KdNotConverted,
                                      {AItem.SourcePath(), ExceptionClassName(e), ExceptionMessage(e)}));
                    }
                    if (!held)
                        held = bytes;
                    // Conversion changed the bytes, so the file is emptied and written again. The
                    // digest then comes from the new bytes, as the hashing thread saw the old
                    // ones. Otherwise it stays empty and is fetched from that thread later.
                    if (*held != bytes) {
                        file->SetSize(0);
                        file->SetPosition(0);
                        file->WriteBuffer(*held);
                        AItem.SetSize(held->size());
                        digest = Md5Hex(*held);
                    }
                }
            }
        } catch (const EFileImportError&) {
            // The tablet's reads are used up, so writing again would not help; the file before
            // still gets its verdict.
            Settle(APad, ARun);
            throw;
        } catch (const EFileExportError&) {
            // Comes from the Settle above and concerns the file before; the general handler would
            // take it for a failed attempt at this file.
            throw;
        } catch (const std::exception&) {
            continue;
        }
        // This file is on the station: the one before it is judged first.
        Settle(APad, ARun);

        // Read back what the station holds, hashed while the next piece is read.
        try {
            const std::unique_ptr<TStream> file = fs.OpenFile(dest, TStationOpenMode::Read);
            if (file->GetSize() != AItem.Size())
                continue;
            // Wipes the digest of the file before, which is why Settle has to come first.
            AStored.Reset();
            for (;;) {
                // The station's bytes are read straight into the hashing thread's own buffer, and
                // Commit tells it how many arrived.
                const auto [room, size] = AStored.Space();
                const int64_t count = file->Read(room, size);
                if (count <= 0)
                    break;
                AStored.Commit(count);
            }
            // Fetched after the read-back so that both hashes could run meanwhile, and before
            // returning, because the next file reuses ASent.
            if (digest.isEmpty())
                digest = ASent.ResultHex();
            // Returns without comparing the digests; Settle does that later. The size has been
            // checked already, so a short copy is repeated at once. Settle itself passes false, as
            // it needs the answer now.
            if (AMayDefer) {
                ARun.Pending = TCopyRun::TCheck{&AItem, dest, isRecord, held, digest, attempt};
                return true;
            }
            if (AStored.ResultHex().compare(digest, Qt::CaseInsensitive) == 0)
                return true;
        } catch (const std::exception&) {
        }
    }
    Settle(APad, ARun);
    if (Terminated())
        return false;
    throw EFileExportError(Format(Text::ExportFailed, {dest}));
}

// Lists the files with their stored sizes, without the skipped ones. A failure on the way becomes
// EFileExportError, upon which Execute deletes the folder.
void TBackupThread::WriteManifest(TStationFileSystem& AFs) {
    std::vector<BackupManifest::TFile> files;
    for (const auto& item : FItems)
        if (!item->IsSkiped())
            files.push_back({item->DestPath(), item->Size()});
    const QByteArray bytes = BackupManifest::Bytes(FDeviceModel, FVersionCode, Now(), files);
    const QString path = FBackupFolder + u'\\' + BackupManifest::FileName;
    const QString temporary = path + QStringLiteral(".tmp");
    // Written aside and read back first: "complete" stands only for a whole backup.
    try {
        {
            const std::unique_ptr<TStream> file = AFs.OpenFile(temporary, TStationOpenMode::CreateOrTruncate);
            file->WriteBuffer(bytes);
        }
        // The inner block has closed the file by now, so this compares what the station really
        // holds. The rename comes last, and until then no file bears the manifest's name.
        if (AFs.ReadWholeFile(temporary, bytes.size()) != bytes)
            throw EFileExportError(Format(Text::ExportFailed, {path}));
        AFs.Rename(temporary, path);
    } catch (const EFileExportError&) {
        throw;
    } catch (const std::exception&) {
        throw EFileExportError(Format(Text::ExportFailed, {path}));
    }
}

void TBackupThread::RemoveBackupFolder(TStationFileSystem& AFs) {
    if (!FBackupFolderMade)
        return;
    // The mark stays when the deletion fails, so a later call tries again.
    if (AFs.DeleteTree(FBackupFolder))
        FBackupFolderMade = false;
}
