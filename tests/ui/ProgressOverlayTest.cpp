// The two busy overlays: the window forms' progress overlay and the
// full-screen screen of the ledger.

#include "ui/UnitOwnerPicture.h"
#include "ui/UnitProgressForm2.h"
#include "ui/UnitScreenForm.h"
#include "ui/UnitSkinResources.h"

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QPainter>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

using namespace uitest;

// The bar is 4 pixels wide per percent and starts 200 pixels left of the centre: 1016 / 2 - 200 =
// 308. Values outside 0 to 100 are cut to the range, so 130 gives 400 and -5 gives 0.
TEST(ProgressOverlay, BarRunsFourHundredPixelsFromTheCentre) {
    const QSize client(1016, 673);
    struct Case {
        int value;
        int width;
    } cases[] = {{0, 0}, {1, 4}, {50, 200}, {99, 396}, {100, 400}, {130, 400}, {-5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TProgressForm2::BarRect(client, c.value), QRect(308, 342, c.width, 22));
    }
}

// Lines of the title are drawn as one block around the centre a single line has.
TEST(ProgressOverlay, TitleLinesAreCentredAsABlock) {
    // Returns the bounds of the drawn text, not its centre; the checks below take the centre from
    // them. The painter is ended before the image is read.
    auto inkCentre = [](const QStringList& lines) {
        QImage image(700, 500, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.setFont(UiFontPt(16));
        DrawTitleLines(painter, image.size(), lines);
        painter.end();
        return InkBounds(image);
    };
    const QRect one = inkCentre({"読み込み中..."});
    const QRect two = inkCentre({"工事の写真を読み込んでいます...", "端末の接続を外さないでください。"});
    ASSERT_FALSE(one.isEmpty());
    // More than one and a half times the height shows that the second line stands below the first
    // and was neither dropped nor drawn over it.
    EXPECT_GT(two.height(), one.height() * 3 / 2);
    EXPECT_LE(std::abs(one.center().y() - two.center().y()), 3);
    // The text box's centre: 12 + 486 / 2 into the 512-pixel picture.
    EXPECT_LE(std::abs(one.center().x() - 349), 3);
    // In the 700-pixel image the 512-pixel picture starts at (700 - 512) / 2 = 94, and 94 + 12 +
    // 243 = 349.
    EXPECT_LE(std::abs(two.center().x() - 349), 3);
}

TEST(ProgressOverlay, LaysItselfOverTheFormOnAHeavilyBlurredPicture) {
    TOwnerWindow owner;
    owner.show();
    // Taken before the overlay is created, since afterwards the overlay lies over the area being
    // painted.
    const QImage expected = BlurredBitmap(PaintClientArea(&owner), 96, 96);
    auto* overlay = new TProgressForm2(&owner);
    // The test makes no show call: the constructor and SetOwnerForm between them must place the
    // overlay, fill its background and make it visible.
    overlay->SetOwnerForm(&owner);
    // Compared with rect(), not geometry(): the overlay is placed in the owner's own coordinates
    // and so starts at 0, 0 wherever the owner stands.
    EXPECT_EQ(overlay->geometry(), owner.rect());
    EXPECT_TRUE(overlay->isVisible());
    ASSERT_EQ(overlay->Background().size(), owner.size());
    EXPECT_EQ(overlay->Background(), expected);
    // CR LF is one line break, so no CR may be left at the end of the first line.
    overlay->SetTitle("一行目\r\n二行目");
    EXPECT_EQ(overlay->TitleLines(),
              QStringList({QString::fromUtf16(u"一行目"), QString::fromUtf16(u"二行目")}));
    // Set to 70 first, so that the 0 comes from the reset and not from the starting value.
    overlay->SetProgress(70);
    overlay->ResetProgress();
    EXPECT_EQ(overlay->Progress(), 0);
}

// The destructor's body runs before the member owner is destroyed, so dialogs are closed while
// their owner still exists. It also runs when a failed ASSERT has ended a test early.
class ScreenOverlay : public ::testing::Test {
protected:
    ~ScreenOverlay() override { CloseAllDialogs(); }
    TOwnerWindow owner;
};

TEST_F(ScreenOverlay, ClassProceduresDoNothingWithoutAScreen) {
    TScreenForm::SetProgress(50);
    TScreenForm::ShowProgress();
    TScreenForm::HideProgress();
    TScreenForm::ShowMessage("x");
    TScreenForm::HideMessage();
    TScreenForm::CloseScreenForm();
    TScreenForm::CloseScreenForm();
    EXPECT_EQ(TScreenForm::GetScreenForm(), nullptr);

    TScreenForm::ShowScreenForm(&owner);
    TScreenForm* screen = TScreenForm::GetScreenForm();
    ASSERT_NE(screen, nullptr);
    // Showing again while a screen is up keeps that screen and makes no second one.
    TScreenForm::ShowScreenForm(&owner);
    EXPECT_EQ(TScreenForm::GetScreenForm(), screen);
    TScreenForm::CloseScreenForm();
    TScreenForm::CloseScreenForm();
    ProcessEvents();
    EXPECT_EQ(TScreenForm::GetScreenForm(), nullptr);
}

TEST_F(ScreenOverlay, CoversTheScreenWithMessagesAndProgress) {
    TScreenForm::ShowScreenForm(&owner);
    TScreenForm* screen = TScreenForm::GetScreenForm();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->geometry(), owner.screen()->geometry());
    EXPECT_TRUE(screen->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(screen->windowFlags() & Qt::FramelessWindowHint);
    // isVisibleTo tells whether the label would show once the screen does, so these checks look at
    // the label's own state alone.
    EXPECT_FALSE(screen->LBMessage1->isVisibleTo(screen));
    EXPECT_FALSE(screen->LBProgress->isVisibleTo(screen));
    EXPECT_EQ(screen->Message2(), QString::fromUtf16(u"しばらくお待ちください..."));

    TScreenForm::ShowMessage("アルバムに登録しています");
    EXPECT_EQ(screen->Message1(), QString::fromUtf16(u"アルバムに登録しています"));
    EXPECT_TRUE(screen->LBMessage1->isVisibleTo(screen));
    EXPECT_TRUE(screen->LBMessage2->isVisibleTo(screen));
    // The upper labels are stacked upwards from the middle. With a height of 1080 and a second
    // message 30 high, that message starts at 540 - 30 - 10 = 500, the first message ends 6 pixels
    // above it and the title picture 32 above the first message.
    const int h = screen->height();
    EXPECT_EQ(screen->LBMessage2->y(), h / 2 - screen->LBMessage2->height() - 10);
    // QRect::bottom() is the last row inside the rectangle, so bottom() + 1 is the first row below
    // it.
    EXPECT_EQ(screen->LBMessage1->geometry().bottom() + 1, screen->LBMessage2->y() - 6);
    EXPECT_EQ(screen->ImageTitle->geometry().bottom() + 1, screen->LBMessage1->y() - 32);
    EXPECT_EQ(screen->LBFooter->y(), h / 2 + 114);
    // One pixel of difference is allowed, because an odd width cannot be centred exactly in an
    // even one.
    for (QWidget* label :
         {static_cast<QWidget*>(screen->LBMessage1), static_cast<QWidget*>(screen->LBMessage2),
          static_cast<QWidget*>(screen->ImageTitle), static_cast<QWidget*>(screen->LBFooter)})
        EXPECT_LE(std::abs(label->geometry().center().x() - screen->width() / 2), 1);

    TScreenForm::ShowProgress();
    EXPECT_TRUE(screen->UseProgress());
    EXPECT_EQ(screen->ProgressValue(), 0);
    EXPECT_TRUE(screen->LBProgress->isVisibleTo(screen));
    TScreenForm::SetProgress(37);
    EXPECT_EQ(screen->LBProgress->text(), "37%");
    EXPECT_EQ(screen->LBProgress->y(), h / 2 + 52);
    TScreenForm::HideProgress();
    EXPECT_FALSE(screen->UseProgress());
    EXPECT_FALSE(screen->LBProgress->isVisibleTo(screen));
    TScreenForm::HideMessage();
    EXPECT_FALSE(screen->LBMessage1->isVisibleTo(screen));

    // The click closes the screen, and the pointer must be null at once, with no events processed
    // in between.
    screen->TestButton->click();
    EXPECT_EQ(TScreenForm::GetScreenForm(), nullptr);
}

// The fill is the track shrunk by four pixels (above its last row), cut to the
// progress; a fill wider than the front picture gets the picture's two halves
// unscaled at its ends, a narrower one is only stretched.
TEST_F(ScreenOverlay, ProgressFillKeepsItsRoundedEnds) {
    TScreenForm::ShowScreenForm(&owner);
    TScreenForm* screen = TScreenForm::GetScreenForm();
    ASSERT_NE(screen, nullptr);
    const QImage back = LoadBitmapResource(BmpResource::ScreenPbarBack);
    const QImage front = LoadBitmapResource(BmpResource::ScreenPbarFront);
    const QRect track = screen->ProgressBackRect();
    // The track is centred on the screen and then moved down by 24 pixels.
    EXPECT_EQ(track, QRect((screen->width() - back.width()) / 2, (screen->height() - back.height()) / 2 + 24,
                           back.width(), back.height()));
    const int full = back.width() - 8;
    // If the front picture were as wide as the full fill, no progress value could reach the case
    // with separate ends.
    ASSERT_GT(full, front.width());
    TScreenForm::ShowProgress();
    struct Case {
        int progress;
        bool caps;
    } cases[] = {{0, false}, {50, false}, {96, true}, {100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        TScreenForm::SetProgress(c.progress);
        const QRect fill = screen->ProgressFillRect();
        // With a full width of 400, 96 percent would give 384. The height loses 9: four rows above
        // the fill and five below.
        EXPECT_EQ(fill, QRect(track.left() + 4, track.top() + 4, qRound(full * c.progress / 100.0),
                              back.height() - 9));
        // Checks the table against the real pictures, since caps depends on their widths.
        EXPECT_EQ(fill.width() > front.width(), c.caps);
        if (fill.width() == 0)
            continue;
        // QImage's comparison also takes in the pixel format, so both pictures are brought to
        // RGB32.
        const QImage actual = screen->grab(track).toImage().convertToFormat(QImage::Format_RGB32);
        {
            // The track over the screen's own tiles, then the fill by the rule.
            QImage expected(track.size(), QImage::Format_RGB32);
            QPainter p(&expected);
            const QImage tile = LoadBitmapResource(BmpResource::ScreenBack);
            // The tiles start at the screen's corner, not the track's, so the first ones begin
            // outside the image. With the track at 130 and tiles 50 high, 130 % 50 = 30 and the
            // first row is drawn at -30.
            for (int y = -(track.top() % tile.height()); y < expected.height(); y += tile.height())
                for (int x = -(track.left() % tile.width()); x < expected.width(); x += tile.width())
                    p.drawImage(x, y, tile);
            p.drawImage(0, 0, back);
            // The fill is in screen coordinates and the image starts at the track, so the fill
            // moves to 4, 4.
            const QRect local = fill.translated(-track.topLeft());
            p.drawImage(local, front);
            if (c.caps) {
                // For an odd width the right part takes the extra column: 21 splits into 10 and
                // 11, so none is lost.
                const int half = front.width() / 2;
                p.drawImage(local.left(), local.top(), front, 0, 0, half, front.height());
                // right() + 1 is the first column past the fill; going back by the right part's
                // width makes that part end flush with the fill.
                p.drawImage(local.right() + 1 - (front.width() - half), local.top(), front, half, 0,
                            front.width() - half, front.height());
            }
            p.end();
            EXPECT_EQ(actual, expected);
        }
    }
}

} // namespace
