// What every wizard stands on: the idle moment, the modal run in place of the
// main window, the platform's dialogs a test answers, file drops, the default
// PDF program and the maker's web site.

#include "ui/UnitApplicationEvents.h"
#include "ui/UnitBaseForm.h"
#include "ui/UnitFileDrop.h"
#include "ui/UnitStandardDialogs.h"
#include "ui/UnitUiSettings.h"
#include "ui/UnitWizardRun.h"

#include "platform/FileAssociations.h"

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace uitest;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Exercises what the wizards rely on by running real event loops and checking what comes back. A
// bare form with empty button handlers serves as both main window and wizard, and an idle handler
// set up before ShowWizardModal acts from inside the blocking call. Dialogs are answered in two
// ways: ScopedDialogAnswers replies from queues, while TModalPlayer works the real widgets from a
// timer. The desktop tests point the XDG variables at a temporary folder and write the lists and
// entries to be found there.
class TWizardForm final : public TBaseForm {
public:
    TWizardForm() { FormCreate(); }

protected:
    void BackClicked(QObject*) override {}
    void NextClicked(QObject*) override {}
};

TEST(ApplicationIdle, ComesAfterEventsAndStopsWhenDone) {
    int calls = 0;
    TApplicationEvents events;
    // The done flag is left as it arrives, and the settled count below relies on an untouched flag
    // meaning that no further call is wanted.
    events.OnIdle = [&](QObject* sender, bool&) {
        EXPECT_EQ(sender, &events);
        ++calls;
    };
    ASSERT_TRUE(WaitForIdleMoments(1));
    EXPECT_GE(calls, 1);
    // Nothing happening: no further idle moments.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The count is taken only after five rounds have drained what the wait left behind; taken
    // earlier, a late idle moment would look like a needless one.
    const int settled = calls;
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(calls, settled);
    // An event brings the next one.
    QTimer::singleShot(0, [] {});
    // The timer's empty body does not matter: its firing is the event after which the queue runs
    // dry again and a new idle moment is due.
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return calls > settled; }));
}

TEST(ApplicationIdle, NotDoneIsCalledAgainAndAHandlerMayRemoveItself) {
    int calls = 0;
    // Held by pointer because the second half destroys the component from inside its own handler.
    auto events = std::make_unique<TApplicationEvents>();
    auto* raw = events.get();
    raw->OnIdle = [&](QObject*, bool& done) {
        ++calls;
        // Calls 1 to 4 leave done false and so ask for another call; call 5 sets it true.
        done = calls >= 5;
        // This replaces the function that is still running, so it stays the last statement: the
        // captures may be gone afterwards.
        if (calls == 5)
            raw->OnIdle = {};
    };
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return calls >= 5; }));
    // Two more idle moments give a handler that was not really removed the chance to push the
    // count past 5.
    ASSERT_TRUE(WaitForIdleMoments(2));
    EXPECT_EQ(calls, 5);

    // A handler may delete its own component; the others still hear the moment.
    int others = 0;
    TApplicationEvents other;
    other.OnIdle = [&](QObject*, bool&) { ++others; };
    // The pointer lives in the test and not in the component, so the wait can still read it as
    // null after the reset. The wait also needs others to rise, which shows that the deletion did
    // not cut the round short for good.
    events->OnIdle = [&](QObject*, bool&) { events.reset(); };
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !events && others > 0; }));
}

TEST(WizardModalRun, HidesTheMainWindowRunsIdleAndShowsItAgain) {
    TWizardForm mainWindow;
    mainWindow.move(120, 80);
    mainWindow.show();
    // Read back after show() instead of assuming 120, 80, since the window system may place the
    // window elsewhere.
    const QPoint mainPlace = mainWindow.pos();
    TWizardForm wizard;

    bool mainHiddenMeanwhile = false;
    bool modalMeanwhile = false;
    QPoint wizardPlace;
    int idleWhileModal = 0;
    TApplicationEvents events;
    events.OnIdle = [&](QObject*, bool& done) {
        // Idle moments also come before the wizard is up and after it has closed. Skipping them
        // keeps the recorded values to the run itself and the count at exactly 3.
        if (!WizardModalRunning() || !wizard.isVisible())
            return;
        // Without this the idle moments would stop once the queue is empty, and the count might
        // never reach the 3 that closes the wizard.
        done = false;
        mainHiddenMeanwhile = !mainWindow.isVisible();
        modalMeanwhile = wizard.isModal();
        wizardPlace = wizard.pos();
        if (++idleWhileModal == 3)
            wizard.close();
    };
    // The wizard is the timer's context object, so the timer dies with it and cannot call into a
    // destroyed form during a later test.
    QTimer::singleShot(60000, &wizard, [&] { wizard.close(); }); // a stuck run ends the test
    // Blocks until the wizard has closed; everything checked below was gathered by the idle
    // handler in the meantime.
    ShowWizardModal(&mainWindow, &wizard);

    EXPECT_EQ(idleWhileModal, 3);
    EXPECT_TRUE(mainHiddenMeanwhile);
    EXPECT_TRUE(modalMeanwhile);
    EXPECT_EQ(wizardPlace, mainPlace);
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_FALSE(WizardModalRunning());
}

TEST(WizardModalRun, ClosingTheWizardDoesNotEndTheProgram) {
    // In the program's own event loop: the main window is hidden when the
    // wizard closes, which must not count as the last window closing.
    TWizardForm mainWindow;
    mainWindow.show();
    TWizardForm wizard;
    TApplicationEvents events;
    events.OnIdle = [&](QObject*, bool& done) {
        if (WizardModalRunning() && wizard.isVisible()) {
            done = false;
            wizard.close();
        }
    };
    // The zero timer fires only once exec() is running, so the modal run is nested in the
    // program's loop, as it is when a user opens a wizard.
    QTimer::singleShot(0, &mainWindow, [&] {
        ShowWizardModal(&mainWindow, &wizard);
        // The exit is held back by half a second to leave time for a quit set off by the closing
        // wizard to come first.
        QTimer::singleShot(500, [] { QCoreApplication::exit(7); });
    });
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); }); // a stuck run ends the test
    // The code tells the endings apart: 7 is the planned exit, 1 the time limit, and Qt's own quit
    // after the last window closes would give 0.
    EXPECT_EQ(QApplication::exec(), 7);
    EXPECT_TRUE(mainWindow.isVisible());
}

TEST(WizardModalRun, EndsWhenTheWizardIsFreedAndOutlastsAMinimise) {
    TWizardForm mainWindow;
    mainWindow.show();
    // On the heap because the run is to end by the wizard being freed; the QPointer turns null at
    // that moment.
    QPointer<TWizardForm> wizard = new TWizardForm;
    int step = 0;
    TApplicationEvents events;
    events.OnIdle = [&](QObject*, bool& done) {
        // The null test comes first, as idle moments may go on after the wizard is gone. A
        // minimised window still counts as visible in Qt, so step 1 is reached.
        if (!wizard || !wizard->isVisible())
            return;
        done = false;
        if (step == 0) {
            wizard->showMinimized();
            step = 1;
        } else if (step == 1) {
            step = 2;
            // Deferred, because this runs inside the wizard's own modal loop; the object goes when
            // control is back in the event loop.
            wizard->deleteLater();
        }
    };
    // The raw pointer is good for as long as the timer exists, since freeing the wizard, its
    // context object, also cancels the timer.
    QTimer::singleShot(60000, wizard, [w = wizard.data()] { w->close(); }); // a stuck run ends the test
    ShowWizardModal(&mainWindow, wizard);
    EXPECT_EQ(step, 2);
    EXPECT_TRUE(wizard.isNull());
    EXPECT_TRUE(mainWindow.isVisible());
}

TEST(StandardDialogs, TestAnswersAreTakenInOrderAndQuestionsRecorded) {
    ScopedDialogAnswers answers;
    answers.MessageAnswers = {TModalResult::mrYes, TModalResult::mrCancel};
    answers.FolderAnswers = {QStringLiteral("/tmp/豆図")};
    answers.OpenAnswers = {{QStringLiteral("/tmp/a.jpg"), QStringLiteral("/tmp/b.jpg")}};
    TOwnerWindow owner;

    EXPECT_EQ(MessageDlg(&owner, QStringLiteral("上書きしますか？"), QStringLiteral("確認"), TMsgDlgType::mtWarning,
                         TMsgDlgButtons::mbYesNo),
              TModalResult::mrYes);
    EXPECT_EQ(MessageDlg(&owner, QStringLiteral("保存しますか？"), QString(), TMsgDlgType::mtConfirmation,
                         TMsgDlgButtons::mbYesNoCancel),
              TModalResult::mrCancel);
    EXPECT_EQ(SelectFolderDialog(&owner, QStringLiteral("選択"), QStringLiteral("/tmp")), QStringLiteral("/tmp/豆図"));
    // The queued answer holds two files and the request allows several, yet this call returns just
    // the first one.
    EXPECT_EQ(OpenFileDialog({&owner, {}, QStringLiteral("JPEG|*.jpg"), {}, {}, true}), QStringLiteral("/tmp/a.jpg"));

    // Checked with ASSERT because the lines below index into the list.
    ASSERT_EQ(answers.Messages.size(), 2);
    EXPECT_EQ(answers.Messages[0].Owner, &owner);
    EXPECT_EQ(answers.Messages[0].Caption, QStringLiteral("確認"));
    EXPECT_EQ(answers.Messages[1].Buttons, TMsgDlgButtons::mbYesNoCancel);
    ASSERT_EQ(answers.Folders.size(), 1);
    EXPECT_EQ(answers.Folders[0].InitialDir, QStringLiteral("/tmp"));
    EXPECT_TRUE(answers.Opens[0].MultiSelect);
}

TEST(StandardDialogs, ASaveNameTheCallerRefusesIsFollowedByTheNext) {
    ScopedDialogAnswers answers;
    answers.SaveAnswers = {QStringLiteral("/tmp/old.pdf"), QStringLiteral("/tmp/new.pdf")};
    TSaveFileRequest request;
    // Refuses the first queued name and accepts the second, so one SaveFileDialog call uses up
    // both answers.
    request.CanClose = [](const QString& name) { return !name.endsWith(QStringLiteral("old.pdf")); };
    EXPECT_EQ(SaveFileDialog(request), QStringLiteral("/tmp/new.pdf"));
    EXPECT_EQ(answers.RefusedSaveNames, QStringList{QStringLiteral("/tmp/old.pdf")});

    // Canceled: an empty answer.
    answers.SaveAnswers = {QString()};
    EXPECT_TRUE(SaveFileDialog({}).isEmpty());
}

// Plays the user on the platform's own dialogs: each time a modal dialog is
// up, the next step acts on it.
class TModalPlayer : public QObject {
public:
    // The dialog calls block, so a player has to exist before the dialog opens. Its timer then
    // fires inside the dialog's own event loop, looking every 20 ms for a modal widget.
    explicit TModalPlayer(std::vector<std::function<void(QWidget*)>> steps) : FSteps(std::move(steps)) {
        FTimer.setInterval(20);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A dialog stays active over many ticks, so the one already served is skipped;
            // otherwise a single dialog could use up several steps. Once the steps are spent the
            // player does nothing more.
            if (!modal || modal == FLast || FNext >= FSteps.size())
                return;
            // Both the dialog and the step number are noted before the step runs, because a step
            // may let further ticks through while its dialog is still up.
            FLast = modal;
            FSteps[FNext++](modal);
        });
        FTimer.start();
    }
    // Counts the steps that were started, whatever came of them.
    size_t Played() const { return FNext; }

private:
    std::vector<std::function<void(QWidget*)>> FSteps;
    size_t FNext = 0;
    // Turns null when the dialog is destroyed, so a later dialog created at the same address is
    // not mistaken for the one already served.
    QPointer<QWidget> FLast;
    QTimer FTimer;
};

// Builds a step for TModalPlayer and presses nothing itself. The text has to match the whole
// button label, mnemonic included, as in "いいえ(&N)". A shownText target must outlive the step.
std::function<void(QWidget*)> PressButton(const QString& text, QString* shownText = nullptr) {
    return [text, shownText](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        // Title and text are joined with a bar so that one comparison covers both; they are read
        // before the click closes the box.
        if (shownText)
            *shownText = box->windowTitle() + u'|' + box->text();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == text) {
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
        // Closes the box after the failure is noted, or the modal call would keep the test
        // waiting.
        box->reject();
    };
}

TEST(StandardDialogs, ThePlatformMessageBoxAnswersWithTheButtonPressed) {
    TOwnerWindow owner;
    owner.show();
    QString shown;
    // The nine steps pair up by position with the nine ask() calls below, so adding or moving a
    // question means doing the same with its step.
    TModalPlayer player({PressButton(QStringLiteral("いいえ(&N)"), &shown), PressButton(QStringLiteral("キャンセル")),
                         PressButton(QStringLiteral("はい(&Y)")), PressButton(QStringLiteral("OK")),
                         [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); },
                         [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); },
                         [](QWidget* modal) {
                             // Taken first, as the press closes the box.
                             SaveScreenshot(modal, "dialogs/ok-cancel-question");
                             PressButton(QStringLiteral("OK"))(modal);
                         },
                         PressButton(QStringLiteral("キャンセル")),
                         [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }});
    const auto ask = [&](TMsgDlgButtons buttons) {
        return MessageDlg(&owner, QStringLiteral("上書き保存しますか？\r\n元のファイルは残りません。"),
                          QStringLiteral("上書き保存の確認"), TMsgDlgType::mtWarning, buttons);
    };
    EXPECT_EQ(ask(TMsgDlgButtons::mbYesNoCancel), TModalResult::mrNo);
    // The question is passed with CR LF between its lines and shows up in the box with a bare LF.
    EXPECT_EQ(shown, QStringLiteral("上書き保存の確認|上書き保存しますか？\n元のファイルは残りません。"));
    EXPECT_EQ(ask(TMsgDlgButtons::mbYesNoCancel), TModalResult::mrCancel);
    EXPECT_EQ(ask(TMsgDlgButtons::mbYesNo), TModalResult::mrYes);
    EXPECT_EQ(ask(TMsgDlgButtons::mbOK), TModalResult::mrOk);
    // Closed without a button: No for a question, Cancel otherwise.
    EXPECT_EQ(ask(TMsgDlgButtons::mbYesNo), TModalResult::mrNo);
    EXPECT_EQ(ask(TMsgDlgButtons::mbYesNoCancel), TModalResult::mrCancel);
    EXPECT_EQ(ask(TMsgDlgButtons::mbOKCancel), TModalResult::mrOk);
    EXPECT_EQ(ask(TMsgDlgButtons::mbOKCancel), TModalResult::mrCancel);
    EXPECT_EQ(ask(TMsgDlgButtons::mbOKCancel), TModalResult::mrCancel);
    // Nine steps for nine questions: none was answered without a dialog coming up.
    EXPECT_EQ(player.Played(), 9u);
}

TEST(StandardDialogs, ThePlatformSaveDialogAsksTheCallerBeforeItCloses) {
    TempDir dir;
    // The file has to exist, since CanClose below turns down names that are already on disk.
    testsupport::WriteFileBytes(dir.File("old.pdf"), "%PDF");
    const auto choose = [](const QString& name) {
        return [name](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(name);
            // Called through QDialog because QFileDialog declares its accept() protected.
            static_cast<QDialog*>(dialog)->accept();
        };
    };
    // The player serves a dialog object once, so the second name gets its turn only when the
    // refusal is followed by a new dialog.
    TModalPlayer player({choose(dir.File("old.pdf")), choose(dir.File("new.pdf"))});
    QStringList asked;
    TSaveFileRequest request;
    request.Title = QStringLiteral("PDFの保存");
    request.Filter = QStringLiteral("PDFファイル|*.pdf");
    request.InitialDir = dir.Path();
    request.DefaultExt = QStringLiteral("pdf");
    request.CanClose = [&](const QString& name) {
        asked << name;
        return !QFileInfo::exists(name);
    };
    EXPECT_EQ(SaveFileDialog(request), dir.File("new.pdf"));
    EXPECT_EQ(asked, (QStringList{dir.File("old.pdf"), dir.File("new.pdf")}));

    // Canceled: empty.
    TModalPlayer cancel({[](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }});
    // The first player's timer is still running, but its two steps are used up, so only the new
    // player acts here.
    EXPECT_TRUE(SaveFileDialog(request).isEmpty());
}

TEST(StandardDialogs, FiltersBecomeQtNameFilters) {
    // Label and patterns alternate between the bars, six fields giving three filters. Semicolons
    // become spaces, and a label that already shows its patterns keeps them, hence the doubled
    // "(*.bmp) (*.bmp)".
    EXPECT_EQ(QtNameFilters(QStringLiteral("すべてのファイル (*.jpg;*.jpeg;*.bmp)|*.jpg;*.jpeg;*.bmp|"
                                           "JPEG イメージファイル|*.jpg;*.jpeg|ビットマップ (*.bmp)|*.bmp")),
              (QStringList{QStringLiteral("すべてのファイル (*.jpg;*.jpeg;*.bmp) (*.jpg *.jpeg *.bmp)"),
                           QStringLiteral("JPEG イメージファイル (*.jpg *.jpeg)"),
                           QStringLiteral("ビットマップ (*.bmp) (*.bmp)")}));
    EXPECT_TRUE(QtNameFilters(QString()).isEmpty());
}

TEST(FileDrop, LocalFilesReachTheHandlerInTheirOrder) {
    TOwnerWindow window;
    QStringList dropped;
    new TFileDropTarget(&window, [&](const QStringList& files) { dropped = files; });
    // Attaching the target is enough to make the window accept drops; the test never sets that
    // itself.
    EXPECT_TRUE(window.acceptDrops());
    // Deliberately not in alphabetical order, so a sorted list would fail the comparison.
    const QStringList files{QStringLiteral("/tmp/写真/b"), QStringLiteral("/tmp/a.jpg")};
    EXPECT_TRUE(DropFilesOn(&window, files));
    EXPECT_EQ(dropped, files);

    // A widget without a drop target refuses the drag.
    QLabel plain;
    EXPECT_FALSE(DropFilesOn(&plain, files));
}

// A desktop of its own: config, data folders and a program for PDFs.
class XdgAssociations : public ::testing::Test {
protected:
    // Both the user's and the system's folders are redirected, so the lists of the machine running
    // the tests cannot answer. The current desktop is overridden too, because the standard also
    // allows lists named after it.
    XdgAssociations()
        : configHome("XDG_CONFIG_HOME", dir.File("config")), configDirs("XDG_CONFIG_DIRS", dir.File("etc")),
          dataHome("XDG_DATA_HOME", dir.File("data")), dataDirs("XDG_DATA_DIRS", dir.File("share")),
          desktop("XDG_CURRENT_DESKTOP", QString()) {
        for (const char* sub : {"config", "etc", "data/applications", "share/applications", "bin"})
            QDir().mkpath(dir.File(QString::fromLatin1(sub)));
        viewer = dir.File("bin/pdfviewer");
        testsupport::WriteFileBytes(viewer, "#!/bin/sh\n");
        // The execute permission lets the script count as a program; a newly written file does not
        // have it.
        QFile(viewer).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Exec is written exactly as given, so a caller who wants the program path in quotes has to
    // supply them.
    void Entry(const QString& folder, const QString& id, const QString& exec, bool hidden = false) {
        QByteArray text = "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + exec.toUtf8() + "\n";
        if (hidden)
            text += "Hidden=true\n";
        testsupport::WriteFileBytes(dir.File(folder + u'/' + id), text);
    }
    void List(const QString& file, const QByteArray& text) { testsupport::WriteFileBytes(dir.File(file), text); }

    // Declared before the variables because their values are built from it, and members are
    // initialised in declaration order. Destruction runs the other way, so the folder outlives the
    // redirected environment.
    TempDir dir;
    ScopedEnv configHome, configDirs, dataHome, dataDirs, desktop;
    QString viewer;
    TXdgFileAssociations xdg;
};

TEST_F(XdgAssociations, TheUsersDefaultWinsAndNamesItsProgram) {
    Entry("share/applications", "sys.desktop", "/bin/sh %f");
    // The quotes and the arguments must not appear in the answer, which is the bare program path.
    Entry("data/applications", "mine.desktop", QStringLiteral("\"%1\" --page %f").arg(viewer));
    List("share/applications/mimeapps.list", "[Default Applications]\napplication/pdf=sys.desktop\n");
    // No entry is written for gone.desktop, so the lookup has to pass over it and take
    // mine.desktop.
    List("config/mimeapps.list", "[Default Applications]\napplication/pdf=gone.desktop;mine.desktop\n");
    EXPECT_EQ(xdg.AssociatedExecutable(QStringLiteral(".pdf")), viewer);
    // The id list is not filtered: gone.desktop is still in it, the user's ids come first and the
    // system's follow.
    EXPECT_EQ(TXdgFileAssociations::DesktopIdsFor(QStringLiteral("application/pdf")),
              (QStringList{QStringLiteral("gone.desktop"), QStringLiteral("mine.desktop"),
                           QStringLiteral("sys.desktop")}));
}

TEST_F(XdgAssociations, AddedAssociationsAndTheCacheAnswerWithoutADefault) {
    Entry("share/applications", "cached.desktop", QStringLiteral("sh"));
    List("share/applications/mimeinfo.cache", "[MIME Cache]\napplication/pdf=cached.desktop;\n");
    // Covers two things at once: the extension matches in capitals, and the bare "sh" is resolved
    // to a full path.
    EXPECT_EQ(xdg.AssociatedExecutable(QStringLiteral(".PDF")), QStandardPaths::findExecutable("sh"));
    // Removed by the user: nothing.
    List("config/mimeapps.list", "[Removed Associations]\napplication/pdf=cached.desktop\n");
    // The same object has already answered for this type, so the list written since then must be
    // taken into account.
    EXPECT_TRUE(xdg.AssociatedExecutable(QStringLiteral(".pdf")).isEmpty());
}

TEST_F(XdgAssociations, NoAnswerForMissingHiddenOrUnknown) {
    EXPECT_TRUE(xdg.AssociatedExecutable(QStringLiteral(".pdf")).isEmpty());
    // The entry names a program that exists, which leaves the Hidden key as the reason for the
    // empty answer.
    Entry("data/applications", "hidden.desktop", viewer, true);
    List("config/mimeapps.list", "[Default Applications]\napplication/pdf=hidden.desktop\n");
    EXPECT_TRUE(xdg.AssociatedExecutable(QStringLiteral(".pdf")).isEmpty());
    EXPECT_TRUE(xdg.AssociatedExecutable(QStringLiteral(".no-such-kind")).isEmpty());
    EXPECT_TRUE(xdg.AssociatedExecutable(QString()).isEmpty());
    // An id that climbs out of the applications folder gives no file name.
    EXPECT_TRUE(TXdgFileAssociations::DesktopEntryFile(QStringLiteral("../x.desktop")).isEmpty());
}

TEST(MakerSite, ComesFromItsSettingWithoutTrailingSlash) {
    {
        ScopedEnv site("TARVISOL_MAKER_SITE_URL", QStringLiteral(" https://www.example.com:8443/ "));
        // Blanks around the setting and its last slash are dropped while the port stays. Page
        // paths bring their own leading slash, so joining them does not double it.
        EXPECT_EQ(UiSettings::MakerSiteUrl(), QStringLiteral("https://www.example.com:8443"));
        EXPECT_EQ(UiSettings::MakerSitePageUrl(QStringLiteral("/download/connect2/")),
                  QStringLiteral("https://www.example.com:8443/download/connect2/"));
    }
    testsupport::IsolatedHome home;
    ScopedEnv unset("TARVISOL_MAKER_SITE_URL", QString());
    // With no site set the result is empty, not the bare path, which would be no usable address.
    EXPECT_TRUE(UiSettings::MakerSitePageUrl(QStringLiteral("/download/connect2/")).isEmpty());
}

} // namespace
