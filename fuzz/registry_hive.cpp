// The hive-file reader on arbitrary bytes: it either raises ERegistryException
// or gives a hive that writes back to a file reading as the same hive.
// fuzz-links: platform

#include "platform/RegistryHive.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString fileName = QStringLiteral("fuzz.reg");
    try {
        const reghive::TRegKey hive = reghive::ParseHive(bytes, fileName);
        const QByteArray written = reghive::WriteHive(hive);
        const reghive::TRegKey again = reghive::ParseHive(written, fileName);
        if (!(again == hive) || reghive::WriteHive(again) != written)
            std::abort();
    } catch (const ERegistryException&) {
    }
    return 0;
}
