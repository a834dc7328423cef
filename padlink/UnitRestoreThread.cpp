/*
 * Puts a backup from a station folder back onto a tablet. Execute locks the station folder, turns
 * the manifest into FItems and checks each file against it, and only then locks the tablet and
 * sends the files. For a tablet with FIspad3 set, files are staged under temporary names beside
 * their places and renamed at the end; for the others, two new folders are filled and then swapped
 * with the old ones. FStaged, FCreatedFolders and the two restore folder ids record what a cancel
 * or a failure has to take away again.
 */
#include "padlink/UnitRestoreThread.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"
#include "WPD/WPDWholeFile.h"
#include "foundation/UnitAppConfig.h"
#include "padlink/UnitBackupThread.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitTarvStationPad.h"
#include "padlink/UnitTarvStationUtils.h"
#include "platform/CompleteXml.h"
#include "platform/StationFileSystem.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cerrno>

namespace {

namespace Text {
const char16_t* const CompleteNotFound = u"complete not found.(%s)";
const char16_t* const TempDirError = u"can not create temp dir.";
const char16_t* const UnknownComplete = u"unknown complete.(%s)";
const char16_t* const NoPadVersionCode = u"padversioncode is not exists.(%s)";
const char16_t* const NewVersionData = u"new version data.(%d)";
const char16_t* const NoRestoreData = u"no restore data.(%s)";
const char16_t* const NoHashData = u"no hash data.(%s)";
const char16_t* const HashInvalid = u"hash data is invalid.(%s)";
const char16_t* const InvalidPath = u"invalid path.(%s : %s)";
const char16_t* const FileNotFound = u"file not found.(%s)";
const char16_t* const FileSizeError = u"file size error.(%s)";
const char16_t* const TranceferFailed = u"trancefer file failed.(%s)";
const char16_t* const RetrySend = u"retry send stream : %d : %s";
const char16_t* const SendFailed = u"send stream failed. (%s : %s raised : %s)";
const char16_t* const Raised = u"%s raised. (%s)";
const char16_t* const CannotCreate = u"can not create %s.";
const char16_t* const CannotRename = u"%s can not rename.";
const char16_t* const CleanupFailed = u"clean up failed. (%s : %s raised : %s)";
const char16_t* const DuplicatePath = u"listed twice, restored once. (%s)";
const char16_t* const TooLarge = u"complete is larger than a backup can be.(%s : more than %d bytes)";
const char16_t* const TooManyFiles = u"complete lists more files than a backup can hold.(%s : more than %d)";
} // namespace Text

const QString ClassName = QStringLiteral("TRestoreThread");
const QString ManifestName = QStringLiteral("complete");
const QString CameraFolder = QStringLiteral("TarvCamera");
const QString MamezuFolder = QStringLiteral("Sketchvale");
const QString CameraRestore = QStringLiteral("TarvCamera_Restore");
const QString MamezuRestore = QStringLiteral("Sketchvale_Restore");
const QString CameraTemp = QStringLiteral("TarvCamera_Temp");
const QString MamezuTemp = QStringLiteral("Sketchvale_Temp");
const QString DeviceInfo = QStringLiteral("deviceInfo");
// Files with these names are still checked on the station like the rest, but CopyItem passes over
// them, so they are not sent to the tablet.
const QStringList SkippedNames = {QStringLiteral("dummy"), QStringLiteral(".nomedia")};

// Six attempts mean up to five waits between them, so one SendItem call that keeps failing asks
// for 5 x 10000 ms, or 50 seconds, of waiting.
constexpr int SendAttempts = 6;
// CopyItem gives a file up after this many failed SendItem calls when FIspad3 is set; with six
// attempts in each, that is at most 24 sends. Otherwise the first failed call is final.
constexpr int Pad3Sends = 4;
constexpr unsigned SendRetryWaitMs = 10000;
constexpr unsigned StepMs = 100;
constexpr int DeviceInfoRetries = 3;
constexpr qsizetype ManifestPieceBytes = 1024 * 1024;

QString T(const char16_t* text) {
    return QString::fromUtf16(text);
}

// Whether a name can stand in a folder of the tablet (the tablet's layer
// refuses a name it cannot hold, a separator among them).
bool IsTabletName(const QString& AName) {
    return !AName.isEmpty() && AName != u"." && AName != u".." && !AName.contains(QChar(0));
}

// Whether a file of the manifest, by its station parts and the tablet parts
// they stand for, stays inside the generation's data folders.
bool IsRestorablePath(const QStringList& AStationParts, const QStringList& ATabletParts, bool AIsPad3) {
    // A path needs a folder and a name: "TarvCamera" alone is refused, "TarvCamera\a.jpg" has two
    // parts. The tablet parts are made one for one from the station parts, so this test also
    // covers the reads of ATabletParts[0] and [1] below.
    if (AStationParts.size() < 2)
        return false;
    // Both forms are tested: the station parts are joined to the backup folder's path, while the
    // tablet parts are the decoded names, and a name that is acceptable in one form need not be so
    // in the other.
    for (const QString& part : AStationParts)
        if (!TStationPath::IsPlainName(part))
            return false;
    for (const QString& part : ATabletParts)
        if (!IsTabletName(part))
            return false;
    if (AIsPad3)
        return SameText(ATabletParts[0], Pad3Layout::TarvisolFolder) &&
               !SameText(ATabletParts[1], Pad3Layout::ConnectFolder);
    return SameText(ATabletParts[0], CameraFolder) || SameText(ATabletParts[0], MamezuFolder);
}

} // namespace

// Slashes are unified first, so "TarvCamera/a/b.jpg" becomes "TarvCamera\a\b.jpg" and yields three
// destination parts. Decoding comes after the split: a decoded name may itself hold a separator,
// and must then stay one name instead of turning into two folders.
TRestoreThread::TRestoreItem::TRestoreItem(const QString& APath, int64_t ASize)
    : FSourcePath(QString(APath).replace(u'/', u'\\')), FSize(ASize) {
    for (const QString& part : FSourcePath.split(u'\\'))
        FDestParts << DecodeBackupName(part);
}

TRestoreThread::TRestoreThread(QObject* AParent)
    : RestoreTypes::TJob(AParent, ClassName,
                         {TCallbackType::rctStarted, TCallbackType::rctFinished, TCallbackType::rctAborted,
                          TCallbackType::rctFailed, TRestoreState::rsInitialize, TRestoreState::rsFinalize,
                          true}) {
    // Random 64-bit number in hex, one per thread object. It goes into the names of the case test
    // folders and of the files CommitPad3 sets aside, so that they are not mistaken for leftovers
    // of another run.
    FRunToken = QString::number(QRandomGenerator::global()->generate64(), 16);
}

TRestoreThread::~TRestoreThread() {
    TerminateAndWait();
}

void TRestoreThread::Log(const QString& AText) {
    AddLog(ClassName, AText);
}

QString TRestoreThread::Failed(const std::exception& AFailure) {
    using enum RestoreTypes::TRestoreErrorType;
    FErrorType = FailureType(AFailure,
                             {FailureOf<ETarvStationPadBussy>(retPadBussy),
                              FailureOf<ETarvStationPadNotWork>(retPadNotWork),
                              FailureOf<ETarvStationLocked>(retStationLocked),
                              FailureOf<ETarvStationLockError>(retStationLockError),
                              FailureOf<ECompleteNotFound>(retCompleteNotFound),
                              FailureOf<ECompleteError>(retCompleteError),
                              FailureOf<ENewVersionData>(retNewVersionData),
                              FailureOf<ENoFiles>(retNoFiles),
                              FailureOf<ENotExists>(retNotExists),
                              FailureOf<EFileSizeError>(retFileSizeError),
                              FailureOf<ETempDirError>(retTempDirError),
                              FailureOf<ETranceferFile>(retTranceferFile),
                              FailureOf<EFinalizeDirectory>(retFinalizeDirectory)},
                             retAnother);
    FErrorMessage = Format(Text::Raised, {ExceptionClassName(AFailure), ExceptionMessage(AFailure)});
    return FErrorMessage;
}

// Login, station folder lock and tablet lock are taken in that order and given back in reverse, on
// success and in the catch blocks alike. Each try starts just after the step it undoes, so a
// failed tablet lock releases the station folder but does not try to unlock the tablet.
void TRestoreThread::Execute() {
    // The result is not looked at: a station that cannot be reached fails at
    // the lock just below.
    TTarvStationUtils::Login(FStationName);
    const std::shared_ptr<TStationFileSystem> fs = StationFileSystem();
    try {
        Report(TCallbackType::rctInterim, TRestoreState::rsLockStation, 0);
        TTarvStationUtils::LockDirectory(FRestoreDirPath, TTarvStationLockType::ksltRestore, StationLockSeconds);
        try {
            Report(TCallbackType::rctInterim, TRestoreState::rsListupSource, 0);
            ReadManifest(*fs);
            Report(TCallbackType::rctInterim, TRestoreState::rsCheckSource, 0);
            // The whole backup is checked before the tablet is even looked for, so a missing file
            // or a wrong size ends the run with the tablet untouched.
            CheckSource(*fs);

            const auto pad = std::make_unique<TTarvStationPad>(FDevicePnpId, FDeviceSerial, FIspad3);
            pad->FindPadFolders(false);
            Report(TCallbackType::rctInterim, TRestoreState::rsLockPad, 0);
            pad->LockTarvisolPad(TPadLockType::pltRestore, PadClaimSeconds);
            bool result = false;
            bool restarted = false;
            try {
                ScanPad(*pad);
                pad->FindPadFolders(true);
                // The app's folders stay as they are until every file has
                // arrived; nothing is emptied beforehand.
                FTargetsStarted = true;
                // FTargetsStarted is set before this call and not after it, so that a failure
                // halfway through, with one new folder made, still leads to the cleanup in the
                // catch block.
                PrepareTargets(*pad);
                Report(TCallbackType::rctInterim, TRestoreState::rsTrancefer, 0);
                if (!Terminated())
                    CopyItems(*pad, *fs);
                // Read once, after the copy: a cancel that comes later no longer turns the commit
                // into a discard. The same value goes to the tablet's unlock.
                result = !Terminated();
                FinishFolders(*pad, result);
                if (!FIspad3) {
                    // Set before the call, so that a RestartPad that throws is not asked for a
                    // second time in the catch block.
                    restarted = true;
                    RestartPad(*pad);
                }
            } catch (...) {
                // Cleanup, restart and unlock each catch std::exception on their own, so that one
                // failing does not stop the next and the first error is the one rethrown.
                if (FTargetsStarted) {
                    FinishFoldersAfterFailure(*pad);
                    if (!FIspad3 && !restarted) {
                        try {
                            RestartPad(*pad);
                        } catch (const std::exception& e) {
                            AddErrorLog(ClassName + QStringLiteral(".RestartPad"), e);
                        }
                    }
                }
                try {
                    pad->UnLockTarvisolPad(false);
                } catch (const std::exception& e) {
                    AddErrorLog(ClassName + QStringLiteral(".UnLockTarvisolPad"), e);
                }
                throw;
            }
            pad->UnLockTarvisolPad(result);
        } catch (...) {
            TTarvStationUtils::UnLockDirectory(FRestoreDirPath);
            throw;
        }
        TTarvStationUtils::UnLockDirectory(FRestoreDirPath);
    } catch (...) {
        TTarvStationUtils::Logout(FStationName);
        throw;
    }
    TTarvStationUtils::Logout(FStationName);
}

// --- the manifest ---

void TRestoreThread::ReadManifest(TStationFileSystem& AFs) {
    const QString manifestPath = FRestoreDirPath + u'\\' + ManifestName;
    if (!AFs.FileExists(manifestPath))
        throw ECompleteNotFound(Format(Text::CompleteNotFound, {manifestPath}));

    QString tempRoot;
    try {
        tempRoot = GetAppTempFolder();
    } catch (const std::exception&) {
        throw ETempDirError(T(Text::TempDirError));
    }
    if (!ForceDirectories(tempRoot))
        throw ETempDirError(T(Text::TempDirError));
    // Its own folder, removed with both files whatever happens.
    const QTemporaryDir work(CombinePath(tempRoot, QStringLiteral("restore-XXXXXX")));
    if (!work.isValid())
        throw ETempDirError(T(Text::TempDirError));

    const QString jsonPath = work.filePath(ManifestName);
    const QString xmlPath = work.filePath(QStringLiteral("complete.xml"));
    {
        // Read piece by piece, and no further than a backup's manifest can go.
        const std::unique_ptr<TStream> source = AFs.OpenFile(manifestPath, TStationOpenMode::Read);
        QByteArray manifest;
        for (;;) {
            const qsizetype at = manifest.size();
            manifest.resize(at + ManifestPieceBytes);
            const int64_t count = source->Read(manifest.data() + at, ManifestPieceBytes);
            // Cuts the buffer back to the bytes that arrived: with 1 MiB added and 300 bytes read,
            // it ends at its old size plus 300. A count of zero or less adds nothing.
            manifest.resize(at + qsizetype(std::max<int64_t>(count, 0)));
            if (count <= 0)
                break;
            if (manifest.size() > CompleteXml::MaxManifestBytes)
                throw ECompleteError(Format(Text::TooLarge, {manifestPath, CompleteXml::MaxManifestBytes}));
        }
        // Counted before anything is converted or read.
        if (CompleteXml::FileCount(manifest).value_or(0) > CompleteXml::MaxManifestFiles)
            throw ECompleteError(Format(Text::TooManyFiles, {manifestPath, CompleteXml::MaxManifestFiles}));
        if (!SaveWholeFile(jsonPath, manifest))
            throw ETempDirError(T(Text::TempDirError));
    }
    if (!CompleteJsonToXml(jsonPath, xmlPath))
        throw ECompleteError(Format(Text::UnknownComplete, {manifestPath}));
    // Destroyed before the work folder, which was declared earlier, so the file is already closed
    // when the folder is removed.
    QFile xmlFile(xmlPath);
    if (!xmlFile.open(QIODevice::ReadOnly))
        throw ECompleteError(Format(Text::UnknownComplete, {manifestPath}));
    TManifest read = ReadManifestXml(xmlFile, manifestPath, FIspad3, FVersionCode);
    FItems = std::move(read.Items);
    FCaseTwin = read.CaseTwin;
}

TRestoreThread::TManifest TRestoreThread::ReadManifestXml(const QByteArray& AXml, const QString& AManifestPath,
                                                          bool AIsPad3, int32_t AVersionCode) {
    QBuffer buffer;
    buffer.setData(AXml);
    buffer.open(QIODevice::ReadOnly);
    return ReadManifestXml(buffer, AManifestPath, AIsPad3, AVersionCode);
}

TRestoreThread::TManifest TRestoreThread::ReadManifestXml(QIODevice& AXml, const QString& AManifestPath,
                                                          bool AIsPad3, int32_t AVersionCode) {
    // Read as it streams past: the list is never held but as the items.
    QXmlStreamReader reader(&AXml);
    const auto unknown = [&] { return ECompleteError(Format(Text::UnknownComplete, {AManifestPath})); };
    const auto noFiles = [&] { return ENoFiles(Format(Text::NoRestoreData, {AManifestPath})); };
    // The next token that counts as a node of its own (not blank text).
    const auto next = [&] {
        for (;;) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::Invalid)
                throw unknown();
            if (token == QXmlStreamReader::Characters && reader.isWhitespace())
                continue;
            return token;
        }
    };
    if (!reader.readNextStartElement())
        throw unknown();
    const QXmlStreamAttributes rootAttributes = reader.attributes();
    if (!rootAttributes.hasAttribute(CompleteXml::PadVersionCode))
        throw ECompleteError(Format(Text::NoPadVersionCode, {AManifestPath}));
    TManifest manifest;
    bool numeric = false;
    manifest.PadVersionCode = rootAttributes.value(CompleteXml::PadVersionCode).toLongLong(&numeric);
    if (!numeric)
        throw unknown();
    // An equal version code passes: with AVersionCode at 100, a manifest of 100 is read on and one
    // of 101 raises ENewVersionData.
    if (AVersionCode < manifest.PadVersionCode)
        throw ENewVersionData(Format(Text::NewVersionData, {manifest.PadVersionCode}));

    const QString deviceInfoPath = CameraFolder + u'/' + DeviceInfo;
    // Places on the tablet are lists of names: a name may hold a separator.
    QSet<QStringList> listed;
    // Per folder on the tablet: its names as listed, by their case-folded form.
    QHash<QStringList, QHash<QString, QString>> folders;
    int64_t entries = 0;
    const auto take = [&](const QXmlStreamAttributes& AAttributes) {
        if (++entries > CompleteXml::MaxManifestFiles)
            throw ECompleteError(Format(Text::TooManyFiles, {AManifestPath, CompleteXml::MaxManifestFiles}));
        const QString path = AAttributes.value(CompleteXml::Path).toString();
        // A missing size attribute reads as empty text, which is no number, so it is refused just
        // like a negative size.
        const int64_t size = AAttributes.value(CompleteXml::Size).toLongLong(&numeric);
        if (!numeric || size < 0)
            throw unknown();
        // The tablet keeps its own device information (see CarryDeviceInfo), so the backup's copy
        // does not become an item.
        if (SameText(path, deviceInfoPath))
            return;
        TRestoreItem item(path, size);
        if (!IsRestorablePath(item.SourcePath().split(u'\\'), item.DestParts(), AIsPad3))
            throw ECompleteError(Format(Text::InvalidPath, {AManifestPath, path}));
        // One place on the tablet takes one file.
        const QStringList& parts = item.DestParts();
        // The first entry for a place wins and a later one is only logged. Two items with one
        // destination would be sent one over the other, and in CommitPad3 the second would find
        // its staged file already renamed.
        if (listed.contains(parts)) {
            AddLog(ClassName, Format(Text::DuplicatePath, {path}));
            return;
        }
        listed.insert(parts);
        // Looks for names in one folder that differ only in case. After "TarvCamera\A.jpg", the
        // entry "TarvCamera\a.jpg" finds A.jpg under the folded key a.jpg; the two differ, so its
        // path becomes CaseTwin. Folder names are compared too, and the search ends at the first
        // pair.
        for (qsizetype i = 0; i < parts.size() && manifest.CaseTwin.isEmpty(); ++i) {
            QHash<QString, QString>& names = folders[parts.mid(0, i)];
            const QString known = names.value(parts[i].toCaseFolded(), parts[i]);
            if (known != parts[i])
                manifest.CaseTwin = item.SourcePath();
            names.insert(parts[i].toCaseFolded(), known);
        }
        manifest.Items.push_back(std::move(item));
    };

    bool data = false;
    for (QXmlStreamReader::TokenType token = next(); token != QXmlStreamReader::EndElement; token = next()) {
        if (token == QXmlStreamReader::EndDocument)
            throw unknown();
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (data || reader.name() != CompleteXml::Data) {
            reader.skipCurrentElement();
            continue;
        }
        data = true;
        // Copied before next moves the reader on, since the reader holds the attributes of the
        // current element only.
        const QXmlStreamAttributes dataAttributes = reader.attributes();
        token = next();
        // Tested before the hashes, so an empty data element is reported as no files and not as
        // missing hash data. Blank text inside it does not count, as next passes over it.
        if (token == QXmlStreamReader::EndElement)
            throw noFiles();
        if (!dataAttributes.hasAttribute(CompleteXml::Hash) || !dataAttributes.hasAttribute(CompleteXml::RealHash))
            throw ECompleteError(Format(Text::NoHashData, {AManifestPath}));
        // Compares two attributes of the manifest with each other; no hash is worked out here from
        // the listed files.
        if (!SameText(dataAttributes.value(CompleteXml::Hash).toString(),
                      dataAttributes.value(CompleteXml::RealHash).toString()))
            throw ECompleteError(Format(Text::HashInvalid, {AManifestPath}));
        // The loop starts with the token read above, else the first entry would be lost.
        for (; token != QXmlStreamReader::EndElement; token = next()) {
            if (token == QXmlStreamReader::EndDocument)
                throw unknown();
            if (token != QXmlStreamReader::StartElement)
                continue;
            take(reader.attributes());
            // Moves past the entry's own end, so that the next EndElement the loop sees is the one
            // of data.
            reader.skipCurrentElement();
        }
    }
    if (!data)
        throw noFiles();
    // Reads the rest as well, so that broken XML after the root element fails too instead of
    // passing as a complete manifest.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        throw unknown();
    return manifest;
}

void TRestoreThread::CheckSource(TStationFileSystem& AFs) {
    for (const TRestoreItem& item : FItems) {
        const QString path = FRestoreDirPath + u'\\' + item.SourcePath();
        const std::optional<TStationEntry> entry = AFs.Stat(path);
        if (!entry || entry->IsDirectory)
            throw ENotExists(Format(Text::FileNotFound, {path}));
        if (entry->Size != item.Size())
            throw EFileSizeError(Format(Text::FileSizeError, {path}));
    }
}

// --- the tablet ---

void TRestoreThread::ScanPad(TTarvStationPad& APad) {
    ScanPadFiles(
        APad, ScanSeconds, [this] { return !Terminated(); },
        [this](int32_t value) { Report(TCallbackType::rctInterim, TRestoreState::rsScanFile, value); });
}

void TRestoreThread::RestartPad(TTarvStationPad& APad) {
    // The app comes back to its data whether or not the restore was kept.
    APad.RequestPadToDo(TPadTodoType::ptdRestart, RestartSeconds, [] { return true; }, nullptr);
}

QString TRestoreThread::RecreateFolder(TTarvStationPad& APad, const QString& AParentId, const QString& AName) {
    TWPDStorage& storage = APad.WPDStorage();
    // A folder left by an earlier run is removed with its contents, so the new one starts empty.
    // If it cannot be removed the restore ends, since old files would mix with the restored ones.
    const QString old = storage.FindSubFolderId(AParentId, AName);
    if (!old.isEmpty() && !storage.Delete(old, true))
        throw ERestoreError(Format(Text::CannotCreate, {AName}));
    const QString id = storage.CreateNewFolder(AParentId, AName);
    if (id.isEmpty())
        throw ERestoreError(Format(Text::CannotCreate, {AName}));
    return id;
}

void TRestoreThread::CarryDeviceInfo(TTarvStationPad& APad) {
    TWPDStorage& storage = APad.WPDStorage();
    const QString id = storage.FindSubFileId(APad.TarvCameraFolderId(), DeviceInfo);
    // A tablet without this file has nothing to carry over; a file that is there but cannot be
    // read ends the restore, since the swap would lose it.
    if (id.isEmpty())
        return;
    // The new camera folder replaces the old one whole: without the tablet's
    // own device information it would lose it.
    const QString path = Pad2Layout::DcimFolder + u'\\' + CameraFolder + u'\\' + DeviceInfo;
    QByteArray bytes;
    if (WPDWholeFile::TryReadFile(storage, id, bytes) != WPDWholeFile::TReadResult::rrRead)
        throw ETranceferFile(Format(Text::TranceferFailed, {path}));
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    if (!TWPDStorageUtils::SendStream(storage, FCameraRestoreId, DeviceInfo, &stream, DeviceInfoRetries))
        throw ETranceferFile(Format(Text::TranceferFailed, {path}));
}

void TRestoreThread::PrepareTargets(TTarvStationPad& APad) {
    FFolders.clear();
    // Two files whose names differ only in case need a tablet that keeps
    // them apart; on any other, one would replace the other.
    if (!FCaseTwin.isEmpty() && !KeepsCaseApart(APad, FIspad3 ? APad.TarvisolFolderId() : APad.DcimFolderId()))
        throw ETranceferFile(Format(Text::TranceferFailed, {FRestoreDirPath + u'\\' + FCaseTwin}));
    if (FIspad3) {
        FTarvisolFolderId = APad.TarvisolFolderId();
        return;
    }
    FCameraRestoreId = RecreateFolder(APad, APad.DcimFolderId(), CameraRestore);
    FMamezuRestoreId = RecreateFolder(APad, APad.TarvPadFolderId(), MamezuRestore);
    CarryDeviceInfo(APad);
}

void TRestoreThread::CopyItems(TTarvStationPad& APad, TStationFileSystem& AFs) {
    const size_t count = FItems.size();
    int32_t last = 0;
    for (size_t index = 0; index < count && !Terminated(); ++index) {
        // Reported before the file is sent, and only when the whole percentage changes: three
        // files give 33, 66 and 100, while the first of 200 gives 0 and is not reported. With no
        // items the loop is not entered, so count is not zero in the division.
        const auto p = int32_t((index + 1) * 100 / count);
        if (p != last) {
            Report(TCallbackType::rctInterim, TRestoreState::rsTrancefer, p);
            last = p;
        }
        CopyItem(APad, AFs, FItems[index]);
    }
}

void TRestoreThread::CopyItem(TTarvStationPad& APad, TStationFileSystem& AFs, const TRestoreItem& AItem) {
    const QString name = AItem.DestParts().last();
    if (SkippedNames.contains(name))
        return;
    const QString path = FRestoreDirPath + u'\\' + AItem.SourcePath();
    // Streamed to the tablet from the open file.
    const std::unique_ptr<TStream> source = AFs.OpenFile(path, TStationOpenMode::Read);
    if (source->GetSize() != AItem.Size())
        throw EFileSizeError(Format(Text::FileSizeError, {path}));
    int failures = 0;
    while (!Terminated()) {
        // A cancel also makes SendItem return false, so Terminated is asked again before the false
        // is counted as a failure.
        if (SendItem(APad, *source, AItem) || Terminated())
            return;
        ++failures;
        if (!FIspad3 || failures >= Pad3Sends)
            throw ETranceferFile(Format(Text::TranceferFailed, {path}));
        // After the first failure the file is simply sent again; after the second and third, a
        // short pause and a media scan request for its path come first; the fourth raises
        // ETranceferFile.
        if (failures >= 2) {
            TTarvStationPad::Sleep(StepMs);
            APad.RequestMediaScan(AItem.DestPath(), false, [this] { return !Terminated(); });
        }
    }
}

QString TRestoreThread::TargetFolder(TTarvStationPad& APad, const QStringList& AFolderParts) {
    QString id;
    // The first part only picks the top folder, whose id is already known. Without FIspad3 it
    // stands for the new _Restore folder and not for the live one of that name.
    if (FIspad3)
        id = FTarvisolFolderId;
    else if (SameText(AFolderParts.value(0), CameraFolder))
        id = FCameraRestoreId;
    else if (SameText(AFolderParts.value(0), MamezuFolder))
        id = FMamezuRestoreId;
    if (id.isEmpty())
        return QString();
    TWPDStorage& storage = APad.WPDStorage();
    // For the folder parts TarvCamera, a, b the keys are the lists (TarvCamera, a) and
    // (TarvCamera, a, b), so a folder is looked up or made once, however many files go into it.
    for (qsizetype i = 1; i < AFolderParts.size(); ++i) {
        const QString& part = AFolderParts[i];
        const QStringList key = AFolderParts.mid(0, i + 1);
        const auto known = FFolders.find(key);
        if (known != FFolders.end()) {
            id = known->second;
            continue;
        }
        QString child = FindChild(APad, id, part, true);
        if (child.isEmpty()) {
            // Made, taken away and made again: a folder the tablet has just
            // made is not always ready to take files.
            child = storage.CreateNewFolder(id, part);
            if (!child.isEmpty()) {
                storage.Delete(child, true);
                child = storage.CreateNewFolder(id, part);
            }
            if (child.isEmpty())
                return QString();
            // Recorded because it lies in the live folder and must go again on a discard;
            // otherwise the whole new top folder is deleted, with what is in it.
            if (FIspad3)
                FCreatedFolders.push_back(child);
        }
        FFolders[key] = child;
        id = child;
    }
    return id;
}

QString TRestoreThread::FindChild(TTarvStationPad& APad, const QString& AParentId, const QString& AName,
                                  bool AFolder) {
    TWPDStorage& storage = APad.WPDStorage();
    const QString exact = AFolder ? storage.FindSubFolderIdExact(AParentId, AName)
                                  : storage.FindSubFileIdExact(AParentId, AName);
    // An exact match is preferred. When the backup holds a case twin, the looser search is left
    // out: sending a.jpg could otherwise find A.jpg, take it for the old copy and delete it.
    if (!exact.isEmpty() || !FCaseTwin.isEmpty())
        return exact;
    return AFolder ? storage.FindSubFolderId(AParentId, AName) : storage.FindSubFileId(AParentId, AName);
}

// Finds out by trying: two folders whose names differ in one letter's case are made, and the
// answer is yes only if there are two ids and each name leads back to its own. An exception leaves
// the answer at no.
bool TRestoreThread::KeepsCaseApart(TTarvStationPad& APad, const QString& AParentId) {
    TWPDStorage& storage = APad.WPDStorage();
    const QString lower = TWPDStorage::TemporarySendName(FRunToken + QStringLiteral(".case-a"));
    const QString upper = TWPDStorage::TemporarySendName(FRunToken + QStringLiteral(".case-A"));
    QString first;
    QString second;
    bool apart = false;
    try {
        first = storage.CreateNewFolder(AParentId, lower);
        if (!first.isEmpty())
            second = storage.CreateNewFolder(AParentId, upper);
        apart = !second.isEmpty() && second != first && storage.FindSubFolderIdExact(AParentId, lower) == first &&
                storage.FindSubFolderIdExact(AParentId, upper) == second;
    } catch (const std::exception& e) {
        AddErrorLog(ClassName + QStringLiteral(".KeepsCaseApart"), e);
    }
    const auto remove = [&](const QString& id) {
        try {
            if (!id.isEmpty())
                storage.Delete(id, true);
        } catch (const std::exception& e) {
            Log(Format(Text::CleanupFailed, {id, ExceptionClassName(e), ExceptionMessage(e)}));
        }
    };
    if (second != first)
        remove(second);
    remove(first);
    return apart;
}

bool TRestoreThread::SendItem(TTarvStationPad& APad, TStream& ASource, const TRestoreItem& AItem) {
    TWPDStorage& storage = APad.WPDStorage();
    QStringList parts = AItem.DestParts();
    const QString name = parts.takeLast();
    // A third-generation file waits beside its place until all have arrived.
    const QString sendName = FIspad3 ? TWPDStorage::TemporarySendName(name) : name;
    QString folder;
    try {
        folder = TargetFolder(APad, parts);
        if (folder.isEmpty())
            return false;
        // A file of this name left by an earlier try is deleted first, so that the send does not
        // meet it. With FIspad3 the search is for the temporary name, so the live file stays until
        // CommitPad3.
        const QString existing = FindChild(APad, folder, sendName, false);
        if (!existing.isEmpty()) {
            storage.Delete(existing, false);
            TTarvStationPad::Sleep(StepMs);
        }
    } catch (const std::exception& e) {
        Log(Format(Text::SendFailed, {name, ExceptionClassName(e), ExceptionMessage(e)}));
        return false;
    }
    for (int attempt = 1; attempt <= SendAttempts; ++attempt) {
        if (attempt > 1) {
            Log(Format(Text::RetrySend, {attempt - 1, name}));
            Wait(SendRetryWaitMs);
        }
        if (Terminated())
            break;
        try {
            // A failed attempt may have read part of the stream; without the return to the start,
            // the next one could send only the rest.
            ASource.SetPosition(0);
            if (storage.SendStream(folder, sendName, &ASource)) {
                if (FIspad3)
                    FStaged.push_back({folder, name, sendName});
                return true;
            }
        } catch (const std::exception& e) {
            Log(Format(Text::SendFailed, {name, ExceptionClassName(e), ExceptionMessage(e)}));
        }
    }
    return false;
}

// --- putting the files in place ---

void TRestoreThread::FinishFolders(TTarvStationPad& APad, bool AResult) {
    // Set before any work, because CommitPad3 and SwapPad2 undo their own steps before they throw;
    // FinishFoldersAfterFailure then must not undo them a second time.
    FFoldersFinished = true;
    if (FIspad3) {
        if (AResult)
            CommitPad3(APad);
        else
            DiscardPad3(APad);
        return;
    }
    if (AResult)
        SwapPad2(APad);
    else
        DiscardPad2(APad);
}

void TRestoreThread::FinishFoldersAfterFailure(TTarvStationPad& APad) {
    if (FFoldersFinished)
        return;
    try {
        FinishFolders(APad, false);
    } catch (const std::exception& e) {
        AddErrorLog(ClassName + QStringLiteral(".FinishFolders"), e);
    }
}

// Places the staged files one by one: the staged file is looked up, an old file of the same name
// is renamed aside, and the staged one takes the name. Old files are deleted only when the last
// new one is in place, so until then the renames can be turned back.
void TRestoreThread::CommitPad3(TTarvStationPad& APad) {
    TWPDStorage& storage = APad.WPDStorage();
    QString failure;
    size_t done = 0;
    try {
        for (; done < FStaged.size(); ++done) {
            TStaged& staged = FStaged[done];
            staged.StagedId = FindChild(APad, staged.FolderId, staged.StagedName, false);
            if (staged.StagedId.isEmpty()) {
                failure = staged.Name;
                break;
            }
            const QString old = FindChild(APad, staged.FolderId, staged.Name, false);
            if (!old.isEmpty()) {
                const QString aside =
                    TWPDStorage::TemporarySendName(staged.Name + u'.' + FRunToken + QStringLiteral(".old"));
                if (!storage.Rename(old, aside)) {
                    failure = staged.Name;
                    break;
                }
                // Recorded only after the rename has worked: the undo below renames what AsideId
                // names, and a file that was not moved aside needs nothing.
                staged.AsideId = old;
            }
            if (!storage.Rename(staged.StagedId, staged.Name)) {
                failure = staged.Name;
                break;
            }
            staged.Placed = true;
        }
    } catch (const std::exception& e) {
        failure = done < FStaged.size() ? FStaged[done].Name : QString();
        AddErrorLog(ClassName + QStringLiteral(".CommitPad3"), e);
    }
    if (failure.isNull() && done == FStaged.size()) {
        // From here on the restore stands, so an old file that cannot be deleted is logged and not
        // treated as a failure.
        for (const TStaged& staged : FStaged) {
            try {
                if (!staged.AsideId.isEmpty() && !storage.Delete(staged.AsideId, false))
                    Log(Format(Text::CleanupFailed, {staged.Name, QStringLiteral("Delete"), QStringLiteral("false")}));
            } catch (const std::exception& e) {
                Log(Format(Text::CleanupFailed, {staged.Name, ExceptionClassName(e), ExceptionMessage(e)}));
            }
        }
        FStaged.clear();
        FCreatedFolders.clear();
        return;
    }
    // Everything back as it was: the new files go, the old ones take their names again.
    for (size_t i = std::min(done + 1, FStaged.size()); i-- > 0;) {
        // The undo starts at the file that failed, as its old file may already be aside: with done
        // at 2 of 5, files 2, 1 and 0 are undone. The new file goes first, because the old one
        // needs its name.
        TStaged& staged = FStaged[i];
        try {
            if (staged.Placed)
                storage.Delete(staged.StagedId, false);
            if (!staged.AsideId.isEmpty())
                storage.Rename(staged.AsideId, staged.Name);
        } catch (const std::exception& e) {
            AddErrorLog(ClassName + QStringLiteral(".CommitPad3"), e);
        }
    }
    DiscardPad3(APad);
    throw EFinalizeDirectory(Format(Text::CannotRename, {failure}));
}

void TRestoreThread::DiscardPad3(TTarvStationPad& APad) {
    TWPDStorage& storage = APad.WPDStorage();
    for (const TStaged& staged : FStaged) {
        try {
            const QString id = FindChild(APad, staged.FolderId, staged.StagedName, false);
            if (!id.isEmpty())
                storage.Delete(id, false);
        } catch (const std::exception& e) {
            Log(Format(Text::CleanupFailed, {staged.StagedName, ExceptionClassName(e), ExceptionMessage(e)}));
        }
    }
    // Newest first, so that a folder goes before the parent it was made in.
    for (auto folder = FCreatedFolders.crbegin(); folder != FCreatedFolders.crend(); ++folder) {
        try {
            storage.Delete(*folder, true);
        } catch (const std::exception& e) {
            Log(Format(Text::CleanupFailed, {*folder, ExceptionClassName(e), ExceptionMessage(e)}));
        }
    }
    FStaged.clear();
    FCreatedFolders.clear();
}

void TRestoreThread::SwapPad2(TTarvStationPad& APad) {
    TWPDStorage& storage = APad.WPDStorage();
    struct TStep {
        QString Id;
        QString NewName;
        QString OldName;
        const char16_t* Failure;
    };
    // The order matters: the two live folders give up their names before the new ones take them.
    // Each step also holds the name to go back to.
    const TStep steps[] = {
        {APad.TarvCameraFolderId(), CameraTemp, CameraFolder, u"TarvCamera can not rename."},
        {APad.MamezuFolderId(), MamezuTemp, MamezuFolder, u"Sketchvale can not rename."},
        {FCameraRestoreId, CameraFolder, CameraRestore, u"TarvCameraRestore can not rename."},
        {FMamezuRestoreId, MamezuFolder, MamezuRestore, u"SketchvaleRestore can not rename."},
    };
    int done = 0;
    const char16_t* failure = nullptr;
    for (const TStep& step : steps) {
        bool renamed = false;
        try {
            renamed = storage.Rename(step.Id, step.NewName);
        } catch (const std::exception& e) {
            AddErrorLog(ClassName + QStringLiteral(".SwapPad2"), e);
        }
        if (!renamed) {
            failure = step.Failure;
            break;
        }
        ++done;
    }
    if (!failure) {
        // These ids still name the old folders: a rename changes the name and not the id, which
        // the undo below relies on as well. A failed delete is only logged, as the new folders are
        // already in place.
        for (const QString& old : {APad.TarvCameraFolderId(), APad.MamezuFolderId()}) {
            try {
                if (!storage.Delete(old, true))
                    Log(Format(Text::CleanupFailed, {old, QStringLiteral("Delete"), QStringLiteral("false")}));
            } catch (const std::exception& e) {
                Log(Format(Text::CleanupFailed, {old, ExceptionClassName(e), ExceptionMessage(e)}));
            }
        }
        // The ids now belong to the live folders, and DiscardPad2 deletes whatever they name.
        FCameraRestoreId.clear();
        FMamezuRestoreId.clear();
        return;
    }
    // Undone in reverse, so that a name is free before its old owner takes it back. If the fourth
    // rename fails, done is 3: TarvCamera first goes back to TarvCamera_Restore, then
    // Sketchvale_Temp to Sketchvale and TarvCamera_Temp to TarvCamera.
    for (int i = done; i-- > 0;) {
        try {
            storage.Rename(steps[i].Id, steps[i].OldName);
        } catch (const std::exception& e) {
            AddErrorLog(ClassName + QStringLiteral(".SwapPad2"), e);
        }
    }
    DiscardPad2(APad);
    throw EFinalizeDirectory(T(failure));
}

void TRestoreThread::DiscardPad2(TTarvStationPad& APad) {
    TWPDStorage& storage = APad.WPDStorage();
    for (QString* id : {&FCameraRestoreId, &FMamezuRestoreId}) {
        if (id->isEmpty())
            continue;
        try {
            storage.Delete(*id, true);
        } catch (const std::exception& e) {
            AddErrorLog(ClassName + QStringLiteral(".DiscardPad2"), e);
        }
        // Cleared even when the delete failed, so a second call has nothing left to do.
        id->clear();
    }
}
