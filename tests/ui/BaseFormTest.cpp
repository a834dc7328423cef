// The window form base: skin, painted buttons, the two marks, the progress
// overlay, the boot-command reaction and the option mode.

#include "ui/UnitBaseForm.h"
#include "ui/UnitOptionFrame.h"
#include "ui/UnitProgressForm2.h"
#include "ui/UnitResizeLock.h"
#include "ui/UnitSkinResources.h"
#include "ui/UnitSupportInfoForm2.h"

#include "foundation/UnitBootUtils.h"
#include "foundation/UnitConnectOptions.h"
#include "platform/Registry.h"

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace uitest;

// A wizard-like form: Next may run a nested event loop (as a modal dialog
// does) while the test clicks again; either action may fail.
class TTestForm final : public TBaseForm {
public:
    // Called in the constructor's body, when the base and the members below are built, so virtual
    // calls made from it reach the overrides of this class.
    TTestForm() { FormCreate(); }

    std::function<void()> OnNext;
    std::function<void()> OnBack;
    int NextCount = 0;
    int BackCount = 0;

    using TBaseForm::FBackStates;
    using TBaseForm::FNextStates;

protected:
    void BackClicked(QObject*) override {
        ++BackCount;
        if (OnBack)
            OnBack();
    }
    void NextClicked(QObject*) override {
        // Counted before the hook runs, so an action that throws or runs a nested loop is counted
        // too, and the hook can read which call it is in.
        ++NextCount;
        if (OnNext)
            OnNext();
    }
};

// Shows a fresh form for each test. The boot command is static state that outlives the form, so it
// is cleared afterwards, or a command left by one test would be pending in the next.
class BaseForm : public ::testing::Test {
protected:
    BaseForm() { form.show(); }
    ~BaseForm() override {
        CloseAllDialogs();
        TBootUtils::ClearCommand();
    }

    // Declared before the form, so it is set up first and goes last: the form never lives outside
    // the isolated home.
    testsupport::IsolatedHome home;
    TTestForm form;
};

// Runs a nested event loop in which the test's clicks arrive, as they would
// while a modal dialog of the action is up.
void WhileNestedLoop(const std::function<void()>& clicks) {
    QEventLoop loop;
    // The timer cannot fire before exec() handles events, so the clicks surely arrive inside the
    // nested loop. Quitting right after them lets the calling action return.
    QTimer::singleShot(0, &loop, [&] {
        clicks();
        loop.quit();
    });
    loop.exec();
}

TEST_F(BaseForm, ButtonStatesFollowTheMouse) {
    // The steps build on each other, so their order matters. The first four are a normal click.
    // The last three press without entering first: the button is down without hover, stays down
    // when the mouse leaves, and comes up only at the release.
    struct Step {
        void (*action)(QWidget*);
        bool hover, down;
    } steps[] = {{Enter, true, false}, {Press, true, true},  {Release, true, false}, {Leave, false, false},
                 {Press, false, true}, {Leave, false, true}, {Release, false, false}};
    form.SetBtnNextEnabled(true);
    for (const Step& s : steps) {
        s.action(form.PBNext);
        EXPECT_EQ(form.FNextStates.Contains(TBtnState::bsHover), s.hover);
        EXPECT_EQ(form.FNextStates.Contains(TBtnState::bsDown), s.down);
        EXPECT_FALSE(form.FNextStates.Contains(TBtnState::bsSelected));
    }
}

TEST_F(BaseForm, ButtonsDrawTheirBitmapMovedWhileDown) {
    // Builds the expected picture: a transparent image of the box's size with the bitmap drawn
    // `at` pixels to the right and down. A pressed button is expected at 1, a resting one at 0.
    auto placed = [](const QString& name, QSize size, int at) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.drawImage(at, at, LoadBitmapResource(name));
        return image;
    };
    // An offset of 10000 lies far outside the image, so nothing is painted and it stays
    // transparent. It has the Back button's size because the disabled Back button is the one case
    // that draws nothing.
    const QImage empty = placed(BmpResource::NextDImage, form.PBBack->size(), 10000);
    struct Case {
        const char* what;
        TPaintBox* box;
        bool enabled, down;
        QString bitmap; // empty: nothing drawn
        int at;
    } cases[] = {
        {"next", form.PBNext, true, false, BmpResource::NextNImage, 0},
        {"next down", form.PBNext, true, true, BmpResource::NextNImage, 1},
        {"next disabled", form.PBNext, false, true, BmpResource::NextDImage, 0},
        {"back down", form.PBBack, true, true, BmpResource::BackImage, 1},
        {"back disabled", form.PBBack, false, false, QString(), 0},
        {"help down", form.PBHelp, true, true, BmpResource::HelpImage, 1},
        {"option", form.PBOption, true, false, BmpResource::OptionImage, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the press, so "next disabled" sends a press to a disabled box and expects the
        // disabled bitmap unmoved, at 0.
        c.box->setEnabled(c.enabled);
        if (c.down)
            Press(c.box);
        // Painted between press and release, since the shift lasts only while the button is held.
        // The release and the enabling below give the next case a resting button, as all cases
        // share one form.
        const QImage drawn = PaintedBox(c.box);
        if (c.down)
            Release(c.box);
        EXPECT_EQ(drawn, c.bitmap.isEmpty() ? empty : placed(c.bitmap, c.box->size(), c.at));
        c.box->setEnabled(true);
    }
    EXPECT_EQ(form.PBNext->size(), LoadBitmapResource(BmpResource::NextNImage).size());
}

TEST_F(BaseForm, ADoubleClickActsOnce) {
    form.SetBtnNextEnabled(true);
    // The double click as a whole counts once. The single click after it has to count again, which
    // shows that the double click leaves the button usable.
    DoubleClick(form.PBNext);
    EXPECT_EQ(form.NextCount, 1);
    Click(form.PBNext);
    EXPECT_EQ(form.NextCount, 2);
}

TEST_F(BaseForm, ClicksDuringAnActionAreDroppedAlsoThroughNestedLoops) {
    form.SetBtnNextEnabled(true);
    form.SetBtnBackEnabled(true);
    form.OnNext = [&] {
        if (form.NextCount > 1)
            return; // a click that got through: counted, not nested again
        // These clicks arrive while the first Next action is still on the stack, so its mark on
        // the buttons is still taken. All three are to be dropped, not kept for later: the counts
        // are checked after the action has returned.
        WhileNestedLoop([&] {
            Click(form.PBNext);
            Click(form.PBBack);
            Click(form.PBHelp);
        });
    };
    Click(form.PBNext);
    EXPECT_EQ(form.NextCount, 1);
    EXPECT_EQ(form.BackCount, 0);
    // The Help click would have brought up the support card, so no card means that this click was
    // dropped as well.
    EXPECT_EQ(TSuppotInfoForm2::ShownSupportInfo(), nullptr);
    // The mark is free again afterwards.
    form.OnNext = nullptr;
    Click(form.PBBack);
    EXPECT_EQ(form.BackCount, 1);
}

TEST_F(BaseForm, AFailingActionIsShownAndFreesTheButtons) {
    form.SetBtnNextEnabled(true);
    // The exception must not leave the click: the form catches it and shows its message as the
    // title of a confirm dialog.
    form.OnNext = [] { throw EAbort("保存できませんでした。"); };
    Click(form.PBNext);
    ASSERT_NE(ShownConfirmDialog(), nullptr);
    EXPECT_EQ(ShownConfirmDialog()->Title(), QString::fromUtf16(u"保存できませんでした。"));
    // Closed before the next click, so that click meets the form without a dialog. The count then
    // reaches 2 because the failed action was counted too.
    CloseConfirmDialog();
    form.OnNext = nullptr;
    Click(form.PBNext);
    EXPECT_EQ(form.NextCount, 2);
}

TEST_F(BaseForm, MarksAreTakenWithoutWaiting) {
    // The second try returns false at once. A mark that waited would hang here, since the same
    // thread holds it and could never free it.
    EXPECT_TRUE(form.TryLockButtons());
    EXPECT_FALSE(form.TryLockButtons());
    form.UnlockButtons();
    form.UnlockButtons(); // never more than one
    // After two releases in a row just one take succeeds and the next one fails, so an extra
    // release does not let two actions in at once.
    EXPECT_TRUE(form.TryLockButtons());
    EXPECT_FALSE(form.TryLockButtons());
    form.UnlockButtons();

    EXPECT_TRUE(form.TryLockJob());
    EXPECT_FALSE(form.TryLockJob());
    EXPECT_TRUE(form.TryLockButtons()); // the two marks are separate
    form.UnlockButtons();
    form.UnlockJob();
    EXPECT_TRUE(form.TryLockJob());
    form.UnlockJob();
}

TEST_F(BaseForm, ProgressOverlayIsShownOnceAndHoldsTheWindowSize) {
    // Calls without an overlay change nothing.
    form.SetProgressPercent(40);
    form.SetProgressTitle("無視");
    form.HideProgressScreen();
    EXPECT_EQ(form.ProgressForm(), nullptr);

    // A support card is put up first, so that its absence after ShowProgressScreen means
    // something.
    TSuppotInfoForm2::ShowSupportInfo(&form, {});
    form.ShowProgressScreen("読み込み中...");
    ASSERT_NE(form.ProgressForm(), nullptr);
    EXPECT_EQ(TSuppotInfoForm2::ShownSupportInfo(), nullptr); // the card gives way
    TProgressForm2* first = form.ProgressForm();
    EXPECT_EQ(first->geometry(), form.rect());
    // A second call while the overlay is up is ignored: the same overlay stays and, as the title
    // check shows, keeps its first text.
    form.ShowProgressScreen("二度目");
    EXPECT_EQ(form.ProgressForm(), first);
    EXPECT_EQ(first->TitleLines(), QStringList({QString::fromUtf16(u"読み込み中...")}));

    // The line break in the text splits the title, so two title lines are expected.
    form.SetProgressPercentAndTitle(60,
                                    "工事の写真を読み込んでいます...\r\n端末の接続を外さないでください。");
    EXPECT_EQ(first->Progress(), 60);
    EXPECT_EQ(first->TitleLines().size(), 2);

    const QSize size = form.size();
    // Under the overlay the resize has no effect. The same call after hiding works, and the
    // minimum size is back at the form's usual one, so the lock on the size leaves nothing behind.
    form.resize(size + QSize(100, 50));
    EXPECT_EQ(form.size(), size);
    form.HideProgressScreen();
    EXPECT_EQ(form.ProgressForm(), nullptr);
    form.resize(size + QSize(100, 50));
    EXPECT_EQ(form.size(), size + QSize(100, 50));
    EXPECT_EQ(form.minimumSize(), TBaseForm::MinimumClientSize);

    // A form that allows resizing keeps allowing it under the overlay.
    form.SetAcceptResize(false);
    form.ShowProgressScreen("サイズ変更可");
    // The form is still 100 by 50 larger than this size from the resize above, so the call asks
    // for a real change, and after SetAcceptResize(false) it goes through although the overlay is
    // up.
    form.resize(size);
    EXPECT_EQ(form.size(), size);
    form.HideProgressScreen();
}

TEST_F(BaseForm, BootCommandReaction) {
    struct Case {
        const char* what;
        bool pending;
        bool transferRunning;
        bool closes;
        bool busyMessage;
    } cases[] = {
        {"nothing pending", false, false, false, false},
        {"no transfer: the form gives way", true, false, true, false},
        {"during a transfer: the busy message, the command dropped", true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own form, because the reaction may close it and may leave its job
        // mark taken.
        TTestForm wizard;
        wizard.show();
        if (c.pending)
            TBootUtils::ParseBootParams({"mode=registerPhoto", "path=/shelf"});
        // Holding the job mark is how the form knows of a running transfer; no real transfer is
        // needed.
        if (c.transferRunning)
            ASSERT_TRUE(wizard.TryLockJob());
        wizard.CommandReceived();
        EXPECT_EQ(wizard.isVisible(), !c.closes);
        ASSERT_EQ(wizard.CommandDialog() != nullptr, c.busyMessage);
        // Whenever the busy message is shown, the command must be gone. Otherwise it would still
        // be waiting to be carried out after the transfer.
        EXPECT_FALSE(TBootUtils::CommandPending() && c.busyMessage);
        if (c.busyMessage) {
            EXPECT_EQ(
                wizard.CommandDialog()->Title(),
                QString::fromUtf16(u"Tarvisolコネクトがデータ転送中のため\r\n台帳の作成ができません。\r\n"
                                   u"転送が終わってから、再度お試しください。"));
            EXPECT_TRUE(wizard.CommandDialog()->OneButton());
            // A second command while the message is up shows nothing more and is dropped too.
            TConfilmDialogForm* shown = wizard.CommandDialog();
            TBootUtils::ParseBootParams({"mode=createBlackboard", "path=/shelf2"});
            wizard.CommandReceived();
            EXPECT_EQ(wizard.CommandDialog(), shown);
            EXPECT_EQ(wizard.findChildren<TConfilmDialogForm*>().size(), 1);
            EXPECT_FALSE(TBootUtils::CommandPending());
            // The button closes the message, and the form forgets the dialog, so a later command
            // could show a new one.
            Click(shown->PBConnect);
            EXPECT_EQ(wizard.CommandDialog(), nullptr);
        }
        if (c.closes) {
            EXPECT_FALSE(wizard.TryLockJob());         // the mark stays with the closing form
            EXPECT_TRUE(TBootUtils::CommandPending()); // the main window takes it
        }
        // The closing case leaves its command pending on purpose; without this the next case would
        // start with it. Pending events are handled while this case's form still exists.
        TBootUtils::ClearCommand();
        ProcessEvents();
    }
}

TEST_F(BaseForm, OptionModeWritesEveryOptionAndRestoresTheForm) {
    form.SetTitle("黒板の登録");
    form.SetBtnBackEnabled(true);
    // Back is shown and Next hidden before the option mode hides both. Leaving has to bring back
    // just this mix, so a form that simply showed all buttons again would fail.
    form.PBBack->show();
    form.PBNext->hide();
    form.SetNeedOptionBtn(true);
    Click(form.PBOption);
    TOptionFrame* frame = form.OptionFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(form.Title(), QString::fromUtf16(u"設定"));
    EXPECT_EQ(frame->geometry(), form.PageRect());
    EXPECT_FALSE(form.PBOption->isVisibleTo(&form));
    EXPECT_FALSE(form.PBBack->isVisibleTo(&form));
    EXPECT_FALSE(form.PBNext->isVisibleTo(&form));
    EXPECT_TRUE(form.PBOptionNext->isVisibleTo(&form));
    form.EnterOptionMode(); // once only
    EXPECT_EQ(form.OptionFrame(), frame);

    // Nothing changed, yet leaving writes all three options.
    Click(form.PBOptionNext);
    EXPECT_EQ(form.OptionFrame(), nullptr);
    // Read from the registry itself, not through the option getters, because a getter could answer
    // with a default for a value that was never written.
    TRegistry reg(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Morvi\\TarvisolPad\\Options"));
    for (const char* name : {"UseSelectRegistAlbum", "UseCSVTree", "UseKokubanTime"})
        EXPECT_TRUE(reg.ValueExists(name)) << name;
    EXPECT_EQ(form.Title(), QString::fromUtf16(u"黒板の登録"));
    EXPECT_TRUE(form.PBOption->isVisibleTo(&form));
    EXPECT_TRUE(form.PBBack->isVisibleTo(&form));
    EXPECT_FALSE(form.PBNext->isVisibleTo(&form));
    EXPECT_FALSE(form.PBOptionNext->isVisibleTo(&form));
    form.LeaveOptionMode(true); // nothing when not in option mode
    EXPECT_TRUE(form.PBOption->isVisibleTo(&form));
}

TEST_F(BaseForm, OptionSwitchesChangedOnThePageAreStored) {
    // Leaving the page writes all options, also the one without a visible row. Set to true
    // beforehand, it would show if that write put in a default instead of the stored value.
    WriteOptionBool("UseKokubanTime", true);
    form.SetNeedOptionBtn(true);
    Click(form.PBOption);
    TOptionFrame* frame = form.OptionFrame();
    ASSERT_NE(frame, nullptr);
    // The one switch that is changed. The album option, never set in this home, has to read false
    // afterwards.
    frame->OptionCSVTree->SetOptionValue(true);
    Click(form.PBOptionNext);
    EXPECT_TRUE(GetUseCSVTree());
    EXPECT_FALSE(GetUseSelectRegistAlbum());
    EXPECT_TRUE(GetUseKokubanTime()); // the hidden row keeps its value
}

TEST_F(BaseForm, LayoutFollowsTheClientSize) {
    for (const QSize size : {TBaseForm::DesignClientSize, QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        form.resize(size);
        // The lower bar is 90 high and the buttons are centred in it. For 1280 by 800 it starts at
        // y 710, the footer stands at 750, and the page area is 1202 by 574 from (40, 130).
        const int w = size.width(), h = size.height();
        EXPECT_EQ(form.PBBack->pos(), QPoint(35, h - 90 + (90 - form.PBBack->height()) / 2));
        EXPECT_EQ(form.PBNext->pos(),
                  QPoint(w - form.PBNext->width() - 35, h - 90 + (90 - form.PBNext->height()) / 2));
        EXPECT_EQ(form.PBHelp->pos(), QPoint(w - form.PBHelp->width() - 35, 78));
        EXPECT_EQ(form.LabelFooter->y(), h - 50);
        // Halving whole pixels can put the centre one off, so a difference of 1 is accepted.
        EXPECT_LE(std::abs(form.LabelFooter->geometry().center().x() - w / 2), 1);
        form.SetNeedOptionBtn(false);
        // QRect::right() is the last pixel inside, hence the +1. The title ends 16 pixels before
        // its right neighbour: the Help button here, the option button once that is shown.
        EXPECT_EQ(form.LabelTitle->geometry().right() + 1, form.PBHelp->x() - 16);
        form.SetNeedOptionBtn(true);
        EXPECT_EQ(form.PBOption->pos(), QPoint(form.PBHelp->x() - form.PBOption->width() - 20, 78));
        EXPECT_EQ(form.LabelTitle->geometry().right() + 1, form.PBOption->x() - 16);
        EXPECT_EQ(form.PageRect(), QRect(40, 130, w - 78, h - 226));
    }
}

TEST_F(BaseForm, VersionAndTitleLines) {
    form.SetVersionText("1.2.3.4");
    EXPECT_TRUE(form.LabelPadVersion->isVisibleTo(&form));
    EXPECT_EQ(form.LabelPadVersion->text(), "Version 1.2.3.4");
    // An empty version hides the label, so no bare "Version " is left on the form.
    form.SetVersionText("");
    EXPECT_FALSE(form.LabelPadVersion->isVisibleTo(&form));
    EXPECT_EQ(form.Version(), "");

    // Red first, so that the white found after the alert title is a change made by SetAlertTitle
    // and not the colour from before.
    form.SetTitleColor(Qt::red);
    form.SetAlertTitle("TarvisolPad未接続");
    EXPECT_EQ(form.TitleColor(), QColor(Qt::white));
    EXPECT_EQ(form.Title(), QString::fromUtf16(u"TarvisolPad未接続"));
}

// The skin's corners keep their size and the bands stretch between them.
TEST_F(BaseForm, SkinIsDrawnInNinePieces) {
    const QImage base = LoadBitmapResource(BmpResource::BaseImage);
    form.resize(1300, 820);
    form.SetNeedOptionBtn(false);
    // Child widgets would cover the skin in the grabbed picture and falsify the probed pixels.
    for (QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->hide();
    const QImage shot = form.grab().toImage();
    const int W = shot.width(), H = shot.height(), w = base.width(), h = base.height();
    // Pairs a pixel of the form with the skin pixel it must show. Points in a corner keep their
    // distance to the nearest edges, as W - 30 and w - 30 do. In a stretched band the place may
    // differ along the stretch: x 650 on the form is compared with x 500 in the bitmap.
    struct Probe {
        QPoint form, base;
    } probes[] = {
        {{5, 300}, {5, 300}},                   // left column, stretched down only
        {{W - 1, H - 1}, {w - 1, h - 1}},       // bottom-right corner
        {{W - 30, H - 100}, {w - 30, h - 100}}, // the panel's bottom-right corner
        {{40, 125}, {40, 125}},                 // the panel's top-left corner
        {{650, 65}, {500, 65}},                 // the header's line, stretched across
        {{650, 400}, {500, 300}},               // the centre
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.form.x() << "," << p.form.y());
        // name() gives the colour as #rrggbb, so the alpha of the two pictures plays no part.
        EXPECT_EQ(QColor(shot.pixel(p.form)).name(), QColor(base.pixel(p.base)).name());
    }
}

} // namespace
