/*
 * Finds MTP devices on USB through libmtp and presents their storages, folders and files as
 * objects named by text ids. Opening a device joins the session registered under its PnP id or,
 * when there is none or its tablet is gone, detects the device again, opens a handle and registers
 * a new session. A content's calls take the session lock, turn the text id into a number, call
 * libmtp and map its structures back to portable ones. The last listing is kept in the session to
 * spare further questions to the tablet, and is dropped before a change and after a failure.
 * Failures of libmtp calls end in one routine that tells a lost tablet from an ordinary error.
 */
#include "platform/MtpDevice.h"

#include "platform/SysUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <libmtp.h>
#include <memory>
#include <mutex>

namespace {

// The one id without a number in it; it is also the parent reported for a storage.
const QString DeviceId = PortableDeviceObjectId();
// A storage's root as the parent of a listing or a new object, as MTP asks:
// tablets refuse 0 there, and libmtp files a new object with parent 0 into a
// default folder of its choice.
constexpr uint32_t RootParent = 0xFFFFFFFFu;

// Null becomes an empty string, so fields libmtp left unset can be passed straight in.
QString FromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// Takes a string libmtp allocated.
QString TakeString(char* text) {
    // The text is copied before the free; a null pointer gives an empty string, and freeing it
    // does nothing.
    const QString result = FromUtf8(text);
    free(text);
    return result;
}

// Pads with zeros to eight digits: 0x10001 becomes "00010001". The upper case matters, because
// ParseMtpObjectId refuses lower-case digits.
QString Hex8(uint32_t value) {
    return QStringLiteral("%1").arg(value, 8, 16, QChar(u'0')).toUpper();
}

void InitLibMtp() {
    // libmtp is set up once per process, even when two threads detect at the same time. Opening
    // needs a raw device from DetectRawDevices, so it comes after this too.
    static std::once_flag once;
    std::call_once(once, [] { LIBMTP_Init(); });
}

struct TRawDevice {
    // A copy of libmtp's entry, so it outlives the array it came from; Open later passes its
    // address back to libmtp.
    LIBMTP_raw_device_t Raw;
    QString PnpId;
    QString ListedName;
};

std::vector<TRawDevice> DetectRawDevices() {
    InitLibMtp();
    LIBMTP_raw_device_t* raws = nullptr;
    int count = 0;
    const LIBMTP_error_number_t error = LIBMTP_Detect_Raw_Devices(&raws, &count);
    // Owns the array before the result is looked at, so the early return and the throw below free
    // it as well.
    const std::unique_ptr<LIBMTP_raw_device_t, void (*)(void*)> owned(raws, &free);
    // No device is an ordinary empty answer, not an error. Fail relies on this: an empty list
    // means the tablet has left, an exception leaves that open.
    if (error == LIBMTP_ERROR_NO_DEVICE_ATTACHED)
        return {};
    if (error != LIBMTP_ERROR_NONE)
        throw EPortableDeviceError(
            Format(u"USB devices cannot be searched (libmtp error %d).", {int(error)}));
    std::vector<TRawDevice> devices;
    for (int i = 0; i < count; ++i) {
        const LIBMTP_raw_device_t& raw = raws[i];
        // The serial comes from the kernel's files, so detection opens no device and also works
        // while another program holds the tablet. An empty serial makes MtpPnpId fall back to bus
        // and device number.
        const QString serial = UsbSerialNumber("/sys/bus/usb/devices", raw.bus_location, raw.devnum);
        devices.push_back(
            {raw,
             MtpPnpId(raw.device_entry.vendor_id, raw.device_entry.product_id, serial, raw.bus_location,
                      raw.devnum),
             Trim(FromUtf8(raw.device_entry.vendor) + u' ' + FromUtf8(raw.device_entry.product))});
    }
    return devices;
}

// Collects the short names in /proc/<pid>/comm. The kernel cuts these to 15 characters, which the
// names MtpOpenFailureMessage looks for fit into.
QStringList RunningProcesses() {
    QStringList names;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/" + pid + "/comm");
        // Folders of /proc that are not processes do not start with a digit. A process that ended
        // since the folder was listed fails to open and is skipped.
        if (pid.front().isDigit() && comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

// One open libmtp handle, shared by every content of the device.
struct TMtpSession {
    // Recursive because public methods call one another while holding it: ObjectInfo calls
    // StorageInfo, and DeleteObject calls ListChildren and itself.
    std::recursive_mutex Lock;
    LIBMTP_mtpdevice_t* Device = nullptr;
    QString PnpId;
    QString FriendlyName;
    // Set by Fail under Lock but read by Open and FriendlyName under SessionsLock() alone, hence
    // atomic. It is not reset: a tablet that returns gets a new session.
    std::atomic<bool> Gone{false};
    int Contents = 0; // the open contents; under SessionsLock()
    // What the last listing told about each object, with its storage.
    QHash<uint32_t, std::pair<TPortableObjectInfo, uint32_t>> Listed;

    // Covers a session dropped before CloseContent released its handle, for example when an
    // exception leaves Open halfway. CloseContent sets Device to null, so the handle is not
    // released twice.
    ~TMtpSession() {
        if (Device)
            LIBMTP_Release_Device(Device);
    }
};

// Guards the session map and the content counts. No code here holds it together with a session's
// Lock, so the two cannot block each other; a change should keep it that way.
std::mutex& SessionsLock() {
    static std::mutex lock;
    return lock;
}

// The sessions with open contents, by PnP id in lower case.
QHash<QString, std::shared_ptr<TMtpSession>>& Sessions() {
    static QHash<QString, std::shared_ptr<TMtpSession>> sessions;
    return sessions;
}

// The last content of a session closes the device, under the same lock as
// opening: libmtp allows one handle per device, so another job must not open
// the tablet before it is closed.
void CloseContent(const std::shared_ptr<TMtpSession>& session) {
    std::lock_guard lock(SessionsLock());
    // Other contents still use the handle, so only the count goes down.
    if (--session->Contents > 0)
        return;
    const QString key = session->PnpId.toLower();
    // The map may hold a newer session under the same key: the tablet was unplugged, came back and
    // was opened again while this session's contents lived on. Comparing the pointers keeps the
    // newer one registered.
    if (Sessions().value(key) == session)
        Sessions().remove(key);
    // The pointer is set to null after the release because the session's destructor releases
    // whatever is still there.
    if (session->Device) {
        LIBMTP_Release_Device(session->Device);
        session->Device = nullptr;
    }
}

// A list of files libmtp made, freed with the object.
class TFileList {
public:
    explicit TFileList(LIBMTP_file_t* head) : FHead(head) {}
    ~TFileList() {
        while (FHead) {
            // The link is read first, since destroying a file frees that one node together with
            // its link.
            LIBMTP_file_t* next = FHead->next;
            LIBMTP_destroy_file_t(FHead);
            FHead = next;
        }
    }
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;
    LIBMTP_file_t* Head() const { return FHead; }

private:
    LIBMTP_file_t* FHead;
};

// Carries the sink into PutData and the reason back out. libmtp reports a failed transfer either
// way; Stopped tells ReadObject that the receiver ended it and not the device.
struct TReadContext {
    const TPortableDataSink* Sink;
    bool Stopped = false;
};

// Hands one chunk from the tablet to the sink. The sink takes a chunk whole or refuses it: on
// success the full length is reported as stored, on false the transfer is cancelled.
uint16_t PutData(void*, void* priv, uint32_t sendlen, unsigned char* data, uint32_t* putlen) {
    auto* context = static_cast<TReadContext*>(priv);
    if (!(*context->Sink)(reinterpret_cast<const char*>(data), int64_t(sendlen))) {
        context->Stopped = true;
        return LIBMTP_HANDLER_RETURN_CANCEL;
    }
    *putlen = sendlen;
    return LIBMTP_HANDLER_RETURN_OK;
}

// Carries the source into GetData and the outcome back. Sent counts the bytes handed to libmtp,
// SourceFailed means the source returned a negative number, SourceShort that it ended before a
// chunk was full.
struct TSendContext {
    const TPortableDataSource* Source;
    uint64_t Sent = 0;
    bool SourceFailed = false;
    bool SourceShort = false;
};

// Fills one chunk for libmtp, asking the source again until it is full, because a source may give
// less than asked. With 100 wanted, 60 and then 40 make a full chunk; 60 and then 0 add 60 to
// Sent, set SourceShort and cancel.
uint16_t GetData(void*, void* priv, uint32_t wantlen, unsigned char* data, uint32_t* gotlen) {
    auto* context = static_cast<TSendContext*>(priv);
    uint32_t got = 0;
    while (got < wantlen) {
        const int64_t n = (*context->Source)(reinterpret_cast<char*>(data) + got, int64_t(wantlen - got));
        // The bytes already read for this chunk are not added to Sent, as libmtp is not given
        // them.
        if (n < 0) {
            context->SourceFailed = true;
            return LIBMTP_HANDLER_RETURN_ERROR;
        }
        if (n == 0)
            break;
        got += uint32_t(n);
    }
    context->Sent += got;
    *gotlen = got;
    if (got < wantlen) {
        context->SourceShort = true;
        return LIBMTP_HANDLER_RETURN_CANCEL;
    }
    return LIBMTP_HANDLER_RETURN_OK;
}

// One caller's view of a session. The public methods start with Enter and hold its guard to the
// end, so a long transfer makes the other contents of the device wait. Those that change the
// tablet also check FReadOnly and drop the last listing before the change.
class TMtpContent : public TPortableDeviceContent {
public:
    TMtpContent(std::shared_ptr<TMtpSession> session, bool readOnly)
        : FSession(std::move(session)), FReadOnly(readOnly) {}
    // Gives back the count that Open raised. The constructor does not count, so code that builds a
    // content must raise Contents itself.
    ~TMtpContent() override { CloseContent(FSession); }
    TMtpContent(const TMtpContent&) = delete;
    TMtpContent& operator=(const TMtpContent&) = delete;

    TPortableDeviceProperties DeviceProperties() override;
    QStringList ListChildren(const QString& parentId) override;
    TPortableObjectInfo ObjectInfo(const QString& objectId) override;
    TPortableStorageInfo StorageInfo(const QString& storageId) override;
    bool IsNameWritable(const QString& objectId) override;
    void ReadObject(const QString& objectId, const TPortableDataSink& sink) override;
    QByteArray ReadObjectHead(const QString& objectId, uint64_t count) override;
    QString CreateObject(const TPortableNewObject& object, const TPortableDataSource& source) override;
    QString CreateFolder(const QString& parentId, const QString& name) override;
    void DeleteObject(const QString& objectId, bool recursive) override;
    void RenameObject(const QString& objectId, const QString& newName) override;
    void MoveObject(const QString& objectId, const QString& destinationFolderId) override;

private:
    using TGuard = std::unique_lock<std::recursive_mutex>;
    // Takes the device lock; raises when the device is gone.
    TGuard Enter();
    LIBMTP_mtpdevice_t* Device() const { return FSession->Device; }
    // Raises for a libmtp call that failed: EPortableDeviceMissing when the
    // tablet is no longer on USB, else the error with libmtp's own texts.
    [[noreturn]] void Fail(const QString& what, TPortableSendStage stage = TPortableSendStage::None,
                           const QString& partialId = {});
    // The stage given to this and the checks below travels in the exception and tells the caller
    // how far a send had come. Calls that send nothing leave it at None.
    void CheckWritable(TPortableSendStage stage = TPortableSendStage::None) const;
    static void CheckName(const QString& name, TPortableSendStage stage = TPortableSendStage::None);
    uint32_t Handle(const QString& objectId, TPortableSendStage stage = TPortableSendStage::None) const;
    // The object's metadata and storage, from the last listing or the device.
    std::pair<TPortableObjectInfo, uint32_t> Metadata(uint32_t handle);
    // Storage and parent handle for a new child of folderId (parent 0: the storage's root).
    std::pair<uint32_t, uint32_t> Destination(const QString& folderId, TPortableSendStage stage);
    void RefreshStorages();

    // Keeps the session alive even after a newer one has taken its place in the map.
    std::shared_ptr<TMtpSession> FSession;
    bool FReadOnly;
};

TMtpContent::TGuard TMtpContent::Enter() {
    TGuard guard(FSession->Lock);
    // Checked after the lock is held: the thread that had it before may have just found the tablet
    // gone.
    if (FSession->Gone)
        throw EPortableDeviceMissing::NotConnected(FSession->PnpId);
    // Old errors are dropped so that the texts Fail gathers, and the test for an empty folder in
    // ListChildren, concern the call about to be made.
    LIBMTP_Clear_Errorstack(Device());
    return guard;
}

// Must be called with the guard held and right after the failed libmtp call, while its errors are
// still on the stack. It does not return.
void TMtpContent::Fail(const QString& what, TPortableSendStage stage, const QString& partialId) {
    QStringList texts;
    // The texts are copied first, since clearing the stack frees them.
    for (const LIBMTP_error_t* e = LIBMTP_Get_Errorstack(Device()); e; e = e->next)
        texts << FromUtf8(e->error_text).trimmed();
    LIBMTP_Clear_Errorstack(Device());
    // After a failure it is unknown what the tablet holds, so the next questions go to the tablet
    // again.
    FSession->Listed.clear();
    bool attached = true;
    try {
        // Looks for the session's PnP id on USB. A search that itself fails leaves attached true,
        // so a passing USB error does not mark the session as gone for its contents.
        const auto devices = DetectRawDevices();
        attached = std::any_of(devices.begin(), devices.end(),
                               [&](const TRawDevice& d) { return SameText(d.PnpId, FSession->PnpId); });
    } catch (const EPortableDeviceError&) {
        // USB cannot be searched now: the device may still be there.
    }
    if (!attached) {
        // From here on Enter refuses the session's contents, and the next Open builds a new
        // session instead of joining this one.
        FSession->Gone = true;
        throw EPortableDeviceMissing::NotConnected(FSession->PnpId, stage, partialId);
    }
    throw EPortableDeviceError(texts.isEmpty() ? what : what + " (" + texts.join("; ") + ")", stage,
                               partialId);
}

void TMtpContent::CheckWritable(TPortableSendStage stage) const {
    if (FReadOnly)
        throw EPortableDeviceError(QStringLiteral("the device was opened for reading only."), stage);
}

// Accepts ids of the "o" form alone, so a storage or the device cannot be read, renamed, moved or
// deleted through it. It checks the form of the id and does not ask the tablet whether the object
// exists.
uint32_t TMtpContent::Handle(const QString& objectId, TPortableSendStage stage) const {
    const auto ref = ParseMtpObjectId(objectId);
    if (!ref || ref->Kind != TMtpObjectKind::Object)
        throw EPortableDeviceError(Format(u"no such object: %s", {objectId}), stage);
    return ref->Number;
}

std::pair<TPortableObjectInfo, uint32_t> TMtpContent::Metadata(uint32_t handle) {
    // A hit answers without a USB call. Callers that need fresh data remove the handle from Listed
    // first, as ReadObject does.
    if (const auto it = FSession->Listed.constFind(handle); it != FSession->Listed.constEnd())
        return *it;
    LIBMTP_file_t* file = LIBMTP_Get_Filemetadata(Device(), handle);
    if (!file)
        Fail(Format(u"no such object: %s", {MtpObjectId(handle)}));
    // Everything needed is copied out before the file structure is freed. The answer is not added
    // to Listed, which holds what a listing brought.
    const std::pair<TPortableObjectInfo, uint32_t> result{MtpObjectInfo(*file), file->storage_id};
    LIBMTP_destroy_file_t(file);
    return result;
}

// "s00010001" gives storage 0x00010001 with parent 0; "o0000002A" gives the storage that holds
// object 42 with parent 42. Callers run this before they clear Listed, so that a folder just
// listed needs no further USB call.
std::pair<uint32_t, uint32_t> TMtpContent::Destination(const QString& folderId, TPortableSendStage stage) {
    const auto ref = ParseMtpObjectId(folderId);
    if (ref && ref->Kind == TMtpObjectKind::Storage)
        return {ref->Number, 0};
    const auto [info, storage] = Metadata(Handle(folderId, stage));
    // A file has a handle like a folder, so the type must be checked before the handle is used as
    // a parent.
    if (info.ContentType != TPortableContentType::Folder)
        throw EPortableDeviceError(Format(u"not a folder: %s", {folderId}), stage);
    return {storage, Handle(folderId, stage)};
}

// Reads the storage list into the device structure again. The old nodes are freed, so no pointer
// into Device()->storage may be kept across this call. A positive result, where libmtp got the
// storage ids but no details, is accepted.
void TMtpContent::RefreshStorages() {
    if (LIBMTP_Get_Storage(Device(), LIBMTP_STORAGE_SORTBY_NOTSORTED) < 0)
        Fail("the storages cannot be read");
}

TPortableDeviceProperties TMtpContent::DeviceProperties() {
    const auto guard = Enter();
    TPortableDeviceProperties properties;
    properties.Manufacturer = TakeString(LIBMTP_Get_Manufacturername(Device()));
    properties.Model = TakeString(LIBMTP_Get_Modelname(Device()));
    properties.SerialNumber = TakeString(LIBMTP_Get_Serialnumber(Device()));
    properties.FriendlyName = TakeString(LIBMTP_Get_Friendlyname(Device()));
    // The same fallback Open uses for the session's name, so both show the model when the tablet
    // has no name of its own.
    if (properties.FriendlyName.isEmpty())
        properties.FriendlyName = properties.Model;
    return properties;
}

QStringList TMtpContent::ListChildren(const QString& parentId) {
    const auto guard = Enter();
    QStringList ids;
    const auto ref = ParseMtpObjectId(parentId);
    if (!ref)
        throw EPortableDeviceError(Format(u"no such object: %s", {parentId}));
    // The device's children are its storages. They are read anew, so a memory card put in or taken
    // out since the last call is noticed.
    if (ref->Kind == TMtpObjectKind::Device) {
        RefreshStorages();
        for (const LIBMTP_devicestorage_t* s = Device()->storage; s; s = s->next)
            ids << MtpStorageObjectId(s->id);
        return ids;
    }
    // A storage lists from its root. An object lists its own children, with the storage the last
    // listing gave for it; when that is unknown the 0 stays, and libmtp then searches all storages
    // for the parent.
    uint32_t storage = 0, parent = RootParent;
    if (ref->Kind == TMtpObjectKind::Storage)
        storage = ref->Number;
    else {
        parent = ref->Number;
        if (const auto it = FSession->Listed.constFind(parent); it != FSession->Listed.constEnd())
            storage = it->second;
    }
    const TFileList files(LIBMTP_Get_Files_And_Folders(Device(), storage, parent));
    // A null list means either an empty folder or a failure. The error stack, cleared by Enter,
    // tells them apart.
    if (!files.Head() && LIBMTP_Get_Errorstack(Device()))
        Fail(Format(u"the folder cannot be listed: %s", {parentId}));
    // Cleared after the parent's storage was looked up above. Only the newest listing is kept,
    // which suits a walk down the tree: the children just listed are the parents asked about next.
    FSession->Listed.clear();
    for (const LIBMTP_file_t* file = files.Head(); file; file = file->next) {
        const TPortableObjectInfo info = MtpObjectInfo(*file);
        FSession->Listed.insert(file->item_id, {info, file->storage_id});
        ids << info.ObjectId;
    }
    return ids;
}

TPortableObjectInfo TMtpContent::ObjectInfo(const QString& objectId) {
    const auto guard = Enter();
    const auto ref = ParseMtpObjectId(objectId);
    if (!ref)
        throw EPortableDeviceError(Format(u"no such object: %s", {objectId}));
    TPortableObjectInfo info;
    info.ObjectId = objectId;
    // The device and a storage are reported as Other, not as Folder, although both can be listed.
    // Their fields are put together here, as neither has a file entry in libmtp.
    info.ContentType = TPortableContentType::Other;
    switch (ref->Kind) {
    case TMtpObjectKind::Device:
        info.OriginalName = info.ObjectName = FSession->FriendlyName;
        return info;
    case TMtpObjectKind::Storage:
        info.ParentId = DeviceId;
        // Enters the lock a second time and reads the storages again, so asking about a storage
        // costs a USB call.
        info.OriginalName = info.ObjectName = StorageInfo(objectId).Description;
        return info;
    case TMtpObjectKind::Object:
        break;
    }
    return Metadata(ref->Number).first;
}

TPortableStorageInfo TMtpContent::StorageInfo(const QString& storageId) {
    const auto guard = Enter();
    const auto ref = ParseMtpObjectId(storageId);
    if (!ref || ref->Kind != TMtpObjectKind::Storage)
        throw EPortableDeviceError(Format(u"not a storage: %s", {storageId}));
    // Read again for each question, because free space changes with each file written.
    RefreshStorages();
    for (const LIBMTP_devicestorage_t* s = Device()->storage; s; s = s->next)
        if (s->id == ref->Number)
            return MtpStorageInfo(*s);
    // Also reached by a well-formed id whose storage is no longer there, such as that of a removed
    // card.
    throw EPortableDeviceError(Format(u"not a storage: %s", {storageId}));
}

bool TMtpContent::IsNameWritable(const QString& objectId) {
    const auto guard = Enter();
    if (FReadOnly)
        return false;
    // Asks the tablet even if the object was just listed: support for the name property depends on
    // libmtp's exact file type, and Listed keeps just the coarser content type.
    LIBMTP_file_t* file = LIBMTP_Get_Filemetadata(Device(), Handle(objectId));
    if (!file)
        Fail(Format(u"no such object: %s", {objectId}));
    const LIBMTP_filetype_t type = file->filetype;
    const uint32_t storage = file->storage_id;
    LIBMTP_destroy_file_t(file);
    // Stays false when the storage is not in the list. The list is the one last read by Open or
    // RefreshStorages; it is not read again here.
    bool storageWritable = false;
    for (const LIBMTP_devicestorage_t* s = Device()->storage; s; s = s->next)
        if (s->id == storage)
            storageWritable = s->AccessCapability == 0; // read-write
    // libmtp answers with a negative number on error, so an unanswered question counts as not
    // writable.
    return storageWritable &&
           LIBMTP_Is_Property_Supported(Device(), LIBMTP_PROPERTY_ObjectFileName, type) > 0;
}

void TMtpContent::ReadObject(const QString& objectId, const TPortableDataSink& sink) {
    const auto guard = Enter();
    const uint32_t handle = Handle(objectId);
    // The tablet app may have written the file again since it was listed: what
    // is asked about the object next comes from the tablet, not from the listing.
    FSession->Listed.remove(handle);
    // The context and the sink are borrowed for the length of the call, and the sink runs on this
    // thread with the device lock held. It must not wait for another thread that uses the same
    // device.
    TReadContext context{&sink};
    if (LIBMTP_Get_File_To_Handler(Device(), handle, &PutData, &context, nullptr, nullptr) != 0) {
        // The receiver's own stop is no device failure, so it skips the USB search in Fail. Errors
        // left on the stack are cleared by the next Enter.
        if (context.Stopped)
            throw EPortableDeviceError(QStringLiteral("the transfer was stopped by the receiver."));
        Fail(Format(u"the object cannot be read: %s", {objectId}));
    }
}

QByteArray TMtpContent::ReadObjectHead(const QString& objectId, uint64_t count) {
    const auto guard = Enter();
    // Without partial reads the base class does the work, with the lock still held.
    if (LIBMTP_Check_Capability(Device(), LIBMTP_DEVICECAP_GetPartialObject) == 0)
        return TPortableDeviceContent::ReadObjectHead(objectId, count);
    const uint32_t handle = Handle(objectId);
    FSession->Listed.remove(handle);
    unsigned char* data = nullptr;
    unsigned int size = 0;
    // libmtp takes a 32-bit length, so a larger count is cut: 5,000,000,000 becomes 4,294,967,295.
    // The tablet may return fewer bytes than asked, and size tells how many came.
    const int result = LIBMTP_GetPartialObject(Device(), handle, 0,
                                               uint32_t(std::min<uint64_t>(count, UINT32_MAX)), &data, &size);
    // Owned before the result is checked, so the buffer is freed on failure too; the returned
    // array is a copy.
    const std::unique_ptr<unsigned char, void (*)(void*)> owned(data, &free);
    if (result != 0)
        Fail(Format(u"the object cannot be read: %s", {objectId}));
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A name is one name in its folder: the tablet builds its paths from it.
void TMtpContent::CheckName(const QString& name, TPortableSendStage stage) {
    if (name.isEmpty())
        throw EPortableDeviceError(QStringLiteral("an object needs a name."), stage);
    // The two dot names are refused as whole names, so "..a" passes. A zero character would end
    // the C string given to libmtp: "a", zero, "b" would arrive as "a".
    if (name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(0)))
        throw EPortableDeviceError(Format(u"not a name the tablet can hold: %s", {name}), stage);
}

// Checks first, then announces name, size and place, then streams the data through GetData. A
// failure carries the stage reached and, if the tablet had already assigned a handle, the id of
// the partial object, so the caller can remove it.
QString TMtpContent::CreateObject(const TPortableNewObject& object, const TPortableDataSource& source) {
    const auto guard = Enter();
    constexpr auto create = TPortableSendStage::Create;
    CheckWritable(create);
    CheckName(object.OriginalName, create);
    const auto [storage, parent] = Destination(object.ParentId, create);
    // Comes after Destination, which may take the folder from the listing.
    FSession->Listed.clear();

    LIBMTP_file_t* file = LIBMTP_new_file_t();
    const std::unique_ptr<LIBMTP_file_t, void (*)(LIBMTP_file_t*)> owned(file, &LIBMTP_destroy_file_t);
    // A C allocation, because LIBMTP_destroy_file_t releases the name with free.
    file->filename = strdup(object.OriginalName.toUtf8().constData());
    // The size is announced before any data, so the source has to deliver exactly this many bytes.
    file->filesize = object.Size;
    file->filetype = LIBMTP_filetype_t(MtpFileTypeForName(object.OriginalName));
    file->parent_id = parent == 0 ? RootParent : parent;
    file->storage_id = storage;
    TSendContext context{&source};
    const int result = LIBMTP_Send_File_From_Handler(Device(), &GetData, &context, file, nullptr, nullptr);
    // Read after a failure too: a handle that is not zero means the tablet had created the object
    // before the transfer broke off.
    const QString id = file->item_id ? MtpObjectId(file->item_id) : QString();
    // Success needs both libmtp's word and a matching byte count.
    if (result == 0 && context.Sent == object.Size)
        return id;
    // No id means nothing was created: Create. With an id, a source that ends after 60 of 100
    // bytes gives Commit, as does a success with the wrong count; a transfer that breaks while the
    // source still delivers stays Transfer.
    TPortableSendStage stage = TPortableSendStage::Transfer;
    if (id.isEmpty())
        stage = create;
    else if (context.SourceShort || result == 0)
        stage = TPortableSendStage::Commit;
    // The fault lies with the source, so this comes before Fail, which would search USB and blame
    // the device.
    if (context.SourceFailed)
        throw EPortableDeviceError(QStringLiteral("the data to send could not be read."), stage, id);
    Fail(Format(u"the object cannot be sent: %s", {object.OriginalName}), stage, id);
}

QString TMtpContent::CreateFolder(const QString& parentId, const QString& name) {
    const auto guard = Enter();
    CheckWritable();
    CheckName(name);
    const auto [storage, parent] = Destination(parentId, TPortableSendStage::None);
    FSession->Listed.clear();
    // libmtp takes the name as a writable char*, so it gets a local array that lives through the
    // call.
    QByteArray utf8 = name.toUtf8();
    const uint32_t id =
        LIBMTP_Create_Folder(Device(), utf8.data(), parent == 0 ? RootParent : parent, storage);
    // Zero is no valid handle; libmtp returns it when the folder was not made.
    if (id == 0)
        Fail(Format(u"the folder cannot be created: %s", {name}));
    return MtpObjectId(id);
}

// Tries to delete the object in one call and empties a folder by hand only if that fails. On a
// tablet that deletes whole trees, a large folder thus costs one listing and one deletion.
void TMtpContent::DeleteObject(const QString& objectId, bool recursive) {
    const auto guard = Enter();
    CheckWritable();
    const uint32_t handle = Handle(objectId);
    // Asked before the listing below, which replaces the contents of Listed with the children.
    const bool folder = Metadata(handle).first.ContentType == TPortableContentType::Folder;
    QStringList children;
    if (folder) {
        // Listed even for a recursive deletion: the ids serve the emptiness check now and the
        // fallback later.
        children = ListChildren(objectId);
        if (!recursive && !children.isEmpty())
            throw EPortableDeviceError(QStringLiteral("the folder is not empty."));
    }
    FSession->Listed.clear();
    if (LIBMTP_Delete_Object(Device(), handle) == 0)
        return;
    // A file or an empty folder leaves nothing to clear away, so a second attempt would be
    // pointless.
    if (children.isEmpty())
        Fail(Format(u"the object cannot be deleted: %s", {objectId}));
    // Some devices delete only empty folders: empty it first.
    LIBMTP_Clear_Errorstack(Device());
    // Goes down the tree through the recursive lock. A child that cannot be deleted raises out of
    // the loop; the children before it are already gone and are not restored.
    for (const QString& child : children)
        DeleteObject(child, true);
    if (LIBMTP_Delete_Object(Device(), handle) != 0)
        Fail(Format(u"the object cannot be deleted: %s", {objectId}));
}

void TMtpContent::RenameObject(const QString& objectId, const QString& newName) {
    const auto guard = Enter();
    CheckWritable();
    CheckName(newName);
    // Dropped before the call, so the old name is not served from the listing whether the renaming
    // succeeds or fails.
    FSession->Listed.clear();
    QByteArray utf8 = newName.toUtf8();
    if (LIBMTP_Set_Object_Filename(Device(), Handle(objectId), utf8.data()) != 0)
        Fail(Format(u"the object cannot be renamed: %s", {objectId}));
}

void TMtpContent::MoveObject(const QString& objectId, const QString& destinationFolderId) {
    const auto guard = Enter();
    CheckWritable();
    const uint32_t handle = Handle(objectId);
    // The target is resolved while the listing is still there, then the listing goes, because the
    // object's parent and perhaps its storage are about to change.
    const auto [storage, parent] = Destination(destinationFolderId, TPortableSendStage::None);
    FSession->Listed.clear();
    // Parent 0 is passed on as it is for a storage's root; the creating calls replace it with
    // RootParent.
    if (LIBMTP_Move_Object(Device(), handle, storage, parent) != 0)
        Fail(Format(u"the object cannot be moved: %s", {objectId}));
}

} // namespace

// --- pure mappings ----------------------------------------------------------------------------------------

QString MtpPnpId(uint16_t vendorId, uint16_t productId, const QString& serial, uint32_t busLocation,
                 uint8_t deviceNumber) {
    QString key;
    // ASCII letters, digits, dot, hyphen and underscore stay; everything else becomes an
    // underscore, so a serial cannot bring in the "#" and "&" that divide the id. "AB#12/é"
    // becomes "AB_12__".
    for (const QChar c : serial.trimmed())
        key += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'.' || c == u'-' || c == u'_'
                   ? c
                   : QChar(u'_');
    // Bus 1, device 7 gives "bus1-dev7". Such an id holds for the current connection, since the
    // device number changes when the tablet is plugged in again.
    if (key.isEmpty())
        key = Format(u"bus%u-dev%u", {busLocation, unsigned(deviceNumber)});
    // Vendor 0x12AB, product 0x0034 and serial "R1" give "usb#vid_12ab&pid_0034#R1". Sessions are
    // keyed by this text in lower case.
    return QStringLiteral("usb#vid_%1&pid_%2#%3")
        .arg(vendorId, 4, 16, QChar(u'0'))
        .arg(productId, 4, 16, QChar(u'0'))
        .arg(key);
}

QString MtpStorageObjectId(uint32_t storageId) {
    return u's' + Hex8(storageId);
}

QString MtpObjectId(uint32_t handle) {
    return u'o' + Hex8(handle);
}

std::optional<TMtpObjectRef> ParseMtpObjectId(const QString& objectId) {
    if (objectId == DeviceId)
        return TMtpObjectRef{TMtpObjectKind::Device, 0};
    // One letter and the eight digits Hex8 writes.
    if (objectId.size() != 9 || (objectId[0] != u's' && objectId[0] != u'o'))
        return std::nullopt;
    bool ok = false;
    const QString digits = objectId.mid(1);
    const uint32_t number = digits.toUInt(&ok, 16);
    // Lower-case digits would parse, but Hex8 does not write them: "o0000002A" gives object 42,
    // "o0000002a" gives nullopt.
    if (!ok || digits != digits.toUpper())
        return std::nullopt;
    return TMtpObjectRef{objectId[0] == u's' ? TMtpObjectKind::Storage : TMtpObjectKind::Object, number};
}

// Takes an int because the header declares no libmtp enumeration. Types that are neither folder
// nor image share Other.
TPortableContentType MtpContentType(int fileType) {
    const auto type = LIBMTP_filetype_t(fileType);
    if (type == LIBMTP_FILETYPE_FOLDER)
        return TPortableContentType::Folder;
    if (LIBMTP_FILETYPE_IS_IMAGE(type))
        return TPortableContentType::Image;
    return TPortableContentType::Other;
}

int MtpFileTypeForName(const QString& fileName) {
    static const QHash<QString, LIBMTP_filetype_t> types = {
        {".jpg", LIBMTP_FILETYPE_JPEG}, {".jpeg", LIBMTP_FILETYPE_JPEG}, {".jpe", LIBMTP_FILETYPE_JPEG},
        {".png", LIBMTP_FILETYPE_PNG},  {".gif", LIBMTP_FILETYPE_GIF},   {".bmp", LIBMTP_FILETYPE_BMP},
        {".tif", LIBMTP_FILETYPE_TIFF}, {".tiff", LIBMTP_FILETYPE_TIFF}, {".txt", LIBMTP_FILETYPE_TEXT},
        {".xml", LIBMTP_FILETYPE_XML},  {".htm", LIBMTP_FILETYPE_HTML},  {".html", LIBMTP_FILETYPE_HTML},
    };
    // The ending is compared in lower case, so "Page.JPG" is sent as JPEG; an ending not in the
    // table is sent as unknown, which does not stop the transfer.
    return types.value(ExtractFileExt(fileName).toLower(), LIBMTP_FILETYPE_UNKNOWN);
}

TPortableStorageInfo MtpStorageInfo(const LIBMTP_devicestorage_t& storage) {
    TPortableStorageInfo info;
    info.ObjectId = MtpStorageObjectId(storage.id);
    info.Description = FromUtf8(storage.StorageDescription);
    info.StorageType = storage.StorageType;
    info.Capacity = storage.MaxCapacity;
    info.FreeSpace = storage.FreeSpaceInBytes;
    return info;
}

TPortableObjectInfo MtpObjectInfo(const LIBMTP_file_t& file) {
    TPortableObjectInfo info;
    info.ObjectId = MtpObjectId(file.item_id);
    // Both 0 and RootParent mean the top of a storage. Such an object gets the storage's id as
    // parent, so going up by ParentId leads from a file over its folders to the storage and then
    // to the device.
    info.ParentId = file.parent_id == 0 || file.parent_id == RootParent ? MtpStorageObjectId(file.storage_id)
                                                                        : MtpObjectId(file.parent_id);
    info.OriginalName = FromUtf8(file.filename);
    info.ContentType = MtpContentType(file.filetype);
    // Needs OriginalName and ContentType, so it follows both.
    info.ObjectName = PortableObjectName(info.OriginalName, info.ContentType == TPortableContentType::Folder);
    info.Size = file.filesize;
    // Without a date from the tablet, Modified keeps its default instead of showing 1970.
    if (file.modificationdate > 0)
        info.Modified = QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(qint64(file.modificationdate)));
    return info;
}

QString UsbSerialNumber(const QString& sysRoot, uint32_t busLocation, uint8_t deviceNumber) {
    // Returns -1 for a file that is missing or holds no number. The result is 64 bits wide, so -1
    // differs from every 32-bit bus number.
    const auto number = [](const QString& path) {
        QFile file(path);
        bool ok = false;
        const uint value =
            file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.read(32)).trimmed().toUInt(&ok) : 0;
        return ok ? int64_t(value) : int64_t(-1);
    };
    const QDir root(sysRoot);
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = root.absoluteFilePath(entry);
        // Folders of USB interfaces have no busnum file, give -1 and are passed over.
        if (number(folder + "/busnum") != int64_t(busLocation) || number(folder + "/devnum") != deviceNumber)
            continue;
        QFile serial(folder + "/serial");
        // The first match ends the search: a device without a serial file gives an empty string.
        return serial.open(QIODevice::ReadOnly) ? QString::fromUtf8(serial.read(256)).trimmed() : QString();
    }
    return {};
}

QString MtpOpenFailureMessage(const QStringList& runningProcesses) {
    static const QStringList holders = {"gvfsd-mtp", "kmtpd", "jmtpfs",       "simple-mtpfs",
                                        "go-mtpfs",  "mtpfs", "aft-mtp-mount"};
    QStringList found;
    // Whole names are compared, and a name running twice is reported once: gvfsd-mtp, kmtpd,
    // gvfsd-mtp gives "gvfsd-mtp, kmtpd".
    for (const QString& name : runningProcesses)
        if (holders.contains(name) && !found.contains(name))
            found << name;
    if (!found.isEmpty())
        return Format(u"the tablet is held by another program (%s): close the tablet in the file manager "
                      u"(unmount it) and connect it again.",
                      {found.join(", ")});
    return QStringLiteral(
        "the tablet could not be opened: another program may hold it, or the tablet is locked "
        "or not set to file transfer.");
}

// --- device -----------------------------------------------------------------------------------------------

std::vector<std::shared_ptr<TPortableDevice>> TMtpDevice::Detect() {
    std::vector<std::shared_ptr<TPortableDevice>> devices;
    // Opens no handle, so devices can be listed while jobs use them. The constructor is private,
    // so make_shared cannot reach it and new is used here.
    for (const TRawDevice& raw : DetectRawDevices())
        devices.push_back(std::shared_ptr<TMtpDevice>(new TMtpDevice(raw.PnpId, raw.ListedName)));
    return devices;
}

QString TMtpDevice::FriendlyName() {
    std::lock_guard lock(SessionsLock());
    // The name is set before the session enters the map and is not changed afterwards, so it can
    // be read without the session's own lock. With no live session the name from detection is
    // used, as asking the tablet would mean opening it.
    if (const auto session = Sessions().value(FPnpId.toLower()); session && !session->Gone)
        return session->FriendlyName;
    return FListedName;
}

std::shared_ptr<TPortableDeviceContent> TMtpDevice::Open(bool readOnly) {
    // Held through detection and opening, so two jobs that open the same tablet at once end up
    // with one handle.
    std::lock_guard lock(SessionsLock());
    std::shared_ptr<TMtpSession> session = Sessions().value(FPnpId.toLower());
    if (!session || session->Gone) {
        // Detected again because the tablet may have been plugged in anew since Detect, with
        // another bus address; the PnP id finds it.
        auto devices = DetectRawDevices();
        const auto raw = std::find_if(devices.begin(), devices.end(),
                                      [&](const TRawDevice& d) { return SameText(d.PnpId, FPnpId); });
        if (raw == devices.end())
            throw EPortableDeviceMissing::NotConnected(FPnpId);
        // Opened uncached: libmtp does not read the whole object tree first, and
        // LIBMTP_Get_Files_And_Folders works on uncached devices only.
        LIBMTP_mtpdevice_t* device = LIBMTP_Open_Raw_Device_Uncached(&raw->Raw);
        if (!device)
            throw EPortableDeviceError(MtpOpenFailureMessage(RunningProcesses()));
        session = std::make_shared<TMtpSession>();
        // Stored at once, so the session's destructor releases the handle if a later step throws.
        session->Device = device;
        session->PnpId = FPnpId;
        session->FriendlyName = TakeString(LIBMTP_Get_Friendlyname(device));
        if (session->FriendlyName.isEmpty())
            session->FriendlyName = TakeString(LIBMTP_Get_Modelname(device));
        // Fills the storage list that IsNameWritable reads without a refresh. A failure here does
        // not stop the opening, since ListChildren and StorageInfo read the list again and report
        // it.
        LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED);
        // A session whose tablet went away stays with its contents until they close.
        Sessions().insert(FPnpId.toLower(), session);
    }
    // readOnly belongs to the content and not to the session, so a reading and a writing job can
    // share one handle. The count goes up once the content exists, and its destructor takes it
    // down again.
    auto content = std::make_shared<TMtpContent>(session, readOnly);
    ++session->Contents;
    return content;
}
