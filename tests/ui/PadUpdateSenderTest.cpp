/*
 * Sends downloaded apps and templates to a simulated tablet, then checks what reached the tablet,
 * what stayed on the PC and, for apps, which entries count as sent. The fixture fills a
 * TUpdaterInfo with entries whose files lie in a temporary folder, and each sending test passes it
 * to TPadUpdateSender with the simulator's device id. Failures come from faults on the simulated
 * device, set once the tablet has its starting content and cleared before its files are looked at.
 * The last test needs no tablet and covers the folder helpers alone.
 */
#include "ui/UnitPadUpdateSender.h"

#include "foundation/UnitAppConfig.h"
#include "padlink/UnitUpdaterInfo.h"

#include "TestSupport.h"
#include "standins/TabletAppSimulator.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <optional>

namespace {

using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;

// QFile creates a file but not its folders, so the path is made first. EXPECT is used because
// ASSERT cannot stand in a function that returns a value; the path comes back so that the call can
// serve as an argument.
QString WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Info owns the entries. The raw pointers that AddApp and AddTmpl return are valid only until Info
// is replaced, as the tests with several cases do.
class PadUpdateSender : public ::testing::Test {
protected:
    testsupport::IsolatedHome Home;
    testsupport::TempDir Downloads;
    std::unique_ptr<TUpdaterInfo> Info = NewInfo();

    static std::unique_ptr<TUpdaterInfo> NewInfo() {
        return std::make_unique<TUpdaterInfo>(false, QString(), QString(), false);
    }

    // An entry that is not downloaded gets neither a path nor a file. The raw pointer is taken
    // before the move, which leaves apk empty.
    TApkInfo* AddApp(const QString& package, const QString& file, bool downloaded) {
        auto apk = std::make_unique<TApkInfo>(package, "1.0", 10, "https://h.invalid/" + file);
        TApkInfo* raw = apk.get();
        if (downloaded) {
            raw->SetDownloadPath(WriteFile(Downloads.Path() + "/" + file, QByteArray(100, 'a')));
            raw->SetDownloaded(true);
        }
        Info->AddApkInfo(std::move(apk));
        return raw;
    }

    // Makes the folder t/<id> with two files. The caller names the revision file, so that a test
    // can vary its upper and lower case.
    TTmplInfo* AddTmpl(int id, const QString& revisionName) {
        auto tmpl = std::make_unique<TTmplInfo>(id, 2, QString(), QString());
        TTmplInfo* raw = tmpl.get();
        const QString folder = Downloads.Path() + QStringLiteral("/t/%1").arg(id);
        WriteFile(folder + "/template.xml", "<t/>");
        WriteFile(folder + "/" + revisionName, "2");
        raw->SetDownloadDirectory(folder);
        raw->SetDownloaded(true);
        Info->AddTmplInfo(std::move(tmpl));
        return raw;
    }
};

TEST_F(PadUpdateSender, ThirdGenerationAppsReportEachEntryAndClaimOnlyTheSentOnes) {
    TabletAppSimulator tablet(TabletDescription{.Generation = TabletGeneration::Third});
    TApkInfo* first = AddApp("jp.a", "a.apk", true);
    // Only this entry has a dependency: the claim must list it for a.apk and carry no
    // dependentApps key at all for c.apk.
    first->AddDipendentInfo("jp.base", 7);
    AddApp("jp.b", "b.apk", false);
    TApkInfo* third = AddApp("jp.c", "c.apk", true);
    QList<int> percents;
    EXPECT_EQ(TPadUpdateSender::SendAppsToPad3(*Info, tablet.PnpId(), [&](int p) { percents << p; }), 2);
    // Progress counts entries, the one passed over included: 1/3, 2/3 and 3/3 give 33, 67 and 100,
    // rounded to the nearest whole percent.
    EXPECT_EQ(percents, (QList<int>{33, 67, 100}));
    EXPECT_TRUE(first->Updated());
    EXPECT_TRUE(third->Updated());
    EXPECT_TRUE(tablet.Exists("tarvisol/connect/a.apk"));
    EXPECT_TRUE(tablet.Exists("tarvisol/connect/c.apk"));
    const QByteArray claim = tablet.Read("tarvisol/connect/action_start.json");
    EXPECT_TRUE(claim.contains(
        R"("apks":[{"filename":"a.apk","dependentApps":[{"packageName":"jp.base","versionCode":7}]},)"
        R"({"filename":"c.apk"}])"))
        << claim.constData();
    EXPECT_FALSE(QFile::exists(Downloads.Path() + "/a.apk"));
    EXPECT_FALSE(QFile::exists(Downloads.Path() + "/c.apk"));
}

// The second generation's apps go with the file that hands them over to the
// tablet app; when that file cannot go, the apps still count as sent and the
// failure is its own kind, so the walk can say what failed.
TEST_F(PadUpdateSender, SecondGenerationAppsGoWithTheirHandOverFile) {
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Applications/>");
    struct Case {
        const char* Name;
        QString UpdateXml;
        // Without a value no fault is set; otherwise the number becomes the fault's AfterBytes.
        std::optional<int64_t> SendFailsAfterBytes; // the hand-over file's send fails
        bool HandedOver;
    };
    // The last case sets no fault. There the text itself stops the hand-over, because its root
    // element is never closed.
    const Case cases[] = {
        {"handed over", xml, std::nullopt, true},
        {"hand-over file refused", xml, -1, false},
        {"hand-over file broken off", xml, 10, false},
        {"update text no XML", QStringLiteral("<Applications>"), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator tablet(TabletDescription{.Generation = TabletGeneration::Second, .Model = "M555"});
        // A leftover in the update folder. The exact list of names below holds only if the send
        // removes it, whether or not the hand-over succeeds.
        tablet.Put("TarvisolPad/Update/old.apk", "old");
        QDir().mkpath(GetUpdaterFolder()); // the download made it
        Info = NewInfo();
        Info->SetUpdateXmlText(c.UpdateXml);
        TApkInfo* app = AddApp("jp.morvi.tarvisolpad", "pad2.apk", true);
        // This asks whether a value is present, not whether it is non-zero, so -1 counts too.
        // AfterCalls = 1 lets the package through and the fault meets the second CreateObject,
        // once.
        if (c.SendFailsAfterBytes) // the package goes, the next file does not
            tablet.Device()->AddFault({.Operation = TFolderDeviceOperation::CreateObject,
                                       .AfterCalls = 1,
                                       .Times = 1,
                                       .AfterBytes = *c.SendFailsAfterBytes});
        if (c.HandedOver)
            EXPECT_EQ(TPadUpdateSender::SendAppsToPad2(*Info, tablet.PnpId(), {}), 1);
        else
            EXPECT_THROW(TPadUpdateSender::SendAppsToPad2(*Info, tablet.PnpId(), {}), EUpdateHandOverError);
        tablet.Device()->ClearFaults();
        // Holds in all four cases: the exception comes after the package has gone, so it must not
        // take back the mark.
        EXPECT_TRUE(app->Updated());
        EXPECT_EQ(tablet.Names("TarvisolPad/Update"),
                  c.HandedOver ? (QStringList{"pad2.apk", "uploadedFiles.xml"}) : QStringList{"pad2.apk"});
        // Nothing downloaded or written for the send stays on the PC.
        EXPECT_FALSE(QFile::exists(Downloads.Path() + "/pad2.apk"));
        EXPECT_FALSE(QFile::exists(GetUpdaterFolder() + "/uploadedFiles.xml"));
    }
}

TEST_F(PadUpdateSender, TemplatesRenewTheListRevisionOnlyWhenAllArrived) {
    for (const bool oneFails : {false, true}) {
        SCOPED_TRACE(oneFails ? "one fails" : "all arrive");
        TabletAppSimulator tablet(TabletDescription{.Generation = TabletGeneration::Third});
        tablet.SetTemplateListRevision("3");
        Info = NewInfo();
        // The tablet starts with 3 and the info carries 7, so the value read at the end tells
        // whether the list revision was written.
        Info->SetTmplListRevision(7);
        AddTmpl(21, "revision");
        AddTmpl(22, "Revision"); // another case still goes last
        // AfterCalls = 2 covers the two files of template 21, so the fault meets the first one of
        // template 22.
        if (oneFails)            // the first file of the second template breaks off
            tablet.Device()->AddFault(
                {.Operation = TFolderDeviceOperation::CreateObject, .AfterCalls = 2, .Times = 1});
        EXPECT_EQ(TPadUpdateSender::SendTmplsToPad3(*Info, tablet.PnpId(), {}), oneFails ? 1 : 2);
        tablet.Device()->ClearFaults();
        EXPECT_TRUE(tablet.Exists("tarvisol/.kokubantmpl/21/template.xml"));
        EXPECT_TRUE(tablet.Exists("tarvisol/.kokubantmpl/21/revision"));
        // One missing template is enough to keep the old 3, although template 21 arrived with its
        // own revision file.
        EXPECT_EQ(tablet.Read("tarvisol/.kokubantmpl/revision"), oneFails ? "3" : "7");
        // Both download folders go, also that of the template that broke off.
        EXPECT_FALSE(QDir(Downloads.Path() + "/t/21").exists());
        EXPECT_FALSE(QDir(Downloads.Path() + "/t/22").exists());
    }
}

TEST(PadUpdateSenderFolders, SizesAndTreeDeletion) {
    testsupport::TempDir dir;
    WriteFile(dir.Path() + "/a", QByteArray(10, 'a'));
    WriteFile(dir.Path() + "/b", QByteArray(5, 'b'));
    WriteFile(dir.Path() + "/sub/c", QByteArray(100, 'c'));
    // Only files directly in the folder count: 10 + 5 = 15, without the 100 bytes in sub. A
    // missing folder gives 0 rather than an error.
    EXPECT_EQ(GetFolderFilesSize(dir.Path()), 15);
    EXPECT_EQ(GetFolderFilesSize(dir.Path() + "/missing"), 0);
    EXPECT_EQ(ListFolderFiles(dir.Path()).size(), 2);
    // With false the folder itself stays and only its contents go, subfolders included.
    EXPECT_TRUE(DeleteFolderTree(dir.Path(), false));
    EXPECT_TRUE(QDir(dir.Path()).exists());
    // Hidden entries are asked for as well, as they would otherwise go unnoticed. Without
    // NoDotAndDotDot the folder's own "." and ".." would count as contents.
    EXPECT_TRUE(QDir(dir.Path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

} // namespace
