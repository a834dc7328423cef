// fuzz-links: platform
// Saved queries on arbitrary definitions, without a database file: the text
// describes tables and queries, and "qFolder" is read with every query and
// table it reads. The read gives rows whose every row has a value per column,
// or ends with the reader's own error; never a crash, a stack overflow or an
// endless read. The steps of one read are held lower than a master's bound
// so that every input runs well within the time limit; the bounds that trip
// are the same.
//
// The text, line by line (fields separated by tabs):
//   "table NAME", then "COLUMN:KIND" per field (N number, T text, O other),
//     then one line of values per row ("\N" for null), up to an empty line;
//   "query NAME", then "ATTRIBUTE FLAG EXPRESSION NAME1 NAME2" per
//     definition row, up to an empty line.

#include "platform/AccessDatabaseQuery.h"

#include <QHash>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int64_t FuzzSteps = 1'000'000;

class TTextSource final : public TAccessQuerySource {
public:
    explicit TTextSource(const QString& text) {
        const QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString line = lines[i];
            const bool table = line.startsWith(u"table ");
            if (!table && !line.startsWith(u"query "))
                continue;
            const QString name = line.mid(6).toCaseFolded();
            qsizetype j = i + 1;
            if (table) {
                TAccessRows& rows = FTables[name];
                for (; j < lines.size() && !lines[j].isEmpty(); ++j) {
                    const QStringList fields = lines[j].split(u'\t');
                    if (j == i + 1) {
                        for (const QString& field : fields) {
                            const QString kind = field.section(u':', -1);
                            rows.Columns.push_back({field.section(u':', 0, -2),
                                                    kind == u"N"   ? TAccessValueKind::Number
                                                    : kind == u"O" ? TAccessValueKind::Other
                                                                   : TAccessValueKind::Text});
                        }
                        continue;
                    }
                    std::vector<TAccessValue> values;
                    for (const QString& field : fields)
                        values.push_back(field == u"\\N" ? TAccessValue() : TAccessValue(field));
                    rows.Rows.push_back(std::move(values));
                }
            } else {
                std::vector<TAccessQueryRow>& definition = FQueries[name];
                for (; j < lines.size() && !lines[j].isEmpty(); ++j) {
                    const QStringList fields = lines[j].split(u'\t');
                    definition.push_back({fields.value(0).toInt(), fields.value(1).toInt(), fields.value(2),
                                          fields.value(3), fields.value(4)});
                }
            }
            i = j;
        }
    }

    bool IsQuery(const QString& AName) override {
        if (FQueries.contains(AName.toCaseFolded()))
            return true;
        if (FTables.contains(AName.toCaseFolded()))
            return false;
        throw EAccessDatabaseError(QStringLiteral("table not found"));
    }
    std::vector<TAccessQueryRow> Definition(const QString& AQueryName) override {
        return FQueries.value(AQueryName.toCaseFolded());
    }
    TAccessRows ReadTable(const QString& ATableName) override { return FTables.value(ATableName.toCaseFolded()); }

private:
    QHash<QString, TAccessRows> FTables;
    QHash<QString, std::vector<TAccessQueryRow>> FQueries;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TTextSource source(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        const TAccessRows rows = ReadAccessQuery(QStringLiteral("qFolder"), source, QStringLiteral("fuzz.mdb"),
                                                 FuzzSteps);
        for (const std::vector<TAccessValue>& row : rows.Rows)
            if (row.size() != rows.Columns.size())
                std::abort();
    } catch (const EAccessDatabaseError&) {
    }
    return 0;
}
