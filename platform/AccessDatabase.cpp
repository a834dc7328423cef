#include "platform/AccessDatabase.h"

#include "platform/SysUtils.h"

#include <QFile>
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

// The table's catalog entry; raises when the name is missing or names no table.
MdbCatalogEntry* FindTableEntry(MdbHandle& handle, const QString& tableName, const QString& fileName) {
    MdbCatalogEntry* other = nullptr;
    for (guint i = 0; i < handle.num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(handle.catalog, i));
        if (ObjectName(*entry).compare(tableName, Qt::CaseInsensitive) != 0)
            continue;
        if (entry->object_type == MDB_TABLE)
            return entry;
        other = entry;
    }
    if (other && other->object_type == MDB_QUERY)
        throw EAccessDatabaseError(
            Format(u"%s is a saved query; only tables can be read.(%s)", {tableName, fileName}));
    if (other)
        throw EAccessDatabaseError(Format(u"%s is no table.(%s)", {tableName, fileName}));
    throw EAccessDatabaseError(Format(u"table %s not found.(%s)", {tableName, fileName}));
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
        MdbCatalogEntry* entry = FindTableEntry(*FHandle, tableName, fileName);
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
        return FOnRow;
    }

    QString AsString(const QString& AColumn) const override {
        const TColumn& column = Column(AColumn);
        return QString::fromUtf8(column.Buffer.data());
    }

    int32_t AsInteger(const QString& AColumn) const override {
        const TColumn& column = Column(AColumn);
        const QString text = QString::fromUtf8(column.Buffer.data());
        if (text.isEmpty())
            return 0;
        bool ok = false;
        const int32_t value = text.toInt(&ok, 10);
        if (!ok)
            throw EAccessDatabaseError(
                Format(u"%s of table %s holds no integer: %s.(%s)", {AColumn, FTableName, text, FFileName}));
        return value;
    }

private:
    struct TColumn {
        QString Name;
        int Type = 0;
        std::vector<char> Buffer;
        int Length = 0;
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

    QString FFileName;
    QString FTableName;
    // Destroyed in reverse order: the bound buffers, then the table, then its handle.
    MdbHandlePtr FHandle;
    MdbTableDefPtr FTable;
    std::vector<TColumn> FColumns;
    bool FOnRow = false;
    bool FEnded = false;
};

class TMdbDatabase final : public TAccessDatabase {
public:
    explicit TMdbDatabase(const QString& fileName) : FFileName(fileName) {
        // Opened once here so that a file that is no database fails at once.
        OpenHandle(fileName);
    }

    std::unique_ptr<TAccessTable> OpenTable(const QString& ATableName) override {
        return std::make_unique<TMdbTable>(FFileName, ATableName);
    }

private:
    QString FFileName;
};

} // namespace

std::unique_ptr<TAccessDatabase> OpenAccessDatabase(const QString& AFileName) {
    return std::make_unique<TMdbDatabase>(AFileName);
}
