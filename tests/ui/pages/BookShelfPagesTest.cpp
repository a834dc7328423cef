// The bookshelf and classification pages: the choice of standard, the album
// program's bookshelves and the classification tree with its check marks.

#include "ui/pages/UnitSelectBks2.h"
#include "ui/pages/UnitSelectKijunKind.h"
#include "ui/pages/UnitSelectOrganizeInfo.h"

#include "album/UnitOstrabelApplications.h"
#include "platform/DateUtils.h"
#include "standins/OstrabelInstall.h"

#include "ui/UiTestSupport.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace uitest;

// Four writes give two reports: the setter and the button share the same check, and a write that
// leaves the kind as it was stays silent.
TEST(KijunKindPage, WritingTheSameKindTwiceReportsOnce) {
    TSelectKijunKindFrame frame(nullptr);
    QList<TOstrabelKijunKind> reports;
    frame.SetOnSelectKijun([&](QObject*, TOstrabelKijunKind kind) { reports << kind; });
    frame.SetSelectedKijunKind(TOstrabelKijunKind::gkkCals);
    frame.SetSelectedKijunKind(TOstrabelKijunKind::gkkCals);
    frame.PBNormal->OnClick();
    frame.PBNormal->OnClick();
    EXPECT_EQ(frame.SelectedKijunKind(), TOstrabelKijunKind::gkkNormal);
    EXPECT_EQ(reports,
              QList<TOstrabelKijunKind>({TOstrabelKijunKind::gkkCals, TOstrabelKijunKind::gkkNormal}));
}

// An album install whose data folder holds bookshelves of several standards.
class BookShelves : public ::testing::Test {
protected:
    // The order matters: the profile naming the data folder has to exist before Initialize, after
    // which GetUseAppDataPath is expected to return that folder.
    void SetUp() override {
        install = std::make_unique<standins::TOstrabelInstall>(home.Path() + "/Ostrabel");
        data = home.Path() + "/Data";
        QDir().mkpath(data);
        install->WriteProfile({{"RootDir", data}});
        OstrabelApplications().Initialize();
        // The shelves below are created under this folder, so setup stops here if the album
        // program's settings were not picked up.
        ASSERT_EQ(GetUseAppDataPath(), data);
        // data10 is created before data2 and also sorts before it as text. Only a comparison of
        // the folder numbers, 2 before 10, puts data2 first, which is what the tests expect.
        standins::AddBookShelf(data, "data10", "県道バイパス工事", 73);
        standins::AddBookShelf(data, "data2", "国道1号線改良工事", 25,
                               {{"発注年度", "2024"},
                                {"工事番号", "R6-0123"},
                                {"発注者名称", "国土交通省 関東地方整備局"},
                                {"工期開始日", "20240401"},
                                {"工期終了日", "20250331"}});
        standins::AddBookShelf(data, "data3", "要領のない本棚", 999);
        standins::AddBookShelf(data, "data1", "一般土木の本棚", 9);
        // A report without a bookshelf is recorded as "(none)", so it would show up in the
        // comparisons instead of crashing the handler.
        frame.SetOnSelect([this](QObject*, const TOstrabelBookShelf* bookShelf) {
            selected << (bookShelf ? bookShelf->BookShelfName() : QString("(none)"));
        });
    }
    // Runs before the fixture's members are destroyed, so the applications are finalized while the
    // install and its folders still exist.
    void TearDown() override { OstrabelApplications().Finalize(); }

    QString Cell(int row, int column) const {
        return frame.DGBks->model()->index(row, column).data().toString();
    }

    // Members are destroyed in reverse order, so the home folder, declared first, outlasts the
    // install and the frame that work with paths inside it.
    testsupport::IsolatedHome home;
    std::unique_ptr<standins::TOstrabelInstall> install;
    QString data;
    TSelectBksFrame2 frame{nullptr};
    QStringList selected;
    const TOstrabelKijunGroups cals{TOstrabelKijunGroup::gkgKokudo, TOstrabelKijunGroup::gkgNourin,
                                    TOstrabelKijunGroup::gkgKousoku};
};

// Of the four shelves two pass the group filter, and each is compared cell by cell. The first
// carries every optional property, the second none, so both filled and empty cells are covered.
TEST_F(BookShelves, ListsTheGroupsBookshelvesInFolderNumberOrderWithTheirColumns) {
    frame.SetBookShelfGroups(cals);
    auto* model = frame.DGBks->model();
    ASSERT_EQ(model->rowCount(), 2); // data3's standard is unknown, data1 is a general one
    QStringList headers;
    for (int column = 0; column < BookShelfGrid::ColumnCount; ++column)
        headers << model->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"No", "年度", "工事番号", "工事名称", "発注者", "工事開始日",
                                    "工事終了日", "準拠する要領", "データフォルダ"}));
    const QStringList first{"1",
                            "2024",
                            "R6-0123",
                            "国道1号線改良工事",
                            "国土交通省 関東地方整備局",
                            "2024/04/01",
                            "2025/03/31",
                            "国交省 工事 一般土木 H20.5",
                            data + "/data2"};
    // The number in the first column is the position in the list, not the folder number: data10
    // shows 2. Properties missing from the shelf give empty cells, while the standard's name is
    // still found from its number, 73.
    const QStringList second{
        "2", "", "", "県道バイパス工事", "", "", "", "農水省 工事 土木 H17.4", data + "/data10"};
    for (int column = 0; column < BookShelfGrid::ColumnCount; ++column) {
        EXPECT_EQ(Cell(0, column), first[column]) << column;
        EXPECT_EQ(Cell(1, column), second[column]) << column;
    }
    // CurrentRow counts bookshelves from 1, and 0 means that none is chosen. The shelf in model
    // row 1 gives 2 in the SelectBks test below.
    EXPECT_EQ(frame.CurrentRow(), 0);
    EXPECT_EQ(frame.BookShelfName(), "");
}

TEST(BookShelfGridRules, AlignmentsDatesAndColumnWidths) {
    for (int column = 0; column < BookShelfGrid::ColumnCount; ++column) {
        // The work name, the orderer and the data folder are aligned left; the other six columns
        // are centered.
        const bool left = column == 3 || column == 4 || column == 8;
        EXPECT_EQ(BookShelfGrid::ColumnAlignment(column) & Qt::AlignHorizontal_Mask,
                  left ? Qt::AlignLeft : Qt::AlignHCenter)
            << column;
        // The folder path is shortened in the middle, which keeps its last part, the folder that
        // tells the shelves apart, in view.
        EXPECT_EQ(BookShelfGrid::ColumnElide(column), column == 8 ? Qt::ElideMiddle : Qt::ElideRight);
    }
    // Zero and negative values count as no date and give an empty text.
    EXPECT_EQ(BookShelfGrid::DateText(0), "");
    EXPECT_EQ(BookShelfGrid::DateText(-5), "");
    // The time of day is dropped, and month and day are padded to two digits.
    EXPECT_EQ(BookShelfGrid::DateText(EncodeDateTime(2009, 1, 5, 13, 30)), "2009/01/05");
}

TEST_F(BookShelves, ColumnsAreAsWideAsTheirTextsWithinTheirCaps) {
    // This shelf overruns two caps: 40 characters of name against 17, and 30 digits of work number
    // against 16. Its one-character orderer shows that the longest text in a column decides, not
    // the last one.
    standins::AddBookShelf(data, "data4", QString("長").repeated(40), 26,
                           {{"工事番号", QString("9").repeated(30)}, {"発注者名称", "国"}});
    TOstrabelBookShelfList list;
    TOstrabelBookShelf::ListupBookShelfByGroups(cals, list);
    // The last check reads list.back(), so it needs the list in folder number order: data10 comes
    // last and its path is one character longer than those of data2 and data4.
    BookShelfGrid::ArrangeBookShelves(list);
    // Ten pixels a unit, so widths can be read off the texts.
    const std::vector<int> widths =
        BookShelfGrid::ColumnWidths(list, [](const QString& text) { return int(text.size()) * 10; });
    // Each width is the measured text plus 16 pixels: two characters at 10 pixels make 20, plus 16
    // is 36.
    EXPECT_EQ(widths[0], 2 * 10 + 16);  // "No"
    EXPECT_EQ(widths[1], 4 * 10 + 16);  // "2024"
    EXPECT_EQ(widths[2], 16 * 10 + 16); // capped at 16 "W"
    EXPECT_EQ(widths[3], 17 * 10 + 16); // capped at 17 "Ｗ"
    // The longest orderer has 13 characters with its space, so 130 + 16 = 146.
    EXPECT_EQ(widths[4], 13 * 10 + 16); // the orderer, below its cap
    EXPECT_EQ(widths[5], 10 * 10 + 16); // "2024/04/01" and the header alike
    EXPECT_EQ(widths[8], int(list.back()->DataFolderPath().size()) * 10 + 16);
}

// The first three calls each get one of the three keys wrong, in turn the folder, the number and
// the name, and leave the list without a choice. The fourth matches on all three.
TEST_F(BookShelves, SelectBksMatchesNameFolderAndKijunNumber) {
    frame.SetBookShelfGroups(cals);
    frame.SelectBks("国道1号線改良工事", data + "/data3", 25);
    EXPECT_EQ(frame.CurrentRow(), 0);
    frame.SelectBks("国道1号線改良工事", data + "/data2", 26);
    EXPECT_EQ(frame.CurrentRow(), 0);
    frame.SelectBks("国道１号線改良工事", data + "/data2", 25); // full-width digit: another name
    EXPECT_EQ(frame.CurrentRow(), 0);
    // The folder is compared without regard to case or a closing slash, so this spelling still
    // finds data10.
    frame.SelectBks("県道バイパス工事", data.toUpper() + "/DATA10/", 73);
    EXPECT_EQ(frame.CurrentRow(), 2);
    EXPECT_EQ(frame.BookShelfName(), "県道バイパス工事");
    EXPECT_TRUE(selected.isEmpty()); // only a click reports
}

// The frame is given a size and shown first, because the clicks go to real positions in the grid
// and visualRect needs a laid-out view.
TEST_F(BookShelves, AClickReportsABookshelfRowAndNotTheHeader) {
    frame.resize(938, 447);
    frame.show();
    frame.SetBookShelfGroups(cals);
    QTest::mouseClick(frame.DGBks->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_TRUE(selected.isEmpty());
    // Model row 1 is the second bookshelf, data10; the header is a separate widget and does not
    // count as a row.
    const QRect row = frame.DGBks->visualRect(frame.DGBks->model()->index(1, 3));
    QTest::mouseClick(frame.DGBks->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(selected, QStringList({"県道バイパス工事"}));
}

// The frame compares the new groups with those it shows and reads the disk again only when they
// differ.
TEST_F(BookShelves, TheSameGroupsAreNotListedAgain) {
    frame.SetBookShelfGroups(cals);
    // Standard 304 belongs to gkgKousoku, which is also in cals. A fresh listing would therefore
    // give three rows, and staying at two proves that none was made.
    standins::AddBookShelf(data, "data5", "首都高補修工事", 304);
    frame.SetBookShelfGroups(cals);
    EXPECT_EQ(frame.DGBks->model()->rowCount(), 2);
    // Another set of groups forces a new listing, which now finds data5 as its one row.
    frame.SetBookShelfGroups({TOstrabelKijunGroup::gkgKousoku});
    EXPECT_EQ(frame.DGBks->model()->rowCount(), 1);
    frame.SetBookShelfGroups({TOstrabelKijunGroup::gkgNormal});
    EXPECT_EQ(Cell(0, 3), "一般土木の本棚");
}

// A classification tree:
//   root
//   ├ 2 工種なし
//   ├ 3 道路改良 ─ 10 道路土工 ─ 20 掘削工 ─ 30 床掘り
//   │           │             └ 21 盛土工
//   │           └ 11 舗装工 ── 22 表層工
//   └ 4 橋梁上部 ─ 12 支承工
class ClassificationTree : public ::testing::Test {
protected:
    // A parent has to be added before its children, because Add looks it up by id and nodes.at
    // throws for an unknown one. The root has id 1 and is kept outside the map.
    ClassificationTree() : root(std::make_unique<TKoujiMasterItem>(1, 0, "国道1号線改良工事")) {
        Add(1, 2, "工種なし");
        Add(1, 3, "道路改良");
        Add(3, 10, "道路土工");
        Add(10, 20, "掘削工");
        Add(20, 30, "床掘り");
        Add(10, 21, "盛土工");
        Add(3, 11, "舗装工");
        Add(11, 22, "表層工");
        Add(1, 4, "橋梁上部");
        Add(4, 12, "支承工");
        frame.SetOnChanged([this](QObject*, bool selected) { reports << selected; });
    }

    // The map holds plain pointers for lookup while the tree owns the nodes. The pointer is taken
    // before AddChild, which is handed the unique_ptr itself and may empty it.
    void Add(int32_t parent, int32_t id, const QString& name) {
        auto node = std::make_unique<TKoujiMasterItem>(id, parent, name);
        nodes[id] = node.get();
        ASSERT_TRUE(Find(parent)->AddChild(node));
    }
    TKoujiMasterItem* Find(int32_t id) { return id == 1 ? root.get() : nodes.at(id); }
    // Renders each visible row as its name behind one space per level. The root has no row, so its
    // children are at level 0 and "   床掘り" is at level 3.
    QStringList Shown() const {
        QStringList rows;
        for (const auto& row : frame.Model()->Rows())
            rows << QString("%1%2").arg(QString(row.Level, u' '), row.Node->Name());
        return rows;
    }
    OrganizeTree::TCheckMark Mark(int32_t id) { return OrganizeTree::CheckMark(*Find(id)); }

    // Declared before the frame, so the tree is destroyed after the frame that was given a plain
    // pointer to it.
    std::unique_ptr<TKoujiMasterItem> root;
    std::map<int32_t, TKoujiMasterItem*> nodes;
    TSelectOrganizeInfoFrame frame{nullptr};
    QList<bool> reports;
};

// The first branch is the first child of the root that has children, here 道路改良, since 工種なし is a
// leaf. It opens all the way down, while 橋梁上部 stays closed: eight rows in all.
TEST_F(ClassificationTree, ANewTreeOpensItsFirstBranchAndAShownOneKeepsTheUsersMarks) {
    frame.SetKoujiMasterRoot(root.get(), true, false);
    const QStringList opened{"工種なし",  "道路改良", " 道路土工", "  掘削工",
                             "   床掘り", "  盛土工", " 舗装工",   "橋梁上部"};
    EXPECT_EQ(Shown(), opened);
    frame.Model()->ToggleExpanded(1); // closes 道路改良 with everything below it
    EXPECT_EQ(Shown(), QStringList({"工種なし", "道路改良", "橋梁上部"}));
    frame.SetKoujiMasterRoot(root.get(), true, false); // the same: nothing changes
    EXPECT_EQ(Shown(), QStringList({"工種なし", "道路改良", "橋梁上部"}));
    // A second frame on the same tree also shows three rows, so the open and closed marks live in
    // the nodes and not in the frame.
    TSelectOrganizeInfoFrame again(nullptr);
    again.SetKoujiMasterRoot(root.get(), true, false);
    EXPECT_EQ(again.Model()->rowCount(), 3);
    // Closing a node leaves the marks of the nodes below it alone, which is why one toggle brings
    // back all eight rows.
    frame.Model()->ToggleExpanded(1); // opens what was open below it
    EXPECT_EQ(Shown(), opened);
}

// The root's own expanded mark tells a tree already shown from a new one. An address could not,
// since a new tree may be allocated where a freed one was.
TEST_F(ClassificationTree, ANewTreeWhereAFreedOneWasOpensItsFirstBranchToo) {
    frame.SetKoujiMasterRoot(root.get(), true, false);
    // Closes the branch down to three rows, so that eight rows in the next frame can only come
    // from opening it again.
    frame.Model()->ToggleExpanded(1);
    // A tree built anew comes without marks, maybe at the address of the one shown before.
    root->SetExpanded(false);
    TSelectOrganizeInfoFrame next(nullptr);
    next.SetKoujiMasterRoot(root.get(), true, false);
    EXPECT_EQ(next.Model()->rowCount(), 8);
}

// The three marks follow from the selected flags. Off is a node that is not selected, Gray a
// selected one with something selected below it, and On a selected one with nothing selected below
// it.
TEST_F(ClassificationTree, MarkingANodeMarksItsAncestorsAndEverythingBelow) {
    using enum OrganizeTree::TCheckMark;
    frame.SetKoujiMasterRoot(root.get(), true, false);
    EXPECT_FALSE(frame.HasSelected());
    // Selects 20, its child 30 and the ancestors 10, 3 and the root. Node 20 turns Gray because 30
    // is selected too, and the siblings 21 and 11 are left out.
    OrganizeTree::ToggleSelected(*Find(20));
    EXPECT_EQ(Mark(3), Gray);
    EXPECT_EQ(Mark(10), Gray);
    EXPECT_EQ(Mark(20), Gray);
    EXPECT_EQ(Mark(30), On);
    EXPECT_EQ(Mark(21), Off);
    EXPECT_EQ(Mark(11), Off);
    EXPECT_TRUE(root->Selected());
    EXPECT_TRUE(frame.HasSelected());

    OrganizeTree::ToggleSelected(*Find(21));
    OrganizeTree::ToggleSelected(*Find(20)); // clears 20 and 30
    EXPECT_EQ(Mark(20), Off);
    EXPECT_EQ(Mark(30), Off);
    EXPECT_EQ(Mark(10), Gray); // 21 is still marked
    OrganizeTree::ToggleSelected(*Find(21));
    // With 20, 21 and 30 cleared, 10 is selected with nothing selected below it and so turns from
    // Gray to On.
    EXPECT_EQ(Mark(10), On); // the ancestors stay marked
    EXPECT_EQ(Mark(3), Gray);

    // Node 3 is still selected, so this toggle clears it and its whole subtree, including 10,
    // which had stayed On.
    OrganizeTree::ToggleSelected(*Find(3));
    for (int32_t id : {3, 10, 11, 20, 21, 22, 30})
        EXPECT_EQ(Mark(id), Off) << id;
    EXPECT_TRUE(root->Selected());
    EXPECT_FALSE(frame.HasSelected()); // the root alone is no choice
}

TEST_F(ClassificationTree, ClicksOnThePicturesOpenAndMarkAndReport) {
    frame.resize(938, 447);
    frame.show();
    frame.SetKoujiMasterRoot(root.get(), true, false);
    // RowOf counts visible rows. With the first branch open, 橋梁上部 is the last of eight, row 7, and
    // its child appears as row 8 once it is opened.
    const int bridge = frame.Model()->RowOf(Find(4));
    frame.ListMouseUp(frame.RowLayoutOf(bridge).Toggle.center());
    EXPECT_EQ(frame.Model()->RowOf(Find(12)), bridge + 1);
    // Opening a node changes the view but not the choice, so it is not reported.
    EXPECT_TRUE(reports.isEmpty());
    // This layout can be asked for only now: the row did not exist before the branch was opened.
    frame.ListMouseUp(frame.RowLayoutOf(bridge + 1).Check.center());
    EXPECT_TRUE(Find(12)->Selected());
    EXPECT_TRUE(Find(4)->Selected());
    frame.ListMouseUp(frame.RowLayoutOf(bridge + 1).Name.center()); // the name does nothing
    frame.ListMouseUp(frame.RowLayoutOf(0).Toggle.center());        // a leaf does not open
    EXPECT_EQ(reports, QList<bool>({true}));
    // Unlike a toggle, which leaves the ancestors selected, ClearAll also clears the root, and it
    // reports false.
    frame.ClearAll();
    EXPECT_FALSE(root->Selected());
    EXPECT_FALSE(Find(4)->Selected());
    EXPECT_EQ(reports, QList<bool>({true, false}));
}

TEST(ClassificationRows, PicturesAndTheNameFollowTheIndent) {
    const QRect row(0, 84, 900, 42);
    const OrganizeTree::TRowLayout top = OrganizeTree::RowLayout(row, 0, {20, 20}, {30, 30}, {60, 24});
    // Pictures are centered in the 42-pixel row: 84 + (42 - 20) / 2 = 95. From left to right they
    // start at 16 and are 10 pixels apart: 16 + 20 + 10 = 46 for the check, 46 + 30 + 10 = 86 for
    // the level, 86 + 60 + 10 = 156 for the name.
    EXPECT_EQ(top.Toggle, QRect(16, 95, 20, 20));
    EXPECT_EQ(top.Check, QRect(46, 90, 30, 30));
    EXPECT_EQ(top.Level, QRect(86, 93, 60, 24));
    EXPECT_EQ(top.Name.left(), 156);
    const OrganizeTree::TRowLayout deep = OrganizeTree::RowLayout(row, 2, {20, 20}, {30, 30}, {});
    // Two levels move the row right by 100 pixels, from 16 to 116.
    EXPECT_EQ(deep.Toggle.left(), 116);
    EXPECT_TRUE(deep.Level.isEmpty());
    // An empty level picture takes neither width nor gap, so the name follows the check directly:
    // 116 + 20 + 10 + 30 + 10 = 186.
    EXPECT_EQ(deep.Name.left(), 186);
    EXPECT_EQ(OrganizeTree::LevelPictureNames(true).size(), 4);
    EXPECT_EQ(OrganizeTree::LevelPictureNames(false).first(), "CALS_BUNRUI");
}

} // namespace
