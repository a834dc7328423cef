#include "platform/PortableDevice.h"

#include "platform/SysUtils.h"

TPortableDeviceContent::~TPortableDeviceContent() = default;

TPortableDevice::~TPortableDevice() = default;

QString PortableObjectName(const QString& originalName, bool isFolder) {
    return isFolder ? originalName : ChangeFileExt(originalName, QString());
}
