/*
 * Runs the portable-device helpers against simulated tablets: sending a stream into a folder,
 * finding a device by name or by folder, moving objects and telling their type. Every test makes
 * its own tablets and prepares their folders before it calls a helper, then compares the returned
 * ids and flags. After the failed sends it also looks into the tablet's folder itself.
 */
#include "WPD/WPDUtils.h"

#include "TestSupport.h"
#include "TestTablet.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
using testsupport::TestTablet;

// A stream whose reads fail or run dry before its announced size.
class TBrokenStream : public rtl::TMemoryStream {
public:
    TBrokenStream(int64_t announced, int64_t readable, bool raise)
        : FAnnounced(announced), FReadable(readable), FRaise(raise) {
        WriteBuffer(QByteArray(int(announced), 'z'));
    }
    int64_t GetSize() override { return FAnnounced; }
    // Cuts a request down to what is left before FReadable. At position 30 of 35 a request for 10
    // bytes yields 5; from position 35 on it yields 0, or throws when FRaise is set.
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t left = FReadable - Position();
        if (left <= 0 && FRaise)
            throw EReadError("Stream read error");
        return TMemoryStream::Read(buffer, std::min(count, std::max<int64_t>(left, 0)));
    }

private:
    int64_t FAnnounced, FReadable;
    bool FRaise;
};

TEST(WPDUtils, ASendThatDoesNotDeliverEveryByteLeavesNothing) {
    TestTablet tablet;
    tablet.Device()->SetBufferSize(10);
    tablet.MakeFolder("Internal/up");
    const auto content = TWPDUtils::GetPortableDeviceContent(tablet.PnpId(), false);
    TBrokenStream dry(100, 35, false);
    EXPECT_FALSE(TWPDUtils::SendStream(content.get(), "Internal/up", &dry, "dry.bin"));
    TBrokenStream failing(100, 35, true);
    EXPECT_THROW(TWPDUtils::SendStream(content.get(), "Internal/up", &failing, "failing.bin"), EReadError);
    // Checked after both sends, so neither the short read nor the exception may leave a partial
    // file behind.
    EXPECT_TRUE(QDir(tablet.Path("Internal/up")).isEmpty());
}

TEST(WPDUtils, FindsDevicesByFriendlyNameAndFolder) {
    TestTablet plain("M555", "P-1");
    TestTablet camera("K010", "C-2");
    camera.MakeFolder("Internal/DCIM/TarvCamera");
    // Part of the name is enough, but case counts and an empty name finds nothing.
    EXPECT_EQ(TWPDUtils::FindDevicePnpIDFromName("K01"), camera.PnpId());
    EXPECT_EQ(TWPDUtils::FindDevicePnpIDFromName("k01"), "");
    EXPECT_EQ(TWPDUtils::FindDevicePnpIDFromName(""), "");
    EXPECT_EQ(TWPDUtils::FindDevicePnpID("", "TarvCamera"), camera.PnpId());
    // Both conditions must hold for one device: the name belongs to one tablet and the folder to
    // the other.
    EXPECT_EQ(TWPDUtils::FindDevicePnpID("M555", "TarvCamera"), "");
    EXPECT_EQ(TWPDUtils::GetFriendlyNameEx(plain.PnpId()), "M555");
    EXPECT_EQ(TWPDUtils::GetFriendlyNameEx("folder#nobody"), "");
}

TEST(WPDUtils, MovesAndTellsContentTypes) {
    TestTablet tablet;
    tablet.Put("Internal/a/p.jpg", "p");
    tablet.MakeFolder("Internal/b");
    const auto content = TWPDUtils::GetPortableDeviceContent(tablet.PnpId(), false);
    const QString a = TWPDUtils::FindSubFolderId(content.get(), "Internal", "a");
    const QString b = TWPDUtils::FindSubFolderId(content.get(), "Internal", "b");
    const QString photo = TWPDUtils::FindSubFileId(content.get(), a, "p.jpg");
    EXPECT_EQ(TWPDUtils::GetContentType(photo, content.get()), TWpdContentType::wctImage);
    EXPECT_EQ(TWPDUtils::GetContentType(a, content.get()), TWpdContentType::wctFolder);
    EXPECT_EQ(TWPDUtils::GetContentType("Internal/none", content.get()), TWpdContentType::wctUnknown);
    EXPECT_TRUE(TWPDUtils::Move(content.get(), photo, b));
    // The object keeps its id through the move, and the file name is matched without regard to
    // case.
    EXPECT_EQ(TWPDUtils::FindSubFileId(content.get(), b, "P.JPG"), photo);
    // A folder is not moved into itself.
    EXPECT_FALSE(TWPDUtils::Move(content.get(), b, b));
    // Without a device or a content object the helpers give empty results instead of throwing.
    EXPECT_EQ(TWPDUtils::GetDeviceInfo(nullptr).FModel, "");
    EXPECT_EQ(TWPDUtils::CreateNewFolder(nullptr, "Internal", "x"), "");
}

} // namespace
