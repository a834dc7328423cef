#pragma once
// The rows, columns and rules of the CALS blackboard grid. Its rows follow
// the classification tree: for every selected class a title row, then one
// data row per blackboard of the class of the kouji's template type (or one
// new board made for the class). Its columns are the editable boxes of the
// template, then the mamezu picture. New boards stay the page's until they
// are registered; then their class owns them. Rows and columns count from 0.

#include "kokuban/UnitKokubanDataItem.h"
#include "kokuban/UnitKokubanTmpl.h"
#include "ui/kokuban/UnitKokubanDataModel.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TKoujiMasterItem;

enum class TCalsKokubanDataCallbackType { ckdctStarted, ckdctInterim, ckdctFinished };

class TCalsKokubanDataModel {
public:
    enum class TColType { ctNone, ctText, ctMamezu };
    enum class TRowType { rtNone, rtTitle, rtData };

    struct TColItem {
        TColType ColType = TColType::ctNone;
        QString Title;
        QString FieldName;
        TKokubanFieldType FieldType = TKokubanFieldType::kftUnknow;
        TKokubanEntryType EntryType = TKokubanEntryType::ketUnknow;
        // The character limit; 0 for none.
        int Max() const;
    };

    struct TRowItem {
        int Index = 0; // the board number shown in a data row
        TRowType RowType = TRowType::rtNone;
        TKoujiMasterItem* KoujiMasterItem = nullptr;
        TKokubanDataItem* KokubanDataItem = nullptr;
        // The row owns the board while it is new (not yet attached).
        std::unique_ptr<TKokubanDataItem> NewKokubanData;
        bool IsNew() const { return NewKokubanData != nullptr; }
    };

    using TProgress = std::function<void(TCalsKokubanDataCallbackType AType, int AProgress)>;

    static inline const QString FixedCaption = QStringLiteral("黒板");
    static inline const QString EmptyClassName = QStringLiteral("(未記入)");

    TCalsKokubanDataModel();
    ~TCalsKokubanDataModel();
    TCalsKokubanDataModel(const TCalsKokubanDataModel&) = delete;
    TCalsKokubanDataModel& operator=(const TCalsKokubanDataModel&) = delete;

    // Builds columns and rows; reports started (0) and each change of the
    // progress up to 50. The rest (the row heights) and the end are the view's.
    void SetData(TKoujiMasterItem* AKoujiMasterRoot, bool AIsEizenKouji, int32_t AKokubanType,
                 TKokubanColor AKokubanColor, const TProgress& AProgress = {});

    bool IsEizenKouji() const { return FIsEizenKouji; }
    int32_t KokubanType() const { return FKokubanType; }
    int ColCount() const { return int(FColItems.size()); }
    const TColItem& Col(int ACol) const { return FColItems[size_t(ACol)]; }
    int RowCount() const { return int(FRowItems.size()); }
    const TRowItem& Row(int ARow) const { return *FRowItems[size_t(ARow)]; }
    bool IsDataRow(int ARow) const;
    // The class names a title row shows: from the second level for a CALS
    // kouji, from the first for building works.
    QStringList ShownPath(int ARow) const;

    QString CellText(int ARow, int ACol) const;
    // Stores an edit; a text over the column's limit is not stored and the
    // limit is given. The mamezu column takes an empty text or an existing file.
    std::optional<int> SetCellText(int ARow, int ACol, const QString& AText);
    // The column's limit when the text passes it; the text cut to it.
    std::optional<int> LimitPassed(int ACol, const QString& AText) const;
    QString CutToLimit(int ACol, const QString& AText) const;

    // A copy of the row's board as a new data row below it.
    void InsertCopy(int ARow);
    // Whether the data row's class has another data row next to it.
    bool CanRemove(int ARow) const;
    // Removes the data row and detaches and frees its board.
    void RemoveRow(int ARow);
    void SetMamezuFiles(const QStringList& AFiles);

    QString Copy(const TKokubanGridRange& ARange) const;
    void Clear(const TKokubanGridRange& ARange);
    // Records fill data rows from the target's top (title rows skipped);
    // false when the overflow question stopped it.
    bool Paste(const TKokubanGridRange& ASelection, const QString& AText,
               const std::function<bool()>& AOverflow);
    bool CanUndo() const { return !FUndo.empty(); }
    bool Undo();

    // Where the current row goes when a click or key move lands on ATo from
    // AFrom: a data row is taken; a title row hands on to the row after it
    // (moving down) or before it (moving up); none at the ends and on row 0.
    std::optional<int> CursorRow(int AFrom, int ATo) const;

    // What a press in a cell hits. ACol -1 is the fixed column; ALocal is the
    // point inside the column's cell of that row, ACell its size.
    enum class THit { hNone, hSizing, hPlus, hMinus, hMamezuPicture, hMamezuButton };
    THit HitAt(int ARow, int ACol, const QPoint& ALocal, const QSize& ACell) const;
    static constexpr int SizingMargin = 8;      // the right edge of a cell that sizes its column
    static constexpr int SizingTop = 33;        // sizing starts below the caption band
    static constexpr int MinTextColWidth = 80;
    static constexpr int MinMamezuColWidth = 120;
    static constexpr int ClientWidthReserve = 55;
    static constexpr int MaxWantedWidth = 500;
    static QRect PlusRect() { return {4, 35, 20, 18}; }
    static QRect MinusRect() { return {24, 35, 20, 18}; }
    static QRect MamezuPictureRect(const QSize& ACell) { return {8, (ACell.height() - 42) / 2, 42, 42}; }
    static QRect MamezuButtonRect(const QSize& ACell) {
        return {(ACell.width() - 96) / 2, (ACell.height() - 25) / 2, 96, 25};
    }
    // The width of a sized column: where the mouse was let go, kept between
    // the column's least width and the grid's width less a margin.
    int SizedWidth(int ACol, int AMouseX, int ACellLeft, int AClientWidth) const;
    // The width each column needs for its longest text line (16 pixels more,
    // at most 500), as ATextWidth measures a line; 0 for the mamezu column.
    std::vector<int> WantedWidths(const std::function<int(const QString&)>& ATextWidth) const;

    // Applies the text settings and attaches the new boards to their classes.
    void RegistKokubanData();
    // Applies the text settings and lists every board of the page.
    void LitupKokubanData(std::vector<TKokubanDataItem*>& AList);
    int KokubanCount() const;
    int NewKokubanCount() const;
    const TKokubanTextInfo& KokubanTextInfo() const { return FKokubanTextInfo; }
    void SetKokubanTextInfo(const TKokubanTextInfo& Value) { FKokubanTextInfo = Value; }

    std::function<void()> OnChanged;

private:
    std::unique_ptr<TKokubanDataItem> NewKokuban(TKoujiMasterItem* AClass) const;
    void ApplyTextInfo(TKokubanDataItem& AItem) const;
    void Renumber();
    void Changed() const;
    // The cell's text as stored: cleaned, cut to the limit.
    void Store(int ARow, int ACol, const QString& AText);

    TKoujiMasterItem* FKoujiMasterRoot = nullptr;
    int32_t FKokubanType = 0;
    TKokubanColor FKokubanColor = TKokubanColor::kcGreen;
    bool FIsEizenKouji = false;
    std::vector<TColItem> FColItems;
    std::vector<std::unique_ptr<TRowItem>> FRowItems;
    TKokubanTextInfo FKokubanTextInfo;
    // The cells before the last paste or clear.
    struct TUndoCell {
        int Row;
        int Col;
        QString Text;
    };
    std::vector<TUndoCell> FUndo;
};
