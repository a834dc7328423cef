/*
 * Checks where TBootParams gets the device and event of an AutoPlay start: from the switches on
 * the command line, or else from the pair an earlier start stored in the registry. Initialize then
 * looks the device up under the system's class keys for its friendly name and PnP id, which
 * AddDevice writes here in advance. Tests that touch the registry create an IsolatedHome first and
 * count on finding no keys in it.
 */
#include "foundation/UnitBootParams.h"

#include "platform/Registry.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

const QString ImporterKey = QStringLiteral("Software\\Morvi\\TarvisolPad\\Importer");
const QString ClassKey = QStringLiteral("SYSTEM\\ControlSet001\\Control\\Class\\");
const QString PortableClass = QStringLiteral("{EEC5AD98-8080-425F-922A-DABF3DE3F69A}");

// A portable device as the system lists it under its class key.
void AddDevice(const QString& instance, const QString& friendlyName, const QString& pnpId) {
    // The name belongs to the instance key and the id to its DeviceData subkey, so two keys are
    // written. A failed ASSERT leaves only this helper; the calling test goes on.
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(ClassKey + instance, true));
    reg.WriteString("FriendlyName", friendlyName);
    ASSERT_TRUE(reg.OpenKey(ClassKey + instance + "\\DeviceData", true));
    reg.WriteString("WpdDevicePnPID", pnpId);
}

TEST(BootParams, AutoPlaySwitches) {
    struct Case {
        const char* name;
        QStringList args;
        bool present;
        QString device, event;
    };
    // The last switch of a kind decides, even when it is empty: "/StiEvent:E" followed by
    // "/StiEvent:" leaves no event. If either half is missing, both texts stay empty, so a lone
    // device is not reported.
    const std::vector<Case> cases = {
        {"both",
         {"/StiDevice:{6BDD1FC6}\\0001", "/StiEvent:{ED1E21BB}"},
         true,
         "{6BDD1FC6}\\0001",
         "{ED1E21BB}"},
        {"later replaces earlier", {"/StiDevice:A", "/StiEvent:E", "/StiDevice:B"}, true, "B", "E"},
        {"device without text", {"/StiDevice:", "/StiEvent:E"}, false, "", ""},
        {"later empty one", {"/StiDevice:A", "/StiEvent:E", "/StiEvent:"}, false, "", ""},
        {"lower case", {"/stidevice:A", "/StiEvent:E"}, false, "", ""},
        {"not at the first character", {" /StiDevice:A", "/StiEvent:E"}, false, "", ""},
        {"only one", {"/StiDevice:A"}, false, "", ""},
        {"none", {}, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedCommandLine params(QStringList{"/opt/connect"} + c.args);
        TBootParams boot;
        EXPECT_EQ(boot.HasAutoPlayParams(), c.present);
        EXPECT_EQ(boot.StiDevice(), c.device);
        EXPECT_EQ(boot.StiEvent(), c.event);
    }
    // The program path is no switch.
    testsupport::ScopedCommandLine params({"/StiDevice:A", "/StiEvent:E"});
    // The device switch stands in the place of the program path and is skipped, which leaves an
    // event without a device.
    EXPECT_FALSE(TBootParams().HasAutoPlayParams());
}

TEST(BootParams, AutoPlayStartIsRememberedForLaterStarts) {
    testsupport::IsolatedHome home;
    // The instance must equal the text after "/StiDevice:" below, because that text is the path of
    // the device's key under the class key.
    AddDevice("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003", "TarvisolPad3", "usb#vid_0001&pid_0002#serial");
    {
        testsupport::ScopedCommandLine params(
            {"/opt/connect", "/StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003", "/StiEvent:{E}"});
        TBootParams boot;
        // Initialize also stores the pair, which the start without switches further down depends
        // on.
        boot.Initialize();
        EXPECT_EQ(boot.DeviceFriendlyName(), "TarvisolPad3");
        EXPECT_EQ(boot.DevicePnpId(), "usb#vid_0001&pid_0002#serial");
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly(ImporterKey));
        EXPECT_EQ(reg.ReadString("StiDevice"), "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003");
        EXPECT_EQ(reg.ReadString("StiEvent"), "{E}");
    }
    testsupport::ScopedCommandLine plain({"/opt/connect"});
    TBootParams later;
    later.Initialize();
    EXPECT_EQ(later.StiDevice(), "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003");
    EXPECT_EQ(later.DevicePnpId(), "usb#vid_0001&pid_0002#serial");
    // The device is known again, yet this stays false: it tells whether the present command line
    // held the switches, not whether a device is known.
    EXPECT_FALSE(later.HasAutoPlayParams());
}

TEST(BootParams, MissingKeysLeaveTheTextsEmpty) {
    testsupport::IsolatedHome home;
    {
        testsupport::ScopedCommandLine plain({"/opt/connect"});
        TBootParams boot;
        boot.Initialize();
        EXPECT_EQ(boot.StiDevice(), "");
        EXPECT_EQ(boot.DevicePnpId(), "");
    }
    // Only one stored value does not count.
    {
        // A device stored without an event is ignored as a whole, like a lone switch.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(ImporterKey, true));
        reg.WriteString("StiDevice", "X\\0001");
        testsupport::ScopedCommandLine plain({"/opt/connect"});
        TBootParams boot;
        boot.Initialize();
        EXPECT_EQ(boot.StiDevice(), "");
    }
    // A device the system does not know.
    testsupport::ScopedCommandLine params({"/opt/connect", "/StiDevice:Unknown\\0009", "/StiEvent:E"});
    // The switches are kept even though no class key matches; the failed lookup leaves name and id
    // empty and raises nothing.
    TBootParams boot;
    boot.Initialize();
    EXPECT_EQ(boot.StiDevice(), "Unknown\\0009");
    EXPECT_EQ(boot.DeviceFriendlyName(), "");
    EXPECT_EQ(boot.DevicePnpId(), "");
}

TEST(BootParams, FriendlyNameByDeviceId) {
    testsupport::IsolatedHome home;
    EXPECT_EQ(TBootParams::GetDeviceFriendlyName("usb#a"), ""); // no class key at all
    AddDevice(PortableClass + "\\0000", "First", "usb#a");
    // Stored in capitals but looked up as "usb#b", so ids match without regard to case. Instance
    // 0002 has the same id, and the earlier instance must win.
    AddDevice(PortableClass + "\\0001", "Second", "USB#B");
    AddDevice(PortableClass + "\\0002", "Same id later", "usb#b");
    {
        TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
        // The search walks all subkeys of the class and has to pass over one that has no
        // DeviceData.
        ASSERT_TRUE(reg.OpenKey(ClassKey + PortableClass + "\\Properties", true)); // no device data
    }
    struct Case {
        const char* id;
        const char* name;
    };
    for (const Case& c : {Case{"usb#a", "First"}, Case{"usb#b", "Second"}, Case{"usb#c", ""}, Case{"", ""}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(TBootParams::GetDeviceFriendlyName(c.id), c.name);
    }
}

} // namespace
