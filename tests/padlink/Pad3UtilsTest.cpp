/*
 * Checks how TPad3Utils tells whether a tablet is busy, recognises a third-generation tablet and
 * its management marker, and reads the kouji list. A test that needs a tablet sets up a
 * TabletAppSimulator, changes its files or its device, and calls TPad3Utils with the tablet's
 * PnpId or with a connected TWPDStorage. Limit dates and file ages are measured against a clock
 * that the fixture holds still and that some tests move by hand. PadIsWorking also deletes expired
 * hand-shake files when its second argument is true, so the busy tests check the files as well as
 * the answer.
 */
#include "padlink/UnitPad3Utils.h"

#include "WPD/WPDStorage.h"
#include "platform/PortableDeviceManager.h"

#include "PadlinkTestLog.h"
#include "standins/TabletAppSimulator.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>
#include <optional>

namespace {

using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;

// The claim, which the busy test reads first; the running file matters only when no live claim has
// settled the answer.
const QString StartFile = QStringLiteral("tarvisol/connect/action_start.json");
const QString RunningFile = QStringLiteral("tarvisol/connect/action_running.json");

// The clock stands at 2024-03-05 09:58:30 in every test.
class Pad3Utils : public ::testing::Test {
protected:
    void SetUp() override { SetNowForTesting(QDateTime(QDate(2024, 3, 5), QTime(9, 58, 30))); }
    // The clock setting outlasts a test, so it is reset here to keep the fixed time from reaching
    // tests that run later in the same process.
    void TearDown() override { SetNowForTesting(QDateTime()); }
};

// limitDate is a string of year, month, day, hour, minute and second without separators.
QByteArray Limited(const char* limitDate) {
    return QByteArray(R"({"limitDate":")") + limitDate + R"(","state":"working"})";
}

// 09:59:30 against the fixture's 09:58:30. A test that moves the clock past that time turns this
// into an expired limit.
const QByteArray Ahead = Limited("20240305095930");  // one minute ahead
const QByteArray Behind = Limited("20240305095730"); // one minute behind

TEST_F(Pad3Utils, BusyTestReadsClaimThenRunningFile) {
    struct Case {
        const char* Name;
        // Unset means that the file is not put on the tablet at all; an empty QByteArray is a file
        // of zero bytes, which counts as damaged.
        std::optional<QByteArray> Start;
        std::optional<QByteArray> Running;
        bool Busy;
        bool StartCleared;   // deleted when clearing
        bool RunningCleared; // deleted when clearing
        // Counted for one call of PadIsWorking. A missing file and valid JSON without a usable
        // limitDate log nothing; only content that cannot be parsed does.
        int LoggedFailures;
    } cases[] = {
        {"no hand-shake files", {}, {}, false, false, false, 0},
        {"claim a minute ahead", Ahead, {}, true, false, false, 0},
        {"claim a minute behind", Behind, {}, false, true, false, 0},
        {"claim ending now is over", Limited("20240305095830"), {}, false, true, false, 0},
        {"stale claim, live running file", Behind, Ahead, true, true, false, 0},
        {"live claim, stale running file left alone", Ahead, Behind, true, false, false, 0},
        {"both stale", Behind, Behind, false, true, true, 0},
        {"running file alone, ahead", {}, Ahead, true, false, false, 0},
        {"limitDate as a number", R"({"limitDate":20991231235959})", {}, false, true, false, 0},
        {"no limitDate", R"({"state":"working"})", {}, false, true, false, 0},
        {"JSON that is no object", "[]", {}, false, true, false, 0},
        {"truncated running file is busy and kept", Behind, R"({"limitDate":"2024030)", true, true, false, 1},
        {"empty claim may be half-written", "", Behind, true, false, false, 1},
        {"text that is no JSON", "busy", {}, true, false, false, 1},
    };
    // A limit must lie after the clock to count: 09:58:30 at 09:58:30 is already over. JSON that
    // parses but has no limitDate string is treated as expired and may be deleted, while text that
    // does not parse could be a file still being written, so it is busy and kept. A live claim
    // ends the test early, which is why a stale running file beside it survives clearing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        padlinktest::ScopedLog log;
        TabletAppSimulator tablet;
        if (c.Start)
            tablet.Put(StartFile, *c.Start);
        if (c.Running)
            tablet.Put(RunningFile, *c.Running);

        // Without clearing every file stays; with it only the expired ones go.
        EXPECT_EQ(TPad3Utils::PadIsWorking(tablet.PnpId(), false), c.Busy);
        EXPECT_EQ(tablet.Exists(StartFile), c.Start.has_value());
        EXPECT_EQ(tablet.Exists(RunningFile), c.Running.has_value());
        EXPECT_EQ(TPad3Utils::PadIsWorking(tablet.PnpId(), true), c.Busy);
        EXPECT_EQ(tablet.Exists(StartFile), c.Start && !c.StartCleared);
        EXPECT_EQ(tablet.Exists(RunningFile), c.Running && !c.RunningCleared);

        const QStringList failures = log.ErrorEntries();
        // Twice the count, because PadIsWorking ran twice and a damaged file is logged each time.
        EXPECT_EQ(failures.size(), 2 * c.LoggedFailures) << failures.join('\n').toStdString();
        for (const QString& failure : failures)
            EXPECT_TRUE(failure.startsWith("TPad3Utils.IsWorkingActionJson is Failed."))
                << failure.toStdString();
    }
}

// The limit in the file has passed, so a successful read would give not busy and delete it. With
// the read failing, the content is unknown and the file must be kept.
TEST_F(Pad3Utils, UnreadableRunningFileCountsAsBusy) {
    TabletAppSimulator tablet;
    tablet.Put(RunningFile, Behind);
    tablet.Device()->AddFault({TFolderDeviceOperation::ReadObject});

    EXPECT_TRUE(TPad3Utils::PadIsWorking(tablet.PnpId(), true));
    EXPECT_TRUE(tablet.Exists(RunningFile));
}

// The simulator's tablet as a device that gives no object times.
class TimelessTablet : public TPortableDevice {
public:
    explicit TimelessTablet(std::shared_ptr<TPortableDevice> device) : FDevice(std::move(device)) {}
    // Differs from the wrapped device's id, so that both can be looked up side by side and the id
    // passed to PadIsWorking chooses between them.
    QString PnpId() const override { return "timeless#" + FDevice->PnpId(); }
    QString FriendlyName() override { return FDevice->FriendlyName(); }
    std::shared_ptr<TPortableDeviceContent> Open(bool readOnly) override {
        return std::make_shared<Content>(FDevice->Open(readOnly));
    }

private:
    // Forwards each call to the wrapped content except for the one change in ObjectInfo, so files,
    // folders and faults stay those of the simulator.
    class Content : public TPortableDeviceContent {
    public:
        explicit Content(std::shared_ptr<TPortableDeviceContent> content) : F(std::move(content)) {}
        TPortableDeviceProperties DeviceProperties() override { return F->DeviceProperties(); }
        QStringList ListChildren(const QString& id) override { return F->ListChildren(id); }
        TPortableObjectInfo ObjectInfo(const QString& id) override {
            TPortableObjectInfo info = F->ObjectInfo(id);
            // Zero stands for a device that reports no time, which leaves the first sighting of
            // the damage as the only start for the file's age.
            info.Modified = 0;
            return info;
        }
        TPortableStorageInfo StorageInfo(const QString& id) override { return F->StorageInfo(id); }
        bool IsNameWritable(const QString& id) override { return F->IsNameWritable(id); }
        void ReadObject(const QString& id, const TPortableDataSink& sink) override {
            F->ReadObject(id, sink);
        }
        QString CreateObject(const TPortableNewObject& object, const TPortableDataSource& source) override {
            return F->CreateObject(object, source);
        }
        QString CreateFolder(const QString& parent, const QString& name) override {
            return F->CreateFolder(parent, name);
        }
        void DeleteObject(const QString& id, bool recursive) override { F->DeleteObject(id, recursive); }
        void RenameObject(const QString& id, const QString& name) override { F->RenameObject(id, name); }
        void MoveObject(const QString& id, const QString& folder) override { F->MoveObject(id, folder); }

    private:
        std::shared_ptr<TPortableDeviceContent> F;
    };
    std::shared_ptr<TPortableDevice> FDevice;
};

// A damaged hand-shake file (a send cut off, an app that crashed mid-write)
// counts as busy only while it could still be being written: until it is as
// old as the longest claim, 1200 seconds. Its age runs from the tablet's time
// of the file, or from when the busy test first found it damaged where that is
// earlier or the tablet gives no time. Then it is treated as expired.
TEST_F(Pad3Utils, DamagedHandShakeFileLapses) {
    const QDateTime start(QDate(2024, 3, 5), QTime(9, 58, 30));
    struct Case {
        const char* Name;
        QString File;
        QByteArray Bytes;
        QDateTime Written;  // the tablet's time of the file; invalid: the tablet gives none
        // The file is busy up to and including this second and lapses in the next. Written at the
        // first check, it reaches 1200 seconds at second 1200, so 1199 is the last; written 600
        // seconds before, 599 is. An hour old is past the limit from the outset, shown as -1. A
        // time an hour ahead is later than the first sighting, so the sighting counts and gives
        // 1199 again.
        int LastBusySecond; // from the first check on
    } cases[] = {
        {"empty claim written now", StartFile, "", start, 1199},
        {"half a claim written ten minutes ago", StartFile, R"({"limitDate":"2024)", start.addSecs(-600),
         599},
        {"text that is no JSON, an hour old", StartFile, "busy", start.addSecs(-3600), -1},
        {"truncated running file written now", RunningFile, R"({"limitDate":"2024030)", start, 1199},
        {"the tablet's clock an hour ahead", StartFile, "", start.addSecs(3600), 1199},
        {"the tablet gives no time", RunningFile, "", QDateTime(), 1199},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        padlinktest::ScopedLog log;
        // The case before may have moved the clock on, so each one starts it again.
        SetNowForTesting(start);
        TabletAppSimulator tablet;
        const auto timeless = std::make_shared<TimelessTablet>(tablet.Device());
        // Must stay in scope for as long as the id is used, as PadIsWorking finds the wrapper by
        // its PnpId.
        const TRegisteredPortableDevice registration(timeless);
        const QString pnpId = c.Written.isValid() ? tablet.PnpId() : timeless->PnpId();
        tablet.Put(c.File, c.Bytes);
        // The time is set after Put, since writing the bytes would change it again. setFileTime
        // needs the file to be open.
        if (c.Written.isValid()) {
            QFile file(tablet.Path(c.File));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(c.Written, QFileDevice::FileModificationTime));
        }

        // With -1 the file has lapsed before anyone looked, so the busy part is skipped and the
        // clock stays at the start.
        if (c.LastBusySecond >= 0) {
            // This call is also the first sighting from which the age runs when the tablet's time
            // is missing or later, so it has to happen before the clock moves.
            EXPECT_TRUE(TPad3Utils::PadIsWorking(pnpId, true));
            SetNowForTesting(start.addSecs(c.LastBusySecond));
            EXPECT_TRUE(TPad3Utils::PadIsWorking(pnpId, true));
            EXPECT_TRUE(tablet.Exists(c.File));
            SetNowForTesting(start.addSecs(c.LastBusySecond + 1));
        }
        // Without clearing, a lapsed file gives not busy but stays, which leaves it for the next
        // call to delete.
        EXPECT_FALSE(TPad3Utils::PadIsWorking(pnpId, false));
        EXPECT_TRUE(tablet.Exists(c.File));
        EXPECT_FALSE(TPad3Utils::PadIsWorking(pnpId, true));
        EXPECT_FALSE(tablet.Exists(c.File));
        for (const QString& failure : log.ErrorEntries())
            EXPECT_TRUE(failure.startsWith("TPad3Utils.IsWorkingActionJson is Failed."))
                << failure.toStdString();

        // A new damaged file under the same name starts afresh.
        tablet.Put(c.File, "");
        // In the cases with 1199 the clock now stands 1200 seconds after the first sighting of the
        // old file. Busy here shows that this sighting was forgotten and not applied to the
        // replacement.
        EXPECT_TRUE(TPad3Utils::PadIsWorking(pnpId, true));
    }
}

TEST_F(Pad3Utils, UnreadableFileLapsesToo) {
    TabletAppSimulator tablet;
    tablet.Put(RunningFile, Ahead);
    tablet.Device()->AddFault({TFolderDeviceOperation::ReadObject});
    EXPECT_TRUE(TPad3Utils::PadIsWorking(tablet.PnpId(), true));
    // 10:18:30 is exactly 1200 seconds after 09:58:30, the first moment at which the file no
    // longer counts.
    SetNowForTesting(QDateTime(QDate(2024, 3, 5), QTime(10, 18, 30)));
    EXPECT_FALSE(TPad3Utils::PadIsWorking(tablet.PnpId(), true));
    // Deleted although its content was never read: age alone decides for a file that cannot be
    // read.
    EXPECT_FALSE(tablet.Exists(RunningFile));
}

// A missing folder or an unreachable tablet gives not busy, the opposite of a hand-shake file that
// exists but cannot be read. Failing to connect is logged under LoadActionStartJson, a missing
// folder under PadIsWorking.
TEST_F(Pad3Utils, BusyTestWithoutItsFoldersIsNotBusyAndLogsOnce) {
    struct Case {
        const char* Name;
        std::function<void(TabletAppSimulator&)> Change;
        const char* Logged;
    } cases[] = {
        {"no connect folder", [](TabletAppSimulator& t) { t.Remove("tarvisol/connect"); },
         "TPad3Utils.PadIsWorking is Failed. ( EPad3UtilsError Raised ( get connect FolderId is failed. ) )"},
        {"no tarvisol folder", [](TabletAppSimulator& t) { t.Remove("tarvisol"); },
         "TPad3Utils.PadIsWorking is Failed. ( EPad3UtilsError Raised ( get tarvisol FolderId is failed. ) "
         ")"},
        {"tablet gone", [](TabletAppSimulator& t) { t.Device()->Vanish(); },
         "TPad3Utils.LoadActionStartJson is Failed. ( EPad3UtilsError Raised ( connect failed. ) )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        padlinktest::ScopedLog log;
        TabletAppSimulator tablet;
        c.Change(tablet);
        EXPECT_FALSE(TPad3Utils::PadIsWorking(tablet.PnpId(), true));
        // Compares the whole list, so a second entry for the same failure would fail the test.
        EXPECT_EQ(log.ErrorEntries(), QStringList{c.Logged});
    }

    padlinktest::ScopedLog log;
    EXPECT_FALSE(TPad3Utils::PadIsWorking(QString(), true));
    EXPECT_EQ(log.ErrorEntries(), QStringList{"TPad3Utils.LoadActionStartJson is Failed. ( EPad3UtilsError "
                                              "Raised ( DevicePnpId is empty. ) )"});
}

TEST_F(Pad3Utils, BusyTestOnTheCallersStorage) {
    TabletAppSimulator tablet;
    tablet.Put(StartFile, Behind);
    tablet.StartWorking(60);
    TWPDStorage storage(tablet.PnpId());
    ASSERT_TRUE(storage.Connect());

    // The claim expired a minute ago, so the busy answer must come from what StartWorking set up.
    EXPECT_TRUE(TPad3Utils::PadIsWorking(storage, true));
    EXPECT_FALSE(tablet.Exists(StartFile));
    tablet.StopWorking();
    // The same storage stays connected across both calls, so the changed answer shows that the
    // hand-shake files are looked up again each time.
    EXPECT_FALSE(TPad3Utils::PadIsWorking(storage, true));
}

TEST_F(Pad3Utils, ConnectionAndManagementMarker) {
    struct Case {
        const char* Name;
        TabletDescription Description;
        // May be empty, and calling an empty std::function throws, hence the check in the loop.
        std::function<void(TabletAppSimulator&)> Change;
        bool Pad3;
        bool Marker;
    } cases[] = {
        {"third generation with marker", {}, {}, true, true},
        {"marker missing", {.Manage1Marker = false}, {}, true, false},
        {"marker is a folder",
         {.Manage1Marker = false},
         [](TabletAppSimulator& t) { t.MakeFolder("Android/data/pad3_manage1"); },
         true,
         false},
        {"folder names in other case",
         {.Manage1Marker = false},
         [](TabletAppSimulator& t) {
             // The marker is put as an empty file under differently cased names, with the
             // simulator's own marker switched off. Its name and its being a file are enough; a
             // folder of that name does not count.
             t.Remove("tarvisol");
             t.MakeFolder("TARVISOL");
             t.Put("android/Data/PAD3_MANAGE1", {});
         },
         true,
         true},
        {"second generation", {.Generation = TabletGeneration::Second, .Model = "M555"}, {}, false, false},
        {"tablet gone", {}, [](TabletAppSimulator& t) { t.Device()->Vanish(); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator tablet(c.Description);
        if (c.Change)
            c.Change(tablet);
        EXPECT_EQ(TPad3Utils::IsPad3Connected(tablet.PnpId()), c.Pad3);
        EXPECT_EQ(TPad3Utils::Pad3Manage1Exists(tablet.PnpId()), c.Marker);
    }
    // An empty id and one that belongs to no device both give false and do not raise.
    EXPECT_FALSE(TPad3Utils::IsPad3Connected(QString()));
    EXPECT_FALSE(TPad3Utils::Pad3Manage1Exists("folder#nothing"));
}

TEST_F(Pad3Utils, KoujiDataJson) {
    const QString file = QStringLiteral("tarvisol/koujidata.json");
    // Nil covers a list that is absent or does not parse, even one cut off midway. Raises is for
    // valid JSON whose top level is not an object.
    enum class Expect { Nil, Object, Raises };
    struct Case {
        const char* Name;
        std::optional<QByteArray> Bytes;
        Expect Result;
    } cases[] = {
        {"missing", {}, Expect::Nil},
        {"empty", "", Expect::Nil},
        {"no JSON", "kouji", Expect::Nil},
        {"truncated", R"({"kouji":[{"id":7)", Expect::Nil},
        {"an array", "[]", Expect::Raises},
        {"true as its text", "true", Expect::Raises},
        {"a string", R"("kouji")", Expect::Raises},
        {"an object", R"({"kouji":[]})", Expect::Object},
        {"an object after a byte-order mark", "\xEF\xBB\xBF{\"kouji\":[]}", Expect::Object},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator tablet;
        // The missing case removes the file explicitly, so it does not depend on what a new
        // simulator already holds.
        if (c.Bytes)
            tablet.Put(file, *c.Bytes);
        else
            tablet.Remove(file);
        TWPDStorage storage(tablet.PnpId());
        ASSERT_TRUE(storage.Connect());
        switch (c.Result) {
        case Expect::Nil:
            EXPECT_EQ(TPad3Utils::GetKoujiDataJsonEx(storage), nullptr);
            break;
        case Expect::Object:
            EXPECT_NE(TPad3Utils::GetKoujiDataJsonEx(storage), nullptr);
            break;
        case Expect::Raises:
            EXPECT_THROW(TPad3Utils::GetKoujiDataJsonEx(storage), EPad3UtilsError);
            break;
        }
    }
}

TEST_F(Pad3Utils, KoujiListAsTheTabletWritesIt) {
    TabletAppSimulator tablet;
    tablet.AddKouji({.Id = 7,
                     .Name = QString::fromUtf8("国道改良工事"),
                     .CompanyName = QString::fromUtf8("東西建設"),
                     .CalsReferenceNumber = 120,
                     .CreatedAt = 1709600000000,
                     .IsDate = true});
    TWPDStorage storage(tablet.PnpId());
    ASSERT_TRUE(storage.Connect());

    const auto json = TPad3Utils::GetKoujiDataJsonEx(storage);
    ASSERT_NE(json, nullptr);
    // list and kouji point into the parsed tree, so json has to outlive them.
    const TJSONArray* list = json->GetArray("kouji");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    const auto* kouji = dynamic_cast<const TJSONObject*>(list->Items(0));
    ASSERT_NE(kouji, nullptr);
    EXPECT_EQ(kouji->GetString("name")->Value(), QString::fromUtf8("国道改良工事"));
    // The value does not fit into 32 bits, so it has to be read as a 64-bit number.
    EXPECT_EQ(kouji->GetNumber("createdAt")->AsInt64(), 1709600000000);
    EXPECT_TRUE(TPad3Utils::IsJsonTrue(*kouji, "isDate"));
    EXPECT_FALSE(TPad3Utils::IsJsonTrue(*kouji, "isCompany"));
    // Id 7 gives the folder name 00000007.
    EXPECT_TRUE(tablet.Exists(QStringLiteral("tarvisol/kouji/") + TPad3Utils::KoujiFolderName(7) + "/pic"));

    // Losing the whole folder is treated like a missing file: nullptr, not an exception.
    tablet.Remove("tarvisol");
    EXPECT_EQ(TPad3Utils::GetKoujiDataJsonEx(storage), nullptr);
}

// A read error must not look like an absent list, which gives nullptr, or a caller could take a
// list it failed to read for one that does not exist.
TEST_F(Pad3Utils, UnreadableKoujiListRaises) {
    TabletAppSimulator tablet;
    tablet.Device()->AddFault({TFolderDeviceOperation::ReadObject});
    TWPDStorage storage(tablet.PnpId());
    ASSERT_TRUE(storage.Connect());
    EXPECT_THROW(TPad3Utils::GetKoujiDataJsonEx(storage), EPad3UtilsError);
}

// The text "true" and the number 1 are both refused, and the member name must match in letter
// case, unlike the folder names on the tablet.
TEST_F(Pad3Utils, BooleanMembersCountOnlyWhenJsonTrue) {
    struct Case {
        const char* Json;
        bool Expected;
    } cases[] = {
        {R"({"isDate":true})", true},
        {R"({"isDate":false})", false},
        {R"({"isDate":"true"})", false},
        {R"({"isDate":1})", false},
        {R"({"isdate":true})", false},
        {R"({})", false},
        {R"({"isDate":"true","isDate":true})", false}, // the first member decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Json);
        const auto json = ParseJSONObject(c.Json);
        ASSERT_NE(json, nullptr);
        EXPECT_EQ(TPad3Utils::IsJsonTrue(*json, "isDate"), c.Expected);
    }
}

// Padding goes to eight digits and never shortens: the nine digits of 123456789 stay whole. A
// minus sign is added to the eight digits, so -7 gives nine characters.
TEST_F(Pad3Utils, KoujiFolderNames) {
    struct Case {
        int64_t Id;
        const char* Folder;
    } cases[] = {
        {7, "00000007"}, {0, "00000000"}, {12345678, "12345678"}, {123456789, "123456789"}, {-7, "-00000007"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Id);
        EXPECT_EQ(TPad3Utils::KoujiFolderName(c.Id), c.Folder);
    }
}

} // namespace
