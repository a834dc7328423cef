#include "ui/UnitBrowserEmulation.h"

#include "VersionInfo/UnitVersionInfo.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/CommandLine.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"

#include <algorithm>

namespace {

const QString BrowserKey = QStringLiteral("SOFTWARE\\Microsoft\\Internet Explorer");
const QString VersionValue = QStringLiteral("Version");
const QString EmulationKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION");
constexpr int32_t NoEmulation = 7;
constexpr int32_t LowestLevel = 8;
constexpr int32_t LevelFactor = 1000;

QString EmulationValueName() {
    return ExtractFileName(ApplicationExeName());
}

// The installed browser's version: 7 and below count as 7; 9.10 and 9.11 are
// the versions 10 and 11, which report themselves that way.
int32_t InstalledBrowserVersion() {
    QString text;
    try {
        TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE, RegAccess::KEY_READ);
        if (reg.OpenKeyReadOnly(BrowserKey))
            text = reg.ReadString(VersionValue);
    } catch (const std::exception&) {
        text.clear(); // an unreadable version is no version
    }
    uint16_t major = 0, minor = 0, release = 0, build = 0;
    SplitVersionNumbers(text, major, minor, release, build);
    if (major < LowestLevel)
        return NoEmulation;
    if (major == 8)
        return 8;
    if (minor < 10)
        return 9;
    return minor;
}

int32_t CurrentEmulationValue() {
    TRegistry reg(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
    if (!reg.OpenKeyReadOnly(EmulationKey) || !reg.ValueExists(EmulationValueName()))
        return 0;
    return reg.ReadInteger(EmulationValueName());
}

// Writes the highest level up to asked that the installed browser supports
// and gives it; 7 (nothing written) when that is below 8.
int32_t WriteEmulationLevel(int32_t asked, int32_t installed) {
    const int32_t level = std::min(asked, installed);
    if (level < LowestLevel)
        return NoEmulation;
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    if (reg.OpenKey(EmulationKey, true))
        reg.WriteInteger(EmulationValueName(), level * LevelFactor);
    return level;
}

} // namespace

void TBrowserEmulation::CheckBrowserEmulation() {
    // The value only matters to a browser this platform does not have: a
    // registry failure here must not stop the program from starting.
    try {
        if (CurrentEmulationValue() >= LowestLevel * LevelFactor)
            return;
        const int32_t version = InstalledBrowserVersion();
        if (version > NoEmulation)
            WriteEmulationLevel(version, version);
    } catch (const std::exception& e) {
        AddErrorLog(QStringLiteral("CheckBrowserEmulation"), e);
    }
}

int32_t TBrowserEmulation::SetBrowserEmulationVersion(int32_t AEmulationVersion) {
    return WriteEmulationLevel(AEmulationVersion, InstalledBrowserVersion());
}
