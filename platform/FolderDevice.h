#pragma once
// A directory standing for a tablet: what the tests use, and what
// TARVISOL_TABLET_DIR offers the programs (a tablet mounted as a file system,
// or a demonstration folder).
//
// Layout of a device folder:
//   device.ini          the description (optional), UTF-8 "Key=Value" lines:
//                         FriendlyName=, Manufacturer=, Model=, SerialNumber=,
//                         Storage=<sub-folder>;<storage type>[;<capacity in bytes>]
//                       one Storage line per storage, in device order; lines
//                       starting with '#' and malformed Storage lines are ignored.
//                       Without Storage lines every sub-folder is a fixed-RAM
//                       storage, in name order; without the file the friendly
//                       name is the folder's name and the rest is empty.
//   <storage folder>/   one per storage, holding that storage's folders and files.
// A storage with a capacity reports as free space the capacity less the bytes
// of its files; without one, the figures of the file system holding it.
//
// Object ids are paths relative to the device folder ("Internal/DCIM/a.jpg"), the
// device object is "DEVICE", a storage's id is its folder's name. A renamed or
// moved object keeps the id it had, as on a real device.
//
// Device order of a folder's children: by name (ordinal), same names by age.
// Same-named children are allowed, as MTP allows them: the second and later
// ones are stored on disk as "<name>%d<n>" (n = 2, 3, ...), and a '%' or '/' in
// a name is stored as "%25" or "%2F", so every on-disk name maps back to one
// name. A file's name is writable when its owner-write permission is set.
// Only folders and regular files are objects: a symbolic link (it could lead
// out of the device folder) or a special file is neither listed nor reached by
// its id, nor is a storage folder or description file that is a link.
//
// Fault injection: a test can make an operation fail after some calls or a
// transfer break off after some bytes, and can make the device vanish; every
// operation on a vanished device raises EPortableDeviceMissing and the device
// list no longer shows it. The device is thread-safe: one lock serialises the
// operations of all its open contents, as on a USB tablet.

#include "platform/PortableDevice.h"

#include <QHash>
#include <QString>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct TFolderStorageDescription {
    QString Folder;
    uint32_t StorageType = PortableStorageType::FixedRam;
    uint64_t Capacity = 0; // 0: the file system's figures
};

struct TFolderDeviceDescription {
    static inline const char* const FileName = "device.ini";

    QString FriendlyName;
    QString Manufacturer;
    QString Model;
    QString SerialNumber;
    std::vector<TFolderStorageDescription> Storages;

    // Reads the description of a device folder (defaults as above).
    static TFolderDeviceDescription Load(const QString& deviceFolder);
    // The lines of a description file as they are, without the defaults.
    static TFolderDeviceDescription Parse(const QByteArray& text);
    // Writes device.ini and makes the storage folders; raises EFCreateError.
    void Save(const QString& deviceFolder) const;
};

enum class TFolderDeviceOperation {
    Open,
    DeviceProperties,
    ListChildren,
    ObjectInfo,
    StorageInfo,
    ReadObject,
    CreateObject,
    CommitObject, // the device's confirmation of a finished object
    CreateFolder,
    DeleteObject,
    RenameObject,
    MoveObject,
    ReadObjectHead, // a partial read of an object's first bytes
};
inline constexpr int FolderDeviceOperationCount = int(TFolderDeviceOperation::ReadObjectHead) + 1;

struct TFolderDeviceFault {
    TFolderDeviceOperation Operation = TFolderDeviceOperation::Open;
    int AfterCalls = 0;      // calls of the operation that still succeed first
    int Times = -1;          // calls that fail from then on; -1: all of them
    int64_t AfterBytes = -1; // ReadObject/ReadObjectHead/CreateObject: bytes that pass before the
                             // transfer breaks off; -1: the call fails at once
    bool EndQuietly = false; // ReadObject/ReadObjectHead: the data just ends after AfterBytes, without an error
    bool Vanish = false;     // the device is gone from the moment the fault strikes
    bool NoContentType = false; // ObjectInfo: the answer comes without a readable content type
};

class TFolderDevice : public TPortableDevice, public std::enable_shared_from_this<TFolderDevice> {
public:
    // The device of a folder; pnpId empty gives "folder#<folder name>".
    static std::shared_ptr<TFolderDevice> Create(const QString& folder, const QString& pnpId = {});

    QString PnpId() const override { return FPnpId; }
    QString FriendlyName() override;
    bool IsPresent() override;
    std::shared_ptr<TPortableDeviceContent> Open(bool readOnly) override;

    const QString& Folder() const { return FFolder; }
    // The on-disk path of an object id (for tests that look at the files).
    QString PathOf(const QString& objectId);

    // Size of the pieces a transfer moves at a time.
    void SetBufferSize(int64_t bytes);
    int64_t BufferSize() const { return FBufferSize; }
    // A read into a file is copied inside the kernel (copy_file_range) where
    // the file systems allow it, else by reading and writing; tests turn the
    // kernel copy off to walk the other road.
    void SetCopyInKernel(bool inKernel);
    // A storage that ignores letter case, as many tablets' do: a new object,
    // folder or name that differs only in case from one beside it is refused.
    void SetIgnoresCase(bool ignores);

    void AddFault(const TFolderDeviceFault& fault);
    void ClearFaults();
    void Vanish();
    // How often an operation was called (also the failed calls).
    int Calls(TFolderDeviceOperation operation);

    // The on-disk name of the copy-th child called name (copy 1 is the first), and back.
    static QString EncodeName(const QString& name, int copy = 1);
    static QString DecodeName(const QString& onDiskName, int* copy = nullptr);

private:
    friend class TFolderDeviceContent;
    struct TActiveFault {
        TFolderDeviceFault Fault;
        int Seen = 0;
        int Struck = 0;
    };

    TFolderDevice(const QString& folder, const QString& pnpId);

    // Counts a call and raises when the device is gone or a fault strikes at
    // once; gives a fault that strikes later in a transfer.
    std::optional<TFolderDeviceFault> Enter(TFolderDeviceOperation operation,
                                            TPortableSendStage stage = TPortableSendStage::None,
                                            const QString& partialId = {});
    [[noreturn]] void RaiseMissing(TPortableSendStage stage = TPortableSendStage::None,
                                   const QString& partialId = {});

    // Object ids and their paths relative to the folder. An object keeps the
    // id it was first seen with; ids of unseen objects are their paths.
    QString PathOfId(const QString& objectId);
    QString IdOfPath(const QString& path);
    void Relocate(const QString& oldPath, const QString& newPath);
    void Forget(const QString& path);

    QString FPnpId;
    QString FFolder;
    int64_t FBufferSize = 256 * 1024;
    bool FCopyInKernel = true;
    bool FIgnoresCase = false;
    std::recursive_mutex FLock;
    bool FVanished = false;
    std::vector<TActiveFault> FFaults;
    std::array<int, FolderDeviceOperationCount> FCalls{};
    QHash<QString, QString> FIdToPath;
    QHash<QString, QString> FPathToId;
};
