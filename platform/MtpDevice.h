#pragma once
// A tablet on USB, reached over MTP through libmtp.
//
// PnP id: "usb#vid_<vendor>&pid_<product>#<serial>" (hexadecimal ids in lower
// case), the same whichever port the tablet is plugged into; a device without a
// USB serial falls back to "#bus<n>-dev<n>". Object ids: "DEVICE", "s<storage
// id>" and "o<object handle>", both numbers as eight hexadecimal digits.
//
// libmtp allows one open handle per device while every job opens its own
// content, so all contents of one device share one session, counted by
// reference and closed with the last content; one lock per device serialises
// their calls. A tablet that the desktop's own MTP helper already holds cannot
// be opened: the error names the helper.

#include "platform/PortableDevice.h"

#include <optional>
#include <vector>

struct LIBMTP_devicestorage_struct;
struct LIBMTP_file_struct;

QString MtpPnpId(uint16_t vendorId, uint16_t productId, const QString& serial, uint32_t busLocation,
                 uint8_t deviceNumber);

enum class TMtpObjectKind { Device, Storage, Object };
struct TMtpObjectRef {
    TMtpObjectKind Kind = TMtpObjectKind::Device;
    uint32_t Number = 0; // storage id or object handle
};
QString MtpStorageObjectId(uint32_t storageId);
QString MtpObjectId(uint32_t handle);
// nullopt for an id that is none of ours.
std::optional<TMtpObjectRef> ParseMtpObjectId(const QString& objectId);

// libmtp's file type (LIBMTP_filetype_t) as a content type, and the file type
// a new file of that name is sent as.
TPortableContentType MtpContentType(int fileType);
int MtpFileTypeForName(const QString& fileName);

TPortableStorageInfo MtpStorageInfo(const LIBMTP_devicestorage_struct& storage);
TPortableObjectInfo MtpObjectInfo(const LIBMTP_file_struct& file);

// The USB serial of the device at bus/device number, from the kernel's device
// folders under sysRoot ("/sys/bus/usb/devices"); empty when unknown.
QString UsbSerialNumber(const QString& sysRoot, uint32_t busLocation, uint8_t deviceNumber);
// The message for a tablet that cannot be opened, given the names of the
// running processes (those known to hold MTP devices are named).
QString MtpOpenFailureMessage(const QStringList& runningProcesses);

class TMtpDevice : public TPortableDevice {
public:
    // The MTP devices on USB now; raises EPortableDeviceError when USB cannot be searched.
    static std::vector<std::shared_ptr<TPortableDevice>> Detect();

    QString PnpId() const override { return FPnpId; }
    QString FriendlyName() override;
    std::shared_ptr<TPortableDeviceContent> Open(bool readOnly) override;

private:
    TMtpDevice(QString pnpId, QString listedName)
        : FPnpId(std::move(pnpId)), FListedName(std::move(listedName)) {}

    QString FPnpId;
    QString FListedName; // vendor and product as libmtp knows them
};
