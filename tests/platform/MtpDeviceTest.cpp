/*
 * Checks the free functions that turn libmtp and USB values into portable-device ids, object
 * records and messages. No tablet is opened: the inputs are literal numbers, hand-filled libmtp
 * structs and a temporary folder with one subfolder per USB device. Ids tie the functions
 * together, since what MtpStorageObjectId and MtpObjectId write is also what ParseMtpObjectId
 * reads and what the storage and file records carry. The tests share no state, so their order
 * doesn't matter.
 */
#include "platform/MtpDevice.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <libmtp.h>

namespace {

// The first two rows differ in bus and device number alone and must give one id. In the third,
// outer blanks are trimmed and the inner '#' and space become '_', so " R58#M 1 " gives R58_M_1
// and '#' still separates the id's parts. With an empty serial, bus and device number take its
// place.
TEST(MtpDevice, PnpIdIsTheSameOnEveryPort) {
    const struct {
        uint16_t vendor, product;
        const char* serial;
        uint32_t bus;
        uint8_t dev;
        const char* pnpId;
    } cases[] = {
        {0x0fce, 0x01ba, "CB5A1XYZ", 1, 4, "usb#vid_0fce&pid_01ba#CB5A1XYZ"},
        {0x0fce, 0x01ba, "CB5A1XYZ", 3, 17, "usb#vid_0fce&pid_01ba#CB5A1XYZ"},
        {0x04e8, 0x6860, " R58#M 1 ", 2, 9, "usb#vid_04e8&pid_6860#R58_M_1"},
        {0x18d1, 0x4ee1, "", 2, 9, "usb#vid_18d1&pid_4ee1#bus2-dev9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pnpId);
        EXPECT_EQ(MtpPnpId(c.vendor, c.product, c.serial, c.bus, c.dev), c.pnpId);
    }
}

TEST(MtpDevice, ObjectIdsRoundTrip) {
    EXPECT_EQ(MtpStorageObjectId(0x10001), "s00010001");
    EXPECT_EQ(MtpObjectId(0xABC), "o00000ABC");
    const auto storage = ParseMtpObjectId("s00010001");
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->Kind, TMtpObjectKind::Storage);
    EXPECT_EQ(storage->Number, 0x10001u);
    // This number has its top bit set, so parsing into a signed 32-bit value would not bring it
    // back.
    const auto object = ParseMtpObjectId(MtpObjectId(0xFFFFFFFE));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->Kind, TMtpObjectKind::Object);
    EXPECT_EQ(object->Number, 0xFFFFFFFEu);
    EXPECT_EQ(ParseMtpObjectId("DEVICE")->Kind, TMtpObjectKind::Device);
    // An id needs a known letter and exactly eight upper-case hex digits: s1 is too short,
    // s000100010 has nine digits, G is no hex digit and lower-case abc is refused.
    for (const char* bad : {"", "s1", "x00000001", "o0000000G", "o00000abc", "Internal/DCIM", "s000100010"})
        EXPECT_FALSE(ParseMtpObjectId(bad)) << bad;
}

TEST(MtpDevice, StoragesAndFilesMapToPortableObjects) {
    LIBMTP_devicestorage_t storage{};
    storage.id = 0x10001;
    storage.StorageType = 3;
    storage.MaxCapacity = 64000000000ULL;
    storage.FreeSpaceInBytes = 12345678901ULL;
    char description[] = "内部共有ストレージ";
    storage.StorageDescription = description;
    const auto s = MtpStorageInfo(storage);
    EXPECT_EQ(s.ObjectId, "s00010001");
    EXPECT_EQ(s.StorageType, PortableStorageType::FixedRam);
    EXPECT_EQ(s.Capacity, 64000000000ULL);
    EXPECT_EQ(s.FreeSpace, 12345678901ULL);
    EXPECT_EQ(s.Description, QString::fromUtf8(description));

    char name[] = "写真.JPG";
    LIBMTP_file_t file{};
    file.item_id = 0x42;
    file.parent_id = 0;
    file.storage_id = 0x10001;
    file.filename = name;
    file.filesize = 5000000;
    file.filetype = LIBMTP_FILETYPE_JPEG;
    // Built from local time, as the expected EncodeDateTime value below is, so the check doesn't
    // depend on the machine's time zone.
    file.modificationdate = QDateTime(QDate(2024, 1, 31), QTime(9, 30, 5)).toSecsSinceEpoch();
    auto info = MtpObjectInfo(file);
    EXPECT_EQ(info.ObjectId, "o00000042");
    EXPECT_EQ(info.ParentId, "s00010001"); // in the storage's root
    EXPECT_EQ(info.OriginalName, QString::fromUtf8(name));
    EXPECT_EQ(info.ObjectName, QString::fromUtf8("写真"));
    EXPECT_EQ(info.ContentType, TPortableContentType::Image);
    EXPECT_EQ(info.Size, 5000000u);
    EXPECT_EQ(info.Modified, EncodeDateTime(2024, 1, 31, 9, 30, 5));
    // A parent other than 0 is named as an object, no longer as the storage. A folder keeps its
    // whole name, even with something like an extension in it.
    file.parent_id = 0x41;
    file.filetype = LIBMTP_FILETYPE_FOLDER;
    info = MtpObjectInfo(file);
    EXPECT_EQ(info.ParentId, "o00000041");
    EXPECT_EQ(info.ObjectName, info.OriginalName);

    const struct {
        int type;
        TPortableContentType content;
    } types[] = {{LIBMTP_FILETYPE_FOLDER, TPortableContentType::Folder},
                 {LIBMTP_FILETYPE_PNG, TPortableContentType::Image},
                 {LIBMTP_FILETYPE_XML, TPortableContentType::Other},
                 {LIBMTP_FILETYPE_UNKNOWN, TPortableContentType::Other}};
    for (const auto& t : types)
        EXPECT_EQ(MtpContentType(t.type), t.content) << t.type;
    EXPECT_EQ(MtpFileTypeForName("a.JPG"), LIBMTP_FILETYPE_JPEG);
    EXPECT_EQ(MtpFileTypeForName("koujidata.json"), LIBMTP_FILETYPE_UNKNOWN);
}

TEST(MtpDevice, SerialComesFromTheUsbDeviceFolder) {
    testsupport::TempDir sys;
    // Both numbers must match: 1-1 and 2-3 share device number 4 and differ by bus. Folder 2-4 has
    // no serial file, which gives an empty string, as does a device that isn't there.
    testsupport::WriteFileBytes(sys.File("1-1/busnum"), "1\n");
    testsupport::WriteFileBytes(sys.File("1-1/devnum"), "4\n");
    testsupport::WriteFileBytes(sys.File("1-1/serial"), "HUB\n");
    testsupport::WriteFileBytes(sys.File("2-3/busnum"), "2\n");
    testsupport::WriteFileBytes(sys.File("2-3/devnum"), "4\n");
    testsupport::WriteFileBytes(sys.File("2-3/serial"), "CB5A1XYZ\n");
    testsupport::WriteFileBytes(sys.File("2-4/busnum"), "2\n");
    testsupport::WriteFileBytes(sys.File("2-4/devnum"), "5\n");
    EXPECT_EQ(UsbSerialNumber(sys.Path(), 2, 4), "CB5A1XYZ");
    EXPECT_EQ(UsbSerialNumber(sys.Path(), 2, 5), "");
    EXPECT_EQ(UsbSerialNumber(sys.Path(), 9, 9), "");
}

TEST(MtpDevice, OpenFailureNamesTheProgramHoldingTheTablet) {
    EXPECT_TRUE(MtpOpenFailureMessage({"bash", "gvfsd-mtp", "gvfsd-mtp"})
                    .startsWith("the tablet is held by another program (gvfsd-mtp):"));
    EXPECT_TRUE(MtpOpenFailureMessage({"bash"}).startsWith("the tablet could not be opened"));
}

} // namespace
