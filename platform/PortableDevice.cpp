#include "platform/PortableDevice.h"

#include "platform/SysUtils.h"

TPortableDeviceContent::~TPortableDeviceContent() = default;

bool TPortableDeviceContent::ReadObjectToFile(const QString&, int, uint64_t&, uint64_t&) {
    return false;
}

TPortableDevice::~TPortableDevice() = default;

EPortableDeviceMissing EPortableDeviceMissing::NotConnected(const QString& pnpId, TPortableSendStage stage,
                                                            QString partialObjectId) {
    return EPortableDeviceMissing(Format(u"the device is not connected (%s).", {pnpId}), stage,
                                  std::move(partialObjectId));
}

QString PortableObjectName(const QString& originalName, bool isFolder) {
    return isFolder ? originalName : ChangeFileExt(originalName, QString());
}
