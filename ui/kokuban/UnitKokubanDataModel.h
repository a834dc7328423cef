#pragma once
// The rows, columns and rules of the blackboard grid: one row per board of
// the kouji, one text column per editable box of the template, then the
// mamezu picture. The grid page only draws and edits it. Rows are counted
// from 0 here (the grid's title row is not one of them); text columns too.

#include "kokuban/UnitKokubanDataItem.h"
#include "kokuban/UnitKokubanTmpl.h"
#include "kokuban/UnitMaxCountChecker.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TKoujiMasterItem;

// A block of cells: rows and text columns, both ends included.
struct TKokubanGridRange {
    int Top = 0;
    int Left = 0;
    int Bottom = 0;
    int Right = 0;
    bool IsSingleCell() const { return Top == Bottom && Left == Right; }
    friend bool operator==(const TKokubanGridRange&, const TKokubanGridRange&) = default;
};

enum class TKokubanPasteMode { kpmReplace, kpmAppend, kpmPrepend };
enum class TKokubanGrowAnswer { kgaYes, kgaNo, kgaCancel };

// The questions a paste may ask; an unset one answers no.
struct TKokubanPasteQuestions {
    // The clipboard reaches beyond the last row: grow the grid?
    std::function<TKokubanGrowAnswer()> GrowRows;
    // The range the records will cover: update it?
    std::function<bool(const TKokubanGridRange&)> UpdateRange;
    // Some text would pass its column's limit and be cut: paste anyway?
    std::function<bool()> Overflow;
};

class TKokubanDataModel {
public:
    static inline const QString KoujiNameTitle = QStringLiteral("工事名");
    static inline const QString CommentTitle = QStringLiteral("備考");
    static inline const QString FieldTitleFormat = QStringLiteral("第%1項");
    static inline const QString TitleSuffix = QStringLiteral("タイトル");
    static inline const QString MamezuTitle = QStringLiteral("豆図");
    static inline const QString WorkTitle = QStringLiteral("...");
    static inline const QString LimitMessage =
        QStringLiteral("入力できる文字数を超えています。\r\n%1文字以内で入力してください。");
    static inline const QString GrowQuestion =
        QStringLiteral("クリップボードのデータは、現在の行数を超えています。\r\n\r\n行数を拡張して、データを"
                       "貼り付けますか？");
    static inline const QString UpdateQuestion =
        QStringLiteral("選択されている範囲のデータを更新してよろしいですか？");
    static inline const QString OverflowQuestion = QStringLiteral(
        "クリップボードのデータは入力できる文字数を超えています。（超えている部分は切り捨てられます。）"
        "\r\n\r\nよろしいですか？");
    static inline const QString DeleteQuestion = QStringLiteral("選択中の行を削除します。よろしいですか？");

    static constexpr int InitialRowCount = 100;
    static constexpr int GrowStep = 10;
    static constexpr int CommentMax = 2000;
    static constexpr int TextMax = 400;

    struct TColumn {
        QString Title;
        std::unique_ptr<TMaxCountChecker> Checker;
    };

    TKokubanDataModel();
    ~TKokubanDataModel();
    TKokubanDataModel(const TKokubanDataModel&) = delete;
    TKokubanDataModel& operator=(const TKokubanDataModel&) = delete;

    // Builds the columns from the template of the type and, when a tree is
    // given whose root is the kouji, fills rows from its selected classes.
    void SetKokubanData(const QString& AKoujiName, int32_t AKokubanType, TKokubanColor AKokubanColor,
                        const TKoujiMasterItem* AKoujiMasterRoot);
    // The columns of a template (without the mamezu column).
    static std::vector<TColumn> TemplateColumns(const TKokubanTmpl& ATmpl);
    // Replaces the columns; an empty list leaves them as they are.
    void SetTitles(std::vector<TColumn> AColumns);

    const QString& KoujiName() const { return FKoujiName; }
    int32_t KokubanType() const { return FKokubanType; }
    int TextColumnCount() const { return int(FColumns.size()); }
    const TColumn& Column(int ACol) const { return FColumns[size_t(ACol)]; }
    int RowCount() const { return int(FRows.size()); }
    void SetRowCount(int ACount);
    void AddRows(int ACount) { SetRowCount(RowCount() + ACount); }

    const QString& Text(int ARow, int ACol) const;
    // Stores the text cut to the column's limit; the limit when it was cut.
    std::optional<int> SetText(int ARow, int ACol, const QString& AText);
    const QString& Mamezu(int ARow) const;
    void SetMamezu(int ARow, const QString& APath);
    // Gives the files that exist, sorted, to the rows without a picture from
    // the top; rows are added as needed.
    void SetMamezuFiles(const QStringList& AFiles);

    // The cells as a spreadsheet takes them: cells joined by TAB, rows by CR
    // LF; a cell holding a quote, TAB or line break is quoted.
    QString Copy(const TKokubanGridRange& ARange) const;
    void Clear(const TKokubanGridRange& ARange);
    // Pastes tab-separated records into the selection (a single cell reaches
    // to the last column and row); false when a question stopped it.
    bool Paste(const TKokubanGridRange& ASelection, const QString& AText, TKokubanPasteMode AMode,
               const TKokubanPasteQuestions& AQuestions);
    // Takes back the last paste or clear.
    bool CanUndo() const { return FUndo.has_value(); }
    bool Undo();
    // Removes the rows; at least one row stays.
    void DeleteRows(int ATop, int ABottom);

    // The boards of the rows holding any text or picture, new and changed
    // ones only; the list, when given, is filled with them.
    int ListupModifiedKokubanData(std::vector<TKokubanData*>* AList);
    int ModifiedDataCount() { return ListupModifiedKokubanData(nullptr); }
    const TKokubanTextInfo& KokubanTextInfo() const { return FKokubanTextInfo; }
    void SetKokubanTextInfo(const TKokubanTextInfo& Value) { FKokubanTextInfo = Value; }

    // Called after any change of cells or rows.
    std::function<void()> OnChanged;

private:
    struct TRow {
        QStringList Texts;
        QString Mamezu;
        std::unique_ptr<TKokubanData> Data;
    };
    struct TSnapshot {
        std::vector<QStringList> Texts;
    };

    void FillFromTree(const TKoujiMasterItem* ARoot);
    QString Limited(int ACol, const QString& AText) const;
    TSnapshot Snapshot() const;
    void Restore(TSnapshot ASnapshot);
    void Changed() const;

    QString FKoujiName;
    int32_t FKokubanType = 0;
    TKokubanColor FKokubanColor = TKokubanColor::kcGreen;
    int32_t FKokubanAlpha = 255;
    std::vector<TColumn> FColumns;
    std::vector<TRow> FRows;
    TKokubanTextInfo FKokubanTextInfo;
    std::optional<TSnapshot> FUndo;
};

// The records and fields of tab-separated text; quoted fields may hold TABs,
// line breaks and doubled quotes.
std::vector<QStringList> SplitTsvRecords(const QString& AText);
// One cell as copied: quoted when it holds a quote, TAB, CR or LF.
QString QuoteCopiedCell(const QString& ACell);
