/*
 * Gives a job locked access to a tablet's storage over one device connection, with retrying
 * transfers on top. Connect fills FContent, and the instance operations take FLock and hand that
 * content to the device layer. Finding, listing, creating and sending raise an error without a
 * connection, while reading, deleting and renaming answer false. Sends share
 * SendUnderTemporaryName, and FSweptFolders and FNamesFixed carry what one send learned to the
 * next. TWPDStorageUtils runs transfers through RunWithRetries, which turns their exceptions into
 * log lines. The static device queries use neither the lock nor the shared state.
 */
#include "WPD/WPDStorage.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/ProcForTesting.h"
#include "platform/SysUtils.h"

#include <QMutexLocker>
#include <algorithm>
#include <optional>

namespace {

namespace Text {
const char16_t* const NotConnected = u"device not connected.";
const char16_t* const PnpIdEmpty = u"DevicePnpId is empty.";
const char16_t* const NoContent = u"create IPortableDeviceContent is failed.";
const char16_t* const NoStorages = u"listup root devices is failed.";
const char16_t* const LogCategory = u"TWPDStorageUtils";
// The placeholders are filled by position: retry lines take the attempt count first and then the
// object or file, failure lines take the object or file, the exception class and its message. A
// changed text must keep that order or its Format call must change with it.
const char16_t* const RetryGetFile = u"retry get file : retryCount=%d : objectID=%s";
const char16_t* const GetFileFailed = u"get file failed. (objectID=%s : %s raised : %s)";
const char16_t* const RetrySendStream = u"retry send stream : %d : %s";
const char16_t* const SendStreamFailed = u"send stream failed. (%s : %s raised : %s)";
const char16_t* const RetrySendFile = u"retry send file : %d : %s";
const char16_t* const SendFileFailed = u"send file failed. (%s : %s raised : %s)";
// TemporarySendName writes this prefix and IsTemporarySendName looks for it. If it changes, files
// left on a tablet under the old prefix are no longer swept away and show up in listings.
const char16_t* const TemporaryPrefix = u".tarvisol-sending-";
} // namespace Text

constexpr unsigned RetryWaitMs = 100;

// There is no default branch, so a compiler that checks enum switches can point out a new content
// type; until it is handled, such a type counts as unknown.
TWPDObjectType ObjectTypeOf(TWpdContentType type) {
    switch (type) {
    case TWpdContentType::wctFolder:
        return TWPDObjectType::wotFolder;
    case TWpdContentType::wctImage:
        return TWPDObjectType::wotImage;
    case TWpdContentType::wctAnother:
        return TWPDObjectType::wotAnother;
    case TWpdContentType::wctUnknown:
        break;
    }
    return TWPDObjectType::wotUnknown;
}

TProcForTesting<TWPDStorageUtils::TSleepProc> SleepForTesting;

void WaitBeforeRetry() {
    // The function is fetched once into a local, so the one that is tested is also the one that is
    // called.
    if (const TWPDStorageUtils::TSleepProc proc = SleepForTesting.Get())
        proc(RetryWaitMs);
    else
        Sleep(RetryWaitMs);
}

// Attempt 1 at once, then after each failure (false or an exception) a wait, the
// retry line (with the number of attempts made) and the next attempt, up to
// ARetryCount + 1 attempts. Exceptions are logged, never passed on.
bool RunWithRetries(
    int ARetryCount, const std::function<bool()>& attempt,
    const std::function<QString(int attempts)>& retryLine,
    const std::function<QString(const QString& className, const QString& message)>& failureLine,
    const std::function<void()>& beforeRetry = {}) {
    const QString category = QString::fromUtf16(Text::LogCategory);
    // A negative retry count still gives one attempt. A count of 2 gives up to three attempts,
    // with two waits and retry lines numbered 1 and 2.
    const int attempts = std::max(ARetryCount, 0) + 1;
    for (int made = 1;; ++made) {
        bool result = false;
        try {
            result = attempt();
        } catch (const std::exception& e) {
            AddLog(category, failureLine(ExceptionClassName(e), ExceptionMessage(e)));
        } catch (...) {
            AddLog(category, failureLine(QStringLiteral("Exception"), QString()));
        }
        // Tested before the wait, so the last failure returns at once. A last attempt that merely
        // returned false adds no log line; only exceptions write the failure line.
        if (result || made >= attempts)
            return result;
        WaitBeforeRetry();
        AddLog(category, retryLine(made));
        if (beforeRetry)
            beforeRetry();
    }
}

} // namespace

// --- TWPDObject -------------------------------------------------------------------------------------------

TWPDObject::TWPDObject(const QString& AObjectId, const TSimpleWpdContentRecord& CRec)
    : FObjectId(AObjectId), FOriginalName(CRec.FOriginalName), FObjectName(CRec.FObjectName),
      FObjectType(ObjectTypeOf(CRec.FContentType)), FSize(CRec.FSize), FDate(CRec.FDate) {}

// --- TWPDStorage ------------------------------------------------------------------------------------------

TWPDStorage::TWPDStorage(const QString& ADevicePnpId) : FDevicePnpId(ADevicePnpId) {}

TWPDStorage::~TWPDStorage() {
    QMutexLocker lock(&FLock);
    // Releases the device while the lock is still held. Left to the member destructors, the
    // release would come after the guard has unlocked.
    FContent.reset();
}

// A repeated call keeps the open content. An empty device id is not tried and gives false, while
// an EWPDUtilError from opening becomes an EWPDStorageError, so callers need to catch only the
// storage error for it.
bool TWPDStorage::Connect() {
    QMutexLocker lock(&FLock);
    if (!FContent && !FDevicePnpId.isEmpty()) {
        try {
            FContent = TWPDUtils::GetPortableDeviceContent(FDevicePnpId, false);
        } catch (const EWPDUtilError& e) {
            throw EWPDStorageError(e.Message());
        }
    }
    return FContent != nullptr;
}

bool TWPDStorage::Connected() {
    QMutexLocker lock(&FLock);
    return FContent != nullptr;
}

// The caller must hold FLock. FContent keeps ownership, so the pointer is for use within the
// locked operation only.
TPortableDeviceContent* TWPDStorage::RequireContent() {
    if (!FContent)
        throw EWPDStorageError(QString::fromUtf16(Text::NotConnected));
    return FContent.get();
}

QString TWPDStorage::FindRootFolderId(const QString& AFolderName) {
    QMutexLocker lock(&FLock);
    return TWPDUtils::FindRootFolderId(RequireContent(), AFolderName);
}

QString TWPDStorage::FindSubFolderId(const QString& AParentFolderId, const QString& AFolderName) {
    QMutexLocker lock(&FLock);
    return TWPDUtils::FindSubFolderId(RequireContent(), AParentFolderId, AFolderName);
}

QString TWPDStorage::FindSubFileId(const QString& AParentFolderId, const QString& AFileName) {
    QMutexLocker lock(&FLock);
    return TWPDUtils::FindSubFileId(RequireContent(), AParentFolderId, AFileName);
}

QString TWPDStorage::FindSubFolderIdExact(const QString& AParentFolderId, const QString& AFolderName) {
    QMutexLocker lock(&FLock);
    return TWPDUtils::FindSubObjectIdExact(RequireContent(), AParentFolderId, AFolderName, true);
}

QString TWPDStorage::FindSubFileIdExact(const QString& AParentFolderId, const QString& AFileName) {
    QMutexLocker lock(&FLock);
    return TWPDUtils::FindSubObjectIdExact(RequireContent(), AParentFolderId, AFileName, false);
}

TWPDObjectArray TWPDStorage::ListupObjects(const QString& AParentFolderId) {
    QMutexLocker lock(&FLock);
    TPortableDeviceContent* content = RequireContent();
    QStringList ids;
    TWPDUtils::ListupSubObjectIds(content, AParentFolderId, ids);
    TWPDObjectArray objects;
    objects.reserve(size_t(ids.size()));
    for (const QString& id : ids) {
        // An exception while one child's record is read ends the whole listing, unlike in
        // RemoveLeftoverSends, which passes over such a child.
        auto object = std::make_unique<TWPDObject>(id, TWPDUtils::GetSimpleContentRecord(id, content));
        // Only files travel under a temporary name, so a folder whose name happens to start with
        // the prefix stays in the list.
        if (!object->IsFolder() && IsTemporarySendName(object->OriginalName()))
            continue;
        objects.push_back(std::move(object));
    }
    return objects;
}

QString TWPDStorage::CreateNewFolder(const QString& AParentFolderId, const QString& ANewFolderName) {
    QMutexLocker lock(&FLock);
    return TWPDUtils::CreateNewFolder(RequireContent(), AParentFolderId, ANewFolderName);
}

QString TWPDStorage::CreateNewRootFolder(const QString& ANewFolderName) {
    QMutexLocker lock(&FLock);
    return TWPDUtils::CreateNewRootFolder(RequireContent(), ANewFolderName);
}

QString TWPDStorage::DeviceSerial() {
    QMutexLocker lock(&FLock);
    return TWPDUtils::GetDeviceInfo(RequireContent()).FSerialNumber;
}

bool TWPDStorage::SendFile(const QString& APairentFolderID, const QString& ASourceFilePath) {
    QMutexLocker lock(&FLock);
    // Checked before the source is opened, so an unconnected storage reports the missing
    // connection even when the file cannot be opened either.
    TPortableDeviceContent* content = RequireContent();
    rtl::TFileStream source(ASourceFilePath, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
    return SendUnderTemporaryName(content, APairentFolderID, ExtractFileName(ASourceFilePath), &source);
}

bool TWPDStorage::SendStream(const QString& APairentFolderID, const QString& ADestFileName, TStream* ST) {
    QMutexLocker lock(&FLock);
    // The connection is checked before the stream: a null stream gives false on a connected
    // storage but raises the error on an unconnected one.
    TPortableDeviceContent* content = RequireContent();
    if (!ST)
        return false;
    return SendUnderTemporaryName(content, APairentFolderID, ADestFileName, ST);
}

// Runs under the caller's lock. "a.jpg" is sent as ".tarvisol-sending-a.jpg" and then renamed
// through the object id the send returned. When the first send fails nothing is removed here: the
// folder may already count as swept, so the remains can stay until another connection sweeps it.
bool TWPDStorage::SendUnderTemporaryName(TPortableDeviceContent* AContent, const QString& AParentFolderId,
                                         const QString& AFileName, TStream* ASource) {
    RemoveLeftoverSends(AContent, AParentFolderId);
    // Once a tablet has refused a rename, the later sends of this storage object skip the
    // temporary name and the extra transfer it would cost.
    if (FNamesFixed)
        return TWPDUtils::SendStream(AContent, AParentFolderId, ASource, AFileName);
    QString id;
    if (!TWPDUtils::SendStream(AContent, AParentFolderId, ASource, TemporarySendName(AFileName), &id))
        return false;
    if (TWPDUtils::Rename(AContent, id, AFileName))
        return true;
    // A tablet that is gone or failing fails the send, and the next connection
    // tidies up; one that is there and keeps the names it was given gets the
    // file again under its own name.
    if (!TWPDUtils::Delete(AContent, id, false))
        return false;
    // Set before the file is sent again, so if that send fails, a retry on the same storage goes
    // straight to the real name.
    FNamesFixed = true;
    return TWPDUtils::SendStream(AContent, AParentFolderId, ASource, AFileName);
}

void TWPDStorage::RemoveLeftoverSends(TPortableDeviceContent* AContent, const QString& AParentFolderId) {
    // Each folder is listed for leftovers once per storage object, so a job that sends many files
    // into one folder pays for the listing only once.
    if (FSweptFolders.contains(AParentFolderId))
        return;
    try {
        QStringList ids;
        TWPDUtils::ListupSubObjectIds(AContent, AParentFolderId, ids);
        for (const QString& id : ids) {
            TSimpleWpdContentRecord record;
            try {
                record = TWPDUtils::GetSimpleContentRecord(id, AContent);
            } catch (const std::exception&) {
                // A child whose record cannot be read has no known name, so it is left alone and
                // the sweep goes on with the next one.
                continue;
            }
            if (record.FContentType != TWpdContentType::wctFolder && IsTemporarySendName(record.FOriginalName))
                TWPDUtils::Delete(AContent, id, false);
        }
        // Reached only when the listing and the deletions raised nothing. After an exception the
        // folder stays unmarked and the next send into it sweeps again.
        FSweptFolders.insert(AParentFolderId);
    } catch (const std::exception&) {
        // The send that follows reports what is wrong with the folder.
    }
}

bool TWPDStorage::GetFile(const QString& AObjectId, TStream& RetStream) {
    QMutexLocker lock(&FLock);
    return FContent && TWPDUtils::GetFile(FContent.get(), AObjectId, RetStream);
}

bool TWPDStorage::GetFileHead(const QString& AObjectId, int64_t ACount, QByteArray& RetHead) {
    QMutexLocker lock(&FLock);
    if (!FContent)
        return false;
    try {
        // A negative count is raised to 0 first, since the cast would turn -1 into the largest
        // 64-bit number. RetHead is assigned only after the read has returned, so a read that
        // throws leaves its old value.
        RetHead = FContent->ReadObjectHead(AObjectId, uint64_t(std::max<int64_t>(ACount, 0)));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TWPDStorage::Delete(const QString& AObjectID, bool Recursive) {
    QMutexLocker lock(&FLock);
    return FContent && TWPDUtils::Delete(FContent.get(), AObjectID, Recursive);
}

bool TWPDStorage::Rename(const QString& AObjectId, const QString& ANewName) {
    QMutexLocker lock(&FLock);
    return FContent && TWPDUtils::Rename(FContent.get(), AObjectId, ANewName);
}

bool TWPDStorage::CheckDeviceHasDCIMFolder(const QString& ADevicePnpId, const QString& AFolderName) {
    return TWPDUtils::CheckDeviceHasDCIMFolder(ADevicePnpId, AFolderName);
}

// Opens a connection of its own. An empty id, a device that gives no content and a device without
// storages raise EWPDStorageAnalize, which handlers for EWPDStorageError catch too. A device with
// storages but no readable fixed-RAM one raises nothing and returns zeros with FDone false.
TWPDStorageInfo TWPDStorage::GetWpdStorageInfo(const QString& ADevicePnpId) {
    TWPDStorageInfo info;
    if (ADevicePnpId.isEmpty())
        throw EWPDStorageAnalize(QString::fromUtf16(Text::PnpIdEmpty));
    const TPortableContentPtr content = TWPDUtils::GetPortableDeviceContent(ADevicePnpId, false);
    if (!content)
        throw EWPDStorageAnalize(QString::fromUtf16(Text::NoContent));
    QStringList storages;
    if (TWPDUtils::ListupSubObjectIds(content.get(), PortableDeviceObjectId(), storages) == 0)
        throw EWPDStorageAnalize(QString::fromUtf16(Text::NoStorages));
    for (const QString& id : storages) {
        TPortableStorageInfo storage;
        try {
            storage = content->StorageInfo(id);
        } catch (const std::exception&) {
            // One storage that cannot be read does not stop the search for a later one that can.
            continue;
        }
        // The first fixed-RAM storage decides the result; sizes are not added up over several
        // storages.
        if (storage.StorageType != PortableStorageType::FixedRam)
            continue;
        info.FCapacity = int64_t(storage.Capacity);
        info.FFreeSpace = int64_t(storage.FreeSpace);
        info.FDone = true;
        break;
    }
    return info;
}

void TWPDStorage::GetModelAndSerial(const QString& ADevicePnpId, QString& AModel, QString& ASerial) {
    // Cleared first, so an empty id or an exception further down leaves both texts empty instead
    // of holding old values.
    AModel.clear();
    ASerial.clear();
    if (ADevicePnpId.isEmpty())
        return;
    const TPortableContentPtr content = TWPDUtils::GetPortableDeviceContent(ADevicePnpId, false);
    const TWPDDeviceInfoRec info = TWPDUtils::GetDeviceInfo(content.get());
    AModel = info.FModel;
    ASerial = info.FSerialNumber;
}

TWPDDeviceInfoRec TWPDStorage::GetDeviceInfo(const QString& ADevicePnpId) {
    return TWPDUtils::GetDeviceInfo(ADevicePnpId);
}

TWPDDeviceInfoRec TWPDStorage::FindDeviceFromModelName(const QString& AModelName) {
    return TWPDUtils::FindDeviceFromModelName(AModelName);
}

QString TWPDStorage::PlainFileName(const QString& ATabletName) {
    QString name;
    name.reserve(ATabletName.size());
    for (qsizetype i = 0; i < ATabletName.size(); ++i) {
        const QChar c = ATabletName[i];
        // A valid pair is copied whole before the test below, which would otherwise turn both of
        // its halves into "_".
        if (c.isHighSurrogate() && i + 1 < ATabletName.size() && ATabletName[i + 1].isLowSurrogate()) {
            name += c;
            name += ATabletName[++i];
            continue;
        }
        const bool plain = c != u'/' && c != u'\\' && c.category() != QChar::Other_Control && !c.isSurrogate();
        // One unit is replaced by one "_", so the length stays the same: "../../x" becomes
        // ".._.._x".
        name += plain ? c : QChar(u'_');
    }
    if (name.isEmpty())
        return QStringLiteral("_");
    // Only the whole names "." and ".." have a special meaning as a path part; dots inside a
    // longer name are kept. ".." becomes "__".
    if (name == u"." || name == u"..")
        name.fill(u'_');
    return name;
}

QString TWPDStorage::TemporarySendName(const QString& AFileName) {
    return QString::fromUtf16(Text::TemporaryPrefix) + AFileName;
}

bool TWPDStorage::IsTemporarySendName(const QString& AName) {
    return AName.startsWith(QString::fromUtf16(Text::TemporaryPrefix));
}

// --- TWPDStorageUtils -------------------------------------------------------------------------------------

bool TWPDStorageUtils::GetFile(TWPDStorage& AWPDStorage, const QString& AFileId, TStream& RetStream,
                               int ARetryCount) {
    // The position is noted before the first attempt, since an attempt may already have moved the
    // stream.
    std::optional<TStreamMark> mark;
    try {
        mark.emplace(RetStream);
    } catch (const std::exception&) {
        // A stream that cannot tell where it stands is read into as it is.
    }
    // An unconnected storage answers false here and does not raise, so it goes through all retries
    // and their waits before the final false.
    return RunWithRetries(
        ARetryCount, [&] { return AWPDStorage.GetFile(AFileId, RetStream); },
        [&](int attempts) {
            return Format(Text::RetryGetFile, {attempts, AFileId});
        },
        [&](const QString& className, const QString& message) {
            return Format(Text::GetFileFailed, {AFileId, className, message});
        },
        [&] {
            // Runs between attempts only, after the wait and the retry line, and not after the
            // last failure.
            if (mark)
                mark->Restore();
        });
}

bool TWPDStorageUtils::SendStream(TWPDStorage& AWPDStorage, const QString& AParentFolderId,
                                  const QString& ADestFileName, TStream* SourceStream, int ARetryCount) {
    // An unconnected storage raises in every attempt; each exception is logged and the caller gets
    // false, so the log is where the reason can be found.
    return RunWithRetries(
        ARetryCount, [&] { return AWPDStorage.SendStream(AParentFolderId, ADestFileName, SourceStream); },
        [&](int attempts) {
            return Format(Text::RetrySendStream, {attempts, ADestFileName});
        },
        [&](const QString& className, const QString& message) {
            return Format(Text::SendStreamFailed, {ADestFileName, className, message});
        });
}

bool TWPDStorageUtils::SendFile(TWPDStorage& AWPDStorage, const QString& AParentFolderId,
                                const QString& ASourceFilePath, int ARetryCount) {
    // Each attempt opens the source file anew, so a file that another program held for a moment
    // can still go through on a retry. A missing file uses up all attempts and ends as false, with
    // a failure line for each.
    return RunWithRetries(
        ARetryCount, [&] { return AWPDStorage.SendFile(AParentFolderId, ASourceFilePath); },
        [&](int attempts) {
            return Format(Text::RetrySendFile, {attempts, ASourceFilePath});
        },
        [&](const QString& className, const QString& message) {
            return Format(Text::SendFileFailed, {ASourceFilePath, className, message});
        });
}

// The function is kept in one variable for this whole source file, so it applies to the transfers
// of every storage until it is set again.
void TWPDStorageUtils::SetSleepProcForTesting(TSleepProc Proc) {
    SleepForTesting.Set(std::move(Proc));
}
