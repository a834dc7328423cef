/*
 * Keeps the board grid as rows of texts plus a picture path, and turns them into kokuban data on
 * request. SetKokubanData stores the kouji's settings first, then builds the columns from the
 * template and may fill rows from the kouji tree, since each step relies on the one before. Each
 * row's text list is kept as wide as the column list, which lets the loops index both with one
 * number. Clear and Paste save the texts in a single undo slot, while SetTitles and DeleteRows
 * empty it because the saved rows would no longer fit. Edits report through Changed, and
 * ListupModifiedKokubanData finally copies the used rows into their data objects.
 */
#include "ui/kokuban/UnitKokubanDataModel.h"

#include "album/UnitKoujiMaster.h"
#include "foundation/UnitFilePathSort.h"
#include "platform/StringList.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// Text and Mamezu return references, so an index out of range needs a string that outlives the
// call.
const QString Empty;

// Whitespace alone counts as blank, so a cell holding just spaces or line breaks does not make its
// row a board.
bool IsBlank(const QString& S) {
    return S.trimmed().isEmpty();
}

// Line breaks as the boards hold them: CR LF.
QString PastedValue(QString AValue) {
    // CRs go first so that an existing CR LF does not become CR CR LF: both "a\r\nb" and "a\nb"
    // end as "a\r\nb". A CR without an LF is dropped.
    AValue.remove(QChar(u'\r'));
    AValue.replace(QChar(u'\n'), QStringLiteral("\r\n"));
    return AValue;
}

} // namespace

// Blank lines stay as records without fields, so the rows below keep their place when pasted.
// Empty fields before or between TABs are kept, but a TAB at the end of a line adds none:
// "a\t\tb\t\r\nc" gives {a, empty, b} and {c}.
std::vector<QStringList> SplitTsvRecords(const QString& AText) {
    // Read in one pass, as the CSV import reads tab-separated text: a record
    // ends at CR LF, LF or CR outside quotes; a quoted field keeps its TABs
    // and line breaks and stands two quotes for one. Large pastes are common,
    // so fields are sliced, not built character by character.
    std::vector<QStringList> records;
    const qsizetype length = AText.size();
    const QChar* text = AText.constData();
    QStringList fields;
    qsizetype pos = 0;
    while (pos < length) {
        const QChar c = text[pos];
        if (c == u'\r' || c == u'\n') {
            ++pos;
            // CR LF is one break; without this step the LF would add an empty record.
            if (c == u'\r' && pos < length && text[pos] == u'\n')
                ++pos;
            records.push_back(std::move(fields));
            fields = {};
            continue;
        }
        if (c == u'"') {
            QString field;
            ++pos;
            while (pos < length) {
                const qsizetype quote = AText.indexOf(QChar(u'"'), pos);
                // With no closing quote the rest of the text, breaks included, becomes this field,
                // and the outer loop ends.
                if (quote < 0) {
                    field += QStringView(text + pos, length - pos);
                    pos = length;
                    break;
                }
                field += QStringView(text + pos, quote - pos);
                pos = quote + 1;
                // A quote directly after a quote is a literal one, so the field goes on: "a""b" in
                // quotes reads as a"b. Any other character means the field has closed.
                if (pos < length && text[pos] == u'"') {
                    field += QChar(u'"');
                    ++pos;
                    continue;
                }
                break;
            }
            fields << field;
        } else {
            const qsizetype start = pos;
            while (pos < length && text[pos] != u'\t' && text[pos] != u'\r' && text[pos] != u'\n')
                ++pos;
            fields << AText.mid(start, pos - start);
        }
        if (pos < length && text[pos] == u'\t')
            ++pos;
    }
    // The last line may lack a line break; text that ends with one leaves no fields here and adds
    // no extra record.
    if (!fields.isEmpty())
        records.push_back(std::move(fields));
    return records;
}

// Quotes a cell just when it holds a quote, TAB, CR or LF, the characters SplitTsvRecords would
// otherwise take as structure. The cell a"b is written as "a""b" and reads back unchanged.
QString QuoteCopiedCell(const QString& ACell) {
    static const QString special = QStringLiteral("\"\t\r\n");
    if (std::none_of(ACell.begin(), ACell.end(), [](QChar c) { return special.contains(c); }))
        return ACell;
    QString quoted = ACell;
    quoted.replace(QChar(u'"'), QStringLiteral("\"\""));
    return QChar(u'"') + quoted + QChar(u'"');
}

// The rows exist before there are columns, so their text lists start empty and SetTitles gives
// them their width.
TKokubanDataModel::TKokubanDataModel() {
    InitKokubanTextInfo(FKokubanTextInfo);
    SetRowCount(InitialRowCount);
}

TKokubanDataModel::~TKokubanDataModel() = default;

void TKokubanDataModel::SetKokubanData(const QString& AKoujiName, int32_t AKokubanType,
                                       TKokubanColor AKokubanColor,
                                       const TKoujiMasterItem* AKoujiMasterRoot) {
    FKoujiName = AKoujiName;
    FKokubanType = AKokubanType;
    FKokubanColor = AKokubanColor;
    FKokubanAlpha = 255;
    SetTitles(TemplateColumns(TKokubanTmpl(AKokubanType)));
    if (AKoujiMasterRoot)
        FillFromTree(AKoujiMasterRoot);
}

// Makes one column per usable entry of the name, company, text and comment fields, in template
// order. Each column carries a checker with its field, entry type and length limit, by which later
// code decides what may be filled and where a text is written.
std::vector<TKokubanDataModel::TColumn> TKokubanDataModel::TemplateColumns(const TKokubanTmpl& ATmpl) {
    std::vector<TColumn> columns;
    for (int f = 0; f < ATmpl.FieldCount(); ++f) {
        const TKokubanField& field = ATmpl.GetField(f);
        const TKokubanFieldType type = field.FieldType();
        if (type != TKokubanFieldType::kftKoujiName && type != TKokubanFieldType::kftAlbumName &&
            type != TKokubanFieldType::kftCompany && type != TKokubanFieldType::kftText &&
            type != TKokubanFieldType::kftComment)
            continue;
        for (int e = 0; e < field.EntryCount(); ++e) {
            const TKokubanEntryType entryType = field.GetEntry(e).EntryType;
            // The kouji and company names come from the kouji, not the grid.
            if (entryType == TKokubanEntryType::ketValue &&
                (type == TKokubanFieldType::kftKoujiName || type == TKokubanFieldType::kftCompany))
                continue;
            QString title = field.FieldTitle();
            // A field without its own title gets a fixed caption for the kouji name or comment,
            // and otherwise one built from its field index.
            if (title.isEmpty())
                title = type == TKokubanFieldType::kftKoujiName ? KoujiNameTitle
                        : type == TKokubanFieldType::kftComment ? CommentTitle
                                                                : FieldTitleFormat.arg(field.FieldIndex());
            if (entryType == TKokubanEntryType::ketTitle)
                title += TitleSuffix;
            const int max = type == TKokubanFieldType::kftComment ? CommentMax : TextMax;
            columns.push_back({title, std::make_unique<TMaxCountChecker>(
                                          field.FieldIndex(), field.FieldName(), type, entryType, max)});
        }
    }
    return columns;
}

// An empty list is ignored and the old columns stay. Otherwise all texts and data objects are
// dropped, as they belong to the old columns, while the pictures stay with their rows. The undo
// snapshot goes too, since its rows may have another width.
void TKokubanDataModel::SetTitles(std::vector<TColumn> AColumns) {
    if (AColumns.empty())
        return;
    FColumns = std::move(AColumns);
    for (TRow& row : FRows) {
        row.Texts = QStringList(qsizetype(FColumns.size()), QString());
        row.Data.reset();
    }
    FUndo.reset();
    Changed();
}

// Fills one row per listed item, provided the root's name matches the kouji name regardless of
// case; otherwise the grid is left alone.
void TKokubanDataModel::FillFromTree(const TKoujiMasterItem* ARoot) {
    if (ARoot->Name().compare(FKoujiName, Qt::CaseInsensitive) != 0)
        return;
    TKoujiMasterItemArray items;
    TKoujiMasterUtils::ListupNeedCreateChilds(ARoot, items, true);
    if (items.empty())
        return;
    // Room for every class and ten more boards.
    SetRowCount(int(items.size()) + GrowStep);
    for (size_t k = 0; k < items.size(); ++k) {
        const TStringArray names = TKoujiMasterUtils::ExtractInfoArray(items[k]);
        // Advances when a name is placed, not per column, so title and comment columns are passed
        // over without losing a name. Surplus names are dropped and surplus columns keep their
        // text.
        qsizetype next = 0;
        for (int c = 0; c < TextColumnCount() && next < names.size(); ++c) {
            const TMaxCountChecker& checker = *FColumns[size_t(c)].Checker;
            if (checker.EntryType() == TKokubanEntryType::ketValue &&
                (checker.FieldType() == TKokubanFieldType::kftAlbumName ||
                 checker.FieldType() == TKokubanFieldType::kftText))
                FRows[k].Texts[c] = checker.Adjust(names[next++]);
        }
    }
    Changed();
}

// The grid never goes below one row. Shrinking drops rows from the bottom with their pictures and
// data objects; growing adds blank rows of the current column width.
void TKokubanDataModel::SetRowCount(int ACount) {
    ACount = std::max(ACount, 1);
    if (ACount < RowCount()) {
        FRows.resize(size_t(ACount));
    } else {
        while (RowCount() < ACount)
            FRows.push_back({QStringList(qsizetype(FColumns.size()), QString()), {}, {}});
    }
    Changed();
}

const QString& TKokubanDataModel::Text(int ARow, int ACol) const {
    if (ARow < 0 || ARow >= RowCount() || ACol < 0 || ACol >= TextColumnCount())
        return Empty;
    return FRows[size_t(ARow)].Texts[ACol];
}

// Unlike Text and SetText this does not check ACol, so callers pass a column they have already
// bounded.
QString TKokubanDataModel::Limited(int ACol, const QString& AText) const {
    return FColumns[size_t(ACol)].Checker->Adjust(AText);
}

// Returns the limit if the text had to be cut to it, and nothing if it fitted or the cell does not
// exist. No undo snapshot is taken here.
std::optional<int> TKokubanDataModel::SetText(int ARow, int ACol, const QString& AText) {
    if (ARow < 0 || ARow >= RowCount() || ACol < 0 || ACol >= TextColumnCount())
        return std::nullopt;
    const TMaxCountChecker& checker = *FColumns[size_t(ACol)].Checker;
    const bool fits = checker.Check(AText);
    FRows[size_t(ARow)].Texts[ACol] = fits ? AText : checker.Adjust(AText);
    Changed();
    return fits ? std::nullopt : std::optional<int>(checker.Max());
}

const QString& TKokubanDataModel::Mamezu(int ARow) const {
    if (ARow < 0 || ARow >= RowCount())
        return Empty;
    return FRows[size_t(ARow)].Mamezu;
}

void TKokubanDataModel::SetMamezu(int ARow, const QString& APath) {
    if (ARow < 0 || ARow >= RowCount())
        return;
    FRows[size_t(ARow)].Mamezu = APath;
    Changed();
}

// Puts the sorted files into the rows without a picture, from the top down, and never replaces
// one. With pictures in rows 0 and 2, three files land in rows 1, 3 and 4. Paths that are not
// existing files are skipped without using up a row.
void TKokubanDataModel::SetMamezuFiles(const QStringList& AFiles) {
    rtl::TStringList sorted;
    for (const QString& file : AFiles)
        sorted.Add(file);
    TFilePathSort::SortPath(sorted);
    int row = 0;
    for (int i = 0; i < sorted.Count(); ++i) {
        if (!QFileInfo(sorted[i]).isFile())
            continue;
        while (true) {
            // Checked before the row is read, because the search may have just stepped past the
            // last one.
            if (row >= RowCount())
                AddRows(GrowStep);
            if (FRows[size_t(row)].Mamezu.isEmpty())
                break;
            ++row;
        }
        FRows[size_t(row++)].Mamezu = sorted[i];
    }
    Changed();
}

// Each row ends in CR LF, even a blank one, so the row count survives a paste back. Cells outside
// the grid copy as empty.
QString TKokubanDataModel::Copy(const TKokubanGridRange& ARange) const {
    QString text;
    for (int r = ARange.Top; r <= ARange.Bottom; ++r) {
        QString line;
        for (int c = ARange.Left; c <= ARange.Right; ++c)
            line += QuoteCopiedCell(Text(r, c)) + QChar(u'\t');
        // Trailing blanks and tabs say nothing to a spreadsheet.
        qsizetype end = line.size();
        // A quoted cell ends in a quote, which stops the trim, so blanks or TABs inside it are
        // kept.
        while (end > 0 && (line[end - 1] == u'\t' || line[end - 1] == u' '))
            --end;
        text += line.left(end) + QStringLiteral("\r\n");
    }
    return text;
}

// Holds the texts of every row, and through their number the grid's size. Pictures and data
// objects are not saved, so an undo does not bring them back.
TKokubanDataModel::TSnapshot TKokubanDataModel::Snapshot() const {
    TSnapshot snapshot;
    snapshot.Texts.reserve(FRows.size());
    for (const TRow& row : FRows)
        snapshot.Texts.push_back(row.Texts);
    return snapshot;
}

void TKokubanDataModel::Restore(TSnapshot ASnapshot) {
    SetRowCount(int(ASnapshot.Texts.size()));
    for (size_t r = 0; r < ASnapshot.Texts.size(); ++r)
        FRows[r].Texts = std::move(ASnapshot.Texts[r]);
    // SetRowCount has already reported once, but before the texts were back, so listeners need
    // this second call.
    Changed();
}

bool TKokubanDataModel::Undo() {
    if (!FUndo)
        return false;
    // The slot is emptied before restoring, which makes this a single step with no redo: a second
    // call returns false until a new snapshot is taken.
    TSnapshot snapshot = std::move(*FUndo);
    FUndo.reset();
    Restore(std::move(snapshot));
    return true;
}

// Blanks the texts of the range, clipped to the grid, and leaves the pictures. The previous undo
// step is replaced.
void TKokubanDataModel::Clear(const TKokubanGridRange& ARange) {
    FUndo = Snapshot();
    for (int r = std::max(ARange.Top, 0); r <= ARange.Bottom && r < RowCount(); ++r)
        for (int c = std::max(ARange.Left, 0); c <= ARange.Right && c < TextColumnCount(); ++c)
            FRows[size_t(r)].Texts[c].clear();
    Changed();
}

// Works in a fixed order: split the text, settle the target range, ask the questions, test all
// lengths, then write. A false return therefore leaves the texts, the grid size and the earlier
// undo step as they were. Right and Bottom are clipped here, but Top and Left must already be zero
// or more.
bool TKokubanDataModel::Paste(const TKokubanGridRange& ASelection, const QString& AText,
                              TKokubanPasteMode AMode, const TKokubanPasteQuestions& AQuestions) {
    if (TextColumnCount() == 0 || AText.isEmpty())
        return false;
    std::vector<QStringList> records = SplitTsvRecords(AText);
    if (records.empty())
        return false;
    for (QStringList& record : records)
        for (QString& value : record)
            value = PastedValue(std::move(value));
    TKokubanGridRange range = ASelection;
    const bool single = ASelection.IsSingleCell();
    // A single cell is just the starting corner, so the paste may reach the grid's edges. A larger
    // selection is a hard frame: 3 by 3 values on a 2 by 2 selection write four cells, and values
    // are not repeated to fill a bigger one.
    if (single) {
        range.Right = TextColumnCount() - 1;
        range.Bottom = RowCount() - 1;
    }
    range.Right = std::min(range.Right, TextColumnCount() - 1);
    range.Bottom = std::min(range.Bottom, RowCount() - 1);
    if (range.Left > range.Right || range.Top > range.Bottom)
        return false;

    // Taken before the grid can grow, so that undoing the paste also removes the added rows.
    TSnapshot before = Snapshot();
    // One value in one cell needs no question about rows or range.
    const bool oneValue = records.size() == 1 && records[0].size() <= 1;
    if (single && !oneValue) {
        const int needRows = range.Top + int(records.size());
        // With 10 rows, 5 records pasted at row 8 need 13. Yes grows the grid and moves Bottom to
        // 12; cancel stops; any other answer goes on and fills just rows 8 and 9. A missing
        // callback counts as cancel.
        if (needRows > RowCount()) {
            const TKokubanGrowAnswer answer =
                AQuestions.GrowRows ? AQuestions.GrowRows() : TKokubanGrowAnswer::kgaCancel;
            if (answer == TKokubanGrowAnswer::kgaCancel)
                return false;
            if (answer == TKokubanGrowAnswer::kgaYes) {
                SetRowCount(needRows);
                range.Bottom = needRows - 1;
            }
        } else {
            qsizetype widest = 0;
            for (const QStringList& record : records)
                widest = std::max(widest, record.size());
            // The block shown to the user is as wide as the longest record: 3 records of at most 2
            // fields at row 2, column 1 cover rows 2 to 4 and columns 1 to 2.
            const TKokubanGridRange covered{range.Top, range.Left, range.Top + int(records.size()) - 1,
                                            std::min(range.Right, range.Left + int(widest) - 1)};
            if (!AQuestions.UpdateRange || !AQuestions.UpdateRange(covered))
                return false;
        }
    }

    // Used by both passes below. Each cell is written at most once, so the second pass builds the
    // same text that the first one tested.
    const auto combined = [&](int r, int c, const QString& value) {
        const QString& cell = FRows[size_t(r)].Texts[c];
        switch (AMode) {
        case TKokubanPasteMode::kpmAppend:
            return cell + value;
        case TKokubanPasteMode::kpmPrepend:
            return value + cell;
        case TKokubanPasteMode::kpmReplace:
            break;
        }
        return value;
    };
    // A dry run that stops at the first text over its limit. Nothing is written yet, so the user
    // can still refuse.
    bool overflow = false;
    for (size_t i = 0; i < records.size() && !overflow; ++i) {
        const int r = range.Top + int(i);
        if (r > range.Bottom)
            break;
        for (qsizetype j = 0; j < records[i].size(); ++j) {
            const int c = range.Left + int(j);
            if (c > range.Right)
                break;
            if (!FColumns[size_t(c)].Checker->Check(combined(r, c, records[i][j]))) {
                overflow = true;
                break;
            }
        }
    }
    if (overflow && (!AQuestions.Overflow || !AQuestions.Overflow())) {
        // A grid grown for this paste goes back to its size.
        if (int(before.Texts.size()) != RowCount())
            Restore(std::move(before));
        return false;
    }

    // Set after the last question, so a refused paste does not cost the user the earlier undo
    // step.
    FUndo = std::move(before);
    for (size_t i = 0; i < records.size(); ++i) {
        const int r = range.Top + int(i);
        if (r > range.Bottom)
            break;
        for (qsizetype j = 0; j < records[i].size(); ++j) {
            const int c = range.Left + int(j);
            if (c > range.Right)
                break;
            // If the user accepted the overflow, Limited cuts the text here. An empty field in
            // replace mode clears its cell, while a record without fields leaves its row
            // untouched.
            FRows[size_t(r)].Texts[c] = Limited(c, combined(r, c, records[i][j]));
        }
    }
    Changed();
    return true;
}

// Both ends are inclusive and clipped to the grid. Later rows move up, so the snapshot no longer
// matches row for row and is dropped; deleting everything leaves one blank row.
void TKokubanDataModel::DeleteRows(int ATop, int ABottom) {
    ATop = std::max(ATop, 0);
    ABottom = std::min(ABottom, RowCount() - 1);
    if (ATop > ABottom)
        return;
    FRows.erase(FRows.begin() + ATop, FRows.begin() + ABottom + 1);
    if (FRows.empty())
        FRows.push_back({QStringList(qsizetype(FColumns.size()), QString()), {}, {}});
    FUndo.reset();
    Changed();
}

// Brings the data objects up to date with the grid and counts the used rows that are modified; a
// null AList just counts. The pointers handed out stay owned by the rows, so deleting rows,
// shrinking the grid or setting new titles makes them invalid.
int TKokubanDataModel::ListupModifiedKokubanData(std::vector<TKokubanData*>* AList) {
    if (AList)
        AList->clear();
    int count = 0;
    for (TRow& row : FRows) {
        // A row the user emptied is no board, whatever it held before.
        const bool used = !IsBlank(row.Mamezu) || std::any_of(row.Texts.begin(), row.Texts.end(),
                                                              [](const QString& t) { return !IsBlank(t); });
        if (!used)
            continue;
        // Created on first use and kept in the row, so later calls write into the same object.
        if (!row.Data)
            row.Data = std::make_unique<TKokubanData>(std::make_unique<TKokubanDataItem>());
        TKokubanDataItem& item = *row.Data->KokubanDataItem();
        // The type is set for a new or changed board before the titles and values, which are
        // written by field name.
        if (item.KokubanType() != FKokubanType || item.DataCount() == 0)
            item.SetKokubanType(FKokubanType);
        item.SetKokubanColor(FKokubanColor);
        item.SetKokubanAlpha(FKokubanAlpha);
        item.SetKoujiName(FKoujiName);
        item.SetNewKokubanVersion(true);
        // A path differing just in case counts as the same picture and is not set again.
        if (row.Mamezu.compare(item.ExternalImageData().FilePath(), Qt::CaseInsensitive) != 0)
            item.ExternalImageData().SetFilePath(row.Mamezu);
        for (int c = 0; c < TextColumnCount(); ++c) {
            const TMaxCountChecker& checker = *FColumns[size_t(c)].Checker;
            // The cleaning works on a copy, so the text in the grid stays as typed.
            const QString text = TMaxCountChecker::DeleteBadCtrlCode(row.Texts[c]);
            if (checker.EntryType() == TKokubanEntryType::ketTitle)
                item.SetTitle(checker.FieldName(), text);
            else
                item.SetValue(checker.FieldName(), text);
        }
        // Tested after the texts and settings are written, so that their changes count. Alignment
        // and font size follow below and do not by themselves bring a row into this call's result.
        if (!row.Data->Modified())
            continue;
        for (int d = 0; d < item.DataCount(); ++d) {
            TDataItem2* data = item.GetDataItem(d);
            if (data->FieldType() == TKokubanFieldType::kftComment) {
                data->SetValueHAlign(FKokubanTextInfo.HorzAlign);
                data->SetValueVAlign(FKokubanTextInfo.VertAlign);
            }
        }
        item.SetKokubanFontSizeType(FKokubanTextInfo.FontSize);
        if (AList)
            AList->push_back(row.Data.get());
        ++count;
    }
    return count;
}

// The callback is optional. One operation can report several times, as Restore does, so a listener
// has to cope with repeated calls.
void TKokubanDataModel::Changed() const {
    if (OnChanged)
        OnChanged();
}
