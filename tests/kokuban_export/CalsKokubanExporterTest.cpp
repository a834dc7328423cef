// The CALS export writes one JSON file per blackboard of the organize tree,
// built as text, into the second-generation app's import folder.

#include "kokuban_export/UnitCalsKokubanExporter.h"

#include "WPD/WPDStorage.h"
#include "album/UnitKoujiMaster.h"
#include "kokuban_export/UnitKoujiMasterKokuban.h"
#include "platform/Json.h"

#include "ExportTestSupport.h"
#include "ScopedLog.h"
#include "TestSupport.h"
#include "standins/TabletAppSimulator.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using exporttest::FixedClock;
using exporttest::ImportNames;
using exporttest::MiB;
using exporttest::Pad2Tablet;
using standins::TabletAppSimulator;
using standins::TabletEventKind;
using standins::TabletGeneration;
using TType = TCalsKokubanExporter::TCallbackType;

// A reference to the shared constant, so the paths read back here and the import folder made by
// Pad2Tablet cannot drift apart.
const QString& Inport = exporttest::Pad2Inport;
// The day shows up in two forms in the expected output: 20240305 at the head of the file stamps
// and 240305 at the head of createdKey.
const QDate Day(2024, 3, 5);

using Reported = exporttest::Reported<TType>;

// A kouji tree: 工事X / 写真-大分類 / {施工状況写真, 着手前/完成}.
struct Tree {
    // Root owns the whole tree. The exporter is handed only a raw pointer to it, so a Tree has to
    // be declared before the exporter that walks it and outlive its run.
    std::unique_ptr<TKoujiMasterItem> Root =
        std::make_unique<TKoujiMasterItem>(1, 0, QStringLiteral("工事X"));
    // Plain pointers to nodes owned through Root, kept so that tests can hang boards on a class
    // without searching the tree. They die with Root.
    TKoujiMasterItem* Kind = nullptr;
    TKoujiMasterItem* First = nullptr;
    TKoujiMasterItem* Second = nullptr;

    // Kind must be added first because the two classes hang below it. The slash in the last name
    // is deliberate: the expected JSON has to carry it as \/.
    Tree() {
        Kind = Add(*Root, 2, QStringLiteral("写真-大分類"));
        First = Add(*Kind, 3, QStringLiteral("施工状況写真"));
        Second = Add(*Kind, 4, QStringLiteral("着手前/完成"));
    }
    // Links a new node below the parent by the parent's own id. The raw pointer is taken before
    // AddChild, which gets the unique_ptr itself and may leave it empty.
    static TKoujiMasterItem* Add(TKoujiMasterItem& parent, int32_t id, const QString& name) {
        auto node = std::make_unique<TKoujiMasterItem>(id, parent.Id(), name);
        TKoujiMasterItem* raw = node.get();
        parent.AddChild(node);
        return raw;
    }
    // Attaches a board to the class and gives it.
    static TKokubanDataItem* Attach(TKoujiMasterItem& node, const QString& remark,
                                    const QString& picture = {}) {
        // Type 0 gives the four-item layout that the expected JSON spells out. An empty picture
        // path makes a board that is sent as a JSON file alone.
        auto board = exporttest::MakeBoard(0, QStringLiteral("工事X"), remark);
        board->ExternalImageData().SetFilePath(picture);
        TKokubanDataItem* raw = board.get();
        // The data object takes the board over and the node takes the data object, so the returned
        // pointer is valid only while the tree lives. Tests use it to change the board or read its
        // keys and dates.
        node.AddData(std::make_unique<TKoujiMasterKokubanData>(std::move(board)));
        return raw;
    }
};

// Adds one common exporter setup to the shared export fixture, whose Picture method supplies the
// image files.
class CalsKokubanExporterTest : public exporttest::ExportTest {
protected:
    // Gives the exporter everything it needs to start. Tests that want something different call a
    // setter again afterwards, since a later Prepare would overwrite it. The callback keeps a
    // reference to reports, so that vector must outlive the exporter; each test declares it first.
    static void Prepare(TCalsKokubanExporter& exporter, const TabletAppSimulator& tablet,
                        TKoujiMasterItem* root, std::vector<Reported>& reports) {
        exporter.SetDevicePnpId(tablet.PnpId());
        exporter.SetKoujiName(QStringLiteral("工事X"));
        exporter.SetCalsReferenceNumber(25);
        // The slash makes the company name go through escaping too: it must appear as 会社\/C in the
        // file.
        exporter.SetCompanyName(QStringLiteral("会社/C"));
        exporter.SetKoujiMasterRoot(root);
        exporter.SetCallback([&reports](TCalsKokubanExporter*, TType type, int progress, int total) {
            reports.push_back({type, progress, total});
        });
    }
};

TEST_F(CalsKokubanExporterTest, EscapesEveryControlCharacter) {
    struct Case {
        const char* Name;
        QString Text;
        QString Escaped;
    } cases[] = {
        {"plain and Japanese", "abc 工事", "abc 工事"},
        {"solidus", "a/b", R"(a\/b)"},
        {"quotation mark and backslash", R"("\)", R"(\"\\)"},
        {"CR LF becomes one line feed", "x\r\ny\rz", R"(x\nyz)"},
        {"short escapes", "\b\f\n\t", R"(\b\f\n\t)"},
        {"other control characters", QString(QChar(0)) + QChar(1) + QChar(0x0B) + QChar(0x1B) + QChar(0x1F),
         R"(\u0000\u0001\u000B\u001B\u001F)"},
        {"DEL and line separator stay", QString(QChar(0x7F)) + QChar(0x2028),
         QString(QChar(0x7F)) + QChar(0x2028)},
    };
    // Each text is checked twice, once against the exact escaped form and once by parsing it. The
    // second check would catch an expected value in the table that is itself not valid JSON.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TCalsKokubanExporter::EscapeText(c.Text), c.Escaped);
        // Whatever the text, the member reads back as the text without its CRs.
        const auto parsed =
            ParseJSONObject(("{\"v\":\"" + TCalsKokubanExporter::EscapeText(c.Text) + "\"}").toUtf8());
        ASSERT_TRUE(parsed);
        // CR is the one character that does not survive the round trip, so it is removed from the
        // expected text as well.
        EXPECT_EQ(parsed->GetString("v")->Value(), QString(c.Text).remove(u'\r'));
    }
}

// Pins which rule wins when several could apply. The kouji name, company, date and remark fields
// get a fixed key from their type, the company even though its title is editable. A text field
// with an editable title keeps its own key. Otherwise the title decides, and some titles count
// only for Eizen: 詳細 turns locate into 工種 there, but leaves it as locate elsewhere.
TEST_F(CalsKokubanExporterTest, CalsKeys) {
    struct Case {
        const char* Name;
        TKokubanFieldType Type;
        QString Key;
        QString Title;
        bool EditableTitle;
        bool Eizen;
        QString CalsKey;
    } cases[] = {
        {"kouji name", TKokubanFieldType::kftKoujiName, "KoujiName", "工事件名", false, false, "工事名"},
        {"company", TKokubanFieldType::kftCompany, "KoujiCompany", "施工者", true, false, "施工者"},
        {"date", TKokubanFieldType::kftDate, "date", "撮影日", false, true, "撮影年月日"},
        {"remark", TKokubanFieldType::kftComment, "KoujiComment", "", false, false, "備考"},
        {"editable title keeps its key", TKokubanFieldType::kftText, "exInfo5", "種別", true, false,
         "exInfo5"},
        {"Eizen 工事種目", TKokubanFieldType::kftAlbumName, "AlbumName", "工事種目", false, true,
         "写真-大分類"},
        {"Eizen 施工状況", TKokubanFieldType::kftText, "locate", "施工状況", false, true, "写真区分"},
        {"Eizen 詳細", TKokubanFieldType::kftText, "locate", "詳細", false, true, "工種"},
        {"詳細 outside Eizen", TKokubanFieldType::kftText, "locate", "詳細", false, false, "locate"},
        {"CALS title", TKokubanFieldType::kftText, "observer", "細別", false, false, "細別"},
        {"CALS title in Eizen", TKokubanFieldType::kftText, "observer", "工種", false, true, "工種"},
        {"other title", TKokubanFieldType::kftText, "locate", "測点", false, false, "locate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The item starts with its own key, which is what CalsKey has to fall back on when neither
        // type nor title gives a CALS name.
        TDataItem2 item(0, c.Key, c.Type);
        item.SetTitle(c.Title);
        item.SetIsEditableTitle(c.EditableTitle);
        EXPECT_EQ(TCalsKokubanExporter::CalsKey(item, c.Eizen), c.CalsKey);
    }
}

// Follows two boards from the tree to the tablet and on to the app's import, comparing the first
// JSON file character by character. It runs once per kind of app: one that takes files out of the
// folder and one that leaves them.
TEST_F(CalsKokubanExporterTest, WritesOneFilePerBoardWithTheWholeTree) {
    for (const exporttest::TabletApp& app : exporttest::TabletApps) {
        SCOPED_TRACE(app.Name);
        // Each pass gets its own hour, 17 plus the index, so its stamps and keys differ from those
        // of the pass before. The number is pasted into the expected names and must therefore keep
        // two digits.
        const int hourNumber = 17 + app.Index;
        // The clock is set before the boards are made and sent, because the created key and the
        // file stamp in the expected text both carry its time.
        FixedClock clock(QDateTime(Day, QTime(hourNumber, 0, 0)));
        const QString hour = QString::number(hourNumber);
        auto tablet = Pad2Tablet();
        tablet->Behaviour().LeavesFilesAlone = app.LeavesFilesAlone;
        Tree tree;
        // One remark holds every kind of character with its own escape rule: CR LF, a tab, a
        // control character without a short form, quotation marks, a backslash and a slash.
        TKokubanDataItem* first =
            Tree::Attach(*tree.First, "line1\r\nline2\ttab" + QString(QChar(1)) + R"(ctl "q" \ /)",
                         Picture("p.png", "PICTURE"));
        Tree::Attach(*tree.Second, "two");

        std::vector<Reported> reports;
        TCalsKokubanExporter exporter;
        Prepare(exporter, *tablet, tree.Root.get(), reports);
        // The faithful app's run goes on the thread.
        if (!app.LeavesFilesAlone)
            ASSERT_TRUE(testsupport::RunToEnd(exporter));
        else
            exporter.Execute();

        // The second number is a percentage and the third the count of boards: one of two done is
        // 50, both done is 100. The start and end reports carry 0.
        EXPECT_EQ(reports, (std::vector<Reported>{{TType::ckectStarted, 0, 2},
                                                  {TType::ckectInterim, 50, 2},
                                                  {TType::ckectInterim, 100, 2},
                                                  {TType::ckectFinished, 0, 2}}));
        EXPECT_TRUE(exporter.Connected());
        EXPECT_EQ(exporter.RegistCount(), 2);
        EXPECT_EQ(exporter.ErrorCount(), 0);
        EXPECT_EQ(exporter.ErrorMessage(), "");

        // Both boards are sent at the same frozen moment, so the second gets the counter -1. A
        // board's picture shares the stamp of its JSON file. The -1 name is listed first because a
        // hyphen sorts before a full stop.
        const QString stamp = "20240305-" + hour + "0000-000";
        EXPECT_EQ(ImportNames(*tablet), (QStringList{stamp + "-1.json", stamp + ".json", stamp + ".png"}));
        // The picture is renamed from p.png to the stamp, but its bytes must arrive unchanged.
        EXPECT_EQ(tablet->Read(Inport + "/" + stamp + ".png"), "PICTURE");
        // The board got its own registration time: the clock's, or just after
        // the last one handed out in this process.
        EXPECT_GE(DateTimeToJstUnixMSec(first->RegistDate()), DateTimeToJstUnixMSec(Now()));
        // Read back from the board instead of being worked out from the clock, since the
        // registration time may have been pushed on. The same number is expected for mLastModified
        // and mRegistData.
        const QString at = QString::number(DateTimeToJstUnixMSec(first->RegistDate()));
        // A class without children has no child member at all, not an empty array.
        const QString tree_ =
            R"({"name":"工事X","child":[{"name":"写真-大分類","child":[{"name":"施工状況写真"},)"
            R"({"name":"着手前\/完成"}]}]})";
        // The order of members counts, since this is a text comparison. The created key is date,
        // hour and seven zeros, so 240305170000000 for 17 o'clock. The 施工者 item stays empty
        // although companyName is filled: the exporter's company name goes only into the latter.
        // The selected class is given by two names, that of the parent and that of the board's own
        // node.
        const QString expected =
            R"({"version":1,"dataType":"cals","data":{"version":16,"mKokubanVersion":2,"mKokubanType":0,)"
            R"("kokubanColor":0,"kokubanAlpha":0,"fontSizeType":1,"useDate":false,"useCompanyName":false,)"
            R"("companyName":"会社\/C","ExternalImageRegisted":false,"koujiImageIdOld":0,"koujiImageId":0,)"
            R"("createdKey":"240305)" +
            hour + R"(0000000","mLastModified":)" + at + R"(,"mRegistData":)" + at +
            R"(,"externalImageData":{"Left":0,"Top":0,"Width":0,"Height":0,"FilePath":")" + stamp +
            R"(.png"},"AllItemDatas":[)"
            R"({"ItemData2_Version":1,"Index":0,"Key":"工事名","mTitle":"工事名","mTitleHAlign":0,"mTitleVAlign":0,"mTitleSpanDatas":[],"mValue":"工事X","mValueHAlign":0,"mValueVAlign":0,"mValueSpanDatas":[]},)"
            R"({"ItemData2_Version":1,"Index":1,"Key":"備考","mTitle":"","mTitleHAlign":0,"mTitleVAlign":0,"mTitleSpanDatas":[],"mValue":"line1\nline2\ttab\u0001ctl \"q\" \\ \/","mValueHAlign":0,"mValueVAlign":0,"mValueSpanDatas":[]},)"
            R"({"ItemData2_Version":1,"Index":2,"Key":"施工者","mTitle":"施工者","mTitleHAlign":0,"mTitleVAlign":0,"mTitleSpanDatas":[],"mValue":"","mValueHAlign":0,"mValueVAlign":0,"mValueSpanDatas":[]},)"
            R"({"ItemData2_Version":1,"Index":3,"Key":"撮影年月日","mTitle":"撮影日","mTitleHAlign":0,"mTitleVAlign":0,"mTitleSpanDatas":[],"mValue":"","mValueHAlign":0,"mValueVAlign":0,"mValueSpanDatas":[]}],)"
            R"("calsReferenceNumber":25,"organizeInfo":)" +
            tree_ + R"(,"selectOrganizeInfo":{"daibunrui":"写真-大分類","kubun":"施工状況写真"}}})";
        // Compared as std::string so that a mismatch is printed as readable text.
        EXPECT_EQ(QString::fromUtf8(tablet->Read(Inport + "/" + stamp + ".json")).toStdString(),
                  expected.toStdString());
        // For the second board only what differs is checked: without a picture the path is empty,
        // and the selected class is its own.
        const auto second = ParseJSONObject(tablet->Read(Inport + "/" + stamp + "-1.json"));
        ASSERT_TRUE(second);
        const TJSONObject* data = second->GetObject("data");
        EXPECT_EQ(data->GetObject("externalImageData")->GetValue("FilePath")->Value(), "");
        EXPECT_EQ(
            data->GetObject("selectOrganizeInfo")->ToJSON(),
            R"({"daibunrui":"\u5199\u771F-\u5927\u5206\u985E","kubun":"\u7740\u624B\u524D\/\u5B8C\u6210"})");

        // The app is let loose only after the files have been read back, because the app that
        // takes its files empties the folder.
        tablet->RunUntilIdle();
        const auto imports = tablet->Events(TabletEventKind::Import);
        ASSERT_EQ(imports.size(), 2u);
        // The -1 file is imported first, so the first board is the second event. Its bytes must
        // equal the expected text, which shows that the app saw the complete file.
        EXPECT_EQ(imports[1].Name, stamp + ".json");
        EXPECT_EQ(imports[1].Bytes, expected.toUtf8());
        // Two JSON files and one picture remain when the app leaves files alone; otherwise the
        // folder is empty.
        EXPECT_EQ(ImportNames(*tablet).size(), app.LeavesFilesAlone ? 3 : 0);
    }
}

// Covers two edges of the input: a tree with classes but no boards, and a board whose keys follow
// the Eizen rules.
TEST_F(CalsKokubanExporterTest, EizenKoujiKeysAndATreeWithoutBoards) {
    FixedClock clock(QDateTime(Day, QTime(17, 30, 0)));
    auto tablet = Pad2Tablet();
    {
        // The inner block lets the empty tree and its exporter go before the same names are used
        // for the run with a board.
        Tree tree;
        std::vector<Reported> reports;
        TCalsKokubanExporter exporter;
        Prepare(exporter, *tablet, tree.Root.get(), reports);
        exporter.Execute();
        // Nothing to send is a success: the run starts and finishes with a total of 0, and no
        // interim report divides by that total.
        EXPECT_EQ(reports,
                  (std::vector<Reported>{{TType::ckectStarted, 0, 0}, {TType::ckectFinished, 0, 0}}));
        EXPECT_EQ(exporter.RegistCount(), 0);
        EXPECT_TRUE(ImportNames(*tablet).isEmpty());
    }
    Tree tree;
    // Made by hand because Attach gives only boards of type 0, while this one needs type 5.
    auto board = exporttest::MakeBoard(5, QStringLiteral("工事X"), "r");
    // 詳細 is a title that turns into 工種 only under the Eizen rules, so the key found later shows
    // that those rules were in force.
    board->SetTitle("locate", QStringLiteral("詳細"));
    tree.First->AddData(std::make_unique<TKoujiMasterKokubanData>(std::move(board)));
    std::vector<Reported> reports;
    TCalsKokubanExporter exporter;
    Prepare(exporter, *tablet, tree.Root.get(), reports);
    // Has to follow Prepare, which sets 25.
    exporter.SetCalsReferenceNumber(31);
    exporter.Execute();
    ASSERT_EQ(exporter.RegistCount(), 1);
    const auto file = ParseJSONObject(tablet->Read(Inport + "/" + ImportNames(*tablet)[0]));
    ASSERT_TRUE(file);
    const TJSONArray* items = file->GetObject("data")->GetArray("AllItemDatas");
    // This type writes six items where type 0 writes four. Stopping here on a wrong count keeps
    // the index below within the array.
    ASSERT_EQ(items->Count(), 6);
    EXPECT_EQ(dynamic_cast<TJSONObject*>(items->Items(2))->GetValue("Key")->Value(), "工種");
    EXPECT_EQ(file->GetObject("data")->GetValue("calsReferenceNumber")->Value(), "31");
}

// A board goes only while more than 100 MiB are free; a retry sends only the
// boards the tablet does not have yet.
TEST_F(CalsKokubanExporterTest, ShortOfSpacePartWayAndRetry) {
    for (const exporttest::TabletApp& app : exporttest::TabletApps) {
        SCOPED_TRACE(app.Name);
        // Gives 17:40 for index 0 and 17:50 for index 1. An index of 2 would make minute 60, which
        // is not a valid QTime.
        FixedClock clock(QDateTime(Day, QTime(17, 40 + 10 * app.Index, 0)));
        auto tablet = Pad2Tablet();
        tablet->Behaviour().LeavesFilesAlone = app.LeavesFilesAlone;
        Tree tree;
        std::vector<TKokubanDataItem*> boards{
            Tree::Attach(*tree.First, "R1", Picture("r1.png", QByteArray(100, '1'))),
            Tree::Attach(*tree.First, "R2", Picture("r2.png", QByteArray(100, '2'))),
            Tree::Attach(*tree.Second, "R3")};
        // One byte above the limit lets exactly one board through. Its picture and JSON then bring
        // the free space below 100 MiB, so the other two are refused.
        exporttest::SetFreeSpace(*tablet, 100 * MiB + 1);

        std::vector<Reported> reports;
        TCalsKokubanExporter first;
        Prepare(first, *tablet, tree.Root.get(), reports);
        first.Execute();
        tablet->RunUntilIdle();
        // Running short of space fails the whole run, unlike a single board that cannot be sent.
        // Both refused boards count as errors.
        EXPECT_EQ(reports.back(), (Reported{TType::ckectFailed, 0, 3}));
        EXPECT_EQ(first.RegistCount(), 1);
        EXPECT_EQ(first.ErrorCount(), 2);
        EXPECT_TRUE(first.StorageSizeNotEnohgh());
        EXPECT_EQ(first.ErrorMessage(), "EInnerError raised. (storage size not enough.)");
        // The need is the 100 MiB reserve plus what is still to be sent: the 100 bytes of the
        // second picture and two JSON files. Hence strictly more than the sum given here.
        EXPECT_GT(first.NeedStorageFreeSize(), 100 * MiB + 100);

        // Taking the filler away is the only change on the tablet between the two runs.
        exporttest::FreeFiller(*tablet);
        reports.clear();
        // A new exporter over the same boards, so the knowledge of what was already sent cannot
        // come from the exporter object.
        TCalsKokubanExporter retry;
        Prepare(retry, *tablet, tree.Root.get(), reports);
        retry.Execute();
        tablet->RunUntilIdle();
        // The total still counts all three boards, although only two are sent this time.
        EXPECT_EQ(reports.back(), (Reported{TType::ckectFinished, 0, 3}));
        EXPECT_EQ(retry.RegistCount(), 2);

        // Each board once, each with its own picture.
        std::multiset<QString> keys;
        // The events cover both runs. Keys go into a multiset because a set would hide a board
        // that was imported twice.
        for (const auto& event : tablet->Events(TabletEventKind::Import)) {
            const auto file = ParseJSONObject(event.Bytes);
            ASSERT_TRUE(file);
            keys.insert(file->GetObject("data")->GetValue("createdKey")->Value());
        }
        EXPECT_EQ(keys, (std::multiset<QString>{boards[0]->CreatedKey(), boards[1]->CreatedKey(),
                                                boards[2]->CreatedKey()}));
        // Three JSON files and two pictures, as the third board has none.
        EXPECT_EQ(ImportNames(*tablet).size(), app.LeavesFilesAlone ? 5 : 0);

        // A board changed after it was sent goes again.
        boards[2]->SetValue("KoujiComment", "R3 changed");
        // Of the three boards only the one edited above differs from what was sent, so one goes.
        TCalsKokubanExporter again;
        Prepare(again, *tablet, tree.Root.get(), reports);
        again.Execute();
        EXPECT_EQ(again.RegistCount(), 1);
    }
}

// Checks the exact figure the user is told to free when no board fits at all.
TEST_F(CalsKokubanExporterTest, TabletWithTooLittleSpaceGetsNothing) {
    FixedClock clock(QDateTime(Day, QTime(18, 30, 0)));
    // The whole tablet is smaller than the 100 MiB that must stay free, so even the first board is
    // refused.
    auto tablet = Pad2Tablet(50 * MiB);
    Tree tree;
    TKokubanDataItem* first = Tree::Attach(*tree.First, "R1", Picture("r1.png", QByteArray(400, '1')));
    TKokubanDataItem* second = Tree::Attach(*tree.Second, "R2");
    std::vector<Reported> reports;
    TCalsKokubanExporter exporter;
    Prepare(exporter, *tablet, tree.Root.get(), reports);
    exporter.Execute();

    EXPECT_EQ(exporter.RegistCount(), 0);
    EXPECT_EQ(exporter.ErrorCount(), 2);
    EXPECT_TRUE(exporter.StorageSizeNotEnohgh());
    EXPECT_EQ(reports.back(), (Reported{TType::ckectFailed, 0, 2}));
    EXPECT_TRUE(ImportNames(*tablet).isEmpty());
    // What was not sent: both files (each with a picture name of the same length) and the picture.
    const QString treeText = TCalsKokubanExporter::TreeText(*tree.Root);
    // The size is taken after toUtf8, because the tablet stores bytes: a Japanese character is one
    // QChar but three bytes in UTF-8. The texts are built with the arguments the exporter itself
    // would use.
    const int64_t firstSize =
        TCalsKokubanExporter::JsonText(*first, "会社/C", 25, treeText, {"写真-大分類", "施工状況写真"},
                                       "20240305-183000-000.png", false)
            .toUtf8()
            .size();
    const int64_t secondSize = TCalsKokubanExporter::JsonText(*second, "会社/C", 25, treeText,
                                                              {"写真-大分類", "着手前/完成"}, "", false)
                                   .toUtf8()
                                   .size();
    // The reserve counts once, not per board. The 400 bytes are the first board's picture; the
    // second adds only its JSON.
    EXPECT_EQ(exporter.NeedStorageFreeSize(), 100 * MiB + 400 + firstSize + secondSize);
}

TEST_F(CalsKokubanExporterTest, BoardWhosePictureFailsIsNotSent) {
    FixedClock clock(QDateTime(Day, QTime(18, 40, 0)));
    // Must be in place before the run, so that the failure is written to it.
    testsupport::ScopedLog log;
    auto tablet = Pad2Tablet();
    Tree tree;
    TKokubanDataItem* first = Tree::Attach(*tree.First, "R1", Picture("r1.png", "P1"));
    Tree::Attach(*tree.Second, "R2");
    // A board's picture is sent before its JSON, so the refused first send is r1.png. The JSON
    // must then stay behind, or it would name a picture that the tablet does not have.
    exporttest::RefuseFirstSend(*tablet);
    std::vector<Reported> reports;
    TCalsKokubanExporter exporter;
    Prepare(exporter, *tablet, tree.Root.get(), reports);
    exporter.Execute();

    EXPECT_EQ(exporter.RegistCount(), 1);
    EXPECT_EQ(exporter.ErrorCount(), 1);
    // The other board goes; the run ends finished with the failure counted.
    EXPECT_EQ(reports.back(), (Reported{TType::ckectFinished, 0, 2}));
    EXPECT_EQ(exporter.ErrorMessage(), "");
    // The second board keeps its -1 name, as the failed board had already used up the plain stamp.
    EXPECT_EQ(ImportNames(*tablet), QStringList{"20240305-184000-000-1.json"});
    EXPECT_EQ(log.Entries()
                  .filter("TCalsKokubanExporter\tSendKokubanData(" + first->CreatedKey() + ") failed.")
                  .size(),
              1);
    // Still marked as changed, so the board is not taken for one that has been sent.
    EXPECT_TRUE(first->Modified());
}

TEST_F(CalsKokubanExporterTest, TabletVanishingMidExportEndsTheRun) {
    FixedClock clock(QDateTime(Day, QTime(18, 41, 0)));
    auto tablet = Pad2Tablet();
    Tree tree;
    // 3000 bytes per picture leaves room for the break after 1000 bytes to fall inside a file.
    for (const char* name : {"r1.png", "r2.png", "r3.png"})
        Tree::Attach(*tree.First, name, Picture(name, QByteArray(3000, 'x')));
    // The first board's picture and JSON are the two whole files; the tablet goes 1000 bytes into
    // the second board's picture.
    exporttest::UnplugDuringSend(*tablet, 2, 1000);
    std::vector<Reported> reports;
    TCalsKokubanExporter exporter;
    Prepare(exporter, *tablet, tree.Root.get(), reports);
    exporter.Execute();

    EXPECT_EQ(reports.back(), (Reported{TType::ckectFailed, 0, 3}));
    EXPECT_EQ(exporter.RegistCount(), 1);
    // Only the board being sent is counted as failed. The third is never tried, which the three
    // CreateObject calls confirm: a fourth would mean the run had carried on without a tablet.
    EXPECT_EQ(exporter.ErrorCount(), 1);
    EXPECT_EQ(tablet->Device()->Calls(TFolderDeviceOperation::CreateObject), 3);
    EXPECT_EQ(ImportNames(*tablet), (QStringList{"20240305-184100-000.json", "20240305-184100-000.png"}));
}

// Each case takes away one requirement. Execute does not throw; it leaves the reason in
// ErrorMessage and, if there is a callback, reports a failure.
TEST_F(CalsKokubanExporterTest, RefusesToStartWithoutWhatItNeeds) {
    FixedClock clock(QDateTime(Day, QTime(18, 50, 0)));
    auto tablet = Pad2Tablet();
    // The other serial keeps the two tablets apart by device id. This one can be reached but lacks
    // the folder to write into.
    auto noImportFolder = Pad2Tablet(101 * MiB, "PAD2-OTHER");
    noImportFolder->Remove(Inport);
    Tree tree;
    Tree::Attach(*tree.First, "R1");
    struct Case {
        const char* Name;
        QString PnpId;
        bool WithRoot;
        bool WithCallback;
        QString Message;
    } cases[] = {
        {"no device id", "", true, true, "DevicePnpId is empty."},
        {"no tree", tablet->PnpId(), false, true, "KoujiMasterRoot is not assigned."},
        {"no callback", tablet->PnpId(), true, false, "Callback is not assigned."},
        {"no such tablet", "folder#NOTHERE", true, true, "connect failed."},
        {"no import folder", noImportFolder->PnpId(), true, true, "get ReservedFolderId is failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<Reported> reports;
        TCalsKokubanExporter exporter;
        Prepare(exporter, *tablet, c.WithRoot ? tree.Root.get() : nullptr, reports);
        // Overrides the id from Prepare, so every case names its own tablet, including an empty id
        // and one that does not exist.
        exporter.SetDevicePnpId(c.PnpId);
        if (!c.WithCallback)
            exporter.SetCallback(nullptr);
        exporter.Execute();
        // Holds even where the tablet itself is found: without the import folder the exporter does
        // not count as connected.
        EXPECT_FALSE(exporter.Connected());
        EXPECT_EQ(exporter.ErrorMessage(), "EInnerError raised. (" + c.Message + ")");
        if (c.WithCallback)
            EXPECT_EQ(reports.back().Type, TType::ckectFailed);
    }
    EXPECT_TRUE(ImportNames(*tablet).isEmpty());
}

} // namespace

// The grid shows only the boards of the kouji's template type; a board of
// another type is not sent behind the user's back.
TEST_F(CalsKokubanExporterTest, SendsOnlyTheBoardsOfTheGivenType) {
    FixedClock clock(QDateTime(Day, QTime(18, 55, 0)));
    auto tablet = Pad2Tablet();
    Tree tree;
    Tree::Attach(*tree.First, "shown");
    TKokubanDataItem* other = Tree::Attach(*tree.Second, "other");
    // Changed after attaching, since Attach makes type 0.
    other->SetKokubanType(3);
    std::vector<Reported> reports;
    TCalsKokubanExporter exporter;
    Prepare(exporter, *tablet, tree.Root.get(), reports);
    // Prepare sets no type, and without one boards of every type go, as the type 5 board above
    // shows. Here 0 is a real filter value, not a way to say no filter.
    exporter.SetKokubanType(0);
    exporter.Execute();

    EXPECT_EQ(reports.back().Type, TType::ckectFinished);
    // A board that is filtered out is neither sent nor counted as an error.
    EXPECT_EQ(exporter.RegistCount(), 1);
    EXPECT_EQ(exporter.ErrorCount(), 0);
    const QStringList names = ImportNames(*tablet);
    ASSERT_EQ(names.size(), 1);
    const QByteArray sent = tablet->Read(Inport + "/" + names[0]);
    // The remarks are plain ASCII, so they can be searched for in the raw bytes without parsing
    // the file.
    EXPECT_TRUE(sent.contains("shown"));
    EXPECT_FALSE(sent.contains("other"));
}
