// The box plan: boxes and sub-boxes found by name and by the name the user sees.

#include "album/UnitBoxItems.h"

#include <gtest/gtest.h>

namespace {

QStringList Names(const std::vector<TBoxItem*>& items) {
    QStringList names;
    for (const TBoxItem* item : items)
        names << item->Name();
    return names;
}

QStringList Names(const std::vector<TBoxChild*>& childs) {
    QStringList names;
    for (const TBoxChild* child : childs)
        names << child->Name();
    return names;
}

TEST(BoxItems, BoxesAndSubBoxesKeepTheirCodeUnitOrder) {
    TBoxItems boxes;
    // Six names go in out of order and "B" comes twice, so the count of 5 below shows that a
    // search with true adds a box only for a name that is not there yet.
    for (const QString& name : {"b", "B", "", "舗装工", "a", "B"})
        boxes.FindItem(name, true);
    // The order goes by code unit: the empty name first, then "B" (U+0042) before "a" (U+0061),
    // and the kanji after the ASCII letters. A locale's order could put "a" before "B".
    EXPECT_EQ(Names(boxes.GetItems()), (QStringList{"", "B", "a", "b", "舗装工"}));
    EXPECT_EQ(boxes.Count(), 5);
    EXPECT_EQ(boxes.FindItem("c", false), nullptr);
    EXPECT_EQ(boxes.Count(), 5);
    EXPECT_EQ(boxes.FindItem("B", false), boxes.FindItem("B", true));

    TBoxItem* box = boxes.FindItem("舗装工", false);
    for (const QString& name : {"表層", "基層", "表層", "路盤"})
        box->FindChild(name, true);
    EXPECT_EQ(box->ChildCount(), 3);
    EXPECT_EQ(box->FindChild("上層", false), nullptr);
    boxes.Clear();
    EXPECT_EQ(boxes.Count(), 0);
}

TEST(BoxItems, DisplayNamesStandForTheNames) {
    TBoxItems boxes;
    // 無題 is what the user sees for the empty name, so creating by it must give a box with the name
    // "" and not one really called 無題.
    TBoxItem* untitled = boxes.FindDisplayName("無題", true);
    EXPECT_EQ(untitled->Name(), "");
    EXPECT_EQ(untitled->DisplayName(), "無題");
    EXPECT_EQ(boxes.FindItem("", false), untitled);

    TBoxItem* box = boxes.FindItem("舗装工", true);
    struct Case {
        QString displayName;
        QString childName;
    };
    const Case cases[] = {
        {"舗装工-表層", "表層"},
        {"舗装工-無題", ""},
        {"表層", "表層"}, // without the box's prefix
        {"無題", ""},
        {"舗装工-", ""}, // the prefix alone leaves the empty name
        {"区画線-外側", "区画線-外側"},
    };
    // The cases run on one box, so a later row may find the sub-box an earlier one made: the six
    // rows lead to three names, 表層, the empty one and 区画線-外側.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displayName.toStdString());
        TBoxChild* child = box->FindDisplayName(c.displayName, true);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->Name(), c.childName);
        EXPECT_EQ(child->Parent(), box);
    }
    EXPECT_EQ(box->FindChild("", false)->DisplayName(), "舗装工-無題");
    EXPECT_EQ(box->FindChild("表層", false)->DisplayName(), "舗装工-表層");
    EXPECT_EQ(untitled->FindDisplayName("無題-無題", true)->DisplayName(), "無題-無題");
    EXPECT_EQ(untitled->ChildCount(), 1);
}

TEST(BoxItems, GetChildsMarksOnlyTheFirstAndTheLast) {
    TBoxItem box("舗装工");
    box.FindChild("b", true);
    std::vector<TBoxChild*> childs = box.GetChilds();
    ASSERT_EQ(childs.size(), 1u);
    EXPECT_TRUE(childs[0]->IsFirst());
    EXPECT_TRUE(childs[0]->IsLast());
    EXPECT_EQ(childs[0]->Types(), (TBoxChildTypes{TBoxChildType::bctFirst, TBoxChildType::bctLast}));

    box.FindChild("a", true);
    box.FindChild("c", true);
    // The marks follow the sorted order at the time of the call. "b" was both first and last while
    // alone and has neither mark once "a" and "c" stand around it, so the list is fetched again.
    childs = box.GetChilds();
    EXPECT_EQ(Names(childs), (QStringList{"a", "b", "c"}));
    const bool firsts[] = {true, false, false};
    const bool lasts[] = {false, false, true};
    for (size_t i = 0; i < childs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(childs[i]->IsFirst(), firsts[i]);
        EXPECT_EQ(childs[i]->IsLast(), lasts[i]);
    }
    box.Clear();
    EXPECT_EQ(box.ChildCount(), 0);
    EXPECT_TRUE(box.GetChilds().empty());
}

TEST(BoxItems, AnalysedAlbumsBecomeThePlan) {
    // First and second hierarchy lines of the bookshelf's albums, as the analysis reports them.
    const std::pair<QString, QString> albums[] = {
        {"舗装工", "舗装工-表層"},     {"舗装工", "舗装工-路盤"}, {"区画線工", ""},
        {"", "ignored without a box"}, {"無題", "無題-無題"},     {"舗装工", "舗装工-表層"},
    };
    TBoxItems boxes;
    for (const auto& [first, second] : albums)
        boxes.AddAnalizedAlbum(first, second);

    // The empty-named box comes from the 無題 row. The row with an empty first line adds nothing; if
    // it were taken, its second line would show up as a further sub-box in the last check.
    EXPECT_EQ(Names(boxes.GetItems()), (QStringList{"", "区画線工", "舗装工"}));
    const TBoxItem* paving = boxes.FindItem("舗装工");
    EXPECT_TRUE(paving->Exists());
    EXPECT_TRUE(paving->UseBox());
    EXPECT_EQ(Names(boxes.FindItem("舗装工", false)->GetChilds()), (QStringList{"表層", "路盤"}));
    const TBoxItem* lines = boxes.FindItem("区画線工");
    EXPECT_TRUE(lines->Exists());
    // An empty second line still makes the box exist, but gives it no sub-box and leaves UseBox
    // off.
    EXPECT_FALSE(lines->UseBox());
    EXPECT_EQ(lines->ChildCount(), 0);
    EXPECT_EQ(Names(boxes.FindItem("", false)->GetChilds()), QStringList{""});
}

} // namespace
