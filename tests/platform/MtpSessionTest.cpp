// TMtpDevice over the stand-in libmtp of FakeLibMtp.cpp: what it asks of libmtp
// and what it makes of the answers. What a real tablet answers is not tried here.

#include "platform/MtpDevice.h"

#include "FakeLibMtp.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The id of storage 0x10001, under which most of the objects below are added.
const QString Internal = "s00010001";

// The fake tablet is one global state that the tests change through fakemtp::Tablet(),
// fakemtp::Add and the pointers from fakemtp::Find. SetUp resets it before each test, so flags
// such as Busy or Attached don't carry over. Tests set up objects and faults in the fake, act
// through a content, then compare the content's answers or the fake's own records.
class MtpSession : public ::testing::Test {
protected:
    void SetUp() override { fakemtp::Reset(); }

    // Detects anew on each call, so two calls stand for two independent users of one tablet.
    // ASSERT_EQ can't be used in a function that returns a value, hence the check for an empty
    // list before indexing.
    static std::shared_ptr<TPortableDevice> Tablet() {
        const auto devices = TMtpDevice::Detect();
        EXPECT_EQ(devices.size(), 1u);
        return devices.empty() ? nullptr : devices[0];
    }
    // Sends the bytes as a new object and returns its id. A negative announced size means the real
    // one; a larger one makes the source end early, as with 2000 announced and 1000 bytes given.
    static QString Send(TPortableDeviceContent& content, const QString& parent, const QString& name,
                        const QByteArray& bytes, int64_t announced = -1) {
        qsizetype offset = 0;
        const uint64_t size = announced >= 0 ? uint64_t(announced) : uint64_t(bytes.size());
        return content.CreateObject({parent, name, name, TPortableContentType::Image, size},
                                    [&](char* buffer, int64_t count) {
                                        // Hands out at most what is left, so the copy stays inside
                                        // bytes; once everything is sent, the callback returns 0.
                                        const qsizetype n = std::min<qsizetype>(count, bytes.size() - offset);
                                        memcpy(buffer, bytes.constData() + offset, size_t(n));
                                        offset += n;
                                        return int64_t(n);
                                    });
    }
};

TEST_F(MtpSession, ContentsOfOneTabletShareOneSession) {
    const auto tablet = Tablet();
    EXPECT_EQ(tablet->PnpId(), "usb#vid_1234&pid_5678#bus1-dev7");
    EXPECT_EQ(tablet->FriendlyName(), "Morvi Tablet");
    {
        // Both contents live until the end of this block. The second comes from a separate
        // detection and still joins the open session, so the fake counts one open, and one release
        // after the last content is gone.
        const auto first = tablet->Open(false);
        const auto second = Tablet()->Open(false);
        EXPECT_EQ(fakemtp::Tablet().Opens, 1);
        EXPECT_EQ(Tablet()->FriendlyName(), "KYT34"); // the model stands in for a missing friendly name
        EXPECT_EQ(second->DeviceProperties().SerialNumber, "SER-1");
    }
    EXPECT_EQ(fakemtp::Tablet().Releases, 1);
    // The returned content is dropped at the end of this statement; the earlier session was
    // closed, so this has to be a second real open.
    tablet->Open(false);
    EXPECT_EQ(fakemtp::Tablet().Opens, 2);
}

TEST_F(MtpSession, ANewContentWaitsUntilTheLastOneHasClosedTheTablet) {
    const auto tablet = Tablet();
    auto content = tablet->Open(false);
    std::shared_ptr<TPortableDeviceContent> next;
    QString error;
    std::thread opener;
    // Runs inside the release that content.reset() sets off. Joining the thread in here would
    // deadlock, because its Open has to wait for this very release to finish.
    fakemtp::Tablet().OnRelease = [&] {
        // Another job opens the tablet while the last content is still closing it.
        opener = std::thread([&] {
            // An exception leaving a thread function would end the whole test program, so the
            // message is carried out in error and shown if next stays empty.
            try {
                next = tablet->Open(false);
            } catch (const EPortableDeviceError& e) {
                error = e.Message();
            }
        });
        // Gives the opener time to reach Open while the release is still under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    content.reset();
    opener.join();
    EXPECT_TRUE(next) << error.toStdString();
    EXPECT_EQ(fakemtp::Tablet().Opens, 2);
}

TEST_F(MtpSession, ATabletHeldElsewhereIsReportedAsSuch) {
    fakemtp::Tablet().Busy = true;
    try {
        Tablet()->Open(false);
        FAIL();
    } catch (const EPortableDeviceError& e) {
        // A handler for a reference also takes derived classes, so the name is compared to pin
        // down the exact one.
        EXPECT_EQ(e.ClassName(), "EPortableDeviceError");
        EXPECT_TRUE(e.Message().startsWith("the tablet could not be opened: another program may hold it"));
    }
}

TEST_F(MtpSession, StoragesObjectsAndTransfers) {
    const uint32_t dcim = fakemtp::Add(0, 0x10001, "DCIM", true);
    const uint32_t photo = fakemtp::Add(dcim, 0x10001, "p.jpg", false, std::string(1300, 'p'));
    // Lies on the other storage and must not turn up when Internal is listed.
    fakemtp::Add(0, 0x20001, "card.txt", false, "c");
    const auto content = Tablet()->Open(false);

    // The lists are compared with their order: the empty-handed device id yields the storages, a
    // storage id its root, a folder id its children.
    EXPECT_EQ(content->ListChildren(PortableDeviceObjectId()), QStringList({"s00020001", Internal}));
    EXPECT_EQ(content->StorageInfo(Internal).StorageType, PortableStorageType::FixedRam);
    EXPECT_EQ(content->StorageInfo(Internal).FreeSpace, 12345678901ULL);
    EXPECT_EQ(content->ListChildren(Internal), QStringList({MtpObjectId(dcim)}));
    EXPECT_EQ(content->ListChildren(MtpObjectId(dcim)), QStringList({MtpObjectId(photo)}));
    const auto info = content->ObjectInfo(MtpObjectId(photo));
    EXPECT_EQ(info.ParentId, MtpObjectId(dcim));
    EXPECT_EQ(info.Size, 1300u);
    EXPECT_TRUE(content->IsNameWritable(MtpObjectId(photo)));

    QByteArray read;
    content->ReadObject(MtpObjectId(photo), [&](const char* data, int64_t count) {
        read.append(data, count);
        return true;
    });
    EXPECT_EQ(read, QByteArray(1300, 'p'));

    const QString folder = content->CreateFolder(Internal, "up");
    const QString sent = Send(*content, folder, "s.bin", QByteArray(700, 's'));
    // Looks into the fake's own records, so a wrong parent or storage can't be hidden by what the
    // content reports about itself.
    const auto* object = fakemtp::Find(ParseMtpObjectId(sent)->Number);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->Data, std::string(700, 's'));
    EXPECT_EQ(object->Parent, ParseMtpObjectId(folder)->Number);
    EXPECT_EQ(object->Storage, 0x10001u);
    // A file sent into the storage itself lands in its root.
    const auto* top = fakemtp::Find(ParseMtpObjectId(Send(*content, Internal, "top.bin", "t"))->Number);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->Parent, 0u);
    EXPECT_EQ(top->Storage, 0x10001u);

    // Renaming and moving keep the object's id: sent is used for both steps and still finds the
    // object afterwards.
    content->RenameObject(sent, "t.bin");
    content->MoveObject(sent, Internal);
    EXPECT_EQ(content->ObjectInfo(sent).OriginalName, "t.bin");
    EXPECT_EQ(content->ObjectInfo(sent).ParentId, Internal);
}

// The first bytes of a photo come with a partial read where the tablet offers
// one, else out of a whole read.
TEST_F(MtpSession, PartialReadsGiveTheFirstBytes) {
    // 1300 bytes in all. A head of 1000 is 700 'a' and 300 'b', so a piece read twice or from the
    // wrong offset would show; asking for 5000 gives just the 1300 there are.
    const std::string data = std::string(700, 'a') + std::string(600, 'b');
    const uint32_t photo = fakemtp::Add(0, 0x10001, "p.jpg", false, data);
    const auto content = Tablet()->Open(false);
    for (const bool partial : {true, false}) {
        SCOPED_TRACE(partial);
        // Switched while the content is open, so the choice between partial and whole reads must
        // follow the tablet's present answer. With partial reads each of the two heads costs one
        // call, without them none is made.
        fakemtp::Tablet().PartialReads = partial;
        fakemtp::Tablet().PartialReadCalls = 0;
        EXPECT_EQ(content->ReadObjectHead(MtpObjectId(photo), 1000).toStdString(), data.substr(0, 1000));
        EXPECT_EQ(content->ReadObjectHead(MtpObjectId(photo), 5000).toStdString(), data);
        EXPECT_EQ(fakemtp::Tablet().PartialReadCalls, partial ? 2 : 0);
    }
    // The loop ended with partial reads off; they are turned on again so that the unplugged tablet
    // is met on that path.
    fakemtp::Tablet().PartialReads = true;
    fakemtp::Tablet().Attached = false;
    EXPECT_THROW(content->ReadObjectHead(MtpObjectId(photo), 10), EPortableDeviceMissing);
}

TEST_F(MtpSession, AReadForgetsTheSizeTheListingGave) {
    const uint32_t answer = fakemtp::Add(0, 0x10001, "action_result.json", false, "{}");
    const auto content = Tablet()->Open(false);
    ASSERT_EQ(content->ListChildren(Internal), QStringList({MtpObjectId(answer)}));
    // The tablet app writes the file again after the listing.
    const std::string rewritten = R"({"result":"ok"})";
    // Changes the fake's record directly, behind the content's back. The size goes from 2 to 15
    // bytes, and the read must neither stop at 2 nor leave 2 as the size that ObjectInfo gives.
    const_cast<fakemtp::TObject*>(fakemtp::Find(answer))->Data = rewritten;
    QByteArray read;
    content->ReadObject(MtpObjectId(answer), [&](const char* data, int64_t count) {
        read.append(data, count);
        return true;
    });
    EXPECT_EQ(read.toStdString(), rewritten);
    EXPECT_EQ(content->ObjectInfo(MtpObjectId(answer)).Size, rewritten.size());
}

TEST_F(MtpSession, FailedSendsSayWhereTheyBrokeDown) {
    const auto content = Tablet()->Open(false);
    // A refused object never gets an id, so no partial one is reported. Breaking off after 512 of
    // 1000 bytes, or running dry at 1000 of 2000 announced, leaves an object begun on the tablet,
    // and the error carries its id.
    const struct {
        const char* label;
        bool refuse;
        int64_t breakAfter;
        int64_t announced;
        TPortableSendStage stage;
        bool partial;
    } cases[] = {
        {"refused", true, -1, -1, TPortableSendStage::Create, false},
        {"broke off", false, 512, -1, TPortableSendStage::Transfer, true},
        {"source ran dry", false, -1, 2000, TPortableSendStage::Commit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both switches are set for every row, so one row's fault doesn't reach the next. The
        // content is shared by all rows, so a failed send must leave it usable.
        fakemtp::Tablet().RefuseObjects = c.refuse;
        fakemtp::Tablet().BreakSendAfter = c.breakAfter;
        try {
            Send(*content, Internal, "x.bin", QByteArray(1000, 'x'), c.announced);
            FAIL();
        } catch (const EPortableDeviceError& e) {
            EXPECT_EQ(e.ClassName(), "EPortableDeviceError");
            EXPECT_EQ(e.Stage(), c.stage);
            EXPECT_EQ(!e.PartialObjectId().isEmpty(), c.partial);
            // libmtp's own account of the failure is kept.
            EXPECT_TRUE(e.Message().contains("fake libmtp: the operation failed"))
                << e.Message().toStdString();
        }
    }
}

TEST_F(MtpSession, DeletesFoldersAsAskedWhateverTheTabletDoes) {
    fakemtp::Tablet().DeletesOnlyEmptyFolders = true;
    const uint32_t folder = fakemtp::Add(0, 0x10001, "connect", true);
    const uint32_t sub = fakemtp::Add(folder, 0x10001, "sub", true);
    fakemtp::Add(sub, 0x10001, "a.json", false, "{}");
    const auto content = Tablet()->Open(false);
    // Without the recursive flag a filled folder is refused and all three objects stay.
    EXPECT_THROW(content->DeleteObject(MtpObjectId(folder), false), EPortableDeviceError);
    EXPECT_EQ(fakemtp::Tablet().Objects.size(), 3u);
    // As the fake deletes empty folders only, the content has to work upwards: a.json, then sub,
    // then connect.
    content->DeleteObject(MtpObjectId(folder), true);
    EXPECT_TRUE(fakemtp::Tablet().Objects.empty());
}

TEST_F(MtpSession, AnUnpluggedTabletIsMissing) {
    const uint32_t photo = fakemtp::Add(0, 0x10001, "p.jpg", false, std::string(2000, 'p'));
    const auto tablet = Tablet();
    const auto content = tablet->Open(false);
    fakemtp::Tablet().UnplugDuringRead = true;
    EXPECT_THROW(content->ReadObject(MtpObjectId(photo), [](const char*, int64_t) { return true; }),
                 EPortableDeviceMissing);
    // The read has already found the tablet gone; later calls must say so too. The content is
    // still alive when Open is tried, so its dead session must not be handed out again.
    EXPECT_THROW(content->ListChildren(Internal), EPortableDeviceMissing);
    EXPECT_THROW(tablet->Open(false), EPortableDeviceMissing);
    EXPECT_TRUE(TMtpDevice::Detect().empty());
}

} // namespace
