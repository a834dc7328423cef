/*
 * Finds portable devices and opens them by PnP id. The candidates come from one source: registered
 * devices if there are some, else the folders under the directory named by the environment
 * variable, else USB detection. Each look-up gathers them anew and drops those no longer present;
 * FindDevice and Open build on that list. One mutex guards the registered list and the folder
 * device cache.
 */
#include "platform/PortableDeviceManager.h"

#include "platform/FolderDevice.h"
#include "platform/MtpDevice.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QHash>
#include <algorithm>
#include <mutex>

namespace {

const char* const TabletDirVariable = "TARVISOL_TABLET_DIR";

std::mutex& ManagerLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::shared_ptr<TPortableDevice>>& Registered() {
    static std::vector<std::shared_ptr<TPortableDevice>> devices;
    return devices;
}

// Folder devices stay the same objects between look-ups, so every content
// opened on one shares its lock.
QHash<QString, std::shared_ptr<TFolderDevice>>& FolderDevices() {
    static QHash<QString, std::shared_ptr<TFolderDevice>> devices;
    return devices;
}

// The caller must hold ManagerLock, because the cache is read and filled here.
std::vector<std::shared_ptr<TPortableDevice>> TabletDirDevices(const QString& root) {
    std::vector<std::shared_ptr<TPortableDevice>> devices;
    QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(folders.begin(), folders.end());
    auto& known = FolderDevices();
    for (const QString& name : folders) {
        const QString path = QDir(root).absoluteFilePath(name);
        // A new path gets a null entry, which the reference then fills in place; a known path
        // gives the device made earlier.
        auto& device = known[path];
        if (!device)
            device = TFolderDevice::Create(path);
        devices.push_back(device);
    }
    return devices;
}

} // namespace

std::vector<std::shared_ptr<TPortableDevice>> TPortableDeviceManager::GetDevices() {
    std::vector<std::shared_ptr<TPortableDevice>> candidates;
    bool usb = false;
    {
        std::lock_guard lock(ManagerLock());
        if (!Registered().empty())
            candidates = Registered();
        else if (!qEnvironmentVariableIsEmpty(TabletDirVariable)) // empty would be the current folder
            candidates = TabletDirDevices(qEnvironmentVariable(TabletDirVariable));
        else
            usb = true;
    }
    // Detection and the presence checks run without the lock, so a slow device does not hold up
    // registration. The copied shared pointers keep a device alive even if it is unregistered
    // meanwhile.
    if (usb)
        candidates = TMtpDevice::Detect();
    std::vector<std::shared_ptr<TPortableDevice>> devices;
    for (auto& device : candidates)
        if (device->IsPresent())
            devices.push_back(device);
    return devices;
}

std::shared_ptr<TPortableDevice> TPortableDeviceManager::FindDevice(const QString& pnpId) {
    // The first match in list order wins, and a device that is not present cannot match.
    for (auto& device : GetDevices())
        if (SameText(device->PnpId(), pnpId))
            return device;
    return nullptr;
}

std::shared_ptr<TPortableDeviceContent> TPortableDeviceManager::Open(const QString& pnpId, bool readOnly) {
    const auto device = FindDevice(pnpId);
    if (!device)
        throw EPortableDeviceMissing::NotConnected(pnpId);
    return device->Open(readOnly);
}

void TPortableDeviceManager::RegisterDevice(const std::shared_ptr<TPortableDevice>& device) {
    std::lock_guard lock(ManagerLock());
    Registered().push_back(device);
}

void TPortableDeviceManager::UnregisterDevice(const std::shared_ptr<TPortableDevice>& device) {
    std::lock_guard lock(ManagerLock());
    auto& devices = Registered();
    // Removes every entry for this device, so one registered twice is gone after a single call.
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
}

// Ties the registration to this object's lifetime; the kept pointer is the one the destructor
// unregisters.
TRegisteredPortableDevice::TRegisteredPortableDevice(std::shared_ptr<TPortableDevice> device)
    : FDevice(std::move(device)) {
    TPortableDeviceManager::RegisterDevice(FDevice);
}

TRegisteredPortableDevice::~TRegisteredPortableDevice() {
    TPortableDeviceManager::UnregisterDevice(FDevice);
}
