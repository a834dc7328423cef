#pragma once
// The device list: which portable devices are connected now, found by PnP id.
//
// Where the devices come from, first match wins:
//  1. devices registered by the program itself (tests register TFolderDevice
//     objects); while any is registered, only those are listed;
//  2. otherwise, when the environment variable TARVISOL_TABLET_DIR is not empty, each
//     sub-folder of that folder is one tablet (TFolderDevice, PnP id
//     "folder#<sub-folder name>"), in name order;
//  3. otherwise the tablets on USB (TMtpDevice).
// PnP ids compare without regard to case.

#include "platform/PortableDevice.h"

#include <memory>
#include <vector>

class TPortableDeviceManager {
public:
    TPortableDeviceManager() = delete;

    // The devices connected now, in list order; looks afresh on every call.
    static std::vector<std::shared_ptr<TPortableDevice>> GetDevices();
    // The connected device of that PnP id, or nullptr.
    static std::shared_ptr<TPortableDevice> FindDevice(const QString& pnpId);
    // Opens the connected device of that PnP id; raises EPortableDeviceMissing
    // when there is none.
    static std::shared_ptr<TPortableDeviceContent> Open(const QString& pnpId, bool readOnly);

    static void RegisterDevice(const std::shared_ptr<TPortableDevice>& device);
    static void UnregisterDevice(const std::shared_ptr<TPortableDevice>& device);
};

// Registers a device for the lifetime of the object.
class TRegisteredPortableDevice {
public:
    explicit TRegisteredPortableDevice(std::shared_ptr<TPortableDevice> device);
    ~TRegisteredPortableDevice();
    TRegisteredPortableDevice(const TRegisteredPortableDevice&) = delete;
    TRegisteredPortableDevice& operator=(const TRegisteredPortableDevice&) = delete;

private:
    std::shared_ptr<TPortableDevice> FDevice;
};
