/*
 * Exercises the folder-backed tablet and the manager that finds such tablets. A typical test
 * builds a TestTablet or a temporary folder, opens a session on it, and works on objects by id
 * through Send, Read, Names and the session's own methods. Results are checked in what the session
 * reports and often in the files on disk as well. Injected faults make operations fail after a
 * number of calls or bytes; they are set on the device and so reach sessions that are already
 * open.
 */
#include "platform/FolderDevice.h"
#include "platform/PortableDeviceManager.h"

#include "FakeLibMtp.h"
#include "TestSupport.h"
#include "TestTablet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
using testsupport::TestTablet;
using Op = TFolderDeviceOperation;

// Sends bytes as a new file; gives the new id.
QString Send(TPortableDeviceContent& content, const QString& parent, const QString& name,
             const QByteArray& bytes) {
    qsizetype offset = 0;
    // The size is declared up front, and the callback hands out what is left: 10 bytes asked for 4
    // at a time go as 4, 4 and 2, then 0 at the end.
    return content.CreateObject({parent, name, name, TPortableContentType::Other, uint64_t(bytes.size())},
                                [&](char* buffer, int64_t count) {
                                    const qsizetype n = std::min<qsizetype>(count, bytes.size() - offset);
                                    memcpy(buffer, bytes.constData() + offset, size_t(n));
                                    offset += n;
                                    return int64_t(n);
                                });
}

// If the read throws, the bytes gathered so far are lost with the exception; a test that needs
// them passes its own callback.
QByteArray Read(TPortableDeviceContent& content, const QString& id) {
    QByteArray data;
    content.ReadObject(id, [&](const char* bytes, int64_t count) {
        data.append(bytes, count);
        return true;
    });
    return data;
}

QStringList Names(TPortableDeviceContent& content, const QString& parent) {
    QStringList names;
    for (const QString& id : content.ListChildren(parent))
        names << content.ObjectInfo(id).OriginalName;
    return names;
}

// Copy 1 has no suffix and copy 2 ends in %d2. A literal percent sign becomes %25, so a file
// really named x%d2 is not taken for the second copy of x. A slash cannot stand in a file name,
// and . and .. already name folders, so these are encoded too.
TEST(FolderDeviceNames, EncodeAndDecodeEveryName) {
    const struct {
        const char16_t* name;
        int copy;
        const char* onDisk;
    } cases[] = {
        {u"a.jpg", 1, "a.jpg"}, {u"a.jpg", 2, "a.jpg%d2"}, {u"100%.txt", 1, "100%25.txt"},
        {u"x%d2", 1, "x%25d2"}, {u"x%d2", 3, "x%25d2%d3"}, {u"a/b", 1, "a%2Fb"},
        {u".", 1, "%2E"},       {u"..", 12, "%2E%2E%d12"}, {u"写真 1.JPG", 1, "写真 1.JPG"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(TFolderDevice::EncodeName(name, c.copy), QString::fromUtf8(c.onDisk));
        // Starts at 0, so decoding must set it, to 1 for a name without a suffix.
        int copy = 0;
        EXPECT_EQ(TFolderDevice::DecodeName(QString::fromUtf8(c.onDisk), &copy), name);
        EXPECT_EQ(copy, c.copy);
    }
    // Names of a folder mounted from elsewhere come through as they are.
    EXPECT_EQ(TFolderDevice::DecodeName("50%off.jpg"), "50%off.jpg");
}

TEST(FolderDeviceDescription, ReadsStoragesInOrderAndSkipsBadLines) {
    testsupport::TempDir dir;
    // Keys are matched without regard to case or to spaces around the equals sign, and lines end
    // in CR LF. Of the five storages two are kept; among the others, one leads out of the folder
    // and one has a type that is no number.
    testsupport::WriteFileBytes(dir.File("tab/device.ini"), "# demo tablet\r\n"
                                                            "Model = KYT34\r\n"
                                                            "serialnumber=S-1\r\n"
                                                            "Storage=SD;4;1000\r\n"
                                                            "Storage=Internal;3\r\n"
                                                            "Storage=../escape;3\r\n"
                                                            "Storage=Bad;three\r\n"
                                                            "Storage=DEVICE;3\r\n"
                                                            "garbage line\r\n");
    const auto d = TFolderDeviceDescription::Load(dir.File("tab"));
    // No line gives a friendly name, so the folder's own name is used.
    EXPECT_EQ(d.FriendlyName, "tab");
    EXPECT_EQ(d.Model, "KYT34");
    EXPECT_EQ(d.SerialNumber, "S-1");
    ASSERT_EQ(d.Storages.size(), 2u);
    EXPECT_EQ(d.Storages[0].Folder, "SD");
    EXPECT_EQ(d.Storages[0].StorageType, 4u);
    EXPECT_EQ(d.Storages[0].Capacity, 1000u);
    EXPECT_EQ(d.Storages[1].Folder, "Internal");

    // A mounted tablet without a description: every sub-folder is a fixed-RAM storage.
    QDir().mkpath(dir.File("mount/Phone"));
    // Made after Phone but expected first: without a description the storages come in name order.
    QDir().mkpath(dir.File("mount/Card"));
    const auto m = TFolderDeviceDescription::Load(dir.File("mount"));
    ASSERT_EQ(m.Storages.size(), 2u);
    EXPECT_EQ(m.Storages[0].Folder, "Card");
    EXPECT_EQ(m.Storages[1].StorageType, PortableStorageType::FixedRam);
}

TEST(FolderDevice, SameNamedChildrenAreKeptInOrderOfAge) {
    TestTablet tablet;
    auto content = tablet.Device()->Open(false);
    const QString storage = content->ListChildren(PortableDeviceObjectId()).at(0);
    const QString first = Send(*content, storage, "b.jpg", "one");
    Send(*content, storage, "a.txt", "");
    const QString second = Send(*content, storage, "b.jpg", "two");
    // A folder may share its name with files: the listing then shows b.jpg three times.
    content->CreateFolder(storage, "b.jpg");
    EXPECT_NE(first, second);
    EXPECT_EQ(Names(*content, storage), QStringList({"a.txt", "b.jpg", "b.jpg", "b.jpg"}));
    // Skips a.txt, then wants the older file first, as names alone cannot tell the two apart.
    EXPECT_EQ(content->ListChildren(storage).mid(1, 2), QStringList({first, second}));
    EXPECT_EQ(Read(*content, second), "two");
    EXPECT_TRUE(QFile::exists(tablet.Path("Internal/b.jpg%d2")));
    // Sent as Other but reported as an image, so the type does not come from the sender; the
    // object name leaves out the extension.
    EXPECT_EQ(content->ObjectInfo(first).ContentType, TPortableContentType::Image);
    EXPECT_EQ(content->ObjectInfo(first).ObjectName, "b");
}

TEST(FolderDevice, ObjectsKeepTheirIdsWhenRenamedOrMoved) {
    TestTablet tablet;
    tablet.Put("Internal/DCIM/Cam/p.jpg", "photo");
    auto content = tablet.Device()->Open(false);
    const auto find = [&](const QString& parent, const QString& name) {
        for (const QString& id : content->ListChildren(parent))
            if (content->ObjectInfo(id).OriginalName == name)
                return id;
        return QString();
    };
    const QString dcim = find("Internal", "DCIM");
    const QString cam = find(dcim, "Cam");
    const QString photo = find(cam, "p.jpg");

    content->RenameObject(cam, "Cam_Temp");
    // The new folder takes the path the old one had. If ids were plain paths it would get the old
    // folder's id too, and the photo's id would lead into the wrong folder.
    const QString fresh = content->CreateFolder(dcim, "Cam");
    EXPECT_NE(fresh, cam);
    EXPECT_EQ(Read(*content, photo), "photo");
    EXPECT_EQ(content->ObjectInfo(cam).OriginalName, "Cam_Temp");
    EXPECT_EQ(content->ObjectInfo(photo).ParentId, cam);

    content->MoveObject(photo, fresh);
    EXPECT_EQ(content->ListChildren(fresh), QStringList({photo}));
    // The same path as at the start, but now inside the new folder; the id still finds it.
    EXPECT_EQ(tablet.Device()->PathOf(photo), tablet.Path("Internal/DCIM/Cam/p.jpg"));
    // Works without the recursive flag because the photo has moved out; a folder that holds
    // something is refused.
    content->DeleteObject(cam, false);
    EXPECT_THROW(content->ObjectInfo(cam), EPortableDeviceError);
}

TEST(FolderDevice, RefusesWhatADeviceRefuses) {
    TestTablet tablet;
    tablet.Put("Internal/Full/x.txt", "x");
    tablet.Put("Internal/locked.txt", "x");
    QFile::setPermissions(tablet.Path("Internal/locked.txt"), QFileDevice::ReadOwner);
    auto content = tablet.Device()->Open(false);
    EXPECT_THROW(content->DeleteObject("Internal/Full", false), EPortableDeviceError);
    EXPECT_FALSE(content->IsNameWritable("Internal/locked.txt"));
    EXPECT_THROW(content->RenameObject("Internal/locked.txt", "y.txt"), EPortableDeviceError);
    EXPECT_THROW(content->DeleteObject("Internal", true), EPortableDeviceError);
    EXPECT_THROW(content->ObjectInfo("Internal/../outside"), EPortableDeviceError);
    EXPECT_THROW(content->ObjectInfo("Nowhere/x"), EPortableDeviceError);

    // A read-only session refuses changes, while the other session, open on the same device, can
    // still delete the folder.
    auto reader = tablet.Device()->Open(true);
    EXPECT_THROW(reader->CreateFolder("Internal", "n"), EPortableDeviceError);
    content->DeleteObject("Internal/Full", true);
    EXPECT_FALSE(QFileInfo::exists(tablet.Path("Internal/Full")));
}

// The folder given as a tablet comes from outside (a mounted tablet, a folder
// the user was handed): a link in it, to a file or to a folder outside, leads
// no operation out of it.
TEST(FolderDevice, LinksLeadNowhereOutsideTheDeviceFolder) {
    testsupport::TempDir outside;
    testsupport::WriteFileBytes(outside.File("secret.txt"), "secret");
    TestTablet tablet("KYT34", "S", {{"Internal", 3, 100000}, {"Linked", 3, 0}});
    tablet.Put("Internal/DCIM/real.jpg", "real");
    // Clears the name first, as a file or as a folder, because QFile::link does not replace what
    // exists. A failed ASSERT here leaves the lambda but not the test.
    const auto link = [&](const QString& target, const QString& name) {
        QDir().remove(tablet.Path(name));
        QDir(tablet.Path(name)).removeRecursively();
        ASSERT_TRUE(QFile::link(target, tablet.Path(name)));
    };
    link(outside.File("secret.txt"), "Internal/file.jpg");
    link(outside.Path(), "Internal/folder");
    link(outside.Path(), "Linked");
    link(outside.File("secret.txt"), "Internal/DCIM/deep.jpg");

    auto content = tablet.Device()->Open(false);
    // A storage whose folder is a link is left out of the list.
    EXPECT_EQ(content->ListChildren(PortableDeviceObjectId()), QStringList({"Internal"}));
    EXPECT_EQ(Names(*content, "Internal"), QStringList({"DCIM"}));
    EXPECT_EQ(Names(*content, "Internal/DCIM"), QStringList({"real.jpg"}));
    // Just the 4 bytes of real.jpg count; what the links point to takes no space.
    EXPECT_EQ(content->StorageInfo("Internal").FreeSpace, 100000u - 4u);

    // Covers the links themselves and paths that pass through one. Every id is then tried as the
    // object to work on and as the folder to send, create or move into.
    const QStringList reached = {"Internal/file.jpg", "Internal/folder", "Internal/folder/secret.txt",
                                 "Internal/DCIM/deep.jpg", "Linked", "Linked/secret.txt"};
    for (const QString& id : reached) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_THROW(content->ObjectInfo(id), EPortableDeviceError);
        EXPECT_THROW(Read(*content, id), EPortableDeviceError);
        EXPECT_THROW(content->ReadObjectHead(id, 3), EPortableDeviceError);
        EXPECT_THROW(content->RenameObject(id, "renamed.txt"), EPortableDeviceError);
        EXPECT_THROW(content->MoveObject(id, "Internal/DCIM"), EPortableDeviceError);
        EXPECT_THROW(content->DeleteObject(id, true), EPortableDeviceError);
        EXPECT_THROW(content->ListChildren(id), EPortableDeviceError);
        EXPECT_THROW(Send(*content, id, "sent.txt", "sent"), EPortableDeviceError);
        EXPECT_THROW(content->CreateFolder(id, "made"), EPortableDeviceError);
        EXPECT_THROW(content->MoveObject("Internal/DCIM/real.jpg", id), EPortableDeviceError);
    }
    // Throwing is not enough: an operation could have changed the outside folder first, so its
    // contents are checked as well.
    EXPECT_EQ(QDir(outside.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"secret.txt"}));
    EXPECT_EQ(testsupport::ReadFileBytes(outside.File("secret.txt")), "secret");
    EXPECT_EQ(Read(*content, "Internal/DCIM/real.jpg"), "real");

    // A linked description is no description: the folder's name stands.
    testsupport::WriteFileBytes(outside.File("device.ini"), "FriendlyName=Outside\n");
    link(outside.File("device.ini"), "device.ini");
    EXPECT_EQ(content->DeviceProperties().FriendlyName, "tablet");
}

// Special files are no objects of a tablet: a FIFO would block a read for ever.
TEST(FolderDevice, SpecialFilesAreNotListed) {
    TestTablet tablet;
    tablet.Put("Internal/DCIM/a.jpg", "a");
    // Named like a picture, so it is the file type and not the name that keeps it out.
    ASSERT_EQ(mkfifo(QFile::encodeName(tablet.Path("Internal/DCIM/b.jpg")).constData(), 0600), 0);
    auto content = tablet.Device()->Open(false);
    EXPECT_EQ(Names(*content, "Internal/DCIM"), QStringList({"a.jpg"}));
    EXPECT_THROW(Read(*content, "Internal/DCIM/b.jpg"), EPortableDeviceError);
}

TEST(FolderDevice, StorageWithACapacityCountsItsFiles) {
    TestTablet tablet("KYT34", "S", {{"Card", 4, 0}, {"Internal", 3, 10000}});
    tablet.Put("Internal/a/b.bin", QByteArray(1500, 'b'));
    tablet.Put("Internal/c.bin", QByteArray(500, 'c'));
    auto content = tablet.Device()->Open(false);
    EXPECT_EQ(content->ListChildren(PortableDeviceObjectId()), QStringList({"Card", "Internal"}));
    const auto info = content->StorageInfo("Internal");
    EXPECT_EQ(info.StorageType, PortableStorageType::FixedRam);
    EXPECT_EQ(info.Capacity, 10000u);
    // 10000 less 1500 and 500; the file in the sub-folder counts too.
    EXPECT_EQ(info.FreeSpace, 8000u);
    EXPECT_EQ(content->DeviceProperties().SerialNumber, "S");
}

TEST(FolderDeviceFaults, OperationsFailAfterCallsForSomeTimes) {
    TestTablet tablet;
    // Lets one call through, then fails the next two. The fourth works again, and the count takes
    // in the failed calls.
    tablet.Device()->AddFault({Op::ListChildren, 1, 2});
    auto content = tablet.Device()->Open(false);
    EXPECT_NO_THROW(content->ListChildren("Internal"));
    EXPECT_THROW(content->ListChildren("Internal"), EPortableDeviceError);
    EXPECT_THROW(content->ListChildren("Internal"), EPortableDeviceError);
    EXPECT_NO_THROW(content->ListChildren("Internal"));
    EXPECT_EQ(tablet.Device()->Calls(Op::ListChildren), 4);
}

TEST(FolderDeviceFaults, TransfersBreakOffAfterBytes) {
    TestTablet tablet;
    tablet.Device()->SetBufferSize(4);
    tablet.Put("Internal/f.bin", "0123456789");
    auto content = tablet.Device()->Open(false);

    // Six bytes do not fill two buffers of 4, so the break has to fall inside the second piece: 4
    // bytes, then 2.
    tablet.Device()->AddFault({Op::ReadObject, 0, 1, 6});
    QByteArray got;
    EXPECT_THROW(content->ReadObject("Internal/f.bin",
                                     [&](const char* d, int64_t n) {
                                         got.append(d, n);
                                         return true;
                                     }),
                 EPortableDeviceError);
    EXPECT_EQ(got, "012345");
    // With the quiet flag the data ends after 3 bytes and no error is raised. The fault is good
    // for one call, so the read after it gets everything.
    tablet.Device()->AddFault({Op::ReadObject, 0, 1, 3, true});
    EXPECT_EQ(Read(*content, "Internal/f.bin"), "012");
    EXPECT_EQ(Read(*content, "Internal/f.bin"), "0123456789");

    // A send that breaks off leaves its partial object and names it.
    tablet.Device()->AddFault({Op::CreateObject, 0, 1, 5});
    // The stage and the partial object's id are read from the exception, which EXPECT_THROW would
    // not hand over; FAIL covers a send that does not throw.
    try {
        Send(*content, "Internal", "g.bin", "abcdefghij");
        FAIL();
    } catch (const EPortableDeviceError& e) {
        EXPECT_EQ(e.Stage(), TPortableSendStage::Transfer);
        EXPECT_EQ(testsupport::ReadFileBytes(tablet.Device()->PathOf(e.PartialObjectId())), "abcde");
    }
    // All bytes arrive here and the commit fails, so the partial object holds the full abc.
    tablet.Device()->AddFault({Op::CommitObject, 0, 1});
    try {
        Send(*content, "Internal", "h.bin", "abc");
        FAIL();
    } catch (const EPortableDeviceError& e) {
        EXPECT_EQ(e.Stage(), TPortableSendStage::Commit);
        EXPECT_EQ(testsupport::ReadFileBytes(tablet.Device()->PathOf(e.PartialObjectId())), "abc");
    }
}

TEST(FolderDevice, PartialReadsGiveTheFirstBytes) {
    TestTablet tablet;
    tablet.Put("Internal/f.bin", "0123456789");
    auto content = tablet.Device()->Open(false);
    EXPECT_EQ(content->ReadObjectHead("Internal/f.bin", 4), "0123");
    EXPECT_EQ(content->ReadObjectHead("Internal/f.bin", 100), "0123456789");
    EXPECT_EQ(content->ReadObjectHead("Internal/f.bin", 0), "");
    EXPECT_THROW(content->ReadObjectHead("Internal", 4), EPortableDeviceError);
    // The refused call on a folder counts too, and no partial read falls back to a whole one.
    EXPECT_EQ(tablet.Device()->Calls(Op::ReadObjectHead), 4);
    EXPECT_EQ(tablet.Device()->Calls(Op::ReadObject), 0);

    // A partial read breaks off like a whole one, or its data ends early.
    tablet.Device()->AddFault({Op::ReadObjectHead, 0, 1, 2});
    EXPECT_THROW(content->ReadObjectHead("Internal/f.bin", 4), EPortableDeviceError);
    tablet.Device()->AddFault({Op::ReadObjectHead, 0, 1, 2, true});
    EXPECT_EQ(content->ReadObjectHead("Internal/f.bin", 4), "01");
    // The last flag takes the device away, which raises the missing error rather than the plain
    // one.
    tablet.Device()->AddFault({Op::ReadObjectHead, 0, 1, 2, false, true});
    EXPECT_THROW(content->ReadObjectHead("Internal/f.bin", 4), EPortableDeviceMissing);
}

TEST(FolderDeviceFaults, AVanishedDeviceIsMissingEverywhere) {
    TestTablet tablet;
    tablet.Put("Internal/f.bin", QByteArray(100, 'f'));
    tablet.Device()->AddFault({Op::ReadObject, 0, 1, 40, false, true});
    auto content = tablet.Device()->Open(false);
    EXPECT_THROW(Read(*content, "Internal/f.bin"), EPortableDeviceMissing);
    // The session was open before the device vanished, and must report it missing just as a new
    // one does.
    EXPECT_THROW(content->ListChildren("Internal"), EPortableDeviceMissing);
    EXPECT_THROW(tablet.Device()->Open(false), EPortableDeviceMissing);
    EXPECT_FALSE(tablet.Device()->IsPresent());
    EXPECT_EQ(TPortableDeviceManager::FindDevice(tablet.PnpId()), nullptr);
    EXPECT_THROW(TPortableDeviceManager::Open(tablet.PnpId(), false), EPortableDeviceMissing);
}

TEST(PortableDeviceManager, TabletDirListsOneDevicePerSubFolder) {
    testsupport::TempDir dir;
    TFolderDeviceDescription description;
    description.Model = "A8001";
    description.Storages = {{"Internal", 3, 0}};
    // Saved in reverse, so the order of the list comes from the names.
    description.Save(dir.File("tabB"));
    description.Save(dir.File("tabA"));
    testsupport::ScopedEnv env("TARVISOL_TABLET_DIR", dir.Path());

    const auto devices = TPortableDeviceManager::GetDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->PnpId(), "folder#tabA");
    EXPECT_EQ(devices[1]->PnpId(), "folder#tabB");
    // The same device object every time, found without regard to case.
    EXPECT_EQ(TPortableDeviceManager::FindDevice("FOLDER#TABB"), devices[1]);
    EXPECT_EQ(TPortableDeviceManager::Open("folder#tabA", false)->DeviceProperties().Model, "A8001");

    // Devices registered by the program hide the others.
    TestTablet tablet;
    ASSERT_EQ(TPortableDeviceManager::GetDevices().size(), 1u);
    EXPECT_EQ(TPortableDeviceManager::GetDevices()[0]->PnpId(), tablet.PnpId());
}

TEST(PortableDeviceManager, AnEmptyTabletDirIsNoTabletDir) {
    // Not the current folder: its sub-folders would pass for tablets and be written to.
    testsupport::TempDir dir;
    QDir().mkpath(dir.File("work/DCIM"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.Path()));
    testsupport::ScopedEnv env("TARVISOL_TABLET_DIR", "");
    fakemtp::Reset();
    // Set after Reset, which leaves a tablet attached that could otherwise be listed.
    fakemtp::Tablet().Attached = false;
    const auto devices = TPortableDeviceManager::GetDevices();
    // Restored before the check, and before the temporary folder that is the current one goes
    // away.
    QDir::setCurrent(previous);
    // The message is built when the check fails, so front is not called on an empty list.
    EXPECT_TRUE(devices.empty()) << devices.front()->PnpId().toStdString();
}

} // namespace
