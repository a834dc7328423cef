// Fuzzes the version-resource reader: the input once as a whole PE image and
// once as a bare VS_VERSIONINFO block.
// fuzz-links: qwcommon

#include "VersionInfo/UnitVersionInfo.h"
#include "platform/VersionResource.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer image;
    image.setData(bytes);
    image.open(QIODevice::ReadOnly);
    GetVersionInfoValue(image, TVersionInfoKey::FileVersion);
    VerQueryValue(bytes, u"\\VarFileInfo\\Translation");
    VerQueryValue(bytes, u"\\StringFileInfo\\041104b0\\ProductName");
    return 0;
}
