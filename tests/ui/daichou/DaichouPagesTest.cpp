// The ledger wizard's pages on their own, at the size the wizard gives them:
// how the bookshelf confirmation fits a name, and which buttons the question
// about the remembered sorting type shows.

#include "ui/daichou/UnitCreateDaichou.h"
#include "ui/daichou/UnitDaichouMessagePages.h"
#include "ui/daichou/UnitSelectRegistType.h"

#include "UiTestSupport.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

using enum TAlbumRegistType;

// The page area of the wizard.
QSize PageSize() {
    TCreateDaichouForm form;
    return form.PageRect().size();
}

// The message is drawn at the largest size at which each line fits the box,
// broken only where the name has a blank: a Japanese name is never split, a
// long one is drawn smaller, and at the smallest size nothing is cut off.
TEST(DaichouPages, TheBookShelfConfirmationBreaksOnlyBetweenWordsAndShrinksALongName) {
    const QString longName = QStringLiteral("令和６年度国道１２３号線道路改良工事（その２）及び付帯施設整備工事");
    const QString spaced = QStringLiteral("Route 123 road improvement works phase two and the bridge repair works");
    struct Case {
        const char* what;
        QString name;
        bool smaller;          // drawn below the starting size
        QStringList lines;     // empty: not checked line by line
    };
    const Case cases[] = {
        {"a short name", QStringLiteral("第2工事"), false, {"『第2工事』の本棚に", "台帳を作成します。"}},
        {"a long Japanese name stays on one line", longName, true, {"『" + longName + "』の本棚に", "台帳を作成します。"}},
        {"a long name with blanks breaks at them", spaced, false, {}},
        {"a name too long for any size is kept whole", longName.repeated(6), true, {}},
    };
    TConfirmBookShelfCalsFrame page(nullptr);
    page.resize(PageSize());
    page.show();
    uitest::ProcessEvents();
    const QSize box = page.PBMessage->size();
    ASSERT_GT(box.width(), 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page.SetBookShelfName(c.name);
        const int points = page.FittingPoints();
        EXPECT_EQ(points < TConfirmBookShelfCalsFrame::StartPoints, c.smaller) << points;
        QFont font = page.font();
        font.setPointSize(points);
        const QFontMetrics metrics(font);
        // The name's line as a whole fits when the name has no blank.
        if (!c.name.contains(u' ') && points > TConfirmBookShelfCalsFrame::MinPoints)
            EXPECT_LE(metrics.horizontalAdvance("『" + c.name + "』の本棚に"), box.width());

        const QStringList lines = page.MessageLines();
        if (!c.lines.isEmpty())
            EXPECT_EQ(lines, c.lines);
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), box.width()) << line.toStdString();
        // Nothing of the name is lost: the lines hold it all, split only at its blanks
        // (or, at the smallest size, wherever it must).
        const QString joined = lines.mid(0, lines.size() - 1).join(c.name.contains(u' ') ? u" " : u"");
        EXPECT_EQ(joined, "『" + c.name + "』の本棚に");
        EXPECT_EQ(lines.last(), "台帳を作成します。");
    }
}

// A button without a picture is hidden: a building-works kouji is not offered
// the sorting by detail, so a remembered one shows only the change button.
TEST(DaichouPages, TheRememberedTypeQuestionHidesAButtonWithoutPicture) {
    struct Case {
        TAlbumRegistType type;
        bool eizen;
        bool sameShown;
    };
    const Case cases[] = {
        {artCalsKoushu, false, true},  {artCalsSaibetu, false, true}, {artCalsKubun, true, true},
        {artCalsSaibetu, true, false}, {artCalsShubetu, true, true},
    };
    TConfirmSameRegistTypeFrame page(nullptr);
    page.resize(PageSize());
    page.show();
    uitest::ProcessEvents();
    // Set before and after the page is laid out again alike.
    for (const bool relayout : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << int(c.type) << (c.eizen ? " building works" : "")
                                            << (relayout ? " laid out again" : ""));
            page.SetRegistType(c.type, c.eizen);
            if (relayout) {
                page.resize(page.size() + QSize(1, 0));
                uitest::ProcessEvents();
            }
            EXPECT_EQ(page.PBSame->isVisible(), c.sameShown);
            EXPECT_TRUE(page.PBChange->isVisible());
        }
    }
}

} // namespace
