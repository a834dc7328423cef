// The wizard walked page by page off screen, with installs built as fixtures.
// Each page's picture is saved under the build folder's screenshots/updater.

#include "updater/UnitConfirmUpdateFrame.h"
#include "updater/UnitInfoFrame.h"
#include "updater/UnitJacicDll.h"
#include "updater/UnitLicenseFrame.h"
#include "updater/UnitMainForm.h"

#include "UpdaterFixtures.h"

#include "TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace updatertest;
using standins::TOstrabelInstall;
using TMainMode = TUpdateForm::TMainMode;
using TBeep = TUpdateDesktop::TBeep;

// Drives TUpdateForm as a user would, clicking its buttons and comparing titles, texts, visible
// buttons and the module files on disk. A test makes its installs first, then Open reads them and
// shows the form, and the helpers wait in the event loop until the expected page is reached.
// Sounds and questions go to a fake desktop that writes them to a log shared with the test; one
// test uses the real message boxes instead. Fixture members are destroyed in reverse order, so
// their order of declaration matters.
const QString CancelQuestion = QStringLiteral("アップデート作業は完了していません。ここでアップデートを中止す"
                                              "るとプログラムはインストールされません。\r\n\r\n"
                                              "改めてインストールする場合は、もう一度アップデートを実行してく"
                                              "ださい。\r\n\r\nアップデートを終了しますか？");
// Holds the text as the wizard passes it on, with \r\n. The test of the real boxes turns these
// into \n before it compares.
const QString AlbumAppRunning = QStringLiteral(
    "『Ostrabel』が起動中です。\r\n起動している『Ostrabel』を終了させてから再度実行してください。");

// Records the sounds and boxes and answers the question as told.
struct TDesktopLog {
    QList<TBeep> Beeps;
    QStringList Warnings;
    QStringList Errors;
    // The default answer is no, so a wizard that asks before closing stays open unless a test sets
    // this first.
    bool Answer = false;
};

// The form takes ownership of its desktop, so the test could not read the records from this
// object. They are kept in a log that both sides share and that outlives the form.
class TFakeDesktop : public TUpdateDesktop {
public:
    explicit TFakeDesktop(std::shared_ptr<TDesktopLog> log) : FLog(std::move(log)) {}
    void Beep(TBeep Kind) override { FLog->Beeps << Kind; }
    // Returns at once, with no box and no nested event loop, so the click or close that led here
    // runs straight through.
    bool AskWarning(QWidget*, const QString& Text) override {
        FLog->Warnings << Text;
        return FLog->Answer;
    }
    void ShowError(QWidget*, const QString& Text) override { FLog->Errors << Text; }

private:
    std::shared_ptr<TDesktopLog> FLog;
};

class UpdateWizard : public ::testing::Test {
public: // the cases' steps reach the wizard too
    // The search compares the installs with the carried module's version, so the module must be
    // extracted before a wizard gets that far.
    void SetUp() override { TJacicDll::Setup(); }
    void TearDown() override {
        // The form goes before the module is removed, since its work reads the module.
        form.reset();
        TJacicDll::Cleanup();
    }

    // Opens the wizard on the installs made so far.
    void Open(bool realDesktop = false) {
        // An earlier form works on the applications object replaced here. A test that opens the
        // wizard repeatedly must reset the form first.
        applications = std::make_unique<TOstrabelApplications>();
        applications->Initialize();
        // The fake takes the log that is current now. A new log assigned to desktop later would
        // not reach this form, so the loops replace it before calling Open. Without a desktop the
        // form falls back to real message boxes.
        form = std::make_unique<TUpdateForm>(*applications,
                                             realDesktop ? nullptr : std::make_unique<TFakeDesktop>(desktop));
        form->show();
    }
    TOstrabelInstall Install(const TInstall& install) { return MakeInstall(home.Path(), install); }

    bool WaitForMode(TMainMode mode) {
        // Runs the event loop while it polls, which lets background work report back and the page
        // change. It gives up after 30 seconds and returns false, and it can miss a page that is
        // passed between two polls.
        return QTest::qWaitFor([&] { return form->MainMode() == mode; }, 30000);
    }
    // The three casts give null when another kind of page, or none, is shown. That is why tests
    // assert on them before the first use.
    TLicenseFrame* License() const { return qobject_cast<TLicenseFrame*>(form->MainFrame()); }
    TConfirmUpdateFrame* Confirm() const { return qobject_cast<TConfirmUpdateFrame*>(form->MainFrame()); }
    TInfoFrame* Info() const { return qobject_cast<TInfoFrame*>(form->MainFrame()); }
    QStringList MemoLines() const { return Confirm()->Memo1->toPlainText().split(u'\n'); }

    // Agrees and waits for the search's answer.
    void AgreeAndSearch(TMainMode expected) {
        License()->RBAgree->click();
        form->BtnNext->click();
        // A fatal assertion inside a helper leaves just the helper. The calling test goes on, so a
        // missed page shows up again in the checks that follow.
        ASSERT_TRUE(WaitForMode(expected));
    }

    // Which buttons show, and the text of Next when it shows.
    void ExpectButtons(bool back, const QString& next, bool cancel) {
        // A child widget counts as visible only while its window is, so this must run before the
        // wizard is closed.
        EXPECT_EQ(form->BtnBack->isVisible(), back);
        EXPECT_EQ(form->BtnNext->isVisible(), !next.isEmpty());
        if (!next.isEmpty())
            EXPECT_EQ(form->BtnNext->text(), next);
        EXPECT_EQ(form->BtnCancel->isVisible(), cancel);
    }

    // Builds the memo lines of one group: a blank line and the heading after two full-width
    // spaces, then for each install a blank line, the name and the folder. One install gives five
    // lines, two give eight. The name is the last part of the folder's path, so a folder ending in
    // /A gives "Ostrabel 18 Professional A".
    static QStringList Group(const QString& heading, const QList<const TOstrabelInstall*>& installs) {
        QStringList lines{"", "　　" + heading};
        for (const TOstrabelInstall* install : installs) {
            const QString name = install->Folder().section('/', -1);
            lines << ""
                  << "\tOstrabel 18 Professional " + name << "\tインストール先 : " + install->Folder();
        }
        return lines;
    }

    // The runtime folder first: the window registers on the message bus there.
    testsupport::TempDir runtime;
    // Reads the folder's path while it is being initialised, so it has to stay below runtime. On
    // the way out the variable is restored before the folder is removed.
    testsupport::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.Path()};
    testsupport::IsolatedHome home;
    std::shared_ptr<TDesktopLog> desktop = std::make_shared<TDesktopLog>();
    std::unique_ptr<TOstrabelApplications> applications;
    // Declared last and so destroyed first, before the applications it refers to.
    std::unique_ptr<TUpdateForm> form;
};

TEST_F(UpdateWizard, WalksFromTheAgreementToTheFinish) {
    const TOstrabelInstall a = Install({"A", "18.0.3.0", "1.0.0.0"});
    const TOstrabelInstall b = Install({"B", "18.0.2.0", "1.1.0.0"});
    // An empty module version makes an install without the module file. With A waiting for an
    // update, C appears in neither group of the confirmation page, and it must still have no
    // module at the end.
    const TOstrabelInstall c = Install({"C", "18.0.1.0", ""});
    Open();

    // The agreement: Next only while "agree" is chosen.
    EXPECT_EQ(form->windowTitle(), "Ostrabel18アップデート");
    EXPECT_EQ(form->size(), QSize(634, 452));
    EXPECT_EQ(form->MainMode(), TMainMode::mmLicense);
    EXPECT_EQ(form->TitleText(), "仕様許諾契約書の同意");
    EXPECT_EQ(form->InfoText(), "続行する前に以下の重要な情報をお読みください。");
    ExpectButtons(false, "次へ(&N) ＞", true);
    ASSERT_NE(License(), nullptr);
    EXPECT_TRUE(License()->Memo1->toPlainText().startsWith("ソフトウェア使用許諾契約書\n"));
    EXPECT_TRUE(License()->Memo1->isReadOnly());
    EXPECT_TRUE(License()->RBDisAgree->isChecked());
    EXPECT_FALSE(form->BtnNext->isEnabled());
    SaveScreenshot(*form, "01-license");
    form->BtnNext->click(); // disabled: nothing happens
    // Gives a queued page change time to arrive; without the wait the next check would pass even
    // if the click had worked.
    QTest::qWait(20);
    EXPECT_EQ(form->MainMode(), TMainMode::mmLicense);
    // Goes through both directions, on, off and on again, and ends on "agree" because the next
    // step needs the button enabled.
    const struct {
        QRadioButton* button;
        bool enabled;
    } clicks[] = {{License()->RBAgree, true}, {License()->RBDisAgree, false}, {License()->RBAgree, true}};
    for (const auto& click : clicks) {
        click.button->click();
        EXPECT_EQ(form->BtnNext->isEnabled(), click.enabled);
    }
    SaveScreenshot(*form, "02-license-agreed");

    // The search finds one install to update.
    form->BtnNext->click();
    ASSERT_TRUE(WaitForMode(TMainMode::mmConfirmUpdate));
    // The whole list is compared, so the search must have made this one sound and no other. Later
    // checks look at the last sound, since the second search adds its own.
    EXPECT_EQ(desktop->Beeps, QList<TBeep>{TBeep::Question});
    EXPECT_EQ(form->TitleText(), "インストール準備完了");
    EXPECT_EQ(form->InfoText(),
              "ご使用のコンピュータへOstrabel18アップデートをインストールする準備が出来ました。");
    ExpectButtons(true, "インストール(&I)", true);
    ASSERT_NE(Confirm(), nullptr);
    EXPECT_EQ(Confirm()->TitleText(),
              "インストールを続行するには「インストール」を、設定の確認や変更を行うには「戻る」"
              "をクリックしてください。");
    EXPECT_EQ(MemoLines(), Group("アップデート対象", {&a}) + Group("アップデート済み", {&b}));
    SaveScreenshot(*form, "04-confirm");

    // Back keeps the agreement as chosen.
    form->BtnBack->click();
    // The page is fetched anew through License() after this, because a frame pointer kept from
    // before the page change might no longer be valid.
    ASSERT_TRUE(WaitForMode(TMainMode::mmLicense));
    EXPECT_TRUE(License()->RBAgree->isChecked());
    EXPECT_TRUE(form->BtnNext->isEnabled());
    form->BtnNext->click();
    ASSERT_TRUE(WaitForMode(TMainMode::mmConfirmUpdate));

    // The update starts at once and hides every button.
    form->BtnNext->click();
    // Checked with no event loop in between: the click itself must change the page. As the buttons
    // are hidden by then too, a second click cannot start the update again.
    EXPECT_EQ(form->MainMode(), TMainMode::mmUpdateDll);
    EXPECT_EQ(form->TitleText(), "インストール状況");
    EXPECT_EQ(
        form->InfoText(),
        "ご使用のコンピュータへOstrabel18アップデートをインストールしています。しばらくお待ちください。");
    ExpectButtons(false, "", false);
    SaveScreenshot(*form, "05-update");
    ASSERT_TRUE(WaitForMode(TMainMode::mmFinish));
    EXPECT_EQ(desktop->Beeps.last(), TBeep::Information);
    EXPECT_EQ(form->TitleText(), "インストール完了");
    EXPECT_EQ(form->InfoText(), "ご使用のコンピュータへOstrabel18アップデートのインストールが完了しました");
    ExpectButtons(false, "完了(&F)", false);
    EXPECT_EQ(Confirm()->TitleText(),
              "インストールが完了しました。「終了」をクリックしてプログラムを終了させてください。");
    // The same frame now lists what this run has changed, so B, which needed nothing, is gone from
    // the memo.
    EXPECT_EQ(MemoLines(), Group("アップデート完了", {&a}));
    SaveScreenshot(*form, "06-finish");
    // The files must agree with the pages: A holds the carried module byte for byte, B keeps its
    // own, and C was not given one.
    EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(a)), CarriedModule());
    EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(b)), ModuleOfVersion("1.1.0.0"));
    EXPECT_FALSE(QFile::exists(ModulePath(c)));

    form->BtnNext->click();
    EXPECT_FALSE(form->isVisible());
    // Once the work is finished the wizard closes without the cancel question.
    EXPECT_TRUE(desktop->Warnings.isEmpty());
}

TEST_F(UpdateWizard, TheSearchPageHidesEveryButton) {
    Install({"A", "18.0.0.0", "1.0.0.0"});
    Open();
    License()->RBAgree->click();
    // Sets the page directly, so it can be examined before the search has an answer. The wait at
    // the end shows that entering this mode is enough to start the search.
    form->SetMainMode(TMainMode::mmSearch);
    EXPECT_EQ(form->TitleText(), "インストール準備中..");
    EXPECT_EQ(
        form->InfoText(),
        "ご使用のコンピュータにインストールされている『Ostrabel18』を探しています。しばらくお待ちください。");
    // There is no inner frame while searching, so License(), Confirm() and Info() all give null
    // here.
    EXPECT_EQ(form->MainFrame(), nullptr);
    ExpectButtons(false, "", false);
    SaveScreenshot(*form, "03-search");
    ASSERT_TRUE(WaitForMode(TMainMode::mmConfirmUpdate));
}

TEST_F(UpdateWizard, EndPagesOfTheSearch) {
    struct Case {
        const char* what;
        QList<TInstall> installs;
        bool withoutCarriedModule;
        TMainMode mode;
        QList<TBeep> beeps;
        QString title, info;
        QString screenshot;
    };
    const Case cases[] = {
        {"no version-18 install",
         {},
         false,
         TMainMode::mmNoOstra18,
         {TBeep::Error},
         "インストールの中止",
         "ご使用のコンピュータには『Ostrabel Version18』がインストールされていません。",
         "07-no-ostra18"},
        {"every module up to date or newer",
         {{"N", "18.0.3.0", "2.0.0.0"}, {"U", "18.0.2.0", ""}, {"S", "18.0.1.0", "1.1.0.0"}},
         false,
         TMainMode::mmAlreadyUpdated,
         {TBeep::Information},
         "インストールの中止",
         "ご使用のコンピュータにインストールされている『Ostrabel Version18』は既にアップデートされています。",
         "08-already-updated"},
        {"the carried module is missing",
         {{"A", "18.0.0.0", "1.0.0.0"}},
         true,
         TMainMode::mmSearchFailed,
         {},
         "インストールの失敗",
         "『Ostrabel Version18』の検索に失敗しました。",
         "09-search-failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a home of its own over the fixture's, so installs of the case before are
        // not found again. It lasts to the end of the loop body.
        testsupport::IsolatedHome caseHome;
        desktop = std::make_shared<TDesktopLog>();
        QList<TOstrabelInstall> installs;
        for (const TInstall& install : c.installs)
            installs << MakeInstall(caseHome.Path(), install);
        // Version 17 is not this program's business.
        MakeInstall(caseHome.Path(), {"Old", "17.0.0.0", "1.0.0.0"});
        // After Cleanup the version is empty, which makes the search fail. It has to happen after
        // SetUp, which extracts the module for each test.
        if (c.withoutCarriedModule)
            TJacicDll::Cleanup();
        Open();
        AgreeAndSearch(c.mode);
        EXPECT_EQ(desktop->Beeps, c.beeps);
        EXPECT_EQ(form->TitleText(), c.title);
        EXPECT_EQ(form->InfoText(), c.info);
        ExpectButtons(false, "終了(&C)", false);
        switch (c.mode) {
        case TMainMode::mmNoOstra18:
            ASSERT_NE(Info(), nullptr);
            EXPECT_EQ(Info()->InfoText(),
                      "このプログラムは『Ostrabel Version18』をアップデートします。\r\n『Ostrabel "
                      "Version18』がインストール"
                      "されていないコンピュータでは、このプログラムを実行することは出来ません。");
            break;
        case TMainMode::mmAlreadyUpdated:
            ASSERT_NE(Confirm(), nullptr);
            EXPECT_EQ(Confirm()->TitleText(),
                      "アップデートは不要です。「終了」をクリックしてプログラムを終了させてください。");
            EXPECT_EQ(MemoLines(), Group("未対応", {&installs[1]}) +
                                       Group("アップデート済み", {&installs[0], &installs[2]}));
            // A module newer than the carried one must not be replaced by it.
            EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(installs[0])), ModuleOfVersion("2.0.0.0"));
            break;
        default:
            // Without a version to compare with, nothing is called up to date.
            ASSERT_NE(Info(), nullptr);
            // The page shows the kind of the exception and its message after the general sentence.
            // The old module stays as it was.
            EXPECT_EQ(Info()->InfoText(),
                      "検索中にエラーが発生しました。\r\nEInnerError raised : the new dll has no version.");
            EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(installs[0])), ModuleOfVersion("1.0.0.0"));
            break;
        }
        SaveScreenshot(*form, c.screenshot);
        form->BtnNext->click();
        EXPECT_FALSE(form->isVisible());
        EXPECT_TRUE(desktop->Warnings.isEmpty());
        // Done by hand and not left to TearDown, because the next round of the loop opens another
        // wizard on new applications.
        form.reset();
        TJacicDll::Cleanup();
        TJacicDll::Setup();
    }
}

TEST_F(UpdateWizard, RefusesToUpdateWhileTheAlbumProgramRuns) {
    const TOstrabelInstall a = Install({"A", "18.0.0.0", "1.0.0.0"});
    Open();
    AgreeAndSearch(TMainMode::mmConfirmUpdate);
    {
        // The process runs from the install's own folder, which is what ties it to this install.
        // The test relies on the end of the block to stop it, so the click after the block finds
        // no album program.
        TAlbumProcess album(a.Folder() + "/QVADRIM");
        form->BtnNext->click();
        EXPECT_EQ(desktop->Errors, QStringList{AlbumAppRunning});
        // Lets events run before the page is checked, so an update started in spite of the message
        // would be seen.
        QTest::qWait(20);
        EXPECT_EQ(form->MainMode(), TMainMode::mmConfirmUpdate);
        EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(a)), ModuleOfVersion("1.0.0.0"));
    }
    form->BtnNext->click();
    ASSERT_TRUE(WaitForMode(TMainMode::mmFinish));
    // Still the one message from the first try; the second click added none.
    EXPECT_EQ(desktop->Errors.size(), 1);
    EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(a)), CarriedModule());
}

TEST_F(UpdateWizard, AFailedUpdateShowsTheFailure) {
    const TOstrabelInstall a = Install({"A", "18.0.2.0", "1.0.0.0"});
    const TOstrabelInstall b = Install({"B", "18.0.1.0", "1.0.0.0"});
    Open();
    AgreeAndSearch(TMainMode::mmConfirmUpdate);
    // Removed after the search, so the wizard still believes that A needs an update and the run
    // meets the missing file on its own. Removed earlier, A would have been found as an install
    // without a module.
    QFile::remove(ModulePath(a));
    form->BtnNext->click();
    ASSERT_TRUE(WaitForMode(TMainMode::mmFailed));
    EXPECT_EQ(desktop->Beeps.last(), TBeep::Error);
    EXPECT_EQ(form->TitleText(), "インストールの失敗");
    EXPECT_EQ(form->InfoText(), "Ostrabel18アップデートのインストールに失敗しました。");
    ExpectButtons(false, "終了(&C)", false);
    EXPECT_EQ(
        Confirm()->TitleText(),
        "インストール中にエラーが発生しました。\r\nEInnerError raised : dll not found : JACIC_CheckHash.dll");
    // The memo names just the install that failed. B, which was still waiting, is not listed.
    EXPECT_EQ(MemoLines(), Group("アップデート失敗", {&a}));
    SaveScreenshot(*form, "10-failed");
    // The run ended at the first failure.
    EXPECT_EQ(testsupport::ReadFileBytes(ModulePath(b)), ModuleOfVersion("1.0.0.0"));
    form->BtnNext->click();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(UpdateWizard, ClosingWhileWorkIsOpenAsksFirst) {
    Install({"A", "18.0.0.0", "1.0.0.0"});
    struct Case {
        const char* what;
        // The steps take the fixture as an argument because the table is built before a wizard is
        // open; form is looked up when a step runs.
        std::function<void(UpdateWizard&)> reach;
        std::function<void(UpdateWizard&)> close;
    };
    // Shared by the cases that use the window's own close box, which takes another way in than the
    // cancel button or the escape key.
    const auto closeBox = [](UpdateWizard& t) { t.form->close(); };
    const Case cases[] = {
        {"agreement, close box", [](UpdateWizard&) {}, closeBox},
        {"agreement, cancel button", [](UpdateWizard&) {},
         [](UpdateWizard& t) { t.form->BtnCancel->click(); }},
        {"agreement, escape key", [](UpdateWizard&) {},
         [](UpdateWizard& t) { QTest::keyClick(t.form.get(), Qt::Key_Escape); }},
        {"search, close box", [](UpdateWizard& t) { t.form->SetMainMode(TMainMode::mmSearch); }, closeBox},
        {"confirmation, close box", [](UpdateWizard& t) { t.AgreeAndSearch(TMainMode::mmConfirmUpdate); },
         closeBox},
        {"confirmation, cancel button", [](UpdateWizard& t) { t.AgreeAndSearch(TMainMode::mmConfirmUpdate); },
         [](UpdateWizard& t) { t.form->BtnCancel->click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both answers are tried from a fresh wizard. One set of installs is enough for all
        // rounds, as no case goes on to the update.
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(yes ? "yes" : "no");
            desktop = std::make_shared<TDesktopLog>();
            desktop->Answer = yes;
            Open();
            // The window is made the active one before keys and clicks are sent to it.
            QApplication::setActiveWindow(form.get());
            c.reach(*this);
            // Read after the case's steps, as the cases end on different pages. Neither answer may
            // turn the page.
            const TMainMode mode = form->MainMode();
            c.close(*this);
            EXPECT_EQ(desktop->Warnings, QStringList{CancelQuestion});
            EXPECT_EQ(form->isVisible(), !yes);
            EXPECT_EQ(form->MainMode(), mode);
            // After a yes no work may be left running. After a no the search may go on, so this
            // condition accepts it.
            EXPECT_FALSE(form->WorkRunning() && yes);
            form.reset();
        }
    }
}

TEST_F(UpdateWizard, ClosingDuringTheUpdateWaitsForIt) {
    struct Case {
        const char* what;
        std::function<void(TUpdateForm&)> close;
        QStringList asked;
    };
    const Case cases[] = {
        {"close box, answered yes", [](TUpdateForm& form) { form.close(); }, {CancelQuestion}},
        {"the session ends",
         [](TUpdateForm& form) {
             // Must come before close: the end of the session is what makes the wizard close
             // without asking, so the expected list of questions is empty.
             form.EndSession();
             form.close();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::IsolatedHome caseHome;
        QList<TOstrabelInstall> installs;
        for (int i = 0; i < 6; ++i)
            installs << MakeInstall(caseHome.Path(),
                                    {QString(QChar(u'A' + i)), QString("18.0.%1.0").arg(9 - i), "1.0.0.0"});
        desktop = std::make_shared<TDesktopLog>();
        desktop->Answer = true;
        Open();
        AgreeAndSearch(TMainMode::mmConfirmUpdate);
        form->BtnNext->click();
        ASSERT_EQ(form->MainMode(), TMainMode::mmUpdateDll);
        // The close must not return before the work has stopped. WorkRunning is checked right
        // after it, with no event loop turn that could hide a thread still at work.
        c.close(*form);
        EXPECT_EQ(desktop->Warnings, c.asked);
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->WorkRunning());
        // Each install has its old module or the new one, never none.
        for (const TOstrabelInstall& install : installs) {
            SCOPED_TRACE(install.Folder().toStdString());
            // The names come back sorted, and the list must match exactly, so a partly written
            // copy left beside the module would be noticed.
            EXPECT_EQ(QDir(install.Folder()).entryList(QDir::Files),
                      QStringList({"JACIC_CheckHash.dll", "QVADRIM.EXE"}));
            const QByteArray module = testsupport::ReadFileBytes(ModulePath(install));
            // Comparing all bytes rules out a mixture of both modules. Which of the two is found
            // depends on how far the run came before it stopped.
            EXPECT_TRUE(module == CarriedModule() || module == ModuleOfVersion("1.0.0.0"));
        }
        // Stopping is not a failure: an install is either finished or still marked as needing the
        // update.
        for (const auto& item : form->AppArray())
            EXPECT_TRUE(item->UpdateStatus() == TOstra18UpdateStatus::gusJustUpdated ||
                        item->UpdateStatus() == TOstra18UpdateStatus::gusNeedUpdate);
        // The closed window shows no result page afterwards.
        QTest::qWait(50);
        EXPECT_EQ(form->MainMode(), TMainMode::mmUpdateDll);
        EXPECT_FALSE(desktop->Beeps.contains(TBeep::Information));
        // Resets the form while the case's home still exists; that home is removed at the end of
        // this round.
        form.reset();
    }
}

TEST_F(UpdateWizard, TheDesktopsMessageBoxes) {
    const TOstrabelInstall a = Install({"A", "18.0.0.0", "1.0.0.0"});
    Open(true);
    struct Expected {
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
        QString screenshot;
    };
    std::vector<Expected> expected;
    // Answers the next box that opens with its last button.
    const auto answerNextBox = [&](const Expected& box) {
        expected.push_back(box);
        // The box is captured by value because the caller's temporary is gone when the timer
        // fires. The other captures are references, so the timer must fire before the test ends.
        QTimer::singleShot(0, [&, box] {
            QMessageBox* shown = nullptr;
            EXPECT_TRUE(QTest::qWaitFor([&] {
                // The timer may fire before the box is up, so this polls until a modal box appears
                // or the default wait runs out.
                shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return shown != nullptr;
            }));
            if (!shown)
                return;
            EXPECT_EQ(shown->windowTitle(), "Ostrabel18アップデート");
            EXPECT_EQ(shown->text(), QString(box.text).replace("\r\n", "\n"));
            EXPECT_EQ(shown->icon(), box.icon);
            QStringList buttons;
            for (QAbstractButton* button : shown->buttons())
                buttons << button->text();
            // The order of buttons depends on the platform's style, so the texts are sorted. The
            // expected lists must be written in sorted order too, with いいえ before はい.
            buttons.sort();
            EXPECT_EQ(buttons, box.buttons);
            SaveScreenshot(*shown, box.screenshot);
            // A box with a single button gets that one clicked. The question gets No, which leaves
            // the wizard open for the rest of the test.
            shown->buttons().size() == 1 ? shown->buttons()[0]->click()
                                         : shown->button(QMessageBox::No)->click();
        });
    };

    answerNextBox({CancelQuestion, QMessageBox::Warning, {"いいえ(&N)", "はい(&Y)"}, "11-cancel-question"});
    form->BtnCancel->click();
    // By now the box has been opened, checked and answered, all within the click above.
    EXPECT_TRUE(form->isVisible());

    AgreeAndSearch(TMainMode::mmConfirmUpdate);
    // Started after the search and kept to the end of the test, so the click on Next meets a
    // running album program and the page must stay.
    TAlbumProcess album(a.Folder() + "/QVADRIM");
    answerNextBox({AlbumAppRunning, QMessageBox::Critical, {"はい(&Y)"}, "12-album-running"});
    form->BtnNext->click();
    EXPECT_EQ(form->MainMode(), TMainMode::mmConfirmUpdate);
    EXPECT_EQ(expected.size(), 2u);
}

} // namespace
