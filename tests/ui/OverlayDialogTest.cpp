// The overlay dialogs: laid over their owner on its blurred or darkened
// picture, one of each kind at a time, answering through their callbacks.

#include "ui/UnitConfirmApkUpdateWebForm.h"
#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitConfirmUpdateForm.h"
#include "ui/UnitDisConnect.h"
#include "ui/UnitOwnerPicture.h"
#include "ui/UnitResizeLock.h"
#include "ui/UnitSupportInfoForm2.h"

#include "platform/DateUtils.h"
#include "platform/DebugOutput.h"

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace uitest;

// Opens each kind of overlay over a real owner window, clicks its widgets and checks what the
// callback was told. A dialog is reached through its Shown function, which returns null once the
// dialog has been released, and that happens before the callback runs. Deletion, and the opening
// of a message that waits, may come later through the event loop, so the tests call ProcessEvents
// before they look for leftovers or for the next dialog. The record of what is shown is shared by
// all owners, so a dialog left open in one test would stand in the way of the next.
class OverlayDialog : public ::testing::Test {
protected:
    OverlayDialog() { owner.show(); }
    // This body runs before the members are destroyed, so the dialogs are closed while their owner
    // still exists.
    ~OverlayDialog() override { CloseAllDialogs(); }

    // Declared before the owner, so it is made first and outlives the window.
    testsupport::IsolatedHome home;
    TOwnerWindow owner;
};

// One call of a confirm callback. A list of these shows how often the callback ran as well as what
// it was given.
struct TAnswer {
    QObject* Sender = nullptr;
    bool Ret = false;
};

TEST_F(OverlayDialog, ConfirmDialogReportsTheButtonAfterItIsReleased) {
    // One button with "no" is left out, because PBClose is hidden in that layout and cannot be
    // clicked.
    struct Case {
        bool oneButton;
        bool pressYes;
    } cases[] = {{true, true}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "one button " << c.oneButton << ", yes " << c.pressYes);
        std::vector<TAnswer> answers;
        bool releasedBeforeCallback = false;
        ASSERT_EQ(ShowConfirmDialog(&owner, "保存しますか?", c.oneButton, 0,
                                    [&](QObject* sender, bool ret) {
                                        // The place must be free by now, so that a callback can
                                        // open a dialog of its own.
                                        releasedBeforeCallback = ShownConfirmDialog() == nullptr;
                                        answers.push_back({sender, ret});
                                    }),
                  TShowDialogResult::sdrShown);
        TConfilmDialogForm* dialog = ShownConfirmDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->parentWidget(), &owner);
        // The dialog is a child widget, so covering the owner means its client rectangle starting
        // at 0, 0, not its position on the screen.
        EXPECT_EQ(dialog->geometry(), owner.rect());
        EXPECT_EQ(dialog->PBClose->isVisibleTo(dialog), !c.oneButton);
        Click(c.pressYes ? static_cast<QWidget*>(dialog->PBConnect) : dialog->PBClose);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].Sender, dialog);
        EXPECT_EQ(answers[0].Ret, c.pressYes);
        EXPECT_TRUE(releasedBeforeCallback);
        // The callback gets the dialog as its sender, so the widget cannot go before the callback
        // has run. Children are counted after the events, when a deferred delete has been done.
        ProcessEvents();
        EXPECT_EQ(owner.findChildren<TConfilmDialogForm*>().size(), 0);
    }
}

TEST_F(OverlayDialog, ConfirmDialogLayoutAndFontSize) {
    // A size of 0 or below stands for the default of 16 points, while a positive size such as 10
    // is used as given.
    struct Case {
        bool oneButton;
        int fontSize;
        int expectedPoints;
    } cases[] = {{false, 0, 16}, {true, 10, 10}, {false, -3, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.oneButton << " " << c.fontSize);
        ShowConfirmDialog(&owner, "メッセージ", c.oneButton, c.fontSize, {});
        TConfilmDialogForm* dialog = ShownConfirmDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->LBMessage->font().pointSize(), c.expectedPoints);
        const int w = owner.width(), h = owner.height();
        // A block of 512 by 212 is centred and the label sits 12 inside it. In an owner of 800 by
        // 600 the block starts at 144, 194 and the label at 156, 206.
        EXPECT_EQ(dialog->LBMessage->geometry(), QRect((w - 512) / 2 + 12, (h - 212) / 2 + 12, 486, 124));
        if (c.oneButton) {
            // A single button, 144 wide, is centred: x is 328 in an owner 800 wide.
            EXPECT_EQ(dialog->PBConnect->pos(), QPoint((w - 144) / 2, h / 2 + 48));
        } else {
            // Two buttons stand 12 to either side of the middle. In an owner 800 wide the left one
            // covers 244 to 388 and the right one starts at 412.
            EXPECT_EQ(dialog->PBClose->pos(), QPoint(w / 2 - 144 - 12, h / 2 + 48));
            EXPECT_EQ(dialog->PBConnect->pos(), QPoint(w / 2 + 12, h / 2 + 48));
        }
        // Without this the next case would be dropped, as it has no callback, and the checks would
        // look at the dialog of the case before.
        CloseConfirmDialog();
        ProcessEvents();
    }
}

// A second message while one is up must not lose a flow that goes on only in
// its callback: it waits its turn. One without a callback is dropped.
TEST_F(OverlayDialog, ASecondMessageWaitsForItsTurnOrIsDropped) {
    QStringList events;
    ShowConfirmDialog(&owner, "最初", true, 0, [&](QObject*, bool) {
        events << "first answered";
        // The first one's own follow-up comes before the waiting one.
        EXPECT_EQ(ShowConfirmDialog(&owner, "続き", true, 0,
                                    [&](QObject*, bool) { events << "follow-up answered"; }),
                  TShowDialogResult::sdrShown);
    });
    // Nobody waits for an answer here, so nothing is lost when it is not shown.
    EXPECT_EQ(ShowConfirmDialog(&owner, "情報だけ", true, 0, {}), TShowDialogResult::sdrDropped);
    EXPECT_EQ(ShowConfirmDialog(&owner, "二番目", false, 0,
                                [&](QObject*, bool ret) { events << QString("second %1").arg(ret); }),
              TShowDialogResult::sdrQueued);
    // Neither of the two later requests may replace or alter the message that is up.
    EXPECT_EQ(ShownConfirmDialog()->Title(), "最初");

    // The callback runs inside this click and opens the follow-up in the place just freed. If the
    // queue were served first, the follow-up would come back as sdrQueued and the first flow would
    // be cut in two.
    Click(ShownConfirmDialog()->PBConnect);
    ProcessEvents();
    ASSERT_NE(ShownConfirmDialog(), nullptr);
    EXPECT_EQ(ShownConfirmDialog()->Title(), "続き");
    Click(ShownConfirmDialog()->PBConnect);
    // The waiting message is opened once the follow-up is answered and the events have run.
    ProcessEvents();
    ASSERT_NE(ShownConfirmDialog(), nullptr);
    EXPECT_EQ(ShownConfirmDialog()->Title(), "二番目");
    EXPECT_FALSE(ShownConfirmDialog()->OneButton());
    Click(ShownConfirmDialog()->PBClose);
    ProcessEvents();
    EXPECT_EQ(ShownConfirmDialog(), nullptr);
    // A bool given to arg is written as a number, so "second 0" is the answer false from PBClose.
    EXPECT_EQ(events, QStringList({"first answered", "follow-up answered", "second 0"}));
}

TEST_F(OverlayDialog, AWaitingMessageOfAnOwnerThatIsGoneIsForgotten) {
    // Held by pointer so that the window can be destroyed in the middle of the test, while its
    // message is still waiting.
    auto other = std::make_unique<TOwnerWindow>();
    other->show();
    bool otherAnswered = false, ownAnswered = false;
    ShowConfirmDialog(&owner, "最初", true, 0, {});
    EXPECT_EQ(
        ShowConfirmDialog(other.get(), "閉じる窓", true, 0, [&](QObject*, bool) { otherAnswered = true; }),
        TShowDialogResult::sdrQueued);
    EXPECT_EQ(ShowConfirmDialog(&owner, "残る窓", true, 0, [&](QObject*, bool) { ownAnswered = true; }),
              TShowDialogResult::sdrQueued);
    // The entry queued for this window now has no owner left. It must be passed over without
    // touching the window, and must not block the entry behind it.
    other.reset();
    Click(ShownConfirmDialog()->PBConnect);
    ProcessEvents();
    ASSERT_NE(ShownConfirmDialog(), nullptr);
    EXPECT_EQ(ShownConfirmDialog()->Title(), "残る窓");
    // A waiting message keeps the owner it was asked for, whichever dialog was up before it.
    EXPECT_EQ(ShownConfirmDialog()->parentWidget(), &owner);
    Click(ShownConfirmDialog()->PBConnect);
    EXPECT_TRUE(ownAnswered);
    EXPECT_FALSE(otherAnswered);

    // An owner that closes takes its waiting messages with it.
    ShowConfirmDialog(&owner, "最初", true, 0, {});
    ShowConfirmDialog(&owner, "待つ", true, 0, [&](QObject*, bool) { ownAnswered = false; });
    // Discarding comes before closing. Closing frees the place, and a message still in the queue
    // would then be opened over an owner that is on its way out.
    DiscardQueuedConfirmDialogs(&owner);
    CloseConfirmDialog();
    ProcessEvents();
    EXPECT_EQ(ShownConfirmDialog(), nullptr);
}

TEST_F(OverlayDialog, EachKindIsShownOnceAtATime) {
    int callbacks = 0;
    auto count = [&](QObject*) { ++callbacks; };
    // This kind passes a result to its callback, so it cannot share the count function used for
    // the others.
    EXPECT_TRUE(ShowDisConnectForm(&owner, [&](QObject*, TConfirmDisConnectResult) { ++callbacks; }));
    EXPECT_FALSE(ShowDisConnectForm(&owner, [&](QObject*, TConfirmDisConnectResult) { ++callbacks; }));
    EXPECT_TRUE(ShowConfirmUpdateForm(&owner, "一", count));
    EXPECT_FALSE(ShowConfirmUpdateForm(&owner, "二", count));
    EXPECT_TRUE(TSuppotInfoForm2::ShowSupportInfo(&owner, count));
    EXPECT_FALSE(TSuppotInfoForm2::ShowSupportInfo(&owner, count));
    // The two numbers are the width and the height, with the callback, empty here, between them.
    // The address is on the local machine, so no outside server is needed.
    EXPECT_TRUE(ShowApkUpdateWebForm(&owner, "http://127.0.0.1:9/page", 400, {}, 300));
    EXPECT_FALSE(ShowApkUpdateWebForm(&owner, "http://127.0.0.1:9/other", 400, {}, 300));
    // Even for another owner.
    TOwnerWindow other;
    other.show();
    EXPECT_FALSE(ShowConfirmUpdateForm(&other, "三", count));
    // A refused request must not leave a second, unseen form behind under the owner.
    EXPECT_EQ(owner.findChildren<TDisConnectForm*>().size(), 1);
    EXPECT_EQ(owner.findChildren<TConfirmUpdateForm*>().size(), 1);
    EXPECT_EQ(owner.findChildren<TSuppotInfoForm2*>().size(), 1);
    EXPECT_EQ(owner.findChildren<TConfirmApkUpdateWebForm*>().size(), 1);
    EXPECT_EQ(callbacks, 0);

    CloseDisConnectForm();
    CloseConfirmUpdateForm();
    TSuppotInfoForm2::CloseSupportInfo();
    CloseApkUpdateWebForm();
    ProcessEvents();
    // findChildren also matches subclasses, so asking for TCustomBackForm covers any form derived
    // from it.
    EXPECT_TRUE(owner.findChildren<TCustomBackForm*>().isEmpty());
    EXPECT_EQ(callbacks, 0); // closing from outside answers nothing
    // The place is free again, for another owner too. That owner is a local and is destroyed
    // before the fixture, taking this form with it as its child, so the closing in the fixture's
    // destructor must cope with a form that Qt has already deleted.
    EXPECT_TRUE(ShowConfirmUpdateForm(&other, "三", count));
}

TEST_F(OverlayDialog, TheOwnerKeepsItsSizeUntilTheLastOverlayCloses) {
    // Limits on both sides of the current size, so that the lock and the later return to these
    // values can be told apart.
    owner.setMinimumSize(300, 200);
    owner.setMaximumSize(1200, 900);
    const QSize size = owner.size();
    // Two overlays hold the lock together. If each one saved the limits it found and put them
    // back, the second would have saved the locked size, and closing it last would leave the owner
    // stuck at that size.
    ShowConfirmDialog(&owner, "一", true, 0, {});
    ShowConfirmUpdateForm(&owner, "二", {});
    owner.resize(1000, 700);
    EXPECT_EQ(owner.size(), size);
    // Closed in the order they were opened, not the reverse.
    Click(ShownConfirmDialog()->PBConnect);
    // One overlay is still open, so the owner must refuse the new size even though the overlay
    // that locked it first is gone.
    owner.resize(1000, 700);
    EXPECT_EQ(owner.size(), size);
    Click(ShownConfirmUpdateForm()->PaintBox1);
    EXPECT_EQ(owner.minimumSize(), QSize(300, 200));
    EXPECT_EQ(owner.maximumSize(), QSize(1200, 900));
    // 1000 by 700 lies inside the restored limits, so the same call that was refused twice now
    // takes effect.
    owner.resize(1000, 700);
    EXPECT_EQ(owner.size(), QSize(1000, 700));
    EXPECT_EQ(TResizeLock::LockCount(&owner), 0);
}

TEST_F(OverlayDialog, BackgroundIsTheOwnerDarkenedOrBlurred) {
    // Taken before any dialog is up, so that it holds the bare owner to compare with.
    const QImage picture = PaintClientArea(&owner);
    ASSERT_EQ(picture.size(), owner.size());
    const QImage dark = DarkenedBitmap(picture);
    for (const QPoint& at : {QPoint(5, 5), QPoint(45, 100), QPoint(85, 300), QPoint(125, 500)}) {
        const QColor in = picture.pixelColor(at), out = dark.pixelColor(at);
        // Each channel is scaled to 30 percent by itself and rounded to the nearest whole number:
        // 200 becomes 60, and 128 gives 38.4 and so 38.
        EXPECT_EQ(out.red(), qRound(0.3 * in.red()));
        EXPECT_EQ(out.green(), qRound(0.3 * in.green()));
        EXPECT_EQ(out.blue(), qRound(0.3 * in.blue()));
    }
    ShowConfirmDialog(&owner, "ぼかし", true, 0, {});
    const QImage blurred = ShownConfirmDialog()->BackBmp();
    ASSERT_EQ(blurred.size(), owner.size());
    // The confirm dialog takes the blurred picture, not the darkened one.
    EXPECT_FALSE(ShownConfirmDialog()->ShadowImage());
    // A stripe boundary is smeared: the pixel at a boundary lies between the two colours.
    const QColor left = picture.pixelColor(200, 100), right = picture.pixelColor(240, 100);
    const QColor edge = blurred.pixelColor(240, 100);
    EXPECT_NE(edge, left);
    EXPECT_NE(edge, right);
}

// Owners too small to divide by eight, or without any area, get a background
// without a fault.
TEST_F(OverlayDialog, TinyAndEmptyOwnersBlurAndDarkenSafely) {
    struct Case {
        QSize size;
        bool hasPicture;
    } cases[] = {{{1, 1}, true}, {{7, 5}, true}, {{8, 3}, true}, {{0, 0}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        // A QImage of 0 by 0 is a null image, and filling it does nothing.
        QImage picture(c.size, QImage::Format_RGB32);
        picture.fill(QColor(120, 80, 40));
        // The whole-number division gives 0 for any side below eight: 7 by 5 asks for 0 by 0, and
        // 8 by 3 for 1 by 0. The blur has to accept such sizes and still return a picture as large
        // as the one it was given.
        const QImage blurred = BlurredBitmap(picture, c.size.width() / 8, c.size.height() / 8);
        const QImage dark = DarkenedBitmap(picture);
        // Null in gives null out, for both effects.
        EXPECT_EQ(blurred.isNull(), !c.hasPicture);
        EXPECT_EQ(dark.isNull(), !c.hasPicture);
        if (c.hasPicture) {
            EXPECT_EQ(blurred.size(), c.size);
            EXPECT_EQ(blurred.pixelColor(0, 0), QColor(120, 80, 40)); // one colour stays that colour
            // 30 percent of 120, 80 and 40.
            EXPECT_EQ(dark.pixelColor(0, 0), QColor(36, 24, 12));
        }
    }
    // A real window of one pixel, with a dialog over it.
    QWidget tiny;
    // Lifts any lower limit, so that the window can really become one pixel in size.
    tiny.setMinimumSize(0, 0);
    tiny.resize(1, 1);
    tiny.show();
    EXPECT_EQ(ShowConfirmDialog(&tiny, "小さい", true, 0, {}), TShowDialogResult::sdrShown);
    EXPECT_EQ(ShownConfirmDialog()->BackBmp().size(), tiny.size());
    // grab paints the dialog into a picture at once, so its drawing code runs at this size without
    // waiting for a paint event.
    ShownConfirmDialog()->grab();
    // The window is a local, so its dialog is closed and cleared away while the window still
    // exists.
    CloseConfirmDialog();
    ProcessEvents();
}

TEST_F(OverlayDialog, DeviceMissingDialogRetriesOnly) {
    // Collects the addresses that would be opened, so the test can read them back.
    ScopedShellOpen shell;
    // Left empty until the callback runs, which keeps "no answer yet" apart from every real
    // result.
    std::optional<TConfirmDisConnectResult> result;
    bool releasedBeforeCallback = false;
    ASSERT_TRUE(ShowDisConnectForm(&owner, [&](QObject*, TConfirmDisConnectResult r) {
        releasedBeforeCallback = ShownDisConnectForm() == nullptr;
        result = r;
    }));
    TDisConnectForm* form = ShownDisConnectForm();
    EXPECT_EQ(form->Title(),
              QString::fromUtf16(u"TarvisolPadが接続されていません。\r\n再度接続して、お試しください。"));
    EXPECT_FALSE(form->PBClose->isVisibleTo(form));
    // The height is counted from the top of the centred block, 212 high: in an owner of 800 by 600
    // the button is at 328, 354.
    EXPECT_EQ(form->PBConnect->pos(), QPoint((owner.width() - 144) / 2, (owner.height() - 212) / 2 + 160));
    Click(form->LBLink);
    ASSERT_EQ(shell.Opened.size(), 1);
    // The number after T= comes from the clock, so the check stops before it.
    EXPECT_TRUE(shell.Opened[0].contains("type=faq_usbconnection&T=")) << shell.Opened[0].toStdString();
    // Opening the help page is not an answer: the dialog stays up and its callback has not run.
    EXPECT_FALSE(result);

    Click(form->PBConnect);
    // An optional that is still empty compares unequal to any value, so this also fails if no
    // answer came.
    EXPECT_EQ(result, TConfirmDisConnectResult::cdcRetry);
    EXPECT_TRUE(releasedBeforeCallback);
}

TEST_F(OverlayDialog, UpdateNoticeAnswersWithItsOneButton) {
    QObject* sender = nullptr;
    ASSERT_TRUE(
        ShowConfirmUpdateForm(&owner, "【TarvisolPad】\r\n更新の準備が完了しました。", [&](QObject* s) {
            // The form is released before the callback here too, yet it is still passed as the
            // sender.
            EXPECT_EQ(ShownConfirmUpdateForm(), nullptr);
            sender = s;
        }));
    TConfirmUpdateForm* form = ShownConfirmUpdateForm();
    EXPECT_EQ(form->Message(), QString::fromUtf16(u"【TarvisolPad】\r\n更新の準備が完了しました。"));
    // Centred across and 28 below the middle: 328, 328 in an owner of 800 by 600.
    EXPECT_EQ(form->PaintBox1->pos(), QPoint((owner.width() - 144) / 2, owner.height() / 2 + 28));
    Click(form->PaintBox1);
    EXPECT_EQ(sender, form);
    ProcessEvents();
    EXPECT_TRUE(owner.findChildren<TConfirmUpdateForm*>().isEmpty());
}

TEST_F(OverlayDialog, HelpLinksCarryTheTypeAndTheLocalClockReadAsUtc) {
    testsupport::ScopedEnv base("TARVISOL_WEB_BASE_URL", "https://service.example/");
    // The clock reading is counted as if it were UTC, so the result is the same in any time zone:
    // 1709251200 for midnight of that day plus 34215 seconds for 09:30:15 gives 1709285415.
    SetNowForTesting(QDateTime(QDate(2024, 3, 1), QTime(9, 30, 15)));
    ScopedShellOpen shell;
    TCustomBackForm::OpenFaqPage();
    TCustomBackForm::OpenUsbFaqPage();
    TCustomBackForm::OpenPdfReaderPage();
    // The fixed time was set through a free function and would outlast this test, so it is cleared
    // with a null time.
    SetNowForTesting(QDateTime());
    // 2024-03-01 09:30:15 as if UTC.
    EXPECT_EQ(shell.Opened,
              QStringList({
                  "https://service.example/redirect/connect/pad3/?type=faq&T=1709285415",
                  "https://service.example/redirect/connect/pad3/?type=faq_usbconnection&T=1709285415",
                  "https://service.example/redirect/connect/pad3/?type=adobe_acrobat_reader&T=1709285415",
              }));
}

TEST_F(OverlayDialog, ResizingADialogTellsTheDebugger) {
    QStringList lines;
    // The handler writes to a local list by reference, so it must be taken out again before that
    // list goes away.
    SetDebugOutputHandler([&](const QString& text) { lines << text; });
    // Opening the dialog is enough: it is fitted to the owner at that moment, and this is the
    // resize that gets reported.
    ShowConfirmDialog(&owner, "大きさ", true, 0, {});
    SetDebugOutputHandler({});
    EXPECT_TRUE(
        lines.contains(QString("Left=0; Top=0; Width=%1; Height=%2").arg(owner.width()).arg(owner.height())))
        << lines.join(" | ").toStdString();
}

TEST_F(OverlayDialog, AppUpdatePageEndsOnlyOnItsSignalAddresses) {
    // Written with capitals on purpose, while the cases below use small letters or all capitals:
    // the comparison ignores case on both sides.
    testsupport::ScopedEnv update("TARVISOL_APK_UPDATE_SIGNAL_URL", "http://signal.invalid/Apk/Update");
    testsupport::ScopedEnv close("TARVISOL_APK_CLOSE_SIGNAL_URL", "http://signal.invalid/apk/close");
    ScopedFakePageView pages;
    // The whole address has to match. One with a query added, or one that merely begins like a
    // signal, counts as an ordinary page, and its answer is empty.
    struct Case {
        const char* address;
        std::optional<bool> answer;
    } cases[] = {
        {"http://service.example/notes", std::nullopt},
        {"http://signal.invalid/apk/update", true},
        {"HTTP://SIGNAL.INVALID/APK/CLOSE", false},
        {"http://signal.invalid/apk/update?x=1", std::nullopt},
        {"http://signal.invalid/apk", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<bool> answers;
        ASSERT_TRUE(ShowApkUpdateWebForm(
            &owner, "http://service.example/page", 600,
            [&](QObject* sender, bool ret) {
                EXPECT_NE(sender, nullptr);
                answers.push_back(ret);
            },
            380));
        TFakePageView* page = pages.Last();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Shown, QList<QUrl>{QUrl("http://service.example/page")});
        EXPECT_EQ(page->geometry(), QRect((owner.width() - 600) / 2, (owner.height() - 380) / 2, 600, 380));

        // The return value says whether the page may go on to the address. A signal is swallowed
        // and an ordinary address is let through.
        EXPECT_EQ(page->PageNavigates(QUrl(c.address)), !c.answer.has_value());
        // A second signal before the dialog has closed answers nothing more.
        page->PageNavigates(QUrl("http://signal.invalid/apk/close"));
        // Answers are counted after the events have run, when the dialog has had its chance to
        // close. After the update signal the list must hold just true, without a false from the
        // close signal that followed.
        ProcessEvents();
        if (c.answer) {
            EXPECT_EQ(answers, std::vector<bool>({*c.answer}));
            EXPECT_EQ(ShownApkUpdateWebForm(), nullptr);
            EXPECT_TRUE(owner.findChildren<TConfirmApkUpdateWebForm*>().isEmpty());
        } else {
            // An ordinary address stays; the close signal then ends it.
            EXPECT_EQ(answers, std::vector<bool>({false}));
        }
        // In the signal cases the dialog has already gone, so closing must also be harmless when
        // nothing is shown.
        CloseApkUpdateWebForm();
        ProcessEvents();
    }
}

TEST_F(OverlayDialog, SupportCardShowsTheSettingsAndClosesOnItsButton) {
    // Set before the card is opened, so that it has these values to show.
    testsupport::ScopedEnv name("TARVISOL_SUPPORT_NAME", "テストサポート窓口");
    testsupport::ScopedEnv tel("TARVISOL_SUPPORT_TEL", "TEL：000-1111-2222");
    testsupport::ScopedEnv mail("TARVISOL_SUPPORT_MAIL", "E-mail：help@example.com");
    ScopedShellOpen shell;
    QObject* closedBy = nullptr;
    ASSERT_TRUE(TSuppotInfoForm2::ShowSupportInfo(&owner, [&](QObject* s) { closedBy = s; }));
    TSuppotInfoForm2* card = TSuppotInfoForm2::ShownSupportInfo();
    EXPECT_EQ(card->LBTitle->text(), QString::fromUtf16(u"お問い合わせ"));
    EXPECT_EQ(card->LBName->text(), QString::fromUtf16(u"テストサポート窓口"));
    EXPECT_EQ(card->LBTel->text(), QString::fromUtf16(u"TEL：000-1111-2222"));
    EXPECT_EQ(card->LBMail->text(), "E-mail：help@example.com");
    // The card is centred by the height of its background, and the rows below are measured from
    // this top edge, not from the owner's.
    const int cardTop = (owner.height() - card->PBBack->height()) / 2;
    EXPECT_EQ(card->LBTitle->y(), cardTop + 24);
    EXPECT_EQ(card->PBClose->y(), cardTop + 240);
    // One pixel of play is allowed because QRect::center rounds down: a button 144 wide at 328
    // covers 328 to 471 and has its centre at 399, while half of 800 is 400.
    for (QWidget* line : {static_cast<QWidget*>(card->LBTitle), static_cast<QWidget*>(card->LBName),
                          static_cast<QWidget*>(card->LBTel), static_cast<QWidget*>(card->PBClose)})
        EXPECT_LE(std::abs(line->geometry().center().x() - owner.width() / 2), 1);
    Click(card->LBLink);
    ASSERT_EQ(shell.Opened.size(), 1);
    // The ampersand right after faq matters: without it the address of the USB help page would
    // match as well.
    EXPECT_TRUE(shell.Opened[0].contains("type=faq&T="));
    Click(card->PBClose);
    // The pointer is only compared, not followed, so it does not matter whether the card has been
    // deleted by now.
    EXPECT_EQ(closedBy, card);
    EXPECT_EQ(TSuppotInfoForm2::ShownSupportInfo(), nullptr);
}

} // namespace
