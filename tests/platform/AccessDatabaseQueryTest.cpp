// Saved select queries evaluated in memory, on tables held in memory: what
// each part of a definition does to the rows, and every kind of query that is
// refused.

#include "platform/AccessDatabaseQuery.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

using K = TAccessValueKind;
using TRow = std::vector<TAccessValue>;
// A default-constructed value holds nothing, and that is how null is told from an empty text
// throughout these tests.
const TAccessValue Null;

// A value for the tables below: "-" is null.
TAccessValue V(const char* text) {
    // Only the exact text "-" becomes null. V("") is a value that is present and empty, so the row
    // of code 555 has a null name but an empty kind.
    return QString::fromUtf8(text) == u"-" ? Null : TAccessValue(QString::fromUtf8(text));
}

// tFolder1: which koushu codes belong to a kind; tFolder2: the names below a
// code, with a null name and a code (555) no kind has; tNote: notes per code.
QHash<QString, TAccessRows> Tables() {
    QHash<QString, TAccessRows> tables;
    // The codes are stored as 100, 300, 101, out of numeric order, so a result that was sorted by
    // mistake differs from one in stored order.
    tables["tFolder1"] = {
        {{"type1", K::Number}, {"code1", K::Number}, {"name1", K::Text}},
        {{V("0"), V("100"), V("道路")}, {V("3"), V("300"), V("農地")}, {V("0"), V("101"), V("河川")}}};
    // The column no runs 4, 2, 3, 1, 5 in stored order, and the two rows of code 100 differ in the
    // case of their kind, "A" and "a". Together they show whether ties keep the stored order and
    // whether texts compare without regard to case.
    tables["tFolder2"] = {{{"code1", K::Number}, {"no", K::Number}, {"name2", K::Text}, {"kind", K::Text}},
                          {{V("101"), V("4"), V("築堤"), V("b")},
                           {V("100"), V("2"), V("道路土工"), V("A")},
                           {V("300"), V("3"), V("整地"), V("-")},
                           {V("100"), V("1"), V("掘削"), V("a")},
                           {V("555"), V("5"), V("-"), V("")}}};
    // Code 300 has a partner in tFolder1 and 999 has none, which gives the outer joins one row of
    // each sort. The column made is of the kind Other, whose values the refusal cases try to
    // compare and to order by.
    tables["tNote"] = {{{"code1", K::Number}, {"note", K::Text}, {"made", K::Other}},
                       {{V("300"), V("農水"), V("2020-01-01")}, {V("999"), V("孤立"), V("-")}}};
    return tables;
}

TAccessRowsReader Reader() {
    // The lambda holds its own copy of the tables, so the reader stays valid after this function
    // returns.
    return [tables = Tables()](const QString& name) {
        const auto found = tables.constFind(name);
        // An unknown name throws instead of giving an empty table, so a misspelt table in a case
        // cannot pass as one without rows.
        if (found == tables.constEnd())
            throw EAccessDatabaseError("no table " + name);
        return *found;
    };
}

// Definition rows, written the way Access stores them.
TAccessQueryRow Select() {
    // The fields of a definition row are the number of the part, a flag, an expression and two
    // names. Part 0 gives the kind of query in its flag: 1 is a select, while 4, 9 and 12 appear
    // among the refusals.
    return {0, 1, {}, {}, {}};
}
TAccessQueryRow Options(int flag) {
    // The flag of part 3 is a set of bits. Bit 1 asks for every column and needs no Column row; 2,
    // 8 and 0x10 are refused by name, and other bits as unknown.
    return {3, flag, {}, {}, {}};
}
TAccessQueryRow From(const char* table, const char* alias = "") {
    // A table without an alias goes by its own name, as in tFolder1.name1; with one, the columns
    // are written k.name1. The alias is the second name of the row.
    return {5, 0, {}, table, alias};
}
TAccessQueryRow Column(const char* expression, const char* alias = "") {
    // The alias of an output column sits in the first name, unlike the alias of a table, which
    // sits in the second.
    return {6, 0, expression, alias, {}};
}
TAccessQueryRow Join(int kind, const char* left, const char* right, const char* on) {
    // The kinds are 1 for an inner, 2 for a left and 3 for a right join. The condition comes last
    // in the parameters but is stored in the expression field, before the two table names.
    return {7, kind, on, left, right};
}
TAccessQueryRow Where(const char* condition) {
    return {8, 0, condition, {}, {}};
}
TAccessQueryRow OrderBy(const char* expression, bool descending = false) {
    // Descending order is marked by "D" in the first name; an ascending key carries an empty text
    // there.
    return {11, 0, expression, descending ? "D" : "", {}};
}

// Rows as text, "-" for null, for compact expectations.
std::vector<QStringList> Shown(const TAccessRows& rows) {
    // A value that is the text "-" would look the same as null here. The tables of this test hold
    // no such text, because V turns it into null.
    std::vector<QStringList> shown;
    for (const TRow& row : rows.Rows) {
        QStringList values;
        for (const TAccessValue& value : row)
            values << value.value_or("-");
        shown.push_back(values);
    }
    return shown;
}

QStringList Names(const TAccessRows& rows) {
    // The names are checked apart from the rows because the evaluation chooses some of them
    // itself: code1 taken from both k and n comes out as k.code1 and n.code1.
    QStringList names;
    for (const TAccessColumn& column : rows.Columns)
        names << column.Name;
    return names;
}

TAccessRows Evaluate(const std::vector<TAccessQueryRow>& definition) {
    // The query name and the last argument show up in the error messages as "query qFolder cannot
    // be read: ... .(工種.mdb)"; the rows themselves come from Reader().
    return EvaluateAccessQuery("qFolder", definition, Reader(), "工種.mdb");
}

// Each definition is evaluated on fresh tables, and both the column names and the rows are
// compared, the order of the rows included.
TEST(AccessDatabaseQuery, SelectsJoinsFiltersAndOrders) {
    struct Case {
        const char* what;
        std::vector<TAccessQueryRow> definition;
        QStringList columns;
        std::vector<QStringList> rows;
    };
    // In the inner join 道路 has code 100 and meets the second and fourth rows of tFolder2, so 道路土工
    // comes before 掘削. Without a join, 3 rows of tFolder1 and 2 of tNote make 6 combinations; the
    // condition keeps 300 with 300, and 999 with the one row of type 3. Ordering by kind puts null
    // first, then the empty text, then "A" and "a" as equals; both have code 100 too, so the
    // stored order decides and no 2 precedes no 1.
    const Case cases[] = {
        {"every column of one table, in stored order",
         {Select(), Options(1), From("tFolder1")},
         {"type1", "code1", "name1"},
         {{"0", "100", "道路"}, {"3", "300", "農地"}, {"0", "101", "河川"}}},
        {"t.* of an alias, bracketed names and an output alias",
         {Select(), From("tFolder1", "k"), Column("k.*"), Column("[k].[name1]", "Folder1")},
         {"type1", "code1", "name1", "Folder1"},
         {{"0", "100", "道路", "道路"}, {"3", "300", "農地", "農地"}, {"0", "101", "河川", "河川"}}},
        {"inner join: rows of the left in order, each with its matches in order",
         {Select(), From("tFolder1"), From("tFolder2"), Column("tFolder1.name1"), Column("name2"),
          Join(1, "tFolder1", "tFolder2", "tFolder1.code1 = tFolder2.code1")},
         {"name1", "name2"},
         {{"道路", "道路土工"}, {"道路", "掘削"}, {"農地", "整地"}, {"河川", "築堤"}}},
        {"left join keeps the left's rows without a match",
         {Select(), From("tFolder1", "k"), From("tNote", "n"), Column("k.code1"), Column("n.note"),
          Join(2, "k", "n", "([k].[code1]=[n].[code1])")},
         {"code1", "note"},
         {{"100", "-"}, {"300", "農水"}, {"101", "-"}}},
        {"right join keeps the right's rows without a match",
         {Select(), From("tFolder1", "k"), From("tNote", "n"), Column("k.name1"), Column("n.note"),
          Join(3, "k", "n", "k.code1 = n.code1")},
         {"name1", "note"},
         {{"農地", "農水"}, {"-", "孤立"}}},
        {"a join stored with the new table first, then a third table",
         {Select(), From("tFolder1", "k"), From("tFolder2", "f"), From("tNote", "n"), Column("f.code1"),
          Column("f.name2"), Column("n.note"), Join(1, "f", "k", "k.code1 = f.code1"),
          Join(2, "f", "n", "f.code1 = n.code1"), OrderBy("f.no")},
         {"code1", "name2", "note"},
         {{"100", "掘削", "-"}, {"100", "道路土工", "-"}, {"300", "整地", "農水"}, {"101", "築堤", "-"}}},
        {"the same column of two tables is told apart by its table",
         {Select(), From("tFolder1", "k"), From("tNote", "n"), Column("k.code1"), Column("n.code1"),
          Join(1, "k", "n", "k.code1 = n.code1")},
         {"k.code1", "n.code1"},
         {{"300", "300"}}},
        {"a join naming an aliased table by its own name",
         {Select(), From("tFolder1", "k"), From("tNote", "n"), Column("k.name1"),
          Join(1, "tFolder1", "n", "k.code1 = n.code1")},
         {"name1"},
         {{"農地"}}},
        {"tables without a join are combined row by row, and the condition matches them",
         {Select(), From("tFolder1", "k"), From("tNote", "n"), Column("k.name1"), Column("n.note"),
          Where("k.code1 = n.code1 Or n.code1 = 999 And k.type1 = 3")},
         {"name1", "note"},
         {{"農地", "農水"}, {"農地", "孤立"}}},
        {"numbers compare by value, texts without regard to case",
         {Select(), From("tFolder2"), Column("name2"),
          Where("((tFolder2.no)>=2.0) AND ((tFolder2.kind)='a')")},
         {"name2"},
         {{"道路土工"}}},
        {"a text with a doubled quote, and a negative number",
         {Select(), From("tFolder2"), Column("no"), Where("kind <> \"b\"\"\" And no > -1 And no <= 3")},
         {"no"},
         {{"2"}, {"1"}}}, // the null kind is neither equal nor unequal
        {"Is Null, Is Not Null, Not and comparisons with null",
         {Select(), From("tFolder2"), Column("no"),
          Where("(name2 Is Not Null) AND NOT (kind Is Null) AND Not ([kind] = \"b\")")},
         {"no"},
         {{"2"}, {"1"}}},
        {"an empty text is no null",
         {Select(), From("tFolder2"), Column("no"), Where("kind Is Null Or kind = ''")},
         {"no"},
         {{"3"}, {"5"}}},
        {"a column compared with another, and literals",
         {Select(), From("tFolder2", "a"), From("tFolder2", "b"), Column("a.no"), Column("b.no", "next"),
          Where("a.code1 = b.code1 And a.no < b.no And (True <> False)")},
         {"no", "next"},
         {{"1", "2"}}},
        {"order by several keys, descending, nulls first, ties kept in order",
         {Select(), From("tFolder2"), Column("kind"), Column("no"), OrderBy("kind"), OrderBy("code1", true)},
         {"kind", "no"},
         {{"-", "3"}, {"", "5"}, {"A", "2"}, {"a", "1"}, {"b", "4"}}},
        {"descending puts nulls last",
         {Select(), From("tFolder2"), Column("name2"), OrderBy("[tFolder2].[name2]", true), Where("no <> 4")},
         {"name2"},
         {{"道路土工"}, {"整地"}, {"掘削"}, {"-"}}},
    };
    for (const Case& c : cases) {
        // The description is added to the failures of this round, since the line numbers are the
        // same for each case.
        SCOPED_TRACE(c.what);
        // An error thrown here is not caught in the loop, so it ends the test and the cases after
        // it do not run.
        const TAccessRows result = Evaluate(c.definition);
        EXPECT_EQ(Names(result), c.columns);
        EXPECT_EQ(Shown(result), c.rows);
    }
}

// A definition that cannot be evaluated faithfully has to throw, with a message that says which
// part of it is the reason. Each case here carries one such part, and the whole message is
// compared, so a change of wording in the evaluator has to be made here as well.
TEST(AccessDatabaseQuery, RefusesWhatItDoesNotEvaluate) {
    // A hundred parentheses around a plain comparison are balanced and correct in syntax, so depth
    // is the one thing left to refuse.
    const QString deep = QString(100, u'(') + "code1 = 1" + QString(100, u')');
    // Where takes a pointer to characters, so the UTF-8 bytes need an owner that lives while the
    // cases are built.
    const QByteArray deepText = deep.toUtf8();
    struct Case {
        const char* what;
        std::vector<TAccessQueryRow> definition;
        // Only the middle of the message is given; the loop adds the query name before it, and the
        // full stop and file name after it.
        QString reason;
    };
    // The options 0x41 are bit 1, which is known, and 0x40, which is not; the message gives the
    // rest in hexadecimal, so it reads 40. The columns x and X count as one name, reported in the
    // spelling of the first. The table tFolder2 read as both a and b cannot be joined as tFolder2,
    // because that name fits either. Comparing made with itself is refused for its kind, although
    // both sides are the same column.
    const Case cases[] = {
        {"no definition", {}, "its definition is missing"},
        {"no kind", {From("tFolder1"), Column("code1")}, "its kind is not recorded"},
        {"an update query", {{0, 4, {}, {}, {}}, From("tFolder1"), Column("code1")}, "it is an update query"},
        {"a union query", {{0, 9, {}, {}, {}}}, "it is a union query"},
        {"an unknown kind", {{0, 12, {}, {}, {}}}, "it is a query of the unknown kind 12"},
        {"a parameter",
         {Select(), {2, 0, {}, "年度", {}}, From("tFolder1"), Column("code1")},
         "it asks for the parameter 年度"},
        {"distinct", {Select(), Options(2), From("tFolder1"), Column("code1")}, "it selects distinct rows"},
        {"distinct records",
         {Select(), Options(8), From("tFolder1"), Column("code1")},
         "it selects distinct records"},
        {"top", {Select(), Options(0x10), From("tFolder1"), Column("code1")}, "it selects the top rows only"},
        {"unknown options", {Select(), Options(0x41), From("tFolder1")}, "it has the unknown options 40"},
        {"another database",
         {Select(), {4, 0, "C:\\other.mdb", {}, {}}, From("tFolder1"), Column("code1")},
         "it reads another database"},
        {"a subquery as a table",
         {Select(), {5, 0, "SELECT * FROM tNote", {}, "s"}, Column("s.code1")},
         "it reads from a subquery (SELECT * FROM tNote)"},
        {"grouping",
         {Select(), From("tFolder1"), Column("type1"), {9, 0, "type1", {}, {}}},
         "it groups rows"},
        {"a condition on groups",
         {Select(), From("tFolder1"), Column("type1"), {10, 0, "type1 > 0", {}, {}}},
         "it groups rows"},
        {"an unknown part", {Select(), {1, 0, "x", {}, {}}}, "it holds the unknown part 1"},
        {"no table", {Select(), Options(1)}, "it reads no table"},
        {"no column", {Select(), From("tFolder1")}, "it selects no column"},
        {"a function as a column",
         {Select(), From("tFolder1"), Column("Left(name1,1)", "x")},
         "it calls the function Left (Left(name1,1))"},
        {"a calculation",
         {Select(), From("tFolder2"), Column("no"), Where("no + 1 = 2")},
         "it uses \"+\" (no + 1 = 2), which is not evaluated here"},
        {"Like",
         {Select(), From("tFolder1"), Column("code1"), Where("name1 Like '道*'")},
         "it uses \"Like\" (name1 Like '道*'), which is not evaluated here"},
        {"a subquery in the condition",
         {Select(), From("tFolder1"), Column("code1"), Where("EXISTS (SELECT 1)")},
         "it holds a subquery (EXISTS (SELECT 1))"},
        {"a date",
         {Select(), From("tNote"), Column("code1"), Where("made = #2020/01/01#")},
         "it uses \"#\" (made = #2020/01/01#), which is not evaluated here"},
        {"an unknown name, as Access asks for a parameter",
         {Select(), From("tFolder1"), Column("code1"), Where("code1 = [年度]")},
         "年度 is no column of its tables"},
        {"an unknown table",
         {Select(), From("tFolder1"), Column("x.code1")},
         "x.code1 is no column of its tables"},
        {"an ambiguous column",
         {Select(), From("tFolder1"), From("tFolder2"), Column("code1")},
         "the column code1 is ambiguous"},
        {"a number compared with a text",
         {Select(), From("tFolder1"), Column("code1"), Where("code1 = '100'")},
         "code1 = '100' compares values of different or unsupported kinds"},
        {"dates compared",
         {Select(), From("tNote"), Column("code1"), Where("made = made")},
         "made = made compares values of different or unsupported kinds"},
        {"a value as the condition",
         {Select(), From("tFolder1"), Column("code1"), Where("(code1)")},
         "the condition (code1) compares nothing"},
        {"an open text",
         {Select(), From("tFolder1"), Column("code1"), Where("name1 = 'abc")},
         "the text in name1 = 'abc is not closed"},
        {"an open parenthesis",
         {Select(), From("tFolder1"), Column("code1"), Where("(code1 = 1")},
         "a parenthesis in (code1 = 1 is not closed"},
        {"nested too deeply",
         {Select(), From("tFolder1"), Column("code1"), Where(deepText.constData())},
         deep + " is nested too deeply"},
        {"a join on unequal columns",
         {Select(), From("tFolder1"), From("tFolder2"), Column("name2"),
          Join(1, "tFolder1", "tFolder2", "tFolder1.code1 < tFolder2.code1")},
         "its join condition tFolder1.code1 < tFolder2.code1 is not a match of equal columns"},
        {"a join on columns of one table",
         {Select(), From("tFolder1"), From("tFolder2"), Column("name2"),
          Join(1, "tFolder1", "tFolder2", "tFolder2.code1 = tFolder2.no")},
         "its join condition tFolder2.code1 = tFolder2.no does not match the joined tables"},
        {"an unknown join kind",
         {Select(), From("tFolder1"), From("tFolder2"), Column("name2"),
          Join(4, "tFolder1", "tFolder2", "tFolder1.code1 = tFolder2.code1")},
         "it joins by the unknown kind 4"},
        {"a join of a table the query does not read",
         {Select(), From("tFolder1"), Column("code1"),
          Join(1, "tFolder1", "tX", "tFolder1.code1 = tX.code1")},
         "tX is no table of the query"},
        {"a join of two tables not joined so far",
         {Select(), From("tFolder1"), From("tFolder2"), From("tNote"), Column("note"),
          Join(1, "tFolder1", "tFolder2", "tFolder1.code1 = tFolder2.code1"),
          Join(1, "tFolder1", "tFolder2", "tFolder1.code1 = tFolder2.code1")},
         "its join of tFolder1 and tFolder2 is not evaluated here"},
        {"a join naming a table read twice by its own name",
         {Select(), From("tFolder2", "a"), From("tFolder2", "b"), Column("a.no"),
          Join(1, "tFolder2", "b", "a.code1 = b.code1")},
         "the table tFolder2 is ambiguous"},
        {"two tables of one name",
         {Select(), From("tFolder1"), From("tFolder2", "tFolder1"), Column("name2")},
         "it reads two tables named tFolder1"},
        {"two columns of one name",
         {Select(), From("tFolder1"), Column("code1", "x"), Column("name1", "X")},
         "it names two columns x"},
        {"an order by dates",
         {Select(), From("tNote"), Column("code1"), OrderBy("made")},
         "it orders by made, whose values are not compared here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The result is dropped, because reaching the next line at all is the failure.
            Evaluate(c.definition);
            // This failure does not end the test, so the remaining cases are still checked.
            ADD_FAILURE() << "no error";
        } catch (const EAccessDatabaseError& e) {
            // Both sides are turned into std::string, which GoogleTest prints as text when they
            // differ.
            EXPECT_EQ(e.Message().toStdString(),
                      ("query qFolder cannot be read: " + c.reason + ".(工種.mdb)").toStdString());
        }
    }
}

// A database in memory that counts what is read from it.
class CountingSource final : public TAccessQuerySource {
public:
    // The test fills both maps directly. Their names are looked up as written, with regard to
    // case, so the definitions have to spell them exactly.
    QHash<QString, TAccessRows> Tables;
    QHash<QString, std::vector<TAccessQueryRow>> Queries;
    QHash<QString, int> Reads; // by name, tables and definitions alike

    // The question whether a name is a query is not counted; Reads covers the fetching of rows and
    // definitions alone. An unknown name throws, so it cannot pass as an empty table.
    bool IsQuery(const QString& AName) override {
        if (Queries.contains(AName))
            return true;
        if (Tables.contains(AName))
            return false;
        throw EAccessDatabaseError("table " + AName + " not found");
    }
    std::vector<TAccessQueryRow> Definition(const QString& AQueryName) override {
        // The index operator adds a missing name with 0, so the first read of it leaves 1.
        ++Reads[AQueryName];
        return Queries.value(AQueryName);
    }
    TAccessRows ReadTable(const QString& ATableName) override {
        ++Reads[ATableName];
        return Tables.value(ATableName);
    }
};

// Queries reading from queries: each table and query is read and evaluated
// once per read, and the steps of the whole read are bounded, the query that
// goes beyond them named.
TEST(AccessDatabaseQuery, ReadsEachTableAndQueryOncePerRead) {
    // The one source serves both reads below, and its counters are cleared between them.
    CountingSource source;
    // The table gets the 30 codes 0 to 29, so reading it twice without a join gives 30 × 30 = 900
    // rows.
    source.Tables["t"] = {{{"code1", K::Number}}, {}};
    for (int i = 0; i < 30; ++i)
        source.Tables["t"].Rows.push_back({QString::number(i)});
    // qa and qb: 900 combinations each; q: the two joined, read three times by top.
    for (const char* name : {"qa", "qb"})
        source.Queries[name] = {Select(), From("t", "a"), From("t", "b"), Column("a.code1"),
                                Column("b.code1", "c2")};
    // Each pair of code1 and c2 occurs once in qa and once in qb, so matching both columns gives
    // 900 rows. Matching code1 alone would give 900 × 30 = 27,000.
    source.Queries["q"] = {Select(),        From("qa"),
                           From("qb"),      Column("qa.code1"),
                           Column("qb.c2"), Join(1, "qa", "qb", "qa.code1 = qb.code1 And qa.c2 = qb.c2")};
    // All three sources are the same query under different aliases. The joins again match whole
    // pairs, so the result stays at 900 rows instead of growing with each join.
    source.Queries["top"] = {Select(),
                             From("q", "x"),
                             From("q", "y"),
                             From("q", "z"),
                             Column("x.*"),
                             Join(1, "x", "y", "x.code1 = y.code1 And x.c2 = y.c2"),
                             Join(1, "y", "z", "y.code1 = z.code1 And y.c2 = z.c2")};

    const TAccessRows rows = ReadAccessQuery("top", source, "工種.mdb");
    EXPECT_EQ(Names(rows), (QStringList{"code1", "c2"}));
    EXPECT_EQ(rows.Rows.size(), 900u);
    // The definitions name q three times and t four times, yet each count is 1, so a result once
    // read has to be used again. Comparing the whole map also catches the read of a name that is
    // not expected.
    EXPECT_EQ(source.Reads, (QHash<QString, int>{{"top", 1}, {"q", 1}, {"qa", 1}, {"qb", 1}, {"t", 1}}));

    // qa: 60 values taken in, 900 combinations, 1,800 values given out, and
    // taken into q: 4,560 steps; qb goes beyond 5,000 with its combinations.
    source.Reads.clear();
    try {
        // The last argument lowers the bound on steps. After 4,560 steps the 60 values qb takes in
        // make 4,620, and its 900 combinations would make 5,520, beyond 5,000.
        ReadAccessQuery("top", source, "工種.mdb", 5000);
        ADD_FAILURE() << "no error";
    } catch (const EAccessDatabaseError& e) {
        // The query named is qb, where the bound is crossed, and not top, which the caller asked
        // for.
        EXPECT_EQ(e.Message().toStdString(),
                  "query qb cannot be read: it takes more than 5000 steps with the "
                  "tables and queries it reads.(工種.mdb)");
    }
    // The read that fails has still fetched each name just once: the rows of t read for qa serve
    // qb as well.
    EXPECT_EQ(source.Reads, (QHash<QString, int>{{"top", 1}, {"q", 1}, {"qa", 1}, {"qb", 1}, {"t", 1}}));
}

// What a hostile definition would cost without bounds (a result of many
// millions of values, quadratic naming, a condition tree deeper than the
// stack) is refused; the cases just within the bounds still give their rows.
TEST(AccessDatabaseQuery, RefusesBeyondItsBounds) {
    // t: code1 0 to 249; u: code1 0 to 199; wide: 25 columns c0 to c24 of one row.
    QHash<QString, TAccessRows> tables;
    for (const auto& [name, count] : {std::pair{"t", 250}, std::pair{"u", 200}}) {
        // The reference is used only within this round, because the next insertion into the hash
        // may move the values it holds.
        TAccessRows& rows = tables[name];
        rows.Columns = {{"code1", K::Number}};
        for (int i = 0; i < count; ++i)
            rows.Rows.push_back({QString::number(i)});
    }
    // This is the last insertion into the hash, so the reference stays valid while the columns are
    // added below.
    TAccessRows& wide = tables["wide"];
    // The single row is made first and then grows along with the columns, so it has a value for
    // each of them.
    wide.Rows.emplace_back();
    for (int c = 0; c < 25; ++c) {
        wide.Columns.push_back({QString("c%1").arg(c), K::Text});
        wide.Rows.back().push_back(QString::number(c));
    }
    // The tables are captured by reference and must outlive the reader. Unlike Reader() above,
    // this one gives an empty table for an unknown name.
    const TAccessRowsReader reader = [&tables](const QString& name) { return tables.value(name); };

    // Output columns: a.code1 and b.code1 under their own aliases, n of each.
    std::vector<QByteArray> texts; // keeps the texts the rows point at
    // The vector may move its byte arrays as it grows, but the characters of each stay where they
    // are on the heap, so pointers handed out earlier remain valid.
    const auto text = [&texts](const QString& value) {
        return texts.emplace_back(value.toUtf8()).constData();
    };
    // The two tables have no join, so they combine to 250 × 200 = 50,000 rows under 2n columns.
    // With n = 30 that is 3,000,000 values, beyond the bound of 2,000,000; with n = 1 it is
    // 100,000.
    const auto columns = [&](int n) {
        std::vector<TAccessQueryRow> rows{Select(), From("t", "a"), From("u", "b")};
        for (int i = 0; i < n; ++i) {
            rows.push_back(Column("a.code1", text(QString("x%1").arg(i))));
            rows.push_back(Column("b.code1", text(QString("y%1").arg(i))));
        }
        return rows;
    };
    // The aliases c0, c1 and so on keep the names apart, since two columns of one name are refused
    // for a different reason.
    const auto aliases = [&](int n) {
        std::vector<TAccessQueryRow> rows{Select(), From("t")};
        for (int i = 0; i < n; ++i)
            rows.push_back(Column("code1", text(QString("c%1").arg(i))));
        return rows;
    };
    // Each "*" stands for 25 columns, so 11 of them make 275, although the definition has only 11
    // column rows.
    const auto stars = [&](int n) {
        std::vector<TAccessQueryRow> rows{Select(), From("wide")};
        for (int i = 0; i < n; ++i)
            rows.push_back(Column("*"));
        return rows;
    };
    // The numbers start at 1000 while code1 in t ends at 249, so each term holds for each row. A
    // hundred of them joined by And therefore keep all 250 rows.
    const auto terms = [](int n, const char* joiner) {
        QStringList parts;
        for (int i = 0; i < n; ++i)
            parts << QString("code1 <> %1").arg(i + 1000);
        return parts.join(QString(" %1 ").arg(joiner));
    };
    const auto where = [&](const QString& condition) {
        return std::vector<TAccessQueryRow>{Select(), From("t"), Column("code1"), Where(text(condition))};
    };
    // The same match is repeated 101 times: the bound counts the terms as written, not the
    // different ones.
    QStringList keys;
    for (int i = 0; i < 101; ++i)
        keys << "a.code1 = b.code1";
    const QString joinCondition = keys.join(" And ");
    // All 33 aliases read the table of one row, so even their full combination would be a single
    // row and only the number of tables is left to refuse.
    std::vector<TAccessQueryRow> manyTables{Select(), Column("t1.c0")};
    for (int i = 1; i <= 33; ++i)
        manyTables.push_back(From("wide", text(QString("t%1").arg(i))));

    struct Case {
        const char* what;
        std::vector<TAccessQueryRow> definition;
        QString reason; // empty: read, with that many rows and columns
        // The two counts are compared only when the evaluation returns; a case that gives a reason
        // leaves them at 0.
        size_t rows = 0;
        size_t columns = 0;
    };
    // Most bounds are tried from both sides: 255 columns and 100 terms are read, while 256 columns
    // and 101 terms are refused. The condition of 20,000 terms has to be refused without going
    // down into it term by term, and its message still quotes the whole text.
    const std::vector<Case> cases = {
        {"a cross join of 50,000 rows under 60 columns", columns(30), "it gives more than 2000000 values"},
        {"a cross join of 50,000 rows under 2 columns", columns(1), {}, 50000, 2},
        {"256 columns", aliases(256), "it selects more than 255 columns"},
        {"255 columns", aliases(255), {}, 250, 255},
        {"\"*\" eleven times over 25 columns", stars(11), "it selects more than 255 columns"},
        {"101 terms joined by And", where(terms(101, "And")),
         terms(101, "And") + " joins more than 100 terms"},
        {"101 terms joined by Or", where(terms(101, "Or")), terms(101, "Or") + " joins more than 100 terms"},
        {"20,000 terms, deeper than the stack would go", where(terms(20000, "Or")),
         terms(20000, "Or") + " joins more than 100 terms"},
        {"100 terms", where(terms(100, "And")), {}, 250, 1},
        {"a join on 101 terms",
         {Select(), From("t", "a"), From("u", "b"), Column("a.code1"),
          Join(1, "a", "b", text(joinCondition))},
         joinCondition + " joins more than 100 terms"},
        {"33 tables", manyTables, "it reads more than 32 tables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const TAccessRows result = EvaluateAccessQuery("qFolder", c.definition, reader, "工種.mdb");
            // A case with a reason should have thrown before this line, so a returned result
            // counts as a failure for it.
            EXPECT_TRUE(c.reason.isEmpty()) << "no error";
            EXPECT_EQ(result.Rows.size(), c.rows);
            EXPECT_EQ(result.Columns.size(), c.columns);
        } catch (const EAccessDatabaseError& e) {
            // A case that should be read but throws fails here as well: its reason is empty, so
            // the messages differ and the actual one is printed.
            EXPECT_EQ(e.Message().toStdString(),
                      ("query qFolder cannot be read: " + c.reason + ".(工種.mdb)").toStdString());
        }
    }
}

} // namespace
