/*
 * Writes an installed browser version and, for some cases, an earlier emulation value into the
 * registry, runs the emulation code and reads back the value kept under this executable's name.
 * Each case has its own isolated home, since the cases without a version or value count on finding
 * none.
 */
#include "ui/UnitBrowserEmulation.h"

#include "platform/CommandLine.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

const QString EmulationKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION");

// Without a version nothing is written, which stands for a machine that has no browser entry at
// all.
void SetInstalledBrowser(const std::optional<QString>& version) {
    if (!version)
        return;
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\Internet Explorer", true));
    reg.WriteString("Version", *version);
}

// This executable's emulation value; nothing when it is not there.
std::optional<int32_t> EmulationValue() {
    TRegistry reg;
    const QString name = ExtractFileName(ApplicationExeName());
    // Opened read-only, so looking does not create the key. A missing key and a missing value both
    // give nothing, which differs from a stored 0.
    if (!reg.OpenKeyReadOnly(EmulationKey) || !reg.ValueExists(name))
        return std::nullopt;
    return reg.ReadInteger(name);
}

void SetEmulationValue(const std::optional<int32_t>& value) {
    if (!value)
        return;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(EmulationKey, true));
    reg.WriteInteger(ExtractFileName(ApplicationExeName()), *value);
}

TEST(BrowserEmulation, RaisesTheValueToTheInstalledVersion) {
    struct Case {
        std::optional<QString> installed;
        std::optional<int32_t> before, after;
    };
    // A version starting with 9 counts by its second number when that is higher: 9.11 gives 11000,
    // 9.0 gives 9000. Version 7 writes nothing. An earlier 7000 is raised, while 8000 stays even
    // under version 11, and 11001 is not lowered under version 8.
    const std::vector<Case> cases = {
        {"9.11.19041.0", std::nullopt, 11000},
        {"9.10.9200.16384", std::nullopt, 10000},
        {"9.0.8112.16421", std::nullopt, 9000},
        {"8.0.6001.18702", std::nullopt, 8000},
        {"7.0.5730.13", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        {"9.11.1.2.3", std::nullopt, 11000},
        {"9.11.19041.0", 7000, 11000},
        {"9.11.19041.0", 8000, 8000},
        {"8.0.6001.18702", 11001, 11001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed.value_or("none").toStdString() + " over " +
                     (c.before ? std::to_string(*c.before) : "none"));
        testsupport::IsolatedHome home;
        SetInstalledBrowser(c.installed);
        SetEmulationValue(c.before);
        TBrowserEmulation::CheckBrowserEmulation();
        EXPECT_EQ(EmulationValue(), c.after);
    }
}

TEST(BrowserEmulation, LevelIsTheHighestTheBrowserSupports) {
    struct Case {
        QString installed;
        int32_t asked, level;
        std::optional<int32_t> written;
    };
    // Asking for 12 on version 11 gives 11. On version 7 the level 7 is returned, yet no value is
    // written.
    const std::vector<Case> cases = {
        {"9.11.19041.0", 11, 11, 11000},
        {"9.11.19041.0", 12, 11, 11000},
        {"9.10.0.0", 11, 10, 10000},
        {"7.0.0.0", 11, 7, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed.toStdString());
        testsupport::IsolatedHome home;
        SetInstalledBrowser(c.installed);
        EXPECT_EQ(TBrowserEmulation::SetBrowserEmulationVersion(c.asked), c.level);
        EXPECT_EQ(EmulationValue(), c.written);
    }
}

} // namespace
