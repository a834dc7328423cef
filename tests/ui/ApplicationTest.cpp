// The program's application object, run as the program runs it: the run ends
// when the main window closes and at no other window's close, and an error
// that reaches the event loop is shown while the program goes on.

#include "ui/UnitApplicationEvents.h"
#include "ui/UnitBaseForm.h"
#include "ui/UnitConnectApplication.h"
#include "ui/UnitScreenForm.h"
#include "ui/UnitStandardDialogs.h"
#include "ui/UnitWizardRun.h"

#include "platform/Exceptions.h"

#include "ScopedLog.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace uitest;

class TPlainForm final : public TBaseForm {
public:
    TPlainForm() { FormCreate(); }

protected:
    void BackClicked(QObject*) override {}
    void NextClicked(QObject*) override {}
};

// Each place that shows a window of its own while the main window is hidden
// (for a wizard, or alone while the authenticity-module updater runs): the
// user closes it with its button, the program goes on, and the run ends only
// when the main window is closed at last.
TEST(ProgramEnd, OnlyTheMainWindowsCloseEndsTheRun) {
    enum class THidden { WizardShown, WizardMinimised, MainAlone };
    struct Case {
        const char* What;
        THidden Hidden;
        std::function<void(QWidget* wizard)> Show; // returns once the window is closed
        std::function<bool()> Shown;
        std::function<void()> Close;
    };
    const QString question = QStringLiteral("「第1工事」を選択してください。");
    const auto box = [question] { return ShownMessageBox(question); };
    const auto pressBox = [box] { PressButton(box()); };
    const auto ask = [question](QWidget* owner) {
        MessageDlg(owner, question, QStringLiteral("本棚の選択"), TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
    };
    const Case cases[] = {
        {"message box without owner, wizard minimised", THidden::WizardMinimised, [&](QWidget*) { ask(nullptr); },
         box, pressBox},
        {"message box without owner, wizard shown", THidden::WizardShown, [&](QWidget*) { ask(nullptr); }, box,
         pressBox},
        {"message box of the wizard, wizard minimised", THidden::WizardMinimised, [&](QWidget* w) { ask(w); }, box,
         pressBox},
        {"message box without owner, no wizard", THidden::MainAlone, [&](QWidget*) { ask(nullptr); }, box, pressBox},
        {"file dialog without owner", THidden::WizardShown,
         [](QWidget*) { OpenFileDialog({nullptr, QStringLiteral("開く"), QStringLiteral("PDF|*.pdf"), {}, {}, false}); },
         [] { return ShownTopLevel("QFileDialog") != nullptr; },
         [] {
             auto* buttons = ShownTopLevel("QFileDialog")->findChild<QDialogButtonBox*>();
             ASSERT_NE(buttons, nullptr);
             Click(buttons->button(QDialogButtonBox::Cancel));
         }},
        {"full-screen overlay of the wizard, wizard minimised", THidden::WizardMinimised,
         [](QWidget* w) {
             TScreenForm::ShowScreenForm(w);
             TScreenForm::ShowMessage(QStringLiteral("台帳を作成しています"));
         },
         [] { return TScreenForm::GetScreenForm() != nullptr; },
         [] { TScreenForm::CloseScreenForm(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TPlainForm mainForm;
        TPlainForm wizard;
        const bool alone = c.Hidden == THidden::MainAlone;
        bool hidden = false; // the main window is hidden for the wizard or alone
        bool closedByUser = false;
        TUserScript script({
            {"the main window", [&] { return mainForm.isVisible(); },
             [&] {
                 hidden = true;
                 if (alone)
                     mainForm.hide();
                 else
                     ShowWizardModal(&mainForm, &wizard);
                 hidden = alone;
             }},
            {"the main window hidden", [&] { return hidden && !mainForm.isVisible() && (alone || wizard.isVisible()); },
             [&] {
                 if (c.Hidden == THidden::WizardMinimised)
                     wizard.showMinimized();
                 c.Show(alone ? nullptr : &wizard);
             }},
            {"its window", [&] { return c.Shown(); }, [&] { c.Close(); }},
            {"the program after the window closed", [&] { return !c.Shown() && hidden && !mainForm.isVisible(); },
             [&] {
                 // The program went on: events are handled and the main window waits hidden.
                 EXPECT_TRUE(WaitForIdleMoments(2));
                 EXPECT_EQ(WizardModalRunning(), !alone);
                 if (alone) {
                     hidden = false;
                     mainForm.show();
                 } else {
                     wizard.close();
                 }
             }},
            {"the main window again", [&] { return !hidden && mainForm.isVisible(); },
             [&] {
                 closedByUser = true;
                 mainForm.close();
             }},
        });
        script.OnStuck = [] { QCoreApplication::exit(2); };
        script.Start();
        EXPECT_EQ(TConnectApplication::Instance()->Run(mainForm), 0);
        EXPECT_TRUE(script.Done()) << "waiting for " << script.Waiting().toStdString();
        EXPECT_TRUE(closedByUser);
        TScreenForm::CloseScreenForm();
        ProcessEvents();
    }
}

// The main window closed while it is hidden for a wizard (a closing desktop
// session, another program's close request) still ends the run.
TEST(ProgramEnd, TheHiddenMainWindowsCloseEndsTheRun) {
    TPlainForm mainForm;
    TPlainForm wizard;
    TUserScript script({
        {"the main window", [&] { return mainForm.isVisible(); }, [&] { ShowWizardModal(&mainForm, &wizard); }},
        {"the wizard", [&] { return wizard.isVisible() && !mainForm.isVisible(); }, [&] { mainForm.close(); }},
    });
    script.OnStuck = [] { QCoreApplication::exit(2); };
    script.Start();
    EXPECT_EQ(TConnectApplication::Instance()->Run(mainForm), 0);
    EXPECT_TRUE(script.Done()) << "waiting for " << script.Waiting().toStdString();
    EXPECT_FALSE(WizardModalRunning());
}

// An error that reaches the event loop, at each way an event enters: it is
// logged and its message shown in a message box, and the program goes on (the
// idle moments still come, later events are handled).
TEST(ApplicationGuard, AnErrorThatReachesTheEventLoopIsShownAndTheProgramGoesOn) {
    struct Case {
        const char* What;
        std::function<void(QObject* context, const std::function<void()>& fail)> Deliver;
    };
    const Case cases[] = {
        {"timer", [](QObject* context, const std::function<void()>& fail) { QTimer::singleShot(0, context, fail); }},
        {"queued call",
         [](QObject* context, const std::function<void()>& fail) {
             QMetaObject::invokeMethod(context, fail, Qt::QueuedConnection);
         }},
        {"idle moment",
         [](QObject* context, const std::function<void()>& fail) {
             auto* events = new TApplicationEvents(context);
             events->OnIdle = [events, fail](QObject*, bool&) {
                 events->OnIdle = {};
                 fail();
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        testsupport::ScopedLog log;
        ScopedDialogAnswers answers;
        answers.MessageAnswers = {TModalResult::mrOk};
        QObject context;
        int idle = 0;
        TApplicationEvents watcher;
        watcher.OnIdle = [&](QObject*, bool&) { ++idle; };
        bool failed = false;
        c.Deliver(&context, [&] {
            failed = true;
            throw EInOutError(QStringLiteral("本棚を読み込めません。"));
        });
        EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !answers.Messages.isEmpty(); }));
        EXPECT_TRUE(failed);
        ASSERT_EQ(answers.Messages.size(), 1);
        EXPECT_EQ(answers.Messages[0].Text, "本棚を読み込めません。");
        EXPECT_EQ(answers.Messages[0].Type, TMsgDlgType::mtError);
        EXPECT_EQ(answers.Messages[0].Buttons, TMsgDlgButtons::mbOK);
        EXPECT_TRUE(log.Text().contains("本棚を読み込めません。")) << log.Text().toStdString();
        // The program goes on: later events are handled, and idle moments follow them.
        const int idleBefore = idle;
        bool later = false;
        QTimer::singleShot(0, &context, [&] { later = true; });
        EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return later && idle > idleBefore; }));
    }
}

} // namespace
