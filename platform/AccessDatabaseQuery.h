#pragma once
// Saved select queries of an Access database, evaluated in memory. Access
// keeps a query as rows of its system table MSysQueries, one part of the
// query a row, told apart by the row's Attribute:
//   0 the kind (Flag 1 for a select query), 2 a parameter, 3 options (Flag
//   bits: 1 all columns, 2 distinct, 4 owner access, 8 distinct rows, 16 top,
//   32 percent), 4 another database, 5 an input table (Name1, alias Name2,
//   Expression for a subquery), 6 an output column (Expression, alias
//   Name1), 7 a join (Expression the condition, Flag 1 inner, 2 left, 3
//   right, Name1 and Name2 the joined tables), 8 the condition (Expression),
//   9 grouping, 10 the condition on groups, 11 an ordering key (Expression,
//   Name1 "D" for descending), 255 the end.
// The query's tables are read whole and the query is applied to them.
//
// Only what a plain select query stores is evaluated: columns of one or more
// tables (also "t.*" and aliases), inner and outer joins on equal columns,
// conditions comparing a column with a literal or another column combined by
// And, Or, Not and Is Null, and ordering. Anything else (other kinds of query,
// grouping, functions, calculations, parameters, subqueries, distinct or top
// rows) is refused naming the query, rather than giving rows Access would not.
// So is a query beyond the bounds of what one read may cost: more tables,
// output columns or terms of a condition than Access itself takes, more rows
// or values than a master holds, or more work with the queries it reads.

#include "platform/AccessDatabase.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One row of a query's definition.
struct TAccessQueryRow {
    int Attribute = 0;
    int Flag = 0;
    QString Expression;
    QString Name1;
    QString Name2;
};

// How the values of a column compare: numbers by value, texts without regard
// to case; values of other kinds (dates, binary, yes/no) are not compared.
enum class TAccessValueKind { Number, Text, Other };

struct TAccessColumn {
    QString Name;
    TAccessValueKind Kind = TAccessValueKind::Text;
};

// A value as text; none for a null value.
using TAccessValue = std::optional<QString>;

// A table or a query's result held in memory.
struct TAccessRows {
    std::vector<TAccessColumn> Columns;
    std::vector<std::vector<TAccessValue>> Rows;
};

// Reads a table (or another saved query) of the database by name.
using TAccessRowsReader = std::function<TAccessRows(const QString& ATableName)>;

// The query's result from its definition rows in the order MSysQueries holds
// them; its tables are read through AReadTable. Raises EAccessDatabaseError
// naming the query and the file when the query cannot be evaluated.
TAccessRows EvaluateAccessQuery(const QString& AQueryName, const std::vector<TAccessQueryRow>& ADefinition,
                                const TAccessRowsReader& AReadTable, const QString& AFileName);

// Where the tables and saved queries of one database come from.
class TAccessQuerySource {
public:
    virtual ~TAccessQuerySource();
    // Whether the object of that name is a saved query rather than a table;
    // raises EAccessDatabaseError when it is neither.
    virtual bool IsQuery(const QString& AName) = 0;
    // The query's definition rows in the order MSysQueries holds them.
    virtual std::vector<TAccessQueryRow> Definition(const QString& AQueryName) = 0;
    // Every row of the table.
    virtual TAccessRows ReadTable(const QString& ATableName) = 0;
};

// The steps one read of a saved query may take together with every table and
// query it reads: each value taken in or given out, each combination of rows
// and each part of a condition tested on one is a step.
inline constexpr int64_t MaxAccessQuerySteps = 16'000'000;

// The result of the saved query AQueryName. Each table and query it reads,
// directly or through other queries, is read and evaluated once. Raises
// EAccessDatabaseError naming the query and the file when a query cannot be
// evaluated, when queries read from each other too deeply, or when the read
// would take more than AMaxSteps steps.
TAccessRows ReadAccessQuery(const QString& AQueryName, TAccessQuerySource& ASource, const QString& AFileName,
                            int64_t AMaxSteps = MaxAccessQuerySteps);

// Walks rows held in memory as a table of that name.
std::unique_ptr<TAccessTable> AccessRowsTable(TAccessRows ARows, const QString& ATableName,
                                              const QString& AFileName);
