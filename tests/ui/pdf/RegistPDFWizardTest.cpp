// The drawings wizard as a user walks it: drawings put on and taken off the
// tablet-app stand-in of each generation, hostile and case-colliding names,
// the busy tablet, a close during a transfer, and the rules of its pages.

#include "ui/pdf/UnitAddAnyPdfForm.h"
#include "ui/pdf/UnitRegistPDFForm.h"

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitFileDrop.h"
#include "ui/pages/UnitPageDrawing.h"
#include "ui/pages/UnitSelectExistsKouji.h"

#include "kokuban/UnitKokubanDataItem.h"
#include "kokuban_export/UnitPDFExporter.h"
#include "platform/FolderDevice.h"
#include "platform/Stream.h"
#include "standins/TabletAppSimulator.h"

#include "ExportTestSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "WorkerHold.h"

#include <QDir>
#include <QDirIterator>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using namespace RegistPdfWizard;
using M = TMainMode;
using exporttest::GiB;
using standins::TabletAppSimulator;
using standins::TabletGeneration;
using standins::TabletKouji;

// Four minutes for steps that run in a worker. A wait ends as soon as its condition holds, so the
// length costs time only when a test fails.
constexpr int WorkLimitMs = 240000;

// Returns the bytes of one saved blackboard record that carries the kouji name. Second-generation
// tablets get their kouji this way in these tests, where the third generation uses AddKouji. The
// fixed date keeps the bytes the same on each run.
QByteArray Record(const QString& koujiName) {
    TKokubanDataItem item;
    item.SetKokubanType(5);
    item.SetKoujiName(koujiName);
    rtl::TMemoryStream stream;
    item.SaveToStream(stream, EncodeDateTime(2024, 3, 1));
    return stream.Bytes();
}

// The name is encoded, the folder is not. A name such as "../../evil.pdf" therefore becomes one
// file inside the folder instead of a path leading out of it.
void PutNamed(const TabletAppSimulator& tablet, const QString& folder, const QString& name,
              const QByteArray& bytes) {
    QDir().mkpath(tablet.Path(folder));
    testsupport::WriteFileBytes(tablet.Path(folder) + u'/' + TFolderDevice::EncodeName(name), bytes);
}

// Every file below a folder, relative, sorted.
QStringList FilesBelow(const QString& folder) {
    QStringList files;
    // Hidden files are listed too, so a leftover dotfile would be noticed. Folders are not, so an
    // empty one leaves no trace in the result.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, and the tests compare whole lists.
    files.sort();
    return files;
}

// What the platform delivers for a double click at a point: press, release,
// the second press as a double click, release.
void DoubleClickAt(QWidget* widget, QPoint pos) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, pos);
}

QStringList EntryNames(const TSelectPDFFrame& page) {
    QStringList names;
    for (const TPdfEntry& entry : page.Entries().Entries())
        names << entry.Name;
    return names;
}

// The rectangle is in viewport coordinates and moves with scrolling, so it has to be taken after
// the list was scrolled or its rows changed.
QRect RowRect(QListView* list, int row) {
    return list->visualRect(list->model()->index(row, 0));
}

// The middle of a picture's ink, doubled to stay whole.
int InkMiddle2(const QImage& picture) {
    const QRect ink = uitest::InkBounds(picture);
    return ink.top() + ink.bottom();
}

// Writes the rows as text: one space for each level, and a "*" before a drawing. " *m.pdf" is a
// drawing one folder down.
QStringList TreeOutline(const std::vector<TPdfTreeRow>& rows) {
    QStringList lines;
    for (const TPdfTreeRow& row : rows)
        lines << QString(row.Level, u' ') +
                     (row.Folder ? row.Folder->FolderName() : "*" + row.Item->FileName());
    return lines;
}

TEST(RegistPdfRulesTest, SizesAndTheExportCheck) {
    // Units step by 1024: 1536 / 1024 is 1.5KB, and half of 3 × 1048576 bytes is 1.5MB.
    EXPECT_EQ(FormatDataSize(1023), QStringLiteral("1023バイト"));
    EXPECT_EQ(FormatDataSize(1536), QStringLiteral("1.5KB"));
    EXPECT_EQ(FormatDataSize(3 * 1048576 / 2), QStringLiteral("1.5MB"));
    EXPECT_EQ(FormatDataSize(5 * GiB / 2), QStringLiteral("2.5GB"));
    const int64_t total = 10 * 1048576;
    // With no files the answer is NoFiles, however much room there is.
    EXPECT_EQ(ExportCheck(0, 0, 100 * GiB, true), TExportCheck::NoFiles);
    // One byte above the total and 1 GiB is the least room that leads straight to the question
    // about the count.
    EXPECT_EQ(ExportCheck(3, total, total + GiB + 1, true), TExportCheck::AskCount);
    // Exactly the total and 1 GiB is too little.
    EXPECT_EQ(ExportCheck(3, total, total + GiB, true), TExportCheck::NoRoom);
    // The same shortage refuses the export when the last argument is true and only asks when it is
    // false.
    EXPECT_EQ(ExportCheck(3, total, total + GiB, false), TExportCheck::AskLowSpace);
    // Free space not yet measured is unknown, not zero.
    EXPECT_EQ(ExportCheck(3, total, std::nullopt, true), TExportCheck::AskCount);
    EXPECT_EQ(
        ExportCountQuestion(3, 1572864),
        QStringLiteral("3 個の図面をTarvisolPadに登録します。\r\n(合計サイズ：1.5MB)\r\nよろしいですか？"));
    // Back from the file page returns to where the kouji came from: the list of koujis when the
    // second argument is true, the name page when it is false.
    EXPECT_EQ(BackMove(M::mmPDF, true), (TBack{TBackStep::Go, M::mmSelectExportKouji}));
    EXPECT_EQ(BackMove(M::mmPDF, false), (TBack{TBackStep::Go, M::mmKoujiName}));
    // During an import and after a failure Back does nothing; on the finished page it closes the
    // wizard.
    EXPECT_EQ(BackMove(M::mmImportPDF, false).Step, TBackStep::Stay);
    EXPECT_EQ(BackMove(M::mmFailed, false).Step, TBackStep::Stay);
    EXPECT_EQ(BackMove(M::mmFinished, false).Step, TBackStep::Close);
    // The first 34 characters take in the headline, the line with the 2 saved drawings and the
    // first character of the line after it, so the rest of that line is not checked here.
    EXPECT_EQ(FinishedText(false, 2, 1).Text.left(34),
              QStringLiteral("保存に失敗した図面があります。\r\n　　保存した図面 : 2\r\n　　失"));
}

TEST(RegistPdfRulesTest, EntryListKeepsOrderAndLimits) {
    testsupport::TempDir dir;
    const QString base = dir.Path();
    testsupport::WriteFileBytes(base + "/b.pdf", QByteArray(1023, 'b'));
    testsupport::WriteFileBytes(base + "/A.PDF", QByteArray(10, 'a'));
    testsupport::WriteFileBytes(base + "/図面/sub/c.pdf", QByteArray(5, 'c'));
    testsupport::WriteFileBytes(base + "/図面/note.txt", "x");
    TPdfEntryList list;
    // The paths come in mixed order, one of them twice and one that does not exist, and the
    // addition as a whole still succeeds.
    ASSERT_TRUE(
        list.Add({base + "/図面", base + "/b.pdf", base + "/A.PDF", base + "/b.pdf", base + "/missing.pdf"},
                 QStringLiteral("県道工事")));
    // Files first, by name without regard to case; the same file once; a missing one skipped.
    ASSERT_EQ(list.Entries().size(), 3u);
    EXPECT_EQ(list.Entries()[0].Name, "A.PDF");
    EXPECT_EQ(list.Entries()[1].Name, "b.pdf");
    EXPECT_EQ(list.Entries()[2].Name, QStringLiteral("図面"));
    // A file inside an added folder is an entry of its own.
    ASSERT_TRUE(list.Add({base + "/図面/sub/c.pdf"}, QStringLiteral("県道工事")));
    EXPECT_EQ(list.Entries().size(), 4u);
    EXPECT_EQ(list.FileCount(), 4);
    // c.pdf counts twice, once inside the added folder and once as its own entry, hence 5 + 5. The
    // text file beside it counts for nothing.
    EXPECT_EQ(list.TotalFileSize(), 1023 + 10 + 5 + 5);
    const auto items = list.ListupPDFExportItems();
    ASSERT_EQ(items.size(), 4u);
    // Files stand before folders, so the folder's drawing is the last of the four. Its tablet path
    // keeps the folders and joins them with backslashes.
    EXPECT_EQ(items[3]->DestPath(), QStringLiteral("図面\\sub\\c.pdf"));
    // Entry 0 is A.PDF, a single drawing, so the count drops by one.
    list.Remove(0);
    EXPECT_EQ(list.FileCount(), 3);

    // A drawing whose tablet path would pass 1022 UTF-8 bytes refuses the whole addition.
    const QString deep = base + "/深い";
    QString folder = deep;
    for (int i = 0; i < 4; ++i)
        folder += "/" + QString(60, QChar(0x56f3)); // 60 three-byte characters a level
    testsupport::WriteFileBytes(folder + "/x.pdf", "x");
    testsupport::WriteFileBytes(base + "/ok.pdf", "ok");
    // With "/深い" the four levels take 3 + 4 × 61 = 247 characters, so a temporary folder path of
    // more than 12 passes 259 and the PC path is refused. Which of the two messages comes thus
    // depends on where the temporary folder lies.
    EXPECT_EQ(TPdfEntryList::CheckPaths({base + "/ok.pdf", deep}, QStringLiteral("県道工事")),
              (folder.size() > 259 ? "pdf path is too long." : "pad path is too long."));
    TPdfEntryList refused;
    EXPECT_FALSE(refused.Add({base + "/ok.pdf", deep}, QStringLiteral("県道工事")));
    EXPECT_TRUE(refused.Entries().empty());
}

// A PC name becomes one name on the tablet: a backslash, which the tablet
// path uses between folders, must not split it.
TEST(RegistPdfRulesTest, ExportItemsCarryPlainNames) {
    testsupport::TempDir dir;
    const struct {
        const char* Name;
        QString Added;  // below the temporary folder
        QString Source; // the drawing, below the temporary folder
        QString Dest;
    } cases[] = {
        {"a file", QStringLiteral("plan.pdf"), QStringLiteral("plan.pdf"), QStringLiteral("plan.pdf")},
        {"a file whose name holds a backslash", QStringLiteral("a\\b.pdf"), QStringLiteral("a\\b.pdf"),
         QStringLiteral("a_b.pdf")},
        {"a folder's drawing", QStringLiteral("図面"), QStringLiteral("図面/sub/c.pdf"),
         QStringLiteral("図面\\sub\\c.pdf")},
        {"backslashes in a folder's names", QStringLiteral("x\\y"), QStringLiteral("x\\y/s\\t/c\\d.pdf"),
         QStringLiteral("x_y\\s_t\\c_d.pdf")},
    };
    // The cases share one temporary folder, but each adds only its own path to a fresh list, so
    // files of earlier cases do not appear.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::WriteFileBytes(dir.Path() + u'/' + c.Source, "%PDF");
        TPdfEntryList list;
        ASSERT_TRUE(list.Add({dir.Path() + u'/' + c.Added}, QStringLiteral("県道工事")));
        const auto items = list.ListupPDFExportItems();
        ASSERT_EQ(items.size(), 1u);
        // The source keeps its backslash, since it has to open the real PC file. In the
        // destination a backslash within a name becomes "_", which leaves the remaining ones as
        // separators.
        EXPECT_EQ(items[0]->SourcePath(), dir.Path() + u'/' + c.Source);
        EXPECT_EQ(items[0]->DestPath(), c.Dest);
    }
}

TEST(RegistPdfRulesTest, DropsTakeWholeNamesOfPdfsAndTheirFolders) {
    testsupport::TempDir dir;
    // A name longer than 1024 characters is taken whole.
    QString longFolder = dir.Path();
    // Each turn adds 201 characters. The length comes from many folders because file systems
    // commonly limit a single name to 255 bytes.
    while (longFolder.size() <= 1100)
        longFolder += "/" + QString(200, u'f');
    testsupport::WriteFileBytes(longFolder + "/deep/plan.PDF", "%PDF");
    testsupport::WriteFileBytes(dir.Path() + "/only.txt", "x");
    testsupport::WriteFileBytes(dir.Path() + "/a.pdf", "%PDF");
    QDir().mkpath(dir.Path() + "/empty");
    // A folder is kept when a PDF lies anywhere below it, with the ending in either case. The text
    // file and the empty folder are dropped, and the rest keep their order.
    EXPECT_EQ(
        PdfItemsOfDrop({longFolder, dir.Path() + "/only.txt", dir.Path() + "/a.pdf", dir.Path() + "/empty"}),
        (QStringList{longFolder, dir.Path() + "/a.pdf"}));
}

TEST(RegistPdfRulesTest, TreeRowsExpandAndCollapse) {
    TPDFFolder root(nullptr, "r", "Root");
    TPDFFolder* a = root.AddChild("1", "a");
    TPDFFolder* b = a->AddChild("2", "b");
    b->AddItem("3", "deep.pdf", 1, 0);
    a->AddItem("4", "Z.pdf", 1, 0);
    a->AddItem("5", "m.pdf", 1, 0);
    root.AddItem("6", "top.pdf", 1, 0);
    std::vector<TPdfTreeRow> rows;
    // Index -1 stands for the root, which has no row of its own; its children become the rows of
    // level 0.
    ExpandTreeRows(rows, -1, root, 0);
    EXPECT_EQ(TreeOutline(rows), (QStringList{"a", "*top.pdf"}));
    // ExpandTreeRows only inserts rows; the folder's own flag is set separately by the caller. b
    // is not yet flagged here, so it gets a row without its drawing.
    ExpandTreeRows(rows, 0, *a, 1);
    a->SetExpanded(true);
    ExpandTreeRows(rows, 1, *b, 2);
    b->SetExpanded(true);
    // Within a folder, subfolders come before drawings, and drawings go by name without regard to
    // case: m.pdf before Z.pdf.
    EXPECT_EQ(TreeOutline(rows), (QStringList{"a", " b", "  *deep.pdf", " *m.pdf", " *Z.pdf", "*top.pdf"}));
    // Collapsing a takes out the rows of all levels below it, b's drawing included, but leaves b's
    // own flag set.
    CollapseTreeRows(rows, 0);
    a->SetExpanded(false);
    EXPECT_EQ(TreeOutline(rows), (QStringList{"a", "*top.pdf"}));
    // Expanding again shows the child still expanded.
    ExpandTreeRows(rows, 0, *a, 1);
    EXPECT_EQ(TreeOutline(rows), (QStringList{"a", " b", "  *deep.pdf", " *m.pdf", " *Z.pdf", "*top.pdf"}));
}

class RegistPDFWizardTest : public ::testing::Test {
protected:
    ~RegistPDFWizardTest() override { uitest::CloseAllDialogs(); }

    // The device has to be set before show(). A wizard that never reaches the action page is noted
    // with EXPECT, because ASSERT cannot be used in a function that returns a value.
    static std::unique_ptr<TRegistPDFForm> Open(TabletAppSimulator& app) {
        auto form = std::make_unique<TRegistPDFForm>();
        form->SetDevicePnpId(app.PnpId());
        form->SetIsTarvisolPad3(app.Generation() == TabletGeneration::Third);
        form->show();
        EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return form->Mode() == M::mmSelectAction; }));
        return form;
    }
    // A disabled Next fails the test here instead of letting the click pass without effect. ASSERT
    // leaves only this helper, not the test that called it.
    static void Next(TRegistPDFForm& form) {
        ASSERT_TRUE(form.BtnNextEnabled());
        uitest::Click(form.PBNext);
    }
    // The export walk up to its file page for a kouji of the tablet; null when it is not reached.
    static TSelectPDFFrame* WalkToExportFiles(TRegistPDFForm& form, const QString& kouji) {
        ChooseAction(form, TPdfActionType::patExport);
        if (!form.BtnNextEnabled())
            return nullptr;
        uitest::Click(form.PBNext);
        if (!WaitForMode(form, M::mmSelectExportKouji))
            return nullptr;
        qobject_cast<TSelectExistsKoujiFrame*>(form.MainPage())->SetKoujiName(kouji);
        if (!form.BtnNextEnabled())
            return nullptr;
        uitest::Click(form.PBNext);
        return qobject_cast<TSelectPDFFrame*>(form.MainPage());
    }
    // Answers the shown question and returns its text. Without a dialog it returns a text that
    // matches no expected message, so the comparison fails and nothing crashes.
    static QString Answer(bool yes) {
        TConfilmDialogForm* dialog = ShownConfirmDialog();
        if (!dialog)
            return QStringLiteral("<no message>");
        // The text is read before the click, as the click closes the dialog.
        const QString text = dialog->Title();
        // A dialog with one button has nothing to decline, so it is always answered with
        // PBConnect.
        uitest::Click(yes || dialog->OneButton() ? dialog->PBConnect : dialog->PBClose);
        uitest::ProcessEvents();
        return text;
    }
    // Waits for the page and for the end of the work behind it; a page whose work still runs does
    // not count as reached.
    static bool WaitForMode(TRegistPDFForm& form, M mode) {
        return testsupport::ProcessEventsUntil([&] { return form.Mode() == mode && !form.Working(); },
                                               WorkLimitMs);
    }
    static void ChooseAction(TRegistPDFForm& form, TPdfActionType action) {
        auto* page = qobject_cast<TSelectPDFActionFrame*>(form.MainPage());
        ASSERT_NE(page, nullptr);
        uitest::Click(action == TPdfActionType::patExport ? page->PBExport : page->PBImport);
    }
    // Writes a drawing into the PC folder and returns its full path. The name may hold subfolders,
    // as in "現場/詳細/detail.pdf".
    QString Pdf(const QString& name, const QByteArray& bytes) const {
        testsupport::WriteFileBytes(FPc.Path() + "/" + name, bytes);
        return FPc.Path() + "/" + name;
    }

    testsupport::IsolatedHome FHome;
    testsupport::TempDir FPc;
    testsupport::TempDir FDest;
};

// The same walk for both generations, which differ in where the kouji comes from and where its
// drawings go: a folder numbered by id on the third, a folder named after the kouji on the second.
TEST_F(RegistPDFWizardTest, ExportOnEachGenerationKeepsTheKoujiById) {
    for (TabletGeneration generation : {TabletGeneration::Third, TabletGeneration::Second}) {
        const bool pad3 = generation == TabletGeneration::Third;
        SCOPED_TRACE(pad3 ? "third" : "second");
        TabletAppSimulator app(exporttest::Tablet(generation, 64 * GiB));
        QString drawingFolder;
        if (pad3) {
            // Two koujis of one name: the wizard must keep to the chosen one.
            app.AddKouji(TabletKouji{.Id = 42, .Name = QStringLiteral("県道工事")});
            app.AddKouji(TabletKouji{.Id = 43, .Name = QStringLiteral("県道工事")});
            drawingFolder = QStringLiteral("tarvisol/kouji/00000043/pdf");
        } else {
            // No kouji is registered here; the tablet holds only a record that names it.
            app.Put("DCIM/TarvCamera/K1/P1/KokubanData.kd", Record(QStringLiteral("県道工事")));
            drawingFolder = QStringLiteral("DCIM/TarvCamera/.zumen/県道工事");
        }
        auto form = Open(app);
        ChooseAction(*form, TPdfActionType::patExport);
        Next(*form);
        ASSERT_TRUE(WaitForMode(*form, M::mmSelectExportKouji));
        auto* koujis = qobject_cast<TSelectExistsKoujiFrame*>(form->MainPage());
        // The last row is taken by its index, since two rows of one name cannot be told apart by
        // text. On the third generation this is id 43.
        const int row = koujis->LBKoujiName->Rows()->rowCount() - 1;
        koujis->LBKoujiName->SelectRow(row);
        koujis->LBKoujiName->OnClick();
        const int32_t chosenId = form->Pad3KoujiId();
        // The second generation has no kouji ids, and the wizard gives 0.
        EXPECT_EQ(chosenId, pad3 ? 43 : 0);
        Next(*form);
        ASSERT_EQ(form->Mode(), M::mmPDF);
        // Going back and forth must not lose the choice. Finding the row again by name would stop
        // at id 42.
        uitest::Click(form->PBBack);
        ASSERT_EQ(form->Mode(), M::mmSelectExportKouji);
        EXPECT_EQ(form->Pad3KoujiId(), chosenId);
        koujis = qobject_cast<TSelectExistsKoujiFrame*>(form->MainPage());
        EXPECT_EQ(koujis->LBKoujiName->SelectedRow(), row);
        Next(*form);
        auto* files = qobject_cast<TSelectPDFFrame*>(form->MainPage());
        ASSERT_NE(files, nullptr);
        // With no drawing in the list there is nothing to export, so Next is off.
        EXPECT_FALSE(form->BtnNextEnabled());
        files->AddPaths({Pdf("plan.pdf", "%PDF plan"), Pdf("現場/詳細/detail.pdf", "%PDF detail")});
        // detail.pdf goes in twice, as a file of its own and inside its folder, which makes three
        // drawings to export.
        files->AddPaths({FPc.Path() + "/現場"});
        EXPECT_TRUE(form->BtnNextEnabled());
        // The free space is unknown until the measuring has ended.
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !files->Measuring(); }));
        EXPECT_TRUE(files->DeviceFreeSpace().has_value());
        Next(*form);
        EXPECT_EQ(Answer(true), ExportCountQuestion(3, files->TotalFileSize()));
        ASSERT_TRUE(WaitForMode(*form, M::mmFinished));
        EXPECT_EQ(form->DoneCount(), 3);
        // The drawing added as a file lies at the top, the one from the folder below 現場/詳細, so the
        // two do not collide.
        EXPECT_EQ(FilesBelow(app.Path(drawingFolder)),
                  (QStringList{"detail.pdf", "plan.pdf", "現場/詳細/detail.pdf"}));
        // Next starts again at the action page with the last action chosen.
        Next(*form);
        EXPECT_EQ(form->Mode(), M::mmSelectAction);
        EXPECT_TRUE(form->BtnNextEnabled());
    }
}

// Two PC drawings of one name from different folders both end up on the
// tablet, and the finished page counts only what is there.
TEST_F(RegistPDFWizardTest, ExportOfOneNameFromTwoFoldersKeepsBothOnTheTablet) {
    TabletAppSimulator app(exporttest::Tablet(TabletGeneration::Third, 64 * GiB));
    app.AddKouji(TabletKouji{.Id = 5, .Name = QStringLiteral("県道工事")});
    auto form = Open(app);
    TSelectPDFFrame* files = WalkToExportFiles(*form, QStringLiteral("県道工事"));
    ASSERT_NE(files, nullptr);
    files->AddPaths({Pdf("一工区/平面図.pdf", "%PDF first"), Pdf("二工区/平面図.pdf", "%PDF second")});
    // The first drawing comes once more with its folder. It goes below 一工区 on the tablet and so
    // needs no new name.
    files->AddPaths({FPc.Path() + "/一工区"});
    ASSERT_EQ(files->FileCount(), 3);
    Next(*form);
    EXPECT_EQ(Answer(true), ExportCountQuestion(3, files->TotalFileSize()));
    ASSERT_TRUE(WaitForMode(*form, M::mmFinished));
    const QString folder = app.Path(QStringLiteral("tarvisol/kouji/00000005/pdf"));
    EXPECT_EQ(FilesBelow(folder), (QStringList{"一工区/平面図.pdf", "平面図(1).pdf", "平面図.pdf"}));
    // The contents show which drawing kept the name: the first one added, while the second was
    // given "(1)".
    EXPECT_EQ(testsupport::ReadFileBytes(folder + QStringLiteral("/平面図.pdf")), "%PDF first");
    EXPECT_EQ(testsupport::ReadFileBytes(folder + QStringLiteral("/平面図(1).pdf")), "%PDF second");
    EXPECT_EQ(form->DoneCount(), 3);
    EXPECT_EQ(form->ErrorCount(), 0);
}

// The second press of a double click is no click: on a row's "x" the first
// click removes the row, and the rows below move up under the pointer.
TEST_F(RegistPDFWizardTest, ADoubleClickOnARowsXRemovesOneDrawing) {
    // The page is tested by itself, without a wizard or a tablet.
    TSelectPDFFrame page(nullptr);
    page.SetKoujiName(QStringLiteral("県道工事"));
    page.resize(1016, 480);
    page.show();
    page.AddPaths({Pdf("a.pdf", "a"), Pdf("b.pdf", "b"), Pdf("c.pdf", "c"), Pdf("d.pdf", "d")});
    std::vector<int> counts;
    page.SetOnCountChanged([&](QObject*, int count) { counts.push_back(count); });
    QWidget* viewport = page.LBFiles->viewport();
    const QRect first = RowRect(page.LBFiles, 0);
    // 40 pixels in from the right edge lies on the "x". The point stays the same through the test,
    // so after a removal it falls on the row that has moved up.
    const QPoint onX(first.right() - 40, first.center().y());

    DoubleClickAt(viewport, onX);
    EXPECT_EQ(EntryNames(page), (QStringList{"b.pdf", "c.pdf", "d.pdf"}));
    // One report with the new count of 3; a second removal would have added a 2.
    EXPECT_EQ(counts, std::vector<int>{3});
    // A click elsewhere on the row does nothing; one on the "x" removes the row.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                      QPoint(first.left() + 100, first.center().y()));
    EXPECT_EQ(EntryNames(page), (QStringList{"b.pdf", "c.pdf", "d.pdf"}));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, onX);
    EXPECT_EQ(EntryNames(page), (QStringList{"c.pdf", "d.pdf"}));
    // A press on one row let go on another row's "x" is no click.
    const QRect second = RowRect(page.LBFiles, 1);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier,
                      QPoint(first.left() + 100, first.center().y()));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier,
                        QPoint(second.right() - 40, second.center().y()));
    EXPECT_EQ(EntryNames(page), (QStringList{"c.pdf", "d.pdf"}));
    // Clicks that removed nothing reported nothing.
    EXPECT_EQ(counts, (std::vector<int>{3, 2}));
}

TEST_F(RegistPDFWizardTest, ADoubleClickOnACheckMarkFlipsItOnceAndOpensTheFolder) {
    // The folder tree is built by hand and declared before the page, which shows it without owning
    // it.
    TPDFFolder root(nullptr, "r", "Root");
    TPDFFolder* site = root.AddChild("1", QStringLiteral("現場"));
    site->AddItem("2", "plan.pdf", 1, 0);
    root.AddItem("3", "top.pdf", 1, 0);
    TSelectImportPdfFrame page(nullptr);
    page.resize(924, 480);
    page.show();
    page.SetRootPdfFolder(&root);
    int changes = 0;
    page.SetOnSelectChanged([&](QObject*) { ++changes; });
    const QRect row = RowRect(page.LBPdf, 0);
    // The mark begins at the row's indent, so 4 pixels further is inside it.
    const QPoint onCheck(row.left() + TSelectImportPdfFrame::RowIndent(page.Rows()[0]) + 4, row.center().y());

    // One gesture does two things here: the first click flips the mark, and the double click opens
    // the folder without flipping the mark back.
    DoubleClickAt(page.LBPdf->viewport(), onCheck);
    EXPECT_TRUE(site->Selected());
    EXPECT_TRUE(site->Expanded());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(TreeOutline(page.Rows()), (QStringList{QStringLiteral("現場"), " *plan.pdf", "*top.pdf"}));
    // A double click beside the mark only closes the folder again.
    DoubleClickAt(page.LBPdf->viewport(), QPoint(row.left() + 300, row.center().y()));
    EXPECT_TRUE(site->Selected());
    EXPECT_FALSE(site->Expanded());
    EXPECT_EQ(changes, 1);
}

// A tree 21 folders deep in a list as wide as the wizard's: every row's check
// mark, folder picture and the start of its name can be scrolled to and the
// mark clicked.
TEST_F(RegistPDFWizardTest, EveryRowOfADeepDrawingTreeCanBeReached) {
    constexpr int Levels = 21;
    TPDFFolder root(nullptr, "r", "Root");
    TPDFFolder* folder = &root;
    for (int level = 0; level < Levels; ++level) {
        folder = folder->AddChild(QStringLiteral("f%1").arg(level), QStringLiteral("階層%1").arg(level));
        folder->SetExpanded(true);
        folder->AddItem(QStringLiteral("d%1").arg(level), QStringLiteral("図面%1.pdf").arg(level), 1, 0);
    }
    TSelectImportPdfFrame page(nullptr);
    page.resize(924, 480);
    page.show();
    page.SetRootPdfFolder(&root);
    // Each level brings one folder and one drawing, 42 rows in all, visible at once because each
    // folder was set expanded.
    ASSERT_EQ(page.Rows().size(), size_t(2 * Levels));
    uitest::ProcessEvents();
    // The widths come from the pictures themselves, so the positions below follow the artwork.
    const int check = TryLoadBitmap(QStringLiteral("PDF_CHECK_ON")).width();
    const int picture = TryLoadBitmap(QStringLiteral("PDF_FOLDER_CLOSE_N")).width();
    QScrollBar* sideways = page.LBPdf->horizontalScrollBar();
    EXPECT_TRUE(sideways->isVisible());
    for (int i = 0; i < int(page.Rows().size()); ++i) {
        const TPdfTreeRow row = page.Rows()[size_t(i)];
        SCOPED_TRACE((row.Folder ? row.Folder->FolderName() : row.Item->FileName()).toStdString());
        const int indent = TSelectImportPdfFrame::RowIndent(row);
        page.LBPdf->scrollTo(page.LBPdf->model()->index(i, 0));
        // Brings the mark to 16 pixels from the left edge. For the first levels the value can be
        // negative, and the scroll bar then stays at 0.
        sideways->setValue(indent - 16);
        uitest::ProcessEvents();
        // Taken after both scrolls. Its left edge is negative when the list is scrolled sideways,
        // so the indent is added to it to get a place in the viewport.
        const QRect rect = RowRect(page.LBPdf, i);
        // The mark, the folder picture and 40 pixels of the name lie in view.
        const int nameStart = rect.left() + indent + check + 16 + (row.Folder ? picture + 16 : 0);
        EXPECT_GE(rect.left() + indent, 0);
        EXPECT_LE(nameStart + 40, page.LBPdf->viewport()->width());
        const bool before = row.Folder ? row.Folder->Selected() : row.Item->Selected();
        // The click lands 2 pixels inside the mark's right edge, the part farthest from the row's
        // start.
        QTest::mouseClick(page.LBPdf->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(rect.left() + indent + check - 2, rect.center().y()));
        EXPECT_NE(row.Folder ? row.Folder->Selected() : row.Item->Selected(), before);
        // Leave the tree unchecked for the next row.
        if (row.Folder)
            row.Folder->SetSelected(false);
        else
            row.Item->SetSelected(false);
    }
}

TEST_F(RegistPDFWizardTest, TheDrawingTreeFramesItsFocusedRow) {
    TPDFFolder root(nullptr, "r", "Root");
    root.AddChild("0", "sub")->AddItem("4", "d.pdf", 1, 0);
    root.AddItem("1", "a.pdf", 1, 0);
    // Selected from the start, so that the frame is also tested on a light row.
    root.AddItem("2", "b.pdf", 1, 0)->SetSelected(true);
    root.AddItem("3", "c.pdf", 1, 0);
    TSelectImportPdfFrame page(nullptr);
    page.resize(924, 480);
    page.show();
    page.activateWindow();
    // Without an active window the list would not have the focus, and no frame would be drawn.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page, 30000));
    page.SetRootPdfFolder(&root);
    page.LBPdf->setFocus();
    // The rows whose top edge carries a frame in a colour that stands out
    // from the row, with how much of the edge it covers.
    const auto framedRows = [&] {
        uitest::ProcessEvents();
        EXPECT_TRUE(page.LBPdf->hasFocus());
        const QImage shot = page.LBPdf->viewport()->grab().toImage();
        std::vector<int> framed;
        for (int row = 0; row < page.LBPdf->model()->rowCount(); ++row) {
            const QRect r = RowRect(page.LBPdf, row);
            // The row's own colour is read 4 pixels below the top edge, clear of the frame.
            const QRgb fill = shot.pixel(r.center().x(), r.top() + 4);
            int dots = 0;
            for (int x = r.left(); x <= r.right(); ++x)
                dots += std::abs(qGray(shot.pixel(x, r.top())) - qGray(fill)) > 100 ? 1 : 0;
            // More than a quarter of the edge must stand out, which a dotted line can also reach.
            // A weaker trace is returned as -1 - row, for example -3 for row 2, so the comparison
            // fails and still shows which row it was.
            if (dots > 0)
                framed.push_back(dots > r.width() / 4 ? row : -1 - row);
        }
        return framed;
    };
    // Both an unchosen (dark) and a chosen (light) row show the frame.
    for (int focused : {1, 2}) {
        SCOPED_TRACE(focused);
        // The current row is set by code, without a click, so no check mark changes on the way.
        page.LBPdf->setCurrentIndex(page.LBPdf->model()->index(focused, 0));
        EXPECT_EQ(framedRows(), std::vector<int>{focused});
    }
    // A folder opened by a double click keeps the frame.
    const QRect folderRow = RowRect(page.LBPdf, 0);
    DoubleClickAt(page.LBPdf->viewport(), QPoint(folderRow.left() + 300, folderRow.center().y()));
    // The opened folder adds its one drawing to the four rows there were.
    ASSERT_EQ(page.Rows().size(), 5u);
    EXPECT_EQ(framedRows(), std::vector<int>{0});
}

// The "x" of a row stands level with the row's name, on file and folder rows.
TEST_F(RegistPDFWizardTest, TheRemoveMarkStandsLevelWithTheRowsName) {
    TSelectPDFFrame page(nullptr);
    page.SetKoujiName(QStringLiteral("県道工事"));
    page.resize(1016, 480);
    page.show();
    Pdf("構造図面一式/側面図.pdf", "%PDF");
    page.AddPaths({Pdf("平面図.pdf", "%PDF"), FPc.Path() + "/構造図面一式"});
    uitest::ProcessEvents();
    const QImage shot = page.LBFiles->viewport()->grab().toImage();
    const int folderPicture = TryLoadBitmap(QStringLiteral("PDF_FOLDER")).width();
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const QRect r = RowRect(page.LBFiles, row);
        // On the folder row the name starts behind the folder picture and a gap of 16 pixels; on
        // the file row it starts at 20.
        const int nameLeft = r.left() + 20 + (row == 1 ? folderPicture + 16 : 0);
        // The right 200 pixels are left out, so the "x" does not count as part of the name. One
        // line at the top and one at the bottom are left out as well, so the row's edges are not
        // taken for ink.
        const QImage name =
            shot.copy(QRect(nameLeft, r.top() + 1, r.right() - 200 - nameLeft, r.height() - 2));
        const QImage mark = shot.copy(QRect(r.right() - 79, r.top() + 1, 78, r.height() - 2));
        // A crop without ink has no middle, and comparing two of those would pass without showing
        // anything.
        ASSERT_FALSE(uitest::InkBounds(name).isEmpty());
        ASSERT_FALSE(uitest::InkBounds(mark).isEmpty());
        // Within a pixel of each other (the middles are doubled).
        EXPECT_LE(std::abs(InkMiddle2(mark) - InkMiddle2(name)), 2)
            << "mark " << InkMiddle2(mark) / 2.0 << " name " << InkMiddle2(name) / 2.0;
    }
}

// The drawings of all tablet folders are saved side by side in one destination folder. Names that
// differ only in case must therefore be kept apart, and a name holding a path must not lead out of
// the folder.
TEST_F(RegistPDFWizardTest, ImportOnEachGenerationKeepsHostileAndCollidingNamesInTheFolder) {
    for (TabletGeneration generation : {TabletGeneration::Third, TabletGeneration::Second}) {
        const bool pad3 = generation == TabletGeneration::Third;
        SCOPED_TRACE(pad3 ? "third" : "second");
        TabletAppSimulator app(exporttest::Tablet(generation, 64 * GiB));
        QString folder;
        if (pad3) {
            app.AddKouji(TabletKouji{.Id = 12, .Name = QStringLiteral("県道工事")});
            folder = QStringLiteral("tarvisol/kouji/00000012/pdf");
        } else {
            folder = QStringLiteral("DCIM/TarvCamera/.zumen/県道工事");
        }
        app.Put(folder + "/plan.pdf", "%PDF 1");
        // Together with plan.pdf above this is one name where case does not count, so one of the
        // two has to be renamed.
        app.Put(folder + "/sub/PLAN.pdf", "%PDF 2");
        PutNamed(app, folder, QStringLiteral("../../evil.pdf"), "%PDF evil");
        const QString dest = FDest.Path() + (pad3 ? "/third" : "/second");
        QDir().mkpath(dest);

        auto form = Open(app);
        ChooseAction(*form, TPdfActionType::patImport);
        Next(*form);
        ASSERT_TRUE(WaitForMode(*form, M::mmSelectImportKouji));
        auto* koujis = qobject_cast<TSelectExistsKoujiFrame*>(form->MainPage());
        koujis->SetKoujiName(QStringLiteral("県道工事"));
        Next(*form);
        auto* tree = qobject_cast<TSelectImportPdfFrame*>(form->MainPage());
        ASSERT_NE(tree, nullptr);
        EXPECT_FALSE(form->BtnNextEnabled());
        // Each row is toggled once while the folders are closed; marking the folder sub takes in
        // its drawing without opening it.
        for (int i = 0; i < int(tree->Rows().size()); ++i)
            tree->ToggleSelected(i);
        EXPECT_TRUE(form->BtnNextEnabled());
        Next(*form);
        auto* destPage = qobject_cast<TSelectDestFolderFrame*>(form->MainPage());
        ASSERT_NE(destPage, nullptr);
        // A folder that does not exist keeps Next off until an existing one is entered.
        destPage->EditFolder->setText(dest + "/missing");
        EXPECT_FALSE(form->BtnNextEnabled());
        destPage->EditFolder->setText(dest);
        Next(*form);
        // The 21 bytes are 6 + 6 + 9, the lengths of the three contents written above.
        EXPECT_EQ(Answer(true), ImportCountQuestion(3, 21));
        ASSERT_TRUE(WaitForMode(*form, M::mmFinished));
        EXPECT_EQ(form->DoneCount(), 3);
        const QStringList saved = FilesBelow(dest);
        ASSERT_EQ(saved.size(), 3) << saved.join(",").toStdString();
        EXPECT_TRUE(saved.contains("plan.pdf"));
        EXPECT_TRUE(saved.contains("PLAN(1).pdf") || saved.contains("plan(1).pdf"))
            << saved.join(",").toStdString();
        // No slash means that no subfolder was made, neither for sub nor from the name with "../".
        for (const QString& name : saved)
            EXPECT_FALSE(name.contains(u'/')) << name.toStdString();
        // The count covers the parent folder too, so a drawing saved beside the destination would
        // show. The second round still finds the three files of the first, hence 6.
        EXPECT_EQ(FilesBelow(FDest.Path()).size(), pad3 ? 3 : 6);
        EXPECT_EQ(TRegistPDFForm::LastDestFolder(), dest);
    }
}

TEST_F(RegistPDFWizardTest, ABusyThirdGenerationTabletIsSeenAndNothingIsMade) {
    // The clock is fixed one minute before the limitDate written below, so the tablet's action
    // counts as still running.
    testsupport::FixedClock clock(QDateTime(QDate(2024, 3, 5), QTime(9, 58, 30)));
    TabletAppSimulator app(exporttest::Tablet(TabletGeneration::Third, 64 * GiB));
    app.Put("tarvisol/connect/action_running.json", R"({"limitDate":"20240305095930","state":"working"})");
    // Compared again at the end: finding the tablet busy must not add or remove a single file on
    // it.
    const QStringList before = FilesBelow(app.Path(""));
    auto form = Open(app);
    ChooseAction(*form, TPdfActionType::patImport);
    Next(*form);
    EXPECT_EQ(Answer(true), PadBusyText);
    // After the message the wizard closes without offering any kouji.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(FilesBelow(app.Path("")), before);
}

TEST_F(RegistPDFWizardTest, ClosingDuringAnExportWaitsForItsEnd) {
    TabletAppSimulator app(exporttest::Tablet(TabletGeneration::Third, 64 * GiB));
    app.AddKouji(TabletKouji{.Id = 7, .Name = QStringLiteral("橋梁工事")});
    auto form = Open(app);
    TSelectPDFFrame* files = WalkToExportFiles(*form, QStringLiteral("橋梁工事"));
    ASSERT_NE(files, nullptr);
    QStringList paths;
    // Enough drawings that the export is still under way when the close comes.
    for (int i = 0; i < 30; ++i)
        paths << Pdf(QStringLiteral("図面%1.pdf").arg(i), QByteArray(200000, char('a' + i)));
    files->AddPaths(paths);
    Next(*form);
    Answer(true);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->ProgressForm() != nullptr; }));
    // close() is refused while the export runs, but the wish is remembered and the wizard closes
    // by itself once the work has ended.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->CloseDeferred());
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !form->isVisible(); }, WorkLimitMs));
    // All 30 drawings are there, so the close did not cut the export short.
    EXPECT_EQ(FilesBelow(app.Path("tarvisol/kouji/00000007/pdf")).size(), 30u);
}

// An export that has not yet said it started (the tablet answers slowly
// over USB) locks the wizard: Back and Next do nothing, so the export's end
// finds the wizard on the page it was started from.
TEST_F(RegistPDFWizardTest, AnExportNotYetStartedKeepsTheWizardOnItsPage) {
    TabletAppSimulator app(exporttest::Tablet(TabletGeneration::Third, 64 * GiB));
    app.AddKouji(TabletKouji{.Id = 7, .Name = QStringLiteral("橋梁工事")});
    auto form = Open(app);
    TSelectPDFFrame* files = WalkToExportFiles(*form, QStringLiteral("橋梁工事"));
    ASSERT_NE(files, nullptr);
    files->AddPaths({Pdf("plan.pdf", "%PDF plan")});
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !files->Measuring(); }));
    // The hold is set before Next, so that the exporter stops ahead of its first report. It
    // applies to TPDFExporter only, and other workers run on.
    testsupport::ScopedWorkerHold hold(testsupport::ScopedWorkerHold::TAt::BeforeFirstReport,
                                       testsupport::ScopedWorkerHold::Of<TPDFExporter>());
    Next(*form);
    EXPECT_EQ(Answer(true), ExportCountQuestion(1, files->TotalFileSize()));
    // From here the export has begun in its worker, but the wizard has not heard from it.
    ASSERT_TRUE(hold.WaitHeld());
    uitest::Click(form->PBBack);
    uitest::Click(form->PBNext);
    uitest::ProcessEvents();
    EXPECT_EQ(form->Mode(), M::mmPDF);
    // It is still the same page object; a move away and back would have brought a new one.
    EXPECT_EQ(form->MainPage(), files);
    // The second Next did not ask the question again, so no second export can be started.
    EXPECT_EQ(ShownConfirmDialog(), nullptr);
    hold.Release();
    ASSERT_TRUE(WaitForMode(*form, M::mmFinished));
    EXPECT_EQ(FilesBelow(app.Path("tarvisol/kouji/00000007/pdf")), QStringList{"plan.pdf"});
    // On the finished page Back closes the wizard.
    uitest::Click(form->PBBack);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(RegistPDFWizardTest, TheFolderDialogTakesDropsOfPdfsOnly) {
    uitest::TOwnerWindow owner({1016, 673});
    owner.show();
    testsupport::WriteFileBytes(FPc.Path() + "/x.txt", "x");
    testsupport::WriteFileBytes(FPc.Path() + "/d/plan.pdf", "%PDF");
    QStringList answered;
    int answers = 0;
    ASSERT_TRUE(ShowAddAnyPdfForm(&owner, [&](QObject*, bool ret, const QStringList& files) {
        ++answers;
        if (ret)
            answered = files;
    }));
    // A drop without any PDF brings a message and leaves the dialog open. The caller gets no
    // answer yet.
    ASSERT_TRUE(DropFilesOn(ShownAddAnyPdfForm(), {FPc.Path() + "/x.txt"}));
    EXPECT_EQ(Answer(true), TAddAnyPdfForm::NoPdfText);
    EXPECT_NE(ShownAddAnyPdfForm(), nullptr);
    EXPECT_EQ(answers, 0);
    // In a mixed drop the text file is left out without a message. The folder is handed on as
    // itself, not as the drawing inside it, and the dialog closes after this one answer.
    ASSERT_TRUE(DropFilesOn(ShownAddAnyPdfForm(), {FPc.Path() + "/x.txt", FPc.Path() + "/d"}));
    uitest::ProcessEvents();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answered, QStringList{FPc.Path() + "/d"});
    EXPECT_EQ(ShownAddAnyPdfForm(), nullptr);
}

} // namespace
