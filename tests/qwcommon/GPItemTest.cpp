/*
 * Pins down how a grid column describes itself: its defaults, its stored bytes in the current and
 * the old layout, and how it formats and colours cell texts by data type. Fill gives an item known
 * values and ExpectSame compares two items, which the saving, loading and assigning tests share.
 * The record tests spell the bytes out by hand, so a change that reads back its own output but
 * breaks stored data still fails. The text tests are tables with a new item for each row, so no
 * state carries over.
 */
#include "DrawGrid/UnitGPItem.h"

#include "BytesStream.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

const QString Yen = QString(QChar(0x00A5));

// Copies the number as it lies in memory, which is little-endian only on a little-endian machine.
QByteArray Le32(int32_t v) {
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

TEST(GPItem, CreatedAsATextColumn) {
    TGPItem item;
    EXPECT_EQ(item.DataType(), TDataType::dtStr);
    EXPECT_EQ(item.ImeMode(), TImeMode::imDontCare);
    EXPECT_TRUE(item.Visible());
    EXPECT_TRUE(item.Print());
    EXPECT_EQ(item.Align(), 2084);
    EXPECT_EQ(item.Strings(), nullptr);
    EXPECT_TRUE(item.Title().isEmpty());
}

TEST(GPItem, TypeTextsAndDefaultAlignment) {
    struct Row {
        TDataType type;
        const char* text;
        uint16_t align;
    } rows[] = {{TDataType::dtStr, "文字", 2084},   {TDataType::dtInt, "整数", 2086},
                {TDataType::dtFloat, "数値", 2086}, {TDataType::dtDate, "日付", 2085},
                {TDataType::dtTime, "時刻", 2085},  {TDataType::dtCurr, "通貨", 2086},
                {TDataType::dtMemo, "文章", 2048}};
    for (const Row& row : rows) {
        TGPItem item;
        item.SetDataType(row.type);
        EXPECT_EQ(item.DataTypeStr(), QString::fromUtf8(row.text));
        // DefaultAlign follows the data type. Nothing here says that SetDataType also changes the
        // stored Align.
        EXPECT_EQ(item.DefaultAlign(), row.align) << row.text;
    }
}

// The numbers all differ from each other, so two swapped fields show up, and -1 and -5 show that
// the sign survives. The type, flags, IME mode and alignment differ from those of a new item, so a
// field that was skipped shows as well.
void Fill(TGPItem& item) {
    item.SetTitle(QString::fromUtf8("黒板番号1"));
    item.SetDataType(TDataType::dtCurr);
    item.SetVisible(false);
    item.SetIndex(3);
    item.SetWidth(120);
    item.SetPrint(false);
    item.SetPrintIndex(7);
    item.SetPrintWidth(-1);
    item.SetImeMode(TImeMode::imHira);
    item.SetAlign(2086);
    item.SetMax(400);
    item.SetMin(-5);
    item.SetFixedSPos(10);
    item.SetFixedLen(20);
}

// Strings is left out because Assign does not carry it over; the test for Assign checks it
// separately.
void ExpectSame(const TGPItem& a, const TGPItem& b) {
    EXPECT_EQ(a.Title(), b.Title());
    EXPECT_EQ(a.DataType(), b.DataType());
    EXPECT_EQ(a.Visible(), b.Visible());
    EXPECT_EQ(a.Index(), b.Index());
    EXPECT_EQ(a.Width(), b.Width());
    EXPECT_EQ(a.Print(), b.Print());
    EXPECT_EQ(a.PrintIndex(), b.PrintIndex());
    EXPECT_EQ(a.PrintWidth(), b.PrintWidth());
    EXPECT_EQ(a.ImeMode(), b.ImeMode());
    EXPECT_EQ(a.Align(), b.Align());
    EXPECT_EQ(a.Max(), b.Max());
    EXPECT_EQ(a.Min(), b.Min());
    EXPECT_EQ(a.FixedSPos(), b.FixedSPos());
    EXPECT_EQ(a.FixedLen(), b.FixedLen());
}

TEST(GPItem, RecordBytesAndRoundTrip) {
    TGPItem item;
    Fill(item);
    TBytesStream out;
    item.SaveToStream(out);
    // The magic is -2, and the title length counts UTF-16 units, not bytes: 5 here, followed by 10
    // bytes. Then come type and visible, index, width, print, print index and print width, IME
    // mode with the alignment (2086 is 0x0826, stored as 26 08), and the four limits, 56 bytes in
    // all.
    const QByteArray expected = QByteArray("\xFE\xFF\xFF\xFF", 4) + Le32(5) +
                                testsupport::Utf16Le(item.Title()) + QByteArray("\x05\x00", 2) + Le32(3) +
                                Le32(120) + QByteArray(1, '\0') + Le32(7) + Le32(-1) +
                                QByteArray("\x06\x26\x08", 3) + Le32(400) + Le32(-5) + Le32(10) + Le32(20);
    EXPECT_EQ(out.Bytes(), expected);

    // Loads the handwritten bytes, not the saved ones, so reader and writer are each held to the
    // layout.
    TBytesStream in(expected);
    TGPItem loaded;
    loaded.LoadFromStream(in);
    ExpectSame(loaded, item);
    // The loader must stop exactly at the end of the record; one byte more or less would shift
    // whatever follows in a stream.
    EXPECT_EQ(in.Position(), in.Size());
}

TEST(GPItem, OldRecordWithoutMagic) {
    // This layout starts directly with the title length, groups type, IME mode and print in three
    // bytes, and has neither a visible flag nor a separate print index.
    const QByteArray old = Le32(2) + testsupport::Utf16Le(QString::fromUtf8("備考")) +
                           QByteArray("\x06\x03\x01", 3) /* memo, IME don't care, print */ + Le32(4) +
                           Le32(500) + Le32(300) + QByteArray("\x00\x08", 2) + Le32(2000) + Le32(0) +
                           Le32(1) + Le32(2);
    TBytesStream in(old);
    TGPItem item;
    // Set to false first, so that true afterwards proves the loader sets it although the record
    // has no such byte.
    item.SetVisible(false);
    item.LoadFromStreamOld(in);
    EXPECT_EQ(item.Title(), QString::fromUtf8("備考"));
    EXPECT_EQ(item.DataType(), TDataType::dtMemo);
    EXPECT_EQ(item.ImeMode(), TImeMode::imDontCare);
    EXPECT_TRUE(item.Print());
    EXPECT_TRUE(item.Visible());
    EXPECT_EQ(item.Index(), 4);
    // The single stored index, 4, serves both the screen and the print order.
    EXPECT_EQ(item.PrintIndex(), 4);
    EXPECT_EQ(item.Width(), 500);
    EXPECT_EQ(item.PrintWidth(), 300);
    EXPECT_EQ(item.Align(), 2048);
    EXPECT_EQ(item.Max(), 2000);
    EXPECT_EQ(item.FixedLen(), 2);
}

// Loading is all or nothing: whichever field turns out bad, the item keeps what it had.
TEST(GPItem, DamagedRecordsLeaveTheItemAlone) {
    TGPItem good;
    Fill(good);
    TBytesStream out;
    good.SaveToStream(out);
    const QByteArray record = out.Bytes();
    QByteArray badType = record;
    // Skips the magic (4), the length (4) and the five title characters (10) to reach the data
    // type at offset 18.
    badType[4 + 4 + 10] = 9;
    struct Row {
        const char* name;
        QByteArray bytes;
        // True where EAbort is expected, the exception that by convention shows no message; the
        // other rows expect EReadError.
        bool silent;
    } rows[] = {
        {"another magic", Le32(-3) + record.mid(4), true},
        {"cut short", record.left(record.size() - 1), false},
        {"title longer than the stream", QByteArray("\xFE\xFF\xFF\xFF", 4) + Le32(0x7FFFFFFF), false},
        {"negative title length", QByteArray("\xFE\xFF\xFF\xFF", 4) + Le32(-1), false},
        {"unknown data type", badType, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TGPItem item;
        item.SetTitle("keep");
        TBytesStream in(row.bytes);
        if (row.silent)
            EXPECT_THROW(item.LoadFromStream(in), EAbort);
        else
            EXPECT_THROW(item.LoadFromStream(in), EReadError);
        // In the rows with a bad type or a missing last byte the title has already been read
        // correctly, so it stays "keep" only if fields are assigned after the whole record has
        // passed.
        EXPECT_EQ(item.Title(), "keep");
        EXPECT_EQ(item.DataType(), TDataType::dtStr);
    }
}

TEST(GPItem, AssignCopiesAllButTheStrings) {
    QStringList choices{"a", "b"};
    TGPItem source, target;
    Fill(source);
    source.SetStrings(&choices);
    target.Assign(source);
    ExpectSame(target, source);
    // The target had no strings before, so this shows that the source's pointer is not taken over,
    // not that an existing one would be cleared.
    EXPECT_EQ(target.Strings(), nullptr);
}

// Spaces, separators and a yen sign are removed before the number is grouped anew, so " -1,234 "
// gives "-1,234". Decimals keep their written digits, as in "1,234.50", and the minus goes before
// the yen sign. Text that does not fit the type comes back unchanged, "inf" included.
TEST(GPItem, NumberTexts) {
    struct Row {
        TDataType type;
        QString in, out;
    } rows[] = {
        {TDataType::dtInt, "1234567", "1,234,567"},
        {TDataType::dtInt, " -1,234 ", "-1,234"},
        {TDataType::dtInt, Yen + "1,234", "1,234"},
        {TDataType::dtInt, "12.5", "12.5"},
        {TDataType::dtInt, "abc", "abc"},
        {TDataType::dtFloat, "1234.50", "1,234.50"},
        {TDataType::dtFloat, "-0.125", "-0.125"},
        {TDataType::dtFloat, "1000", "1,000"},
        {TDataType::dtFloat, "inf", "inf"},
        {TDataType::dtCurr, "1234", Yen + "1,234"},
        {TDataType::dtCurr, "-1234", "-" + Yen + "1,234"},
        {TDataType::dtCurr, Yen + "98,000", Yen + "98,000"},
        {TDataType::dtStr, "1234", "1234"},
        {TDataType::dtDate, "2024/01/02", "2024/01/02"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in.toStdString());
        TGPItem item;
        item.SetDataType(row.type);
        EXPECT_EQ(item.SetText(row.in), row.out);
    }
}

TEST(GPItem, FixedWidthTexts) {
    struct Row {
        TDataType type;
        QString in;
        int len;
        // Left puts the padding behind the text. Zero pads with zeros, but only for a
        // right-aligned number: a text column or a left-aligned number still gets spaces.
        // Separators go first, so "1,234" at width 6 becomes "001234". Text that is too long loses
        // its end.
        bool left, zero;
        QString out;
    } rows[] = {
        {TDataType::dtStr, "abc", 5, true, false, "abc  "},
        {TDataType::dtStr, "abc", 5, false, false, "  abc"},
        {TDataType::dtStr, "abc", 5, false, true, "  abc"},
        {TDataType::dtStr, "abcdef", 4, true, false, "abcd"},
        {TDataType::dtInt, "1,234", 6, false, true, "001234"},
        {TDataType::dtInt, "1,234", 6, false, false, "  1234"},
        {TDataType::dtInt, "1,234", 6, true, true, "1234  "},
        {TDataType::dtStr, "abc", 0, true, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.out.toStdString());
        TGPItem item;
        item.SetDataType(row.type);
        EXPECT_EQ(item.SetTextFixed(row.in, row.len, row.left, row.zero), row.out);
    }
}

TEST(GPItem, InvalidValuesAreRedOnYellow) {
    // Valid values must take the application's own colours, so the comparison holds under any
    // theme.
    const QPalette palette = QGuiApplication::palette();
    struct Row {
        TDataType type;
        QString text;
        // An empty text counts as valid even for a number. Dates need slashes and must exist, so
        // February 29 passes in 2024 but not in 2023, and 24:00 is past the last time of day.
        bool valid;
    } rows[] = {
        {TDataType::dtInt, "12", true},
        {TDataType::dtInt, "1,200", true},
        {TDataType::dtInt, "1.5", false},
        {TDataType::dtInt, "x", false},
        {TDataType::dtInt, "", true},
        {TDataType::dtFloat, "1.5", true},
        {TDataType::dtFloat, "1.5.1", false},
        {TDataType::dtCurr, Yen + "500", true},
        {TDataType::dtDate, "2024/02/29", true},
        {TDataType::dtDate, "2023/02/29", false},
        {TDataType::dtDate, "2024-02-01", false},
        {TDataType::dtTime, "9:30", true},
        {TDataType::dtTime, "23:59:59", true},
        {TDataType::dtTime, "24:00", false},
        {TDataType::dtStr, "any", true},
        {TDataType::dtMemo, "1.5.1", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        TGPItem item;
        item.SetDataType(row.type);
        // New QColor objects are invalid colours, so the checks also prove that SetFB fills in
        // both for a valid value.
        QColor f, b;
        item.SetFB(row.text, f, b);
        EXPECT_EQ(f, row.valid ? palette.color(QPalette::Text) : QColor(Qt::red));
        EXPECT_EQ(b, row.valid ? palette.color(QPalette::Base) : QColor(Qt::yellow));
    }
    TGPItem number;
    number.SetDataType(TDataType::dtInt);
    QString text = "98765";
    QColor f, b;
    // SetTextFB rewrites the text in place as well as choosing the colours.
    number.SetTextFB(text, f, b);
    EXPECT_EQ(text, "98,765");
    text = "9x";
    number.SetTextFB(text, f, b);
    // A bad value stays as typed, so the user sees in red exactly what was entered.
    EXPECT_EQ(text, "9x");
    EXPECT_EQ(f, QColor(Qt::red));
}

} // namespace
