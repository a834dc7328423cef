/*
 * Supplies the fallbacks for devices that have no faster path. The direct copy to a file answers
 * false, which sends the caller to ReadObject, and the head of an object is collected through
 * ReadObject too.
 */
#include "platform/PortableDevice.h"

#include "platform/SysUtils.h"

#include <algorithm>

TPortableDeviceContent::~TPortableDeviceContent() = default;

bool TPortableDeviceContent::ReadObjectToFile(const QString&, int, uint64_t&, uint64_t&) {
    return false;
}

// A device without a partial read gives the whole object; what is not wanted is dropped.
QByteArray TPortableDeviceContent::ReadObjectHead(const QString& objectId, uint64_t count) {
    QByteArray head;
    ReadObject(objectId, [&](const char* data, int64_t got) {
        // The head never outgrows count, so this cannot wrap: with count 10, two pieces of 6 bytes
        // add 6 and then 4.
        const uint64_t room = count - uint64_t(head.size());
        head.append(data, qsizetype(std::min<uint64_t>(room, uint64_t(got))));
        return true;
    });
    return head;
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
