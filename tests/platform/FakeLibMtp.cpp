/*
 * Answers libmtp calls from one in-memory tablet instead of USB hardware. Tests change that tablet
 * through the fakemtp functions, and the LIBMTP_ functions read and alter the same state, so a
 * change shows in the next call. Operations that end in Fail() set a pending failure, which the
 * error stack reports until it is cleared or the tablet is reset. Opens and releases have to pair
 * up, or the next open is refused.
 */
#include "FakeLibMtp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <libmtp.h>
#include <utility>

namespace fakemtp {
namespace {

// Until a test sets the tablet up, no tablet is on USB: the programs that take
// this stand-in list none.
TTablet& State() {
    static TTablet tablet = [] {
        TTablet detached;
        detached.Attached = false;
        return detached;
    }();
    return tablet;
}

char FailureText[] = "fake libmtp: the operation failed";
LIBMTP_error_t Failure{LIBMTP_ERROR_GENERAL, FailureText, nullptr};
bool FailurePending = false;

int Fail() {
    FailurePending = true;
    return -1;
}

// The parent a new object names: the tablet takes 0xFFFFFFFF for a storage's root
// and refuses 0, which names no object.
bool NewParent(uint32_t parent, uint32_t& stored) {
    // 0xFFFFFFFF is stored as 0, and 100 stays 100; on a refusal the stored value is left alone.
    if (parent == 0)
        return false;
    stored = parent == LIBMTP_FILES_AND_FOLDERS_ROOT ? 0 : parent;
    return true;
}

// The pointer goes into the Objects vector: adding or deleting an object can invalidate it, so
// look the id up again afterwards.
TObject* FindObject(uint32_t id) {
    for (auto& object : State().Objects)
        if (object.Id == id)
            return &object;
    return nullptr;
}

// The caller owns the record and its copied name, and frees both with LIBMTP_destroy_file_t. Its
// next pointer is null from calloc, so a single record is also a finished list of one.
LIBMTP_file_t* Metadata(const TObject& object) {
    LIBMTP_file_t* file = LIBMTP_new_file_t();
    file->item_id = object.Id;
    file->parent_id = object.Parent;
    file->storage_id = object.Storage;
    file->filename = strdup(object.Name.c_str());
    file->filesize = object.Data.size();
    file->filetype = object.Folder ? LIBMTP_FILETYPE_FOLDER : LIBMTP_FILETYPE_UNKNOWN;
    file->modificationdate = 1706661005;
    return file;
}

void FreeStorages(LIBMTP_mtpdevice_t* device) {
    while (device->storage) {
        LIBMTP_devicestorage_t* next = device->storage->next;
        free(device->storage->StorageDescription);
        free(device->storage);
        device->storage = next;
    }
}

} // namespace

TTablet& Tablet() {
    return State();
}

// Replaces the whole state: flags, counters and the release hook return to their defaults, ids
// start at 100 again, and the tablet is attached. A test that wants none on USB must clear
// Attached after this call.
void Reset() {
    State() = TTablet();
    State().Storages = {{0x20001, 4, 32000000000ULL, 1000, "SD card"},
                        {0x10001, 3, 64000000000ULL, 12345678901ULL, "Internal shared storage"}};
    FailurePending = false;
}

// Takes the parent in its stored form, where 0 is the root, as it does not go through NewParent.
// Ids count up and are not reused after a delete, so two objects of one name stay distinct.
uint32_t Add(uint32_t parent, uint32_t storage, const std::string& name, bool folder,
             const std::string& data) {
    const uint32_t id = State().NextId++;
    State().Objects.push_back({id, parent, storage, name, folder, data});
    return id;
}

const TObject* Find(uint32_t id) {
    return FindObject(id);
}

} // namespace fakemtp

using fakemtp::State;

extern "C" {

void LIBMTP_Init(void) {}

LIBMTP_error_number_t LIBMTP_Detect_Raw_Devices(LIBMTP_raw_device_t** devices, int* count) {
    *devices = nullptr;
    *count = 0;
    if (!State().Attached)
        return LIBMTP_ERROR_NO_DEVICE_ATTACHED;
    static char vendor[] = "Morvi", product[] = "Tablet";
    auto* raw = static_cast<LIBMTP_raw_device_t*>(calloc(1, sizeof(LIBMTP_raw_device_t)));
    raw->device_entry = {vendor, 0x1234, product, 0x5678, 0};
    raw->bus_location = 1;
    raw->devnum = 7;
    *devices = raw;
    *count = 1;
    return LIBMTP_ERROR_NONE;
}

LIBMTP_mtpdevice_t* LIBMTP_Open_Raw_Device_Uncached(LIBMTP_raw_device_t*) {
    // One handle per device: a tablet still open elsewhere cannot be opened.
    if (State().Busy || State().Opens > State().Releases)
        return nullptr;
    // Counted after the check, so a refused open leaves the balance alone: one open and no release
    // blocks the next, one of each lets it through. The zeroed handle has a null storage list,
    // which FreeStorages relies on.
    ++State().Opens;
    return static_cast<LIBMTP_mtpdevice_t*>(calloc(1, sizeof(LIBMTP_mtpdevice_t)));
}

void LIBMTP_Release_Device(LIBMTP_mtpdevice_t* device) {
    // The hook is taken out before it runs, so one it sets for a later release is kept. An open
    // tried from inside it is refused, as this release is not yet counted.
    if (auto hook = std::exchange(State().OnRelease, nullptr))
        hook();
    ++State().Releases;
    fakemtp::FreeStorages(device);
    free(device);
}

int LIBMTP_Get_Storage(LIBMTP_mtpdevice_t* device, int const) {
    if (!State().Attached)
        return fakemtp::Fail();
    fakemtp::FreeStorages(device);
    LIBMTP_devicestorage_t** tail = &device->storage;
    for (const auto& s : State().Storages) {
        auto* storage = static_cast<LIBMTP_devicestorage_t*>(calloc(1, sizeof(LIBMTP_devicestorage_t)));
        storage->id = s.Id;
        storage->StorageType = s.Type;
        storage->MaxCapacity = s.Capacity;
        storage->FreeSpaceInBytes = s.Free;
        storage->StorageDescription = strdup(s.Description.c_str());
        *tail = storage;
        // The tail points at the link to fill next, which keeps the tablet's order; calloc's null
        // ends the list.
        tail = &storage->next;
    }
    return 0;
}

LIBMTP_error_t* LIBMTP_Get_Errorstack(LIBMTP_mtpdevice_t*) {
    return fakemtp::FailurePending ? &fakemtp::Failure : nullptr;
}

void LIBMTP_Clear_Errorstack(LIBMTP_mtpdevice_t*) {
    fakemtp::FailurePending = false;
}

char* LIBMTP_Get_Manufacturername(LIBMTP_mtpdevice_t*) {
    return strdup("Morvi");
}

char* LIBMTP_Get_Modelname(LIBMTP_mtpdevice_t*) {
    return strdup(State().Model.c_str());
}

char* LIBMTP_Get_Serialnumber(LIBMTP_mtpdevice_t*) {
    return strdup(State().Serial.c_str());
}

char* LIBMTP_Get_Friendlyname(LIBMTP_mtpdevice_t*) {
    return nullptr; // many tablets have none
}

LIBMTP_file_t* LIBMTP_new_file_t(void) {
    return static_cast<LIBMTP_file_t*>(calloc(1, sizeof(LIBMTP_file_t)));
}

void LIBMTP_destroy_file_t(LIBMTP_file_t* file) {
    if (!file)
        return;
    free(file->filename);
    free(file);
}

// Lists direct children in the order of the vector. Null means either an empty folder or a
// failure; the pending error tells them apart, provided it was cleared before.
LIBMTP_file_t* LIBMTP_Get_Files_And_Folders(LIBMTP_mtpdevice_t*, uint32_t const storage,
                                            uint32_t const parent) {
    if (!State().Attached) {
        fakemtp::Fail();
        return nullptr;
    }
    const uint32_t wanted = parent == LIBMTP_FILES_AND_FOLDERS_ROOT ? 0 : parent;
    LIBMTP_file_t* head = nullptr;
    LIBMTP_file_t** tail = &head;
    for (const auto& object : State().Objects)
        if (object.Parent == wanted && (storage == 0 || object.Storage == storage)) {
            *tail = fakemtp::Metadata(object);
            tail = &(*tail)->next;
        }
    return head;
}

LIBMTP_file_t* LIBMTP_Get_Filemetadata(LIBMTP_mtpdevice_t*, uint32_t const id) {
    const auto* object = fakemtp::FindObject(id);
    if (!State().Attached || !object) {
        fakemtp::Fail();
        return nullptr;
    }
    return fakemtp::Metadata(*object);
}

int LIBMTP_Is_Property_Supported(LIBMTP_mtpdevice_t*, LIBMTP_property_t const property,
                                 LIBMTP_filetype_t const) {
    return property == LIBMTP_PROPERTY_ObjectFileName ? 1 : 0;
}

int LIBMTP_Get_File_To_Handler(LIBMTP_mtpdevice_t*, uint32_t const id, MTPDataPutFunc put, void* priv,
                               LIBMTP_progressfunc_t const, void const* const) {
    const auto* object = fakemtp::FindObject(id);
    if (!State().Attached || !object || object->Folder)
        return fakemtp::Fail();
    const std::string data = object->Data;
    // Sends 1300 bytes as 512, 512 and 276. An empty object makes no call to put and succeeds.
    for (size_t offset = 0; offset < data.size(); offset += 512) {
        std::string piece = data.substr(offset, 512);
        uint32_t taken = 0;
        if (put(nullptr, priv, uint32_t(piece.size()), reinterpret_cast<unsigned char*>(piece.data()),
                &taken) != LIBMTP_HANDLER_RETURN_OK)
            return fakemtp::Fail();
        // Checked after the piece is delivered, so even an object of one piece fails once its
        // bytes have arrived.
        if (State().UnplugDuringRead) {
            State().Attached = false;
            return fakemtp::Fail();
        }
    }
    return 0;
}

int LIBMTP_Check_Capability(LIBMTP_mtpdevice_t*, LIBMTP_devicecap_t cap) {
    return cap == LIBMTP_DEVICECAP_GetPartialObject && State().PartialReads ? 1 : 0;
}

int LIBMTP_GetPartialObject(LIBMTP_mtpdevice_t*, uint32_t const id, uint64_t offset, uint32_t maxbytes,
                            unsigned char** data, unsigned int* size) {
    ++State().PartialReadCalls;
    const auto* object = fakemtp::FindObject(id);
    if (!State().Attached || !State().PartialReads || !object || object->Folder)
        return fakemtp::Fail();
    // An offset past the end gives an empty piece, where substr would throw. Offset 8 with 4 bytes
    // wanted from 10 gives 2. At least one byte is allocated below, since malloc(0) may return
    // null.
    const std::string piece = offset < object->Data.size() ? object->Data.substr(offset, maxbytes) : "";
    *data = static_cast<unsigned char*>(malloc(std::max<size_t>(piece.size(), 1)));
    memcpy(*data, piece.data(), piece.size());
    *size = unsigned(piece.size());
    return 0;
}

int LIBMTP_Send_File_From_Handler(LIBMTP_mtpdevice_t*, MTPDataGetFunc get, void* priv,
                                  LIBMTP_file_t* const file, LIBMTP_progressfunc_t const, void const* const) {
    uint32_t parent = 0;
    if (!State().Attached || State().RefuseObjects || !fakemtp::NewParent(file->parent_id, parent))
        return fakemtp::Fail();
    // The object exists before its data arrives, and its id goes into the caller's record at once,
    // so a send that breaks off leaves a partial object that can be found and deleted.
    const uint32_t id = fakemtp::Add(parent, file->storage_id, file->filename, false);
    file->item_id = id;
    std::string received;
    unsigned char buffer[512];
    while (received.size() < file->filesize) {
        const uint32_t want = uint32_t(std::min<uint64_t>(sizeof buffer, file->filesize - received.size()));
        uint32_t got = 0;
        if (get(nullptr, priv, want, buffer, &got) != LIBMTP_HANDLER_RETURN_OK)
            return fakemtp::Fail();
        received.append(reinterpret_cast<char*>(buffer), got);
        // Looked up again for each piece, as a get callback that adds objects can move the vector.
        fakemtp::FindObject(id)->Data = received;
        // Compared after a whole piece is stored: a limit of 600 on a 2000-byte file stops at 1024
        // bytes. An empty file does not get here and succeeds.
        if (State().BreakSendAfter >= 0 && int64_t(received.size()) >= State().BreakSendAfter)
            return fakemtp::Fail();
    }
    return 0;
}

uint32_t LIBMTP_Create_Folder(LIBMTP_mtpdevice_t*, char* name, uint32_t parent, uint32_t storage) {
    uint32_t stored = 0;
    if (!State().Attached || State().RefuseObjects || storage == 0 || !fakemtp::NewParent(parent, stored)) {
        fakemtp::Fail();
        return 0;
    }
    return fakemtp::Add(stored, storage, name, true);
}

int LIBMTP_Delete_Object(LIBMTP_mtpdevice_t*, uint32_t id) {
    auto& objects = State().Objects;
    const bool hasChildren = std::any_of(objects.begin(), objects.end(),
                                         [&](const fakemtp::TObject& o) { return o.Parent == id; });
    if (!State().Attached || !fakemtp::FindObject(id) || (hasChildren && State().DeletesOnlyEmptyFolders))
        return fakemtp::Fail();
    // The device removes a folder with everything in it.
    std::vector<uint32_t> gone{id};
    // Gathers the subtree while the list grows: with 101 in 100 and 102 in 101, it goes from 100
    // to 100, 101, 102. Indexes stay valid when push_back moves the vector, where iterators would
    // not.
    for (size_t i = 0; i < gone.size(); ++i)
        for (const auto& o : objects)
            if (o.Parent == gone[i])
                gone.push_back(o.Id);
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [&](const fakemtp::TObject& o) {
                                     return std::find(gone.begin(), gone.end(), o.Id) != gone.end();
                                 }),
                  objects.end());
    return 0;
}

int LIBMTP_Set_Object_Filename(LIBMTP_mtpdevice_t*, uint32_t id, char* name) {
    auto* object = fakemtp::FindObject(id);
    if (!State().Attached || !object)
        return fakemtp::Fail();
    object->Name = name;
    return 0;
}

int LIBMTP_Move_Object(LIBMTP_mtpdevice_t*, uint32_t id, uint32_t storage, uint32_t parent) {
    auto* object = fakemtp::FindObject(id);
    if (!State().Attached || !object)
        return fakemtp::Fail();
    object->Storage = storage;
    // Stored as given, without NewParent: 0 puts the object at the root.
    object->Parent = parent;
    return 0;
}

} // extern "C"
