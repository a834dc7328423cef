#include "platform/AccessDatabase.h"

#include "platform/AccessDatabaseQuery.h"
#include "platform/SysUtils.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <mdbtools.h>
#include <vector>

TAccessTable::~TAccessTable() = default;
TAccessDatabase::~TAccessDatabase() = default;

namespace {

struct MdbHandleCloser {
    void operator()(MdbHandle* handle) const { mdb_close(handle); }
};
using MdbHandlePtr = std::unique_ptr<MdbHandle, MdbHandleCloser>;

struct MdbTableDefFree {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using MdbTableDefPtr = std::unique_ptr<MdbTableDef, MdbTableDefFree>;

// Where every Jet database keeps the definition of its catalog.
constexpr unsigned long CatalogDefinitionPage = 2;
// The catalog's kind of a saved query.
constexpr int32_t CatalogTypeQuery = 5;
// The flags libmdb leaves in a row's offset on its page.
constexpr int RowOffsetMask = 0x1fff;

const QString QueriesTable = QStringLiteral("MSysQueries");
const QString CatalogTable = QStringLiteral("MSysObjects");

// A column's text as a whole number within 32 bits; 0 for an empty text.
int32_t IntegerOf(const QString& text, const QString& column, const QString& table, const QString& fileName) {
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int32_t value = text.toInt(&ok, 10);
    if (!ok)
        throw EAccessDatabaseError(
            Format(u"%s of table %s holds no integer: %s.(%s)", {column, table, text, fileName}));
    return value;
}

// libmdb 1.0 walks a table's page-usage map without checking that it has one:
// a damaged file must not get that far.
bool HasUsageMap(const MdbTableDef* table) {
    return table && table->usage_map && table->map_sz >= 1;
}

// The same for the catalog, read through the entry libmdb makes up for it.
bool CatalogHasUsageMap(MdbHandle& handle) {
    MdbCatalogEntry entry{};
    entry.mdb = &handle;
    entry.object_type = MDB_TABLE;
    entry.table_pg = CatalogDefinitionPage;
    qstrncpy(entry.object_name, "MSysObjects", sizeof entry.object_name);
    const MdbTableDefPtr table(mdb_read_table(&entry));
    return HasUsageMap(table.get());
}

// Every table gets a handle of its own: libmdb keeps the current page in the
// handle, so two tables walked side by side on one handle would read each
// other's pages.
MdbHandlePtr OpenHandle(const QString& fileName) {
    // libmdb looks a missing file up along $MDBPATH; only the named file is meant.
    if (!FileExists(fileName))
        throw EAccessDatabaseError(Format(u"Access database not found.(%s)", {fileName}));
    const QByteArray nativeName = QFile::encodeName(fileName);
    MdbHandlePtr handle(mdb_open(nativeName.constData(), MDB_NOFLAGS));
    if (!handle)
        throw EAccessDatabaseError(Format(u"cannot open Access database.(%s)", {fileName}));
    if (!CatalogHasUsageMap(*handle) || !mdb_read_catalog(handle.get(), MDB_ANY))
        throw EAccessDatabaseError(Format(u"cannot read the catalog of Access database.(%s)", {fileName}));
    return handle;
}

QString ObjectName(const MdbCatalogEntry& entry) {
    return QString::fromUtf8(entry.object_name);
}

// The catalog entry of the table or saved query of that name; raises when the
// name is missing or names another kind of object.
MdbCatalogEntry* FindEntry(MdbHandle& handle, const QString& name, const QString& fileName) {
    MdbCatalogEntry* other = nullptr;
    for (guint i = 0; i < handle.num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(handle.catalog, i));
        if (ObjectName(*entry).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (entry->object_type == MDB_TABLE || entry->object_type == MDB_QUERY)
            return entry;
        other = entry;
    }
    if (other)
        throw EAccessDatabaseError(Format(u"%s is no table.(%s)", {name, fileName}));
    throw EAccessDatabaseError(Format(u"table %s not found.(%s)", {name, fileName}));
}

bool IsTable(MdbHandle& handle, const QString& name) {
    for (guint i = 0; i < handle.num_catalog; ++i) {
        const auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(handle.catalog, i));
        if (entry->object_type == MDB_TABLE && ObjectName(*entry).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TAccessValueKind ValueKind(int type) {
    switch (type) {
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC:
        return TAccessValueKind::Number;
    case MDB_TEXT:
    case MDB_MEMO:
        return TAccessValueKind::Text;
    default:
        return TAccessValueKind::Other;
    }
}

// Column kinds whose value libmdb gives as text; long binary values are not
// bound and cannot be read here.
bool IsReadableKind(int type) {
    return type != MDB_OLE && type != MDB_COMPLEX;
}

class TMdbTable final : public TAccessTable {
public:
    TMdbTable(const QString& fileName, const QString& tableName)
        : FFileName(fileName), FTableName(tableName) {
        FHandle = OpenHandle(fileName);
        MdbCatalogEntry* entry = FindEntry(*FHandle, tableName, fileName);
        if (entry->object_type != MDB_TABLE)
            throw EAccessDatabaseError(Format(u"%s is no table.(%s)", {tableName, fileName}));
        FTable.reset(mdb_read_table(entry));
        if (!HasUsageMap(FTable.get()) || !mdb_read_columns(FTable.get()))
            throw EAccessDatabaseError(Format(u"cannot read table %s.(%s)", {tableName, fileName}));
        const size_t bindSize = FHandle->bind_size;
        FColumns.resize(FTable->num_cols);
        for (guint i = 0; i < FTable->num_cols; ++i) {
            const auto* column = static_cast<MdbColumn*>(g_ptr_array_index(FTable->columns, i));
            TColumn& our = FColumns[i];
            our.Name = QString::fromUtf8(column->name);
            our.Type = column->col_type;
            if (!IsReadableKind(our.Type))
                continue;
            our.Buffer.assign(bindSize + 1, '\0');
            mdb_bind_column(FTable.get(), int(i) + 1, our.Buffer.data(), &our.Length);
        }
        mdb_rewind_table(FTable.get());
    }

    int RecordCount() const override { return int(FTable->num_rows); }

    bool Next() override {
        // libmdb starts over when asked again after the last row.
        FOnRow = !FEnded && mdb_fetch_row(FTable.get()) != 0;
        FEnded = !FOnRow;
        if (FOnRow)
            ReadNulls();
        return FOnRow;
    }

    // Every row, with nulls told apart from empty texts.
    TAccessRows ReadAll() {
        TAccessRows rows;
        for (const TColumn& column : FColumns)
            rows.Columns.push_back({column.Name, ValueKind(column.Type)});
        while (Next()) {
            std::vector<TAccessValue> values;
            values.reserve(FColumns.size());
            for (const TColumn& column : FColumns)
                values.push_back(column.Null || column.Buffer.empty()
                                     ? TAccessValue()
                                     : TAccessValue(QString::fromUtf8(column.Buffer.data())));
            rows.Rows.push_back(std::move(values));
        }
        return rows;
    }

    QString AsString(const QString& AColumn) const override {
        const TColumn& column = Column(AColumn);
        return QString::fromUtf8(column.Buffer.data());
    }

    int32_t AsInteger(const QString& AColumn) const override {
        return IntegerOf(AsString(AColumn), AColumn, FTableName, FFileName);
    }

private:
    struct TColumn {
        QString Name;
        int Type = 0;
        std::vector<char> Buffer;
        int Length = 0;
        bool Null = false;
    };

    const TColumn& Column(const QString& name) const {
        if (!FOnRow)
            throw EAccessDatabaseError(Format(u"table %s has no current row.(%s)", {FTableName, FFileName}));
        for (const TColumn& column : FColumns) {
            if (column.Name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (column.Buffer.empty())
                throw EAccessDatabaseError(
                    Format(u"%s of table %s is a long binary column.(%s)", {name, FTableName, FFileName}));
            return column;
        }
        throw EAccessDatabaseError(
            Format(u"column %s not found in table %s.(%s)", {name, FTableName, FFileName}));
    }

    // libmdb binds a null value as an empty text: the row just fetched (the
    // one before the table's current row, on the page in the handle) is taken
    // apart once more for its null marks. A yes/no column keeps its value there.
    void ReadNulls() {
        for (TColumn& column : FColumns)
            column.Null = false;
        MdbHandle* handle = FTable->entry->mdb;
        int start = 0;
        size_t length = 0;
        if (FTable->cur_row == 0 || mdb_find_row(handle, int(FTable->cur_row) - 1, &start, &length) != 0)
            return;
        std::vector<MdbField> fields(std::max<size_t>(FTable->num_cols, 1));
        const int count = mdb_crack_row(FTable.get(), start & RowOffsetMask, length, fields.data());
        for (int i = 0; i < std::min(count, int(fields.size())); ++i) {
            const int index = fields[size_t(i)].colnum;
            if (index >= 0 && size_t(index) < FColumns.size() && FColumns[size_t(index)].Type != MDB_BOOL)
                FColumns[size_t(index)].Null = fields[size_t(i)].is_null != 0;
        }
    }

    QString FFileName;
    QString FTableName;
    // Destroyed in reverse order: the bound buffers, then the table, then its handle.
    MdbHandlePtr FHandle;
    MdbTableDefPtr FTable;
    std::vector<TColumn> FColumns;
    bool FOnRow = false;
    bool FEnded = false;
};

// The tables and saved queries of one open of a query: the catalog and the
// definitions are read once for all the queries it reads.
class TMdbQuerySource final : public TAccessQuerySource {
public:
    explicit TMdbQuerySource(const QString& fileName) : FFileName(fileName), FHandle(OpenHandle(fileName)) {}

    bool IsQuery(const QString& AName) override {
        return FindEntry(*FHandle, AName, FFileName)->object_type == MDB_QUERY;
    }

    // The query's rows of MSysQueries, linked to its catalog entry by the Id.
    std::vector<TAccessQueryRow> Definition(const QString& AQueryName) override {
        ReadIds();
        const auto id = FIds.constFind(AQueryName.toCaseFolded());
        if (id == FIds.constEnd() || !IsTable(*FHandle, QueriesTable))
            return {};
        const int32_t objectId = IntegerOf(*id, QStringLiteral("Id"), CatalogTable, FFileName);
        ReadDefinitions();
        std::vector<TAccessQueryRow> rows;
        for (const TStoredRow& row : FDefinitions.value(objectId))
            rows.push_back({IntegerOf(row.Attribute, QStringLiteral("Attribute"), QueriesTable, FFileName),
                            IntegerOf(row.Flag, QStringLiteral("Flag"), QueriesTable, FFileName),
                            row.Expression, row.Name1, row.Name2});
        return rows;
    }

    TAccessRows ReadTable(const QString& ATableName) override {
        return TMdbTable(FFileName, ATableName).ReadAll();
    }

private:
    // A row of MSysQueries as it is stored.
    struct TStoredRow {
        QString Attribute;
        QString Flag;
        QString Expression;
        QString Name1;
        QString Name2;
    };

    // The Id of every saved query by its name; the first of a name counts.
    void ReadIds() {
        if (FIdsRead)
            return;
        TMdbTable catalog(FFileName, CatalogTable);
        while (catalog.Next()) {
            if (catalog.AsInteger(QStringLiteral("Type")) != CatalogTypeQuery)
                continue;
            const QString name = catalog.AsString(QStringLiteral("Name")).toCaseFolded();
            if (!FIds.contains(name))
                FIds.insert(name, catalog.AsString(QStringLiteral("Id")));
        }
        FIdsRead = true;
    }

    void ReadDefinitions() {
        if (FDefinitionsRead)
            return;
        TMdbTable queries(FFileName, QueriesTable);
        while (queries.Next())
            FDefinitions[queries.AsInteger(QStringLiteral("ObjectId"))].push_back(
                {queries.AsString(QStringLiteral("Attribute")), queries.AsString(QStringLiteral("Flag")),
                 queries.AsString(QStringLiteral("Expression")), queries.AsString(QStringLiteral("Name1")),
                 queries.AsString(QStringLiteral("Name2"))});
        FDefinitionsRead = true;
    }

    QString FFileName;
    MdbHandlePtr FHandle;
    bool FIdsRead = false;
    QHash<QString, QString> FIds;
    bool FDefinitionsRead = false;
    QHash<int32_t, std::vector<TStoredRow>> FDefinitions;
};

class TMdbDatabase final : public TAccessDatabase {
public:
    explicit TMdbDatabase(const QString& fileName) : FFileName(fileName) {
        // Opened once here so that a file that is no database fails at once.
        OpenHandle(fileName);
    }

    std::unique_ptr<TAccessTable> OpenTable(const QString& ATableName) override {
        TMdbQuerySource source(FFileName);
        if (!source.IsQuery(ATableName))
            return std::make_unique<TMdbTable>(FFileName, ATableName);
        return AccessRowsTable(ReadAccessQuery(ATableName, source, FFileName), ATableName, FFileName);
    }

private:
    QString FFileName;
};

} // namespace

std::unique_ptr<TAccessDatabase> OpenAccessDatabase(const QString& AFileName) {
    return std::make_unique<TMdbDatabase>(AFileName);
}
