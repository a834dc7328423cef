// Reading Access tables through libmdb, on files written by the test's own Jet 4
// writer and checked with the mdbtools commands as well.

#include "platform/AccessDatabase.h"

#include "JetDatabaseWriter.h"
#include "TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;
using testsupport::TJetColumnType;
using testsupport::TJetDatabaseWriter;
using testsupport::TJetRow;
using testsupport::TJetTable;

// A table of every column kind the masters use: Japanese column names with
// full-width letters, a text that compresses ("H24"), one that must not (U+3000
// has a zero low byte), mixed text, nulls, and enough rows for several pages.
TJetTable SampleTable(int rowCount) {
    // ReadAll and Expected rely on the order of these five columns, so a column added or moved
    // here has to be changed there too.
    TJetTable table{"KOUJIMASTER",
                    {{"項目ＩＤ", TJetColumnType::Long},
                     {"親ＩＤ", TJetColumnType::Long},
                     {"名称", TJetColumnType::Text},
                     {"順序", TJetColumnType::Integer},
                     {"備考", TJetColumnType::Text}},
                    {}};
    for (int i = 1; i <= rowCount; ++i) {
        // The remainder of i by 3 picks the form of the name: row 1 gets the one with U+3000, row
        // 2 is "plain 2" and row 3 is "H3 工事".
        const QString name = i % 3 == 0   ? QStringLiteral("H%1 工事").arg(i)
                             : i % 3 == 1 ? QStringLiteral("写真区分\u3000%1").arg(i)
                                          : QStringLiteral("plain %1").arg(i);
        // Row 1 has a null parent and the others i / 2, so row 5 gets 2. The order is negative to
        // cover the sign, and -i has to fit the 16 bits of a Jet Integer. The note is null in the
        // odd rows.
        table.Rows << TJetRow{i, i == 1 ? QVariant() : QVariant(i / 2), name, -i,
                              i % 2 ? QVariant() : "備考"};
    }
    return table;
}

// The struct has no place for null: a null number is kept as 0 and a null text as an empty one, on
// both sides of the comparison.
struct ReadRow {
    int32_t id;
    int32_t parent;
    QString name;
    int32_t order;
    QString note;
    bool operator==(const ReadRow&) const = default;
};

// Next has to succeed before a value is read, since a newly opened table has no current row. The
// table is left at its end afterwards.
std::vector<ReadRow> ReadAll(TAccessTable& table) {
    std::vector<ReadRow> rows;
    while (table.Next())
        rows.push_back({table.AsInteger("項目ＩＤ"), table.AsInteger("親ＩＤ"), table.AsString("名称"),
                        table.AsInteger("順序"), table.AsString("備考")});
    return rows;
}

// A null QVariant converts to 0 and to an empty text, so this is also what the reader is expected
// to return for null values. Row 1 becomes parent 0 with an empty note.
std::vector<ReadRow> Expected(const TJetTable& table) {
    std::vector<ReadRow> rows;
    for (const TJetRow& row : table.Rows)
        rows.push_back(
            {row[0].toInt(), row[1].toInt(), row[2].toString(), row[3].toInt(), row[4].toString()});
    return rows;
}

QString RunMdbTool(const QString& tool, const QStringList& args) {
    QProcess process;
    process.start(tool, args);
    // A tool that does not start, runs longer than 30 seconds or ends with an error code gives a
    // text in angle brackets. The comparison in the test then fails and shows what the tool wrote
    // to its error output.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(tool, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The same rows are written once with compressed and once without compressed text, and have to
// read back the same both ways.
TEST(AccessDatabase, ReadsEveryRowOfATableInOrder) {
    TempDir dir;
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compressed text" : "plain text");
        const TJetTable sample = SampleTable(400);
        TJetDatabaseWriter writer;
        writer.SetCompressText(compress);
        // The empty table comes first in the file, so opening the table after it also shows that
        // one without rows does not disturb the search.
        writer.AddTable({"空の表", {{"code1", TJetColumnType::Long}}, {}});
        writer.AddTable(sample);
        const QString path = dir.File(compress ? "compressed.mdb" : "plain.mdb");
        writer.Save(path);

        const auto database = OpenAccessDatabase(path);
        const auto table = database->OpenTable("koujimaster"); // names compare without regard to case
        // The count is available before the first Next, while no row is current yet.
        EXPECT_EQ(table->RecordCount(), 400);
        EXPECT_EQ(ReadAll(*table), Expected(sample));
        // ReadAll has already met the end once; a further Next must go on returning false rather
        // than start over.
        EXPECT_FALSE(table->Next());

        const auto empty = database->OpenTable("空の表");
        EXPECT_EQ(empty->RecordCount(), 0);
        EXPECT_FALSE(empty->Next());
    }
}

// Two tables opened from one database object must each keep their own place. If they shared a page
// buffer or a position, reading one would spoil the next row of the other.
TEST(AccessDatabase, TablesOfOneDatabaseAreWalkedIndependently) {
    TempDir dir;
    TJetDatabaseWriter writer;
    const TJetTable first = SampleTable(300);
    // The tables differ in length, 300 and 200 rows, so the first is still being read long after
    // the second has ended.
    TJetTable second = SampleTable(200);
    second.Name = "営繕撮影対象";
    writer.AddTable(first);
    writer.AddTable(second);
    writer.Save(dir.File("two.mdb"));

    const auto database = OpenAccessDatabase(dir.File("two.mdb"));
    const auto a = database->OpenTable("KOUJIMASTER");
    const auto b = database->OpenTable("営繕撮影対象");
    std::vector<ReadRow> rowsA;
    std::vector<ReadRow> rowsB;
    // Each step reads one row of each, so their pages alternate.
    for (bool moreA = true, moreB = true; moreA || moreB;) {
        // The flag is tested before Next is called, so a table that has ended is not asked again.
        // The loop runs until both flags are false.
        if ((moreA = moreA && a->Next()))
            rowsA.push_back({a->AsInteger("項目ＩＤ"), a->AsInteger("親ＩＤ"), a->AsString("名称"),
                             a->AsInteger("順序"), a->AsString("備考")});
        if ((moreB = moreB && b->Next()))
            rowsB.push_back({b->AsInteger("項目ＩＤ"), b->AsInteger("親ＩＤ"), b->AsString("名称"),
                             b->AsInteger("順序"), b->AsString("備考")});
    }
    EXPECT_EQ(rowsA, Expected(first));
    EXPECT_EQ(rowsB, Expected(second));
}

// Each way of failing has its own message with the file path at the end, and the test compares the
// messages in full.
TEST(AccessDatabase, ErrorsNameWhatIsMissing) {
    TempDir dir;
    TJetDatabaseWriter writer;
    writer.AddTable(
        {"tFolder1", {{"code1", TJetColumnType::Long}, {"名称", TJetColumnType::Text}}, {{7, "七"}}});
    // Given only a name, the query is entered in the catalog without any definition rows, which
    // the case of qFolder below depends on.
    writer.AddQuery("qFolder");
    writer.Save(dir.File("master.mdb"));
    // A file filled with one repeated byte is refused on opening, whereas the empty file gets as
    // far as reading the catalog. The two messages differ accordingly.
    testsupport::WriteFileBytes(dir.File("garbage.mdb"), QByteArray(8192, 'x'));
    testsupport::WriteFileBytes(dir.File("empty.mdb"), QByteArray());

    struct Case {
        const char* what;
        std::function<void()> action;
        QString message;
    };
    const QString master = dir.File("master.mdb");
    // The actions capture the folder and the path by reference and run only in the loop below,
    // while both still exist.
    const Case cases[] = {
        {"missing file", [&] { OpenAccessDatabase(dir.File("none.mdb")); },
         "Access database not found.(" + dir.File("none.mdb") + ")"},
        {"a folder", [&] { OpenAccessDatabase(dir.Path()); },
         "Access database not found.(" + dir.Path() + ")"},
        {"no database", [&] { OpenAccessDatabase(dir.File("garbage.mdb")); },
         "cannot open Access database.(" + dir.File("garbage.mdb") + ")"},
        {"empty file", [&] { OpenAccessDatabase(dir.File("empty.mdb")); },
         "cannot read the catalog of Access database.(" + dir.File("empty.mdb") + ")"},
        {"missing table", [&] { OpenAccessDatabase(master)->OpenTable("tMaster3"); },
         "table tMaster3 not found.(" + master + ")"},
        {"saved query without a definition", [&] { OpenAccessDatabase(master)->OpenTable("qFolder"); },
         "query qFolder cannot be read: its definition is missing.(" + master + ")"},
        {"no row yet", [&] { OpenAccessDatabase(master)->OpenTable("tFolder1")->AsInteger("code1"); },
         "table tFolder1 has no current row.(" + master + ")"},
        {"missing column",
         [&] {
             // The database object is a temporary that is gone at the end of this statement, so
             // the table has to remain usable without it.
             auto table = OpenAccessDatabase(master)->OpenTable("tFolder1");
             // Without this step the error would be the one about the missing current row, not the
             // one about the column.
             table->Next();
             table->AsString("code3");
         },
         "column code3 not found in table tFolder1.(" + master + ")"},
        {"text as integer",
         [&] {
             // As above, the table outlives the database object it was opened from.
             auto table = OpenAccessDatabase(master)->OpenTable("tFolder1");
             table->Next();
             // The message quotes the value that is no number, here 七, along with the column and
             // the table.
             table->AsInteger("名称");
         },
         "名称 of table tFolder1 holds no integer: 七.(" + master + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.action();
            // A missing error is recorded without ending the test, so the other cases still run.
            ADD_FAILURE() << "no error";
        } catch (const EAccessDatabaseError& e) {
            EXPECT_EQ(e.Message().toStdString(), c.message.toStdString());
        }
    }
}

using testsupport::TJetQueryRow;

// A koushu master whose folder list is a saved query over two tables: a
// join, a condition on a memo column (null, empty and long texts), a byte
// column to order by, and a second query reading the first one.
TJetDatabaseWriter QueryMaster() {
    // The tests change the text compression or save the result themselves, so the writer is
    // returned before anything is written.
    TJetDatabaseWriter writer;
    writer.AddTable({"tFolder1",
                     {{"type1", TJetColumnType::Integer},
                      {"code1", TJetColumnType::Long},
                      {"name1", TJetColumnType::Text}},
                     {{0, 100, "道路改良"}, {3, 300, "農地造成"}, {0, 101, "河川"}}});
    // At 300 characters the note is longer than the 255 an Access Text column can hold, which is
    // why note is a Memo.
    const QString longNote = QString(300, u'注');
    // The byte 200 must be read without a sign: as a signed byte it would be -56 and come last in
    // descending order instead of first. The notes cover a long, an empty, a null and a short
    // text, and code 555 has no partner in tFolder1.
    writer.AddTable({"tFolder2",
                     {{"code1", TJetColumnType::Long},
                      {"no", TJetColumnType::Byte},
                      {"name2", TJetColumnType::Text},
                      {"note", TJetColumnType::Memo}},
                     {{101, 200, "築堤", longNote},
                      {100, 2, "道路土工", ""},
                      {300, 3, "整地", QVariant()},
                      {100, 1, "掘削", "掘削の注記"},
                      {555, 5, "孤立", "x"}}});
    // The join drops code 555 and the condition drops 整地, whose note is null, while the empty note
    // of 道路土工 stays. The three rows left come in the order of no: 200, 2, 1. Only tFolder1 has an
    // alias, so its columns are written with k and those of the other table with its full name.
    writer.AddQuery("qFolder", {{0, 1, {}, {}, {}},
                                {5, 0, {}, "tFolder1", "k"},
                                {5, 0, {}, "tFolder2", {}},
                                {6, 0, "[k].[code1]", {}, {}},
                                {6, 0, "k.name1", "Folder1", {}},
                                {6, 0, "tFolder2.name2", "Folder2", {}},
                                {6, 0, "tFolder2.note", "Folder3", {}},
                                {7, 1, "k.code1 = tFolder2.code1", "k", "tFolder2"},
                                {8, 0, "((tFolder2.note) Is Not Null)", {}, {}},
                                {11, 0, "tFolder2.no", "D", {}},
                                {255, 0, {}, {}, {}}});
    // The column is addressed as q.Folder3, by the name qFolder gives it and not by note, the name
    // in the table. The condition removes the row with the empty note, leaving two.
    writer.AddQuery("qNested", {{0, 1, {}, {}, {}},
                                {3, 1, {}, {}, {}},
                                {5, 0, {}, "qFolder", "q"},
                                {8, 0, "q.Folder3 <> ''", {}, {}}});
    // This query reads itself, so it can never be evaluated.
    writer.AddQuery("qLoop", {{0, 1, {}, {}, {}}, {3, 1, {}, {}, {}}, {5, 0, {}, "qLoop", {}}});
    return writer;
}

// A saved query is opened with OpenTable and read with Next just as a table is, so callers need
// not know which of the two a name stands for.
TEST(AccessDatabase, SavedSelectQueriesOpenLikeTables) {
    TempDir dir;
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compressed text" : "plain text");
        TJetDatabaseWriter writer = QueryMaster();
        writer.SetCompressText(compress);
        const QString path = dir.File(compress ? "compressed.mdb" : "plain.mdb");
        writer.Save(path);
        const auto database = OpenAccessDatabase(path);

        // The name of a query is found without regard to case, as that of a table is.
        const auto folders = database->OpenTable("QFOLDER");
        EXPECT_EQ(folders->RecordCount(), 3);
        QStringList rows;
        while (folders->Next())
            rows << QStringLiteral("%1|%2|%3|%4")
                        .arg(folders->AsInteger("code1"))
                        .arg(folders->AsString("Folder1"), folders->AsString("folder2"),
                             folders->AsString("Folder3"));
        EXPECT_EQ(rows, (QStringList{"101|河川|築堤|" + QString(300, u'注'), "100|道路改良|道路土工|",
                                     "100|道路改良|掘削|掘削の注記"}));
        EXPECT_FALSE(folders->Next());

        // The nested query has no order of its own; its rows keep the order in which qFolder gives
        // them.
        const auto nested = database->OpenTable("qNested");
        QStringList names;
        while (nested->Next())
            names << nested->AsString("Folder2");
        EXPECT_EQ(names, (QStringList{"築堤", "掘削"}));

        try {
            // The reading has to stop at a limit on depth. Without one, a query that reads itself
            // would go down until the stack ran out.
            database->OpenTable("qLoop");
            ADD_FAILURE() << "no error";
        } catch (const EAccessDatabaseError& e) {
            EXPECT_EQ(e.Message(),
                      "query qLoop cannot be read: queries read from each other too deeply.(" + path + ")");
        }
    }
}

// Counts how often a file is opened, by any reader, from its creation on.
class OpenCounter {
public:
    // The descriptor does not block, so Opens can read until nothing is left and return instead of
    // waiting for another event. The file has to exist already, because the watch is set on the
    // file itself.
    explicit OpenCounter(const QString& path) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(FFd, 0);
        // With the closes between them, no two opens are merged into one event.
        EXPECT_GE(inotify_add_watch(FFd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE), 0);
    }
    // Closing the descriptor also removes its watch.
    ~OpenCounter() { close(FFd); }
    // A copy would close the same descriptor a second time, so copying is ruled out.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // The opens since the last call.
    int Opens() {
        int opens = 0;
        // The events are read in place through a pointer to inotify_event, so the buffer needs the
        // alignment of that type.
        alignas(inotify_event) char buffer[4096];
        // Several reads may be needed to empty the queue; an empty one makes read return -1, which
        // ends the loop.
        for (ssize_t got; (got = read(FFd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An overflow means that the kernel has dropped events, and the count would then
                // be too low to compare.
                EXPECT_FALSE(event->mask & IN_Q_OVERFLOW);
                // The close events are there only to keep the opens apart and are not counted.
                opens += (event->mask & IN_OPEN) != 0;
                // An event has a variable length: the fixed header followed by len bytes for a
                // name, so the next one starts after both.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return opens;
    }

private:
    int FFd;
};

// Queries reading the query below them three times over: each query and
// table is read once per open, so opening the top one reads the file no more
// often than opening the lowest one.
TEST(AccessDatabase, QueriesReadFromOtherQueriesAreReadOncePerOpen) {
    TJetDatabaseWriter writer;
    writer.AddTable({"tFolder1",
                     {{"code1", TJetColumnType::Long}, {"name1", TJetColumnType::Text}},
                     {{1, "一"}, {2, "二"}, {3, "三"}}});
    // The lowest query reads the table directly and gives the number of opens against which the
    // others are measured.
    writer.AddQuery(
        "q1",
        {{0, 1, {}, {}, {}}, {5, 0, {}, "tFolder1", {}}, {6, 0, "code1", {}, {}}, {6, 0, "name1", {}, {}}});
    // Each level reads the one below three times. Without reuse, opening q6 would evaluate q1 3 to
    // the fifth, or 243, times.
    constexpr int Levels = 6;
    for (int level = 2; level <= Levels; ++level) {
        const QString below = QString("q%1").arg(level - 1);
        // The codes 1 to 3 are unique, so joining a, b and c on them gives three rows at each
        // level, and the results stay the same from q1 to q6.
        writer.AddQuery(QString("q%1").arg(level), {{0, 1, {}, {}, {}},
                                                    {5, 0, {}, below, "a"},
                                                    {5, 0, {}, below, "b"},
                                                    {5, 0, {}, below, "c"},
                                                    {6, 0, "a.code1", {}, {}},
                                                    {6, 0, "c.name1", {}, {}},
                                                    {7, 1, "a.code1 = b.code1", "a", "b"},
                                                    {7, 1, "b.code1 = c.code1", "b", "c"}});
    }
    TempDir dir;
    const QString path = dir.File("nested.mdb");
    writer.Save(path);

    // The counter is created after the file is saved, because the watch needs the file and the
    // opens made by writing it should not count.
    OpenCounter counter(path);
    const auto database = OpenAccessDatabase(path);
    // The opens made by opening the database are read and dropped, so the first count belongs to
    // q1 alone.
    counter.Opens();
    std::vector<int> opens;
    for (int level = 1; level <= Levels; ++level) {
        SCOPED_TRACE(level);
        const auto table = database->OpenTable(QString("q%1").arg(level));
        QStringList rows;
        while (table->Next())
            rows << QString::number(table->AsInteger("code1")) + table->AsString("name1");
        EXPECT_EQ(rows, (QStringList{"1一", "2二", "3三"}));
        // The count is taken after the rows have been walked, so it includes opens made by Next as
        // well as those made by OpenTable.
        opens.push_back(counter.Opens());
    }
    // The count of q1 is the measure, not a fixed number, so the test does not depend on how many
    // opens one read needs.
    EXPECT_EQ(opens, std::vector<int>(Levels, opens.front()));
}

// libmdb 1.0 follows a table's page-usage map without checking that the map
// has a byte: a file whose map is empty is refused instead of crashing.
TEST(AccessDatabase, EmptyPageUsageMapsAreRefused) {
    TJetDatabaseWriter writer;
    writer.AddTable(SampleTable(3));
    // The file is taken as bytes in memory, so that single bytes can be altered before it is
    // written.
    const QByteArray good = writer.Bytes();
    // Page 1 holds the maps as rows: 0 and 1 the catalog's, 2 and 3 the table's.
    // A row starting where the one before it starts is empty.
    QByteArray emptyMap = good;
    // Page 1 starts at byte 4096, and its list of row offsets, two bytes each, begins 14 bytes
    // into the page.
    const qsizetype rowOffsets = 4096 + 14;
    // The offset of row 2, at 4096 + 14 + 4 = 4114, is overwritten with that of row 1 at 4112.
    // Both rows then start at the same place, which leaves nothing for row 2.
    emptyMap.replace(rowOffsets + 2 * 2, 2, emptyMap.mid(rowOffsets + 2 * 1, 2));
    // The catalog's definition (page 2) pointing at that empty row.
    QByteArray emptyCatalogMap = emptyMap;
    // Byte 55 of page 2 holds the row number of the map the catalog uses, so it now names row 2,
    // emptied above.
    emptyCatalogMap[2 * 4096 + 55] = 2;

    TempDir dir;
    testsupport::WriteFileBytes(dir.File("table.mdb"), emptyMap);
    testsupport::WriteFileBytes(dir.File("catalog.mdb"), emptyCatalogMap);
    try {
        // The catalog still uses its own intact map, so the database opens and the refusal comes
        // from OpenTable.
        OpenAccessDatabase(dir.File("table.mdb"))->OpenTable("KOUJIMASTER");
        ADD_FAILURE() << "no error";
    } catch (const EAccessDatabaseError& e) {
        EXPECT_EQ(e.Message(), "cannot read table KOUJIMASTER.(" + dir.File("table.mdb") + ")");
    }
    try {
        // Here the catalog itself cannot be read, so opening the database already fails.
        OpenAccessDatabase(dir.File("catalog.mdb"));
        ADD_FAILURE() << "no error";
    } catch (const EAccessDatabaseError& e) {
        EXPECT_EQ(e.Message(),
                  "cannot read the catalog of Access database.(" + dir.File("catalog.mdb") + ")");
    }
}

// The same file as the mdbtools commands see it: the writer produces what
// libmdb's own tools read, not only what our reader accepts.
TEST(AccessDatabase, MdbToolsReadTheWrittenFiles) {
    const QString tables = QStandardPaths::findExecutable("mdb-tables");
    const QString exporter = QStandardPaths::findExecutable("mdb-export");
    // Both commands are needed for the first checks. If either is missing the test is reported as
    // skipped, not failed.
    if (tables.isEmpty() || exporter.isEmpty())
        GTEST_SKIP() << "mdbtools commands are not installed (scripts/setup installs them)";
    TempDir dir;
    TJetDatabaseWriter writer;
    // The last row has a null text, so that the export shows how null was stored.
    writer.AddTable({"tMaster3",
                     {{"code1", TJetColumnType::Long},
                      {"code3", TJetColumnType::Integer},
                      {"name3", TJetColumnType::Text}},
                     {{3, 2, "施工状況写真"}, {3, 1, "着手前及び完成写真"}, {1, 1, QVariant()}}});
    writer.AddTable({"tFolder1", {{"type1", TJetColumnType::Long}}, {{0}}});
    // The query is in the file but must not appear in the list of tables checked below.
    writer.AddQuery("qFolder");
    writer.Save(dir.File("分類.MDB"));

    // With -1 the command prints one name per line, in the order in which the tables were added.
    EXPECT_EQ(RunMdbTool(tables, {"-1", dir.File("分類.MDB")}), "tMaster3\ntFolder1\n");
    // Texts come out in quotes and numbers without them; the null name of the last row is an empty
    // field with no quotes, so it is not an empty text.
    EXPECT_EQ(RunMdbTool(exporter, {dir.File("分類.MDB"), "tMaster3"}),
              "code1,code3,name3\n3,2,\"施工状況写真\"\n3,1,\"着手前及び完成写真\"\n1,1,\n");

    // Saved queries as the mdbtools' own query reader sees them.
    const QString queries = QStandardPaths::findExecutable("mdb-queries");
    // The checks above have already run by now, but the test as a whole is still reported as
    // skipped.
    if (queries.isEmpty())
        GTEST_SKIP() << "mdb-queries is not installed";
    QueryMaster().Save(dir.File("工種.mdb"));
    EXPECT_EQ(RunMdbTool(queries, {"-L", "-1", dir.File("工種.mdb")}), "qFolder\nqNested\nqLoop\n");
    // The expected text shows the tables under their own names and has neither the join nor the
    // aliases. It therefore confirms that the stored columns, condition and order are readable,
    // not what the query gives; SavedSelectQueriesOpenLikeTables checks that.
    EXPECT_EQ(RunMdbTool(queries, {dir.File("工種.mdb"), "qFolder"}).toStdString(),
              "SELECT [k].[code1],k.name1,tFolder2.name2,tFolder2.note FROM [tFolder1],[tFolder2] "
              "WHERE ((tFolder2.note) Is Not Null) ORDER BY tFolder2.no DESCENDING\n");
}

} // namespace
