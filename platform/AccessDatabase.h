#pragma once
// Microsoft Access (Jet) tables, read-only: open a database file, open one of
// its tables by name and walk its rows from the first to the last, taking the
// values by column name. The album program keeps its classification masters in
// such files. `OpenAccessDatabase` reads them through libmdb (mdbtools); tests
// may hand the readers of the masters another opener.
//
// libmdb reads tables only. A saved select query (an object of the query kind
// in the catalog) opens like a table all the same: its definition is read
// from the database and evaluated in memory (AccessDatabaseQuery.h); a query
// of a kind not evaluated there is refused with a message naming it.

#include "platform/Exceptions.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// A database file that cannot be opened or read, a table or column that is
// missing, or a value of the wrong kind.
TARVISOL_EXCEPTION(EAccessDatabaseError, Exception);

class TAccessTable {
public:
    virtual ~TAccessTable();

    // The number of rows as the table's definition gives it (a query's: the
    // rows it gives).
    virtual int RecordCount() const = 0;
    // Moves to the next row (the first one on the first call); false after the last.
    virtual bool Next() = 0;
    // The value of a column in the current row as text; empty for a null value.
    // The column name is compared without regard to case, as Access does.
    virtual QString AsString(const QString& AColumn) const = 0;
    // The value as an integer; 0 for a null value. A value that is no whole
    // number within 32 bits raises EAccessDatabaseError.
    virtual int32_t AsInteger(const QString& AColumn) const = 0;
};

class TAccessDatabase {
public:
    virtual ~TAccessDatabase();

    // A table or saved select query. Raises EAccessDatabaseError when there is
    // neither of that name (compared without regard to case) or the query
    // cannot be evaluated.
    virtual std::unique_ptr<TAccessTable> OpenTable(const QString& ATableName) = 0;
};

// Opens the file read-only; raises EAccessDatabaseError when it is no readable
// Access database.
std::unique_ptr<TAccessDatabase> OpenAccessDatabase(const QString& AFileName);

using TAccessDatabaseOpener = std::function<std::unique_ptr<TAccessDatabase>(const QString& AFileName)>;
