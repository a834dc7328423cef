// The third-generation export: one JSON file with every board and the
// organize tree, sent with its pictures between the claim and the result
// files; the app (the stand-in) imports the file the result names.

#include "kokuban_export/UnitKokubanExporter2.h"

#include "WPD/WPDStorage.h"
#include "album/UnitKoujiMaster.h"
#include "foundation/UnitAppConfig.h"
#include "kokuban_export/UnitKoujiMasterKokuban.h"
#include "padlink/UnitPad3Utils.h"
#include "platform/Json.h"

#include "ExportTestSupport.h"
#include "ScopedLog.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include "standins/TabletAppSimulator.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using exporttest::FixedClock;
using exporttest::GiB;
using exporttest::MiB;
using standins::TabletAppSimulator;
using standins::TabletEventKind;
using standins::TabletGeneration;

// The tests here run the exporter against a simulated tablet whose app acts when the test calls
// `Step` or `RunUntilIdle`, so both sides of the exchange advance in a known order. A test fixes
// the clock first, since file names, claim limits and registration times derive from it. Then come
// the tablet, the boards and the exporter, which `Prepare` connects to each other. After `Execute`
// the test compares the reports, the exporter's results, the files on the tablet and the events
// the simulator recorded. A board's `Modified` flag tells whether it still has to be sent.
const QString Connect = QStringLiteral("tarvisol/connect");
const QDate Day(2024, 3, 5);

using Reported = exporttest::Reported<TWPDCallbackType>;

using exporttest::EventNames;

class KokubanExporter2Test : public exporttest::ExportTest {
protected:
    void SetUp() override {
        // The storage helpers wait through this hook. With an empty function their waits take no
        // real time, and they don't move the fixed clock either; a test that needs time to pass
        // calls `Advance`.
        TWPDStorageUtils::SetSleepProcForTesting([](unsigned) {});
    }
    // The hook belongs to the process, not to the fixture. Left in place, the empty function would
    // also serve tests that run after this one.
    void TearDown() override { TWPDStorageUtils::SetSleepProcForTesting({}); }

    // The export wants 2 GiB to stay free beside its files, so the default capacity leaves about 1
    // MiB for the files themselves. A test with more than one tablet gives each its own serial to
    // keep their device ids apart.
    static std::unique_ptr<TabletAppSimulator> Pad3Tablet(uint64_t capacity = 2 * GiB + MiB,
                                                          const QString& serial = "PAD3") {
        standins::TabletDescription description = exporttest::Tablet(TabletGeneration::Third, capacity);
        description.Serial = serial;
        auto tablet = std::make_unique<TabletAppSimulator>(description);
        // The exporter finds this entry by name and reference number together. Its company differs
        // from the one `Prepare` enters, so a test can tell from the company alone whether the
        // entry was matched.
        tablet->AddKouji({.Id = 1,
                          .Name = QStringLiteral("現場A"),
                          .CompanyName = QStringLiteral("会社X"),
                          .CalsReferenceNumber = 0,
                          .IsDate = false,
                          .IsCompany = true});
        return tablet;
    }

    // The exporter reports into `reports`, and the app looks at its folder at every report.
    static void Prepare(TKokubanExporter2& exporter, TabletAppSimulator& tablet,
                        const std::vector<std::unique_ptr<TKokubanData>>& entries,
                        std::vector<Reported>& reports) {
        exporter.SetDevicePnpId(tablet.PnpId());
        exporter.SetKoujiName(QStringLiteral("現場A"));
        exporter.SetCompanyName(QStringLiteral("入力会社"));
        // The exporter gets plain pointers to the boards, so `entries` must outlive the run. It
        // also writes to them: the registration date is set during the export and `Modified` is
        // cleared for a board that was sent.
        exporter.SetKokubanData(exporttest::EntryList(entries));
        exporter.SetCallback(
            [&reports, &tablet](TKokubanExporter2*, TWPDCallbackType type, int progress, int total) {
                reports.push_back({type, progress, total});
                // Without this step the app would first look at its folder after the export had
                // ended, and would never see a claim while files are still being sent.
                tablet.Step();
            });
    }

    // The connect folder's names, leaving out sends still on their way.
    static QStringList ConnectNames(const TabletAppSimulator& tablet) {
        return exporttest::SentNames(tablet, Connect);
    }

    static QStringList WorkFolders() {
        // Hidden names are listed too, so a work folder starting with a dot would also show up.
        // Tests expect an empty list after success, failure and cancelling alike.
        return QDir(GetAppTempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // The whole result file of an export that failed or was cancelled after its claim. It names no
    // boards file, so the app has nothing to import but needn't wait for the claim to lapse.
    static const QByteArray FailureResume;

    testsupport::IsolatedHome FHome;
};

const QByteArray KokubanExporter2Test::FailureResume =
    R"({"version":1,"data":{"result":"failure","kokubandata":""}})";

// The items of a type-0 board: kouji name, remark, company and date.
QString Items(const QString& kouji, const QString& remark) {
    return R"("items":[{"i":0,"k":"KoujiName","ty":"koujiName","ft":"\u5DE5\u4E8B\u540D","t":"\u5DE5\u4E8B\u540D","tHA":0,"tVA":0,"v":")" +
           kouji +
           R"(","vHA":0,"vVA":0},{"i":1,"k":"KoujiComment","ty":"comment","ft":"","t":"","tHA":0,"tVA":0,"v":")" +
           remark +
           R"(","vHA":0,"vVA":0},{"i":2,"k":"KoujiCompany","ty":"company","ft":"\u65BD\u5DE5\u8005","t":"\u65BD\u5DE5\u8005","tHA":0,"tVA":0,"v":"","vHA":0,"vVA":0},{"i":3,"k":"date","ty":"date","ft":"\u64AE\u5F71\u65E5","t":"\u64AE\u5F71\u65E5","tHA":0,"tVA":0,"v":"","vHA":0,"vVA":0}])";
}

TEST_F(KokubanExporter2Test, SendsBoardsBetweenClaimAndResult) {
    for (const exporttest::TabletApp& app : exporttest::TabletApps) {
        SCOPED_TRACE(app.Name);
        // The two runs happen at 11:00 and 12:00, so their file names differ. The hour has two
        // digits in both cases and can be pasted straight into the expected names and dates.
        const int hourNumber = 11 + app.Index;
        FixedClock clock(QDateTime(Day, QTime(hourNumber, 0, 0)));
        const QString hour = QString::number(hourNumber);
        auto tablet = Pad3Tablet();
        tablet->Behaviour().LeavesFilesAlone = app.LeavesFilesAlone;
        std::vector<std::unique_ptr<TKokubanData>> entries;
        // Boards one and three have a picture, board two has none. Picture numbers count pictures,
        // not boards, so the third board's picture becomes 0002, and each picture keeps its own
        // extension.
        entries.push_back(Entry("one", Picture("p1.png", "P1")));
        entries.push_back(Entry(QString("a") + QChar(1) + "b\tc" + QChar(0x1F) + "d/\"e\""));
        entries.push_back(Entry("three", Picture("p3.jpg", "P3")));

        std::vector<Reported> reports;
        TKokubanExporter2 exporter;
        Prepare(exporter, *tablet, entries, reports);
        // The faithful app's run goes on the thread.
        if (!app.LeavesFilesAlone)
            ASSERT_TRUE(testsupport::RunToEnd(exporter));
        else
            exporter.Execute();
        tablet->RunUntilIdle();

        // Progress is a rounded percentage that runs twice. The first pass counts the three boards
        // being built: 1/3 gives 33, 2/3 gives 67. A report of 0 then opens the send, which counts
        // files: two pictures and the JSON file, again three. The last number stays the board
        // count throughout.
        EXPECT_EQ(reports, (std::vector<Reported>{{TWPDCallbackType::wctStarted, 0, 3},
                                                  {TWPDCallbackType::wctInterim, 33, 3},
                                                  {TWPDCallbackType::wctInterim, 67, 3},
                                                  {TWPDCallbackType::wctInterim, 100, 3},
                                                  {TWPDCallbackType::wctInterim, 0, 3},
                                                  {TWPDCallbackType::wctInterim, 33, 3},
                                                  {TWPDCallbackType::wctInterim, 67, 3},
                                                  {TWPDCallbackType::wctInterim, 100, 3},
                                                  {TWPDCallbackType::wctFinished, 0, 3}}));
        EXPECT_EQ(exporter.ErrorMessage(), "");
        EXPECT_TRUE(exporter.Connected());
        EXPECT_EQ(exporter.RegistCount(), 3);
        EXPECT_EQ(exporter.ErrorCount(), 0);
        // The tablet's kouji list gives the company and the flags.
        EXPECT_EQ(exporter.CompanyName(), "会社X");
        EXPECT_TRUE(exporter.ShowCompany());
        EXPECT_FALSE(exporter.ShowDate());

        // Picture names start with the time as yyMMddHHmmss, followed by a four-digit number:
        // 240305110000 and 0001 at 11:00. The JSON file uses the four-digit year, as in
        // kokuban_20240305110000.json.
        const QString head = "240305" + hour + "0000";
        const QString json = "kokuban_20240305" + hour + "0000.json";
        // The faithful app takes the claim and the result in once it has read the result.
        const QStringList handshake = app.LeavesFilesAlone
                                          ? QStringList{"action_resume.json", "action_start.json"}
                                          : QStringList{};
        EXPECT_EQ(ConnectNames(*tablet), (QStringList{head + "0001.png", head + "0002.jpg"} + handshake +
                                          QStringList{json}));
        const auto claims = tablet->Events(TabletEventKind::Claim);
        const auto results = tablet->Events(TabletEventKind::Resume);
        // These have to be ASSERTs, as the lines below index the first element, which is undefined
        // on an empty vector. A failure here leaves the test function, so the second app isn't
        // tried either.
        ASSERT_EQ(claims.size(), 1u);
        ASSERT_EQ(results.size(), 1u);
        // The claim is good for five minutes from the moment it is made: at 11:00:00 the limit
        // reads 20240305110500.
        EXPECT_EQ(claims[0].Bytes,
                  R"({"version":1,"limitDate":"20240305)" + hour.toUtf8() + R"(0500","type":"import"})");
        EXPECT_EQ(results[0].Bytes,
                  R"({"version":1,"data":{"result":"success","kokubandata":")" + json.toUtf8() + R"("}})");
        EXPECT_EQ(tablet->Read(Connect + "/" + head + "0001.png"), "P1");
        EXPECT_EQ(tablet->Read(Connect + "/" + head + "0002.jpg"), "P3");

        // Each board got its own registration time: the clock's, or just after
        // the last one handed out in this process.
        QStringList at;
        // The dates are read back after the export because it sets them itself. Their exact value
        // depends on what was handed out before in this process, so the expected JSON is built
        // from the real values.
        for (const auto& entry : entries)
            at << QString::number(DateTimeToJstUnixMSec(entry->KokubanDataItem()->RegistDate()));
        EXPECT_GE(DateTimeToJstUnixMSec(entries[0]->KokubanDataItem()->RegistDate()),
                  DateTimeToJstUnixMSec(Now()));
        EXPECT_LT(entries[0]->KokubanDataItem()->RegistDate(), entries[1]->KokubanDataItem()->RegistDate());
        const QString kouji = R"(\u73FE\u5834A)";
        // No class tree was given to this exporter, so the document has the kouji with one class
        // below it. The same class text appears as entry 1 of each board and as the node with `t`
        // 1 in the tree.
        const QString sOI = R"("sOI":{"1":"\u5DE5\u4E8B"})";
        // The whole document is compared as text, so the order of the fields and the escaping
        // count as well. A board without a picture has no `img` field at all, rather than an empty
        // list.
        const QString expected =
            R"({"version":1,"koujiName":")" + kouji +
            R"(","companyName":"\u4F1A\u793EX","calsReferenceNumber":0,)" +
            R"("isCompany":true,"isDate":false,"photoClassificationPosition":"upper","kokuban_a":[)" +
            R"({"type":0,"color":0,"fSize":1,"cAt":)" + at[0] + R"(,"uAt":)" + at[0] + "," +
            Items(kouji, "one") + "," + sOI + R"(,"img":[{"fName":")" + head +
            R"(0001.png","hA":1,"vA":1}]},)" + R"({"type":0,"color":0,"fSize":1,"cAt":)" + at[1] +
            R"(,"uAt":)" + at[1] + "," + Items(kouji, R"(a\u0001b\tc\u001Fd\/\"e\")") + "," + sOI + "}," +
            R"({"type":0,"color":0,"fSize":1,"cAt":)" + at[2] + R"(,"uAt":)" + at[2] + "," +
            Items(kouji, "three") + "," + sOI + R"(,"img":[{"fName":")" + head +
            R"(0002.jpg","hA":1,"vA":1}]}],)" + R"("organizeInfo":{"t":0,"v":")" + kouji +
            R"(","c":[{"t":1,"v":"\u5DE5\u4E8B"}]}})";
        EXPECT_EQ(tablet->Read(Connect + "/" + json).toStdString(), expected.toStdString());

        // The app imported the file once. The faithful app took the claim in
        // with the result, so the tablet is free; a claim left there keeps it
        // busy until it lapses.
        const auto imports = tablet->Events(TabletEventKind::Import);
        ASSERT_EQ(imports.size(), 1u);
        EXPECT_EQ(imports[0].Name, json);
        EXPECT_EQ(imports[0].Bytes, expected.toUtf8());
        EXPECT_EQ(EventNames(tablet->Events(TabletEventKind::Resume)), QStringList{"success"});
        EXPECT_EQ(TPad3Utils::PadIsWorking(tablet->PnpId(), false), app.LeavesFilesAlone);

        // The pictures and the JSON file are prepared in a work folder on the PC, which must be
        // gone once the export ends.
        EXPECT_TRUE(WorkFolders().isEmpty());
        for (const auto& entry : entries)
            EXPECT_FALSE(entry->Modified());
    }
}

// Without boards of its own the export takes the boards of the selected
// classes that have no selected class below them.
TEST_F(KokubanExporter2Test, SendsTheBoardsOfTheSelectedClasses) {
    FixedClock clock(QDateTime(Day, QTime(13, 0, 0)));
    auto tablet = Pad3Tablet();
    // The arguments are the node's id, its parent's id and its name. Below the selected root are K
    // (selected) with A (selected) and B (not selected), and X (not selected).
    auto root = std::make_unique<TKoujiMasterItem>(1, 0, QStringLiteral("現場A"));
    root->SetSelected(true);
    auto addNode = [](TKoujiMasterItem& parent, int32_t id, const QString& name, bool selected) {
        auto node = std::make_unique<TKoujiMasterItem>(id, parent.Id(), name);
        node->SetSelected(selected);
        // The pointer has to be read before `AddChild`, which takes the `unique_ptr` by reference,
        // so `node` may no longer hold the object afterwards. The check is an EXPECT because an
        // ASSERT can't be used in a lambda that returns a value.
        TKoujiMasterItem* raw = node.get();
        EXPECT_TRUE(parent.AddChild(node));
        return raw;
    };
    TKoujiMasterItem* kubun = addNode(*root, 2, "K", true);
    TKoujiMasterItem* chosen = addNode(*kubun, 3, "A", true);
    TKoujiMasterItem* left = addNode(*kubun, 4, "B", false);
    addNode(*root, 5, "X", false);
    // A is selected and has nothing selected below it, so its board goes. B's board stays out
    // because B isn't selected. K is selected but has A below it, so K doesn't count as a class to
    // take boards from.
    chosen->AddData(std::make_unique<TKoujiMasterKokubanData>(exporttest::MakeBoard(0, "現場A", "chosen")));
    left->AddData(std::make_unique<TKoujiMasterKokubanData>(exporttest::MakeBoard(0, "現場A", "left")));

    std::vector<Reported> reports;
    TKokubanExporter2 exporter;
    // The empty entry list is what makes the exporter turn to the class tree set below.
    Prepare(exporter, *tablet, {}, reports);
    exporter.SetCalsReferenceNumber(25);
    // The exporter gets a plain pointer. The test keeps the tree, which is declared before the
    // exporter and so outlives it.
    exporter.SetKoujiMasterRoot(root.get());
    exporter.SetPhotoClassificationLower(true);
    exporter.Execute();
    tablet->RunUntilIdle();

    // The total is 2 although one board is registered, so on this path the total can't be read as
    // the number of boards sent.
    EXPECT_EQ(reports.front(), (Reported{TWPDCallbackType::wctStarted, 0, 2}));
    EXPECT_EQ(reports.back(), (Reported{TWPDCallbackType::wctFinished, 0, 2}));
    EXPECT_EQ(exporter.RegistCount(), 1);
    // Another reference number: the kouji list entry is not this kouji.
    EXPECT_EQ(exporter.CompanyName(), "入力会社");
    EXPECT_FALSE(exporter.ShowCompany());
    const auto imports = tablet->Events(TabletEventKind::Import);
    ASSERT_EQ(imports.size(), 1u);
    const auto document = ParseJSONObject(imports[0].Bytes);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->GetValue("photoClassificationPosition")->Value(), "lower");
    EXPECT_EQ(document->GetValue("calsReferenceNumber")->Value(), "25");
    // The selection limits the boards but not the tree: B and X are in `organizeInfo` although
    // they weren't selected. `t` is the depth, with 0 for the kouji, 1 for K and X, and 2 for A
    // and B.
    EXPECT_EQ(
        document->GetObject("organizeInfo")->ToJSON(),
        R"({"t":0,"v":"\u73FE\u5834A","c":[{"t":1,"v":"K","c":[{"t":2,"v":"A"},{"t":2,"v":"B"}]},{"t":1,"v":"X"}]})");
    const TJSONArray* boards = document->GetArray("kokuban_a");
    ASSERT_EQ(boards->Count(), 1);
    // A board lists the path to its class by depth, starting below the root: K under 1 and A under
    // 2. The kouji's own name isn't part of it.
    EXPECT_EQ(dynamic_cast<TJSONObject*>(boards->Items(0))->GetObject("sOI")->ToJSON(),
              R"({"1":"K","2":"A"})");
}

TEST_F(KokubanExporter2Test, BoardAndTreeObjects) {
    FixedClock clock(QDateTime(Day, QTime(13, 5, 0)));
    // Six organize texts: the sixth is the picture title, the first five the selected texts.
    auto board = exporttest::MakeBoard(0, "K", "r");
    // The empty last argument means the board has no picture, so `img` must be missing. Of the
    // seven texts, `6f` becomes `pt`, `1a` to `5e` fill `sOI`, and `7g` doesn't appear in the
    // expected ending.
    const auto object =
        TKokubanExporter2::BoardObject(*board, {"1a", "2b", "3c", "4d", "5e", "6f", "7g"}, "");
    const QString json = object->ToJSON();
    EXPECT_TRUE(json.endsWith(R"(,"pt":"6f","sOI":{"1":"1a","2":"2b","3":"3c","4":"4d","5":"5e"}})"))
        << json.toStdString();
    EXPECT_FALSE(json.contains("\"img\""));

    auto root = std::make_unique<TKoujiMasterItem>(1, 0, "R");
    auto a = std::make_unique<TKoujiMasterItem>(2, 1, "A");
    auto b = std::make_unique<TKoujiMasterItem>(3, 1, "B");
    auto b1 = std::make_unique<TKoujiMasterItem>(4, 3, "B1");
    a->SetSelected(true);
    // B is not selected while its child B1 is. With `SelectedOnly` the tree leaves out B and B1
    // with it: an unselected node hides its whole branch, whatever is selected below.
    b->SetSelected(false);
    b1->SetSelected(true);
    // Taken before B goes to the root, since `b` may be empty after `AddChild` and B1 still has to
    // be added under B.
    TKoujiMasterItem* bRaw = b.get();
    root->AddChild(a);
    root->AddChild(b);
    bRaw->AddChild(b1);
    struct Case {
        bool SelectedOnly;
        const char* Json;
    } cases[] = {
        {false, R"({"t":0,"v":"R","c":[{"t":1,"v":"A"},{"t":1,"v":"B","c":[{"t":2,"v":"B1"}]}]})"},
        {true, R"({"t":0,"v":"R","c":[{"t":1,"v":"A"}]})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKokubanExporter2::TreeObject(*root, c.SelectedOnly)->ToJSON(), c.Json);
}

TEST_F(KokubanExporter2Test, KoujiListGivesCompanyAndFlags) {
    // Each case gives the tablet another kouji list and says which company and flags the document
    // must carry. A list that is missing or can't be used doesn't stop the export: the entered
    // company is used, both flags are false and the reason is logged.
    struct Case {
        const char* Name;
        // An empty string differs from nullopt: it puts an empty file on the tablet, and the two
        // are logged with different messages.
        std::optional<QByteArray> KoujiData; // nullopt: no file
        QString Company;
        bool IsCompany;
        bool IsDate;
        QString Logged;
    } cases[] = {
        {"matching entry",
         R"({"kouji":[{"name":"現場A","calsReferenceNumber":7,"companyName":"Y","isCompany":false,"isDate":true},)"
         R"({"name":"現場A","calsReferenceNumber":0,"companyName":"Z","isCompany":true,"isDate":true}]})",
         "Z", true, true, ""},
        {"same name, other reference number",
         R"({"kouji":[{"name":"現場A","calsReferenceNumber":7,"companyName":"Y","isCompany":true,"isDate":true}]})",
         "入力会社", false, false, ""},
        {"empty company, flags not JSON true",
         R"({"kouji":[{"name":"現場A","calsReferenceNumber":0,"companyName":"","isCompany":"true","isDate":1}]})",
         "入力会社", false, false, ""},
        {"no kouji list", std::nullopt, "入力会社", false, false, "koujidata.json not found."},
        {"empty kouji list", "", "入力会社", false, false, "koujidata.json empty."},
        {"no kouji array", R"({"Kouji":[]})", "入力会社", false, false, R"(JsonArray "Kouji" not exists.)"},
    };
    // The cases run one minute apart, from 13:10 on, so each export gets file names of its own.
    int minute = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FixedClock clock(QDateTime(Day, QTime(13, minute++, 0)));
        // A new log for each case, so that a message from an earlier case can't be counted here.
        testsupport::ScopedLog log;
        auto tablet = Pad3Tablet();
        if (c.KoujiData)
            tablet->Put("tarvisol/koujidata.json", *c.KoujiData);
        else
            tablet->Remove("tarvisol/koujidata.json");
        std::vector<std::unique_ptr<TKokubanData>> entries;
        entries.push_back(Entry("one"));
        std::vector<Reported> reports;
        TKokubanExporter2 exporter;
        Prepare(exporter, *tablet, entries, reports);
        exporter.Execute();
        tablet->RunUntilIdle();

        EXPECT_EQ(reports.back().Type, TWPDCallbackType::wctFinished);
        const auto imports = tablet->Events(TabletEventKind::Import);
        ASSERT_EQ(imports.size(), 1u);
        const auto document = ParseJSONObject(imports[0].Bytes);
        EXPECT_EQ(document->GetValue("companyName")->Value(), c.Company);
        EXPECT_EQ(document->GetBool("isCompany")->AsBoolean(), c.IsCompany);
        EXPECT_EQ(document->GetBool("isDate")->AsBoolean(), c.IsDate);
        // A case with an empty `Logged` must not produce this message at all. That includes the
        // lists without a matching entry, which count as a normal outcome and not as a failure.
        const QStringList logged = log.Entries().filter("CheckExistsKoujiData failed.");
        if (c.Logged.isEmpty()) {
            EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
        } else {
            ASSERT_EQ(logged.size(), 1);
            EXPECT_EQ(logged[0], "TKokubanExporter2\tCheckExistsKoujiData failed. (EInnerError raised : " +
                                     c.Logged + ")");
        }
    }
}

TEST_F(KokubanExporter2Test, TabletShortOfSpaceBeforeTheClaimIsNotTouched) {
    FixedClock clock(QDateTime(Day, QTime(14, 0, 0)));
    // 1.5 GiB is below the 2 GiB the export asks for before it does anything else, so even an
    // export with hardly any data is refused.
    auto tablet = Pad3Tablet(GiB + GiB / 2);
    std::vector<std::unique_ptr<TKokubanData>> entries;
    entries.push_back(Entry("one", Picture("p1.png", "P1")));
    std::vector<Reported> reports;
    TKokubanExporter2 exporter;
    Prepare(exporter, *tablet, entries, reports);
    exporter.Execute();

    // There is no interim report: the check comes before the first board is built. For the same
    // reason the needed size below is exactly 2 GiB, with no file sizes added yet.
    EXPECT_EQ(reports, (std::vector<Reported>{{TWPDCallbackType::wctStarted, 0, 1},
                                              {TWPDCallbackType::wctFailed, 0, 1}}));
    EXPECT_TRUE(exporter.StorageSizeErrorRaised());
    EXPECT_FALSE(exporter.StorageInfoErrorRaised());
    EXPECT_EQ(exporter.NeedStorageFreeSize(), 2 * GiB);
    EXPECT_EQ(exporter.ErrorMessage(),
              "EStorageSizeError raised. (storage free space size is not enough.(pre))");
    EXPECT_TRUE(ConnectNames(*tablet).isEmpty());
    EXPECT_TRUE(WorkFolders().isEmpty());
    EXPECT_TRUE(entries[0]->Modified());
}

// The files would leave less than 2 GiB: the claim goes, the result says
// failure, and a retry after freeing space delivers the boards once.
TEST_F(KokubanExporter2Test, ShortOfSpaceForTheFilesAndRetry) {
    for (const exporttest::TabletApp& app : exporttest::TabletApps) {
        SCOPED_TRACE(app.Name);
        FixedClock clock(QDateTime(Day, QTime(14, 10 + 10 * app.Index, 0)));
        testsupport::ScopedLog log;
        auto tablet = Pad3Tablet();
        tablet->Behaviour().LeavesFilesAlone = app.LeavesFilesAlone;
        std::vector<std::unique_ptr<TKokubanData>> entries;
        entries.push_back(Entry("one", Picture("p1.png", QByteArray(700, '1'))));
        entries.push_back(Entry("two", Picture("p2.png", QByteArray(300, '2'))));
        // 100 bytes above the limit is enough for the check before the claim, but not for the
        // files: the two pictures alone take 700 + 300 = 1000 bytes. So the shortage shows after
        // the claim has gone.
        exporttest::SetFreeSpace(*tablet, 2 * GiB + 100);

        std::vector<Reported> reports;
        TKokubanExporter2 first;
        Prepare(first, *tablet, entries, reports);
        first.Execute();
        tablet->RunUntilIdle();
        EXPECT_EQ(reports.back(), (Reported{TWPDCallbackType::wctFailed, 0, 2}));
        EXPECT_TRUE(first.StorageSizeErrorRaised());
        EXPECT_EQ(first.ErrorMessage(), "EStorageSizeError raised. (storage free space size is not enough.)");
        // Released at once: no claim left, a failure result (which the faithful
        // app takes in), nothing else.
        EXPECT_EQ(ConnectNames(*tablet),
                  app.LeavesFilesAlone ? QStringList{"action_resume.json"} : QStringList{});
        ASSERT_EQ(tablet->Events(TabletEventKind::Resume).size(), 1u);
        EXPECT_EQ(tablet->Events(TabletEventKind::Resume)[0].Bytes, FailureResume);
        EXPECT_FALSE(TPad3Utils::PadIsWorking(tablet->PnpId(), false));
        EXPECT_EQ(EventNames(tablet->Events(TabletEventKind::Claim)), QStringList{"import"});
        EXPECT_EQ(EventNames(tablet->Events(TabletEventKind::Resume)), QStringList{"failure"});
        EXPECT_TRUE(WorkFolders().isEmpty());
        EXPECT_TRUE(entries[0]->Modified());
        EXPECT_EQ(log.Entries().filter("TKokubanExporter2\tis failed. (EStorageSizeError : ").size(), 1);

        exporttest::FreeFiller(*tablet);
        reports.clear();
        // A new exporter with the same boards. They are still marked as modified, and `first` is
        // kept because its needed size is compared further down.
        TKokubanExporter2 retry;
        Prepare(retry, *tablet, entries, reports);
        retry.Execute();
        tablet->RunUntilIdle();
        EXPECT_EQ(reports.back(), (Reported{TWPDCallbackType::wctFinished, 0, 2}));
        const auto imports = tablet->Events(TabletEventKind::Import);
        ASSERT_EQ(imports.size(), 1u);
        // The needed size is 2 GiB plus the 1000 bytes of pictures plus the JSON file. The failed
        // run's JSON never reached the tablet, so the retry's is measured instead. Both have the
        // same length, as they differ at most in digits of times and names.
        EXPECT_EQ(first.NeedStorageFreeSize(), 2 * GiB + 1000 + imports[0].Bytes.size());
        // The earlier result went before the claim, so the app saw the new one.
        EXPECT_EQ(EventNames(tablet->Events(TabletEventKind::Resume)), (QStringList{"failure", "success"}));
        // Five files are the two pictures, the JSON file, the claim and the result. The faithful
        // app takes the last two in, which leaves three.
        EXPECT_EQ(ConnectNames(*tablet).size(), app.LeavesFilesAlone ? 5 : 3);
    }
}

// Cancelling once the tablet is claimed releases it at once.
TEST_F(KokubanExporter2Test, CancelAfterTheClaimReleasesTheTablet) {
    FixedClock clock(QDateTime(Day, QTime(15, 0, 0)));
    auto tablet = Pad3Tablet();
    std::vector<std::unique_ptr<TKokubanData>> entries;
    entries.push_back(Entry("one", Picture("p1.png", "P1")));
    entries.push_back(Entry("two"));
    std::vector<Reported> reports;
    TKokubanExporter2 exporter;
    Prepare(exporter, *tablet, entries, reports);
    // This replaces the callback from `Prepare`, so it has to collect the reports and step the app
    // itself.
    exporter.SetCallback([&](TKokubanExporter2* sender, TWPDCallbackType type, int progress, int total) {
        reports.push_back({type, progress, total});
        tablet->Step();
        if (type == TWPDCallbackType::wctInterim)
            sender->Terminate();
    });
    exporter.Execute();
    tablet->RunUntilIdle();

    // The first interim report comes after one of two boards, at 50. The cancel takes effect
    // before the next one, so there is no report of 100 and nothing is sent but the claim and the
    // failure result.
    EXPECT_EQ(reports, (std::vector<Reported>{{TWPDCallbackType::wctStarted, 0, 2},
                                              {TWPDCallbackType::wctInterim, 50, 2},
                                              {TWPDCallbackType::wctAborted, 0, 2}}));
    EXPECT_TRUE(exporter.Canceled());
    // The app took the claim and the failure result in.
    EXPECT_EQ(ConnectNames(*tablet), QStringList{});
    ASSERT_EQ(tablet->Events(TabletEventKind::Resume).size(), 1u);
    EXPECT_EQ(tablet->Events(TabletEventKind::Resume)[0].Bytes, FailureResume);
    EXPECT_FALSE(TPad3Utils::PadIsWorking(tablet->PnpId(), false));
    EXPECT_EQ(EventNames(tablet->Events(TabletEventKind::Claim)), QStringList{"import"});
    EXPECT_EQ(EventNames(tablet->Events(TabletEventKind::Resume)), QStringList{"failure"});
    EXPECT_TRUE(tablet->Events(TabletEventKind::Import).empty());
    EXPECT_TRUE(WorkFolders().isEmpty());
    EXPECT_TRUE(entries[0]->Modified());
}

// A send that takes longer than the claim lasts renews it, so the app is
// still waiting for the result when it comes.
TEST_F(KokubanExporter2Test, LongSendRenewsTheClaim) {
    FixedClock clock(QDateTime(Day, QTime(15, 10, 0)));
    auto tablet = Pad3Tablet();
    std::vector<std::unique_ptr<TKokubanData>> entries;
    for (const char* name : {"p1.png", "p2.png", "p3.png"})
        entries.push_back(Entry(name, Picture(name, name)));
    std::vector<Reported> reports;
    TKokubanExporter2 exporter;
    Prepare(exporter, *tablet, entries, reports);
    // Stays false while the boards are built, so that part takes no time on the clock. The report
    // with progress 0 opens the send. It sets the flag after the clock check, so it costs no time
    // itself, and the files that follow take 200 seconds each.
    bool sending = false;
    exporter.SetCallback([&](TKokubanExporter2*, TWPDCallbackType type, int progress, int total) {
        reports.push_back({type, progress, total});
        // The app looks at its folder all the time, before and after each file's 200 seconds.
        tablet->Step();
        if (sending)
            clock.Advance(200);
        sending = sending || (type == TWPDCallbackType::wctInterim && progress == 0);
        tablet->Step();
    });
    exporter.Execute();
    tablet->RunUntilIdle();

    EXPECT_EQ(reports.back().Type, TWPDCallbackType::wctFinished);
    // A claim lasts 300 seconds. One file of 200 seconds fits in it, two don't, so a claim made
    // once at the start would have lapsed during the second file.
    EXPECT_TRUE(tablet->Events(TabletEventKind::ClaimLapsed).empty());
    EXPECT_TRUE(tablet->Events(TabletEventKind::ResumeIgnored).empty());
    EXPECT_EQ(tablet->Events(TabletEventKind::Import).size(), 1u);
    EXPECT_GE(tablet->Events(TabletEventKind::Claim).size(), 4u);
    // The last claim was made as the result went, 800 seconds in; the app took it in with the result.
    EXPECT_EQ(tablet->Events(TabletEventKind::Claim).back().Bytes,
              R"({"version":1,"limitDate":"20240305152820","type":"import"})");
    EXPECT_EQ(tablet->Names(Connect).count("action_start.json"), 0);
}

TEST_F(KokubanExporter2Test, TabletVanishingMidSendLeavesItConsistent) {
    FixedClock clock(QDateTime(Day, QTime(15, 20, 0)));
    testsupport::ScopedLog log;
    auto tablet = Pad3Tablet();
    std::vector<std::unique_ptr<TKokubanData>> entries;
    // The pictures are larger than the 1000 bytes moved at a time, so the tablet can be unplugged
    // in the middle of one.
    entries.push_back(Entry("one", Picture("p1.png", QByteArray(3000, '1'))));
    entries.push_back(Entry("two", Picture("p2.png", QByteArray(3000, '2'))));
    // The claim and the first picture go; the tablet is unplugged during the second picture.
    exporttest::UnplugDuringSend(*tablet, 2, 1000);
    std::vector<Reported> reports;
    TKokubanExporter2 exporter;
    Prepare(exporter, *tablet, entries, reports);
    exporter.Execute();

    EXPECT_EQ(reports.back(), (Reported{TWPDCallbackType::wctFailed, 0, 2}));
    EXPECT_EQ(exporter.ErrorMessage(), "EInnerError raised. (file send failed.(2403051520000002.png))");
    EXPECT_TRUE(WorkFolders().isEmpty());
    // The export still tries to take its claim back from the unplugged tablet. That failure is
    // logged but doesn't replace the first error: `ErrorMessage` keeps naming the picture that
    // couldn't be sent.
    EXPECT_EQ(log.Entries().filter("TKokubanExporter2\tdelete action_start.json failed. (").size(), 1);
    EXPECT_EQ(log.Entries().filter("TKokubanExporter2\tis failed. (EInnerError : file send failed.").size(),
              1);

    // Whole files only, and no result: the app waits until the claim lapses and imports nothing.
    EXPECT_EQ(ConnectNames(*tablet), (QStringList{"2403051520000001.png", "action_start.json"}));
    tablet->RunUntilIdle();
    // The claim was made at 15:20:00 and runs out at 15:25:00. The app has to see it before the
    // clock moves, hence the run before this line as well as after it.
    clock.Advance(300);
    tablet->RunUntilIdle();
    EXPECT_EQ(EventNames(tablet->Events(TabletEventKind::ClaimLapsed)), QStringList{"import"});
    EXPECT_TRUE(tablet->Events(TabletEventKind::Import).empty());
    EXPECT_TRUE(entries[0]->Modified());
}

TEST_F(KokubanExporter2Test, BoardThatCannotBeBuiltStaysOutAndTheOthersGo) {
    FixedClock clock(QDateTime(Day, QTime(15, 30, 0)));
    testsupport::ScopedLog log;
    auto tablet = Pad3Tablet();
    std::vector<std::unique_ptr<TKokubanData>> entries;
    entries.push_back(Entry("one", Picture("p1.png", "P1")));
    entries.push_back(Entry("two", Picture("p2.png", "P2")));
    entries.push_back(Entry("three"));
    std::vector<Reported> reports;
    TKokubanExporter2 exporter;
    Prepare(exporter, *tablet, entries, reports);
    QString failedDest;
    // Takes the place of the file copy into the work folder and refuses one picture. The
    // destination is noted because the test can't know the work folder's name beforehand, and the
    // log message contains it.
    exporter.SetCopyFile([&](const QString& source, const QString& dest) {
        if (source.endsWith("p2.png")) {
            failedDest = dest;
            return false;
        }
        return QFile::copy(source, dest);
    });
    exporter.Execute();
    tablet->RunUntilIdle();

    EXPECT_EQ(exporter.RegistCount(), 2);
    EXPECT_EQ(exporter.ErrorCount(), 1);
    // One board that can't be built doesn't fail the export. It ends as finished with an empty
    // error message, and the loss shows in `ErrorCount` and the log. The total still counts all
    // three boards.
    EXPECT_EQ(reports.back(), (Reported{TWPDCallbackType::wctFinished, 0, 3}));
    EXPECT_EQ(exporter.ErrorMessage(), "");
    const QStringList names = ConnectNames(*tablet);
    const QStringList jsons = names.filter(QRegularExpression("^kokuban_.*\\.json$"));
    ASSERT_EQ(jsons.size(), 1) << names.join(' ').toStdString();
    const QByteArray json = tablet->Read(Connect + "/" + jsons[0]);
    EXPECT_TRUE(json.contains("one"));
    EXPECT_FALSE(json.contains("two"));
    EXPECT_TRUE(json.contains("three"));
    const QString board = "TKokubanExporter2\tBuildBoard(" + entries[1]->CreatedKey() +
                          ") failed. (EInnerError raised : copy mamezu file failed. (" +
                          FFiles.File("p2.png") + " to " + failedDest + "))";
    EXPECT_TRUE(log.Entries().contains(board)) << log.Entries().join('\n').toStdString();
    // Only the board left out is still to be sent.
    EXPECT_FALSE(entries[0]->Modified());
    EXPECT_TRUE(entries[1]->Modified());
    EXPECT_FALSE(entries[2]->Modified());
}

// Before its claim the export clears what earlier exports left; a tablet
// that is working is left alone.
TEST_F(KokubanExporter2Test, EarlierFilesGoAndABusyTabletIsLeftAlone) {
    FixedClock clock(QDateTime(Day, QTime(16, 0, 0)));
    {
        auto tablet = Pad3Tablet();
        // This claim ran out long before the test's time, so the tablet doesn't count as working
        // and the export may go on.
        tablet->Put(Connect + "/action_start.json",
                    R"({"version":1,"limitDate":"20240101000000","type":"import"})");
        tablet->Put(
            Connect + "/action_resume.json",
            R"({"version":1,"data":{"result":"success","kokubandata":"kokuban_20240101000000.json"}})");
        tablet->Put(Connect + "/kokuban_20240101000000.json", "{}");
        tablet->Put(Connect + "/2401010000000001.png", "old");
        tablet->Put(Connect + "/TarvisolPad3_7.0.0.apk", "apk");
        tablet->Put(Connect + "/notes.txt", "notes");
        std::vector<std::unique_ptr<TKokubanData>> entries;
        entries.push_back(Entry("one"));
        std::vector<Reported> reports;
        TKokubanExporter2 exporter;
        Prepare(exporter, *tablet, entries, reports);
        exporter.Execute();
        tablet->RunUntilIdle();
        EXPECT_EQ(reports.back().Type, TWPDCallbackType::wctFinished);
        // The old claim, result, JSON file and numbered picture are gone, while the app package
        // and the notes stay. Clearing must leave names alone that an export doesn't produce.
        EXPECT_EQ(ConnectNames(*tablet),
                  (QStringList{"TarvisolPad3_7.0.0.apk", "kokuban_20240305160000.json", "notes.txt"}));
        EXPECT_EQ(EventNames(tablet->Events(TabletEventKind::Import)),
                  QStringList{"kokuban_20240305160000.json"});
    }
    {
        auto tablet = Pad3Tablet(2 * GiB + MiB, "PAD3-BUSY");
        tablet->StartWorking();
        // A result file the export would normally clear. It must still be there afterwards, which
        // shows that the tablet's state is checked before anything is removed.
        tablet->Put(Connect + "/action_resume.json", "{}");
        std::vector<std::unique_ptr<TKokubanData>> entries;
        entries.push_back(Entry("one"));
        std::vector<Reported> reports;
        TKokubanExporter2 exporter;
        Prepare(exporter, *tablet, entries, reports);
        exporter.Execute();
        EXPECT_EQ(reports.back().Type, TWPDCallbackType::wctFailed);
        EXPECT_EQ(exporter.ErrorMessage(), "EInnerError raised. (TarvisolPad is working.)");
        EXPECT_EQ(ConnectNames(*tablet), (QStringList{"action_resume.json", "action_running.json"}));
        EXPECT_TRUE(WorkFolders().isEmpty());
    }
}

TEST_F(KokubanExporter2Test, RefusesToStartWithoutWhatItNeeds) {
    FixedClock clock(QDateTime(Day, QTime(16, 10, 0)));
    TabletAppSimulator pad2({.Generation = TabletGeneration::Second, .Model = "M555", .Serial = "PAD2"});
    auto noConnect = Pad3Tablet(2 * GiB + MiB, "PAD3-NOCONNECT");
    noConnect->Remove(Connect);
    // Each failing case lacks one thing the export needs. The last case lacks just the connect
    // folder, which the export creates by itself, so that one succeeds.
    struct Case {
        const char* Name;
        QString PnpId;
        bool WithCallback;
        QString Message; // empty: the export succeeds
        bool Connected;
    } cases[] = {
        {"no device id", "", true, "DevicePnpId is empty.", false},
        {"no callback", noConnect->PnpId(), false, "Callback is not assigned.", false},
        {"no such tablet", "folder#NOTHERE", true, "connect failed.", false},
        {"second-generation tablet", pad2.PnpId(), true, R"(get "tarvisol" folder id failed.)", false},
        {"no connect folder yet", noConnect->PnpId(), true, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::unique_ptr<TKokubanData>> entries;
        entries.push_back(Entry("one"));
        std::vector<Reported> reports;
        TKokubanExporter2 exporter;
        Prepare(exporter, *noConnect, entries, reports);
        // Set after `Prepare`, which always enters the id of `noConnect`. The callback keeps
        // stepping `noConnect` too, whichever tablet the case is about.
        exporter.SetDevicePnpId(c.PnpId);
        if (!c.WithCallback)
            exporter.SetCallback(nullptr);
        exporter.Execute();
        // Stays false for the second-generation tablet as well: being reachable isn't enough, its
        // `tarvisol` folder has to be found.
        EXPECT_EQ(exporter.Connected(), c.Connected);
        EXPECT_EQ(exporter.ErrorMessage(),
                  c.Message.isEmpty() ? "" : "EInnerError raised. (" + c.Message + ")");
        EXPECT_TRUE(WorkFolders().isEmpty());
    }
    // The export made the folder and ended with its result.
    EXPECT_TRUE(noConnect->Exists(Connect));
    EXPECT_EQ(EventNames(noConnect->Events(TabletEventKind::Resume)), QStringList{"success"});
}

} // namespace
