// The scroll bars of the pages on a form: their arrows and handles stand out
// from their bars, although the form and its pages write white text.

#include "ui/kokuban/UnitSelectKokuban.h"
#include "ui/pages/UnitKoujijName.h"
#include "ui/pages/UnitSelectBks2.h"
#include "ui/pages/UnitSelectExistsKouji.h"
#include "ui/pages/UnitSelectOrganizeInfo.h"
#include "ui/pdf/UnitRegistPDFPages.h"

#include "album/UnitKoujiMaster.h"
#include "album/UnitOstrabelApplications.h"
#include "kokuban_export/UnitPDFFolder.h"
#include "standins/OstrabelInstall.h"

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QDir>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace uitest;

// Rebuilds from the bar's public getters what QScrollBar gives its style when it paints, since its
// own initStyleOption() is protected. The style works out the places of arrows, handle and groove
// from these values, so one left out would move the measured rectangles away from the painted
// ones.
QStyleOptionSlider SliderOption(const QScrollBar& bar) {
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = bar.orientation();
    // initFrom() knows only general widget states, so the flag for a horizontal bar has to be
    // added by hand.
    if (bar.orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    return option;
}

// The lightness most pixels of the rectangle have: the ground a glyph lies on.
int GroundLuma(const QImage& image, const QRect& rect) {
    // One counter for each grey level from 0 to 255, the range of qGray(). On a tie max_element()
    // gives the first, so the darker level wins.
    std::array<int, 256> counts{};
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[qGray(image.pixel(x, y))];
    return int(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// How far the lightest or darkest pixel of the rectangle lies from AGround.
int Contrast(const QImage& image, const QRect& rect, int AGround) {
    // With a ground of 200 and pixels between 90 and 230 the result is 110, the larger of the two
    // distances. An empty rectangle gives 0, which fails the checks below.
    int most = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            most = std::max(most, std::abs(qGray(image.pixel(x, y)) - AGround));
    return most;
}

// The middle of an arrow button, where its glyph lies, away from its border.
QRect GlyphArea(const QRect& button) {
    // Cuts a quarter off each side: a button of 16 by 16 loses 4 pixels all round and leaves the
    // middle 8 by 8.
    return button.adjusted(button.width() / 4, button.height() / 4, -button.width() / 4,
                           -button.height() / 4);
}

// Clearly apart for the eye: a dark grey on a light grey bar, not the faint
// shade a white glyph leaves.
constexpr int ClearContrast = 60;

void ExpectVisibleParts(const QImage& shot, const QScrollBar& bar) {
    const QStyleOptionSlider option = SliderOption(bar);
    QStyle* style = bar.style();
    const auto part = [&](QStyle::SubControl control) {
        return style->subControlRect(QStyle::CC_ScrollBar, &option, control, &bar);
    };
    // Cuts the bar out of the picture of the whole window, so that the style's rectangles, which
    // count from the bar's own corner, fit the image directly. The picture must therefore be of
    // bar.window(), with one image pixel for each widget pixel.
    const QImage image = shot.copy(QRect(bar.mapTo(bar.window(), QPoint(0, 0)), bar.size()));
    for (const auto& [control, name] : {std::pair{QStyle::SC_ScrollBarSubLine, "first arrow"},
                                        std::pair{QStyle::SC_ScrollBarAddLine, "second arrow"}}) {
        SCOPED_TRACE(name);
        const QRect button = part(control);
        // A style that leaves no button gives a null rectangle, which contains() refuses. ASSERT
        // leaves this function, so the handle is not measured after such a failure.
        ASSERT_TRUE(image.rect().contains(button)) << "no room for the arrow button";
        // The ground is taken from the whole button but the contrast only from its middle, so a
        // dark border cannot pass for a glyph.
        EXPECT_GE(Contrast(image, GlyphArea(button), GroundLuma(image, button)), ClearContrast);
    }
    // The handle against the bar beside it.
    const QRect handle = part(QStyle::SC_ScrollBarSlider);
    const QRect groove = part(QStyle::SC_ScrollBarGroove);
    // The strip of groove after the handle, below it or to its right. With the handle ending at 39
    // and the groove at 99, a vertical bar gives a strip from 40, 60 pixels high.
    const QRect beside =
        bar.orientation() == Qt::Vertical
            ? QRect(groove.left(), handle.bottom() + 1, groove.width(), groove.bottom() - handle.bottom())
            : QRect(handle.right() + 1, groove.top(), groove.right() - handle.right(), groove.height());
    // A handle that stands at the far end also leaves no strip, so the page must not be scrolled
    // to its end when the picture is taken.
    ASSERT_FALSE(beside.isEmpty()) << "the handle fills the bar";
    EXPECT_GE(Contrast(image, handle, GroundLuma(image, beside)), ClearContrast) << "handle";
}

// What a page shows lives beside it for the test.
struct TPageData {
    QString Home;
    // Holds the trees that the pages only get as raw pointers. A shared_ptr<void> still deletes
    // its object as the type it was made with, so trees of different types can share one list.
    std::vector<std::shared_ptr<void>> Keep;
};

struct TScrollingPage {
    // Serves as test name and as picture file name, so it keeps to letters, digits and
    // underscores, as GoogleTest asks.
    const char* Name;
    // Makes the page with enough rows or text that it scrolls.
    std::function<QWidget*(TPageData&)> Make;
};

// GoogleTest finds this overload by the argument's type; without it a failure would print the
// parameter as raw bytes.
void PrintTo(const TScrollingPage& page, std::ostream* os) {
    *os << page.Name;
}

std::vector<TNamedObjectListModel::TRow> ManyKoujis() {
    // The rows need some object to point to. One static int serves for all 40, and being static it
    // outlives each page that holds its address.
    static int object;
    std::vector<TNamedObjectListModel::TRow> rows;
    for (int i = 1; i <= 40; ++i)
        rows.push_back({QStringLiteral("市道%1号線舗装工事").arg(i), &object});
    return rows;
}

const TScrollingPage ScrollingPages[] = {
    {"kouji_name",
     [](TPageData&) {
         auto* page = new TKoujiNameFrame(nullptr);
         // Within the name's limits, in more lines than the boxes show.
         QString lines;
         for (int i = 1; i <= 19; ++i)
             lines += QStringLiteral("第%1工区\r\n").arg(i);
         page->SetKoujiInfo(lines, lines, false);
         return page;
     }},
    {"template_grid",
     [](TPageData&) {
         auto* page = new TSelectKokubanFrame(nullptr);
         page->InitKokubans({}, {}, TKokubanColor::kcGreen);
         return page;
     }},
    {"kouji_list",
     [](TPageData&) {
         auto* page = new TSelectExistsKoujiFrame(nullptr);
         page->SetKoujiList(ManyKoujis());
         return page;
     }},
    {"classification_tree",
     [](TPageData& AData) {
         auto root = std::make_shared<TKoujiMasterItem>(1, 0, QStringLiteral("国道1号線改良工事"));
         for (int id = 2; id <= 40; ++id) {
             auto node = std::make_unique<TKoujiMasterItem>(id, 1, QStringLiteral("施工状況写真%1").arg(id));
             root->AddChild(node);
         }
         // The page gets root.get() below, so the owner is kept in AData, which lives longer than
         // the form in the test body.
         AData.Keep.push_back(root);
         auto* page = new TSelectOrganizeInfoFrame(nullptr);
         page->SetKoujiMasterRoot(root.get(), true, false);
         return page;
     }},
    {"drawings_tree",
     [](TPageData& AData) {
         auto root = std::make_shared<TPDFFolder>(nullptr, QStringLiteral("r"), QStringLiteral("Root"));
         root->AddChild(QStringLiteral("1"), QStringLiteral("現場"));
         // The folder above has the id 1, so the items count from 2 to 41 and no id comes twice.
         for (int i = 1; i <= 40; ++i)
             root->AddItem(QString::number(i + 1), QStringLiteral("平面図%1.pdf").arg(i), 1, 0);
         AData.Keep.push_back(root);
         auto* page = new TSelectImportPdfFrame(nullptr);
         page->SetRootPdfFolder(root.get());
         return page;
     }},
    // The one bar across: the book shelves' columns are wider than the page.
    {"book_shelf_grid",
     [](TPageData& AData) {
         standins::TOstrabelInstall install(AData.Home + "/Ostrabel");
         const QString data = AData.Home + "/Data";
         QDir().mkpath(data);
         // The profile names the data folder as RootDir and has to be written before Initialize().
         // The shelves are then added under that same folder before the page is asked for its
         // groups.
         install.WriteProfile({{"RootDir", data}});
         OstrabelApplications().Initialize();
         for (int i = 1; i <= 20; ++i)
             standins::AddBookShelf(data, QStringLiteral("data%1").arg(i),
                                    QStringLiteral("国道%1号線改良工事").arg(i), 25,
                                    {{"発注年度", "2024"}, {"発注者名称", "国土交通省 関東地方整備局"}});
         auto* page = new TSelectBksFrame2(nullptr);
         page->SetBookShelfGroups({TOstrabelKijunGroup::gkgKokudo});
         return page;
     }},
};

class ScrollBarColors : public ::testing::TestWithParam<TScrollingPage> {
protected:
    // Runs once before the first page's test, so the pictures' subfolder exists for all of them.
    static void SetUpTestSuite() { QDir().mkpath(ScreenshotFolder() + "/scroll_bars"); }
    ScrollBarColors() { data.Home = home.Path(); }
    ~ScrollBarColors() override {
        CloseAllDialogs();
        // The shelf page initializes this shared object, so it is finalized after each test and
        // the next page starts without the shelves' profile.
        OstrabelApplications().Finalize();
    }

    // Declared before data, so what the pages showed is released while the isolated home still
    // exists.
    testsupport::IsolatedHome home;
    TPageData data;
};

TEST_P(ScrollBarColors, ArrowsAndHandleStandOutFromTheBar) {
    // A local of the test body: form and page are destroyed before the fixture's data, to which
    // the page may still point.
    TPageForm form(QStringLiteral("工事を選択してください"));
    form.Place(GetParam().Make(data));
    form.show();
    // Lets the layout and the bars' ranges settle, as handles are measured at the places they have
    // in the picture.
    ProcessEvents();
    const QImage shot = form.grab().toImage();
    SaveScreenshot(&form, QStringLiteral("scroll_bars/") + GetParam().Name);
    int shown = 0;
    for (const QScrollBar* bar : form.findChildren<QScrollBar*>()) {
        // A scroll area keeps both its bars as children even when it needs only one; a hidden bar
        // has no pixels in the picture.
        if (!bar->isVisible())
            continue;
        ++shown;
        // A scroll area puts its bar into a small container widget, so the view's class name,
        // which tells the bars apart in a failure, is two parents up.
        SCOPED_TRACE(bar->parentWidget()->parentWidget()->metaObject()->className());
        ExpectVisibleParts(shot, *bar);
    }
    // Without this count a page that shows no bar would pass with nothing checked.
    EXPECT_GT(shown, 0) << "the page does not scroll";
    // The form itself still writes white.
    EXPECT_EQ(form.palette().color(QPalette::WindowText), QColor(Qt::white));
}

INSTANTIATE_TEST_SUITE_P(Pages, ScrollBarColors, ::testing::ValuesIn(ScrollingPages),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
