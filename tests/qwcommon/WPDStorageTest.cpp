/*
 * Exercises a tablet storage and its retry helpers against tablets played by a folder on disk, and
 * in one test by a fake libmtp. A test typically fills the tablet, connects, finds its ids, adds a
 * fault to the device and acts. It then compares the result with what the device counted, what was
 * logged and what really lies in the folder. The fixture captures the log and replaces the sleep
 * of the retry helpers, so waits are recorded rather than spent. Exceptions are compared as text
 * with their class name, which pins down both the type and the wrapping.
 */
#include "WPD/WPDStorage.h"

#include "platform/FolderDevice.h"
#include "platform/MtpDevice.h"
#include "platform/PortableDeviceManager.h"

#include "platform/FakeLibMtp.h"

#include "ScopedLog.h"
#include "TestSupport.h"
#include "TestTablet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {
using testsupport::TestTablet;
using Op = TFolderDeviceOperation;

// The bytes run through 23 characters from the seed: with 'a', index 22 gives 'w' and index 23
// gives 'a' again. 23 divides none of the buffer sizes used here, so neighbouring blocks differ,
// and a block that is dropped or sent twice shows in the comparison.
QByteArray Pattern(int size, char seed = 'a') {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i % 23);
    return bytes;
}

// The names of the entries of a folder on the tablet, as the tablet shows them.
QStringList NamesOnTablet(const TestTablet& tablet, const QString& folder) {
    // Hidden entries are included, so a piece left by a send cannot go unnoticed whatever its
    // name. Names are sorted after decoding, since the names on disk may sort differently.
    // Repeated names are kept, which lets a test count several objects of one name.
    QStringList names;
    for (const QString& entry :
         QDir(tablet.Path(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        names << TFolderDevice::DecodeName(entry);
    names.sort();
    return names;
}

// Gives the class and text of what the action raises, such as "EWPDStorageError : device not
// connected.", so one comparison covers both. Only the Exception family is caught; anything else
// passes through to the test framework and fails the test.
QString Message(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.ClassName() + " : " + e.Message();
    }
    return "no exception";
}

class WPDStorage : public ::testing::Test {
protected:
    // The sleep hook is shared by the whole program, not held by a storage. From here on a retry
    // adds its wait in milliseconds to FSleeps and goes on at once.
    void SetUp() override {
        FLog.emplace();
        TWPDStorageUtils::SetSleepProcForTesting([this](unsigned ms) { FSleeps.push_back(ms); });
    }
    // The hook holds a pointer to this fixture, so it has to be taken out before the fixture goes.
    // Otherwise a retry in a later test would write into a destroyed object.
    void TearDown() override {
        TWPDStorageUtils::SetSleepProcForTesting({});
        FLog.reset();
    }
    // A fresh log and no sleeps yet, for the next row of a table.
    void NewCase() {
        FSleeps.clear();
        FLog.reset();
        FLog.emplace();
    }
    // The texts logged under a category, in order.
    QStringList Logged(const QString& category) const { return FLog->Entries(category); }
    // Uses EXPECT, because ASSERT can only stand in a function that returns nothing. After a
    // refused connection the test is marked as failed but still gets the storage back and runs on.
    std::unique_ptr<TWPDStorage> Connected(const TestTablet& tablet) {
        auto storage = std::make_unique<TWPDStorage>(tablet.PnpId());
        EXPECT_TRUE(storage->Connect());
        return storage;
    }

    // Optional, so that capture starts in SetUp and can start afresh for each row of a table
    // without a new fixture.
    std::optional<testsupport::ScopedLog> FLog;
    // One entry for each wait between two attempts, so its size is the number of retries made.
    std::vector<unsigned> FSleeps;
};

// The expected order is not the order in which the files are put: b.JPG comes first here but third
// in the listing. The object name is the original name without its extension, and the image type
// is found for .JPG as well as .png.
TEST_F(WPDStorage, ListsChildrenInDeviceOrderWithTheirTypes) {
    TestTablet tablet;
    tablet.MakeFolder("Internal/DCIM/Empty");
    tablet.Put("Internal/DCIM/b.JPG", Pattern(1234));
    tablet.Put("Internal/DCIM/a.txt", "text");
    tablet.Put("Internal/DCIM/写真.png", "");
    {
        QFile photo(tablet.Path("Internal/DCIM/b.JPG"));
        // The file has to be open before its time can be set. The 678 milliseconds tell cutting
        // off from rounding: the listing must give 9:30:05, where rounding would give 9:30:06.
        ASSERT_TRUE(photo.open(QIODevice::ReadWrite));
        ASSERT_TRUE(photo.setFileTime(QDateTime(QDate(2024, 1, 31), QTime(9, 30, 5, 678)),
                                      QFileDevice::FileModificationTime));
    }
    auto storage = Connected(tablet);
    const QString dcim = storage->FindRootFolderId("DCIM");
    ASSERT_FALSE(dcim.isEmpty());

    const TWPDObjectArray objects = storage->ListupObjects(dcim);
    ASSERT_EQ(objects.size(), 4u);
    const struct {
        const char16_t* name;
        const char16_t* objectName;
        TWPDObjectType type;
        int64_t size;
    } expected[] = {{u"Empty", u"Empty", TWPDObjectType::wotFolder, 0},
                    {u"a.txt", u"a", TWPDObjectType::wotAnother, 4},
                    {u"b.JPG", u"b", TWPDObjectType::wotImage, 1234},
                    {u"写真.png", u"写真", TWPDObjectType::wotImage, 0}};
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(objects[i]->OriginalName(), QString::fromUtf16(expected[i].name));
        EXPECT_EQ(objects[i]->ObjectName(), QString::fromUtf16(expected[i].objectName));
        EXPECT_EQ(objects[i]->ObjectType(), expected[i].type);
        EXPECT_EQ(objects[i]->Size(), expected[i].size);
    }
    EXPECT_TRUE(objects[0]->IsFolder());
    EXPECT_TRUE(objects[2]->IsImageFile());
    EXPECT_EQ(objects[2]->Date(), EncodeDateTime(2024, 1, 31, 9, 30, 5)); // whole seconds
    // An empty folder gives an empty list and raises nothing.
    EXPECT_TRUE(storage->ListupObjects(objects[0]->ObjectId()).empty());
}

// A folder Kouji and a file kouji.txt stand side by side, so each finder has to pass over the
// other kind. The file finder compares the whole name with its extension: "Kouji" finds no file,
// although kouji.txt without its extension would match.
TEST_F(WPDStorage, FindsByNameWithoutRegardToCaseFirstMatchFirst) {
    TestTablet tablet;
    tablet.MakeFolder("Internal/tarvisol/Kouji");
    tablet.Put("Internal/tarvisol/kouji.txt", "file named like the folder");
    tablet.Put("Internal/tarvisol/KoujiData.JSON", "first");
    tablet.Put("Internal/tarvisol/写真", "a file with a Japanese name");
    auto storage = Connected(tablet);
    const QString root = storage->FindRootFolderId("TARVISOL");
    ASSERT_FALSE(root.isEmpty());
    // A second object of the same name, later in device order.
    rtl::TMemoryStream second;
    // Sending a name that is already there adds an object and leaves the first one alone. Both
    // then match "koujidata.json", and the table expects the path of the one put there first.
    second.WriteBuffer(QByteArray("second"));
    ASSERT_TRUE(storage->SendStream(root, "KoujiData.JSON", &second));

    const struct {
        bool folder;
        const char16_t* name;
        const char* onTablet; // empty: not found
    } cases[] = {
        {true, u"kouji", "Internal/tarvisol/Kouji"},
        {true, u"KOUJI", "Internal/tarvisol/Kouji"},
        {true, u"kouji.txt", ""},
        {false, u"KOUJI.TXT", "Internal/tarvisol/kouji.txt"},
        {false, u"Kouji", ""},
        {false, u"koujidata.json", "Internal/tarvisol/KoujiData.JSON"},
        {false, u"写真", "Internal/tarvisol/写真"},
        {true, u"missing", ""},
    };
    auto device = tablet.Device();
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        const QString id =
            c.folder ? storage->FindSubFolderId(root, name) : storage->FindSubFileId(root, name);
        // Ids are compared by the path they lead to, so the test does not depend on how an id is
        // built. PathOf is asked only for an id that was found; an empty id has to meet an empty
        // expectation.
        EXPECT_EQ(id.isEmpty() ? QString() : device->PathOf(id),
                  *c.onTablet ? tablet.Path(QString::fromUtf8(c.onTablet)) : QString());
    }
}

// The number after each name is the storage's type, and 3 is the type the storage works in. SD is
// passed over although it comes first, and Second is passed over because Internal has the same
// type and stands before it. The folders on the other two must therefore stay unseen.
TEST_F(WPDStorage, WorksInTheFirstFixedRamStorageOnly) {
    TestTablet tablet("KYT34", "S1", {{"SD", 4, 0}, {"Internal", 3, 50000}, {"Second", 3, 0}});
    tablet.MakeFolder("SD/DCIM/TarvCamera");
    tablet.MakeFolder("Second/DCIM/TarvCamera");
    tablet.MakeFolder("Second/tarvisol");
    tablet.Put("Internal/DCIM/photo.jpg", Pattern(20000));
    auto storage = Connected(tablet);
    EXPECT_EQ(storage->FindRootFolderId("tarvisol"), "");
    // At this point TarvCamera exists only on SD and Second, so the answer is no. It turns to yes
    // once Internal has the folder, even in lower case. An unknown device also gives a plain no
    // instead of an exception.
    EXPECT_FALSE(TWPDStorage::CheckDeviceHasDCIMFolder(tablet.PnpId(), "TarvCamera"));
    tablet.MakeFolder("Internal/DCIM/tarvcamera");
    EXPECT_TRUE(TWPDStorage::CheckDeviceHasDCIMFolder(tablet.PnpId(), "TarvCamera"));
    EXPECT_FALSE(TWPDStorage::CheckDeviceHasDCIMFolder("folder#nobody", "TarvCamera"));

    // The new folder must land on Internal and not on the storage listed first. The id returned
    // has to be the one a later search finds, so a caller can use it right away.
    const QString made = storage->CreateNewRootFolder("tarvisol");
    EXPECT_EQ(tablet.Device()->PathOf(made), tablet.Path("Internal/tarvisol"));
    EXPECT_EQ(storage->FindRootFolderId("TARVISOL"), made);

    const TWPDStorageInfo info = TWPDStorage::GetWpdStorageInfo(tablet.PnpId());
    EXPECT_TRUE(info.FDone);
    EXPECT_EQ(info.FCapacity, 50000);
    // The free space is the capacity less what the files take: 50000 - 20000 for photo.jpg =
    // 30000.
    EXPECT_EQ(info.FFreeSpace, 30000);
}

// Tells two outcomes apart. A tablet that has storages, but none of the wanted type, gives a
// record with FDone false and zeros. An empty id, an unknown device or a tablet showing no
// storages raises, each with its own text.
TEST_F(WPDStorage, StorageInfoOfATabletWithoutFixedRam) {
    TestTablet tablet("KYT34", "S1", {{"SD", 4, 1000}, {"ROM", 1, 1000}});
    const TWPDStorageInfo info = TWPDStorage::GetWpdStorageInfo(tablet.PnpId());
    EXPECT_FALSE(info.FDone);
    EXPECT_EQ(info.FCapacity, 0);
    EXPECT_EQ(info.FFreeSpace, 0);
    EXPECT_EQ(Message([] { TWPDStorage::GetWpdStorageInfo(""); }),
              "EWPDStorageAnalize : DevicePnpId is empty.");
    EXPECT_EQ(Message([] { TWPDStorage::GetWpdStorageInfo("folder#nobody"); }),
              "EWPDUtilError : TWPDUtils.GetPortableDeviceContent is failed.(EWPDUtilError : "
              "PortableDevice.Open(folder#nobody) is failed.)");
    // A locked tablet shows no storage at all.
    TestTablet locked("KYT34", "S2", {});
    EXPECT_EQ(Message([&] { TWPDStorage::GetWpdStorageInfo(locked.PnpId()); }),
              "EWPDStorageAnalize : listup root devices is failed.");
}

// With a buffer of 4 bytes the sizes cover no data, less than a buffer, exactly one, exactly two,
// two and a rest, and a long run of 1024 buffers. Size 0 must still create a file.
TEST_F(WPDStorage, TransfersOfEveryLengthAroundTheBufferSize) {
    TestTablet tablet;
    tablet.Device()->SetBufferSize(4);
    tablet.MakeFolder("Internal/up");
    auto storage = Connected(tablet);
    const QString folder = storage->FindRootFolderId("up");
    for (const int size : {0, 1, 4, 8, 9, 4096}) {
        SCOPED_TRACE(size);
        const QString name = QString::number(size) + ".bin";
        rtl::TMemoryStream source;
        // The source is left standing at its end after this write and is not rewound. The whole
        // pattern is expected on the tablet all the same, so SendStream has to start from the
        // beginning of the stream wherever it stands.
        source.WriteBuffer(Pattern(size));
        ASSERT_TRUE(storage->SendStream(folder, name, &source));
        EXPECT_EQ(testsupport::ReadFileBytes(tablet.Path("Internal/up/" + name)), Pattern(size));

        rtl::TMemoryStream target;
        target.WriteBuffer(QByteArray("head"));
        EXPECT_TRUE(storage->GetFile(storage->FindSubFileId(folder, name), target));
        EXPECT_EQ(target.Bytes(), "head" + Pattern(size)); // appended
    }
}

// SendFile takes the name on the tablet from the last part of the path, blanks included. Its
// failures differ in kind: a null stream is answered with false, while a file that is not on the
// PC raises EFOpenError, so a caller has to handle both.
TEST_F(WPDStorage, SendsFilesUnderTheirOwnName) {
    TestTablet tablet;
    testsupport::TempDir pc;
    testsupport::WriteFileBytes(pc.File("kokuban 1.kd"), Pattern(300));
    auto storage = Connected(tablet);
    const QString root = storage->CreateNewRootFolder("import");
    EXPECT_TRUE(storage->SendFile(root, pc.File("kokuban 1.kd")));
    EXPECT_EQ(testsupport::ReadFileBytes(tablet.Path("Internal/import/kokuban 1.kd")), Pattern(300));
    EXPECT_FALSE(storage->SendStream(root, "none.bin", nullptr));
    EXPECT_THROW(storage->SendFile(root, pc.File("missing.kd")), EFOpenError);
}

TEST_F(WPDStorage, RenameOnlyWhereTheNameIsWritable) {
    TestTablet tablet;
    tablet.Put("Internal/open.txt", "o");
    tablet.Put("Internal/fixed.txt", "f");
    // The folder device treats a file without write permission as one whose name cannot be
    // changed. Rename then answers false and leaves the file where it was.
    QFile::setPermissions(tablet.Path("Internal/fixed.txt"), QFileDevice::ReadOwner);
    auto storage = Connected(tablet);
    const QString root = "Internal";
    const QString fixed = storage->FindSubFileId(root, "fixed.txt");
    EXPECT_FALSE(storage->Rename(fixed, "moved.txt"));
    EXPECT_TRUE(QFileInfo::exists(tablet.Path("Internal/fixed.txt")));
    const QString open = storage->FindSubFileId(root, "open.txt");
    EXPECT_TRUE(storage->Rename(open, "renamed.txt"));
    EXPECT_EQ(NamesOnTablet(tablet, "Internal"), QStringList({"fixed.txt", "renamed.txt"}));
    // An object keeps its id through a rename, so ids held by a caller stay usable.
    EXPECT_EQ(storage->FindSubFileId(root, "renamed.txt"), open);
}

// Without recursion a folder that still holds something is refused and its content stays whole.
// Deleting the folder a second time, when it is already gone, gives false and raises nothing.
TEST_F(WPDStorage, DeletesAFullFolderOnlyWithRecursion) {
    TestTablet tablet;
    tablet.Put("Internal/connect/start.json", "{}");
    auto storage = Connected(tablet);
    const QString folder = storage->FindRootFolderId("connect");
    EXPECT_FALSE(storage->Delete(folder, false));
    EXPECT_TRUE(QFileInfo::exists(tablet.Path("Internal/connect/start.json")));
    EXPECT_TRUE(storage->Delete(folder, true));
    EXPECT_FALSE(QFileInfo::exists(tablet.Path("Internal/connect")));
    EXPECT_FALSE(storage->Delete(folder, true));
}

TEST_F(WPDStorage, UnconnectedStorageDoesNothing) {
    TestTablet tablet;
    tablet.Put("Internal/a.txt", "a");
    TWPDStorage storage("");
    // An empty id makes Connect answer false. An id that names no tablet makes it raise instead,
    // as the next test shows.
    EXPECT_FALSE(storage.Connect());
    EXPECT_FALSE(storage.Connected());
    // These calls have no result that could stand for a lost connection, since an empty id or list
    // already means nothing found. They all have to raise the same storage error. The index is
    // printed on a failure, as the rows have no names.
    const std::function<void()> raising[] = {
        [&] { storage.FindRootFolderId("DCIM"); },
        [&] { storage.FindSubFolderId("Internal", "DCIM"); },
        [&] { storage.FindSubFileId("Internal", "a.txt"); },
        [&] { storage.ListupObjects("Internal"); },
        [&] { storage.CreateNewFolder("Internal", "n"); },
        [&] { storage.CreateNewRootFolder("n"); },
        [&] { storage.DeviceSerial(); },
        [&] { storage.SendFile("Internal", tablet.Path("Internal/a.txt")); },
        [&] {
            rtl::TMemoryStream source;
            storage.SendStream("Internal", "b.txt", &source);
        },
    };
    for (size_t i = 0; i < std::size(raising); ++i)
        EXPECT_EQ(Message(raising[i]), "EWPDStorageError : device not connected.") << i;
    rtl::TMemoryStream target;
    target.WriteBuffer(QByteArray("keep"));
    // These three answer false instead of raising. GetFile must not touch the target on the way,
    // and the file on the tablet has to survive both Delete and Rename.
    EXPECT_FALSE(storage.GetFile("Internal/a.txt", target));
    EXPECT_EQ(target.Bytes(), "keep");
    EXPECT_FALSE(storage.Delete("Internal/a.txt", false));
    EXPECT_FALSE(storage.Rename("Internal/a.txt", "b.txt"));
    EXPECT_EQ(NamesOnTablet(tablet, "Internal"), QStringList({"a.txt"}));
}

// A tablet that is not there fails to connect with the same storage error as
// the finders of an unconnected storage, so a caller has one lost-tablet path.
TEST_F(WPDStorage, ATabletThatIsNotThereIsAStorageError) {
    TWPDStorage storage("folder#nobody");
    // The text is the one the lower layer gives for an unknown device, but the class is
    // EWPDStorageError. GetWpdStorageInfo passes the same text on as EWPDUtilError, so only
    // Connect changes the class.
    EXPECT_EQ(Message([&] { storage.Connect(); }),
              "EWPDStorageError : TWPDUtils.GetPortableDeviceContent is failed.(EWPDUtilError : "
              "PortableDevice.Open(folder#nobody) is failed.)");
    EXPECT_FALSE(storage.Connected());
    EXPECT_THROW(storage.FindRootFolderId("DCIM"), EWPDStorageError);
}

// Two tablets are present at once, so a search by model has to choose between them. The strings
// start as "x" and "y" to show that both are really written.
TEST_F(WPDStorage, DeviceIdentity) {
    TestTablet older("A8001", "OLD-1");
    TestTablet newer("KYT34", "NEW-2");
    QString model = "x", serial = "y";
    TWPDStorage::GetModelAndSerial(newer.PnpId(), model, serial);
    EXPECT_EQ(model, "KYT34");
    EXPECT_EQ(serial, "NEW-2");
    // Both strings still hold the newer tablet's values here, so the empty result shows that an
    // empty id clears them and does not just leave them alone. An unknown id raises instead.
    TWPDStorage::GetModelAndSerial("", model, serial);
    EXPECT_EQ(model + serial, "");
    EXPECT_THROW(TWPDStorage::GetModelAndSerial("folder#nobody", model, serial), EWPDUtilError);

    // Any part of the model name will do: "KYT" matches the start of KYT34 and "8001" the end of
    // A8001. When nothing matches, the record comes back with empty fields.
    EXPECT_EQ(TWPDStorage::FindDeviceFromModelName("KYT").FPnpId, newer.PnpId());
    EXPECT_EQ(TWPDStorage::FindDeviceFromModelName("8001").FSerialNumber, "OLD-1");
    EXPECT_EQ(TWPDStorage::FindDeviceFromModelName("kyt").FPnpId, ""); // case counts
    const TWPDDeviceInfoRec info = TWPDStorage::GetDeviceInfo(older.PnpId());
    EXPECT_EQ(info.FPnpId, older.PnpId());
    EXPECT_EQ(info.FModel, "A8001");
    EXPECT_EQ(info.FFriendlyName, "A8001");
    // Unlike GetModelAndSerial, GetDeviceInfo answers an unknown id with an empty record, so the
    // caller has to look at FPnpId.
    EXPECT_EQ(TWPDStorage::GetDeviceInfo("folder#nobody").FPnpId, "");
    EXPECT_EQ(Connected(older)->DeviceSerial(), "OLD-1");
}

TEST_F(WPDStorage, FailuresInsideFindersComeWrapped) {
    TestTablet tablet;
    tablet.Put("Internal/DCIM/a.jpg", "a");
    auto storage = Connected(tablet);
    // The fault lets one listing pass and fails the next, so the error arises inside
    // FindSubFolderId. Each finder on the way out puts its own name around the message, and the
    // innermost text names the call that failed.
    tablet.Device()->AddFault({Op::ListChildren, 1, 1});
    EXPECT_EQ(
        Message([&] { storage->FindRootFolderId("DCIM"); }),
        "EWPDUtilError : TWPDUtils.FindRootFolderId is failed.(EWPDUtilError : TWPDUtils.FindSubFolderId is "
        "failed.(EWPDUtilError : TWPDUtils.ListupSubObjects is failed.(EWPDUtilError : Content.EnumObjects "
        "is "
        "failed.)))");
    // An object whose type cannot be read spoils the whole listing.
    const QString dcim = storage->FindRootFolderId("DCIM");
    // The listing fault is used up by now, which is why the look-up just before succeeds.
    // ListupObjects raises rather than leave the object out, so a caller never takes a partial
    // list for a whole one.
    tablet.Device()->AddFault({.Operation = Op::ObjectInfo, .Times = 1, .NoContentType = true});
    EXPECT_EQ(Message([&] { storage->ListupObjects(dcim); }),
              "EWPDUtilError : ObjectProperties.GetGuidValue is failed.");
}

// --- retries -----------------------------------------------------------------------------------------------

TEST_F(WPDStorage, RetriesAgainstADeviceThatRefuses) {
    const QByteArray data = Pattern(100);
    // Each row gives one fault and everything that has to follow from it. "refused twice, then
    // taken" allows 2 retries: attempts 1 and 2 are refused and attempt 3 gets through, so there
    // are 3 attempts, 2 waits and 4 log lines. A send that is only left unconfirmed raises
    // nothing, so that row logs the retry without a failure line.
    const struct {
        const char* label;
        // After the operation come the calls let through first, the number of calls that fail (-1
        // for no end) and, where given, the bytes that pass before the break.
        TFolderDeviceFault fault;
        // Counts the repeats after the first attempt: 2 allows three attempts in all, and 0 still
        // makes one.
        int retryCount;
        bool sendFile;
        bool result;
        int attempts;
        // %1 stands for the full path of the file on the PC, known only once the row runs.
        // SendFile logs that path, whereas SendStream logs the bare name.
        QStringList log;
    } cases[] = {
        {"refused twice, then taken",
         {Op::CreateObject, 0, 2},
         2,
         false,
         true,
         3,
         {"send stream failed. (p.jpg : EWPDUtilError raised : Failed. CreateObjectWithPropertiesAndData.)",
          "retry send stream : 1 : p.jpg",
          "send stream failed. (p.jpg : EWPDUtilError raised : Failed. CreateObjectWithPropertiesAndData.)",
          "retry send stream : 2 : p.jpg"}},
        {"always refused",
         {Op::CreateObject, 0, -1},
         2,
         false,
         false,
         3,
         {"send stream failed. (p.jpg : EWPDUtilError raised : Failed. CreateObjectWithPropertiesAndData.)",
          "retry send stream : 1 : p.jpg",
          "send stream failed. (p.jpg : EWPDUtilError raised : Failed. CreateObjectWithPropertiesAndData.)",
          "retry send stream : 2 : p.jpg",
          "send stream failed. (p.jpg : EWPDUtilError raised : Failed. CreateObjectWithPropertiesAndData.)"}},
        {"no retries",
         {Op::CreateObject, 0, 1},
         0,
         false,
         false,
         1,
         {"send stream failed. (p.jpg : EWPDUtilError raised : Failed. CreateObjectWithPropertiesAndData.)"}},
        {"broke off halfway once",
         {Op::CreateObject, 0, 1, 60},
         3,
         false,
         true,
         2,
         {"send stream failed. (p.jpg : EWPDUtilError raised : Failed. DestStream.Write.)",
          "retry send stream : 1 : p.jpg"}},
        {"not confirmed once",
         {Op::CommitObject, 0, 1},
         1,
         false,
         true,
         2,
         {"retry send stream : 1 : p.jpg"}},
        {"file refused once",
         {Op::CreateObject, 0, 1},
         1,
         true,
         true,
         2,
         {"send file failed. (%1 : EWPDUtilError raised : Failed. CreateObjectWithPropertiesAndData.)",
          "retry send file : 1 : %1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NewCase();
        TestTablet tablet;
        // In buffers of 16 bytes the 100 bytes take seven writes, and the break after 60 bytes
        // falls inside the fourth. That attempt therefore fails with part of the data already on
        // the tablet.
        tablet.Device()->SetBufferSize(16);
        tablet.MakeFolder("Internal/connect");
        testsupport::TempDir pc;
        const QString path = pc.File("p.jpg");
        testsupport::WriteFileBytes(path, data);
        auto storage = Connected(tablet);
        const QString folder = storage->FindRootFolderId("connect");
        // Added only after the connection and the folder search, so the fault meets the send
        // alone. Each row has its own tablet, so the call counts start at zero.
        tablet.Device()->AddFault(c.fault);

        rtl::TMemoryStream source;
        source.WriteBuffer(data);
        const bool result =
            c.sendFile ? TWPDStorageUtils::SendFile(*storage, folder, path, c.retryCount)
                       : TWPDStorageUtils::SendStream(*storage, folder, "p.jpg", &source, c.retryCount);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(tablet.Device()->Calls(Op::CreateObject), c.attempts);
        // There is one wait of 100 ms between two attempts and none after the last. Three refused
        // attempts give {100, 100}, and a single attempt gives an empty list.
        EXPECT_EQ(FSleeps, std::vector<unsigned>(size_t(c.attempts - 1), 100u));
        QStringList log;
        for (const QString& line : c.log)
            log << QString(line).replace("%1", path);
        EXPECT_EQ(Logged("TWPDStorageUtils"), log);
        // Never a broken or second copy on the tablet.
        EXPECT_EQ(NamesOnTablet(tablet, "Internal/connect"),
                  c.result ? QStringList({"p.jpg"}) : QStringList());
        if (c.result) {
            EXPECT_EQ(testsupport::ReadFileBytes(tablet.Path("Internal/connect/p.jpg")), data);
        }
    }
}

// What the target held before the call must survive, and each new attempt has to start right
// behind it. In the first row two attempts break off after 50 bytes: without cutting back, the
// target would end at 4 + 50 + 50 + 100 = 204 bytes instead of 104.
TEST_F(WPDStorage, ReadRetriesStartFromAnEmptyTarget) {
    const QByteArray data = Pattern(100);
    const struct {
        const char* label;
        TFolderDeviceFault fault;
        int retryCount;
        bool result;
        int attempts;
    } cases[] = {
        {"broke off twice", {Op::ReadObject, 0, 2, 50}, 2, true, 3},
        {"ended early once", {Op::ReadObject, 0, 1, 64, true}, 1, true, 2},
        {"refused at once, no retries", {Op::ReadObject, 0, 1}, 0, false, 1},
        {"always broke off", {Op::ReadObject, 0, -1, 30}, 2, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NewCase();
        TestTablet tablet;
        tablet.Device()->SetBufferSize(16);
        tablet.Put("Internal/photo.jpg", data);
        auto storage = Connected(tablet);
        const QString id = storage->FindSubFileId("Internal", "photo.jpg");
        tablet.Device()->AddFault(c.fault);

        rtl::TMemoryStream target;
        target.WriteBuffer(QByteArray("kept"));
        EXPECT_EQ(TWPDStorageUtils::GetFile(*storage, id, target, c.retryCount), c.result);
        // After a final failure the target holds "kept" again, with nothing of the last attempt
        // behind it.
        EXPECT_EQ(target.Bytes(), c.result ? "kept" + data : QByteArray("kept"));
        EXPECT_EQ(tablet.Device()->Calls(Op::ReadObject), c.attempts);
        EXPECT_EQ(FSleeps.size(), size_t(c.attempts - 1));
        QStringList retries;
        // Retries are numbered from 1, so three attempts log 1 and 2. Failed reads log no reason
        // in this category, unlike failed sends.
        for (int k = 1; k < c.attempts; ++k)
            retries << QString("retry get file : retryCount=%1 : objectID=%2").arg(k).arg(id);
        EXPECT_EQ(Logged("TWPDStorageUtils"), retries);
    }
}

TEST_F(WPDStorage, TabletUnpluggedMidTransfer) {
    TestTablet tablet;
    tablet.Device()->SetBufferSize(1000);
    tablet.Put("Internal/DCIM/big.jpg", Pattern(10000));
    auto storage = Connected(tablet);
    const QString dcim = storage->FindRootFolderId("DCIM");
    const QString id = storage->FindSubFileId(dcim, "big.jpg");
    // The tablet vanishes after 4000 of 10000 bytes. The fault itself strikes once, but the two
    // retries fail as well because the device is gone.
    tablet.Device()->AddFault({Op::ReadObject, 0, 1, 4000, false, true});

    testsupport::TempDir pc;
    {
        // The stream lives in its own block, so the file is closed before its size on disk is
        // checked.
        rtl::TFileStream target(pc.File("big.jpg"), FileMode::fmCreate);
        EXPECT_FALSE(TWPDStorageUtils::GetFile(*storage, id, target, 2));
    }
    EXPECT_EQ(QFileInfo(pc.File("big.jpg")).size(), 0); // nothing partial kept
    EXPECT_TRUE(storage->Connected());                  // the storage stays; its operations fail
    EXPECT_EQ(
        Message([&] { storage->FindSubFileId(dcim, "big.jpg"); }),
        "EWPDUtilError : TWPDUtils.FindSubFileId is failed.(EWPDUtilError : TWPDUtils.ListupSubObjects is "
        "failed.(EPortableDeviceMissing : the device is not connected (folder#TEST0001).))");
    rtl::TMemoryStream source;
    source.WriteBuffer(QByteArray("x"));
    EXPECT_FALSE(TWPDStorageUtils::SendStream(*storage, dcim, "x.txt", &source, 0));
    // Only the last entry is compared, since the retries of the read have already logged theirs.
    EXPECT_EQ(Logged("TWPDStorageUtils").last(),
              "send stream failed. (x.txt : EPortableDeviceMissing raised : the device is not connected "
              "(folder#TEST0001).)");
    // A new connection fails with the storage error that stands for a lost tablet.
    TWPDStorage again(tablet.PnpId());
    EXPECT_EQ(Message([&] { again.Connect(); }),
              "EWPDStorageError : TWPDUtils.GetPortableDeviceContent is failed.(EWPDUtilError : "
              "PortableDevice.Open(folder#TEST0001) is failed.)");
}

TEST_F(WPDStorage, ATabletThatCannotBeOpenedIsLoggedWithTheReason) {
    TestTablet tablet;
    // The fault refuses one opening. The caller sees only the storage error, while the device's
    // own reason goes to the log under TWPDUtils, the one place to look for why a connection
    // failed.
    tablet.Device()->AddFault({Op::Open, 0, 1});
    TWPDStorage storage(tablet.PnpId());
    EXPECT_THROW(storage.Connect(), EWPDStorageError);
    EXPECT_EQ(Logged("TWPDUtils"),
              QStringList({"PortableDevice.Open(folder#TEST0001) : EPortableDeviceError raised : "
                           "the device refused the operation (Open)."}));
    // The same storage object is used again: a failed Connect must leave it fit for another try.
    EXPECT_TRUE(storage.Connect()); // the next attempt gets in
}

TEST_F(WPDStorage, TabletUnpluggedMidSend) {
    TestTablet tablet;
    tablet.Device()->SetBufferSize(100);
    tablet.MakeFolder("Internal/up");
    auto storage = Connected(tablet);
    const QString folder = storage->FindRootFolderId("up");
    // The tablet goes after 250 of 1000 bytes, in the middle of the third buffer. The retry is
    // still made and fails with the same text, so the log holds two failures with one retry
    // between them.
    tablet.Device()->AddFault({Op::CreateObject, 0, 1, 250, false, true});
    rtl::TMemoryStream source;
    source.WriteBuffer(Pattern(1000));
    EXPECT_FALSE(TWPDStorageUtils::SendStream(*storage, folder, "up.bin", &source, 1));
    EXPECT_EQ(Logged("TWPDStorageUtils"),
              QStringList({"send stream failed. (up.bin : EPortableDeviceMissing raised : the device is not "
                           "connected (folder#TEST0001).)",
                           "retry send stream : 1 : up.bin",
                           "send stream failed. (up.bin : EPortableDeviceMissing raised : the device is not "
                           "connected (folder#TEST0001).)"}));
}

// --- cut-off sends --------------------------------------------------------------------------------------------

// The tablet goes away after 300,000 of 1,000,000 bytes: nothing stands under
// the final name, which is all the tablet app reads. Plugged in again, the
// resend removes the piece left and leaves one whole file.
TEST_F(WPDStorage, ASendCutOffByUnpluggingLeavesNothingUnderItsName) {
    TestTablet tablet;
    tablet.Device()->SetBufferSize(64 * 1024);
    tablet.MakeFolder("Internal/up");
    const QByteArray data = Pattern(1000000);
    rtl::TMemoryStream source;
    source.WriteBuffer(data);
    {
        auto storage = Connected(tablet);
        const QString folder = storage->FindRootFolderId("up");
        // Once the tablet has vanished, the sender can no longer remove its piece, and the two
        // retries cannot reach the tablet either. The piece of 300,000 bytes therefore has to be
        // dealt with after the next connection.
        tablet.Device()->AddFault({.Operation = Op::CreateObject, .Times = 1, .AfterBytes = 300000, .Vanish = true});
        EXPECT_FALSE(TWPDStorageUtils::SendStream(*storage, folder, "photo.jpg", &source, 2));
    }
    // The temporary name depends on the final name alone, so a later session can work out which
    // piece belongs to photo.jpg.
    const QString leftover = TWPDStorage::TemporarySendName("photo.jpg");
    EXPECT_EQ(NamesOnTablet(tablet, "Internal/up"), QStringList({leftover}));
    EXPECT_EQ(QFileInfo(tablet.Path("Internal/up/" + leftover)).size(), 300000);

    // Plugged in again: a new device on the same folder.
    const auto replugged = TFolderDevice::Create(tablet.Device()->Folder(), tablet.PnpId());
    // The new device carries the old id, so a storage finds it as the same tablet. The
    // registration is declared before the storage and so outlasts it.
    const TRegisteredPortableDevice registration(replugged);
    TWPDStorage storage(tablet.PnpId());
    ASSERT_TRUE(storage.Connect());
    const QString folder = storage.FindRootFolderId("up");
    EXPECT_TRUE(storage.ListupObjects(folder).empty());
    EXPECT_EQ(storage.FindSubFileId(folder, "photo.jpg"), "");
    // The stream that went through the failed attempts is used again without rewinding, and the
    // whole file must still arrive.
    EXPECT_TRUE(TWPDStorageUtils::SendStream(storage, folder, "photo.jpg", &source, 2));
    EXPECT_EQ(NamesOnTablet(tablet, "Internal/up"), QStringList({"photo.jpg"}));
    rtl::TMemoryStream back;
    EXPECT_TRUE(storage.GetFile(storage.FindSubFileId(folder, "photo.jpg"), back));
    EXPECT_TRUE(back.Bytes() == data);
}

// The tablet refuses to delete what a broken send left, three times over: still
// nothing under the final name. The next connection clears the pieces.
TEST_F(WPDStorage, PiecesTheTabletWouldNotDeleteGoOnTheNextConnection) {
    TestTablet tablet;
    tablet.Device()->SetBufferSize(100);
    tablet.MakeFolder("Internal/up");
    testsupport::TempDir pc;
    const QByteArray data = Pattern(1000);
    testsupport::WriteFileBytes(pc.File("photo.jpg"), data);
    {
        auto storage = Connected(tablet);
        const QString folder = storage->FindRootFolderId("up");
        // Given without a count, this refusal has to hold through all the attempts until
        // ClearFaults lifts it.
        tablet.Device()->AddFault({.Operation = Op::DeleteObject});
        // Two retries make three attempts, and each breaks off after 400 of 1000 bytes. As none of
        // the pieces can be deleted, three objects with the same temporary name remain.
        tablet.Device()->AddFault({.Operation = Op::CreateObject, .Times = 3, .AfterBytes = 400});
        EXPECT_FALSE(TWPDStorageUtils::SendFile(*storage, folder, pc.File("photo.jpg"), 2));
        EXPECT_EQ(tablet.Device()->Calls(Op::CreateObject), 3);
        EXPECT_EQ(storage->FindSubFileId(folder, "photo.jpg"), "");
        // The three pieces are still on the tablet at this moment, yet the listing is empty:
        // ListupObjects keeps pieces from callers. Only NamesOnTablet, which reads the folder
        // itself, shows them.
        EXPECT_TRUE(storage->ListupObjects(folder).empty());
    }
    const QString leftover = TWPDStorage::TemporarySendName("photo.jpg");
    EXPECT_EQ(NamesOnTablet(tablet, "Internal/up"), QStringList({leftover, leftover, leftover}));

    // The refusal to delete has to end first, or the pieces would stay through the new connection
    // too.
    tablet.Device()->ClearFaults();
    auto storage = Connected(tablet);
    const QString folder = storage->FindRootFolderId("up");
    EXPECT_TRUE(TWPDStorageUtils::SendFile(*storage, folder, pc.File("photo.jpg"), 2));
    EXPECT_EQ(NamesOnTablet(tablet, "Internal/up"), QStringList({"photo.jpg"}));
    EXPECT_EQ(testsupport::ReadFileBytes(tablet.Path("Internal/up/photo.jpg")), data);
}

// A tablet that will not rename a sent file gets it under its own name at once,
// from then on without the detour.
TEST_F(WPDStorage, ATabletThatKeepsNamesGetsFilesUnderTheirOwnName) {
    TestTablet tablet;
    tablet.MakeFolder("Internal/up");
    auto storage = Connected(tablet);
    const QString folder = storage->FindRootFolderId("up");
    tablet.Device()->AddFault({.Operation = Op::RenameObject});
    for (const QString& name : {"a.kd", "b.kd"}) {
        rtl::TMemoryStream source;
        source.WriteBuffer(Pattern(50));
        EXPECT_TRUE(storage->SendStream(folder, name, &source));
    }
    EXPECT_EQ(NamesOnTablet(tablet, "Internal/up"), QStringList({"a.kd", "b.kd"}));
    // The first file takes two objects: one under the temporary name, whose rename is refused, and
    // one under its own name. The second takes one, which makes 3. Trying the detour again for
    // b.kd would make 4. The temporary object of the first file must be gone as well.
    EXPECT_EQ(tablet.Device()->Calls(Op::CreateObject), 3);
    EXPECT_EQ(testsupport::ReadFileBytes(tablet.Path("Internal/up/b.kd")), Pattern(50));
}

// --- names from the tablet -------------------------------------------------------------------------------------

TEST(WPDStoragePlainFileName, EveryNameBecomesOnePlainFileName) {
    // Slashes, backslashes, control characters and lone surrogates each become one "_", so
    // "../../evil.jpg" keeps its dots and loses only its slashes. "." and ".." are replaced in
    // full because a file system reads them as folders, while "..." is an ordinary name and stays.
    // An empty name becomes "_", and a proper surrogate pair is kept. The literal with \xD800 is
    // split so that the b after it is not read as another hex digit.
    const struct {
        QString tabletName;
        QString plain;
    } cases[] = {
        {"photo 01.jpg", "photo 01.jpg"},
        {QString::fromUtf16(u"写真.jpg"), QString::fromUtf16(u"写真.jpg")},
        {"../../evil.jpg", ".._.._evil.jpg"},
        {"/etc/passwd", "_etc_passwd"},
        {"a\\b.jpg", "a_b.jpg"},
        {".", "_"},
        {"..", "__"},
        {"...", "..."},
        {"", "_"},
        {"tab\there\r\n.jpg", "tab_here__.jpg"},
        {QString(QChar(0)) + "x", "_x"},
        {QString::fromUtf16(u"\u007F\u0085\u009F.jpg"), "___.jpg"},
        {QString::fromUtf16(u"a\xD800" u"b"), "a_b"},
        {QString::fromUtf16(u"\xDC00"), "_"},
        {QString::fromUtf16(u"\U0001F4F7.jpg"), QString::fromUtf16(u"\U0001F4F7.jpg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tabletName.toStdString());
        const QString plain = TWPDStorage::PlainFileName(c.tabletName);
        EXPECT_EQ(plain, c.plain);
        EXPECT_EQ(TWPDStorage::PlainFileName(c.tabletName), plain);
        // A plain name passes through unchanged, so it does no harm when two layers both apply the
        // function.
        EXPECT_EQ(TWPDStorage::PlainFileName(plain), plain);
    }
}

// Hostile names as each kind of tablet gives them, copied to the PC as a job
// does: every copy lands in the target folder under a plain name.
TEST_F(WPDStorage, HostileNamesFromEitherTabletStayInTheTargetFolder) {
    // The last column leaves the empty name to the USB tablet. That makes 8 names there and 7 on
    // the folder tablet.
    const struct {
        QString tabletName;
        QString plain;
        bool onFolderTablet; // a file system can hold it
    } names[] = {
        {"../../evil.jpg", ".._.._evil.jpg", true},
        {"..", "__", true},
        {".", "_", true},
        {"/abs.jpg", "_abs.jpg", true},
        {"a\\b.jpg", "a_b.jpg", true},
        {"new\nline.jpg", "new_line.jpg", true},
        {"", "_", false},
        {QString::fromUtf16(u"写真 1.jpg"), QString::fromUtf16(u"写真 1.jpg"), true},
    };
    // Returns the plain names sorted, so the comparison does not depend on the order in which a
    // tablet lists its objects. A name that comes up twice is in the list twice, although the
    // second copy replaces the first on the PC.
    const auto copyAll = [&](TWPDStorage& storage, const QString& folder, const QString& target) {
        QStringList plain;
        for (const auto& object : storage.ListupObjects(folder)) {
            const QString name = TWPDStorage::PlainFileName(object->OriginalName());
            rtl::TFileStream copy(target + u'/' + name, FileMode::fmCreate);
            EXPECT_TRUE(storage.GetFile(object->ObjectId(), copy));
            plain << name;
        }
        plain.sort();
        return plain;
    };
    QStringList expected;
    QStringList expectedOnFolder;
    for (const auto& n : names) {
        expected << n.plain;
        if (n.onFolderTablet)
            expectedOnFolder << n.plain;
    }
    expected.sort();
    expectedOnFolder.sort();
    // "." and "" come out alike: one file on the PC.
    const auto distinct = [](QStringList list) {
        // Works on a copy, so the expected lists keep both "_" for the comparison with copyAll.
        // The USB list goes from 8 names to 7 files; the folder list has 7 of each.
        list.removeDuplicates();
        return list.size();
    };

    {
        SCOPED_TRACE("folder tablet");
        TestTablet tablet;
        // A file on disk cannot be called "..", nor hold a slash in its name, so the names are
        // stored encoded. The device decodes them, and the storage sees them in their hostile
        // form.
        for (const auto& n : names)
            if (n.onFolderTablet)
                tablet.Put("Internal/DCIM/" + TFolderDevice::EncodeName(n.tabletName), "data");
        testsupport::TempDir pc;
        QDir().mkdir(pc.File("target"));
        auto storage = Connected(tablet);
        EXPECT_EQ(copyAll(*storage, storage->FindRootFolderId("DCIM"), pc.File("target")), expectedOnFolder);
        // A copy that climbed one level would show up beside target.
        EXPECT_EQ(QDir(pc.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"target"}));
        // The count catches a copy that went further up: "../../evil.jpg" would land above the PC
        // folder and leave 6 files instead of 7. Hidden files are counted because some plain names
        // start with a dot.
        EXPECT_EQ(QDir(pc.File("target")).entryList(QDir::Files | QDir::Hidden).size(), distinct(expectedOnFolder));
    }
    {
        SCOPED_TRACE("USB tablet");
        // The fake library keeps its objects for the whole program, so whatever an earlier test
        // added is cleared first.
        fakemtp::Reset();
        const uint32_t internal = 0x10001;
        // Parent 0 puts DCIM at the top of the storage, where FindRootFolderId looks. The names
        // below it go in as they are, without encoding, so even the empty one can be used.
        const uint32_t dcim = fakemtp::Add(0, internal, "DCIM", true);
        for (const auto& n : names)
            fakemtp::Add(dcim, internal, n.tabletName.toStdString(), false, "data");
        const auto devices = TMtpDevice::Detect();
        ASSERT_EQ(devices.size(), 1u);
        // A storage reaches its device through the id, so the device has to be registered before
        // the connection and stay registered until the storage is gone.
        const TRegisteredPortableDevice registration(devices[0]);
        testsupport::TempDir pc;
        QDir().mkdir(pc.File("target"));
        TWPDStorage storage(devices[0]->PnpId());
        ASSERT_TRUE(storage.Connect());
        EXPECT_EQ(copyAll(storage, storage.FindRootFolderId("DCIM"), pc.File("target")), expected);
        EXPECT_EQ(QDir(pc.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"target"}));
        EXPECT_EQ(QDir(pc.File("target")).entryList(QDir::Files | QDir::Hidden).size(), distinct(expected));
    }
}

// Each thread has its own storage and folder, and the two share only the tablet's device. The
// seeds 'a' and 'A' give patterns without a common character, so bytes that strayed from one
// thread's transfer into the other's fail the comparison.
TEST_F(WPDStorage, TwoStoragesOnOneTabletFromTwoThreads) {
    TestTablet tablet;
    tablet.Device()->SetBufferSize(64);
    tablet.MakeFolder("Internal/one");
    tablet.MakeFolder("Internal/two");
    constexpr int files = 20;
    std::atomic<int> good{0};
    const auto job = [&](const QString& folderName, char seed) {
        TWPDStorage storage(tablet.PnpId());
        if (!storage.Connect())
            return;
        const QString folder = storage.FindRootFolderId(folderName);
        for (int i = 0; i < files; ++i) {
            // The sizes grow from 500 to 500 + 19 * 37 = 1203 bytes. With a buffer of 64 that is 8
            // to 19 buffers for each transfer, which leaves room for the two threads to
            // interleave.
            const QByteArray data = Pattern(500 + i * 37, seed);
            rtl::TMemoryStream source;
            source.WriteBuffer(data);
            const QString name = QString::number(i) + ".bin";
            if (!storage.SendStream(folder, name, &source))
                continue;
            rtl::TMemoryStream back;
            // Only a file that was sent, found again and read back byte for byte is counted. A
            // failed connection or send just leaves the total short of 40, and the check after the
            // joins reports it.
            if (storage.GetFile(storage.FindSubFileId(folder, name), back) && back.Bytes() == data)
                ++good;
        }
    };
    std::thread first(job, "one", 'a');
    std::thread second(job, "two", 'A');
    // Both threads use the tablet and the counter by reference, so they have to end before the
    // results are read and the tablet goes.
    first.join();
    second.join();
    EXPECT_EQ(good, 2 * files);
    EXPECT_EQ(NamesOnTablet(tablet, "Internal/one").size(), files);
    EXPECT_EQ(NamesOnTablet(tablet, "Internal/two").size(), files);
}

} // namespace
