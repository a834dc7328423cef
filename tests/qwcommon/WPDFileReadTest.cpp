/*
 * Checks that reading an object into a file stream adds its bytes where the stream stands, and
 * that a read which falls short takes back whatever it wrote. The fixture puts one 300,000-byte
 * photo on a folder tablet, connects and finds the photo's id. Members are initialised in
 * declaration order, so the tablet has to stand before the storage that takes its id.
 */
#include "WPD/WPDStorage.h"

#include "platform/FolderDevice.h"

#include "TestSupport.h"
#include "TestTablet.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TestTablet;
using Op = TFolderDeviceOperation;

QByteArray Pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

// Reading into a file stream goes from the folder tablet's file straight into
// the file, with no look-up of the object beforehand.
class WPDFileRead : public ::testing::Test {
protected:
    WPDFileRead() {
        FTablet.Put("Internal/DCIM/photo.jpg", Photo);
        FStorage.Connect();
        FId = FStorage.FindSubFileId(FStorage.FindRootFolderId("DCIM"), "photo.jpg");
    }
    const QByteArray Photo = Pattern(300000);
    TestTablet FTablet;
    TWPDStorage FStorage{FTablet.PnpId()};
    QString FId;
    testsupport::TempDir FPc;
};

TEST_F(WPDFileRead, AFileStreamTakesTheObjectAtItsPosition) {
    // The finders in the constructor may already have looked objects up, so the count is compared
    // before and after instead of with zero.
    const int lookups = FTablet.Device()->Calls(Op::ObjectInfo);
    {
        rtl::TFileStream target(FPc.File("photo.jpg"), FileMode::fmCreate);
        target.WriteBuffer(QByteArray("head:"));
        ASSERT_TRUE(FStorage.GetFile(FId, target));
        EXPECT_EQ(target.Position(), 5 + Photo.size());
    }
    EXPECT_EQ(testsupport::ReadFileBytes(FPc.File("photo.jpg")), "head:" + Photo);
    EXPECT_EQ(FTablet.Device()->Calls(Op::ObjectInfo), lookups);
    EXPECT_EQ(FTablet.Device()->Calls(Op::ReadObject), 1);
}

TEST_F(WPDFileRead, AReadThatEndsShortLeavesTheFileAsItWas) {
    const struct {
        const char* Name;
        TFolderDeviceFault Fault;
    } cases[] = {
        {"data ends early without an error", {Op::ReadObject, 0, 1, 1000, true}},
        {"transfer breaks off", {Op::ReadObject, 0, 1, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FTablet.Device()->AddFault(c.Fault);
        rtl::TFileStream target(FPc.File("short.jpg"), FileMode::fmCreate);
        target.WriteBuffer(QByteArray("head:"));
        EXPECT_FALSE(FStorage.GetFile(FId, target));
        // Each fault stops after 1000 of 300,000 bytes, and both size and position must come back
        // to the 5 bytes of "head:".
        EXPECT_EQ(target.Size(), 5);
        EXPECT_EQ(target.Position(), 5);
    }
    // A memory stream still takes the object piece by piece.
    rtl::TMemoryStream memory;
    ASSERT_TRUE(FStorage.GetFile(FId, memory));
    EXPECT_EQ(memory.Bytes(), Photo);
}

} // namespace
