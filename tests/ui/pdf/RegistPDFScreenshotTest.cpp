// Screenshots of every page and state of the drawings wizard, with Japanese
// koujis and drawings on the tablet-app stand-in.

#include "ui/pdf/UnitAddAnyPdfForm.h"
#include "ui/pdf/UnitRegistPDFForm.h"

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitDisConnect.h"
#include "ui/pages/UnitKoujijName.h"
#include "ui/pages/UnitSelectExistsKouji.h"

#include "standins/TabletAppSimulator.h"

#include "ExportTestSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using M = TRegistPDFForm::TMainMode;
using standins::TabletAppSimulator;
using standins::TabletGeneration;
using standins::TabletKouji;

// Pending events are handled first, so the picture shows the finished page and not the state
// before its last layout or repaint.
void Shot(QWidget& form, const QString& name) {
    uitest::ProcessEvents();
    uitest::SaveScreenshot(&form, "pdf/" + name);
}

// The mode alone is not enough, as a page can be reached while work is still running; both have to
// hold, within four minutes.
bool WaitFor(TRegistPDFForm& form, M mode) {
    return testsupport::ProcessEventsUntil([&] { return form.Mode() == mode && !form.Working(); }, 240000);
}

// One wizard is walked through an export and then, from its finished page, through an import, so
// each step builds on the state the last one left. The stops on the way become the pictures. The
// name page and the two error pages are set with SetMode, since this walk does not lead to them.
TEST(RegistPDFScreenshotTest, EveryPage) {
    testsupport::IsolatedHome home;
    testsupport::TempDir pc;
    testsupport::TempDir dest;
    TabletAppSimulator app(exporttest::Tablet(TabletGeneration::Third, 64 * exporttest::GiB));
    app.AddKouji(TabletKouji{.Id = 1, .Name = QStringLiteral("県道123号線道路改良工事（第2工区）")});
    app.AddKouji(TabletKouji{.Id = 2, .Name = QStringLiteral("橋梁補修工事")});
    app.AddPdf(1, QStringLiteral("平面図.pdf"), "%PDF plan");
    app.AddPdf(1, QStringLiteral("詳細図/横断図_No.1〜No.25_最終版_2024年3月改訂.pdf"), "%PDF section");
    app.AddPdf(1, QStringLiteral("詳細図/配筋図.pdf"), "%PDF rebar");
    // Twenty folders, one inside the other, with a drawing at the bottom, for the picture of the
    // deep tree.
    QString deep;
    for (int level = 1; level <= 20; ++level)
        deep += QStringLiteral("階層%1/").arg(level);
    app.AddPdf(1, deep + QStringLiteral("最下層の図面.pdf"), "%PDF deep");
    // 1536 bytes read as 1.5KB in the wizard's size texts.
    testsupport::WriteFileBytes(pc.Path() + "/位置図.pdf", QByteArray(1536, 'p'));
    testsupport::WriteFileBytes(pc.Path() + "/構造図面一式/側面図.pdf", QByteArray(300000, 's'));

    auto form = std::make_unique<TRegistPDFForm>();
    form->SetDevicePnpId(app.PnpId());
    form->SetIsTarvisolPad3(true);
    form->show();
    // The action page comes up only after events have run, so it is waited for before the page is
    // fetched.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->Mode() == M::mmSelectAction; }));
    auto* actions = qobject_cast<TSelectPDFActionFrame*>(form->MainPage());
    actions->SetActionType(TPdfActionType::patExport);
    Shot(*form, "01-SelectAction");
    uitest::Click(form->PBNext);
    ASSERT_TRUE(WaitFor(*form, M::mmSelectExportKouji));
    // MainPage() is asked again after each move, because the wizard then shows another page and an
    // old pointer would be the wrong one.
    auto* koujis = qobject_cast<TSelectExistsKoujiFrame*>(form->MainPage());
    koujis->SetKoujiName(QStringLiteral("県道123号線道路改良工事（第2工区）"));
    Shot(*form, "02-SelectExportKouji");
    form->SetMode(M::mmKoujiName);
    Shot(*form, "03-KoujiName");
    // Back from the name page, the kouji is chosen again on the page now shown before Next is
    // clicked.
    form->SetMode(M::mmSelectExportKouji);
    qobject_cast<TSelectExistsKoujiFrame*>(form->MainPage())
        ->SetKoujiName(QStringLiteral("県道123号線道路改良工事（第2工区）"));
    uitest::Click(form->PBNext);
    auto* files = qobject_cast<TSelectPDFFrame*>(form->MainPage());
    ASSERT_NE(files, nullptr);
    files->AddPaths({pc.Path() + "/位置図.pdf", pc.Path() + "/構造図面一式"});
    // The sizes are measured in the background; waiting keeps a half-measured state out of the
    // picture.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !files->Measuring(); }));
    Shot(*form, "04-PDF");
    files->SelectFolders();
    Shot(*form, "04b-AddAnyPdf");
    // The dialog opened by SelectFolders is closed before Next is used.
    CloseAddAnyPdfForm();
    uitest::Click(form->PBNext);
    Shot(*form, "04c-ConfirmExport");
    uitest::Click(ShownConfirmDialog()->PBConnect);
    ASSERT_TRUE(WaitFor(*form, M::mmFinished));
    Shot(*form, "11-FinishedExport");

    // Next on the finished page leads back to the action page, where the import begins.
    uitest::Click(form->PBNext);
    actions = qobject_cast<TSelectPDFActionFrame*>(form->MainPage());
    actions->SetActionType(TPdfActionType::patImport);
    uitest::Click(form->PBNext);
    ASSERT_TRUE(WaitFor(*form, M::mmSelectImportKouji));
    qobject_cast<TSelectExistsKoujiFrame*>(form->MainPage())
        ->SetKoujiName(QStringLiteral("県道123号線道路改良工事（第2工区）"));
    Shot(*form, "05-SelectImportKouji");
    uitest::Click(form->PBNext);
    auto* tree = qobject_cast<TSelectImportPdfFrame*>(form->MainPage());
    ASSERT_NE(tree, nullptr);
    // Opens the first folder only. The loop stops there because the opened folder's rows shift the
    // ones below it.
    for (int i = 0; i < int(tree->Rows().size()); ++i)
        if (tree->Rows()[size_t(i)].Folder) {
            tree->ToggleExpanded(i);
            break;
        }
    tree->ToggleSelected(1);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
    // The list needs an active window to hold the focus. Row 1 is both checked and current, so one
    // picture shows the check mark and the focus together.
    tree->LBPdf->setFocus();
    tree->LBPdf->setCurrentIndex(tree->LBPdf->model()->index(1, 0));
    Shot(*form, "06-SelectImportPDF");
    // Every folder opened down to a drawing 20 folders deep, the list scrolled
    // to its end and to its right edge.
    for (int i = 0; i < int(tree->Rows().size()); ++i)
        if (TPDFFolder* folder = tree->Rows()[size_t(i)].Folder; folder && !folder->Expanded())
            tree->ToggleExpanded(i);
    tree->LBPdf->scrollToBottom();
    tree->LBPdf->horizontalScrollBar()->setValue(tree->LBPdf->horizontalScrollBar()->maximum());
    Shot(*form, "06b-DeepDrawingTree");
    tree->LBPdf->horizontalScrollBar()->setValue(0);
    tree->LBPdf->scrollToTop();
    uitest::Click(form->PBNext);
    auto* destination = qobject_cast<TSelectDestFolderFrame*>(form->MainPage());
    destination->EditFolder->setText(dest.Path());
    Shot(*form, "07-SelectDestFolder");
    uitest::Click(form->PBNext);
    Shot(*form, "07b-ConfirmImport");
    uitest::Click(ShownConfirmDialog()->PBConnect);
    // A small import can end before its progress form is ever seen, so the finished page is
    // accepted too, and the progress picture is taken only if the form is there.
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return form->ProgressForm() != nullptr || form->Mode() == M::mmFinished; }));
    if (form->ProgressForm())
        Shot(*form, "08-ImportPDF");
    ASSERT_TRUE(WaitFor(*form, M::mmFinished));
    Shot(*form, "11-FinishedImport");
    // No failure is staged for these two; setting the mode is enough to show the pages.
    form->SetMode(M::mmAborted);
    Shot(*form, "10-Aborted");
    form->SetMode(M::mmDeviceError);
    Shot(*form, "09-DeviceError");
    CloseDisConnectForm();
    uitest::CloseAllDialogs();
}

} // namespace
