// The INI reader on arbitrary bytes: whatever it reads writes back to bytes
// that read as the same sections, keys and values.
// fuzz-links: platform

#include "platform/IniFile.h"

#include <cstdint>
#include <cstdlib>

namespace {

QStringList Model(const TMemIniFile& ini) {
    QStringList model;
    rtl::TStringList sections, keys;
    ini.ReadSections(sections);
    for (const QString& section : sections) {
        model << u'[' + section + u']';
        ini.ReadSection(section, keys);
        for (const QString& key : keys)
            model << key + u'=' + ini.ReadString(section, key, QStringLiteral("<missing>"));
    }
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemIniFile ini{QString()};
    ini.LoadFromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    TMemIniFile again{QString()};
    again.LoadFromBytes(ini.ToBytes());
    if (Model(again) != Model(ini) || again.Text() != ini.Text())
        std::abort();
    return 0;
}
