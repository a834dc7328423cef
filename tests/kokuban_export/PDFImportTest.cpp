/*
 * Tests the way of a PDF drawing from a simulated tablet to a PC folder. An analyzer walks the
 * tablet and hands over a tree of folders and items, a selection and a save path are set on that
 * tree, and an importer then copies the chosen items. The first tests build trees by hand, the
 * next compare analyzed trees as text outlines, and the last use a fixture that analyzes, imports
 * and keeps the counts. The order matters: files are put on the tablet before the analysis, and
 * save paths are set before the import. Failures are checked through the last callback kind and
 * the debug text.
 */
#include "kokuban_export/UnitPDFAnalyzer.h"
#include "kokuban_export/UnitPDFFolder.h"
#include "kokuban_export/UnitPDFImporter.h"

#include "ExportTestSupport.h"
#include "TestSupport.h"
#include "platform/DebugOutput.h"
#include "platform/FolderDevice.h"
#include "platform/SysUtils.h"
#include "standins/TabletAppSimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using exporttest::Tablet;
using standins::TabletAppSimulator;
using standins::TabletGeneration;
using standins::TabletKouji;

// The tree as lines "<depth spaces><name>" with "*" before drawings.
QStringList Outline(const TPDFFolder& folder, int depth = 0) {
    // The indent is the depth, so a folder at depth 1 gives " z" and its drawing "  *x.pdf". The
    // star keeps a drawing apart from a sub-folder of the same name.
    QStringList lines{QString(depth, u' ') + folder.FolderName()};
    std::vector<std::pair<QString, TPDFImportItem*>> items;
    folder.ListupItemNames(items);
    for (const auto& [name, item] : items)
        lines << QString(depth + 1, u' ') + u'*' + name;
    std::vector<TPDFFolder*> childs;
    folder.ListupChilds(childs);
    for (const TPDFFolder* child : childs)
        lines << Outline(*child, depth + 1);
    return lines;
}

// A file whose tablet name no relative path can spell (it holds "/").
void PutNamed(const TabletAppSimulator& tablet, const QString& folder, const QString& name, const QByteArray& bytes) {
    // The folder may not be there yet, and writing a file does not create its parents.
    QDir().mkpath(tablet.Path(folder));
    // Only the name is encoded. The "/" before it is added as it is, so the encoded name stays one
    // file name inside the folder, even for "../../evil.pdf".
    testsupport::WriteFileBytes(tablet.Path(folder) + u'/' + TFolderDevice::EncodeName(name), bytes);
}

// Collects what the debugger would show.
class DebugLines {
public:
    // The handler holds this object's address, so the object must stay in place and alive while
    // text can still arrive. Create it before the run whose output is wanted.
    DebugLines() {
        SetDebugOutputHandler([this](const QString& text) { FLines << text; });
    }
    // Sets an empty handler and does not bring back an earlier one, so two of these objects must
    // not overlap: the first to go would silence the other.
    ~DebugLines() { SetDebugOutputHandler({}); }
    QStringList FLines;
};

// What is left of an analysis once the analyzer is gone. Kinds holds the callback kinds in the
// order they came, Found the file names from the callbacks that carried an item. Root is null when
// the run failed or the tablet had no drawings folder.
struct AnalyzerRun {
    std::vector<TPDFImportCallbackType> Kinds;
    QStringList Found;
    std::unique_ptr<TPDFFolder> Root;
};

// Runs an analyzer to its end and takes the tree from it. The names are copied inside the
// callback, and the tree is released before the analyzer is destroyed, so the result stands on its
// own.
AnalyzerRun Analyze(const TabletAppSimulator& tablet) {
    AnalyzerRun run;
    auto analyzer = TPDFAnalyzer::Creaet(tablet.PnpId(), tablet.Generation() == TabletGeneration::Third,
                                         [&](TPDFAnalyzer*, TPDFImportCallbackType kind, TPDFImportItem* item) {
                                             run.Kinds.push_back(kind);
                                             // Callbacks may come without an item, so the pointer
                                             // is tested before use.
                                             if (item)
                                                 run.Found << item->FileName();
                                         });
    // True means only that the run came to its end. Runs that end in ctFailed pass here too, so
    // callers look at Kinds for the outcome.
    EXPECT_TRUE(testsupport::RunToEnd(*analyzer));
    run.Root = analyzer->ReleaseRootFolder();
    return run;
}

// The order and the uniqueness both come from the id, not from the name: "z" with id1 stands
// before "b" with id2, and "x.pdf" with i1 before "plan.pdf" with i9.
TEST(PDFFolder, KeepsChildrenAndItemsSortedAndUnique) {
    TPDFFolder root(nullptr, QStringLiteral("r"), QStringLiteral("Root"));
    TPDFFolder* b = root.AddChild(QStringLiteral("id2"), QStringLiteral("b"));
    TPDFFolder* a = root.AddChild(QStringLiteral("id1"), QStringLiteral("z"));
    // Ids are matched without regard to case, so "ID2" finds the folder made as "id2" and no
    // second one is added.
    EXPECT_EQ(root.AddChild(QStringLiteral("ID2"), QStringLiteral("B")), b);
    TPDFImportItem* plan = a->AddItem(QStringLiteral("i9"), QStringLiteral("plan.pdf"), 10, 0);
    a->AddItem(QStringLiteral("i1"), QStringLiteral("x.pdf"), 20, 0);
    EXPECT_EQ(a->AddItem(QStringLiteral("I9"), QStringLiteral("PLAN.pdf"), 99, 0), plan);
    // The repeated add returned the first item and left its data alone: the size is still 10, not
    // 99.
    EXPECT_EQ(plan->FileSize(), 10);
    EXPECT_EQ(plan->Parent(), a);
    EXPECT_EQ(Outline(root), (QStringList{"Root", " z", "  *x.pdf", "  *plan.pdf", " b"}));
}

// A drawing saved without its ".pdf" ending is a file the PC does not open as
// a drawing, so making a name safe keeps the ending.
TEST(PDFImportItem, KeepsItsEndingWhenItsNameIsMadeSafe) {
    // The cases show the rule at its edges. A stem of blanks alone becomes "_", a leading dot
    // becomes "-", and ":" and "?" become "-", so "a:b?.pdf" gives "a-b-.pdf". The ending keeps
    // its own case, as in "_.PDF".
    const struct {
        QString TabletName;
        QString SaveName;
    } cases[] = {
        {QStringLiteral("plan.pdf"), QStringLiteral("plan.pdf")},
        {QStringLiteral("平面図.PDF"), QStringLiteral("平面図.PDF")},
        {QStringLiteral(".pdf"), QStringLiteral("_.pdf")},
        {QStringLiteral(" .pdf"), QStringLiteral("_.pdf")},
        {QStringLiteral("..pdf"), QStringLiteral("-.pdf")},
        {QStringLiteral(" \t.PDF"), QStringLiteral("_.PDF")},
        {QStringLiteral(". .pdf"), QStringLiteral("- .pdf")},
        {QStringLiteral("a:b?.pdf"), QStringLiteral("a-b-.pdf")},
        {QStringLiteral("../../evil.pdf"), QStringLiteral("-._.._evil.pdf")},
        // Names that keep their ending under the rule stay as they were.
        {QStringLiteral("plan .pdf"), QStringLiteral("plan .pdf")},
        {QStringLiteral("plan..pdf"), QStringLiteral("plan..pdf")},
        {QStringLiteral("plan.pdf "), QStringLiteral("plan.pdf")},
        {QStringLiteral("plan."), QStringLiteral("plan-")},
    };
    TPDFFolder folder(nullptr, QStringLiteral("r"), QStringLiteral("Root"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.TabletName.toStdString());
        // The name also serves as the id. Since the names differ, each case gets an item of its
        // own instead of an earlier one.
        EXPECT_EQ(folder.AddItem(c.TabletName, c.TabletName, 1, 0)->SaveFileName(), c.SaveName);
    }
    // Names that meet keep their ending too when the plan numbers them.
    folder.SetSelected(true);
    // Several safe names meet here: ".pdf", " .pdf" and " \t.PDF" all come to "_.pdf" apart from
    // case, and "plan.pdf " comes to "plan.pdf". The plan must still give a path to every one of
    // the 13 items.
    EXPECT_EQ(TPDFImporter::PlanSavePaths(folder, QStringLiteral("/save")), int(std::size(cases)));
    std::vector<TPDFImportItem*> items;
    folder.AppendSelectedItems(items, false);
    QSet<QString> planned;
    for (const TPDFImportItem* item : items) {
        SCOPED_TRACE(item->SavePath().toStdString());
        // Paths are folded before they are compared, because names that differ only in case would
        // be one file in a folder that ignores case.
        planned.insert(item->SavePath().toCaseFolded());
        // The analyzer lists only these.
        if (item->FileName().endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            EXPECT_TRUE(item->SavePath().endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive));
    }
    // The set drops duplicates, so a size of 13 proves that no two items share a path.
    EXPECT_EQ(planned.size(), qsizetype(std::size(cases)));
}

// A folder keeps no separate answer for its selection that could disagree with its contents: it
// counts as selected as soon as a drawing at any depth below it is, and setting it passes the
// value down to the drawings.
TEST(PDFFolder, SelectionAndEmptyFolders) {
    TPDFFolder root(nullptr, QStringLiteral("r"), QStringLiteral("Root"));
    TPDFFolder* one = root.AddChild(QStringLiteral("1"), QStringLiteral("one"));
    TPDFFolder* two = one->AddChild(QStringLiteral("2"), QStringLiteral("two"));
    TPDFFolder* three = two->AddChild(QStringLiteral("3"), QStringLiteral("three"));
    TPDFImportItem* deep = three->AddItem(QStringLiteral("d"), QStringLiteral("deep.pdf"), 1, 0);
    TPDFImportItem* top = root.AddItem(QStringLiteral("t"), QStringLiteral("top.pdf"), 1, 0);
    // A branch of two folders without a drawing, so that clearing has to take away more than a
    // single leaf.
    one->AddChild(QStringLiteral("4"), QStringLiteral("empty"))->AddChild(QStringLiteral("5"), QStringLiteral("empty too"));

    EXPECT_FALSE(root.Selected());
    deep->SetSelected(true);
    // Selecting the drawing three folders down is enough to make the root and "one" report
    // selected.
    EXPECT_TRUE(root.Selected());
    EXPECT_TRUE(one->Selected());
    std::vector<TPDFImportItem*> chosen;
    // With false only the folder's own drawings are looked at. The root's own "top.pdf" is not
    // selected yet, so the result is 0, while the search through sub-folders finds "deep.pdf" and
    // gives 1.
    EXPECT_EQ(root.AppendSelectedItems(chosen, false), 0);
    EXPECT_EQ(root.AppendSelectedItems(chosen, true), 1);
    root.SetSelected(true);
    // The items are appended to what the vector already holds, so it has to be emptied before the
    // next count.
    chosen.clear();
    EXPECT_EQ(root.AppendSelectedItems(chosen, true), 2);
    // A folder's own drawings come before those of its sub-folders. Planned names and copies rely
    // on this order.
    EXPECT_EQ(chosen, (std::vector<TPDFImportItem*>{top, deep}));
    // Clearing "one" reaches "deep.pdf" below it but leaves "top.pdf", which belongs to the root.
    one->SetSelected(false);
    EXPECT_TRUE(top->Selected());
    EXPECT_FALSE(deep->Selected());

    EXPECT_TRUE(root.HasPdfFiles(false));
    EXPECT_FALSE(one->HasPdfFiles(false));
    EXPECT_TRUE(one->HasPdfFiles(true));
    // "one" and "two" hold no drawings themselves but lead to "deep.pdf", so they stay. Only the
    // branch "empty" with "empty too" goes.
    root.ClearEmptyChilds();
    EXPECT_EQ(Outline(root), (QStringList{"Root", " *top.pdf", " one", "  two", "   three", "    *deep.pdf"}));
}

TEST(PDFAnalyzer, SecondGenerationWalksItsDrawingsFolder) {
    {
        TabletAppSimulator bare(Tablet(TabletGeneration::Second));
        AnalyzerRun none = Analyze(bare);
        // A tablet without the drawings folder is no failure: the run starts and completes, and
        // there is simply no tree.
        EXPECT_EQ(none.Kinds, (std::vector<TPDFImportCallbackType>{TPDFImportCallbackType::ctStarted,
                                                                    TPDFImportCallbackType::ctCompleted}));
        EXPECT_EQ(none.Root, nullptr);
    }

    TabletAppSimulator tablet(Tablet(TabletGeneration::Second));
    // Below this folder only names ending in ".pdf" count, in either case: "PLAN.PDF" is taken,
    // while "photo.jpg" and "notes.pdf.txt" are not. The branch "空き" holds no drawing at any level
    // and must vanish whole from the tree.
    const QString zumen = QStringLiteral("DCIM/TarvCamera/.zumen/");
    tablet.Put(zumen + QStringLiteral("県道工事/PLAN.PDF"), "%PDF");
    tablet.Put(zumen + QStringLiteral("県道工事/現場/detail.pdf"), "%PDF");
    tablet.Put(zumen + QStringLiteral("県道工事/photo.jpg"), "jpeg");
    tablet.Put(zumen + QStringLiteral("県道工事/notes.pdf.txt"), "text");
    tablet.Put(zumen + QStringLiteral("空き/下/memo.txt"), "text");
    tablet.MakeFolder(zumen + QStringLiteral("空き/空"));
    // A name no PC folder may hold is listed as the tablet has it.
    PutNamed(tablet, zumen + QStringLiteral("県道工事"), QStringLiteral("../../evil.pdf"), "%PDF");
    DebugLines debug;
    const AnalyzerRun run = Analyze(tablet);
    EXPECT_TRUE(debug.FLines.isEmpty()) << debug.FLines.join(u'\n').toStdString();
    ASSERT_NE(run.Root, nullptr);
    EXPECT_EQ(run.Kinds.front(), TPDFImportCallbackType::ctStarted);
    EXPECT_EQ(run.Kinds.back(), TPDFImportCallbackType::ctCompleted);
    // The callbacks named three drawings: "PLAN.PDF", "detail.pdf" and the one with slashes in its
    // name.
    EXPECT_EQ(run.Found.size(), 3);
    QStringList outline = Outline(*run.Root);
    EXPECT_EQ(outline, (QStringList{".zumen", " 県道工事", "  *../../evil.pdf", "  *PLAN.PDF", "  現場", "   *detail.pdf"}))
        << outline.join(u'\n').toStdString();
}

// On this generation the drawings lie in folders named by the kouji id with eight digits, such as
// 00000012, and the tree shows the name from the list instead. Id 5 gets no drawing and id 6 loses
// its pdf folder; both are left out and the run still completes.
TEST(PDFAnalyzer, ThirdGenerationNamesEachKoujiFolder) {
    TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
    tablet.AddKouji(TabletKouji{.Id = 12, .Name = QStringLiteral("県道工事")});
    tablet.AddKouji(TabletKouji{.Id = 3, .Name = QStringLiteral("橋梁工事")});
    tablet.AddKouji(TabletKouji{.Id = 5, .Name = QStringLiteral("図面なし")});
    tablet.AddKouji(TabletKouji{.Id = 6, .Name = QStringLiteral("pdfフォルダなし")});
    tablet.AddPdf(12, QStringLiteral("plan.pdf"), "%PDF");
    tablet.AddPdf(3, QStringLiteral("sub/section.pdf"), "%PDF");
    tablet.Remove(QStringLiteral("tarvisol/kouji/00000006/pdf"));
    const AnalyzerRun run = Analyze(tablet);
    ASSERT_NE(run.Root, nullptr);
    EXPECT_EQ(run.Kinds.back(), TPDFImportCallbackType::ctCompleted);
    // Children are in object-id order: the folders 00000003 and 00000012.
    EXPECT_EQ(Outline(*run.Root), (QStringList{"Root", " 橋梁工事", "  sub", "   *section.pdf", " 県道工事", "  *plan.pdf"}));
}

// Each case spoils one thing the analysis needs and expects the run to end in ctFailed, with no
// tree and exactly one debug line giving the reason.
TEST(PDFAnalyzer, BadKoujiListsFail) {
    const struct {
        const char* Name;
        std::function<void(TabletAppSimulator&)> Prepare;
        QString Message;
    } cases[] = {
        {"no list", [](TabletAppSimulator& t) { t.Remove(QStringLiteral("tarvisol/koujidata.json")); },
         QStringLiteral("koujidata.json not found.")},
        {"empty list", [](TabletAppSimulator& t) { t.Put(QStringLiteral("tarvisol/koujidata.json"), ""); },
         QStringLiteral("koujidata.json empty.")},
        {"no object", [](TabletAppSimulator& t) { t.Put(QStringLiteral("tarvisol/koujidata.json"), "[1,2]"); },
         QStringLiteral("KoujiDataJson is not assigned.")},
        {"no kouji array", [](TabletAppSimulator& t) { t.Put(QStringLiteral("tarvisol/koujidata.json"), "{\"kouji\":{}}"); },
         QStringLiteral("JsonArray \"Kouji\" not exists.")},
        {"no kouji folder", [](TabletAppSimulator& t) { t.Remove(QStringLiteral("tarvisol/kouji")); },
         QStringLiteral("get kouji folderId is failed.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        DebugLines debug;
        // A fresh tablet for each case, since Prepare damages it and the next case must meet only
        // its own damage.
        TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
        c.Prepare(tablet);
        const AnalyzerRun run = Analyze(tablet);
        EXPECT_EQ(run.Kinds.back(), TPDFImportCallbackType::ctFailed);
        EXPECT_EQ(run.Root, nullptr);
        EXPECT_EQ(debug.FLines, QStringList{"TPDFAnalyzer failed.(EInnerError raised: " + c.Message + u')'});
    }
}

// One bad entry must not cost the user the good ones, so unusable entries are passed over and the
// run goes on.
TEST(PDFAnalyzer, OddKoujiEntriesAreSkipped) {
    TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
    tablet.AddKouji(TabletKouji{.Id = 1, .Name = QStringLiteral("a")});
    tablet.AddPdf(1, QStringLiteral("a.pdf"), "%PDF");
    // Replaces the list written by AddKouji, while the folder 00000001 and its drawing stay. If
    // 1.5 were cut to 1, or the text "1" taken as a number, that folder could turn up as "x" or
    // "text id"; the expected outline has only "a".
    tablet.Put(QStringLiteral("tarvisol/koujidata.json"),
               R"({"kouji":[{"id":1.5,"name":"x"},{"name":"no id"},7,{"id":"1","name":"text id"},{"id":1,"name":"a"}]})");
    const AnalyzerRun run = Analyze(tablet);
    ASSERT_NE(run.Root, nullptr);
    EXPECT_EQ(Outline(*run.Root), (QStringList{"Root", " a", "  *a.pdf"}));
}

// Shares the steps of the import tests. FPc is the folder on the PC, and Import leaves the counts
// of the latest run in FSaved and FErrors.
class PDFImporter : public ::testing::Test {
protected:
    // The tree of a third-generation tablet with the given drawings of kouji 1.
    std::unique_ptr<TPDFFolder> Tree(TabletAppSimulator& tablet,
                                     const std::vector<std::pair<QString, QByteArray>>& drawings) {
        tablet.AddKouji(TabletKouji{.Id = 1, .Name = QStringLiteral("県道工事")});
        for (const auto& [name, bytes] : drawings)
            tablet.Put(QStringLiteral("tarvisol/kouji/00000001/pdf/") + name, bytes);
        // The tree is a picture of the tablet at this moment. Drawings put there later are not in
        // it, so special files must be placed before the call.
        AnalyzerRun run = Analyze(tablet);
        EXPECT_NE(run.Root, nullptr);
        // The root is a member of a local, which a return does not move by itself, and a
        // unique_ptr cannot be copied.
        return std::move(run.Root);
    }

    // The two vectors grow together, so the same index in both belongs to one callback.
    struct ImportRun {
        std::vector<TPDFImportCallbackType> Kinds;
        std::vector<int> Progress;
    };
    // Copies the selected drawings below the folder, which stays the caller's and must live
    // through the run. Nothing is planned here: the caller sets the save paths first, by
    // PlanSavePaths or item by item.
    ImportRun Import(const TabletAppSimulator& tablet, TPDFFolder* folder, const QString& saveFolder) {
        ImportRun run;
        auto importer = TPDFImporter::Creaet(tablet.PnpId(), folder,
                                             [&](TPDFImporter*, TPDFImportCallbackType kind, int progress) {
                                                 run.Kinds.push_back(kind);
                                                 run.Progress.push_back(progress);
                                             });
        importer->SetSaveFolder(saveFolder);
        EXPECT_TRUE(testsupport::RunToEnd(*importer));
        // The counts are read before the importer is destroyed at the end of the function.
        FSaved = importer->SavedCount();
        FErrors = importer->ErrorCount();
        return run;
    }

    testsupport::TempDir FPc;
    int FSaved = 0;
    int FErrors = 0;
};

// Drawings from different tablet folders all land directly in the one chosen folder, so their
// names have to be made safe and then told apart. Names are compared without case but keep their
// own: after "plan.pdf" and "plan(1).pdf", "PLAN.pdf" becomes "PLAN(2).pdf".
TEST_F(PDFImporter, PlansPlainUniqueNamesInTheChosenFolder) {
    TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
    const QString pdf = QStringLiteral("tarvisol/kouji/00000001/pdf");
    PutNamed(tablet, pdf, QStringLiteral("../../evil.pdf"), "%PDF 1");
    // The drawing has a colon and a control character in its name; they become "-" and "_", which
    // gives "con-trol_.pdf".
    PutNamed(tablet, pdf + QStringLiteral("/.."), QStringLiteral("con:trol\x01.pdf"), "%PDF 2");
    const std::unique_ptr<TPDFFolder> root =
        Tree(tablet, {{QStringLiteral("plan.pdf"), "%PDF 3"},
                      {QStringLiteral("a/plan.pdf"), "%PDF 4"},
                      {QStringLiteral("b/PLAN.pdf"), "%PDF 5"},
                      {QStringLiteral("c/ .pdf"), "%PDF 6"}});
    root->SetSelected(true);
    const QString folder = FPc.Path();
    EXPECT_EQ(TPDFImporter::PlanSavePaths(*root, folder), 6);
    std::vector<TPDFImportItem*> items;
    root->AppendSelectedItems(items, true);
    QStringList names;
    for (const TPDFImportItem* item : items) {
        // The parent must be the chosen folder itself, so neither "a" nor ".." from the tablet may
        // show in the path.
        EXPECT_EQ(ExtractFileDir(item->SavePath()), folder) << item->SavePath().toStdString();
        EXPECT_TRUE(TPDFImporter::LiesInFolder(item->SavePath(), folder));
        names << ExtractFileName(item->SavePath());
    }
    // Tree order: the folder's own drawings, then its sub-folders (".." first).
    EXPECT_EQ(names, (QStringList{"-._.._evil.pdf", "plan.pdf", "con-trol_.pdf", "plan(1).pdf", "PLAN(2).pdf",
                                  "_.pdf"}))
        << names.join(u'|').toStdString();
}

TEST_F(PDFImporter, CopiesTheChosenDrawings) {
    TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
    const std::unique_ptr<TPDFFolder> root =
        Tree(tablet, {{QStringLiteral("plan.pdf"), "%PDF plan"}, {QStringLiteral("sub/plan.pdf"), "%PDF sub plan"},
                      {QStringLiteral("left.pdf"), "%PDF left alone"}});
    std::vector<TPDFFolder*> koujis;
    // Asserted, not just expected, because the first element is used right after.
    ASSERT_EQ(root->ListupChilds(koujis), 1);
    TPDFFolder& kouji = *koujis[0];
    // The whole kouji is selected first and one drawing then taken out. The other way round,
    // selecting the folder would choose "left.pdf" again.
    kouji.SetSelected(true);
    std::vector<std::pair<QString, TPDFImportItem*>> items;
    kouji.ListupItemNames(items);
    for (const auto& [name, item] : items)
        if (name == u"left.pdf")
            item->SetSelected(false);
    // An earlier file of the same name is replaced.
    testsupport::WriteFileBytes(FPc.File(QStringLiteral("plan.pdf")), "an older copy");
    TPDFImporter::PlanSavePaths(kouji, FPc.Path());

    const ImportRun run = Import(tablet, &kouji, FPc.Path());
    EXPECT_EQ(run.Kinds, (std::vector<TPDFImportCallbackType>{TPDFImportCallbackType::ctStarted,
                                                               TPDFImportCallbackType::ctInterim,
                                                               TPDFImportCallbackType::ctInterim,
                                                               TPDFImportCallbackType::ctCompleted}));
    // Progress is the share of drawings done: 1 of 2 gives 50, 2 of 2 gives 100. The closing
    // callback carries 0 again.
    EXPECT_EQ(run.Progress, (std::vector<int>{0, 50, 100, 0}));
    EXPECT_EQ(FSaved, 2);
    EXPECT_EQ(FErrors, 0);
    EXPECT_EQ(testsupport::ReadFileBytes(FPc.File(QStringLiteral("plan.pdf"))), "%PDF plan");
    EXPECT_EQ(testsupport::ReadFileBytes(FPc.File(QStringLiteral("plan(1).pdf"))), "%PDF sub plan");
    // Hidden files are listed too, so a leftover working file would show, as would a copy of
    // "left.pdf".
    EXPECT_EQ(QDir(FPc.Path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"plan(1).pdf", "plan.pdf"}));
}

// A drawing that fails is counted and the run goes on to the next and completes. The earlier file
// at its path must keep its bytes, and nothing half-written may remain. With Times = 1 only the
// first read is hit, so "b.pdf" is saved; once the tablet has vanished, both drawings fail.
TEST_F(PDFImporter, ACopyThatDoesNotComeWholeKeepsTheEarlierFile) {
    const struct {
        const char* Name;
        TFolderDeviceFault Fault;
        int Saved;
    } cases[] = {
        {"the data ends short", {.Operation = TFolderDeviceOperation::ReadObject, .Times = 1, .AfterBytes = 3, .EndQuietly = true}, 1},
        {"the read breaks off", {.Operation = TFolderDeviceOperation::ReadObject, .Times = 1, .AfterBytes = 3}, 1},
        {"the tablet is unplugged mid-copy", {.Operation = TFolderDeviceOperation::ReadObject, .AfterBytes = 3, .Vanish = true}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A folder for each case, since a "b.pdf" saved in one would spoil the listing in the
        // next.
        testsupport::TempDir pc;
        TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
        const std::unique_ptr<TPDFFolder> root =
            Tree(tablet, {{QStringLiteral("a.pdf"), "%PDF the drawing on the tablet"}, {QStringLiteral("b.pdf"), "%PDF b"}});
        root->SetSelected(true);
        TPDFImporter::PlanSavePaths(*root, pc.Path());
        testsupport::WriteFileBytes(pc.File(QStringLiteral("a.pdf")), "the user's earlier file");
        // With a buffer of 3 bytes the first piece arrives whole and the fault, set to come after
        // 3 bytes, strikes in mid-copy. In the quiet case the read just ends after 3 of 30 bytes
        // and must still count as an error.
        tablet.Device()->SetBufferSize(3);
        // Added only now, after the tree is built, so that the fault falls on the copying and not
        // on the analysis.
        tablet.Device()->AddFault(c.Fault);

        const ImportRun run = Import(tablet, root.get(), pc.Path());
        EXPECT_EQ(run.Kinds.back(), TPDFImportCallbackType::ctCompleted);
        EXPECT_EQ(FSaved, c.Saved);
        EXPECT_EQ(FErrors, 2 - c.Saved);
        EXPECT_EQ(testsupport::ReadFileBytes(pc.File(QStringLiteral("a.pdf"))), "the user's earlier file");
        QStringList expected{"a.pdf"};
        if (c.Saved)
            expected << "b.pdf";
        EXPECT_EQ(QDir(pc.Path()).entryList(QDir::Files | QDir::Hidden), expected);
    }
}

// A link lying at the target's own path is replaced by the drawing; what it
// leads to stays as it was.
TEST_F(PDFImporter, ALinkAtTheTargetPathIsReplacedNotWrittenThrough) {
    testsupport::TempDir elsewhere;
    // The third link leads to a file in the save folder itself, so it is not enough to check that
    // the link's target lies inside.
    const struct {
        const char* Name;
        QString LinkTarget;
        QByteArray Before; // of the link's target; empty: it does not exist
    } cases[] = {
        {"a file outside the folder", elsewhere.File(QStringLiteral("victim.txt")), "the user's other file"},
        {"a path outside that does not exist yet", elsewhere.File(QStringLiteral("planted.pdf")), ""},
        {"another file of the folder", FPc.File(QStringLiteral("other.pdf")), "the other drawing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
        const std::unique_ptr<TPDFFolder> root = Tree(tablet, {{QStringLiteral("plan.pdf"), "%PDF plan"}});
        root->SetSelected(true);
        TPDFImporter::PlanSavePaths(*root, FPc.Path());
        // With nothing written here the link dangles, and the import must not bring its target
        // into being.
        if (!c.Before.isEmpty())
            testsupport::WriteFileBytes(c.LinkTarget, c.Before);
        const QString target = FPc.File(QStringLiteral("plan.pdf"));
        ASSERT_TRUE(QFile::link(c.LinkTarget, target));

        const ImportRun run = Import(tablet, root.get(), FPc.Path());
        EXPECT_EQ(run.Kinds.back(), TPDFImportCallbackType::ctCompleted);
        EXPECT_EQ(FSaved, 1);
        EXPECT_FALSE(QFileInfo(target).isSymLink());
        EXPECT_EQ(testsupport::ReadFileBytes(target), "%PDF plan");
        EXPECT_EQ(QFileInfo::exists(c.LinkTarget), !c.Before.isEmpty());
        if (!c.Before.isEmpty())
            EXPECT_EQ(testsupport::ReadFileBytes(c.LinkTarget), c.Before);
        // The cases share one save folder, and QFile::link fails when something already stands at
        // the link's path.
        QFile::remove(target);
        QFile::remove(c.LinkTarget);
    }
}

// The importer checks the paths itself and does not rely on the plan, so a path set by hand is
// refused as well. A refused start ends in ctFailed with one debug line, and the path in it is
// given as it was set, with its "../".
TEST_F(PDFImporter, RefusesPathsOutsideTheChosenFolderAndBadStarts) {
    TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
    const std::unique_ptr<TPDFFolder> root = Tree(tablet, {{QStringLiteral("a.pdf"), "%PDF"}});
    testsupport::TempDir elsewhere;
    const struct {
        const char* Name;
        QString SavePath;
        bool Select;
        QString SaveFolder;
        QString Message;
    } cases[] = {
        {"a path beside the folder", elsewhere.File(QStringLiteral("a.pdf")), true, FPc.Path(),
         QStringLiteral("save path is not in the save folder.(") + elsewhere.File(QStringLiteral("a.pdf")) + u')'},
        {"a path climbing out", FPc.File(QStringLiteral("../a.pdf")), true, FPc.Path(),
         QStringLiteral("save path is not in the save folder.(") + FPc.File(QStringLiteral("../a.pdf")) + u')'},
        {"nothing chosen", FPc.File(QStringLiteral("a.pdf")), false, FPc.Path(), QStringLiteral("no import files.")},
        {"no save folder", FPc.File(QStringLiteral("a.pdf")), true, QString(), QStringLiteral("FSaveFolder is not assigned.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        DebugLines debug;
        // The tree is shared by the cases, so the selection and the save path are set anew in
        // each.
        root->SetSelected(c.Select);
        std::vector<TPDFImportItem*> items;
        std::vector<std::pair<QString, TPDFImportItem*>> all;
        std::vector<TPDFFolder*> koujis;
        root->ListupChilds(koujis);
        koujis[0]->ListupItemNames(all);
        // Sets the path directly instead of through PlanSavePaths, which would give one inside the
        // folder.
        all[0].second->SetSavePath(c.SavePath);
        const ImportRun run = Import(tablet, root.get(), c.SaveFolder);
        EXPECT_EQ(run.Kinds.back(), TPDFImportCallbackType::ctFailed);
        EXPECT_EQ(debug.FLines, QStringList{"TPDFImporter failed.(EInnerError raised: " + c.Message + u')'});
        EXPECT_TRUE(QDir(elsewhere.Path()).isEmpty());
    }
    // A link inside the folder that leads out of it is no way out either.
    ASSERT_TRUE(QFile::link(elsewhere.Path(), FPc.File(QStringLiteral("link"))));
    // Neither of the two "a.pdf" paths exists yet. The first is refused because its parent folder
    // really lies elsewhere, the second is accepted although "new" is still to be made.
    EXPECT_FALSE(TPDFImporter::LiesInFolder(FPc.File(QStringLiteral("link/a.pdf")), FPc.Path()));
    EXPECT_TRUE(TPDFImporter::LiesInFolder(FPc.File(QStringLiteral("new/a.pdf")), FPc.Path()));
    // The folder does not count as lying in itself, so it cannot be a drawing's path.
    EXPECT_FALSE(TPDFImporter::LiesInFolder(FPc.Path(), FPc.Path()));
}

} // namespace
