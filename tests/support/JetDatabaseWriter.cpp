/*
 * Builds a whole Jet 4 file in memory and writes it out in one go. Tables and queries are
 * collected first; Bytes() then adds the system tables, lays the pages out once to learn their
 * numbers and a second time to fill a zeroed buffer. RowBytes() turns a row into bytes,
 * DataPages() packs rows into pages and TableDefinitionPage() describes the columns, so RowBytes()
 * and TableDefinitionPage() must agree on column order and sizes. A row, a definition or a set of
 * usage maps that outgrows its page ends in std::runtime_error.
 */
#include "JetDatabaseWriter.h"

#include <QFile>
#include <QtEndian>
#include <array>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr int PageSize = 4096;
// Page 1 holds the usage maps, page 2 the catalog's definition.
constexpr int UsageMapPage = 1;
constexpr int CatalogPage = 2;
constexpr int DataPageHeader = 14;
// Column entries start right after the last usage-map pointer (bytes 59 to 62), because a table
// without indexes has nothing in between.
constexpr int TableDefinitionHeader = 63;
constexpr int ColumnEntrySize = 25;

constexpr uint8_t PageTypeData = 0x01;
constexpr uint8_t PageTypeTableDefinition = 0x02;
constexpr uint8_t UserTable = 0x4e;
constexpr uint8_t SystemTable = 0x53;

constexpr int32_t CatalogTypeTable = 1;
constexpr int32_t CatalogTypeQuery = 5;
constexpr int32_t SystemObjectFlags = int32_t(0x80000002u);
constexpr uint16_t GeneralSortOrder = 1033;

// The fixed key that masks 128 bytes of page 0 from 0x18 (0x6b39dac7, little-endian).
constexpr std::array<uint8_t, 4> HeaderKey{0xc7, 0xda, 0x39, 0x6b};
constexpr int MaskedFrom = 0x18;
constexpr int MaskedLength = 128;

void Put16(QByteArray& bytes, int offset, uint16_t value) {
    qToLittleEndian(value, bytes.data() + offset);
}

void Put32(QByteArray& bytes, int offset, uint32_t value) {
    qToLittleEndian(value, bytes.data() + offset);
}

QByteArray Le16(uint16_t value) {
    QByteArray bytes(2, '\0');
    Put16(bytes, 0, value);
    return bytes;
}

QByteArray Le32(uint32_t value) {
    QByteArray bytes(4, '\0');
    Put32(bytes, 0, value);
    return bytes;
}

// RC4: the key shuffles s, then each data byte is XORed with a byte drawn from s, so a second run
// restores the data. All indices have to wrap at 256, hence the uint8_t casts.
void Rc4(const std::array<uint8_t, 4>& key, char* data, int length) {
    std::array<uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[size_t(i)] = uint8_t(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = uint8_t(j + s[size_t(i)] + key[size_t(i) % key.size()]);
        std::swap(s[size_t(i)], s[j]);
    }
    uint8_t a = 0;
    uint8_t b = 0;
    for (int k = 0; k < length; ++k) {
        a = uint8_t(a + 1);
        b = uint8_t(b + s[a]);
        std::swap(s[a], s[b]);
        data[k] = char(uint8_t(data[k]) ^ s[uint8_t(s[a] + s[b])]);
    }
}

bool IsFixed(TJetColumnType type) {
    return type == TJetColumnType::Long || type == TJetColumnType::Integer || type == TJetColumnType::Byte;
}

// Must agree with the number of bytes FixedValue() writes: the definition page adds up these sizes
// to place the columns, while rows just join the values.
int FixedSize(TJetColumnType type) {
    switch (type) {
    case TJetColumnType::Long:
        return 4;
    case TJetColumnType::Integer:
        return 2;
    default:
        return 1;
    }
}

bool IsText(TJetColumnType type) {
    return type == TJetColumnType::Text || type == TJetColumnType::Memo;
}

uint8_t TypeCode(TJetColumnType type) {
    switch (type) {
    case TJetColumnType::Long:
        return 0x04;
    case TJetColumnType::Integer:
        return 0x03;
    case TJetColumnType::Byte:
        return 0x02;
    case TJetColumnType::Text:
        return 0x0a;
    case TJetColumnType::Ole:
        return 0x0b;
    case TJetColumnType::Memo:
        return 0x0c;
    }
    return 0;
}

QByteArray Ucs2(const QString& text) {
    QByteArray bytes;
    for (QChar c : text)
        bytes += Le16(c.unicode());
    return bytes;
}

// A memo value held in the row: its length flagged as inline, an unused
// pointer to a long-value page, then the text.
QByteArray InlineMemo(const QString& text, bool compress) {
    // The length counts the text as stored, without the 12 header bytes: "abc" packs to 5 bytes,
    // so the first field is 0x80000005.
    const QByteArray data = JetText(text, compress);
    return Le32(uint32_t(data.size()) | 0x80000000u) + Le32(0) + Le32(0) + data;
}

QByteArray FixedValue(TJetColumnType type, int32_t number) {
    switch (type) {
    case TJetColumnType::Long:
        return Le32(uint32_t(number));
    case TJetColumnType::Integer:
        return Le16(uint16_t(number));
    default:
        return QByteArray(1, char(uint8_t(number)));
    }
}

// One row as Jet 4 stores it: the column count, the fixed columns, the
// variable columns, then (read from the end) the null mask, the number of
// variable columns, their offsets and the end of their data.
QByteArray RowBytes(const TJetTable& table, const TJetRow& row, bool compress) {
    // Offsets count from the start of the row. In the catalog's own entry, with compression on,
    // the count and the fixed columns take 2 + 4 + 2 + 4 = 12 bytes, so Name starts at 12. Its 13
    // bytes end at 25, where the empty LvProp starts and ends. The trailer is 25, 25, 12, the
    // count 2 and the mask 0x0f: 34 bytes in all.
    const int columnCount = int(table.Columns.size());
    QByteArray fixed;
    QList<QByteArray> variable;
    QByteArray nullMask((columnCount + 7) / 8, '\0');
    for (int i = 0; i < columnCount; ++i) {
        const TJetColumn& column = table.Columns[i];
        const QVariant value = i < row.size() ? row[i] : QVariant();
        const bool present = value.isValid() && column.Type != TJetColumnType::Ole;
        if (present)
            nullMask[i / 8] = char(uint8_t(nullMask[i / 8]) | (1 << (i % 8)));
        if (IsFixed(column.Type)) {
            // A null still takes its full width as zeros, since the definition gives a fixed
            // column the same offset in all rows.
            const int32_t number = present ? value.toInt() : 0;
            fixed += FixedValue(column.Type, number);
        } else if (!present) {
            // A null keeps an empty slot, so that the offsets still line up with the variable
            // column numbers in the definition.
            variable << QByteArray();
        } else {
            variable << (column.Type == TJetColumnType::Memo ? InlineMemo(value.toString(), compress)
                                                             : JetText(value.toString(), compress));
        }
    }
    QByteArray bytes = Le16(uint16_t(columnCount)) + fixed;
    if (!variable.isEmpty()) {
        QList<uint16_t> starts;
        for (const QByteArray& data : variable) {
            starts << uint16_t(bytes.size());
            bytes += data;
        }
        bytes += Le16(uint16_t(bytes.size()));
        for (qsizetype i = starts.size() - 1; i >= 0; --i)
            bytes += Le16(starts[i]);
        bytes += Le16(uint16_t(variable.size()));
    }
    return bytes + nullMask;
}

// The rows packed into data pages of the table whose definition is on tdefPage.
QList<QByteArray> DataPages(const QList<QByteArray>& rows, int tdefPage) {
    // Rows are stacked from the end of the page downwards while their offsets grow upwards from
    // byte 14. Rows of 34 and 40 bytes start at 4062 and 4022, which leaves 4022 - 14 - 4 = 4004
    // bytes free.
    QList<QByteArray> pages;
    qsizetype next = 0;
    while (next < rows.size()) {
        QByteArray page(PageSize, '\0');
        page[0] = char(PageTypeData);
        page[1] = 0x01;
        Put32(page, 4, uint32_t(tdefPage));
        int count = 0;
        int end = PageSize;
        while (next < rows.size()) {
            const QByteArray& row = rows[next];
            const int start = end - int(row.size());
            // The row's own 2-byte offset needs room as well, so the largest row that fits has
            // 4080 bytes: 4096 - 4080 = 14 + 2.
            if (start < DataPageHeader + 2 * (count + 1))
                break;
            page.replace(start, row.size(), row);
            Put16(page, DataPageHeader + 2 * count, uint16_t(start));
            end = start;
            ++count;
            ++next;
        }
        // A row too large for an empty page would otherwise keep the outer loop running forever,
        // as next would not move.
        if (count == 0)
            throw std::runtime_error("a Jet row does not fit into one page");
        Put16(page, 2, uint16_t(end - DataPageHeader - 2 * count));
        Put16(page, 12, uint16_t(count));
        pages << page;
    }
    return pages;
}

QByteArray TableDefinitionPage(const TJetTable& table, uint8_t tableType, int rowCount, int mapRow) {
    QByteArray page(PageSize, '\0');
    page[0] = char(PageTypeTableDefinition);
    page[1] = 0x01;
    const int columnCount = int(table.Columns.size());
    int variableCount = 0;
    for (const TJetColumn& column : table.Columns)
        variableCount += IsFixed(column.Type) ? 0 : 1;
    Put32(page, 16, uint32_t(rowCount));
    page[40] = char(tableType);
    Put16(page, 41, uint16_t(columnCount));
    Put16(page, 43, uint16_t(variableCount));
    Put16(page, 45, uint16_t(columnCount));
    // Usage map rows on page 1: the used pages, then the pages with free space.
    Put32(page, 55, uint32_t(UsageMapPage << 8 | mapRow));
    // The page number sits above the low byte and the row in it: the second table has mapRow 2, so
    // its pointers are 0x102 and 0x103.
    Put32(page, 59, uint32_t(UsageMapPage << 8 | (mapRow + 1)));

    int position = TableDefinitionHeader;
    // Fixed columns are placed by byte offset, variable ones by a running number. In the catalog,
    // Id, Type and Flags get offsets 0, 4 and 6; Name and LvProp get numbers 0 and 1.
    int fixedOffset = 0;
    int variableIndex = 0;
    for (int i = 0; i < columnCount; ++i) {
        const TJetColumnType type = table.Columns[i].Type;
        QByteArray entry(ColumnEntrySize, '\0');
        entry[0] = char(TypeCode(type));
        Put16(entry, 5, uint16_t(i));
        Put16(entry, 9, uint16_t(i));
        if (IsFixed(type)) {
            entry[15] = 0x03; // fixed length, may be null
            Put16(entry, 21, uint16_t(fixedOffset));
            Put16(entry, 23, uint16_t(FixedSize(type)));
            fixedOffset += FixedSize(type);
        } else {
            entry[15] = 0x02;
            Put16(entry, 7, uint16_t(variableIndex++));
            if (IsText(type)) {
                Put16(entry, 11, GeneralSortOrder);
                entry[16] = 0x01; // compressed unicode allowed
                Put16(entry, 23, type == TJetColumnType::Text ? 510 : 0);
            }
        }
        page.replace(position, ColumnEntrySize, entry);
        position += ColumnEntrySize;
    }
    for (const TJetColumn& column : table.Columns) {
        const QByteArray name = Ucs2(column.Name);
        page.replace(position, 2, Le16(uint16_t(name.size())));
        page.replace(position + 2, name.size(), name);
        position += 2 + int(name.size());
    }
    // The end of the (empty) list of variable columns' usage maps.
    page.replace(position, 2, Le16(0xffff));
    position += 2;
    // QByteArray grows when a write passes its end, so a definition that is too long shows up here
    // in position.
    if (position > PageSize)
        throw std::runtime_error("a Jet table definition does not fit into one page");
    Put16(page, 2, uint16_t(PageSize - position));
    Put32(page, 8, uint32_t(position - 8));
    return page;
}

// The sort order has to be in place before Rc4() changes bytes 0x18 to 0x97 where they lie. The
// signature and the version come before that range and stay readable.
QByteArray HeaderPage() {
    QByteArray page(PageSize, '\0');
    page[1] = 0x01;
    const QByteArray product("Standard Jet DB");
    page.replace(4, product.size(), product);
    page[0x14] = 0x01; // Jet 4
    // The masked block in clear: the database key at 0x3e stays 0, the sort order at 0x6e.
    Put16(page, 0x6e, GeneralSortOrder);
    Rc4(HeaderKey, page.data() + MaskedFrom, MaskedLength);
    return page;
}

// One bit per page after a 5-byte head: page 10 sets bit 2 of byte 6. The map spans the whole
// file, so the page total has to be known first.
QByteArray UsageMap(const QList<int>& pages, int totalPages) {
    QByteArray map(5 + (totalPages + 7) / 8, '\0');
    map[0] = 0x00; // bitmap held in the row, starting at page 0
    for (int page : pages)
        map[5 + page / 8] = char(uint8_t(map[5 + page / 8]) | (1 << (page % 8)));
    return map;
}

} // namespace

QByteArray JetText(const QString& text, bool compress) {
    const QByteArray plain = Ucs2(text);
    if (!compress)
        return plain;
    // A zero byte switches between the widths, and two-byte characters are stored low byte first,
    // so a low byte of zero would be read as a switch.
    for (QChar c : text)
        if ((c.unicode() & 0xff) == 0)
            return plain;
    QByteArray packed("\xff\xfe", 2);
    bool packing = true;
    for (QChar c : text) {
        const bool narrow = c.unicode() < 0x100;
        if (narrow != packing) {
            packed += '\0';
            packing = narrow;
        }
        packed += narrow ? QByteArray(1, char(c.unicode())) : Le16(c.unicode());
    }
    // The two mark bytes have to pay off: "abc" packs to 5 bytes against 6, while "ab" takes 4
    // either way and stays plain. An empty text stays empty.
    return packed.size() < plain.size() ? packed : plain;
}

void TJetDatabaseWriter::AddTable(const TJetTable& table) {
    FTables << table;
}

void TJetDatabaseWriter::AddQuery(const QString& name, const QList<TJetQueryRow>& definition) {
    FQueries << TQuery{name, definition};
}

// The catalog describes itself too, as the first table in the list. Its rows must all be present
// before pages are counted, because their number decides where the other tables begin.
QByteArray TJetDatabaseWriter::Bytes() const {
    TJetTable catalog{QStringLiteral("MSysObjects"),
                      {{"Id", TJetColumnType::Long},
                       {"Name", TJetColumnType::Text},
                       {"Type", TJetColumnType::Integer},
                       {"Flags", TJetColumnType::Long},
                       {"LvProp", TJetColumnType::Ole}},
                      {}};
    TJetTable queries{QStringLiteral("MSysQueries"),
                      {{"Attribute", TJetColumnType::Byte},
                       {"Expression", TJetColumnType::Memo},
                       {"Flag", TJetColumnType::Integer},
                       {"LvExtra", TJetColumnType::Ole},
                       {"Name1", TJetColumnType::Text},
                       {"Name2", TJetColumnType::Text},
                       {"ObjectId", TJetColumnType::Long},
                       {"Order", TJetColumnType::Ole}},
                      {}};
    auto orNull = [](const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); };
    // Ids far above the page numbers of a small file, so a query does not share its id with a
    // table, whose id is its definition page.
    auto queryId = [](qsizetype index) { return int(0x00fff000 + index); };
    for (qsizetype i = 0; i < FQueries.size(); ++i)
        for (const TJetQueryRow& row : FQueries[i].Definition)
            queries.Rows << TJetRow{row.Attribute,     orNull(row.Expression), row.Flag,   QVariant(),
                                    orNull(row.Name1), orNull(row.Name2),      queryId(i), QVariant()};

    // The catalog first, then the system tables, then the user's.
    QList<const TJetTable*> tables{&catalog};
    if (!queries.Rows.isEmpty())
        tables << &queries;
    const qsizetype systemTables = tables.size();
    for (const TJetTable& table : FTables)
        tables << &table;

    // The catalog lists every table (its Id is its definition page, filled in
    // once the pages are laid out) and every query.
    for (qsizetype t = 0; t < tables.size(); ++t)
        catalog.Rows << TJetRow{0, tables[t]->Name, CatalogTypeTable,
                                t < systemTables ? SystemObjectFlags : 0, QVariant()};
    for (qsizetype i = 0; i < FQueries.size(); ++i)
        catalog.Rows << TJetRow{queryId(i), FQueries[i].Name, CatalogTypeQuery, 3, QVariant()};

    auto rowsOf = [this](const TJetTable& table) {
        QList<QByteArray> rows;
        for (const TJetRow& row : table.Rows)
            rows << RowBytes(table, row, FCompressText);
        return rows;
    };

    // With one catalog data page (page 3), the next table's definition lands on page 4 and its
    // data from page 5. A table without rows takes its definition page alone.
    QList<int> definitionPages{CatalogPage};
    int nextPage = CatalogPage + 1 + int(DataPages(rowsOf(catalog), CatalogPage).size());
    for (qsizetype t = 1; t < tables.size(); ++t) {
        definitionPages << nextPage;
        nextPage += 1 + int(DataPages(rowsOf(*tables[t]), nextPage).size());
    }
    // The real ids may replace the zeros now: a Long takes 4 bytes whatever its value, so the
    // sizes measured above still hold.
    for (qsizetype t = 0; t < tables.size(); ++t)
        catalog.Rows[t][0] = definitionPages[t];
    const int totalPages = nextPage;

    QByteArray file(qsizetype(totalPages) * PageSize, '\0');
    file.replace(0, PageSize, HeaderPage());
    QList<QByteArray> maps;
    for (qsizetype t = 0; t < tables.size(); ++t) {
        const TJetTable& table = *tables[t];
        const int tdef = definitionPages[t];
        const uint8_t kind = t < systemTables ? SystemTable : UserTable;
        file.replace(qsizetype(tdef) * PageSize, PageSize,
                     TableDefinitionPage(table, kind, int(table.Rows.size()), int(maps.size())));
        const QList<QByteArray> pages = DataPages(rowsOf(table), tdef);
        QList<int> used;
        for (qsizetype p = 0; p < pages.size(); ++p) {
            used << tdef + 1 + int(p);
            file.replace(qsizetype(tdef + 1 + p) * PageSize, PageSize, pages[p]);
        }
        // Two maps per table, which is why the size of the list gives each table's first map row:
        // 0, 2, 4 and so on.
        maps << UsageMap(used, totalPages) << UsageMap({}, totalPages);
    }
    const QList<QByteArray> mapPages = DataPages(maps, 0);
    if (mapPages.size() != 1)
        throw std::runtime_error("the Jet usage maps do not fit into page 1");
    file.replace(qsizetype(UsageMapPage) * PageSize, PageSize, mapPages.front());
    return file;
}

// Builds the bytes before opening the file, so a layout error leaves an existing file as it was. A
// short write is an error too.
void TJetDatabaseWriter::Save(const QString& path) const {
    const QByteArray bytes = Bytes();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace testsupport
