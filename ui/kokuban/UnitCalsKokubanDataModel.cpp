/*
 * Keeps the blackboard grid as two lists, columns taken from the board template and rows taken
 * from the class tree, and answers every question about a cell by row and column. SetData must run
 * first, since it builds both lists. Text entered, pasted or cleared goes through Store, which
 * cleans and cuts it. Boards already in the tree are edited in place, while new ones belong to
 * their row until RegistKokubanData hands them to the tree. Changes to cells or rows end in
 * Changed, which tells the listener.
 */
#include "ui/kokuban/UnitCalsKokubanDataModel.h"

#include "album/UnitKoujiMaster.h"
#include "foundation/UnitFilePathSort.h"
#include "kokuban/UnitMaxCountChecker.h"
#include "kokuban_export/UnitKoujiMasterKokuban.h"
#include "platform/StringList.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {

// Brings line ends to CR LF. The CRs go first, otherwise "a\r\nb" would turn into "a\r\r\nb"; a CR
// standing alone is dropped.
QString CleanCellText(const QString& AText) {
    QString text = TMaxCountChecker::DeleteBadCtrlCode(AText);
    text.remove(QChar(u'\r'));
    text.replace(QChar(u'\n'), QStringLiteral("\r\n"));
    return text;
}

// Values of the kouji name and the company get no column, but their titles still do when the
// template marks them editable.
bool IsEditableColumn(TKokubanFieldType AType, const TKokubanEntry& AEntry) {
    if (!AEntry.Editable)
        return false;
    return !(AEntry.EntryType == TKokubanEntryType::ketValue &&
             (AType == TKokubanFieldType::kftKoujiName || AType == TKokubanFieldType::kftCompany));
}

} // namespace

// 0 means that no character limit applies, which is how callers recognise the picture column.
int TCalsKokubanDataModel::TColItem::Max() const {
    if (ColType != TColType::ctText)
        return 0;
    return FieldType == TKokubanFieldType::kftComment ? TKokubanDataModel::CommentMax
                                                      : TKokubanDataModel::TextMax;
}

TCalsKokubanDataModel::TCalsKokubanDataModel() {
    InitKokubanTextInfo(FKokubanTextInfo);
}

TCalsKokubanDataModel::~TCalsKokubanDataModel() = default;

// Builds columns, then rows. A null root gives columns and no rows. Clearing the rows also frees
// new boards that were never registered, so pointers to them must not be kept across this call.
void TCalsKokubanDataModel::SetData(TKoujiMasterItem* AKoujiMasterRoot, bool AIsEizenKouji,
                                    int32_t AKokubanType, TKokubanColor AKokubanColor,
                                    const TProgress& AProgress) {
    FKoujiMasterRoot = AKoujiMasterRoot;
    FIsEizenKouji = AIsEizenKouji;
    FKokubanType = AKokubanType;
    FKokubanColor = AKokubanColor;
    FColItems.clear();
    FRowItems.clear();
    FUndo.clear();
    int last = -1;
    // Interim steps with an unchanged number are dropped, so a tree with thousands of classes
    // causes no more than about fifty calls. The start report sets the last number to 0, so an
    // interim 0 is dropped too.
    const auto report = [&](TCalsKokubanDataCallbackType type, int progress) {
        if (type == TCalsKokubanDataCallbackType::ckdctInterim && progress == last)
            return;
        last = progress;
        if (AProgress)
            AProgress(type, progress);
    };
    report(TCalsKokubanDataCallbackType::ckdctStarted, 0);

    const TKokubanTmpl tmpl(AKokubanType);
    for (int f = 0; f < tmpl.FieldCount(); ++f) {
        const TKokubanField& field = tmpl.GetField(f);
        for (int e = 0; e < field.EntryCount(); ++e) {
            const TKokubanEntry& entry = field.GetEntry(e);
            if (!IsEditableColumn(field.FieldType(), entry))
                continue;
            // A template field without a title gets a fallback heading. The suffix added
            // afterwards tells the column for a field's title from the one for its value.
            QString title = field.FieldTitle();
            if (title.isEmpty())
                title = field.FieldType() == TKokubanFieldType::kftKoujiName
                            ? TKokubanDataModel::KoujiNameTitle
                        : field.FieldType() == TKokubanFieldType::kftComment
                            ? TKokubanDataModel::CommentTitle
                            : TKokubanDataModel::FieldTitleFormat.arg(field.FieldIndex());
            if (entry.EntryType == TKokubanEntryType::ketTitle)
                title += TKokubanDataModel::TitleSuffix;
            FColItems.push_back(
                {TColType::ctText, title, field.FieldName(), field.FieldType(), entry.EntryType});
        }
    }
    // The picture column comes last, after all text columns, and has no field behind it.
    FColItems.push_back({TColType::ctMamezu, TKokubanDataModel::MamezuTitle, {}, {}, {}});

    if (FKoujiMasterRoot) {
        TKoujiMasterItemArray classes;
        TKoujiMasterUtils::ListupNeedCreateChilds(FKoujiMasterRoot, classes, true);
        for (size_t i = 0; i < classes.size(); ++i) {
            TKoujiMasterItem* node = classes[i];
            auto title = std::make_unique<TRowItem>();
            title->RowType = TRowType::rtTitle;
            title->KoujiMasterItem = node;
            FRowItems.push_back(std::move(title));
            bool any = false;
            // Boards of another type stay in the tree without a row here. A class that holds only
            // such boards counts as empty and gets a new one below.
            for (TKoujiMasterKokubanData* board : TKoujiMasterKokubanData::Listup(*node)) {
                if (board->KokubanDataItem()->KokubanType() != FKokubanType)
                    continue;
                auto row = std::make_unique<TRowItem>();
                row->RowType = TRowType::rtData;
                row->KoujiMasterItem = node;
                row->KokubanDataItem = board->KokubanDataItem();
                FRowItems.push_back(std::move(row));
                any = true;
            }
            // Each class keeps at least one data row, and CanRemove relies on the same rule. The
            // row owns this board through NewKokubanData, and KokubanDataItem merely points at it.
            if (!any) {
                auto row = std::make_unique<TRowItem>();
                row->RowType = TRowType::rtData;
                row->KoujiMasterItem = node;
                row->NewKokubanData = NewKokuban(node);
                row->KokubanDataItem = row->NewKokubanData.get();
                FRowItems.push_back(std::move(row));
            }
            // Rows take the progress up to 50. With three classes the reports are 17, 33 and 50:
            // 16.67 plus 0.5 truncates to 17, 33.33 plus 0.5 to 33.
            report(TCalsKokubanDataCallbackType::ckdctInterim,
                   int(std::trunc(double(i + 1) * 50 / double(classes.size()) + 0.5)));
        }
    }
    Renumber();
    Changed();
}

// Gives a board the current type, colour and kouji name, and hands ownership to the caller. It is
// not in the tree yet.
std::unique_ptr<TKokubanDataItem> TCalsKokubanDataModel::NewKokuban(TKoujiMasterItem* AClass) const {
    auto item = std::make_unique<TKokubanDataItem>();
    item->SetKokubanType(FKokubanType);
    item->SetKokubanColor(FKokubanColor);
    item->SetKokubanAlpha(255);
    if (FKoujiMasterRoot)
        item->SetKoujiName(FKoujiMasterRoot->Name());
    item->SetNewKokubanVersion(true);
    // The classification items take the class path's names.
    const TStringArray path = TKoujiMasterUtils::ExtractInfoArray(AClass);
    for (int d = 0; d < item->DataCount(); ++d) {
        TDataItem2* data = item->GetDataItem(d);
        // The item's title decides which level of the class path it takes. A negative index, or a
        // level deeper than this path, leaves the item as it was.
        const int index = TKoujiMasterUtils::TitleToInfoIndex(FIsEizenKouji, data->Title());
        if (index >= 0 && index < path.size())
            data->SetValue(path[index]);
    }
    return item;
}

bool TCalsKokubanDataModel::IsDataRow(int ARow) const {
    return ARow >= 0 && ARow < RowCount() && Row(ARow).RowType == TRowType::rtData;
}

QStringList TCalsKokubanDataModel::ShownPath(int ARow) const {
    if (ARow < 0 || ARow >= RowCount())
        return {};
    QStringList names;
    for (const QString& name : TKoujiMasterUtils::ExtractInfoArray(Row(ARow).KoujiMasterItem))
        names << name;
    // The first level of a CALS path is always the same one.
    if (!FIsEizenKouji && !names.isEmpty())
        names.removeFirst();
    return names;
}

QString TCalsKokubanDataModel::CellText(int ARow, int ACol) const {
    if (!IsDataRow(ARow) || ACol < 0 || ACol >= ColCount())
        return {};
    const TKokubanDataItem& item = *Row(ARow).KokubanDataItem;
    const TColItem& col = Col(ACol);
    if (col.ColType == TColType::ctMamezu)
        return item.ExternalImageData().FilePath();
    return col.EntryType == TKokubanEntryType::ketTitle ? item.GetTitle(col.FieldName)
                                                        : item.GetValue(col.FieldName);
}

// Writes one cell without a bounds check, an undo entry or a notification, so callers must pass a
// data row and a valid column and do the rest themselves. Text over the limit is cut here without
// a message.
void TCalsKokubanDataModel::Store(int ARow, int ACol, const QString& AText) {
    TKokubanDataItem& item = *FRowItems[size_t(ARow)]->KokubanDataItem;
    const TColItem& col = Col(ACol);
    if (col.ColType == TColType::ctMamezu) {
        // Only a picture that is there, or none.
        if (AText.isEmpty() || QFileInfo(AText).isFile())
            item.ExternalImageData().SetFilePath(AText);
        return;
    }
    const QString text = TMaxCountChecker::AdjustCharCount(CleanCellText(AText), col.Max());
    if (col.EntryType == TKokubanEntryType::ketTitle)
        item.SetTitle(col.FieldName, text);
    else
        item.SetValue(col.FieldName, text);
}

// Returns the limit when the text is too long, and the cell then stays unchanged. An empty result
// means it was stored or that the cell does not exist. The edit adds no undo entry.
std::optional<int> TCalsKokubanDataModel::SetCellText(int ARow, int ACol, const QString& AText) {
    if (!IsDataRow(ARow) || ACol < 0 || ACol >= ColCount())
        return std::nullopt;
    if (const std::optional<int> max = LimitPassed(ACol, AText))
        return max;
    Store(ARow, ACol, AText);
    Changed();
    return std::nullopt;
}

std::optional<int> TCalsKokubanDataModel::LimitPassed(int ACol, const QString& AText) const {
    if (ACol < 0 || ACol >= ColCount())
        return std::nullopt;
    const int max = Col(ACol).Max();
    // Measures the cleaned text because that is what gets stored, and turning LF into CR LF can
    // make it longer than what was typed.
    if (max > 0 && !TMaxCountChecker::CheckCharCount(CleanCellText(AText), max))
        return max;
    return std::nullopt;
}

QString TCalsKokubanDataModel::CutToLimit(int ACol, const QString& AText) const {
    QString text = TMaxCountChecker::AdjustCharCount(AText, Col(ACol).Max());
    // The first cut works on the raw text, but the limit is tested on the cleaned one. Characters
    // therefore come off the end until that fits as well; an empty text ends the loop.
    while (!text.isEmpty() && LimitPassed(ACol, text))
        text.chop(1);
    return text;
}

// Puts a new board of the same class directly below the source, so the rows of a class stay
// together.
void TCalsKokubanDataModel::InsertCopy(int ARow) {
    if (!IsDataRow(ARow))
        return;
    const TRowItem& source = Row(ARow);
    auto row = std::make_unique<TRowItem>();
    row->RowType = TRowType::rtData;
    row->KoujiMasterItem = source.KoujiMasterItem;
    row->NewKokubanData = NewKokuban(source.KoujiMasterItem);
    row->KokubanDataItem = row->NewKokubanData.get();
    for (int d = 0; d < source.KokubanDataItem->DataCount(); ++d) {
        const TDataItem2* from = source.KokubanDataItem->GetDataItem(d);
        // Items are matched by key, and one the new board lacks is skipped. Source values replace
        // the class names filled in by NewKokuban, so names edited by hand survive the copy.
        if (TDataItem2* to = row->KokubanDataItem->GetDataItem(from->Key())) {
            to->SetTitle(from->Title());
            to->SetValue(from->Value());
        }
    }
    row->KokubanDataItem->ExternalImageData().SetFilePath(
        source.KokubanDataItem->ExternalImageData().FilePath());
    FRowItems.insert(FRowItems.begin() + ARow + 1, std::move(row));
    // Undo entries hold row numbers, which no longer fit once a row has been inserted.
    FUndo.clear();
    Renumber();
    Changed();
}

bool TCalsKokubanDataModel::CanRemove(int ARow) const {
    if (!IsDataRow(ARow))
        return false;
    const TKoujiMasterItem* node = Row(ARow).KoujiMasterItem;
    const auto sameClass = [&](int r) { return IsDataRow(r) && Row(r).KoujiMasterItem == node; };
    // Looking at the two neighbours is enough because a class's rows are contiguous. With a title
    // and boards A and B, A can go because B follows; B alone then has no data row of its class
    // beside it and stays.
    return sameClass(ARow - 1) || sameClass(ARow + 1);
}

void TCalsKokubanDataModel::RemoveRow(int ARow) {
    if (!CanRemove(ARow))
        return;
    TRowItem& row = *FRowItems[size_t(ARow)];
    // A board from the tree must be removed there too, or it would remain in the class. A new
    // board belongs to the row and is freed by the erase below.
    if (!row.IsNew()) {
        for (TKoujiMasterKokubanData* board : TKoujiMasterKokubanData::Listup(*row.KoujiMasterItem))
            if (board->KokubanDataItem() == row.KokubanDataItem) {
                // From here until the erase the row points at a freed board, so nothing may read
                // it in between.
                row.KoujiMasterItem->RemoveData(board); // freed here
                break;
            }
    }
    FRowItems.erase(FRowItems.begin() + ARow);
    FUndo.clear();
    Renumber();
    Changed();
}

// Hands the sorted files to the data rows without a picture, from the top. If the second of three
// rows already has one, the first two files go to rows one and three. Files left over are ignored.
void TCalsKokubanDataModel::SetMamezuFiles(const QStringList& AFiles) {
    rtl::TStringList sorted;
    for (const QString& file : AFiles)
        sorted.Add(file);
    TFilePathSort::SortPath(sorted);
    int next = 0;
    for (int r = 0; r < RowCount() && next < sorted.Count(); ++r) {
        if (!IsDataRow(r) || !Row(r).KokubanDataItem->ExternalImageData().FilePath().isEmpty())
            continue;
        FRowItems[size_t(r)]->KokubanDataItem->ExternalImageData().SetFilePath(sorted[next++]);
    }
    Changed();
}

QString TCalsKokubanDataModel::Copy(const TKokubanGridRange& ARange) const {
    QStringList lines;
    for (int r = ARange.Top; r <= ARange.Bottom; ++r) {
        if (!IsDataRow(r))
            continue;
        QStringList cells;
        for (int c = ARange.Left; c <= ARange.Right && c < ColCount(); ++c)
            cells << QuoteCopiedCell(CellText(r, c));
        // Trailing blanks are trimmed, including the tabs of empty cells at the end, so "A", ""
        // and "" give just "A". A row with no text still gives an empty line, which keeps the
        // following rows in step.
        QString line = cells.join(QChar(u'\t'));
        qsizetype end = line.size();
        while (end > 0 && line[end - 1].isSpace())
            --end;
        lines << line.left(end);
    }
    return lines.join(QStringLiteral("\r\n"));
}

// The old text is recorded before each cell is emptied, and the former undo entries are dropped,
// so one level of undo is kept.
void TCalsKokubanDataModel::Clear(const TKokubanGridRange& ARange) {
    FUndo.clear();
    for (int r = ARange.Top; r <= ARange.Bottom; ++r)
        for (int c = ARange.Left; c <= ARange.Right && c < ColCount(); ++c)
            if (IsDataRow(r)) {
                FUndo.push_back({r, c, CellText(r, c)});
                Store(r, c, {});
            }
    Changed();
}

bool TCalsKokubanDataModel::Paste(const TKokubanGridRange& ASelection, const QString& AText,
                                  const std::function<bool()>& AOverflow) {
    const std::vector<QStringList> records = SplitTsvRecords(AText);
    if (records.empty() || ColCount() == 0)
        return false;
    // A single selected cell is only a starting point, and the paste may run to the last row and
    // column. A larger selection bounds it, and records or cells beyond it are dropped.
    TKokubanGridRange range = ASelection;
    if (range.IsSingleCell()) {
        range.Right = ColCount() - 1;
        range.Bottom = RowCount() - 1;
    }
    range.Right = std::min(range.Right, ColCount() - 1);
    range.Bottom = std::min(range.Bottom, RowCount() - 1);

    // Where each record goes: the next data rows from the top.
    std::vector<int> rows;
    // Title rows use up no record: pasting two records from the last board of one class puts the
    // second on the first board of the next.
    for (int r = range.Top; r <= range.Bottom && rows.size() < records.size(); ++r)
        if (IsDataRow(r))
            rows.push_back(r);
    // All lengths are checked before anything is written, so a refusal leaves the cells and the
    // undo entries untouched. If AOverflow agrees, Store cuts the long texts.
    bool overflow = false;
    for (size_t i = 0; i < rows.size() && !overflow; ++i)
        for (qsizetype j = 0; j < records[i].size() && range.Left + j <= range.Right; ++j) {
            const int max = Col(range.Left + int(j)).Max();
            if (max > 0 && !TMaxCountChecker::CheckCharCount(CleanCellText(records[i][j]), max))
                overflow = true;
        }
    if (overflow && (!AOverflow || !AOverflow()))
        return false;
    FUndo.clear();
    for (size_t i = 0; i < rows.size(); ++i)
        for (qsizetype j = 0; j < records[i].size() && range.Left + j <= range.Right; ++j) {
            const int c = range.Left + int(j);
            FUndo.push_back({rows[i], c, CellText(rows[i], c)});
            Store(rows[i], c, records[i][j]);
        }
    Changed();
    return true;
}

// Restores the cells of the last paste or clear. The entries are then dropped, so there is no
// redo. A picture comes back only if its file still exists.
bool TCalsKokubanDataModel::Undo() {
    if (FUndo.empty())
        return false;
    // Back to front, so a cell written twice ends as it began.
    for (auto it = FUndo.rbegin(); it != FUndo.rend(); ++it)
        if (IsDataRow(it->Row))
            Store(it->Row, it->Col, it->Text);
    FUndo.clear();
    Changed();
    return true;
}

// Finds the nearest data row from ATo onwards in the direction of travel. With rows title, data,
// title, data, going from 1 to 2 gives 3, and going from 3 to 2 gives 1. Row 0 is a title, so
// reaching it gives no row.
std::optional<int> TCalsKokubanDataModel::CursorRow(int AFrom, int ATo) const {
    if (ATo <= 0 || ATo >= RowCount())
        return std::nullopt;
    const int step = ATo > AFrom ? 1 : -1;
    for (int r = ATo; r > 0 && r < RowCount(); r += step)
        if (IsDataRow(r))
            return r;
    return std::nullopt;
}

// ALocal is measured from the cell's corner, and column -1 stands for the fixed column.
TCalsKokubanDataModel::THit TCalsKokubanDataModel::HitAt(int ARow, int ACol, const QPoint& ALocal,
                                                          const QSize& ACell) const {
    if (ARow < 0 || ARow >= RowCount() || ACol < -1 || ACol >= ColCount())
        return THit::hNone;
    // Tested before the row type, so a column can also be sized at a title row, and its edge wins
    // over the picture or button beneath it.
    if (ACol >= 0 && ALocal.x() >= ACell.width() - SizingMargin && ALocal.y() >= SizingTop)
        return THit::hSizing;
    if (!IsDataRow(ARow))
        return THit::hNone;
    if (ACol == -1) {
        if (PlusRect().contains(ALocal))
            return THit::hPlus;
        // The minus button reacts only where RemoveRow would really remove the row.
        if (MinusRect().contains(ALocal) && CanRemove(ARow))
            return THit::hMinus;
        return THit::hNone;
    }
    if (Col(ACol).ColType != TColType::ctMamezu)
        return THit::hNone;
    if (!CellText(ARow, ACol).isEmpty())
        return MamezuPictureRect(ACell).contains(ALocal) ? THit::hMamezuPicture : THit::hNone;
    return MamezuButtonRect(ACell).contains(ALocal) ? THit::hMamezuButton : THit::hNone;
}

int TCalsKokubanDataModel::SizedWidth(int ACol, int AMouseX, int ACellLeft, int AClientWidth) const {
    const bool mamezu = ACol >= 0 && ACol < ColCount() && Col(ACol).ColType == TColType::ctMamezu;
    const int least = mamezu ? MinMamezuColWidth : MinTextColWidth;
    // The minimum is applied last, so it holds even when the window is too narrow for the reserve.
    // Otherwise a mouse at 400 over a cell starting at 150 gives 250.
    return std::max(least, std::min(AMouseX - ACellLeft, AClientWidth - ClientWidthReserve));
}

// A width of 0 means the column has no wish of its own: it is the picture column or has no text.
std::vector<int> TCalsKokubanDataModel::WantedWidths(const std::function<int(const QString&)>& ATextWidth) const {
    std::vector<int> widths(size_t(ColCount()), 0);
    for (int c = 0; c < ColCount(); ++c) {
        if (Col(c).ColType != TColType::ctText)
            continue;
        for (int r = 0; r < RowCount(); ++r) {
            if (!IsDataRow(r))
                continue;
            const QString text = CellText(r, c);
            if (text.isEmpty())
                continue;
            // Each line is measured by itself, split at the CR LF that Store writes. A longest
            // line of 100 asks for 116, unless the cap is lower. Once the cap is reached, further
            // rows cannot change the result.
            for (const QString& line : text.split(QStringLiteral("\r\n")))
                widths[size_t(c)] = std::max(widths[size_t(c)], std::min(ATextWidth(line) + 16, MaxWantedWidth));
            if (widths[size_t(c)] >= MaxWantedWidth)
                break;
        }
    }
    return widths;
}

// Alignment concerns comment items only, while the font size applies to the whole board.
void TCalsKokubanDataModel::ApplyTextInfo(TKokubanDataItem& AItem) const {
    for (int d = 0; d < AItem.DataCount(); ++d) {
        TDataItem2* data = AItem.GetDataItem(d);
        if (data->FieldType() == TKokubanFieldType::kftComment) {
            data->SetValueHAlign(FKokubanTextInfo.HorzAlign);
            data->SetValueVAlign(FKokubanTextInfo.VertAlign);
        }
    }
    AItem.SetKokubanFontSizeType(FKokubanTextInfo.FontSize);
}

void TCalsKokubanDataModel::RegistKokubanData() {
    for (auto& row : FRowItems) {
        if (row->RowType != TRowType::rtData)
            continue;
        ApplyTextInfo(*row->KokubanDataItem);
        // Ownership moves to the tree here, leaving NewKokubanData empty. Boards already in the
        // tree only get the text settings.
        if (row->IsNew())
            row->KoujiMasterItem->AddData(
                std::make_unique<TKoujiMasterKokubanData>(std::move(row->NewKokubanData)));
    }
}

// Appends to the list without emptying it. The boards still belong to their rows or the tree, so
// the pointers must not outlive a RemoveRow of that board or another SetData.
void TCalsKokubanDataModel::LitupKokubanData(std::vector<TKokubanDataItem*>& AList) {
    for (auto& row : FRowItems)
        if (row->RowType == TRowType::rtData) {
            ApplyTextInfo(*row->KokubanDataItem);
            AList.push_back(row->KokubanDataItem);
        }
}

int TCalsKokubanDataModel::KokubanCount() const {
    return int(std::count_if(FRowItems.begin(), FRowItems.end(),
                             [](const auto& row) { return row->RowType == TRowType::rtData; }));
}

int TCalsKokubanDataModel::NewKokubanCount() const {
    return int(
        std::count_if(FRowItems.begin(), FRowItems.end(), [](const auto& row) { return row->IsNew(); }));
}

// Boards are numbered from 1 across all classes and titles get 0: title, board, board, title,
// board gives 0, 1, 2, 0, 3. Must run after each insertion or removal.
void TCalsKokubanDataModel::Renumber() {
    int index = 0;
    for (auto& row : FRowItems)
        row->Index = row->RowType == TRowType::rtData ? ++index : 0;
}

void TCalsKokubanDataModel::Changed() const {
    if (OnChanged)
        OnChanged();
}
