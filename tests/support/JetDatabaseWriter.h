#pragma once
// Writes small Microsoft Access (Jet 4) database files for test fixtures, as
// laid out in the format description that mdbtools ships (HACKING.md): page 0
// with the "Standard Jet DB" header (its masked block holds a database key of
// 0, so no page counts as encrypted), page 1 with the tables' page-usage maps,
// page 2 with the catalog MSysObjects, then each table's definition page and
// data pages. No indexes: readers walk the data pages.
//
// Text values are stored as UCS-2LE or, where that is shorter, in the
// compressed form (FF FE, then one byte per character below U+0100, a zero
// byte switching to two-byte characters and back); a text holding a character
// whose low byte is zero cannot be compressed and is always stored plain.
// Memo values are stored inline in the row, as Jet does with short ones.
//
// A saved query is a catalog entry of the query kind; when it is given a
// definition, its rows go into the system table MSysQueries (written only
// then), linked to the catalog entry by ObjectId.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace testsupport {

enum class TJetColumnType {
    Long,    // 32-bit integer
    Integer, // 16-bit integer
    Byte,    // 8-bit unsigned integer
    Text,    // up to 255 characters
    Memo,    // long text, stored inline
    Ole,     // long binary; written as null
};

struct TJetColumn {
    QString Name;
    TJetColumnType Type = TJetColumnType::Text;
};

// One row: a value per column, an invalid QVariant for null.
using TJetRow = QList<QVariant>;

struct TJetTable {
    QString Name;
    QList<TJetColumn> Columns;
    QList<TJetRow> Rows;
};

// One row of a saved query's definition in MSysQueries.
struct TJetQueryRow {
    int Attribute = 0;
    int Flag = 0;
    QString Expression;
    QString Name1;
    QString Name2;
};

class TJetDatabaseWriter {
public:
    void AddTable(const TJetTable& table);
    // A catalog entry of the query kind with its definition rows in order;
    // with no rows only the catalog entry is written.
    void AddQuery(const QString& name, const QList<TJetQueryRow>& definition = {});
    // Whether text may be stored in the compressed form (true by default).
    void SetCompressText(bool compress) { FCompressText = compress; }

    QByteArray Bytes() const;
    void Save(const QString& path) const;

private:
    struct TQuery {
        QString Name;
        QList<TJetQueryRow> Definition;
    };
    QList<TJetTable> FTables;
    QList<TQuery> FQueries;
    bool FCompressText = true;
};

// Stores the value as a Jet 4 text column does.
QByteArray JetText(const QString& text, bool compress = true);

} // namespace testsupport
