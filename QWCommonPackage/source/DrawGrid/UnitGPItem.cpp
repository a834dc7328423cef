/*
 * Keeps one grid column's settings and turns cell text into display text, fixed-width text or
 * colours according to the column's data type. Number text is stripped by NormaliseNumber, parsed
 * and then formatted; IsValidValue uses the same parsers, so colouring and formatting agree on
 * what a number is. The settings travel as a little-endian record that SaveToStream builds in
 * memory and writes in one call. The two loaders read the current and the older layout into a
 * local TColumn and replace FColumn only after the last field, so an exception on the way leaves
 * the item as it was.
 */
#include "DrawGrid/UnitGPItem.h"

#include "platform/SysUtils.h"

#include <QDate>
#include <QGuiApplication>
#include <QPalette>
#include <QtEndian>
#include <cmath>

namespace {

// Number, date and time formats of the system (the Japanese platform's defaults).
namespace SystemFormat {
const QString CurrencyString = QString(QChar(0x00A5)); // yen sign, written before the amount
constexpr QChar ThousandSeparator = u',';
constexpr QChar DecimalSeparator = u'.';
constexpr QChar DateSeparator = u'/';
constexpr QChar TimeSeparator = u':';
} // namespace SystemFormat

const QString InvalidRecord = QStringLiteral("Stream read error");

QString DataTypeText(TDataType type) {
    switch (type) {
    case TDataType::dtInt:
        return QString::fromUtf8("整数");
    case TDataType::dtFloat:
        return QString::fromUtf8("数値");
    case TDataType::dtDate:
        return QString::fromUtf8("日付");
    case TDataType::dtTime:
        return QString::fromUtf8("時刻");
    case TDataType::dtCurr:
        return QString::fromUtf8("通貨");
    case TDataType::dtMemo:
        return QString::fromUtf8("文章");
    default:
        return QString::fromUtf8("文字");
    }
}

// Trimmed, without the first currency symbol and without thousands separators.
QString NormaliseNumber(const QString& text) {
    // "¥1,234" becomes "1234" and "-¥500" becomes "-500". The symbol is looked for anywhere, not
    // just in front, because CurrencyText writes the minus before it and its output must be
    // readable again.
    QString s = Trim(text);
    const qsizetype currency = s.indexOf(SystemFormat::CurrencyString);
    if (currency >= 0)
        s.remove(currency, SystemFormat::CurrencyString.size());
    s.remove(SystemFormat::ThousandSeparator);
    return s;
}

// toInt limits the range to 32 bits although the result is 64 bits wide: "3000000000" is refused.
bool TryParseInteger(const QString& s, int64_t& value) {
    bool ok = false;
    value = s.toInt(&ok);
    return ok;
}

// Decimal numbers with an optional sign and exponent (no "inf" or "nan").
bool TryParseFloat(const QString& s, double& value) {
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (!c.isDigit() && c != SystemFormat::DecimalSeparator && c != u'+' && c != u'-' && c != u'e' &&
            c != u'E')
            return false;
    }
    bool ok = false;
    value = s.toDouble(&ok);
    return ok && std::isfinite(value);
}

// Counts the digits typed after the point, so that SetText can show as many: "1.50" gives 2, "12."
// gives 0, and "1.5e3" gives 1 because counting stops at the exponent.
int DecimalsOf(const QString& s) {
    const qsizetype dot = s.indexOf(SystemFormat::DecimalSeparator);
    if (dot < 0)
        return 0;
    int n = 0;
    for (qsizetype i = dot + 1; i < s.size() && s[i].isDigit(); ++i)
        ++n;
    return n;
}

QString WithThousands(double value, int decimals) {
    return Format(QStringLiteral("%.") + QString::number(decimals) + QStringLiteral("n"), {value});
}

// The currency format: the symbol before the amount, no decimals, "-" first.
QString CurrencyText(double value) {
    // Formatted before the sign is chosen, so that a value rounding to zero gets no minus: -0.4
    // gives "¥0", -1500 gives "-¥1,500".
    const QString amount = WithThousands(std::fabs(value), 0);
    return (value < 0 && amount != u"0" ? QStringLiteral("-") : QString()) + SystemFormat::CurrencyString +
           amount;
}

// Numbers separated by sep, each 1 to 4 digits.
bool SplitNumbers(const QString& s, QChar sep, std::vector<int>& parts) {
    parts.clear();
    for (const QString& part : s.split(sep)) {
        // An empty part refuses "2024//1" and a separator at either end; the limit of 4 digits
        // keeps toInt from overflowing.
        if (part.isEmpty() || part.size() > 4)
            return false;
        for (QChar c : part) {
            if (!c.isDigit())
                return false;
        }
        parts.push_back(part.toInt());
    }
    return true;
}

// The short date "yyyy/mm/dd" (or "mm/dd" of this year).
bool IsValidDate(const QString& s) {
    std::vector<int> p;
    if (!SplitNumbers(Trim(s), SystemFormat::DateSeparator, p))
        return false;
    // "02/29" is therefore valid only while the current year is a leap year. In the three-part
    // form the year is taken literally, so "24/1/5" means year 24.
    if (p.size() == 2)
        return QDate::isValid(QDate::currentDate().year(), p[0], p[1]);
    return p.size() == 3 && QDate::isValid(p[0], p[1], p[2]);
}

// The time "h:mm" or "h:mm:ss".
bool IsValidTime(const QString& s) {
    std::vector<int> p;
    if (!SplitNumbers(Trim(s), SystemFormat::TimeSeparator, p) || p.size() < 2 || p.size() > 3)
        return false;
    // The size test comes before p[2], which does not exist for "h:mm".
    return p[0] < 24 && p[1] < 60 && (p.size() < 3 || p[2] < 60);
}

// Little-endian reading and writing of the record.
class TRecordReader {
public:
    explicit TRecordReader(TStream& stream) : FStream(stream) {}
    int32_t Int() { return qFromLittleEndian<int32_t>(Bytes(4).constData()); }
    uint16_t Word() { return qFromLittleEndian<uint16_t>(Bytes(2).constData()); }
    uint8_t Byte() { return uint8_t(Bytes(1)[0]); }
    bool Bool() { return Byte() != 0; }
    QString Text() {
        const int32_t length = Int();
        // The length counts UTF-16 units of 2 bytes, so 5 needs 10 bytes left in the stream.
        // Testing this before the read keeps a damaged length from causing a huge allocation, and
        // the 64-bit product cannot overflow.
        if (length < 0 || int64_t(length) * 2 > FStream.Size() - FStream.Position())
            throw EReadError(InvalidRecord);
        const QByteArray utf16 = Bytes(int64_t(length) * 2);
        QString text(length, Qt::Uninitialized);
        for (int32_t i = 0; i < length; ++i)
            text[i] = QChar(qFromLittleEndian<uint16_t>(utf16.constData() + 2 * i));
        return text;
    }
    TDataType DataType() {
        const uint8_t v = Byte();
        // The byte is checked before the cast because the record stores the enumerator's number.
        // Reordering TDataType would change the meaning of stored records; a type added at the end
        // needs this bound raised.
        if (v > uint8_t(TDataType::dtMemo))
            throw EReadError(InvalidRecord);
        return TDataType(v);
    }
    // The four numbers that end both record layouts, in stored order.
    void Limits(int32_t& max, int32_t& min, int32_t& fixedSPos, int32_t& fixedLen) {
        max = Int();
        min = Int();
        fixedSPos = Int();
        fixedLen = Int();
    }
    TImeMode ImeMode() {
        const uint8_t v = Byte();
        if (v > uint8_t(TImeMode::imHanguel))
            throw EReadError(InvalidRecord);
        return TImeMode(v);
    }

private:
    QByteArray Bytes(int64_t count) {
        QByteArray b(qsizetype(count), Qt::Uninitialized);
        FStream.ReadBuffer(b.data(), count);
        return b;
    }
    TStream& FStream;
};

class TRecordWriter {
public:
    void Int(int32_t v) { Put(v); }
    void Word(uint16_t v) { Put(v); }
    void Byte(uint8_t v) { FBytes.append(char(v)); }
    void Text(const QString& s) {
        // Counts UTF-16 units as TRecordReader::Text expects; a character outside the basic plane
        // counts as 2.
        Int(int32_t(s.size()));
        for (QChar c : s)
            Put(c.unicode());
    }
    const QByteArray& Bytes() const { return FBytes; }

private:
    // The argument's type sets the stored width: int32_t takes 4 bytes, uint16_t takes 2. Changing
    // a caller's type changes the record layout.
    template <class T> void Put(T v) {
        char b[sizeof(T)];
        qToLittleEndian<T>(v, b);
        FBytes.append(b, sizeof(T));
    }
    QByteArray FBytes;
};

} // namespace

TGPItem::TGPItem() = default;
TGPItem::~TGPItem() = default;

QString TGPItem::DataTypeStr() const {
    return DataTypeText(FColumn.DataType);
}

uint16_t TGPItem::DefaultAlign() const {
    using namespace DrawTextFlag;
    constexpr uint16_t oneLine = NoPrefix | SingleLine | VCenter;
    switch (FColumn.DataType) {
    case TDataType::dtInt:
    case TDataType::dtFloat:
    case TDataType::dtCurr:
        return oneLine | Right;
    case TDataType::dtDate:
    case TDataType::dtTime:
        return oneLine | Center;
    case TDataType::dtMemo:
        // Without SingleLine, so that long text can run over several lines; VCenter is left out
        // too, as it works only together with SingleLine.
        return NoPrefix | Left;
    default:
        return oneLine | Left;
    }
}

bool TGPItem::IsNumber() const {
    return FColumn.DataType == TDataType::dtInt || FColumn.DataType == TDataType::dtFloat ||
           FColumn.DataType == TDataType::dtCurr;
}

QString TGPItem::SetText(const QString& AText) {
    if (!IsNumber())
        return AText;
    const QString s = NormaliseNumber(AText);
    if (FColumn.DataType == TDataType::dtInt) {
        int64_t v;
        // The conversion to double is exact, since the parser lets only 32-bit values through.
        // "1234" becomes "1,234", while "12.5" in an integer column comes back as typed.
        return TryParseInteger(s, v) ? WithThousands(double(v), 0) : AText;
    }
    double v;
    if (!TryParseFloat(s, v))
        return AText;
    return FColumn.DataType == TDataType::dtFloat ? WithThousands(v, DecimalsOf(s)) : CurrencyText(v);
}

QString TGPItem::SetTextFixed(const QString& AText, int ALen, bool flgLeft, bool flgZero) {
    if (ALen <= 0)
        return QString();
    const QString s = IsNumber() ? NormaliseNumber(AText) : AText;
    // Cutting keeps the front: "12345" with ALen 3 gives "123".
    if (s.size() >= ALen)
        return s.left(ALen);
    // Zeros go only to the left of a number, where they leave its value alone: "42" in 5
    // characters gives "00042". Left-aligned it is filled with spaces, since zeros behind it would
    // make 42000.
    const QChar fill = !flgLeft && flgZero && IsNumber() ? u'0' : u' ';
    const QString padding(ALen - s.size(), fill);
    return flgLeft ? s + padding : padding + s;
}

bool TGPItem::IsValidValue(const QString& text) const {
    if (Trim(text).isEmpty())
        return true; // nothing entered is no wrong value
    const QString s = NormaliseNumber(text);
    int64_t i;
    double d;
    switch (FColumn.DataType) {
    case TDataType::dtInt:
        return TryParseInteger(s, i);
    case TDataType::dtFloat:
    case TDataType::dtCurr:
        return TryParseFloat(s, d);
    case TDataType::dtDate:
        // Dates and times are checked on the text as entered; the number clean-up does not apply
        // to them, and both checks trim for themselves.
        return IsValidDate(text);
    case TDataType::dtTime:
        return IsValidTime(text);
    default:
        return true;
    }
}

void TGPItem::SetFB(const QString& AText, QColor& FColor, QColor& BColor) {
    if (IsValidValue(AText)) {
        // Read at each call, so a changed application palette takes effect with the next cell.
        const QPalette palette = QGuiApplication::palette();
        FColor = palette.color(QPalette::Text);
        BColor = palette.color(QPalette::Base);
    } else {
        FColor = QColor(Qt::red);
        BColor = QColor(Qt::yellow);
    }
}

void TGPItem::SetTextFB(QString& AText, QColor& FColor, QColor& BColor) {
    SetFB(AText, FColor, BColor);
    // Blank text counts as valid, and SetText returns it unchanged because it does not parse as a
    // number.
    if (IsValidValue(AText))
        AText = SetText(AText);
}

void TGPItem::SaveToStream(TStream& stream) {
    const TColumn& c = FColumn;
    TRecordWriter w;
    // The order and widths written here are the format, and LoadFromStream must read them back
    // alike. A record takes 46 bytes plus 2 for each UTF-16 unit of the title, so "ABC" makes 52.
    w.Int(RecordMagic);
    w.Text(c.Title);
    w.Byte(uint8_t(c.DataType));
    w.Byte(c.Visible);
    w.Int(c.Index);
    w.Int(c.Width);
    w.Byte(c.Print);
    w.Int(c.PrintIndex);
    w.Int(c.PrintWidth);
    w.Byte(uint8_t(c.ImeMode));
    w.Word(c.Align);
    w.Int(c.Max);
    w.Int(c.Min);
    w.Int(c.FixedSPos);
    w.Int(c.FixedLen);
    stream.WriteBuffer(w.Bytes());
}

// Both forms are read completely before anything changes.
void TGPItem::LoadFromStream(TStream& stream) {
    TRecordReader r(stream);
    // The older record starts with the title's length, which is not negative, so -2 tells the two
    // apart. The 4 bytes are consumed even when this throws; a caller going on to
    // LoadFromStreamOld must seek back first.
    if (r.Int() != RecordMagic)
        throw EAbort(QStringLiteral("Operation aborted"));
    TColumn c;
    c.Title = r.Text();
    c.DataType = r.DataType();
    c.Visible = r.Bool();
    c.Index = r.Int();
    c.Width = r.Int();
    c.Print = r.Bool();
    c.PrintIndex = r.Int();
    c.PrintWidth = r.Int();
    c.ImeMode = r.ImeMode();
    c.Align = r.Word();
    r.Limits(c.Max, c.Min, c.FixedSPos, c.FixedLen);
    FColumn = c;
}

void TGPItem::LoadFromStreamOld(TStream& stream) {
    TRecordReader r(stream);
    TColumn c;
    // A record in the current form fails here, because its magic is read as a negative length.
    c.Title = r.Text();
    c.DataType = r.DataType();
    c.ImeMode = r.ImeMode();
    c.Print = r.Bool();
    c.Index = r.Int();
    c.Width = r.Int();
    c.PrintWidth = r.Int();
    c.Align = r.Word();
    r.Limits(c.Max, c.Min, c.FixedSPos, c.FixedLen);
    // The older layout lacks these two values: the column is shown, and it prints in its grid
    // position.
    c.Visible = true;
    c.PrintIndex = c.Index;
    FColumn = c;
}

void TGPItem::Assign(const TGPItem& source) {
    // FStrings is left out, so this item keeps its own list of choices.
    FColumn = source.FColumn;
}
