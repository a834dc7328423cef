#pragma once
// One column of a data grid: title, data type, widths, print settings and
// limits, with value formatting by data type and a stream record.

#include "platform/ImeMode.h"
#include "platform/Stream.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>

enum class TDataType : uint8_t { dtStr, dtInt, dtFloat, dtDate, dtTime, dtCurr, dtMemo };

// The platform's text-drawing flags that column alignments are made of.
namespace DrawTextFlag {
inline constexpr uint16_t Left = 0x0000;
inline constexpr uint16_t Center = 0x0001;
inline constexpr uint16_t Right = 0x0002;
inline constexpr uint16_t VCenter = 0x0004;
inline constexpr uint16_t SingleLine = 0x0020;
inline constexpr uint16_t NoPrefix = 0x0800;
} // namespace DrawTextFlag

class TGPItem {
public:
    // The record's magic (-2).
    static constexpr int32_t RecordMagic = -2;

    TGPItem();
    virtual ~TGPItem();
    TGPItem(const TGPItem&) = delete;
    TGPItem& operator=(const TGPItem&) = delete;

    const QString& Title() const { return FColumn.Title; }
    void SetTitle(const QString& value) { FColumn.Title = value; }
    TDataType DataType() const { return FColumn.DataType; }
    void SetDataType(TDataType value) { FColumn.DataType = value; }
    // "文字", "整数", "数値", "日付", "時刻", "通貨" or "文章".
    QString DataTypeStr() const;
    bool Visible() const { return FColumn.Visible; }
    void SetVisible(bool value) { FColumn.Visible = value; }
    int32_t Index() const { return FColumn.Index; }
    void SetIndex(int32_t value) { FColumn.Index = value; }
    int32_t Width() const { return FColumn.Width; }
    void SetWidth(int32_t value) { FColumn.Width = value; }
    bool Print() const { return FColumn.Print; }
    void SetPrint(bool value) { FColumn.Print = value; }
    int32_t PrintIndex() const { return FColumn.PrintIndex; }
    void SetPrintIndex(int32_t value) { FColumn.PrintIndex = value; }
    int32_t PrintWidth() const { return FColumn.PrintWidth; }
    void SetPrintWidth(int32_t value) { FColumn.PrintWidth = value; }
    TImeMode ImeMode() const { return FColumn.ImeMode; }
    void SetImeMode(TImeMode value) { FColumn.ImeMode = value; }
    // The text-drawing flags that suit the data type.
    uint16_t DefaultAlign() const;
    uint16_t Align() const { return FColumn.Align; }
    void SetAlign(uint16_t value) { FColumn.Align = value; }
    int32_t Max() const { return FColumn.Max; }
    void SetMax(int32_t value) { FColumn.Max = value; }
    int32_t Min() const { return FColumn.Min; }
    void SetMin(int32_t value) { FColumn.Min = value; }
    int32_t FixedSPos() const { return FColumn.FixedSPos; }
    void SetFixedSPos(int32_t value) { FColumn.FixedSPos = value; }
    int32_t FixedLen() const { return FColumn.FixedLen; }
    void SetFixedLen(int32_t value) { FColumn.FixedLen = value; }
    // A list of choices, not owned.
    QStringList* Strings() const { return FStrings; }
    void SetStrings(QStringList* value) { FStrings = value; }

    // A number column's text reformatted with thousands separators (and the
    // currency symbol for currency); any other text as it is.
    virtual QString SetText(const QString& AText);
    // The text padded or cut to ALen characters, left- or right-aligned;
    // numbers normalised first and, right-aligned with flgZero, padded with "0".
    virtual QString SetTextFixed(const QString& AText, int ALen, bool flgLeft, bool flgZero);
    // Red on yellow for a text that is no valid value of the column's type,
    // else the window's text and background colours.
    virtual void SetFB(const QString& AText, QColor& FColor, QColor& BColor);
    // SetFB, and a valid number reformatted as SetText does.
    virtual void SetTextFB(QString& AText, QColor& FColor, QColor& BColor);
    // Reads the record; another magic raises EAbort (a silent cancel), a
    // damaged record EReadError with the item unchanged.
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream);
    // Copies every property but Strings.
    virtual void Assign(const TGPItem& source);
    // Reads the older record without magic, visible flag and print index.
    void LoadFromStreamOld(TStream& stream);

private:
    bool IsNumber() const;
    bool IsValidValue(const QString& text) const;

    // Everything the record holds (all properties but Strings).
    struct TColumn {
        QString Title;
        TDataType DataType = TDataType::dtStr;
        bool Visible = true;
        int32_t Index = 0;
        int32_t Width = 0;
        bool Print = true;
        int32_t PrintIndex = 0;
        int32_t PrintWidth = 0;
        TImeMode ImeMode = TImeMode::imDontCare;
        uint16_t Align = DrawTextFlag::NoPrefix | DrawTextFlag::SingleLine | DrawTextFlag::VCenter;
        int32_t Max = 0;
        int32_t Min = 0;
        int32_t FixedSPos = 0;
        int32_t FixedLen = 0;
    };

    TColumn FColumn;
    QStringList* FStrings = nullptr;
};
