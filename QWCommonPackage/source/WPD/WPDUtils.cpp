/*
 * Opens portable devices and lists, finds, transfers and changes the objects on them, keeping no
 * state between calls. A search by name goes down from the fixed-RAM storage: FindChild lists the
 * ids under a parent and reads each one's record until one fits. Failures come out in two ways:
 * opening, listing and finding go through Wrap and raise EWPDUtilError, while folder changes and
 * device searches go through OrDefault and give an empty or false result. Transfers have their own
 * handling, since a broken send or read leaves something to clear away. Content pointers are
 * borrowed and must stay open during the call.
 */
#include "WPD/WPDUtils.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/PortableDeviceManager.h"
#include "platform/SysUtils.h"

#include <exception>
#include <optional>

namespace {

namespace Text {
const char16_t* const PnpIdEmpty = u"wsDevicePnpId is empty.";
const char16_t* const OpenFailed = u"PortableDevice.Open(%s) is failed.";
// Goes to the log only; the exception raised beside it carries OpenFailed.
const char16_t* const OpenReason = u"PortableDevice.Open(%s) : %s raised : %s";
const char16_t* const EnumObjectsFailed = u"Content.EnumObjects is failed.";
const char16_t* const ContentTypeFailed = u"ObjectProperties.GetGuidValue is failed.";
const char16_t* const ContentMissing = u"PContent is not assigned.";
const char16_t* const SizeFailed =
    u"Failed. Set the WPD_OBJECT_SIZE by requesting the total size of the stream.";
const char16_t* const CreateFailed = u"Failed. CreateObjectWithPropertiesAndData.";
const char16_t* const WriteFailed = u"Failed. DestStream.Write.";
const char16_t* const GetStreamFailed = u"DeviceResource.GetStream is failed.";
const char16_t* const InportFailed = u"InportStream is failed.";
// Wrap fills the three places in this order: operation, exception class, message.
const char16_t* const Wrapped = u"TWPDUtils.%s is failed.(%s : %s)";
const char16_t* const DcimFolder = u"DCIM";
const char16_t* const LogCategory = u"TWPDUtils";
} // namespace Text

// Runs body; any exception becomes EWPDUtilError "TWPDUtils.<operation> is failed.(<class> : <message>)".
template <typename Body> auto Wrap(const char* operation, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        // Nested calls nest their texts: a listing that fails inside FindSubFolderId gives
        // "TWPDUtils.FindSubFolderId is failed.(EWPDUtilError : TWPDUtils.ListupSubObjects is
        // failed.(...))". The original class survives only as text, so callers cannot catch it by
        // type.
        throw EWPDUtilError(Format(
            Text::Wrapped, {QString::fromLatin1(operation), ExceptionClassName(e), ExceptionMessage(e)}));
    }
}

TPortableDeviceContent& Content(TPortableDeviceContent* pContent) {
    // A null content becomes an ordinary exception here, so under Wrap it turns into a wrapped
    // error and under OrDefault into the default result.
    if (!pContent)
        throw EWPDUtilError(QString::fromUtf16(Text::ContentMissing));
    return *pContent;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Case-sensitive; an empty part is found nowhere.
bool ContainsPart(const QString& text, const QString& part) {
    // The test for an empty part is needed because Qt finds an empty string in every text, which
    // would make every name match.
    return !part.isEmpty() && text.contains(part, Qt::CaseSensitive);
}

// A device time to whole seconds, as the platform's system-time record holds it.
TDateTime ToWholeSeconds(TDateTime date) {
    // Zero is the record's value for an unread date and passes through without being decoded.
    if (date == 0)
        return 0;
    int y, mo, d, h, mi, s, ms;
    // The milliseconds are decoded but not encoded again, so the time is cut, not rounded:
    // 10:15:30.750 becomes 10:15:30.
    DecodeDateTime(date, y, mo, d, h, mi, s, ms);
    return EncodeDateTime(y, mo, d, h, mi, s);
}

// Result is named by the caller because it also fixes what a failure gives: an empty QString,
// false, 0 or an empty record. The reason for the failure is dropped, so use it only where callers
// need no cause.
template <typename Result, typename Body> Result OrDefault(Body&& body) {
    try {
        return body();
    } catch (const std::exception&) {
        return Result();
    }
}

} // namespace

// --- opening and listing ----------------------------------------------------------------------------------

TPortableContentPtr TWPDUtils::GetPortableDeviceContent(const QString& DevicePnpId, bool ReadOnly) {
    return Wrap("GetPortableDeviceContent", [&] {
        // Raised inside Wrap, so the caller sees this text in the brackets of the
        // GetPortableDeviceContent message.
        if (DevicePnpId.isEmpty())
            throw EWPDUtilError(QString::fromUtf16(Text::PnpIdEmpty));
        try {
            return TPortableDeviceManager::Open(DevicePnpId, ReadOnly);
        } catch (const EPortableDeviceMissing&) {
            // The raised text is the same as for a device that cannot be opened; only the absence
            // of a log entry marks this case.
            throw EWPDUtilError(Format(Text::OpenFailed, {DevicePnpId}));
        } catch (const std::exception& e) {
            // A tablet that is there but cannot be opened (another program holds
            // it) must be told apart from a missing one: the reason goes to the log.
            AddLog(QString::fromUtf16(Text::LogCategory),
                   Format(Text::OpenReason, {DevicePnpId, ExceptionClassName(e), ExceptionMessage(e)}));
            throw EWPDUtilError(Format(Text::OpenFailed, {DevicePnpId}));
        }
    });
}

int TWPDUtils::ListupSubObjectIds(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                                  QStringList& List) {
    return Wrap("ListupSubObjects", [&] {
        // Emptied before the device is asked, so a failed listing leaves no ids from an earlier
        // call in the caller's list.
        List.clear();
        try {
            List = Content(pContent).ListChildren(ParentObjectId);
        } catch (const EPortableDeviceMissing&) {
            // Passed on to Wrap unchanged, so that the message names the missing device's
            // exception class instead of the general enumeration failure.
            throw;
        } catch (const EPortableDeviceError&) {
            throw EWPDUtilError(QString::fromUtf16(Text::EnumObjectsFailed));
        }
        return int(List.size());
    });
}

TSimpleWpdContentRecord TWPDUtils::GetSimpleContentRecord(const QString& ObjectId,
                                                          TPortableDeviceContent* pContent) {
    TSimpleWpdContentRecord record;
    TPortableObjectInfo info;
    // Any failure to fetch the properties, a null content included, gives the default record with
    // wctUnknown. That differs from properties that arrive with an unreadable type, which raise
    // below.
    try {
        info = Content(pContent).ObjectInfo(ObjectId);
    } catch (const std::exception&) {
        return record;
    }
    switch (info.ContentType) {
    case TPortableContentType::Unreadable:
        throw EWPDUtilError(QString::fromUtf16(Text::ContentTypeFailed));
    case TPortableContentType::Folder:
        record.FContentType = TWpdContentType::wctFolder;
        break;
    case TPortableContentType::Image:
        record.FContentType = TWpdContentType::wctImage;
        break;
    case TPortableContentType::Other:
        record.FContentType = TWpdContentType::wctAnother;
        break;
    }
    record.FOriginalName = info.OriginalName;
    record.FSize = int64_t(info.Size);
    record.FObjectName = info.ObjectName;
    // Only the modification time is taken over.
    record.FDate = ToWholeSeconds(info.Modified);
    return record;
}

TWpdContentType TWPDUtils::GetContentType(const QString& ObjectId, TPortableDeviceContent* pContent) {
    return GetSimpleContentRecord(ObjectId, pContent).FContentType;
}

// --- finding ----------------------------------------------------------------------------------------------

QString TWPDUtils::FindChild(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                             const QString& Name, bool Folder, bool ExactCase) {
    // Takes one listing and then one property query for each child up to the match, so the cost
    // grows with the size of the folder. When several children fit, the first in device order
    // wins.
    QStringList ids;
    ListupSubObjectIds(pContent, ParentObjectId, ids);
    for (const QString& id : ids) {
        const auto record = GetSimpleContentRecord(id, pContent);
        // With Folder false everything that is not a folder qualifies, wctUnknown included. A
        // record that could not be read has an empty name and so cannot match a non-empty Name.
        if ((record.FContentType == TWpdContentType::wctFolder) == Folder &&
            (ExactCase ? record.FOriginalName == Name : SameName(record.FOriginalName, Name)))
            return id;
    }
    return QString();
}

QString TWPDUtils::FindSubObjectIdExact(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                                        const QString& Name, bool Folder) {
    // Errors carry the operation name of the search that ignores case, chosen by Folder.
    return Wrap(Folder ? "FindSubFolderId" : "FindSubFileId",
                [&] { return FindChild(pContent, ParentObjectId, Name, Folder, true); });
}

QString TWPDUtils::FindSubFolderId(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                                   const QString& FolderName) {
    // ExactCase keeps its default of false, so "dcim" also finds a folder called "DCIM".
    return Wrap("FindSubFolderId", [&] { return FindChild(pContent, ParentObjectId, FolderName, true); });
}

QString TWPDUtils::FindSubFileId(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                                 const QString& FileName) {
    return Wrap("FindSubFileId", [&] { return FindChild(pContent, ParentObjectId, FileName, false); });
}

QString TWPDUtils::GetRootId(TPortableDeviceContent* pContent) {
    return Wrap("GetRootId", [&] {
        QStringList ids;
        ListupSubObjectIds(pContent, PortableDeviceObjectId(), ids);
        // The children of the device object are tested as storages. GetStorageType gives 0 instead
        // of raising, so one unreadable storage does not end the search.
        for (const QString& id : ids)
            if (GetStorageType(pContent, id) == PortableStorageType::FixedRam)
                return id;
        return QString();
    });
}

QString TWPDUtils::FindRootFolderId(TPortableDeviceContent* pContent, const QString& FolderName) {
    return Wrap("FindRootFolderId", [&] {
        const QString root = GetRootId(pContent);
        // Without a fixed-RAM storage the search stops here, and the caller gets the same empty id
        // as for a folder that is not there.
        return root.isEmpty() ? QString() : FindSubFolderId(pContent, root, FolderName);
    });
}

QString TWPDUtils::GetDeviceDCIMFolderID(const QString& DevicePnpId, const QString& FolderName) {
    // Walks from the root storage to DCIM and then to FolderName. A device that cannot be opened
    // and a folder that does not exist both give an empty id. The local content keeps the device
    // open until the last search is done.
    return OrDefault<QString>([&] {
        const auto content = GetPortableDeviceContent(DevicePnpId, false);
        const QString dcim = FindRootFolderId(content.get(), QString::fromUtf16(Text::DcimFolder));
        return dcim.isEmpty() ? QString() : FindSubFolderId(content.get(), dcim, FolderName);
    });
}

bool TWPDUtils::CheckDeviceHasDCIMFolder(const QString& DevicePnpId, const QString& FolderName) {
    return !GetDeviceDCIMFolderID(DevicePnpId, FolderName).isEmpty();
}

// --- transfers --------------------------------------------------------------------------------------------

bool TWPDUtils::SendStream(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                           TStream* SourceStream, const QString& FileName, QString* NewObjectId) {
    // A null source is answered with false, whereas a null content raises from Content on the next
    // step.
    if (!SourceStream)
        return false;
    TPortableDeviceContent& content = Content(pContent);
    TPortableNewObject object;
    object.ParentId = ParentObjectId;
    object.OriginalName = FileName;
    // For "photo.jpg" the original name stays "photo.jpg" and the object name becomes "photo".
    object.ObjectName = ChangeFileExt(FileName, QString());
    // Every file goes as an image, whatever its kind; the device settles its format.
    object.ContentType = TPortableContentType::Image;
    try {
        // A negative size is raised to 0 first, because the cast to unsigned would turn -1 into
        // 18446744073709551615.
        object.Size = uint64_t(std::max<int64_t>(SourceStream->Size(), 0));
    } catch (const std::exception&) {
        throw EWPDUtilError(QString::fromUtf16(Text::SizeFailed));
    }
    // The size above counts the whole stream, so sending must start at its beginning wherever the
    // caller left the position.
    SourceStream->SetPosition(0);

    // Holds an exception from the source stream while CreateObject unwinds. The callback reports
    // -1 instead of throwing through the device code, and the handler below raises the original
    // again.
    std::exception_ptr sourceError;
    const TPortableDataSource source = [&](char* buffer, int64_t count) -> int64_t {
        try {
            return SourceStream->Read(buffer, count);
        } catch (...) {
            sourceError = std::current_exception();
            return -1;
        }
    };
    try {
        const QString id = content.CreateObject(object, source);
        // Written only after CreateObject has returned, so on failure the caller's string keeps
        // its old value.
        if (NewObjectId)
            *NewObjectId = id;
        return true;
    } catch (const EPortableDeviceError& e) {
        // What the failed send left on the device goes, so a retry does not
        // leave two objects of the name, one of them broken.
        if (!e.PartialObjectId().isEmpty()) {
            // A failure to delete is swallowed so that the error of the send itself is the one
            // reported.
            try {
                content.DeleteObject(e.PartialObjectId(), false);
            } catch (const std::exception&) {
            }
        }
        // The order of these tests decides what the caller sees: first the source's own error,
        // then a missing device with its type intact, and only then the stage at which the send
        // stopped.
        if (sourceError)
            std::rethrow_exception(sourceError);
        if (dynamic_cast<const EPortableDeviceMissing*>(&e))
            throw;
        switch (e.Stage()) {
        case TPortableSendStage::Commit:
            // A refused commit is the one device error answered with false; the other stages raise
            // EWPDUtilError.
            return false;
        case TPortableSendStage::Transfer:
            throw EWPDUtilError(QString::fromUtf16(Text::WriteFailed));
        case TPortableSendStage::None:
        case TPortableSendStage::Create:
            break;
        }
        throw EWPDUtilError(QString::fromUtf16(Text::CreateFailed));
    }
}

bool TWPDUtils::SendFile(const QString& ParentObjectId, TPortableDeviceContent* pContent,
                         const QString& FilePath) {
    // Others may read the file during the send but not write to it, so its size and contents stay
    // as declared. A file that cannot be opened raises from here.
    rtl::TFileStream source(FilePath, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
    return SendStream(pContent, ParentObjectId, &source, ExtractFileName(FilePath));
}

bool TWPDUtils::GetFile(TPortableDeviceContent* pContent, const QString& ObjectId, TStream& TargetStream) {
    // Optional because taking the mark queries the stream and may itself fail; in that case there
    // is nothing to restore.
    std::optional<TStreamMark> mark;
    try {
        mark.emplace(TargetStream);
        if (InportStream(pContent, ObjectId, TargetStream))
            return true;
    } catch (const std::exception&) {
    }
    // Reached only after a failure. An error while restoring is swallowed too, so the answer is
    // still false.
    if (mark) {
        try {
            mark->Restore();
        } catch (const std::exception&) {
        }
    }
    return false;
}

bool TWPDUtils::InportStream(TPortableDeviceContent* pContent, const QString& ObjectId,
                             TStream& TargetStream) {
    TPortableDeviceContent& content = Content(pContent);
    // Into a file, the device may copy without the data passing through here.
    if (auto* file = dynamic_cast<rtl::TFileStream*>(&TargetStream)) {
        uint64_t objectSize = 0, written = 0;
        // A false result means that the direct copy was not done, and the block-by-block read
        // below takes over.
        if (content.ReadObjectToFile(ObjectId, file->Handle(), objectSize, written)) {
            // Copying 1000 bytes of a 4096-byte object raises here, and GetFile then cuts the file
            // back.
            if (written != objectSize)
                throw EWPDUtilError(QString::fromUtf16(Text::InportFailed));
            return true;
        }
    }
    uint64_t expected = 0;
    try {
        // The size is asked for before reading, as the figure the received bytes are checked
        // against at the end.
        expected = content.ObjectInfo(ObjectId).Size;
    } catch (const EPortableDeviceError&) {
        throw EWPDUtilError(QString::fromUtf16(Text::GetStreamFailed));
    }
    uint64_t received = 0;
    content.ReadObject(ObjectId, [&](const char* data, int64_t count) {
        try {
            // A failed write returns false before the block is counted, so received leaves that
            // block out of the final comparison. An empty object passes with 0 equal to 0.
            TargetStream.WriteBuffer(data, count);
        } catch (const std::exception&) {
            return false;
        }
        received += uint64_t(count);
        return true;
    });
    // A read that ended early is a failure, whatever the device said.
    if (received != expected)
        throw EWPDUtilError(QString::fromUtf16(Text::InportFailed));
    return true;
}

// --- folders, deletion, renaming --------------------------------------------------------------------------

QString TWPDUtils::CreateNewFolder(TPortableDeviceContent* pContent, const QString& ParentObjectId,
                                   const QString& FolderName) {
    return OrDefault<QString>([&] { return Content(pContent).CreateFolder(ParentObjectId, FolderName); });
}

QString TWPDUtils::CreateNewRootFolder(TPortableDeviceContent* pContent, const QString& FolderName) {
    // The search for the root is not under OrDefault: a failed listing raises EWPDUtilError, while
    // a missing root or a failed creation gives an empty id.
    const QString root = GetRootId(pContent);
    return root.isEmpty() ? QString() : CreateNewFolder(pContent, root, FolderName);
}

bool TWPDUtils::Delete(TPortableDeviceContent* pContent, const QString& ObjectId, bool Recursive) {
    // True means that DeleteObject returned without raising; false does not tell why it failed.
    return OrDefault<bool>([&] {
        Content(pContent).DeleteObject(ObjectId, Recursive);
        return true;
    });
}

bool TWPDUtils::Move(TPortableDeviceContent* pContent, const QString& ObjectId, const QString& DestFolderId) {
    return OrDefault<bool>([&] {
        Content(pContent).MoveObject(ObjectId, DestFolderId);
        return true;
    });
}

bool TWPDUtils::Rename(TPortableDeviceContent* pContent, const QString& ObjectId, const QString& NewName) {
    return OrDefault<bool>([&] {
        // Content checks the pointer here, which is why RenameObject can be called on pContent
        // directly afterwards.
        if (!Content(pContent).IsNameWritable(ObjectId))
            return false;
        pContent->RenameObject(ObjectId, NewName);
        return true;
    });
}

// --- devices ----------------------------------------------------------------------------------------------

TWPDDeviceInfoRec TWPDUtils::GetDeviceInfo(TPortableDeviceContent* pContent) {
    TWPDDeviceInfoRec info;
    // The properties are fetched as a whole before any field is set, so a failure leaves every
    // field empty. FPnpId is not filled here, as the caller that knows it sets it.
    try {
        const auto properties = Content(pContent).DeviceProperties();
        info.FModel = properties.Model;
        info.FSerialNumber = properties.SerialNumber;
        info.FFriendlyName = properties.FriendlyName;
    } catch (const std::exception&) {
    }
    return info;
}

TWPDDeviceInfoRec TWPDUtils::GetDeviceInfo(const QString& DevicePnpId) {
    return OrDefault<TWPDDeviceInfoRec>([&] {
        const auto content = GetPortableDeviceContent(DevicePnpId, false);
        TWPDDeviceInfoRec info = GetDeviceInfo(content.get());
        // Set once the device has been opened, even if its properties could not be read. An empty
        // FPnpId therefore means that opening failed.
        info.FPnpId = DevicePnpId;
        return info;
    });
}

QString TWPDUtils::FindDevicePnpID(const QString& FriendlyNamePart, const QString& FolderName) {
    return OrDefault<QString>([&] {
        for (const auto& device : TPortableDeviceManager::GetDevices()) {
            // The name is tested first because the folder check has to open the device. A device
            // without a friendly name is not ruled out: for the part "Tab", the names "Tab A" and
            // "" go on to the folder check and "Camera" does not.
            const QString name = GetFriendlyName(device->PnpId());
            const bool qualifies =
                FriendlyNamePart.isEmpty() || name.isEmpty() || ContainsPart(name, FriendlyNamePart);
            if (qualifies && CheckDeviceHasDCIMFolder(device->PnpId(), FolderName))
                return device->PnpId();
        }
        return QString();
    });
}

QString TWPDUtils::FindDevicePnpIDFromName(const QString& FriendlyNamePart) {
    return OrDefault<QString>([&] {
        // Here an empty part or an empty name matches nothing, unlike in FindDevicePnpID, where
        // either lets the device through.
        for (const auto& device : TPortableDeviceManager::GetDevices())
            if (ContainsPart(GetFriendlyName(device->PnpId()), FriendlyNamePart))
                return device->PnpId();
        return QString();
    });
}

TWPDDeviceInfoRec TWPDUtils::FindDeviceFromModelName(const QString& ModelNamePart) {
    return OrDefault<TWPDDeviceInfoRec>([&] {
        for (const auto& device : TPortableDeviceManager::GetDevices()) {
            // Opens each device in turn until a model fits. One that cannot be opened gives an
            // empty model, which matches nothing, and the search goes on.
            const TWPDDeviceInfoRec info = GetDeviceInfo(device->PnpId());
            if (ContainsPart(info.FModel, ModelNamePart))
                return info;
        }
        return TWPDDeviceInfoRec();
    });
}

QString TWPDUtils::GetFriendlyNameEx(const QString& DevicePnpId) {
    // Opens the device and reads the name from its properties, whereas GetFriendlyName takes it
    // from the device manager's entry.
    return OrDefault<QString>(
        [&] { return GetPortableDeviceContent(DevicePnpId, false)->DeviceProperties().FriendlyName; });
}

uint32_t TWPDUtils::GetStorageType(TPortableDeviceContent* pContent, const QString& ObjectId) {
    return OrDefault<uint32_t>([&] { return Content(pContent).StorageInfo(ObjectId).StorageType; });
}

QString TWPDUtils::GetFriendlyName(const QString& DevicePnpId) {
    return OrDefault<QString>([&] {
        const auto device = TPortableDeviceManager::FindDevice(DevicePnpId);
        return device ? device->FriendlyName() : QString();
    });
}

// --- stream mark ------------------------------------------------------------------------------------------

TStreamMark::TStreamMark(TStream& Stream)
    : FStream(Stream), FPosition(Stream.Position()), FSize(Stream.Size()) {}

void TStreamMark::Restore() {
    // Only a stream that has grown is cut; a shorter one is not extended. With a mark at position
    // 100 and size 100, 40 more bytes make 140, and restoring gives 100 for both. The position is
    // set last so that it holds after the change of size.
    if (FStream.Size() > FSize)
        FStream.SetSize(FSize);
    FStream.SetPosition(FPosition);
}
