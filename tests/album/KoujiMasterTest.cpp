// The classification tree: its nodes, the trees built from the album program's
// Access masters (written here as real Jet 4 files), the kubun and koushu lines
// and the background import.

#include "album/UnitKoujiMaster.h"

#include "ClassificationMasters.h"
#include "TestSupport.h"
#include "platform/AccessDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

using masters::TTreeRow;
using testsupport::TempDir;

// "id name" and the children in parentheses, e.g. "1 root(2 a(4 c), 3 b)".
QString Describe(const TKoujiMasterItem* node) {
    // A builder that gives no tree returns a null pointer; writing it as "none" lets the tables
    // below state that outcome as an ordinary expected string.
    if (!node)
        return QStringLiteral("none");
    QString text = QString::number(node->Id()) + u' ' + node->Name();
    // Children appear in the order ListupChilds gives them, so the expected strings also check
    // sorting: ids 3 and 2 added in that order must read "2 b, 3 a".
    const TKoujiMasterItemArray children = node->ListupChilds();
    if (children.empty())
        return text;
    QStringList parts;
    for (const TKoujiMasterItem* child : children)
        parts << Describe(child);
    return text + u'(' + parts.join(QStringLiteral(", ")) + u')';
}

// Counts how many objects are alive, to show what a node frees.
class CountedData : public TKoujiMasterData {
public:
    explicit CountedData(int& alive) : FAlive(alive) { ++FAlive; }
    ~CountedData() override { --FAlive; }

private:
    // A reference to the test's own counter, which has to outlive the objects because the
    // destructor still writes to it.
    int& FAlive;
};

// Gives a node that hangs nowhere yet. The parent id is just passed to the constructor; the link
// itself comes from a later AddChild.
std::unique_ptr<TKoujiMasterItem> Node(int32_t id, int32_t parentId, const QString& name) {
    return std::make_unique<TKoujiMasterItem>(id, parentId, name);
}

TEST(KoujiMasterItemList, KeepsIdsSortedAndUnique) {
    // "again" has the id of a but is another object, which separates refusal by id from refusal of
    // the same pointer. The unique_ptrs own the nodes, the list gets raw pointers.
    auto a = Node(5, 0, "a"), b = Node(-2, 0, "b"), c = Node(9, 0, "c"), again = Node(5, 0, "again");
    TKoujiMasterItemList list;
    EXPECT_TRUE(list.Add(a.get()));
    EXPECT_TRUE(list.Add(b.get()));
    EXPECT_TRUE(list.Add(c.get()));
    EXPECT_FALSE(list.Add(again.get()));
    // Added as 5, -2, 9 and listed as -2, 5, 9: the order follows the signed id, not the order of
    // adding.
    EXPECT_EQ(list.Listup(), (TKoujiMasterItemArray{b.get(), a.get(), c.get()}));
    EXPECT_EQ(list.Find(9), c.get());
    // 6 falls between the stored 5 and 9, so a search that stops at the nearest id must still
    // compare it before answering.
    EXPECT_EQ(list.Find(6), nullptr);
    EXPECT_TRUE(list.Remove(a.get()));
    // With a gone no entry of id 5 is left, so there is nothing to remove and b and c remain.
    EXPECT_FALSE(list.Remove(again.get()));
    EXPECT_EQ(list.Count(), 2);

    TIDList ids;
    // Five values with 7 given twice leave four ids. The misses checked further down lie in the
    // gaps (-2, 1) and above the largest id (13).
    for (int32_t id : {7, -3, 7, 0, 12})
        ids.AddId(id);
    EXPECT_EQ(ids.Count(), 4);
    for (int32_t id : {-3, 0, 7, 12})
        EXPECT_TRUE(ids.HasId(id)) << id;
    for (int32_t id : {-2, 1, 13})
        EXPECT_FALSE(ids.HasId(id)) << id;
}

TEST(KoujiMasterItem, LinksChildrenOnlyWhereNoLoopArises) {
    auto root = Node(1, 0, "root");
    TKoujiMasterItem* top = root.get();
    auto a = Node(3, 1, "a"), b = Node(2, 1, "b"), c = Node(4, 3, "c");
    // Raw pointers are taken before linking, because a successful AddChild moves the node out of
    // its unique_ptr and leaves that empty.
    TKoujiMasterItem *nodeA = a.get(), *nodeB = b.get(), *nodeC = c.get();
    ASSERT_TRUE(top->AddChild(a));
    ASSERT_TRUE(top->AddChild(b));
    ASSERT_TRUE(nodeA->AddChild(c));
    EXPECT_EQ(Describe(top), "1 root(2 b, 3 a(4 c))");
    EXPECT_EQ(nodeC->Parent(), nodeA);
    // The level counts the steps up to the root: root 0, a 1, c 2.
    EXPECT_EQ(nodeC->Lebel(), 2);
    // IsParent accepts an ancestor at a distance too: top is the grandparent of c. The argument is
    // the supposed ancestor, so the reverse question is false.
    EXPECT_TRUE(nodeC->IsParent(top));
    EXPECT_FALSE(top->IsParent(nodeC));

    // Refused links leave the node with the caller.
    auto duplicate = Node(2, 1, "other b");
    // Refused because b already holds id 2 among the children of top, although this is a different
    // object with a different name.
    EXPECT_FALSE(top->AddChild(duplicate));
    EXPECT_TRUE(duplicate);
    auto lone = Node(7, 7, "lone");
    TKoujiMasterItem* loneRaw = lone.get();
    // The node is offered to itself, the shortest possible loop. Accepting it would make the node
    // its own owner.
    EXPECT_FALSE(loneRaw->AddChild(lone));
    EXPECT_TRUE(lone);
    // RemoveChild hands back a with its subtree still attached, so c is still below a. That is
    // what makes the next link a loop.
    std::unique_ptr<TKoujiMasterItem> takenA = top->RemoveChild(nodeA);
    ASSERT_TRUE(takenA);
    EXPECT_FALSE(nodeC->AddChild(takenA)); // below its own descendant
    EXPECT_TRUE(takenA);
    ASSERT_TRUE(top->AddChild(takenA));
    EXPECT_EQ(Describe(top), "1 root(2 b, 3 a(4 c))");
    // A node that hangs below another parent is not taken twice.
    std::unique_ptr<TKoujiMasterItem> alias(nodeC);
    // nodeA already owns c, so alias is a second owner of the same node. The refusal must leave
    // the pointer in alias for the release that follows; otherwise c would be freed twice.
    EXPECT_FALSE(nodeB->AddChild(alias));
    (void)alias.release();

    // Ownership passes to "removed" and the node becomes a root of its own: no parent, level 0.
    // Removing it a second time finds nothing and gives null.
    std::unique_ptr<TKoujiMasterItem> removed = nodeA->RemoveChild(nodeC);
    EXPECT_EQ(removed.get(), nodeC);
    EXPECT_EQ(nodeC->Parent(), nullptr);
    EXPECT_EQ(nodeC->Lebel(), 0);
    EXPECT_EQ(nodeA->RemoveChild(nodeC), nullptr);
}

TEST(KoujiMasterItem, OwnsItsObjectsAndChildren) {
    // Declared outside the block so that it can still be read after root and all it owns have been
    // destroyed.
    int alive = 0;
    {
        auto root = Node(1, 0, "root");
        auto child = Node(2, 1, "child");
        TKoujiMasterItem* kept = child.get();
        ASSERT_TRUE(root->AddChild(child));
        auto first = std::make_unique<CountedData>(alive);
        TKoujiMasterData* firstRaw = first.get();
        EXPECT_TRUE(root->AddData(std::move(first)));
        // The same object offered again stays attached once.
        EXPECT_FALSE(root->AddData(std::unique_ptr<TKoujiMasterData>(firstRaw)));
        EXPECT_TRUE(kept->AddData(std::make_unique<CountedData>(alive)));
        EXPECT_TRUE(kept->AddData(std::make_unique<CountedData>(alive)));
        // One object on root and two on kept. A count of 3 also shows that the refused second
        // offer did not free the object root already holds.
        EXPECT_EQ(alive, 3);
        EXPECT_EQ(root->DataCount(), 1);
        // The node's own object is not counted: root has one, its child two, and the result is 2.
        // The false flag limits the count to direct children, as the walk test further down shows.
        EXPECT_EQ(TKoujiMasterUtils::CalcChildsDataCount(root.get(), false), 2);

        std::unique_ptr<TKoujiMasterData> back = root->RemoveData(firstRaw);
        EXPECT_EQ(back.get(), firstRaw);
        EXPECT_EQ(alive, 3); // handed back, not freed
        back.reset();
        EXPECT_EQ(alive, 2);
        EXPECT_TRUE(root->AddData(std::make_unique<CountedData>(alive)));
        // Unlike the count, ClearDatas does include the node it is given. With false it stops
        // there, so root's new object goes (3 to 2) and the child's two stay.
        TKoujiMasterUtils::ClearDatas(root.get(), false);
        EXPECT_EQ(alive, 2);
        EXPECT_FALSE(root->HasData());
        EXPECT_TRUE(kept->HasData());
    }
    // The last two objects were attached to the child. They are freed through the chain root,
    // child, objects when root leaves the block.
    EXPECT_EQ(alive, 0);
}

QString RunTool(const QString& tool, const QStringList& args) {
    QProcess process;
    // The arguments go to the program as a list without a shell, so paths with spaces or Japanese
    // letters need no quoting.
    process.start(QStandardPaths::findExecutable(tool), args);
    // Waits up to 30 seconds and does not look at the result. A tool that fails to start or writes
    // nothing gives an empty string, which the comparison in the test then reports.
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The fixtures as the mdbtools commands see them: the album program's tables
// with their Japanese names and values.
TEST(KoujiMaster, FixturesReadWithTheMdbToolsCommands) {
    // GTEST_SKIP returns from the test, so without the tools no fixture is written and nothing is
    // compared.
    if (QStandardPaths::findExecutable("mdb-tables").isEmpty() ||
        QStandardPaths::findExecutable("mdb-export").isEmpty())
        GTEST_SKIP() << "mdbtools commands are not installed (scripts/setup installs them)";
    TempDir dir;
    masters::WriteKoujiMaster(dir.Path(), {{1, 0, "国道1号"}, {2, 1, "写真区分 A"}});
    // The empty QVariant writes a null parent id. The export must show it as nothing between two
    // commas, unlike the 0 of the other master.
    masters::WriteEizenMaster(dir.Path(), {{1, QVariant(), "営繕"}});
    masters::WriteKubunMaster(dir.Path(), {{3, 10, "着手前及び完成写真"}});
    masters::WriteKoushuMaster(dir.Path(), {{0, 0, 100}}, {{100, "道路改良", "道路土工", "掘削工"}});
    // Each file with the exact output expected for it: one table name per line, each ending in a
    // newline, which is why 工種.mdb has two.
    const std::pair<QString, QString> tables[] = {
        {"KOUJIMASTER.MDB", "KOUJIMASTER\n"},
        {"建築.MDB", "営繕撮影対象\n"},
        {"分類.MDB", "tMaster3\n"},
        {"工種.mdb", "tFolder1\nqFolder\n"},
    };
    for (const auto& [file, names] : tables)
        EXPECT_EQ(RunTool("mdb-tables", {"-1", dir.File(file)}).toStdString(), names.toStdString());
    // The rows above give three values, yet the export has a fourth column running 0, 1: the
    // fixture writer numbers the rows itself.
    EXPECT_EQ(RunTool("mdb-export", {dir.File("KOUJIMASTER.MDB"), "KOUJIMASTER"}).toStdString(),
              "項目ＩＤ,親ＩＤ,名称,表示順\n1,0,\"国道1号\",0\n2,1,\"写真区分 A\",1\n");
    EXPECT_EQ(RunTool("mdb-export", {dir.File("建築.MDB"), "営繕撮影対象"}).toStdString(),
              "項目ＩＤ,親ＩＤ,名称,表示順\n1,,\"営繕\",0\n");
}

TEST(KoujiMaster, TreesOfTheBookShelfMaster) {
    struct Case {
        const char* what;
        QList<TTreeRow> rows;
        QString rootName;
        bool eizen = false;
        bool onlyOneChild = false;
        QString tree;
    };
    // Id 3 is written before id 2, so the expected tree shows that children are sorted by id and
    // not kept in row order.
    const QList<TTreeRow> basic{{1, 0, "工事名"}, {3, 1, "施工状況"}, {2, 1, "着手前"}, {4, 3, "掘削工"}};
    // Five levels below the root, each in one of two id orders.
    const QList<TTreeRow> deep{{1, 0, "R"},  {2, 1, "L1"}, {3, 2, "L2"},
                               {4, 3, "L3"}, {5, 4, "L4"}, {6, 5, "L5"}};
    // Here ids fall as the depth grows: row 2 names parent 3, which names parent 4, and so on.
    // Going through the ids in rising order meets a child before its parent, so neither the
    // linking nor the level limit may rely on the parent being placed first.
    const QList<TTreeRow> deepReversed{{1, 0, "R"},  {6, 1, "L1"}, {5, 6, "L2"},
                                       {4, 5, "L3"}, {3, 4, "L4"}, {2, 3, "L5"}};
    // Rows that cannot be reached from id 1 drop out together with all below them: orphans, loops,
    // and nodes that are their own parent. With the building works flag L3 is the last level kept,
    // and with the one-child flag just the lowest id under the root stays (3, not 5 or 9) along
    // with its own subtree.
    const Case cases[] = {
        {"names from the master", basic, "", false, false, "1 工事名(2 着手前, 3 施工状況(4 掘削工))"},
        {"the root named by the caller", basic, "新しい工事", false, false,
         "1 新しい工事(2 着手前, 3 施工状況(4 掘削工))"},
        {"no row of id 1", {{2, 1, "a"}, {3, 2, "b"}}, "", false, false, "none"},
        {"the first row of an id wins",
         {{1, 0, "R"}, {2, 1, "first"}, {2, 1, "second"}},
         "",
         false,
         false,
         "1 R(2 first)"},
        {"a parent id naming no row",
         {{1, 0, "R"}, {2, 1, "kept"}, {3, 99, "orphan"}, {4, 3, "below orphan"}},
         "",
         false,
         false,
         "1 R(2 kept)"},
        {"a null parent id", {{1, 0, "R"}, {2, QVariant(), "no parent"}}, "", false, false, "1 R"},
        {"a node that is its own parent",
         {{1, 0, "R"}, {2, 2, "self"}, {3, 2, "below self"}},
         "",
         false,
         false,
         "1 R"},
        {"parents forming a loop",
         {{1, 0, "R"}, {2, 3, "x"}, {3, 4, "y"}, {4, 2, "z"}, {5, 3, "below"}, {6, 1, "ok"}},
         "",
         false,
         false,
         "1 R(6 ok)"},
        {"the root's own parent id is ignored", {{1, 2, "R"}, {2, 1, "a"}}, "", false, false, "1 R(2 a)"},
        {"building works keep three levels", deep, "", true, false, "1 R(2 L1(3 L2(4 L3)))"},
        {"whatever the id order", deepReversed, "", true, false, "1 R(6 L1(5 L2(4 L3)))"},
        {"other koujis keep every level", deepReversed, "", false, false,
         "1 R(6 L1(5 L2(4 L3(3 L4(2 L5)))))"},
        {"only the first child in id order",
         {{1, 0, "R"},
          {5, 1, "five"},
          {3, 1, "three"},
          {9, 1, "nine"},
          {7, 3, "under three"},
          {8, 5, "under five"}},
         "",
         false,
         true,
         "1 R(3 three(7 under three))"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one folder, so each write has to replace the master of the case before
        // it.
        masters::WriteKoujiMaster(dir.Path(), c.rows);
        const auto root = TKoujiMasterUtils::CreateKoujiMasterRoot(dir.Path(), c.rootName, false, c.eizen,
                                                                   c.onlyOneChild, nullptr);
        // Compared as std::string so that a mismatch is printed as readable text.
        EXPECT_EQ(Describe(root.get()).toStdString(), c.tree.toStdString());
    }
}

TEST(KoujiMaster, NodesOfAMasterAreSelectedAndCarryTheirIds) {
    TempDir dir;
    masters::WriteKoujiMaster(dir.Path(), {{1, 0, "R"}, {2, 1, "a"}, {3, 2, "b"}});
    const auto root = TKoujiMasterUtils::CreateKoujiMasterRoot(dir.Path(), "", false, false, false, nullptr);
    ASSERT_TRUE(root);
    // GetChild goes by position, not by id: the first child of the root is node 2, and the first
    // child of that is node 3. The pointer is borrowed and lives as long as root.
    const TKoujiMasterItem* b = root->GetChild(0)->GetChild(0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->ParentId(), 2);
    // Both numbers are 2 for different reasons: ParentId is the id of a, while the level is the
    // distance from the root.
    EXPECT_EQ(b->Lebel(), 2);
    EXPECT_TRUE(root->Selected());
    EXPECT_TRUE(b->Selected());
    EXPECT_FALSE(b->NoUse());
}

TEST(KoujiMaster, BuildingWorksMasterHasNoLimits) {
    TempDir dir;
    // The chain 1, 2, 4, 5, 6, 7 goes five levels below the root, past the three levels that
    // CreateKoujiMasterRoot keeps for building works.
    masters::WriteEizenMaster(
        dir.Path(),
        {{1, 0, "営繕"}, {2, 1, "建築"}, {3, 1, "電気"}, {4, 2, "A"}, {5, 4, "B"}, {6, 5, "C"}, {7, 6, "D"}});
    const auto root = TKoujiMasterUtils::CreateEizenKoujiMaster(dir.Path(), "営繕工事", false, nullptr);
    EXPECT_EQ(Describe(root.get()).toStdString(), "1 営繕工事(2 建築(4 A(5 B(6 C(7 D)))), 3 電気)");
}

TEST(KoujiMaster, MissingMastersGiveNoTreeAndBrokenOnesRaise) {
    TempDir dir;
    const QString empty = dir.File("empty");
    QDir().mkpath(empty);
    // A valid master with no rows, so there is no row of id 1 to start from. This is a different
    // case from a folder without the file.
    masters::WriteKoujiMaster(empty, {});
    const QString noFile = dir.File("nofile");
    QDir().mkpath(noFile);
    // Four ways of having no master, all answered with a null pointer and not an exception: no
    // folder, no file, no rows, and no file for the building works.
    EXPECT_FALSE(
        TKoujiMasterUtils::CreateKoujiMasterRoot(dir.File("missing"), "", true, false, false, nullptr));
    EXPECT_FALSE(TKoujiMasterUtils::CreateKoujiMasterRoot(noFile, "", true, false, false, nullptr));
    EXPECT_FALSE(TKoujiMasterUtils::CreateKoujiMasterRoot(empty, "", true, false, false, nullptr));
    EXPECT_FALSE(TKoujiMasterUtils::CreateEizenKoujiMaster(noFile, "", true, nullptr));

    // The bookshelf's file holding another table, and one that is no database.
    const QString otherTable = dir.File("other");
    QDir().mkpath(otherTable);
    masters::WriteEizenMaster(otherTable, {{1, 0, "R"}});
    // The file stays a readable database under the expected name, so the error has to come from
    // the table that is not in it.
    QFile::rename(otherTable + "/建築.MDB", otherTable + "/KOUJIMASTER.MDB");
    EXPECT_THROW(TKoujiMasterUtils::CreateKoujiMasterRoot(otherTable, "", true, false, false, nullptr),
                 EAccessDatabaseError);
    const QString garbage = dir.File("garbage");
    QDir().mkpath(garbage);
    // 4096 * 3 equal bytes: the file exists and is not empty, so its content is what makes the
    // read fail.
    testsupport::WriteFileBytes(garbage + "/KOUJIMASTER.MDB", QByteArray(4096 * 3, '\x5a'));
    EXPECT_THROW(TKoujiMasterUtils::CreateKoujiMasterRoot(garbage, "", true, false, false, nullptr),
                 EAccessDatabaseError);
}

TEST(KoujiMaster, ProgressReportsEachPercentOnceAndCanStop) {
    TempDir dir;
    // Rows 1 to 450 make 449 children of the root. That is more than four rows per percent, so
    // reporting after each row would repeat values.
    QList<TTreeRow> rows{{1, 0, "R"}};
    for (int id = 2; id <= 450; ++id)
        rows << TTreeRow{id, 1, QStringLiteral("分類%1").arg(id)};
    masters::WriteKoujiMaster(dir.Path(), rows);

    QList<int> reported;
    const auto root = TKoujiMasterUtils::CreateKoujiMasterRoot(
        dir.Path(), "", true, false, false, [&](int progress, bool&) { reported << progress; });
    ASSERT_TRUE(root);
    EXPECT_EQ(root->ChildCount(), 449);
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.front(), 0);
    EXPECT_EQ(reported.back(), 100);
    // 0 to 100 are 101 values. Together with the sorted order and the absence of equal neighbours
    // this proves that no percent is skipped or doubled.
    EXPECT_EQ(reported.size(), 101);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(std::adjacent_find(reported.begin(), reported.end()), reported.end());

    int calls = 0;
    const auto stopped = TKoujiMasterUtils::CreateKoujiMasterRoot(dir.Path(), "", true, false, false,
                                                                  [&](int progress, bool& goOn) {
                                                                      ++calls;
                                                                      // The flag stays true for 0 to 49 and turns false at
                                                                      // 50, which is the 51st call. No further call may
                                                                      // follow, and the half-built tree is dropped in
                                                                      // favour of a null pointer.
                                                                      goOn = progress < 50;
                                                                  });
    EXPECT_FALSE(stopped);
    EXPECT_EQ(calls, 51);
}

TEST(KoujiMaster, KubunNamesOfTheStandardsGroup) {
    TempDir dir;
    // Each row holds a group, an order number and a name. Within group 3 the names come out by
    // order number (10, 20, 30), and of the two rows numbered 20 the first one written wins.
    masters::WriteKubunMaster(dir.Path(), {{3, 20, "施工状況写真"},
                                           {3, 10, "着手前及び完成写真"},
                                           {1, 10, "農水の着手前"},
                                           {4, 5, "NEXCOの区分"},
                                           {3, 20, "二つ目の20"},
                                           {3, 30, "品質管理写真"}});
    struct Case {
        int32_t referenceNumber;
        QStringList names;
    };
    // The reference number is first turned into a group: 70 and 306 lead to group 1, 801 and 90 to
    // group 4, and the others here to group 3.
    const Case cases[] = {
        {72, {"着手前及び完成写真", "施工状況写真", "品質管理写真"}}, // not in the table: group 3
        {25, {"着手前及び完成写真", "施工状況写真", "品質管理写真"}},
        {70, {"農水の着手前"}},
        {306, {"農水の着手前"}},
        {801, {"NEXCOの区分"}},
        {90, {"NEXCOの区分"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.referenceNumber);
        EXPECT_EQ(TKoujiMasterUtils::GetKubunLines(dir.Path(), c.referenceNumber, nullptr), c.names);
    }
    EXPECT_TRUE(TKoujiMasterUtils::GetKubunLines(dir.File("missing"), 25, nullptr).isEmpty());
}

// The album program's master keeps "qFolder" as a table or as a saved query
// over a table of its own: the lines are the same.
TEST(KoujiMaster, KoushuLinesOfTheStandardsKind) {
    for (const bool asQuery : {false, true}) {
        SCOPED_TRACE(asQuery ? "qFolder a saved query" : "qFolder a table");
        TempDir dir;
        // The first list ties a kind to codes, the second gives each code its three names. Lines
        // follow the order of the second list and keep its duplicates: kind 0 has codes 100 and
        // 101, so reference 25 gives the 101 line and then the 100 line twice. Code 555 belongs to
        // no kind and does not appear.
        masters::WriteKoushuMaster(
            dir.Path(), {{0, 0, 100}, {3, 0, 300}, {8, 1, 801}, {8, 3, 803}, {9, 0, 900}, {0, 0, 101}},
            {{101, "道路改良", "道路土工", "掘削工"},
             {300, "農地造成", "整地", "\"引用\"付き"},
             {100, "河川", "築堤", "盛土"},
             {801, "NEXCO旧", "土工", "切土"},
             {803, "NEXCO新", "土工", "盛土"},
             {900, "首都高", "橋梁", "架設"},
             {100, "河川", "築堤", "盛土"},
             {555, "どこにもない", "", ""}},
            asQuery);
        struct Case {
            int32_t referenceNumber;
            QStringList lines;
        };
        // Reference numbers are not the codes of the table, even where they look alike: 801 gives
        // the line of code 803, while 90 gives that of code 801. Quotes inside a name are doubled
        // and the whole name is quoted again.
        const Case cases[] = {
            {25, {R"("道路改良","道路土工","掘削工")", R"("河川","築堤","盛土")", R"("河川","築堤","盛土")"}},
            {73, {R"("農地造成","整地","""引用""付き")"}},
            {90, {R"("NEXCO旧","土工","切土")"}},
            {801, {R"("NEXCO新","土工","盛土")"}},
            {304, {R"("首都高","橋梁","架設")"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.referenceNumber);
            EXPECT_EQ(TKoujiMasterUtils::GetKoushuCsvLines(dir.Path(), c.referenceNumber, nullptr), c.lines);
        }
        EXPECT_TRUE(TKoujiMasterUtils::GetKoushuCsvLines(dir.File("missing"), 25, nullptr).isEmpty());

        // The progress starts again at 0 for the second table.
        QList<int> reported;
        TKoujiMasterUtils::GetKoushuCsvLines(dir.Path(), 25,
                                             [&](int progress, bool&) { reported << progress; });
        EXPECT_EQ(reported.count(0), 0); // 1 of 6 rows is already 17 percent
        // Each of the two tables, with 6 and 8 rows, ends with its own 100.
        EXPECT_EQ(reported.count(100), 2);
        EXPECT_EQ(reported.first(), 17);
        // The value right after the first 100 belongs to the second table: 1 of 8 rows is 12.5
        // percent, rounded up to 13.
        EXPECT_EQ(reported[reported.indexOf(100) + 1], 13);
    }
}

TEST(KoujiMaster, KoushuLinesRefuseTheGeneralStandardsAndGroupingQueries) {
    TempDir dir;
    struct Case {
        int32_t referenceNumber;
        int ordinal;
    };
    // Raised before any file is looked at: the folder does not even exist.
    for (const Case& c : {Case{9, 1}, Case{76, 2}, Case{0, 0}}) {
        SCOPED_TRACE(c.referenceNumber);
        try {
            TKoujiMasterUtils::GetKoushuCsvLines(dir.File("missing"), c.referenceNumber, nullptr);
            // Reached when the call returns normally, which would otherwise let the test pass
            // without checking anything.
            ADD_FAILURE() << "no error";
        } catch (const TKoujiMasterUtils::EInnerError& e) {
            // The message carries the ordinal of the kind, not the reference number: 76 must give
            // "(2)".
            EXPECT_EQ(e.Message(), QStringLiteral("not support Ostrabel Kijun Type.(%1)").arg(c.ordinal));
        }
    }
    // A saved query of a kind the reader does not evaluate names itself.
    testsupport::TJetDatabaseWriter writer;
    writer.AddTable(
        {"tFolder1",
         {{"type1", testsupport::TJetColumnType::Long}, {"code1", testsupport::TJetColumnType::Long}},
         {{0, 100}}});
    // The query collapses rows by code1 and takes First(type1) of each group, so its rows cannot
    // be read straight from tFolder1. Refusing it avoids returning wrong lines.
    writer.AddQuery("qFolder", {{0, 1, {}, {}, {}},
                                {5, 0, {}, "tFolder1", {}},
                                {6, 0, "code1", {}, {}},
                                {6, 0, "First(type1)", "Folder1", {}},
                                {9, 0, "code1", {}, {}}});
    writer.Save(dir.File("工種.mdb"));
    try {
        TKoujiMasterUtils::GetKoushuCsvLines(dir.Path(), 25, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const EAccessDatabaseError& e) {
        // The message names both the query and the file, so the reader of the error can tell which
        // master has to be changed.
        EXPECT_EQ(e.Message(), "query qFolder cannot be read: it groups rows.(" + dir.File("工種.mdb") + ")");
    }
}

TEST(KoujiMaster, WalksOverChecksAndObjects) {
    auto root = Node(1, 0, "R");
    int alive = 0;
    // R(2 a(4 c*, 5 d), 3 b*(6 e*)) with * selected; c and e carry objects.
    auto a = Node(2, 1, "a"), b = Node(3, 1, "b"), c = Node(4, 2, "c"), d = Node(5, 2, "d"),
         e = Node(6, 3, "e");
    TKoujiMasterItem *nodeA = a.get(), *nodeB = b.get(), *nodeC = c.get(), *nodeE = e.get();
    // Nodes built by hand start unselected, unlike those read from a master, so a, d and the root
    // stay unchecked here.
    nodeB->SetSelected(true);
    nodeC->SetSelected(true);
    nodeE->SetSelected(true);
    // The order matters little to the result, but each link empties its unique_ptr, which is why
    // the later calls go through nodeA and nodeB.
    ASSERT_TRUE(root->AddChild(a) && root->AddChild(b) && nodeA->AddChild(c) && nodeA->AddChild(d) &&
                nodeB->AddChild(e));
    nodeC->AddData(std::make_unique<CountedData>(alive));
    nodeE->AddData(std::make_unique<CountedData>(alive));
    nodeE->AddData(std::make_unique<CountedData>(alive));

    TKoujiMasterItemArray list;
    // False looks at direct children alone: a is not selected, and b does not count because its
    // own child e is.
    EXPECT_EQ(TKoujiMasterUtils::ListupNeedCreateChilds(root.get(), list, false),
              0); // b has a selected child
    // True goes down the whole tree. A selected node counts when nothing selected lies below it,
    // so c and e are listed and b is passed over.
    EXPECT_EQ(TKoujiMasterUtils::ListupNeedCreateChilds(root.get(), list, true), 2);
    EXPECT_EQ(list, (TKoujiMasterItemArray{nodeC, nodeE}));
    EXPECT_EQ(TKoujiMasterUtils::CalcNeedCreateChilds(nodeA, false), 1);
    EXPECT_EQ(TKoujiMasterUtils::CalcNeedCreateChilds(nullptr, true), 0);

    // Emptied so that what it holds next comes from the following walk alone.
    list.clear();
    EXPECT_EQ(TKoujiMasterUtils::ListupHasDataChilds(root.get(), list, true), 2);
    EXPECT_EQ(list, (TKoujiMasterItemArray{nodeC, nodeE}));
    // The direct children a and b carry no objects themselves; those hang one level lower, on c
    // and e.
    EXPECT_EQ(TKoujiMasterUtils::ListupHasDataChilds(root.get(), list, false), 0);
    EXPECT_EQ(TKoujiMasterUtils::CalcChildsDataCount(root.get(), true), 3);
    EXPECT_EQ(TKoujiMasterUtils::CalcChildsDataCount(root.get(), false), 0);
    // Frees the single object of c and leaves the two of e, hence 2.
    TKoujiMasterUtils::ClearDatas(nodeA, true);
    EXPECT_EQ(alive, 2);
    TKoujiMasterUtils::ClearDatas(root.get(), true);
    EXPECT_EQ(alive, 0);

    // The path runs from below the root down to the node itself. The root's name is left out, so
    // asking for the root gives an empty list, the same as for null.
    EXPECT_EQ(TKoujiMasterUtils::ExtractInfoArray(nodeC), (QStringList{"a", "c"}));
    EXPECT_EQ(TKoujiMasterUtils::ExtractInfoArray(root.get()), QStringList());
    EXPECT_EQ(TKoujiMasterUtils::ExtractInfoArray(nullptr), QStringList());
}

TEST(KoujiMaster, TitlesOfTheClassificationColumns) {
    struct Case {
        bool eizen;
        QString title;
        int index;
    };
    // The flag picks the set of titles, so 工種 is 2 for ordinary works and 0 for building works,
    // where it shares its index with 工事種目. Titles must match exactly: the full-width dash in
    // 写真－大分類 gives -1.
    const Case cases[] = {
        {false, "写真-大分類", 0}, {false, "写真区分", 1},
        {false, "工種", 2},        {false, "種別", 3},
        {false, "細別", 4},        {false, "写真タイトル", 5},
        {false, "工事種目", -1},   {false, "写真－大分類", -1},
        {true, "工事種目", 0},     {true, "工種", 0},
        {true, "施工状況", 1},     {true, "詳細", 2},
        {true, "写真区分", -1},    {true, "", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKoujiMasterUtils::TitleToInfoIndex(c.eizen, c.title), c.index)
            << c.eizen << ' ' << c.title.toStdString();
}

// --- the background import ---------------------------------------------------

struct Reports {
    // Both lists grow together, so the same index in each belongs to one report.
    QList<TKoujiMasterImporter::TCallbackType> types;
    QList<int> progress;
};

// Runs the importer as a real thread; the reports arrive on this (the UI) thread.
void RunImporter(TKoujiMasterImporter& importer, Reports& reports,
                 const std::function<void(TKoujiMasterImporter::TCallbackType, int)>& onReport = nullptr) {
    // The callback holds references to reports and onReport, so it must not be called after this
    // function has returned.
    importer.SetCallback([&](QObject* sender, TKoujiMasterImporter::TCallbackType type, int progress) {
        EXPECT_EQ(sender, &importer);
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        reports.types << type;
        reports.progress << progress;
        if (onReport)
            onReport(type, progress);
    });
    // A failed ASSERT leaves just this helper; the calling test goes on with whatever reports were
    // collected.
    ASSERT_TRUE(testsupport::RunToEnd(importer));
}

TEST(KoujiMasterImporter, BuildsTheTreeInTheBackground) {
    using T = TKoujiMasterImporter::TCallbackType;
    TempDir dir;
    QList<TTreeRow> rows{{1, 0, "R"}};
    // Half the id as parent makes a binary tree: 2 and 3 hang below 1, 4 and 5 below 2, 8 and 9
    // below 4.
    for (int id = 2; id <= 300; ++id)
        rows << TTreeRow{id, id / 2, QStringLiteral("分類%1").arg(id)};
    masters::WriteKoujiMaster(dir.Path(), rows);

    TKoujiMasterImporter importer;
    importer.SetBookShelfFolderPath(dir.Path());
    importer.SetKoujiName("国道1号");
    // Limits the tree to three levels below the root. Ids 8 to 15 are the last level kept, so the
    // expected text ends at 8 to 11 under node 2.
    importer.SetIsEizenKouji(true);
    Reports reports;
    RunImporter(importer, reports);
    ASSERT_GE(reports.types.size(), 3);
    EXPECT_EQ(reports.types.front(), T::kmiStarted);
    EXPECT_EQ(reports.types.back(), T::kmiFinished);
    // One start and one finish, with all reports between them being progress.
    EXPECT_EQ(reports.types.count(T::kmiInterim), reports.types.size() - 2);
    // Ownership moves to the caller, so a second call has nothing left to give and returns null.
    const std::unique_ptr<TKoujiMasterItem> root = importer.ReleaseResult();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Name(), "国道1号");
    EXPECT_EQ(Describe(root->GetChild(0)).toStdString(),
              "2 分類2(4 分類4(8 分類8, 9 分類9), 5 分類5(10 分類10, 11 分類11))");
    EXPECT_FALSE(importer.ReleaseResult());
}

TEST(KoujiMasterImporter, StoppedFailedAndMissingFolders) {
    using T = TKoujiMasterImporter::TCallbackType;
    TempDir dir;
    QList<TTreeRow> rows{{1, 0, "R"}};
    for (int id = 2; id <= 300; ++id)
        rows << TTreeRow{id, 1, QStringLiteral("分類%1").arg(id)};
    masters::WriteKoujiMaster(dir.Path(), rows);
    {
        TKoujiMasterImporter importer;
        importer.SetBookShelfFolderPath(dir.Path());
        Reports reports;
        RunImporter(importer, reports, [&](T type, int progress) {
            // Terminate is called from inside the report of 10 percent, in the UI thread, while
            // the import is still under way.
            if (type == T::kmiInterim && progress >= 10)
                importer.Terminate();
        });
        EXPECT_EQ(reports.types.back(), T::kmiAborted);
        // The stop has to take effect before the next percent, so 11 may not turn up. The closing
        // kmiAborted report does not carry 10 either, or the count would be 2.
        EXPECT_EQ(reports.progress.count(10), 1);
        EXPECT_FALSE(reports.progress.contains(11));
        EXPECT_FALSE(importer.ReleaseResult());
    }
    {
        const QString broken = dir.File("broken");
        QDir().mkpath(broken);
        testsupport::WriteFileBytes(broken + "/KOUJIMASTER.MDB", "not a database");
        TKoujiMasterImporter importer;
        importer.SetBookShelfFolderPath(broken);
        Reports reports;
        RunImporter(importer, reports);
        // The start is reported before the master is opened, so a broken file shows as a start
        // followed by a failure. The message is the exception's class name, " raised : " and its
        // own text.
        EXPECT_EQ(reports.types, (QList<T>{T::kmiStarted, T::kmiFailed}));
        EXPECT_FALSE(importer.ReleaseResult());
        EXPECT_EQ(importer.FailedMessage(), "EAccessDatabaseError raised : cannot open Access database.(" +
                                                broken + "/KOUJIMASTER.MDB)");
    }
    const std::pair<QString, QString> folders[] = {
        {QString(), "EInnerError raised : BookShelfFolderPath is empty."},
        {dir.File("missing"), "EInnerError raised : BookShelfFolderPath is not exists."},
    };
    for (const auto& [path, message] : folders) {
        SCOPED_TRACE(path.toStdString());
        TKoujiMasterImporter importer;
        importer.SetBookShelfFolderPath(path);
        Reports reports;
        RunImporter(importer, reports);
        // The folder is checked before the start is reported. No callback comes at all in these
        // cases, and FailedMessage is where the caller learns the reason.
        EXPECT_TRUE(reports.types.isEmpty());
        EXPECT_EQ(importer.FailedMessage(), message);
    }
    {
        // A bookshelf without a master: finished, without a tree.
        const QString bare = dir.File("bare");
        QDir().mkpath(bare);
        TKoujiMasterImporter importer;
        importer.SetBookShelfFolderPath(bare);
        Reports reports;
        RunImporter(importer, reports);
        // A missing master is not a failure: no progress is reported, and the caller has to test
        // the released result for null even after kmiFinished.
        EXPECT_EQ(reports.types, (QList<T>{T::kmiStarted, T::kmiFinished}));
        EXPECT_FALSE(importer.ReleaseResult());
    }
}

} // namespace
