#pragma once
// The portable-device layer the tablet code talks to: a connected device is
// found by its PnP id and opened; an open device shows its storages, folders
// and files as objects with text ids, in the order the device gives them.
// Implementations: TMtpDevice (a tablet on USB) and TFolderDevice (a directory
// standing for a tablet). TPortableDeviceManager finds them.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

// The id of the device object itself; its children are the storages.
inline QString PortableDeviceObjectId() {
    return QStringLiteral("DEVICE");
}

// Storage types as devices report them.
namespace PortableStorageType {
inline constexpr uint32_t Undefined = 0;
inline constexpr uint32_t FixedRom = 1;
inline constexpr uint32_t RemovableRom = 2;
inline constexpr uint32_t FixedRam = 3; // the tablet's built-in storage
inline constexpr uint32_t RemovableRam = 4;
} // namespace PortableStorageType

// Where a send broke down, which decides what the caller reports.
enum class TPortableSendStage {
    None,     // not a send
    Create,   // the device refused the new object; nothing was made
    Transfer, // the data transfer broke off
    Commit,   // the data went over but the device did not confirm a complete object
};

// A failure of the device. PartialObjectId names an object the failed send
// left on the device (empty when none), so the caller can remove it.
class EPortableDeviceError : public Exception {
public:
    explicit EPortableDeviceError(QString message, TPortableSendStage stage = TPortableSendStage::None,
                                  QString partialObjectId = {})
        : Exception(std::move(message)), FStage(stage), FPartialObjectId(std::move(partialObjectId)) {}
    QString ClassName() const override { return QStringLiteral("EPortableDeviceError"); }
    TPortableSendStage Stage() const { return FStage; }
    const QString& PartialObjectId() const { return FPartialObjectId; }

private:
    TPortableSendStage FStage;
    QString FPartialObjectId;
};

// The device is gone: unplugged, switched off or its folder removed.
class EPortableDeviceMissing : public EPortableDeviceError {
public:
    using EPortableDeviceError::EPortableDeviceError;
    QString ClassName() const override { return QStringLiteral("EPortableDeviceMissing"); }

    // The error for the device of that PnP id being gone.
    static EPortableDeviceMissing NotConnected(const QString& pnpId,
                                               TPortableSendStage stage = TPortableSendStage::None,
                                               QString partialObjectId = {});
};

enum class TPortableContentType {
    Unreadable, // the device could not tell
    Folder,
    Image,
    Other,
};

struct TPortableDeviceProperties {
    QString FriendlyName;
    QString Manufacturer;
    QString Model;
    QString SerialNumber;
};

struct TPortableObjectInfo {
    QString ObjectId;
    QString ParentId;
    QString OriginalName; // the file name as the device stores it
    QString ObjectName;   // the display name
    TPortableContentType ContentType = TPortableContentType::Unreadable;
    uint64_t Size = 0;
    TDateTime Modified = 0; // local time; 0 when unknown
};

struct TPortableStorageInfo {
    QString ObjectId;
    QString Description;
    uint32_t StorageType = PortableStorageType::Undefined;
    uint64_t Capacity = 0;
    uint64_t FreeSpace = 0;
};

struct TPortableNewObject {
    QString ParentId;
    QString OriginalName;
    QString ObjectName;
    TPortableContentType ContentType = TPortableContentType::Other;
    uint64_t Size = 0; // announced before the data; the device expects exactly this many bytes
};

// Takes the next piece of an object being read; false stops the transfer.
using TPortableDataSink = std::function<bool(const char* data, int64_t count)>;
// Fills buffer with up to count bytes of an object being sent and gives the
// number filled: 0 at the end, -1 when the source failed.
using TPortableDataSource = std::function<int64_t(char* buffer, int64_t count)>;

// An open device. Each call raises EPortableDeviceError (EPortableDeviceMissing
// once the device is gone) when the device does not do what was asked.
class TPortableDeviceContent {
public:
    virtual ~TPortableDeviceContent();

    virtual TPortableDeviceProperties DeviceProperties() = 0;
    // Ids of the children in device order; PortableDeviceObjectId() gives the storages.
    virtual QStringList ListChildren(const QString& parentId) = 0;
    virtual TPortableObjectInfo ObjectInfo(const QString& objectId) = 0;
    virtual TPortableStorageInfo StorageInfo(const QString& storageId) = 0;
    // Whether the device lets the object's file name be changed.
    virtual bool IsNameWritable(const QString& objectId) = 0;

    // Hands the object's data to sink piece by piece until the device ends it.
    virtual void ReadObject(const QString& objectId, const TPortableDataSink& sink) = 0;
    // Copies the object's data into the open file fileDescriptor, from the
    // file's position on, without handing it through the caller, where the
    // device can (a folder tablet copies inside the kernel). Gives the
    // object's size when the read began and the bytes written; the data may
    // end early, as with ReadObject. False when the device has no such path:
    // the caller reads through ReadObject then. Raises like ReadObject.
    virtual bool ReadObjectToFile(const QString& objectId, int fileDescriptor, uint64_t& objectSize,
                                  uint64_t& written);
    // The object's first count bytes (all of it when it is shorter), read
    // without the rest where the device can (a partial read); the data may end
    // early, as with ReadObject. Raises like ReadObject.
    virtual QByteArray ReadObjectHead(const QString& objectId, uint64_t count);
    // Makes a file object of object.Size bytes taken from source; gives its id
    // once the device has confirmed the complete object.
    virtual QString CreateObject(const TPortableNewObject& object, const TPortableDataSource& source) = 0;
    virtual QString CreateFolder(const QString& parentId, const QString& name) = 0;
    // Without recursive, a folder that still has children is refused.
    virtual void DeleteObject(const QString& objectId, bool recursive) = 0;
    // The object keeps its id.
    virtual void RenameObject(const QString& objectId, const QString& newName) = 0;
    virtual void MoveObject(const QString& objectId, const QString& destinationFolderId) = 0;
};

// A connected device as the device list shows it, before it is opened.
class TPortableDevice {
public:
    virtual ~TPortableDevice();

    virtual QString PnpId() const = 0;
    virtual QString FriendlyName() = 0;
    // False once the device is gone; the device list leaves it out then.
    virtual bool IsPresent() { return true; }
    // Raises EPortableDeviceError when the device cannot be opened.
    virtual std::shared_ptr<TPortableDeviceContent> Open(bool readOnly) = 0;
};

// The object name a device shows for a file name: without the extension for
// files, the whole name for folders.
QString PortableObjectName(const QString& originalName, bool isFolder);
