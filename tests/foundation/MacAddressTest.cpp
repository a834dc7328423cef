/*
 * Checks how adapter addresses become text: one line of upper-case hex pairs for each usable
 * adapter, ended by CR LF, and the first of these lines alone without the break. Most tests put in
 * a made-up adapter list, and the last one runs on the machine's own interfaces.
 */
#include "foundation/UnitMacAddress.h"

#include "platform/NetworkAdapters.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class MacAddress : public ::testing::Test {
protected:
    // Takes the made-up list away even after a failed check; left in place, it would also answer
    // for the real interfaces in the last test.
    void TearDown() override { SetNetworkAdaptersForTesting(std::nullopt); }
};

// Two hex digits make one byte, so a usable address takes twelve; an empty text gives an adapter
// without an address.
TNetworkAdapter Adapter(const char* name, unsigned index, const char* hex, bool loopback = false) {
    return TNetworkAdapter{name, index, loopback, QByteArray::fromHex(hex)};
}

// Only eth0 and wlan0 remain of the seven. lo2 has a well-formed address and is left out just for
// being a loopback.
TEST_F(MacAddress, ListsUsableAdaptersInInterfaceOrder) {
    SetNetworkAdaptersForTesting(std::vector<TNetworkAdapter>{
        Adapter("lo", 1, "000000000000", true),
        Adapter("eth0", 2, "0a1b2c3d4e5f"),
        Adapter("docker0", 3, "000000000000"),             // no address yet
        Adapter("tun0", 4, ""),                            // no link-level address
        Adapter("ib0", 5, "8000002afe800000000000000000"), // not an Ethernet address
        Adapter("wlan0", 6, "f0deadbeef01"),
        Adapter("lo2", 7, "010203040506", true),
    });
    EXPECT_EQ(GetMacAddressList(), "0A-1B-2C-3D-4E-5F\r\nF0-DE-AD-BE-EF-01\r\n");
    EXPECT_EQ(GetFirstMacAddress(), "0A-1B-2C-3D-4E-5F");
}

TEST_F(MacAddress, NoAdapterGivesEmptyTexts) {
    SetNetworkAdaptersForTesting(std::vector<TNetworkAdapter>{Adapter("lo", 1, "000000000000", true)});
    EXPECT_EQ(GetMacAddressList(), "");
    EXPECT_EQ(GetFirstMacAddress(), "");
}

// The real interfaces: whatever this machine has, every line has the form.
TEST_F(MacAddress, RealInterfacesGiveWellFormedLines) {
    const QString list = GetMacAddressList();
    for (const QString& line : list.split("\r\n", Qt::SkipEmptyParts)) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]{2}(-[0-9A-F]{2}){5}$").match(line).hasMatch());
        EXPECT_NE(line, "00-00-00-00-00-00");
    }
    EXPECT_TRUE(list.isEmpty() || list.endsWith("\r\n"));
    // The part before the first CR LF, which is empty for an empty list, so this also holds on a
    // machine without usable adapters.
    EXPECT_EQ(GetFirstMacAddress(), list.section("\r\n", 0, 0));
}

} // namespace
