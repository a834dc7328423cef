/*
 * Reads JSON text into a tree of value objects, gives typed access to its members, and writes the
 * tree back as compact ASCII text. One recursive-descent parser template serves both UTF-8 bytes
 * and UTF-16 units; its failures are exceptions, which the ParseJSONValue functions turn into
 * null. Containers own their children through unique_ptr, so the raw pointers that lookups return
 * are borrowed from the tree. Numbers keep their text and are converted only when asked for, which
 * leaves their digits unchanged from reading to writing.
 */
#include "platform/Json.h"

#include "platform/CodePage.h"
#include "platform/SysUtils.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace {

// Deeper documents are refused, so neither the reader nor the writer can run out of stack.
constexpr int MaxNestingLevels = 512;

const QString TrueText = QStringLiteral("true");
const QString FalseText = QStringLiteral("false");
const QString NullText = QStringLiteral("null");

// The characters written as a backslash and a letter; the reader takes the same pairs back.
struct ShortEscape {
    char16_t unit;
    char16_t letter;
};
constexpr ShortEscape ShortEscapes[] = {{u'"', u'"'},  {u'\\', u'\\'}, {u'/', u'/'},  {u'\b', u'b'},
                                        {u'\t', u't'}, {u'\n', u'n'},  {u'\f', u'f'}, {u'\r', u'r'}};

// The member pointer chooses the direction of the search: the writer looks up by unit, the reader
// by letter. Null means the character has no short form.
const ShortEscape* FindShortEscape(char16_t ShortEscape::*field, char16_t value) {
    for (const ShortEscape& escape : ShortEscapes) {
        if (escape.*field == value)
            return &escape;
    }
    return nullptr;
}

void AppendQuoted(QString& out, const QString& text) {
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    out += u'"';
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (const ShortEscape* escape = FindShortEscape(&ShortEscape::unit, unit)) {
            out += u'\\';
            out += QChar(escape->letter);
            continue;
        }
        if (unit >= 0x20 && unit <= 0x7F) {
            out += ch;
            continue;
        }
        out += u"\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += QLatin1Char(HexDigits[(unit >> shift) & 0xF]);
    }
    out += u'"';
}

bool IsDigit(char16_t unit) {
    return unit >= u'0' && unit <= u'9';
}

// The end of the number that starts at `pos` by the JSON grammar
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, or -1 when there is none.
template <typename Unit> qsizetype ScanNumber(const Unit* text, qsizetype pos, qsizetype size) {
    // Gives 0 past the end, which matches none of the tested characters, so the looks ahead below
    // need no bounds checks of their own.
    auto at = [&](qsizetype i) { return i < size ? char16_t(text[i]) : char16_t(0); };
    auto skipDigits = [&](qsizetype i) {
        while (IsDigit(at(i)))
            ++i;
        return i;
    };
    if (at(pos) == u'-')
        ++pos;
    if (at(pos) == u'0')
        ++pos;
    else if (IsDigit(at(pos)))
        pos = skipDigits(pos);
    else
        return -1;
    if (at(pos) == u'.') {
        if (!IsDigit(at(pos + 1)))
            return -1;
        pos = skipDigits(pos + 1);
    }
    if (at(pos) == u'e' || at(pos) == u'E') {
        ++pos;
        if (at(pos) == u'+' || at(pos) == u'-')
            ++pos;
        if (!IsDigit(at(pos)))
            return -1;
        pos = skipDigits(pos);
    }
    return pos;
}

bool IsJsonNumber(const QString& text) {
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    // The scan must reach the end of the text; this is what refuses "012", where it stops at 1,
    // and "1 " with its trailing blank.
    return !text.isEmpty() && ScanNumber(units, 0, text.size()) == text.size();
}

// The reader over UTF-8 bytes (Unit = char) or UTF-16 code units (Unit = char16_t).
// Positions in its errors count those units from the start of the input.
template <typename Unit> class Parser {
public:
    Parser(const Unit* text, qsizetype size) : FText(text), FSize(size) {}

    // Accepts exactly one value, with whitespace around it and an optional byte-order mark in
    // front. The mark is skipped only here, at the very start; elsewhere outside strings it fails
    // as an unexpected character.
    std::unique_ptr<TJSONValue> ParseDocument() {
        if (Peek() == ByteOrderMark)
            FPos += ByteOrderMarkUnits;
        SkipWhitespace();
        if (FPos >= FSize)
            Fail("Empty text");
        auto value = ParseValue(0);
        SkipWhitespace();
        if (FPos < FSize)
            Fail("Unexpected text after the value");
        return value;
    }

private:
    // U+FEFF as it begins the input: EF BB BF in UTF-8, one code unit in UTF-16.
    static constexpr char16_t ByteOrderMark = 0xFEFF;
    static constexpr qsizetype ByteOrderMarkUnits = sizeof(Unit) == 1 ? 3 : 1;

    [[noreturn]] void Fail(const char* reason) const { FailAt(reason, FPos); }
    [[noreturn]] void FailAt(const char* reason, qsizetype pos) const {
        throw EJSONParseException(Format(u"%s at position %d", {reason, int64_t(pos)}));
    }

    // The cast through the unsigned type matters where char is signed: the byte 0xEF would
    // otherwise widen to 0xFFEF, and the comparison with the byte-order mark would fail.
    char16_t Unit16(qsizetype pos) const { return char16_t(std::make_unsigned_t<Unit>(FText[pos])); }

    // Looks at the next unit without moving. 0 stands for the end of the input, but a zero
    // character in the input gives 0 too, so code that must tell them apart compares FPos with
    // FSize.
    char16_t Peek() const {
        if (FPos >= FSize)
            return 0;
        if constexpr (sizeof(Unit) == 1) {
            if (FSize - FPos >= 3 && Unit16(FPos) == 0xEF && Unit16(FPos + 1) == 0xBB &&
                Unit16(FPos + 2) == 0xBF)
                return ByteOrderMark;
        }
        return Unit16(FPos);
    }

    void SkipWhitespace() {
        while (FPos < FSize) {
            const char16_t unit = Unit16(FPos);
            if (unit != u' ' && unit != u'\t' && unit != u'\n' && unit != u'\r')
                return;
            ++FPos;
        }
    }

    void Expect(char16_t unit, const char* reason) {
        if (FPos >= FSize)
            Fail("Unexpected end of text");
        if (Unit16(FPos) != unit)
            Fail(reason);
        ++FPos;
    }

    // The first character alone decides the kind of value. The caller must have skipped
    // whitespace, because a blank would fall to ParseNumber and fail there. What follows the value
    // is left for the caller to check. nestingLevel counts the containers already open around this
    // value.
    std::unique_ptr<TJSONValue> ParseValue(int nestingLevel) {
        if (FPos >= FSize)
            Fail("Unexpected end of text");
        switch (Unit16(FPos)) {
        case u'{':
            return ParseObject(nestingLevel + 1);
        case u'[':
            return ParseArray(nestingLevel + 1);
        case u'"':
            return std::make_unique<TJSONString>(ParseString());
        case u't':
            ExpectWord(u"true");
            return std::make_unique<TJSONBool>(true);
        case u'f':
            ExpectWord(u"false");
            return std::make_unique<TJSONBool>(false);
        case u'n':
            ExpectWord(u"null");
            return std::make_unique<TJSONNull>();
        default:
            return ParseNumber();
        }
    }

    // Starts again at the first letter, which ParseValue has only looked at. In "trux" the error
    // position is 3, the first letter that differs.
    void ExpectWord(std::u16string_view word) {
        for (const char16_t unit : word)
            Expect(unit, "Unknown literal");
    }

    void EnterContainer(int nestingLevel) const {
        // The outermost container is level 1, so 512 containers inside each other pass and the
        // 513th is refused before it is built.
        if (nestingLevel > MaxNestingLevels)
            Fail("Nesting deeper than 512 levels");
    }

    std::unique_ptr<TJSONValue> ParseObject(int nestingLevel) {
        EnterContainer(nestingLevel);
        ++FPos; // '{'
        auto object = std::make_unique<TJSONObject>();
        SkipWhitespace();
        if (Peek() == u'}') {
            ++FPos;
            return object;
        }
        for (;;) {
            SkipWhitespace();
            // This test also catches a trailing comma: after "," the loop comes back here and
            // wants another name, so a "}" is refused.
            if (Peek() != u'"')
                Fail(FPos >= FSize ? "Unexpected end of text" : "Member name expected");
            QString name = ParseString();
            SkipWhitespace();
            Expect(u':', "Colon expected");
            SkipWhitespace();
            // Members are appended in input order without a search for equal names. Duplicates are
            // therefore all kept and written back, while GetValue finds the first.
            object->AddPair(name, ParseValue(nestingLevel));
            SkipWhitespace();
            if (Peek() == u',') {
                ++FPos;
                continue;
            }
            Expect(u'}', "Comma or end of object expected");
            return object;
        }
    }

    std::unique_ptr<TJSONValue> ParseArray(int nestingLevel) {
        EnterContainer(nestingLevel);
        ++FPos; // '['
        auto array = std::make_unique<TJSONArray>();
        SkipWhitespace();
        if (Peek() == u']') {
            ++FPos;
            return array;
        }
        for (;;) {
            SkipWhitespace();
            // After a comma a value must follow, so "[1,]" reaches ParseNumber with "]" and fails
            // as an unexpected character.
            array->Add(ParseValue(nestingLevel));
            SkipWhitespace();
            if (Peek() == u',') {
                ++FPos;
                continue;
            }
            Expect(u']', "Comma or end of array expected");
            return array;
        }
    }

    std::unique_ptr<TJSONValue> ParseNumber() {
        const qsizetype end = ScanNumber(FText, FPos, FSize);
        if (end < 0)
            Fail("Unexpected character");
        // The scanned units are all ASCII, so each can be widened to a QChar without decoding.
        // FromText then checks the same grammar again and cannot refuse what ScanNumber has just
        // accepted.
        QString text(end - FPos, Qt::Uninitialized);
        for (qsizetype i = FPos; i < end; ++i)
            text[i - FPos] = QChar(Unit16(i));
        FPos = end;
        return TJSONNumber::FromText(text);
    }

    // Unescaped characters between two escapes, as they stand in the input.
    void AppendRun(QString& out, qsizetype begin, qsizetype end) {
        if (begin == end)
            return;
        if constexpr (sizeof(Unit) == 1) {
            const QByteArray bytes = QByteArray::fromRawData(FText + begin, end - begin);
            // Checked beforehand because the decoder would put replacement characters in place of
            // bad bytes instead of failing. A run ends at a quote or a backslash, and these bytes
            // do not occur inside a multi-byte UTF-8 sequence, so no character is cut in two.
            if (!IsValidUtf8(bytes))
                FailAt("Invalid UTF-8 in string", begin);
            out += FUtf8Decoder(bytes);
        } else {
            out.append(reinterpret_cast<const QChar*>(FText + begin), end - begin);
        }
    }

    QString ParseString() {
        ++FPos; // '"'
        QString value;
        // Plain characters are not copied one by one: runStart marks where the current run began,
        // and the whole run is appended at the next escape or at the closing quote. For a\nb the
        // pieces are "a", the line feed and "b".
        qsizetype runStart = FPos;
        for (;;) {
            if (FPos >= FSize)
                Fail("Unterminated string");
            const char16_t unit = Unit16(FPos);
            if (unit == u'"') {
                AppendRun(value, runStart, FPos);
                ++FPos;
                return value;
            }
            // JSON allows control characters in strings only as escapes, so a raw tab or line
            // break ends the parse.
            if (unit < 0x20)
                Fail("Control character in string");
            if (unit != u'\\') {
                ++FPos;
                continue;
            }
            AppendRun(value, runStart, FPos);
            value += ParseEscape();
            runStart = FPos;
        }
    }

    // One escape after its backslash; a \u escape gives its code unit as it is,
    // so a surrogate pair gives both halves and a lone half stays alone.
    QChar ParseEscape() {
        ++FPos; // '\'
        if (FPos >= FSize)
            Fail("Unterminated string");
        const char16_t letter = Unit16(FPos++);
        if (const ShortEscape* escape = FindShortEscape(&ShortEscape::letter, letter))
            return QChar(escape->unit);
        // FPos has passed the backslash and the letter, so FPos - 2 is the backslash. With the
        // backslash at 5 the letter is at 6 and FPos is now 7.
        if (letter != u'u')
            FailAt("Invalid escape", FPos - 2);
        char16_t code = 0;
        for (int i = 0; i < 4; ++i, ++FPos) {
            // Past the end the digit is taken as 0, which is no hex digit, so a cut-off escape
            // fails in the same way as a wrong one.
            const char16_t hex = FPos < FSize ? Unit16(FPos) : 0;
            int digit = -1;
            if (IsDigit(hex))
                digit = hex - u'0';
            else if (hex >= u'a' && hex <= u'f')
                digit = hex - u'a' + 10;
            else if (hex >= u'A' && hex <= u'F')
                digit = hex - u'A' + 10;
            if (digit < 0)
                Fail("Invalid \\u escape");
            // Each digit shifts the earlier ones up by four bits: 0, 0, E, 9 give 0x0, 0x0, 0xE
            // and then 0xE9.
            code = char16_t((code << 4) | digit);
        }
        return QChar(code);
    }

    const Unit* FText;
    qsizetype FSize;
    qsizetype FPos = 0;
    // A U+FEFF inside a string is text and is kept, even at the start of a run.
    QStringDecoder FUtf8Decoder{QStringDecoder::Utf8,
                                QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

template <typename Unit> std::unique_ptr<TJSONValue> ParseOrThrow(const Unit* text, qsizetype size) {
    return Parser<Unit>(text, size).ParseDocument();
}

template <typename Unit> std::unique_ptr<TJSONValue> ParseOrNull(const Unit* text, qsizetype size) {
    try {
        return ParseOrThrow(text, size);
    } catch (const EJSONParseException&) {
        return nullptr;
    }
}

[[noreturn]] void RaiseNotInteger(const QString& text) {
    throw EConvertError(Format(u"'%s' is not a valid integer value", {text}));
}

template <typename Integer> Integer ToInteger(const QString& text) {
    // Only the plain integer form: no fraction and no exponent, even when the value is whole.
    const QByteArray ascii = text.toLatin1();
    Integer value = 0;
    const char* begin = ascii.constData();
    const char* end = begin + ascii.size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    // stop must be the end of the text: from_chars reads "1.0" and "1e3" as 1 and stops at the "."
    // or the "e", which is refused here. A value too large for Integer comes back as an error code
    // and raises the same exception.
    if (ascii.isEmpty() || error != std::errc() || stop != end)
        RaiseNotInteger(text);
    return value;
}

} // namespace

// --- values

TJSONValue::~TJSONValue() = default;

QString TJSONValue::Value() const {
    return ToJSON();
}

// The default for values whose text ToJSON builds directly. Containers turn this round: they do
// the work in AppendJSON and call it from ToJSON, so a nested tree grows one string instead of
// copying each level's text into the next.
void TJSONValue::AppendJSON(QString& out) const {
    out += ToJSON();
}

std::unique_ptr<TJSONValue> TJSONValue::ParseJSONValue(const QByteArray& utf8) {
    return ParseOrNull(utf8.constData(), utf8.size());
}

std::unique_ptr<TJSONValue> TJSONValue::ParseJSONValue(const QString& text) {
    return ParseOrNull(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

std::unique_ptr<TJSONValue> TJSONValue::ParseJSONValueOrThrow(const QByteArray& utf8) {
    return ParseOrThrow(utf8.constData(), utf8.size());
}

QString JsonQuote(const QString& text) {
    QString out;
    // Room for the text and its two quotes; only escapes make the string grow further.
    out.reserve(text.size() + 2);
    AppendQuoted(out, text);
    return out;
}

std::unique_ptr<TJSONObject> ParseJSONObject(const QByteArray& utf8) {
    auto value = TJSONValue::ParseJSONValue(utf8);
    // A valid document whose top value is no object gives null as well, and the parsed tree is
    // freed on return. release comes only after the type test, so ownership passes over without a
    // gap.
    if (!dynamic_cast<TJSONObject*>(value.get()))
        return nullptr;
    return std::unique_ptr<TJSONObject>(static_cast<TJSONObject*>(value.release()));
}

// --- strings and numbers

QString TJSONString::ToJSON() const {
    return JsonQuote(FValue);
}

std::unique_ptr<TJSONValue> TJSONString::Clone() const {
    return std::make_unique<TJSONString>(*this);
}

TJSONNumber::TJSONNumber(int64_t value) : TJSONString(QString::number(value)) {}

TJSONNumber::TJSONNumber(double value) {
    // JSON has no way to write these values, and to_chars would give "inf" or "nan", which no JSON
    // reader takes.
    if (!std::isfinite(value))
        throw EConvertError(QStringLiteral("Infinity and NaN are no JSON numbers"));
    // The shortest text that reads back to the same double, never with a locale's comma.
    char buffer[32];
    // The longest shortest form of a double has 24 characters, so 32 are enough and the error code
    // needs no test. 0.1 gives "0.1", 1.0 gives "1" and 1e100 gives "1e+100"; all three fit the
    // JSON grammar.
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
    FValue = QString::fromLatin1(buffer, result.ptr - buffer);
}

std::unique_ptr<TJSONNumber> TJSONNumber::FromText(const QString& numberText) {
    if (!IsJsonNumber(numberText))
        throw EConvertError(Format(u"'%s' is not a JSON number", {numberText}));
    std::unique_ptr<TJSONNumber> number(new TJSONNumber());
    number->FValue = numberText;
    return number;
}

// Writes the stored text without quotes and without converting it, so "1.50" keeps its last zero
// and long numbers lose no digits.
QString TJSONNumber::ToJSON() const {
    return FValue;
}

// Needs its own override: the copy made by TJSONString::Clone would be a plain string and would be
// written in quotes.
std::unique_ptr<TJSONValue> TJSONNumber::Clone() const {
    return std::make_unique<TJSONNumber>(*this);
}

int32_t TJSONNumber::AsInt() const {
    return ToInteger<int32_t>(FValue);
}

int64_t TJSONNumber::AsInt64() const {
    return ToInteger<int64_t>(FValue);
}

double TJSONNumber::AsDouble() const {
    // The text is a JSON number, so only the decimal point of the C locale can appear;
    // strtod_l keeps the process locale (set by Qt) out of it.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray ascii = FValue.toLatin1();
    const double value = strtod_l(ascii.constData(), nullptr, cLocale);
    // The grammar sets no limit to the exponent, so a text such as "1e999" is a valid JSON number
    // but overflows to infinity here and raises.
    if (!std::isfinite(value))
        throw EConvertError(Format(u"'%s' is not a valid floating point value", {FValue}));
    return value;
}

// --- literals

QString TJSONBool::ToJSON() const {
    return FValue ? TrueText : FalseText;
}

std::unique_ptr<TJSONValue> TJSONBool::Clone() const {
    return std::make_unique<TJSONBool>(FValue);
}

QString TJSONNull::ToJSON() const {
    return NullText;
}

std::unique_ptr<TJSONValue> TJSONNull::Clone() const {
    return std::make_unique<TJSONNull>();
}

// --- arrays

QString TJSONArray::ToJSON() const {
    QString out;
    AppendJSON(out);
    return out;
}

void TJSONArray::AppendJSON(QString& out) const {
    out += u'[';
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (i > 0)
            out += u',';
        FItems[i]->AppendJSON(out);
    }
    out += u']';
}

// Copies the whole tree below this array; the clone shares no value with the original.
std::unique_ptr<TJSONValue> TJSONArray::Clone() const {
    auto copy = std::make_unique<TJSONArray>();
    for (const auto& item : FItems)
        copy->Add(item->Clone());
    return copy;
}

// An index out of range gives null here, whereas TJSONObject::Pairs raises for it. The array keeps
// ownership of the value returned.
TJSONValue* TJSONArray::Items(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return FItems[size_t(index)].get();
}

TJSONArray& TJSONArray::Add(std::unique_ptr<TJSONValue> value) {
    // Refusing null here lets AppendJSON and Clone use every item without a test. A JSON null is a
    // TJSONNull object, not a null pointer.
    if (!value)
        throw EArgumentException(QStringLiteral("A JSON array item must not be nil"));
    FItems.push_back(std::move(value));
    return *this;
}

TJSONArray& TJSONArray::Add(const QString& value) {
    return Add(std::make_unique<TJSONString>(value));
}

TJSONArray& TJSONArray::Add(int64_t value) {
    return Add(std::make_unique<TJSONNumber>(value));
}

TJSONArray& TJSONArray::Add(bool value) {
    return Add(std::make_unique<TJSONBool>(value));
}

// --- objects

QString TJSONObject::ToJSON() const {
    QString out;
    AppendJSON(out);
    return out;
}

void TJSONObject::AppendJSON(QString& out) const {
    out += u'{';
    for (size_t i = 0; i < FPairs.size(); ++i) {
        if (i > 0)
            out += u',';
        AppendQuoted(out, FPairs[i].Name());
        out += u':';
        // Passes the same buffer down, so a child container appends straight into the text of its
        // parent.
        FPairs[i].JsonValue()->AppendJSON(out);
    }
    out += u'}';
}

std::unique_ptr<TJSONValue> TJSONObject::Clone() const {
    auto copy = std::make_unique<TJSONObject>();
    for (const TJSONPair& pair : FPairs)
        copy->AddPair(pair.Name(), pair.JsonValue()->Clone());
    return copy;
}

const TJSONPair& TJSONObject::Pairs(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format(u"List index out of bounds (%d)", {index}));
    return FPairs[size_t(index)];
}

// Searches from the front and compares names exactly, including case, so the first of duplicate
// names wins. Null means the name is missing; a member that holds a JSON null gives a TJSONNull
// object.
TJSONValue* TJSONObject::GetValue(const QString& name) const {
    for (const TJSONPair& pair : FPairs) {
        if (pair.Name() == name)
            return pair.JsonValue();
    }
    return nullptr;
}

TJSONObject* TJSONObject::GetObject(const QString& name) const {
    // dynamic_cast takes a null pointer and gives null back, so a missing member and one of
    // another type look the same to the caller. The other typed getters work in the same way.
    return dynamic_cast<TJSONObject*>(GetValue(name));
}

TJSONArray* TJSONObject::GetArray(const QString& name) const {
    return dynamic_cast<TJSONArray*>(GetValue(name));
}

TJSONString* TJSONObject::GetString(const QString& name) const {
    TJSONValue* value = GetValue(name);
    // TJSONNumber derives from TJSONString, so the cast below would accept a number as well; it
    // has to be ruled out first.
    if (dynamic_cast<TJSONNumber*>(value))
        return nullptr;
    return dynamic_cast<TJSONString*>(value);
}

TJSONNumber* TJSONObject::GetNumber(const QString& name) const {
    return dynamic_cast<TJSONNumber*>(GetValue(name));
}

TJSONBool* TJSONObject::GetBool(const QString& name) const {
    return dynamic_cast<TJSONBool*>(GetValue(name));
}

TJSONObject& TJSONObject::AddPair(const QString& name, std::unique_ptr<TJSONValue> value) {
    if (!value)
        throw EArgumentException(Format(u"The JSON member \"%s\" must not be nil", {name}));
    FPairs.emplace_back(name, std::move(value));
    return *this;
}

TJSONObject& TJSONObject::AddPair(const QString& name, const QString& value) {
    return AddPair(name, std::make_unique<TJSONString>(value));
}

TJSONObject& TJSONObject::AddPair(const QString& name, int64_t value) {
    return AddPair(name, std::make_unique<TJSONNumber>(value));
}

TJSONObject& TJSONObject::AddPair(const QString& name, bool value) {
    return AddPair(name, std::make_unique<TJSONBool>(value));
}

std::unique_ptr<TJSONValue> TJSONObject::RemovePair(const QString& name) {
    for (auto it = FPairs.begin(); it != FPairs.end(); ++it) {
        if (it->Name() == name) {
            // The value is moved out before erase destroys the pair. Only the first pair of that
            // name goes; a duplicate behind it then becomes the one GetValue finds. The caller
            // owns the result.
            std::unique_ptr<TJSONValue> value = std::move(it->FValue);
            FPairs.erase(it);
            return value;
        }
    }
    return nullptr;
}

QString JsonStringMember(const TJSONObject* object, const QString& name) {
    // A null object is allowed, so calls can be chained on the result of GetObject. A missing
    // member and one that is no string both give a null QString.
    const TJSONString* value = object ? object->GetString(name) : nullptr;
    return value ? value->Value() : QString();
}

int32_t JsonIntMember(const TJSONObject* object, const QString& name) {
    const TJSONNumber* value = object ? object->GetNumber(name) : nullptr;
    if (!value)
        return -1;
    try {
        return value->AsInt();
    } catch (const EConvertError&) {
        // A number with a fraction or an exponent, or one outside 32 bits, ends here. A stored -1
        // gives the same result as a missing member.
        return -1;
    }
}

bool JsonTrueMember(const TJSONObject* object, const QString& name) {
    const TJSONBool* value = object ? object->GetBool(name) : nullptr;
    // Only a literal true counts; the number 1 and the string "true" give false, as does a missing
    // member.
    return value && value->AsBoolean();
}
