/*
 * Drives TPDFExporter against a simulated tablet of the second or third generation and checks the
 * files that arrive there, the counters, the callback sequence and the log. Two tests call the
 * static path functions directly. The others write drawings to a temporary PC folder, point the
 * exporter at a tablet with Aim, start it through Run and then inspect both exporter and tablet.
 * Aim has to come before Run, since Run sets only the items, the callback and the wait procedure.
 * Most tests loop over a table of cases, with a new tablet and exporter for each row.
 */
#include "kokuban_export/UnitPDFExporter.h"

#include "kokuban/UnitKokubanDataItem.h"

#include "ExportTestSupport.h"
#include "ScopedLog.h"
#include "TestSupport.h"
#include "foundation/UnitAppConfig.h"
#include "platform/DateUtils.h"
#include "platform/SysUtils.h"
#include "standins/TabletAppSimulator.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using exporttest::GiB;
using exporttest::Tablet;
using standins::TabletAppSimulator;
using standins::TabletGeneration;
using standins::TabletKouji;

// One call of the exporter's callback. The defaulted comparison lets a test compare a whole run's
// reports, order included, in one EXPECT_EQ.
struct Reported {
    TWPDCallbackType Kind;
    int Progress;
    bool operator==(const Reported&) const = default;
};

// Every file below a folder of the tablet, by its path there.
QStringList FilesBelow(const TabletAppSimulator& tablet, const QString& folder) {
    // The paths come back relative to the folder and with forward slashes, even where the
    // destination was given with backslashes.
    return testsupport::FilesBelow(tablet.Path(folder));
}

// The tests share the pinned clock, the PC folder and the list of waits. Tablets are not members,
// because table-driven tests need a new one per row.
class PDFExporter : public ::testing::Test {
protected:
    // The clock is pinned down to the millisecond because the file name of a new kouji's record is
    // built from it, and a test expects that exact name.
    void SetUp() override { SetNowForTesting(QDateTime(QDate(2024, 3, 5), QTime(9, 58, 30, 123))); }
    // A null QDateTime replaces the pinned time, so the fixed moment does not outlive the test.
    void TearDown() override { SetNowForTesting(QDateTime()); }

    // A drawing on the PC.
    QString Pdf(const QString& name, const QByteArray& bytes) {
        const QString path = FPc.File(name);
        // The name may contain folders, as in "現場/section.pdf", so the parent folder has to exist
        // before the bytes are written.
        QDir().mkpath(ExtractFileDir(path));
        testsupport::WriteFileBytes(path, bytes);
        return path;
    }

    // Runs the exporter to its end and returns its callback calls in order. The exporter gets
    // pointers into items, so the caller's vector must stay unchanged until this returns; a braced
    // list in the call lives long enough. The callback refers to the local reports, so a second
    // run of the same exporter must go through Run again to get a new one.
    std::vector<Reported> Run(TPDFExporter& exporter, const std::vector<TPDFExportItem>& items) {
        std::vector<Reported> reports;
        std::vector<const TPDFExportItem*> pointers;
        for (const TPDFExportItem& item : items)
            pointers.push_back(&item);
        exporter.SetSourceItems(pointers);
        exporter.SetCallBack([&](TPDFExporter* sender, TWPDCallbackType kind, int progress) {
            EXPECT_EQ(sender, &exporter);
            reports.push_back({kind, progress});
        });
        // The wait is only recorded, not slept, so tests stay quick and can check how long the
        // exporter asked to pause.
        exporter.SetWaitProc([&](unsigned ms) { FWaited.push_back(ms); });
        // Reaching the end is not success: runs that fail in setup pass this check too. Callers
        // judge the outcome by the flags, counters and reports.
        EXPECT_TRUE(testsupport::RunToEnd(exporter));
        return reports;
    }

    // Sets both the name and the id whatever the generation. The third generation finds its kouji
    // folder by the id, as eight digits (42 gives "00000042"), the second by the name. A new kouji
    // is aimed at with id 0.
    static void Aim(TPDFExporter& exporter, const TabletAppSimulator& tablet, const QString& kouji, int32_t id) {
        exporter.SetDevicePnpId(tablet.PnpId());
        exporter.SetIsTarvisolPad3(tablet.Generation() == TabletGeneration::Third);
        exporter.SetKoujiName(kouji);
        exporter.SetPad3KoujiId(id);
    }

    testsupport::IsolatedHome FHome;
    testsupport::TempDir FPc;
    // Grows with each Run of the same test, so a test that checks it per row has to clear it in
    // between.
    std::vector<unsigned> FWaited;
};

// Both separators split the path. A part that is empty, "." or ".." throws, and a trailing
// separator counts as an empty part, so "a\" is refused. The wholly empty path is the exception:
// it gives an empty list without throwing, and the exporter fails that item later.
TEST(PDFExportDestPath, SplitsIntoNamesThatStayBelowTheFolder) {
    const struct {
        const char* Path;
        QStringList Names;
        bool Refused;
    } cases[] = {
        {"plan.pdf", {"plan.pdf"}, false},
        {"現場\\詳細\\plan.pdf", {"現場", "詳細", "plan.pdf"}, false},
        {"a/b.pdf", {"a", "b.pdf"}, false},
        {"", {}, false},
        {"..\\plan.pdf", {}, true},
        {"a\\.\\plan.pdf", {}, true},
        {"a\\\\plan.pdf", {}, true},
        {"a\\", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        if (c.Refused) {
            EXPECT_THROW(TPDFExporter::SplitDestPath(QString::fromUtf8(c.Path)), TPDFExporter::EInnerError);
        } else {
            EXPECT_EQ(TPDFExporter::SplitDestPath(QString::fromUtf8(c.Path)), c.Names);
        }
    }
}

// Planning keeps the first use of a path and numbers later ones before the extension. Names are
// compared without regard to case but keep their own spelling: after "plan.pdf" and "PLAN(1).pdf",
// "Plan.PDF" finds both itself and number 1 taken and becomes "Plan(2).PDF". The folder is part of
// the comparison, so "a.pdf" does not clash with "図面\a.pdf", while "図面/a.pdf" does and comes back
// with a backslash. Paths that SplitDestPath would refuse pass through unchanged and without an
// exception.
TEST(PDFExportDestPath, PlansOneTabletPathPerDrawing) {
    const struct {
        const char* Name;
        QStringList Given;
        QStringList Planned;
    } cases[] = {
        {"different names stay",
         {"plan.pdf", "現場\\plan.pdf", "section.pdf"},
         {"plan.pdf", "現場\\plan.pdf", "section.pdf"}},
        {"one name from two PC folders", {"plan.pdf", "plan.pdf"}, {"plan.pdf", "plan(1).pdf"}},
        {"names that differ in case only meet on the tablet",
         {"plan.pdf", "PLAN.pdf", "Plan.PDF"},
         {"plan.pdf", "PLAN(1).pdf", "Plan(2).PDF"}},
        {"a numbered name already taken",
         {"plan.pdf", "plan(1).pdf", "plan.pdf"},
         {"plan.pdf", "plan(1).pdf", "plan(2).pdf"}},
        {"two PC folders of one name",
         {"図面\\a.pdf", "図面/a.pdf", "図面\\sub\\a.pdf", "a.pdf"},
         {"図面\\a.pdf", "図面\\a(1).pdf", "図面\\sub\\a.pdf", "a.pdf"}},
        {"a refused path stays for its item to fail",
         {"..\\plan.pdf", "", "plan.pdf"},
         {"..\\plan.pdf", "", "plan.pdf"}},
        {"no extension", {"plan", "plan"}, {"plan", "plan(1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TPDFExportItem> items;
        for (const QString& dest : c.Given)
            items.emplace_back(QStringLiteral("/pc/x.pdf"), dest);
        // The pointers are taken only once items is full, because a growing vector would move its
        // elements and leave earlier pointers dangling. PlanDestPaths changes the items through
        // them, so the result is read from items.
        std::vector<TPDFExportItem*> pointers;
        for (TPDFExportItem& item : items)
            pointers.push_back(&item);
        TPDFExporter::PlanDestPaths(pointers);
        QStringList planned;
        for (const TPDFExportItem& item : items)
            planned << item.DestPath();
        EXPECT_EQ(planned, c.Planned);
    }
}

// Sends the same three drawings to each layout. In the second-generation row the "." and "/" of
// the kouji name become full-width characters, so "県道.1/2" stays one folder instead of splitting
// in two at the slash.
TEST_F(PDFExporter, SendsIntoTheDrawingFolderOfEitherLayout) {
    const struct {
        const char* Name;
        TabletGeneration Generation;
        bool PdfFolderThere;
        QString Kouji;
        QString DrawingFolder; // on the tablet
    } cases[] = {
        {"third generation, kouji 42", TabletGeneration::Third, true, QStringLiteral("県道工事"),
         QStringLiteral("tarvisol/kouji/00000042/pdf")},
        {"third generation, pdf folder made", TabletGeneration::Third, false, QStringLiteral("県道工事"),
         QStringLiteral("tarvisol/kouji/00000042/pdf")},
        {"second generation, kouji folder by the full-width rule", TabletGeneration::Second, false,
         QStringLiteral("県道.1/2"), QStringLiteral("DCIM/TarvCamera/.zumen/県道．1／2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator tablet(Tablet(c.Generation));
        if (c.Generation == TabletGeneration::Third) {
            tablet.AddKouji(TabletKouji{.Id = 42, .Name = c.Kouji});
            if (!c.PdfFolderThere)
                tablet.Remove(QStringLiteral("tarvisol/kouji/00000042/pdf"));
        }
        // An older drawing of the same name deep down is replaced.
        tablet.Put(c.DrawingFolder + QStringLiteral("/現場/詳細/detail.pdf"), "%PDF old detail");

        TPDFExporter exporter;
        Aim(exporter, tablet, c.Kouji, 42);
        // The destination alone decides the place on the tablet: section.pdf lies in "現場" on the
        // PC but is sent to "現場\断面".
        const std::vector<TPDFExportItem> items = {
            {Pdf(QStringLiteral("plan.pdf"), "%PDF plan"), QStringLiteral("plan.pdf")},
            {Pdf(QStringLiteral("現場/詳細/detail.pdf"), "%PDF new detail"),
             QStringLiteral("現場\\詳細\\detail.pdf")},
            {Pdf(QStringLiteral("現場/section.pdf"), "%PDF section"), QStringLiteral("現場\\断面\\section.pdf")},
        };
        const std::vector<Reported> reports = Run(exporter, items);

        // Progress is the rounded share of finished items: 1 of 3 gives 33, 2 of 3 gives 67 (66.7
        // rounded up) and 3 of 3 gives 100. The closing report carries 0, not 100.
        EXPECT_EQ(reports, (std::vector<Reported>{{TWPDCallbackType::wctStarted, 0},
                                                  {TWPDCallbackType::wctInterim, 33},
                                                  {TWPDCallbackType::wctInterim, 67},
                                                  {TWPDCallbackType::wctInterim, 100},
                                                  {TWPDCallbackType::wctFinished, 0}}));
        // One pause of 500 ms for the whole run, not one per drawing.
        EXPECT_EQ(FWaited, (std::vector<unsigned>{500}));
        // The rows share the fixture, so without this the next row would find two waits.
        FWaited.clear();
        EXPECT_EQ(exporter.RegistCount(), 3);
        EXPECT_EQ(exporter.ErrorCount(), 0);
        EXPECT_FALSE(exporter.SetupWPDFailed() || exporter.CreatePDFFolderFailed() || exporter.CreateNewKoujiFailed());
        EXPECT_FALSE(exporter.Canceled());
        EXPECT_EQ(FilesBelow(tablet, c.DrawingFolder),
                  (QStringList{"plan.pdf", "現場/断面/section.pdf", "現場/詳細/detail.pdf"}));
        // The path existed before with other bytes, so the file list alone could not show that the
        // drawing was replaced.
        EXPECT_EQ(tablet.Read(c.DrawingFolder + QStringLiteral("/現場/詳細/detail.pdf")), "%PDF new detail");
        EXPECT_EQ(tablet.Read(c.DrawingFolder + QStringLiteral("/plan.pdf")), "%PDF plan");
    }
}

// A drawing counts as registered only when it lies on the tablet: two of one
// name from different PC folders must not replace each other.
TEST_F(PDFExporter, DrawingsOfOneNameFromDifferentFoldersAllReachTheTablet) {
    // Planning is not called here, so this shows that a run numbers the names by itself. The
    // third-generation tablet needs its kouji beforehand; on the second the folder is made during
    // the run.
    for (TabletGeneration generation : {TabletGeneration::Third, TabletGeneration::Second}) {
        SCOPED_TRACE(generation == TabletGeneration::Third ? "third" : "second");
        TabletAppSimulator tablet(Tablet(generation));
        if (generation == TabletGeneration::Third)
            tablet.AddKouji(TabletKouji{.Id = 42, .Name = QStringLiteral("県道工事")});
        const QString folder = generation == TabletGeneration::Third
                                   ? QStringLiteral("tarvisol/kouji/00000042/pdf")
                                   : QStringLiteral("DCIM/TarvCamera/.zumen/県道工事");
        TPDFExporter exporter;
        Aim(exporter, tablet, QStringLiteral("県道工事"), 42);
        // The second and fourth drawings clash with the first and third. The order matters: the
        // earlier item keeps the plain name and the later one gets "(1)".
        Run(exporter, {{Pdf(QStringLiteral("一工区/plan.pdf"), "%PDF first"), QStringLiteral("plan.pdf")},
                       {Pdf(QStringLiteral("二工区/PLAN.pdf"), "%PDF second"), QStringLiteral("PLAN.pdf")},
                       {Pdf(QStringLiteral("一工区/図面/a.pdf"), "%PDF a1"), QStringLiteral("図面\\a.pdf")},
                       {Pdf(QStringLiteral("二工区/図面/a.pdf"), "%PDF a2"), QStringLiteral("図面\\a.pdf")}});
        EXPECT_EQ(exporter.RegistCount(), 4);
        EXPECT_EQ(exporter.ErrorCount(), 0);
        // The list is in character order: capitals come before small letters, and "(" before ".",
        // hence "a(1).pdf" ahead of "a.pdf".
        EXPECT_EQ(FilesBelow(tablet, folder),
                  (QStringList{"PLAN(1).pdf", "plan.pdf", "図面/a(1).pdf", "図面/a.pdf"}));
        EXPECT_EQ(tablet.Read(folder + QStringLiteral("/plan.pdf")), "%PDF first");
        EXPECT_EQ(tablet.Read(folder + QStringLiteral("/PLAN(1).pdf")), "%PDF second");
        EXPECT_EQ(tablet.Read(folder + QStringLiteral("/図面/a.pdf")), "%PDF a1");
        EXPECT_EQ(tablet.Read(folder + QStringLiteral("/図面/a(1).pdf")), "%PDF a2");
    }
}

// Each row breaks one thing that setup depends on. SetupWPDFailed is set in every row;
// CreatePDFFolderFailed is set in addition when the folder for the drawings could not be made, so
// the two flags are not alternatives.
TEST_F(PDFExporter, SetupFailuresEndTheRunBeforeAnyReport) {
    const struct {
        const char* Name;
        TabletGeneration Generation;
        std::function<void(TabletAppSimulator&)> Prepare;
        bool EmptyId;
        // Compared character for character with the log, so the spelling here has to follow the
        // exporter's messages exactly.
        QString Logged;
        bool FolderFailed;
    } cases[] = {
        {"no kouji folder of the id", TabletGeneration::Third, [](TabletAppSimulator&) {}, false,
         QStringLiteral("ESetupWPDError is raised : 00000042 not found."), false},
        {"no kouji root", TabletGeneration::Third,
         [](TabletAppSimulator& t) { t.Remove(QStringLiteral("tarvisol/kouji")); }, false,
         QStringLiteral("ESetupWPDError is raised : kouji not found."), false},
        {"no camera folder", TabletGeneration::Second,
         [](TabletAppSimulator& t) { t.Remove(QStringLiteral("DCIM/TarvCamera")); }, false,
         QStringLiteral("ESetupWPDError is raised : get PhotoFolderId is failed."), false},
        {"pdf folder cannot be made", TabletGeneration::Third,
         [](TabletAppSimulator& t) {
             // The kouji has to exist, or the run would already end at the search for "00000042".
             // Its pdf folder is then removed so that the exporter must create one and meets the
             // fault.
             t.AddKouji(TabletKouji{.Id = 42, .Name = QStringLiteral("k")});
             t.Remove(QStringLiteral("tarvisol/kouji/00000042/pdf"));
             t.Device()->AddFault({.Operation = TFolderDeviceOperation::CreateFolder});
         },
         false, QStringLiteral("ECreatePDFolderError is raised : creaet \"pdf\" folder is failed."), true},
        {"drawings folder cannot be made", TabletGeneration::Second,
         [](TabletAppSimulator& t) { t.Device()->AddFault({.Operation = TFolderDeviceOperation::CreateFolder}); },
         false, QStringLiteral("ECreatePDFolderError is raised : creaet PDFFolder is failed."), true},
        {"no device id", TabletGeneration::Third, [](TabletAppSimulator&) {}, true,
         QStringLiteral("ESetupWPDError is raised : DevicePnpId is empty."), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::ScopedLog log;
        TabletAppSimulator tablet(Tablet(c.Generation));
        c.Prepare(tablet);
        TPDFExporter exporter;
        Aim(exporter, tablet, QStringLiteral("県道工事"), 42);
        // Has to follow Aim, which sets the tablet's real id.
        if (c.EmptyId)
            exporter.SetDevicePnpId(QString());
        const std::vector<Reported> reports = Run(exporter, {{Pdf("plan.pdf", "%PDF"), "plan.pdf"}});
        // Not even a started or finished report arrives, so a caller that waits for wctFinished
        // alone would not notice this end. The flags tell it.
        EXPECT_TRUE(reports.empty());
        EXPECT_TRUE(exporter.SetupWPDFailed());
        EXPECT_EQ(exporter.CreatePDFFolderFailed(), c.FolderFailed);
        EXPECT_FALSE(exporter.CreateNewKoujiFailed());
        EXPECT_EQ(exporter.RegistCount(), 0);
        const QStringList entries = log.Entries();
        // One failure leaves two log entries, the first from setup and the second from the run as
        // a whole.
        EXPECT_TRUE(entries.contains(QStringLiteral("TPDFExporter\tSetupWPD is failed. (") + c.Logged + u')'))
            << entries.join(u'\n').toStdString();
        // The second entry has the same text with other punctuation: "ESetupWPDError is raised :
        // 00000042 not found." becomes "ESetupWPDError is raised. 00000042 not found. )" at its
        // end. The replacement works on a copy because QString::replace changes the string in
        // place and the row is const.
        EXPECT_TRUE(entries.contains(QStringLiteral("TPDFExporter\tfailed. (") +
                                     QString(c.Logged).replace(QStringLiteral(" is raised : "),
                                                               QStringLiteral(" is raised. ")) +
                                     QStringLiteral(" )")))
            << entries.join(u'\n').toStdString();
    }
}

// The exporter announces the new kouji by putting a record file into the tablet's import folder,
// then sends the drawings in the same run.
TEST_F(PDFExporter, NewKoujiOnTheSecondGenerationGoesThroughItsImportFolder) {
    TabletAppSimulator tablet(Tablet(TabletGeneration::Second));
    // The import folder must already be on the tablet. The exporter does not create it, and
    // without it the run fails, as the next test shows.
    tablet.MakeFolder(QStringLiteral("DCIM/TarvCamera/.template/.inport"));
    TPDFExporter exporter;
    Aim(exporter, tablet, QStringLiteral("新規工事"), 0);
    exporter.SetNewKouji(true);
    exporter.SetCompanyName(QStringLiteral("モルヴィ建設"));
    Run(exporter, {{Pdf("plan.pdf", "%PDF"), "plan.pdf"}});

    EXPECT_FALSE(exporter.CreateNewKoujiFailed());
    EXPECT_EQ(exporter.RegistCount(), 1);
    // The pinned time 2024-03-05 09:58:30.123 gives the name "20240305-095830-123".
    const QString record = QStringLiteral("DCIM/TarvCamera/.template/.inport/20240305-095830-123.kd");
    // An ASSERT, because the checks below load this file and mean nothing without it.
    ASSERT_EQ(tablet.Names(QStringLiteral("DCIM/TarvCamera/.template/.inport")),
              QStringList{"20240305-095830-123.kd"});
    TKokubanDataItem sent;
    sent.LoadFromFile(tablet.Path(record));
    EXPECT_EQ(sent.KokubanType(), 2);
    EXPECT_EQ(sent.KoujiName(), QStringLiteral("新規工事"));
    EXPECT_EQ(sent.CompanyName(), QStringLiteral("モルヴィ建設"));
    // The PC keeps its copy as ".bak".
    EXPECT_EQ(QDir(GetKoujiDataFolder(QStringLiteral("新規工事"))).entryList(QDir::Files),
              QStringList{"20240305-095830-123.bak"});
    // Nothing in this test made the folder "新規工事" under ".zumen", so the run created it along with
    // the drawing.
    EXPECT_EQ(tablet.Read(QStringLiteral("DCIM/TarvCamera/.zumen/新規工事/plan.pdf")), "%PDF");
}

// When the kouji cannot be made, the run ends before a drawing is sent. On the third generation
// SetNewKouji is refused outright, since the exporter cannot make koujis there.
TEST_F(PDFExporter, NewKoujiFailuresSendNothing) {
    const struct {
        const char* Name;
        TabletGeneration Generation;
        QString Logged;
    } cases[] = {
        {"second generation without import folder", TabletGeneration::Second,
         QStringLiteral("CreateNewKouji is failed. (ECreateNewKoujiError is raised : get TemplateFolderId is failed.)")},
        {"third generation: its koujis are made on the tablet", TabletGeneration::Third,
         QStringLiteral("CreateNewKouji is failed. (ECreateNewKoujiError is raised : a new kouji cannot be made on a "
                        "third-generation tablet: its koujis are made on the tablet.)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::ScopedLog log;
        TabletAppSimulator tablet(Tablet(c.Generation));
        TPDFExporter exporter;
        Aim(exporter, tablet, QStringLiteral("新規工事"), 0);
        exporter.SetNewKouji(true);
        const std::vector<Reported> reports = Run(exporter, {{Pdf("plan.pdf", "%PDF"), "plan.pdf"}});
        EXPECT_TRUE(reports.empty());
        EXPECT_TRUE(exporter.CreateNewKoujiFailed());
        // A failed new kouji has its own flag and does not count as a setup failure, so the two
        // can be told apart.
        EXPECT_FALSE(exporter.SetupWPDFailed());
        EXPECT_EQ(exporter.RegistCount(), 0);
        EXPECT_TRUE(log.Entries().contains(QStringLiteral("TPDFExporter\t") + c.Logged))
            << log.Entries().join(u'\n').toStdString();
        // Both layouts are checked in each row, so the rows need no expected folder of their own.
        EXPECT_FALSE(tablet.Exists(QStringLiteral("DCIM/TarvCamera/.zumen/新規工事/plan.pdf")));
        EXPECT_TRUE(FilesBelow(tablet, QStringLiteral("tarvisol/kouji")).isEmpty());
    }
}

// The second of three drawings is missing on the PC. With 64 GiB the run goes on: two registered,
// one error. With half a GiB the free space is under the 1 GiB limit, so the run stops there and
// the untried c.pdf counts as an error too: one registered, two errors. The limit matters only
// after a failure, as a.pdf is still sent to the small tablet.
TEST_F(PDFExporter, AFailedItemStopsTheRunOnlyWhenTheTabletIsFull) {
    const struct {
        const char* Name;
        uint64_t Capacity;
        int Regist, Errors;
        QStringList Sent;
    } cases[] = {
        {"room left: the rest is sent", 64 * GiB, 2, 1, {"a.pdf", "c.pdf"}},
        {"under 1 GiB free: the rest counts as failed", GiB / 2, 1, 2, {"a.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::ScopedLog log;
        TabletAppSimulator tablet(Tablet(TabletGeneration::Third, c.Capacity));
        tablet.AddKouji(TabletKouji{.Id = 7, .Name = QStringLiteral("k")});
        TPDFExporter exporter;
        Aim(exporter, tablet, QStringLiteral("k"), 7);
        // b.pdf was chosen, then deleted before the send.
        const std::vector<TPDFExportItem> items = {
            {Pdf("a.pdf", "%PDF a"), "a.pdf"}, {FPc.File("b.pdf"), "b.pdf"}, {Pdf("c.pdf", "%PDF c"), "c.pdf"}};
        const std::vector<Reported> reports = Run(exporter, items);
        EXPECT_EQ(exporter.RegistCount(), c.Regist);
        EXPECT_EQ(exporter.ErrorCount(), c.Errors);
        EXPECT_EQ(tablet.Names(QStringLiteral("tarvisol/kouji/00000007/pdf")), c.Sent);
        // A run cut short by lack of space still ends with the finished report, unlike one that
        // fails in setup.
        EXPECT_EQ(reports.back(), (Reported{TWPDCallbackType::wctFinished, 0}));
        EXPECT_TRUE(log.Entries().contains(QStringLiteral("TPDFExporter\tEInnerError is raised.(") + FPc.File("b.pdf") +
                                           QStringLiteral(" is not exists.)")));
    }
}

// A drawing already on the tablet must survive whatever breaks while it is being replaced. The
// rows make the send, the confirmation and the renaming fail in turn, and in one the device
// disappears.
TEST_F(PDFExporter, AFailedReplacementKeepsTheTabletsDrawing) {
    const TFolderDeviceFault keepsNames{.Operation = TFolderDeviceOperation::RenameObject};
    const struct {
        const char* Name;
        std::vector<TFolderDeviceFault> Faults;
        bool Vanishes;
    } cases[] = {
        {"the send breaks off", {{.Operation = TFolderDeviceOperation::CreateObject, .Times = 1, .AfterBytes = 4}}, false},
        {"the tablet is unplugged mid-send",
         {{.Operation = TFolderDeviceOperation::CreateObject, .AfterBytes = 4, .Vanish = true}}, true},
        {"the tablet does not confirm the drawing", {{.Operation = TFolderDeviceOperation::CommitObject, .Times = 1}}, false},
        {"the new drawing cannot take its name",
         {{.Operation = TFolderDeviceOperation::RenameObject, .AfterCalls = 2, .Times = 1}}, false},
        // A tablet that keeps the names it was given could get the drawing
        // only by a send under its own name, after the old one is gone.
        {"a tablet that keeps its names", {keepsNames}, false},
        {"a tablet that keeps its names, and a send breaks off",
         {keepsNames, {.Operation = TFolderDeviceOperation::CreateObject, .AfterCalls = 2, .Times = 1, .AfterBytes = 4}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The small capacity makes the first failure end the run. With more room, more.pdf could
        // still be sent once a fault with Times = 1 is used up, and the counts would differ from
        // row to row.
        TabletAppSimulator tablet(Tablet(TabletGeneration::Third, GiB / 2));
        tablet.AddKouji(TabletKouji{.Id = 7, .Name = QStringLiteral("k")});
        const QString folder = QStringLiteral("tarvisol/kouji/00000007/pdf");
        tablet.Put(folder + QStringLiteral("/plan.pdf"), "%PDF the drawing on the tablet");
        // The buffer is as small as the faults' AfterBytes, so a send breaks off after "%PDF",
        // with most of the drawing still to come.
        tablet.Device()->SetBufferSize(4);
        // Added after the old drawing is in place, so that the preparation cannot run into them.
        for (const TFolderDeviceFault& fault : c.Faults)
            tablet.Device()->AddFault(fault);

        TPDFExporter exporter;
        Aim(exporter, tablet, QStringLiteral("k"), 7);
        const std::vector<Reported> reports =
            Run(exporter, {{Pdf("plan.pdf", "%PDF the new drawing from the PC"), "plan.pdf"},
                           {Pdf("more.pdf", "%PDF more"), "more.pdf"}});
        // Neither drawing is registered: the first fails and the second is counted as failed
        // without being tried.
        EXPECT_EQ(exporter.RegistCount(), 0);
        EXPECT_EQ(exporter.ErrorCount(), 2);
        EXPECT_EQ(reports.back(), (Reported{TWPDCallbackType::wctFinished, 0}));
        // Whatever broke, the drawing is the old one and nothing else carries its name.
        EXPECT_EQ(tablet.Read(folder + QStringLiteral("/plan.pdf")), "%PDF the drawing on the tablet");
        // Names with a leading dot are hidden on Unix, so without QDir::Hidden the partial files
        // would escape this check. Such leftovers are allowed, but only under the
        // ".tarvisol-sending-" prefix, never under a name that looks like a drawing.
        for (const QString& name : QDir(tablet.Path(folder)).entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(name == u"plan.pdf" || name.startsWith(u".tarvisol-sending-")) << name.toStdString();
        // The simulator's folder can still be read after the device is gone, which is why the
        // checks above work in the unplugged row as well.
        EXPECT_EQ(tablet.Device()->IsPresent(), !c.Vanishes);
    }
}

// Both refusals end the run with a text in FailedMsg.
TEST_F(PDFExporter, RefusesAMissingCallbackOrNoItems) {
    TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
    tablet.AddKouji(TabletKouji{.Id = 7, .Name = QStringLiteral("k")});
    {
        TPDFExporter exporter;
        Aim(exporter, tablet, QStringLiteral("k"), 7);
        // Starts the exporter without Run, which would set a callback. No items are set either, so
        // the message also shows that the callback is checked first.
        EXPECT_TRUE(testsupport::RunToEnd(exporter));
        EXPECT_EQ(exporter.FailedMsg(), QStringLiteral("EInnerError is raised. Callback is not assigned."));
    }
    {
        TPDFExporter exporter;
        Aim(exporter, tablet, QStringLiteral("k"), 7);
        // Run sets a callback, so this time the empty list is what stops the exporter, before any
        // report.
        const std::vector<Reported> reports = Run(exporter, {});
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(exporter.FailedMsg(), QStringLiteral("EInnerError is raised. SourceFiles is empty."));
    }
}

// A bad destination fails its own item and leaves the others alone.
TEST_F(PDFExporter, HostileDestinationsStayOnTheirItem) {
    testsupport::ScopedLog log;
    TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
    tablet.AddKouji(TabletKouji{.Id = 7, .Name = QStringLiteral("k")});
    TPDFExporter exporter;
    Aim(exporter, tablet, QStringLiteral("k"), 7);
    const QString pdf = Pdf("plan.pdf", "%PDF");
    // From "tarvisol/kouji/00000007/pdf" the three ".." would lead up to "tarvisol", and the
    // drawing would end up as "connect/action_start.json" there. The empty path passes
    // SplitDestPath but names no file. The third item shows that two errors in a row do not stop
    // the run while there is room.
    Run(exporter, {{pdf, "..\\..\\..\\connect\\action_start.json"}, {pdf, ""}, {pdf, "ok\\plan.pdf"}});
    EXPECT_EQ(exporter.RegistCount(), 1);
    EXPECT_EQ(exporter.ErrorCount(), 2);
    // Lists everything below "tarvisol", not just the pdf folder, so a file that landed outside it
    // would show up here.
    EXPECT_EQ(FilesBelow(tablet, QStringLiteral("tarvisol")),
              (QStringList{"device/deviceInfo", "kouji/00000007/pdf/ok/plan.pdf", "koujidata.json"}));
    EXPECT_TRUE(log.Entries().contains(QStringLiteral("TPDFExporter\tEInnerError is raised.(dest path is empty.)")));
}

} // namespace
