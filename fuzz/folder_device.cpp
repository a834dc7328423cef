// The parts of a folder standing for a tablet that come from outside: the
// on-disk names (a tablet folder mounted from elsewhere) and the description
// file. Every name must map to its on-disk form and back; no description may
// crash the reader or give a storage outside the device folder.
// fuzz-links: platform

#include "platform/FolderDevice.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] % 2 == 0) {
        const QString name = QString::fromUtf8(bytes);
        const int copy = 1 + data[0] / 2;
        int decodedCopy = 0;
        const QString onDisk = TFolderDevice::EncodeName(name, copy);
        if (onDisk.contains(u'/') || onDisk == "." || onDisk == ".." ||
            TFolderDevice::DecodeName(onDisk, &decodedCopy) != name || decodedCopy != copy)
            abort();
        TFolderDevice::DecodeName(name);
        return 0;
    }
    for (const auto& storage : TFolderDeviceDescription::Parse(bytes).Storages)
        if (storage.Folder.isEmpty() || storage.Folder.contains(u'/') || storage.Folder == "..")
            abort();
    return 0;
}
