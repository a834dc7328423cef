// The ledger made as a user makes it, in the program's own event loop and
// application: the main window's start-up walk, the ledger tile, the kouji,
// the sorting type, the album program's bookshelf prompt and the final
// message, each real message box closed by pressing its button. The run ends
// when the ledger is complete, not before.

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitConfirmUpdateForm.h"
#include "ui/UnitConnectApplication.h"
#include "ui/UnitFirstMenu.h"
#include "ui/UnitWizardMakers.h"
#include "ui/daichou/UnitCreateDaichou.h"
#include "ui/daichou/UnitSelectDaichouKouji.h"
#include "ui/daichou/UnitSelectRegistType.h"

#include "album/UnitOstrabelApplications.h"
#include "album/UnitOstrabelBookShelf.h"
#include "album/UnitOstrabelControl.h"
#include "album/UnitRegistMemory.h"
#include "foundation/UnitConnectOptions.h"

#include "AlbumProgramPick.h"
#include "OstrabelTestWaits.h"
#include "PhotoSamples.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "UpdateTestSupport.h"
#include "standins/OstrabelAppStandin.h"
#include "standins/OstrabelInstall.h"
#include "standins/TabletAppSimulator.h"

#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace uitest;
using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletKouji;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using M = TFirstMenuForm::TMainMode;

const QString Kouji = QStringLiteral("第1工事");
const QString Prompt = QStringLiteral("「第1工事」を選択してください。");
const QString Finished = QStringLiteral("台帳の作成が完了しました。Tarvisolコネクトを終了します。");

// Counts the shows of a window.
class TShowCount final : public QObject {
public:
    explicit TShowCount(QWidget* AWindow) { AWindow->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            ++Count;
        return false;
    }
};

class DaichouProgramRun : public updatetest::UpdateWebTest {
protected:
    DaichouProgramRun() {
        // Nothing to update: the walk goes straight to the ready state.
        Files.Put("/connect/tarvpad/getinfo",
                  QStringLiteral(R"({"code":200,"connect_info":{"has_update":false,"latest_version":"3.2.0.0",)"
                                 R"("download_url":"%1","registry_param_enabled":false},)"
                                 R"("apk_info":{"update_info":{"url":"https://page.invalid/update","width":600,)"
                                 R"("height":400},"update_list":[]},)"
                                 R"("kokuban_info":{"template_list_revision":7,"template_list":[]}})")
                      .arg(Url("/dl/setup.exe"))
                      .toUtf8());
        install.WriteJacicModule(QStringLiteral("1.2.0.0"));
        OstrabelApplications().Initialize();
        SetUseSelectRegistAlbum(false);
        standins::TOstrabelAppScript script;
        script.DataFolder = install.Folder();
        program.WriteScript(script);
        InstallCreateDaichouFormMaker();
    }
    ~DaichouProgramRun() override {
        CloseAllDialogs();
        FirstMenuWizards::CreateDaichouForm = {};
        ProcessEvents();
        program.KillAll();
        OstrabelApplications().Finalize();
    }

    // The wizard the main window runs now, when it is the ledger.
    TCreateDaichouForm* Ledger(const TFirstMenuForm& form) const {
        return qobject_cast<TCreateDaichouForm*>(form.WorkForm());
    }
    // The ledger is in the mode with nothing left to do in it.
    bool LedgerAt(const TFirstMenuForm& form, Daichou::TMainMode mode) const {
        const TCreateDaichouForm* ledger = Ledger(form);
        return ledger && ledger->MainMode() == mode && !ledger->WorkerRunning() && !ledger->ProgressForm();
    }

    TempDir runtime;
    ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.Path()};
    ScopedEnv apiKey{"TARVISOL_UPDATER_API_KEY", QStringLiteral("walk-key")};
    TempDir programFolder;
    testsupport::ScopedCommandLine commandLine{{programFolder.File("TarvisolConnect")}};
    standins::TOstrabelInstall install{Home.Path() + QStringLiteral("/Programs/Ostrabel")};
    standins::TOstrabelAppProgram program{install};
    standins::TAlbumBuilderProgram builder{programFolder.Path()};
    // The album program's launch is given its budget in pauses at their full length.
    TFastOstrabelWaits waits{1};
};

TEST_F(DaichouProgramRun, TheLedgerIsMadeAndOnlyItsEndEndsTheRun) {
    TabletAppSimulator tablet{TabletDescription{}};
    tablet.AddKouji(TabletKouji{1, Kouji, "試験建設", 9});
    int n = 0;
    for (const char* album : {"土工", "土工", "舗装"}) {
        ++n;
        tablet.AddPhoto(1, "20240301", QStringLiteral("IMG_%1.jpg").arg(n, 4, 10, QChar(u'0')),
                        phototest::Photo(phototest::Pad3InfoXml({.KoujiName = Kouji, .AlbumName = QString::fromUtf8(album)}), 20 * n,
                                         true, QStringLiteral("2024:03:01 09:%1:00").arg(n, 2, 10, QChar(u'0')).toLatin1()));
    }

    TFirstMenuForm form;
    std::unique_ptr<TShowCount> shows;
    TUserScript script({
        {"the ready main window",
         [&] {
             return form.isVisible() && form.MainMode() == M::mmReady && !form.WorkLocked() &&
                    !ShownConfirmDialog() && !ShownConfirmUpdateForm();
         },
         [&] {
             shows = std::make_unique<TShowCount>(&form);
             Click(form.TileBox(TFirstMenuForm::TTile::Daichou));
             Click(form.PBNext);
         }},
        {"the kouji page", [&] { return LedgerAt(form, Daichou::TMainMode::mmSelectKouji); },
         [&] {
             auto* page = qobject_cast<TSelectKoujiFrame*>(Ledger(form)->MainFrame());
             ASSERT_NE(page, nullptr);
             page->LBKoujiName->SelectRow(page->LBKoujiName->Rows()->FindName(Kouji));
             page->ListClick();
             Click(Ledger(form)->PBNext);
         }},
        {"the sorting type", [&] { return LedgerAt(form, Daichou::TMainMode::mmSelectRegistType); },
         [&] { Click(Ledger(form)->PBNext); }},
        {"the album program's bookshelf prompt", [&] { return ShownMessageBox(Prompt) != nullptr; },
         [&] {
             EXPECT_FALSE(form.isVisible());
             EXPECT_TRUE(PickBookShelfInAlbumProgram(program, install.Folder(), Kouji));
             PressButton(ShownMessageBox(Prompt));
         }},
        {"the final message", [&] { return ShownMessageBox(Finished) != nullptr; },
         [&] {
             EXPECT_EQ(ShownMessageBox(Finished)->windowTitle(), "Tarvisolコネクト");
             PressButton(ShownMessageBox(Finished));
         }},
    });
    script.OnStuck = [] { QCoreApplication::exit(2); };
    script.Start();
    // The run ends by itself after the final message; a stuck walk ends it with 2.
    EXPECT_EQ(TConnectApplication::Instance()->Run(form), 0);
    EXPECT_TRUE(script.Done()) << "waiting for " << script.Waiting().toStdString() << "\n"
                               << program.Journal().join('\n').toStdString();

    // The main window stayed hidden from the wizard's start to the end of the run.
    ASSERT_NE(shows, nullptr);
    EXPECT_EQ(shows->Count, 0);
    EXPECT_FALSE(form.isVisible());

    // The photos are in the bookshelf's albums.
    const QString shelf = FindBookShelfDataPath(Kouji);
    ASSERT_FALSE(shelf.isEmpty());
    QStringList photos;
    for (const QString& album : ListSubFolders(shelf))
        photos += QDir(album).entryList({"*.jpg"}, QDir::Files);
    EXPECT_EQ(photos.size(), 3) << photos.join(' ').toStdString();
}

} // namespace
