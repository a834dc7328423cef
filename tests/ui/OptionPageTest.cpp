// The settings page: animated switches bound to the options in the registry.

#include "ui/UnitOptionBoolean.h"
#include "ui/UnitOptionFrame.h"
#include "ui/UnitSkinResources.h"

#include "Image/UnitPngImage.h"
#include "foundation/UnitConnectOptions.h"
#include "platform/Registry.h"

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

using namespace uitest;

// Drives the switch rows and the options page by calling their handlers directly, so the slide is
// stepped by hand and no test waits for the timer. What a step leaves behind is read from the
// widget's state, from its painted pixels, or from the options in the registry. gtest builds a new
// fixture, and with it a new home, for each test, so no option written by one test is expected by
// the next.
class OptionPage : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
};

// Opens the key for reading, so that the check does not itself create the key whose absence it has
// to prove.
bool OptionsKeyExists() {
    TRegistry reg(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
    return reg.OpenKeyReadOnly("Software\\Morvi\\TarvisolPad\\Options");
}

TEST_F(OptionPage, ASwitchSlidesInFiveStepsAndReportsEachChange) {
    TOptionBoolean row(nullptr);
    row.resize(600, TOptionBoolean::RowHeight);
    int changes = 0;
    row.OnChange = [&](QObject* sender) {
        EXPECT_EQ(sender, &row);
        ++changes;
    };
    // The value flips at the click, while the picture lags behind: the knob still stands at 0 and
    // the timer has to carry it across.
    row.SwitchClick();
    EXPECT_TRUE(row.OptionValue());
    EXPECT_EQ(row.DrawOffSet(), 0); // the knob starts at the off end
    EXPECT_TRUE(row.DrawTimer->isActive());
    EXPECT_EQ(row.DrawTimer->interval(), 10);
    EXPECT_EQ(changes, 1);
    // Each tick adds 20, so four ticks end at 80 with the timer running and the old label still
    // up. The label follows the finished slide, not the value.
    for (int expected : {20, 40, 60, 80}) {
        row.DrawTimerTimer();
        EXPECT_EQ(row.DrawOffSet(), expected);
        EXPECT_TRUE(row.DrawTimer->isActive());
        EXPECT_EQ(row.LBInfo->text(), QString::fromUtf16(u"オフ"));
    }
    row.DrawTimerTimer();
    EXPECT_EQ(row.DrawOffSet(), 100);
    EXPECT_FALSE(row.DrawTimer->isActive());
    EXPECT_EQ(row.LBInfo->text(), QString::fromUtf16(u"オン"));
    EXPECT_EQ(changes, 2); // once more when the slide ends
}

TEST_F(OptionPage, TwoQuickClicksEndWhereTheyStarted) {
    TOptionBoolean row(nullptr);
    row.SetOptionValue(true);
    row.SwitchClick();
    row.DrawTimerTimer();
    // The second click comes one tick into the slide to off. The new slide starts again from its
    // off end instead of going on from where the knob was, so it needs the full five ticks.
    row.SwitchClick();
    EXPECT_TRUE(row.OptionValue());
    EXPECT_EQ(row.DrawOffSet(), 0); // it was off before the second click
    int ticks = 0;
    // The limit of 10 is twice what the slide needs. A timer that does not stop then fails the
    // count below instead of hanging the test.
    while (row.DrawTimer->isActive() && ticks < 10) {
        row.DrawTimerTimer();
        ++ticks;
    }
    EXPECT_EQ(ticks, 5);
    EXPECT_TRUE(row.OptionValue());
    EXPECT_EQ(row.DrawOffSet(), 100);
    EXPECT_EQ(row.LBInfo->text(), QString::fromUtf16(u"オン"));
}

TEST_F(OptionPage, TheOnColourGrowsAsTheKnobSlides) {
    const QImage off = LoadBitmapResource(BmpResource::OptionBackOff);
    const QImage on = LoadBitmapResource(BmpResource::OptionBackOn);
    const QImage knob = LoadPngResource("OPTION_BTN");
    ASSERT_EQ(knob.width(), TOptionBoolean::KnobWidth);
    // At 20 a tick these give offsets 0, 40 and 100: both ends and one point between.
    for (int steps : {0, 2, 5}) {
        SCOPED_TRACE(steps);
        TOptionBoolean drawn(nullptr);
        drawn.resize(600, TOptionBoolean::RowHeight);
        drawn.show();
        EXPECT_EQ(drawn.PBSwitch->width(), off.width());
        drawn.SwitchClick();
        for (int i = 0; i < steps; ++i)
            drawn.DrawTimerTimer();
        const int offset = drawn.DrawOffSet();
        QImage expected(drawn.PBSwitch->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it must be cleared before anything is drawn on it
        // and compared.
        expected.fill(Qt::transparent);
        QPainter p(&expected);
        const int t = (drawn.PBSwitch->height() - off.height()) / 2;
        p.drawImage(0, t, off);
        // At offset 40 the left 40 percent of the on picture covers the off picture.
        if (offset > 0) // a width of 0 would draw all of it
            p.drawImage(0, t, on, 0, 0, on.width() * offset / 100, on.height());
        // The knob travels the track's width less 34, so at offset 100 it stops 34 pixels before
        // the right edge.
        p.drawImage((off.width() - 34) * offset / 100, t, knob);
        p.end();
        EXPECT_EQ(PaintedBox(drawn.PBSwitch), expected);
    }
}

TEST_F(OptionPage, PageReadsTheOptionsAndWritesAllThree) {
    TOptionFrame fresh(nullptr);
    EXPECT_FALSE(fresh.OptionSelectRegistAlbum->OptionValue());
    EXPECT_FALSE(fresh.Modified());
    EXPECT_FALSE(OptionsKeyExists()); // reading creates nothing

    // Written before the page is made, because the page takes its values from the registry when it
    // is constructed.
    WriteOptionBool("UseCSVTree", true);
    WriteOptionBool("UseKokubanTime", true);
    TOptionFrame page(nullptr);
    EXPECT_EQ(page.OptionSelectRegistAlbum->Title(), QString::fromUtf16(u"指定した台帳の写真を取り込む"));
    EXPECT_EQ(page.OptionCSVTree->Title(), QString::fromUtf16(u"写真整理情報CSV連携"));
    EXPECT_EQ(page.OptionKokubanTime->Title(), QString::fromUtf16(u"写真を黒板登録順に取り込む"));
    EXPECT_FALSE(page.OptionSelectRegistAlbum->OptionValue());
    EXPECT_TRUE(page.OptionCSVTree->OptionValue());
    EXPECT_TRUE(page.OptionKokubanTime->OptionValue());
    // The row is hidden but still loaded, and UpdateOptions below must keep its value. isVisibleTo
    // is used because the page itself is not shown, so isVisible would be false for every row.
    EXPECT_FALSE(page.OptionKokubanTime->isVisibleTo(&page));

    std::vector<bool> reported;
    page.SetOnChanged([&](QObject* sender, bool modified) {
        EXPECT_EQ(sender, &page);
        reported.push_back(modified);
    });
    // Modified compares with the loaded values: switching on and back off reports true and then
    // false.
    page.OptionSelectRegistAlbum->SetOptionValue(true);
    page.OptionSelectRegistAlbum->SetOptionValue(false);
    EXPECT_EQ(reported, std::vector<bool>({true, false}));

    // Two rows change, one in each direction, and the third is left alone, so the stored result
    // shows that an untouched option survives the write.
    page.OptionSelectRegistAlbum->SetOptionValue(true);
    page.OptionCSVTree->SetOptionValue(false);
    EXPECT_TRUE(page.Modified());
    page.UpdateOptions();
    EXPECT_FALSE(page.Modified());
    EXPECT_TRUE(GetUseSelectRegistAlbum());
    EXPECT_FALSE(GetUseCSVTree());
    EXPECT_TRUE(GetUseKokubanTime());
}

TEST_F(OptionPage, SeparatorLinesAreTwoShades) {
    TOptionFrame page(nullptr);
    page.resize(500, 300);
    // Two rows high for the two shades, and 500 wide so that 499 below is the last pixel.
    page.PBLine1->resize(500, 2);
    const QImage line = PaintedBox(page.PBLine1);
    for (int x : {0, 250, 499}) {
        EXPECT_EQ(QColor(line.pixel(x, 0)), BgrColor(1644825));
        EXPECT_EQ(QColor(line.pixel(x, 1)), BgrColor(3947580));
    }
}

} // namespace
