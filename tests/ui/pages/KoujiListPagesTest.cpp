// The kouji lists: the tablet's koujis with the new-kouji entry, and the
// named kouji list of the drawings and ledger wizards.

#include "ui/pages/UnitSelectExistsKouji.h"
#include "ui/pages/UnitSelectKouji.h"

#include "platform/DateUtils.h"

#include "ui/UiTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace uitest;

// Koujis last used on the given days of May 2024.
class KoujiList : public ::testing::Test {
protected:
    // The tests add koujis out of date order on purpose, so the day passed here, and not the order
    // of the calls, has to decide the position in the list.
    TKoujiItem* Add(const QString& name, int32_t referenceNumber, int day) {
        TKoujiItem* item = items.FindKoujiItem(name, referenceNumber, 0, true);
        item->SetLastDate(EncodeDateTime(2024, 5, day));
        return item;
    }
    // Reads the names from the list's own rows, top to bottom, and so checks both the filter and
    // the sorting.
    QStringList Shown() const {
        QStringList names;
        for (const auto& row : frame.LBKoujiName->Rows()->Rows())
            names << row.Name;
        return names;
    }

    // Declared before the frame, which receives a pointer to it, and therefore destroyed after it.
    TKoujiItems items;
    TSelectDataFrame frame{nullptr};
    QList<bool> reports;
};

// Days 20, 11 and 3 come out in that order. Reference number 0 counts as gkgUnknown, so a kouji
// without a standard is listed when that group is asked for.
TEST_F(KoujiList, ListsTheKoujisOfTheGroupsNewestFirst) {
    Add("市道3号線舗装工事", 0, 3);
    Add("県営住宅新築工事", 76, 20);
    Add("国道1号線改良工事", 25, 28); // public standard
    Add("橋梁補修工事", 9, 11);
    frame.SetKoujiItems(&items, {TOstrabelKijunGroup::gkgUnknown, TOstrabelKijunGroup::gkgNormal});
    EXPECT_EQ(Shown(), QStringList({"県営住宅新築工事", "橋梁補修工事", "市道3号線舗装工事"}));
    frame.SetKoujiItems(&items, {TOstrabelKijunGroup::gkgKokudo});
    EXPECT_EQ(Shown(), QStringList({"国道1号線改良工事"}));
    // A null item list is accepted and empties the rows.
    frame.SetKoujiItems(nullptr, {TOstrabelKijunGroup::gkgNormal});
    EXPECT_TRUE(Shown().isEmpty());
}

// Both standards lie outside the two groups asked for. The new entry is drawn apart from the list,
// so the row count is zero and not one.
TEST_F(KoujiList, OnlyPublicStandardKoujisLeaveTheNewEntryAlone) {
    Add("国道1号線改良工事", 25, 1);
    Add("農道整備工事", 73, 2);
    frame.SetKoujiItems(&items, {TOstrabelKijunGroup::gkgUnknown, TOstrabelKijunGroup::gkgNormal});
    EXPECT_EQ(frame.LBKoujiName->Rows()->rowCount(), 0);
}

TEST_F(KoujiList, TheNewEntryAndTheListExcludeEachOther) {
    Add("市道3号線舗装工事", 0, 3);
    Add("橋梁補修工事", 9, 11);
    frame.SetKoujiItems(&items, {TOstrabelKijunGroup::gkgUnknown, TOstrabelKijunGroup::gkgNormal});
    // Connected after the list is filled, so the reports cover just the three choices that follow.
    frame.SetOnSelected([this](QObject*, bool selected) { reports << selected; });
    EXPECT_FALSE(frame.Selected());

    frame.NewEntryClick();
    EXPECT_TRUE(frame.NewSelected());
    EXPECT_EQ(frame.KoujiName(), "");
    EXPECT_EQ(frame.ReferenceNumber(), 0);

    // Moving the selection from code reports nothing by itself; ListClick does. That is why the
    // test ends with three reports and not four.
    frame.LBKoujiName->SelectRow(0);
    frame.ListClick();
    EXPECT_FALSE(frame.NewSelected());
    EXPECT_EQ(frame.KoujiName(), "橋梁補修工事");
    EXPECT_EQ(frame.ReferenceNumber(), 9);

    frame.NewEntryClick();
    // Choosing the new entry takes the selection off the list; -1 stands for no row.
    EXPECT_EQ(frame.LBKoujiName->SelectedRow(), -1);
    EXPECT_EQ(reports, QList<bool>({true, true, true}));
}

// The two names differ only in case, and the newer "kouji a" stands first, so a search that
// ignored case would stop at the wrong row.
TEST_F(KoujiList, SelectKoujiNameTakesTheExactNameOnly) {
    Add("Kouji A", 0, 3);
    Add("kouji a", 0, 4);
    frame.SetKoujiItems(&items, {TOstrabelKijunGroup::gkgUnknown});
    frame.SetOnSelected([this](QObject*, bool selected) { reports << selected; });
    frame.NewEntryClick();
    frame.SelectKoujiName("Kouji A");
    EXPECT_EQ(frame.KoujiName(), "Kouji A");
    EXPECT_FALSE(frame.NewSelected());
    // A name that is not in the list, or an empty one, keeps the current choice and reports
    // nothing, which leaves two reports.
    frame.SelectKoujiName("KOUJI A");
    frame.SelectKoujiName("");
    EXPECT_EQ(frame.KoujiName(), "Kouji A");
    EXPECT_EQ(reports, QList<bool>({true, true}));
}

TEST_F(KoujiList, AClickOnARowChoosesIt) {
    Add("市道3号線舗装工事", 0, 3);
    Add("橋梁補修工事", 9, 11);
    frame.SetKoujiItems(&items, {TOstrabelKijunGroup::gkgUnknown, TOstrabelKijunGroup::gkgNormal});
    frame.resize(938, 447);
    frame.show();
    frame.SetOnSelected([this](QObject*, bool selected) { reports << selected; });
    Click(frame.PaintBox1);
    EXPECT_TRUE(frame.NewSelected());
    // Row 1 is the older of the two koujis, from day 3.
    const QRect second = frame.LBKoujiName->visualRect(frame.LBKoujiName->Rows()->index(1));
    QTest::mouseClick(frame.LBKoujiName->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(frame.KoujiName(), "市道3号線舗装工事");
    EXPECT_FALSE(frame.NewSelected());
    EXPECT_EQ(reports, QList<bool>({true, true}));
}

// The integers only lend their addresses: the frame hands the objects back as plain pointers, and
// the test compares identity, not content.
TEST(ExistsKoujiList, SelectsByNameOrObjectAndReportsEveryWrite) {
    int a = 0, b = 0, c = 0;
    TSelectExistsKoujiFrame frame(nullptr);
    frame.SetKoujiList({{"舗装工事", &a}, {"橋梁工事", &b}, {"河川工事", &c}});
    QList<std::pair<QString, const void*>> reports;
    frame.SetOnSelect([&](QObject*, const QString& name, const void* object) {
        reports.append({name, object});
    });

    EXPECT_EQ(frame.LBKoujiName->Rows()->Rows()[1].Name, "橋梁工事"); // the given order
    frame.SetKoujiName("河川工事");
    EXPECT_EQ(frame.Selected(), &c);
    frame.SetSelected(&a);
    EXPECT_EQ(frame.KoujiName(), "舗装工事");
    // Unlike SelectKoujiName on the other page, an unknown name here clears the choice and reports
    // an empty name with a null object.
    frame.SetKoujiName("ない工事");
    EXPECT_EQ(frame.KoujiName(), "");
    EXPECT_EQ(frame.Selected(), nullptr);
    frame.SetSelected(&b);
    // Writing null clears the choice in the same way, so the five writes give five reports, two of
    // them empty.
    frame.SetSelected(nullptr);
    const QList<std::pair<QString, const void*>> expected{
        {"河川工事", &c}, {"舗装工事", &a}, {"", nullptr}, {"橋梁工事", &b}, {"", nullptr}};
    EXPECT_EQ(reports, expected);
}

} // namespace
