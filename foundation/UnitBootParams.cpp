/*
 * Works out which device and event the program was started for, and looks up that device's
 * friendly name and PnP id. Initialize takes the pair from the command line and saves it under the
 * current user's registry key, or falls back to the pair saved there earlier. ResolveDevice then
 * reads the machine's registry. The fields are shared between threads under FLock, and the getters
 * hand out copies.
 */
#include "foundation/UnitBootParams.h"

#include "platform/CommandLine.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"

namespace {

const QString StiDeviceSwitch = QStringLiteral("/StiDevice:");
const QString StiEventSwitch = QStringLiteral("/StiEvent:");
const QString ImporterKey = QStringLiteral("Software\\Morvi\\TarvisolPad\\Importer");
const QString StiDeviceValue = QStringLiteral("StiDevice");
const QString StiEventValue = QStringLiteral("StiEvent");
const QString ClassKey = QStringLiteral("SYSTEM\\ControlSet001\\Control\\Class\\");
const QString PortableDeviceClassKey =
    QStringLiteral("SYSTEM\\ControlSet001\\Control\\Class\\{EEC5AD98-8080-425F-922A-DABF3DE3F69A}");
const QString DeviceDataKey = QStringLiteral("\\DeviceData");
const QString FriendlyNameValue = QStringLiteral("FriendlyName");
const QString PnpIdValue = QStringLiteral("WpdDevicePnPID");

// A string of a machine key; empty when the key or value is missing.
QString ReadMachineString(const QString& key, const QString& name) {
    // Asks for read access only, since ordinary users may not write to the machine keys.
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE, RegAccess::KEY_READ);
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name))
        return {};
    return reg.ReadString(name);
}

} // namespace

// More than a test: on success it stores the pair in the fields. Both switches must be present
// with a value, otherwise the fields stay untouched. The value is whatever follows the colon, so
// "/StiEvent:abc" gives "abc", and a repeated switch counts with its last value.
bool TBootParams::HasAutoPlayParams() {
    QString device, event;
    const QStringList params = CommandLineParams();
    for (qsizetype i = 1; i < params.size(); ++i) {
        if (params[i].startsWith(StiDeviceSwitch))
            device = params[i].mid(StiDeviceSwitch.size());
        else if (params[i].startsWith(StiEventSwitch))
            event = params[i].mid(StiEventSwitch.size());
    }
    if (device.isEmpty() || event.isEmpty())
        return false;
    QMutexLocker lock(&FLock);
    FStiDevice = device;
    FStiEvent = event;
    return true;
}

void TBootParams::Initialize() {
    // Held to the end of the method, while HasAutoPlayParams and ResolveDevice lock FLock again on
    // the same thread, so FLock has to be a recursive mutex.
    QMutexLocker lock(&FLock);
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    const bool opened = reg.OpenKey(ImporterKey, true);
    if (HasAutoPlayParams()) {
        // When the key cannot be opened, the command line pair still applies to this run; it is
        // just not saved.
        if (opened) {
            reg.WriteString(StiEventValue, FStiEvent);
            reg.WriteString(StiDeviceValue, FStiDevice);
        }
    } else if (opened) {
        const QString device = reg.ReadString(StiDeviceValue);
        const QString event = reg.ReadString(StiEventValue);
        // A saved pair counts only when complete, so a device is not combined with an event from
        // elsewhere.
        if (!device.isEmpty() && !event.isEmpty()) {
            FStiDevice = device;
            FStiEvent = event;
        }
    }
    ResolveDevice();
}

void TBootParams::ResolveDevice() {
    QMutexLocker lock(&FLock);
    if (FStiDevice.isEmpty())
        return;
    // ClassKey ends with a backslash: device "X" is read from "...\Class\X" and its PnP id from
    // "...\Class\X\DeviceData".
    const QString key = ClassKey + FStiDevice;
    FDeviceFrendlyName = ReadMachineString(key, FriendlyNameValue);
    FDevicePnPID = ReadMachineString(key + DeviceDataKey, PnpIdValue);
}

QString TBootParams::GetDeviceFriendlyName(const QString& ADevicePnpId) {
    // ReadMachineString gives an empty string for a missing value, so an empty id would match the
    // first device that has no PnP id.
    if (ADevicePnpId.isEmpty())
        return {};
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE, RegAccess::KEY_READ);
    if (!reg.OpenKeyReadOnly(PortableDeviceClassKey))
        return {};
    for (const QString& device : reg.GetKeyNames()) {
        // This class key has no trailing backslash, unlike ClassKey, so one is added here.
        const QString key = PortableDeviceClassKey + u'\\' + device;
        if (SameText(ReadMachineString(key + DeviceDataKey, PnpIdValue), ADevicePnpId))
            return ReadMachineString(key, FriendlyNameValue);
    }
    return {};
}

QString TBootParams::StiDevice() const {
    QMutexLocker lock(&FLock);
    return FStiDevice;
}

QString TBootParams::StiEvent() const {
    QMutexLocker lock(&FLock);
    return FStiEvent;
}

QString TBootParams::DeviceFriendlyName() const {
    QMutexLocker lock(&FLock);
    return FDeviceFrendlyName;
}

QString TBootParams::DevicePnpId() const {
    QMutexLocker lock(&FLock);
    return FDevicePnPID;
}
