// The tablet's version files on any bytes: the first byte picks the reader
// (third-generation deviceInfo, second-generation version XML, revision file).
// A reader may refuse the bytes with an error but never crashes, and every app
// it lists has a package name, a code of 0 or more and no twin.
// fuzz-links: padlink

#include "padlink/UnitPadVersionInfo.h"

#include <QSet>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    TPadVersionInfo info(QStringLiteral("fuzz"), QString(), QStringLiteral("KYT34"), true);
    try {
        switch (data[0] % 3) {
        case 0:
            TPadVersionInfoUtils::ReadPad3DeviceInfo(info, bytes);
            break;
        case 1:
            TPadVersionInfoUtils::ReadPad2VersionXml(info, bytes);
            break;
        default:
            TPadVersionInfoUtils::ReadRevision(bytes);
            break;
        }
    } catch (const Exception&) {
    }
    QSet<QString> packages;
    for (const TPadApkInfo* app : info.GetAllApkInfos()) {
        if (app->PackageName().isEmpty() || app->VersionCode() < 0)
            abort();
        const QString key = app->PackageName().toLower();
        if (packages.contains(key))
            abort();
        packages.insert(key);
    }
    return 0;
}
