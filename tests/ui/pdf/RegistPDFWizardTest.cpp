// The drawings wizard as a user walks it: drawings put on and taken off the
// tablet-app stand-in of each generation, hostile and case-colliding names,
// the busy tablet, a close during a transfer, and the rules of its pages.

#include "ui/pdf/UnitAddAnyPdfForm.h"
#include "ui/pdf/UnitRegistPDFForm.h"

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitFileDrop.h"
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
#include <gtest/gtest.h>

namespace {

using namespace RegistPdfWizard;
using M = TMainMode;
using exporttest::GiB;
using standins::TabletAppSimulator;
using standins::TabletGeneration;
using standins::TabletKouji;

constexpr int WorkLimitMs = 240000;

QByteArray Record(const QString& koujiName) {
    TKokubanDataItem item;
    item.SetKokubanType(5);
    item.SetKoujiName(koujiName);
    rtl::TMemoryStream stream;
    item.SaveToStream(stream, EncodeDateTime(2024, 3, 1));
    return stream.Bytes();
}

void PutNamed(const TabletAppSimulator& tablet, const QString& folder, const QString& name,
              const QByteArray& bytes) {
    QDir().mkpath(tablet.Path(folder));
    testsupport::WriteFileBytes(tablet.Path(folder) + u'/' + TFolderDevice::EncodeName(name), bytes);
}

// Every file below a folder, relative, sorted.
QStringList FilesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QStringList TreeOutline(const std::vector<TPdfTreeRow>& rows) {
    QStringList lines;
    for (const TPdfTreeRow& row : rows)
        lines << QString(row.Level, u' ') +
                     (row.Folder ? row.Folder->FolderName() : "*" + row.Item->FileName());
    return lines;
}

TEST(RegistPdfRulesTest, SizesAndTheExportCheck) {
    EXPECT_EQ(FormatDataSize(1023), QStringLiteral("1023バイト"));
    EXPECT_EQ(FormatDataSize(1536), QStringLiteral("1.5KB"));
    EXPECT_EQ(FormatDataSize(3 * 1048576 / 2), QStringLiteral("1.5MB"));
    EXPECT_EQ(FormatDataSize(5 * GiB / 2), QStringLiteral("2.5GB"));
    const int64_t total = 10 * 1048576;
    EXPECT_EQ(ExportCheck(0, 0, 100 * GiB, true), TExportCheck::NoFiles);
    EXPECT_EQ(ExportCheck(3, total, total + GiB + 1, true), TExportCheck::AskCount);
    // Exactly the total and 1 GiB is too little.
    EXPECT_EQ(ExportCheck(3, total, total + GiB, true), TExportCheck::NoRoom);
    EXPECT_EQ(ExportCheck(3, total, total + GiB, false), TExportCheck::AskLowSpace);
    // Free space not yet measured is unknown, not zero.
    EXPECT_EQ(ExportCheck(3, total, std::nullopt, true), TExportCheck::AskCount);
    EXPECT_EQ(
        ExportCountQuestion(3, 1572864),
        QStringLiteral("3 個の図面をTarvisolPadに登録します。\r\n(合計サイズ：1.5MB)\r\nよろしいですか？"));
    EXPECT_EQ(BackMove(M::mmPDF, true), (TBack{TBackStep::Go, M::mmSelectExportKouji}));
    EXPECT_EQ(BackMove(M::mmPDF, false), (TBack{TBackStep::Go, M::mmKoujiName}));
    EXPECT_EQ(BackMove(M::mmImportPDF, false).Step, TBackStep::Stay);
    EXPECT_EQ(BackMove(M::mmFailed, false).Step, TBackStep::Stay);
    EXPECT_EQ(BackMove(M::mmFinished, false).Step, TBackStep::Close);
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
    EXPECT_EQ(list.TotalFileSize(), 1023 + 10 + 5 + 5);
    const auto items = list.ListupPDFExportItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[3]->DestPath(), QStringLiteral("図面\\sub\\c.pdf"));
    list.Remove(0);
    EXPECT_EQ(list.FileCount(), 3);

    // A drawing whose tablet path would pass 1022 UTF-8 bytes refuses the whole addition.
    const QString deep = base + "/深い";
    QString folder = deep;
    for (int i = 0; i < 4; ++i)
        folder += "/" + QString(60, QChar(0x56f3)); // 60 three-byte characters a level
    testsupport::WriteFileBytes(folder + "/x.pdf", "x");
    testsupport::WriteFileBytes(base + "/ok.pdf", "ok");
    EXPECT_EQ(TPdfEntryList::CheckPaths({base + "/ok.pdf", deep}, QStringLiteral("県道工事")),
              (folder.size() > 259 ? "pdf path is too long." : "pad path is too long."));
    TPdfEntryList refused;
    EXPECT_FALSE(refused.Add({base + "/ok.pdf", deep}, QStringLiteral("県道工事")));
    EXPECT_TRUE(refused.Entries().empty());
}

TEST(RegistPdfRulesTest, DropsTakeWholeNamesOfPdfsAndTheirFolders) {
    testsupport::TempDir dir;
    // A name longer than 1024 characters is taken whole.
    QString longFolder = dir.Path();
    while (longFolder.size() <= 1100)
        longFolder += "/" + QString(200, u'f');
    testsupport::WriteFileBytes(longFolder + "/deep/plan.PDF", "%PDF");
    testsupport::WriteFileBytes(dir.Path() + "/only.txt", "x");
    testsupport::WriteFileBytes(dir.Path() + "/a.pdf", "%PDF");
    QDir().mkpath(dir.Path() + "/empty");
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
    ExpandTreeRows(rows, -1, root, 0);
    EXPECT_EQ(TreeOutline(rows), (QStringList{"a", "*top.pdf"}));
    ExpandTreeRows(rows, 0, *a, 1);
    a->SetExpanded(true);
    ExpandTreeRows(rows, 1, *b, 2);
    b->SetExpanded(true);
    EXPECT_EQ(TreeOutline(rows), (QStringList{"a", " b", "  *deep.pdf", " *m.pdf", " *Z.pdf", "*top.pdf"}));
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

    static std::unique_ptr<TRegistPDFForm> Open(TabletAppSimulator& app) {
        auto form = std::make_unique<TRegistPDFForm>();
        form->SetDevicePnpId(app.PnpId());
        form->SetIsTarvisolPad3(app.Generation() == TabletGeneration::Third);
        form->show();
        EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return form->Mode() == M::mmSelectAction; }));
        return form;
    }
    static void Next(TRegistPDFForm& form) {
        ASSERT_TRUE(form.BtnNextEnabled());
        uitest::Click(form.PBNext);
    }
    static QString Answer(bool yes) {
        TConfilmDialogForm* dialog = ShownConfirmDialog();
        if (!dialog)
            return QStringLiteral("<no message>");
        const QString text = dialog->Title();
        uitest::Click(yes || dialog->OneButton() ? dialog->PBConnect : dialog->PBClose);
        uitest::ProcessEvents();
        return text;
    }
    static bool WaitForMode(TRegistPDFForm& form, M mode) {
        return testsupport::ProcessEventsUntil([&] { return form.Mode() == mode && !form.Working(); },
                                               WorkLimitMs);
    }
    static void ChooseAction(TRegistPDFForm& form, TPdfActionType action) {
        auto* page = qobject_cast<TSelectPDFActionFrame*>(form.MainPage());
        ASSERT_NE(page, nullptr);
        uitest::Click(action == TPdfActionType::patExport ? page->PBExport : page->PBImport);
    }
    QString Pdf(const QString& name, const QByteArray& bytes) const {
        testsupport::WriteFileBytes(FPc.Path() + "/" + name, bytes);
        return FPc.Path() + "/" + name;
    }

    testsupport::IsolatedHome FHome;
    testsupport::TempDir FPc;
    testsupport::TempDir FDest;
};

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
            app.Put("DCIM/TarvCamera/K1/P1/KokubanData.kd", Record(QStringLiteral("県道工事")));
            drawingFolder = QStringLiteral("DCIM/TarvCamera/.zumen/県道工事");
        }
        auto form = Open(app);
        ChooseAction(*form, TPdfActionType::patExport);
        Next(*form);
        ASSERT_TRUE(WaitForMode(*form, M::mmSelectExportKouji));
        auto* koujis = qobject_cast<TSelectExistsKoujiFrame*>(form->MainPage());
        const int row = koujis->LBKoujiName->Rows()->rowCount() - 1;
        koujis->LBKoujiName->SelectRow(row);
        koujis->LBKoujiName->OnClick();
        const int32_t chosenId = form->Pad3KoujiId();
        EXPECT_EQ(chosenId, pad3 ? 43 : 0);
        Next(*form);
        ASSERT_EQ(form->Mode(), M::mmPDF);
        uitest::Click(form->PBBack);
        ASSERT_EQ(form->Mode(), M::mmSelectExportKouji);
        EXPECT_EQ(form->Pad3KoujiId(), chosenId);
        koujis = qobject_cast<TSelectExistsKoujiFrame*>(form->MainPage());
        EXPECT_EQ(koujis->LBKoujiName->SelectedRow(), row);
        Next(*form);
        auto* files = qobject_cast<TSelectPDFFrame*>(form->MainPage());
        ASSERT_NE(files, nullptr);
        EXPECT_FALSE(form->BtnNextEnabled());
        files->AddPaths({Pdf("plan.pdf", "%PDF plan"), Pdf("現場/詳細/detail.pdf", "%PDF detail")});
        files->AddPaths({FPc.Path() + "/現場"});
        EXPECT_TRUE(form->BtnNextEnabled());
        ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !files->Measuring(); }));
        EXPECT_TRUE(files->DeviceFreeSpace().has_value());
        Next(*form);
        EXPECT_EQ(Answer(true), ExportCountQuestion(3, files->TotalFileSize()));
        ASSERT_TRUE(WaitForMode(*form, M::mmFinished));
        EXPECT_EQ(form->DoneCount(), 3);
        EXPECT_EQ(FilesBelow(app.Path(drawingFolder)),
                  (QStringList{"detail.pdf", "plan.pdf", "現場/詳細/detail.pdf"}));
        // Next starts again at the action page with the last action chosen.
        Next(*form);
        EXPECT_EQ(form->Mode(), M::mmSelectAction);
        EXPECT_TRUE(form->BtnNextEnabled());
    }
}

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
        for (int i = 0; i < int(tree->Rows().size()); ++i)
            tree->ToggleSelected(i);
        EXPECT_TRUE(form->BtnNextEnabled());
        Next(*form);
        auto* destPage = qobject_cast<TSelectDestFolderFrame*>(form->MainPage());
        ASSERT_NE(destPage, nullptr);
        destPage->EditFolder->setText(dest + "/missing");
        EXPECT_FALSE(form->BtnNextEnabled());
        destPage->EditFolder->setText(dest);
        Next(*form);
        EXPECT_EQ(Answer(true), ImportCountQuestion(3, 21));
        ASSERT_TRUE(WaitForMode(*form, M::mmFinished));
        EXPECT_EQ(form->DoneCount(), 3);
        const QStringList saved = FilesBelow(dest);
        ASSERT_EQ(saved.size(), 3) << saved.join(",").toStdString();
        EXPECT_TRUE(saved.contains("plan.pdf"));
        EXPECT_TRUE(saved.contains("PLAN(1).pdf") || saved.contains("plan(1).pdf"))
            << saved.join(",").toStdString();
        for (const QString& name : saved)
            EXPECT_FALSE(name.contains(u'/')) << name.toStdString();
        EXPECT_EQ(FilesBelow(FDest.Path()).size(), pad3 ? 3 : 6);
        EXPECT_EQ(TRegistPDFForm::LastDestFolder(), dest);
    }
}

TEST_F(RegistPDFWizardTest, ABusyThirdGenerationTabletIsSeenAndNothingIsMade) {
    testsupport::FixedClock clock(QDateTime(QDate(2024, 3, 5), QTime(9, 58, 30)));
    TabletAppSimulator app(exporttest::Tablet(TabletGeneration::Third, 64 * GiB));
    app.Put("tarvisol/connect/action_running.json", R"({"limitDate":"20240305095930","state":"working"})");
    const QStringList before = FilesBelow(app.Path(""));
    auto form = Open(app);
    ChooseAction(*form, TPdfActionType::patImport);
    Next(*form);
    EXPECT_EQ(Answer(true), PadBusyText);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(FilesBelow(app.Path("")), before);
}

TEST_F(RegistPDFWizardTest, ClosingDuringAnExportWaitsForItsEnd) {
    TabletAppSimulator app(exporttest::Tablet(TabletGeneration::Third, 64 * GiB));
    app.AddKouji(TabletKouji{.Id = 7, .Name = QStringLiteral("橋梁工事")});
    auto form = Open(app);
    ChooseAction(*form, TPdfActionType::patExport);
    Next(*form);
    ASSERT_TRUE(WaitForMode(*form, M::mmSelectExportKouji));
    qobject_cast<TSelectExistsKoujiFrame*>(form->MainPage())->SetKoujiName(QStringLiteral("橋梁工事"));
    Next(*form);
    auto* files = qobject_cast<TSelectPDFFrame*>(form->MainPage());
    QStringList paths;
    // Enough drawings that the export is still under way when the close comes.
    for (int i = 0; i < 30; ++i)
        paths << Pdf(QStringLiteral("図面%1.pdf").arg(i), QByteArray(200000, char('a' + i)));
    files->AddPaths(paths);
    Next(*form);
    Answer(true);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->ProgressForm() != nullptr; }));
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->CloseDeferred());
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !form->isVisible(); }, WorkLimitMs));
    EXPECT_EQ(FilesBelow(app.Path("tarvisol/kouji/00000007/pdf")).size(), 30u);
}

// An export that has not yet said it started (the tablet answers slowly
// over USB) locks the wizard: Back and Next do nothing, so the export's end
// finds the wizard on the page it was started from.
TEST_F(RegistPDFWizardTest, AnExportNotYetStartedKeepsTheWizardOnItsPage) {
    TabletAppSimulator app(exporttest::Tablet(TabletGeneration::Third, 64 * GiB));
    app.AddKouji(TabletKouji{.Id = 7, .Name = QStringLiteral("橋梁工事")});
    auto form = Open(app);
    ChooseAction(*form, TPdfActionType::patExport);
    Next(*form);
    ASSERT_TRUE(WaitForMode(*form, M::mmSelectExportKouji));
    qobject_cast<TSelectExistsKoujiFrame*>(form->MainPage())->SetKoujiName(QStringLiteral("橋梁工事"));
    Next(*form);
    auto* files = qobject_cast<TSelectPDFFrame*>(form->MainPage());
    ASSERT_NE(files, nullptr);
    files->AddPaths({Pdf("plan.pdf", "%PDF plan")});
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !files->Measuring(); }));
    testsupport::ScopedWorkerHold hold(testsupport::ScopedWorkerHold::TAt::BeforeFirstReport,
                                       testsupport::ScopedWorkerHold::Of<TPDFExporter>());
    Next(*form);
    EXPECT_EQ(Answer(true), ExportCountQuestion(1, files->TotalFileSize()));
    ASSERT_TRUE(hold.WaitHeld());
    uitest::Click(form->PBBack);
    uitest::Click(form->PBNext);
    uitest::ProcessEvents();
    EXPECT_EQ(form->Mode(), M::mmPDF);
    EXPECT_EQ(form->MainPage(), files);
    EXPECT_EQ(ShownConfirmDialog(), nullptr);
    hold.Release();
    ASSERT_TRUE(WaitForMode(*form, M::mmFinished));
    EXPECT_EQ(FilesBelow(app.Path("tarvisol/kouji/00000007/pdf")), QStringList{"plan.pdf"});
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
    ASSERT_TRUE(DropFilesOn(ShownAddAnyPdfForm(), {FPc.Path() + "/x.txt"}));
    EXPECT_EQ(Answer(true), TAddAnyPdfForm::NoPdfText);
    EXPECT_NE(ShownAddAnyPdfForm(), nullptr);
    EXPECT_EQ(answers, 0);
    ASSERT_TRUE(DropFilesOn(ShownAddAnyPdfForm(), {FPc.Path() + "/x.txt", FPc.Path() + "/d"}));
    uitest::ProcessEvents();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answered, QStringList{FPc.Path() + "/d"});
    EXPECT_EQ(ShownAddAnyPdfForm(), nullptr);
}

} // namespace
