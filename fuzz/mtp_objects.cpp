// Object names and details as the MTP backend receives them from a tablet:
// any file record goes through the conversion to a portable object, and a
// tablet of any objects (the stand-in libmtp of the platform tests, filled
// from the input) is walked through the backend: every object listed reads
// back with its own id, and no name or detail crashes the backend.
// fuzz-links: platform
// fuzz-sources: tests/platform/FakeLibMtp.cpp

#include "platform/MtpDevice.h"

#include "FakeLibMtp.h"

#include <QSet>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <libmtp.h>
#include <string>
#include <vector>

namespace {

constexpr int MaxObjects = 48;
constexpr int MaxListed = 256;
constexpr size_t MaxText = 80;

void CheckRecord(FuzzedDataProvider& in) {
    std::string name = in.ConsumeRandomLengthString(MaxText);
    LIBMTP_file_t file{};
    file.item_id = in.ConsumeIntegral<uint32_t>();
    file.parent_id = in.ConsumeIntegral<uint32_t>();
    file.storage_id = in.ConsumeIntegral<uint32_t>();
    file.filesize = in.ConsumeIntegral<uint64_t>();
    // libmtp maps every object format to one of its file types.
    file.filetype =
        LIBMTP_filetype_t(in.ConsumeIntegralInRange<int>(LIBMTP_FILETYPE_FOLDER, LIBMTP_FILETYPE_UNKNOWN));
    file.modificationdate = time_t(in.ConsumeIntegral<int64_t>());
    file.filename = in.ConsumeBool() ? name.data() : nullptr;
    const TPortableObjectInfo info = MtpObjectInfo(file);
    if (info.ObjectId != MtpObjectId(file.item_id) || !ParseMtpObjectId(info.ParentId))
        std::abort();

    std::string description = in.ConsumeRandomLengthString(MaxText);
    LIBMTP_devicestorage_t storage{};
    storage.id = in.ConsumeIntegral<uint32_t>();
    storage.StorageType = in.ConsumeIntegral<uint16_t>();
    storage.StorageDescription = in.ConsumeBool() ? description.data() : nullptr;
    if (MtpStorageInfo(storage).ObjectId != MtpStorageObjectId(storage.id))
        std::abort();
}

void FillTablet(FuzzedDataProvider& in) {
    fakemtp::Reset();
    fakemtp::TTablet& tablet = fakemtp::Tablet();
    tablet.Model = in.ConsumeRandomLengthString(MaxText);
    tablet.Serial = in.ConsumeRandomLengthString(MaxText);
    for (fakemtp::TStorage& storage : tablet.Storages)
        storage.Description = in.ConsumeRandomLengthString(MaxText);
    std::vector<uint32_t> ids{0};
    const int count = in.ConsumeIntegralInRange(0, MaxObjects);
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
        // Mostly a folder made before, sometimes any number (a parent the tablet does not know).
        const uint32_t parent = in.ConsumeBool() ? ids[in.ConsumeIntegralInRange<size_t>(0, ids.size() - 1)]
                                                 : in.ConsumeIntegral<uint32_t>();
        const uint32_t storage = tablet.Storages[in.ConsumeIntegralInRange<size_t>(0, 1)].Id;
        const bool folder = in.ConsumeBool();
        const std::string name = in.ConsumeRandomLengthString(MaxText);
        const std::string bytes = in.ConsumeRandomLengthString(64);
        const uint32_t id = fakemtp::Add(parent, storage, name, folder, bytes);
        if (folder)
            ids.push_back(id);
    }
}

void WalkTablet() {
    const auto devices = TMtpDevice::Detect();
    if (devices.size() != 1)
        std::abort();
    (void)devices[0]->FriendlyName();
    try {
        const auto content = devices[0]->Open(true);
        (void)content->DeviceProperties();
        QStringList queue{PortableDeviceObjectId()};
        QSet<QString> seen{PortableDeviceObjectId()};
        for (qsizetype at = 0; at < queue.size() && seen.size() < MaxListed; ++at) {
            for (const QString& id : content->ListChildren(queue[at])) {
                const auto ref = ParseMtpObjectId(id);
                if (!ref)
                    std::abort();
                if (ref->Kind == TMtpObjectKind::Storage) {
                    if (content->StorageInfo(id).ObjectId != id)
                        std::abort();
                } else {
                    const TPortableObjectInfo info = content->ObjectInfo(id);
                    if (info.ObjectId != id)
                        std::abort();
                    (void)content->IsNameWritable(id);
                    if (info.ContentType != TPortableContentType::Folder)
                        content->ReadObject(id, [](const char*, int64_t) { return true; });
                }
                if (!seen.contains(id)) {
                    seen.insert(id);
                    queue << id;
                }
            }
        }
    } catch (const EPortableDeviceError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    CheckRecord(in);
    FillTablet(in);
    WalkTablet();
    return 0;
}
