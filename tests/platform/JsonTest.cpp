/*
 * Checks the JSON values, their writer and their strict reader against exact texts. Values are
 * built by hand or parsed, then written with ToJSON, and most checks compare that text, so one
 * comparison covers structure, order and escaping together. Containers own their members through
 * unique_ptr, which is why the tests move or clone children into parents. Reading comes in two
 * forms, one returning null and one throwing with a position, and both must refuse the same input.
 * The typed lookups and member readers are tested on parsed objects, where a wrong kind counts as
 * absent.
 */
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Reads up to the first zero unit, so a text with a NUL inside needs a string literal that carries
// its length.
QString U(const char16_t* text) {
    return QString::fromUtf16(text);
}

// The writer's output is pure ASCII, so it is compared with ASCII bytes as they stand in a file.
void ExpectWritten(const TJSONValue& value, const char* expected) {
    // toLatin1 turns a character above U+00FF into a question mark, which could match a real one
    // in the expected text. Converting back and comparing exposes that loss.
    const QString written = value.ToJSON();
    EXPECT_EQ(written.toLatin1(), QByteArray(expected));
    EXPECT_EQ(QString::fromLatin1(written.toLatin1()), written) << "not pure ASCII";
}

struct QuoteCase {
    QString text; // with its length, so a NUL stays inside
    const char* written;
};

TEST(JsonWriter, EscapesEveryCodeUnitAsFixed) {
    // The solidus is escaped too, hex digits are upper case, and control characters without a
    // short form get four digits. A character above U+FFFF becomes two escapes: U+1F600 less
    // 0x10000 is 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00.
    // The case in parentheses uses the delimiter x because its text contains the sequence that
    // would end a plain raw string.
    const QuoteCase cases[] = {
        {u""_s, R"("")"},
        {u"plain text 123"_s, R"("plain text 123")"},
        {u"say \"hi\""_s, R"("say \"hi\"")"},
        {u"C:\\Data\\a.txt"_s, R"("C:\\Data\\a.txt")"},
        {u"tarvisol/connect"_s, R"("tarvisol\/connect")"},
        {u"\b\t\n\f\r"_s, R"("\b\t\n\f\r")"},
        {u"a\u0000b"_s, R"("a\u0000b")"},
        {u"\u0001\u000B\u000E\u001F"_s, R"("\u0001\u000B\u000E\u001F")"},
        {u" ~\u007F"_s, "\" ~\x7F\""}, // DEL is not above 0x7F and stays as it is
        {u"\u0080\u00E9\u00FF"_s, R"("\u0080\u00E9\u00FF")"},
        {u"工事写真"_s, R"("\u5DE5\u4E8B\u5199\u771F")"},
        {u"(未設定)"_s, R"x("(\u672A\u8A2D\u5B9A)")x"},
        {u"\uFF5E\uFEFF"_s, R"("\uFF5E\uFEFF")"},
        {u"\U0001F600"_s, R"("\uD83D\uDE00")"},
        {u"x\U0002000By"_s, R"("x\uD840\uDC0By")"},
    };
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(c.written);
        ExpectWritten(TJSONString(c.text), c.written);
        // JsonQuote must give the same text as a string value, quotation marks included.
        EXPECT_EQ(JsonQuote(c.text).toLatin1(), QByteArray(c.written));
    }
}

TEST(JsonWriter, LoneSurrogatesAreWrittenAsTheirCodeUnits) {
    // The letter between them keeps the two halves from forming a valid pair.
    const QString lone = QString(QChar(0xD800)) + u'a' + QChar(0xDFFF);
    ExpectWritten(TJSONString(lone), R"("\uD800a\uDFFF")");
}

TEST(JsonWriter, NestingInsertionOrderAndDuplicatesWithoutWhitespace) {
    TJSONObject root;
    auto inner = std::make_unique<TJSONObject>();
    // AddPair returns the object, so calls can be chained. The second z must not replace the
    // first: both are written, in the order they were added.
    inner->AddPair(u"z"_s, 1).AddPair(u"a"_s, u"x/y").AddPair(u"z"_s, 2);
    auto list = std::make_unique<TJSONArray>();
    list->Add(std::make_unique<TJSONObject>()).Add(std::make_unique<TJSONArray>()).Add(true).Add(int64_t(-7));
    list->Add(std::make_unique<TJSONNull>()).Add(u"名");
    // The move hands the child over to root, and inner is null afterwards.
    root.AddPair(u"b"_s, std::move(inner))
        .AddPair(u"a"_s, std::move(list))
        .AddPair(u"工事\"/"_s, false)
        .AddPair(u""_s, u"");
    ExpectWritten(root, R"({"b":{"z":1,"a":"x\/y","z":2},"a":[{},[],true,-7,null,"\u540D"],)"
                        R"("\u5DE5\u4E8B\"\/":false,"":""})");
}

TEST(JsonWriter, TextLiteralsAndIntegerTypesKeepTheirKind) {
    // A text literal must not fall through to the Boolean overload, nor a 64-bit size to a conversion.
    TJSONArray list;
    // A pointer converts to bool by a standard conversion, which C++ prefers to building a
    // QString, so without a fitting overload "u8" would be written as true. The value 5000000000
    // cut to 32 bits would come out as 705032704.
    list.Add(u"u16").Add("u8").Add(3).Add(qint64(5000000000)).Add(7u).Add(false);
    TJSONObject object;
    object.AddPair(u"a"_s, "x")
        .AddPair(u"b"_s, u"y")
        .AddPair(u"c"_s, qint64(-5000000000))
        .AddPair(u"d"_s, 9u);
    ExpectWritten(list, R"(["u16","u8",3,5000000000,7,false])");
    ExpectWritten(object, R"({"a":"x","b":"y","c":-5000000000,"d":9})");
    // Passed through a signed 64-bit type this value would be written as -1.
    ExpectWritten(TJSONNumber(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
}

TEST(JsonWriter, NumbersAreWrittenAsTheirShortestText) {
    // An empty integer means that the case uses the real number instead.
    const struct {
        std::optional<int64_t> integer;
        double real;
        const char* written;
    } cases[] = {
        {0, 0, "0"},
        {-1, 0, "-1"},
        {std::numeric_limits<int64_t>::max(), 0, "9223372036854775807"},
        {std::numeric_limits<int64_t>::min(), 0, "-9223372036854775808"},
        {std::nullopt, 1.5, "1.5"},
        {std::nullopt, 0.1, "0.1"},
        {std::nullopt, -2.25, "-2.25"},
        {std::nullopt, 100.0, "100"},
        {std::nullopt, 1.0 / 3, "0.3333333333333333"},
        {std::nullopt, 1e20, "1e+20"},
        {std::nullopt, 5e-324, "5e-324"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // Integers and reals go through different constructors. The largest int64 would lose its
        // last digits as a double, which has 53 bits of precision.
        const TJSONNumber number = c.integer ? TJSONNumber(*c.integer) : TJSONNumber(c.real);
        ExpectWritten(number, c.written);
        // The text is short but loses nothing: a third is written with 16 digits and still reads
        // back as the identical double.
        if (c.integer)
            EXPECT_EQ(number.AsInt64(), *c.integer);
        else
            EXPECT_EQ(number.AsDouble(), c.real);
    }
}

TEST(JsonWriter, RefusesNumbersJsonCannotHold) {
    for (const double value :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        // The refusal happens on construction, so no number value exists that the writer could not
        // express.
        EXPECT_THROW((void)TJSONNumber(value), EConvertError);
    }
}

TEST(JsonValues, NullMembersAndItemsAreRefused) {
    TJSONObject object;
    // The pointer type is spelled out because a bare nullptr would not say which overload is
    // meant.
    EXPECT_THROW(object.AddPair(u"a"_s, std::unique_ptr<TJSONValue>()), EArgumentException);
    TJSONArray list;
    EXPECT_THROW(list.Add(std::unique_ptr<TJSONValue>()), EArgumentException);
    // The failed calls must leave the containers as they were, without a name that has no value.
    EXPECT_EQ(object.Count(), 0);
    EXPECT_EQ(list.Count(), 0);
}

struct NumberTextCase {
    const char* text;
    // Empty means that this typed read must throw.
    std::optional<int32_t> asInt;
    std::optional<int64_t> asInt64;
    std::optional<double> asDouble;
};

TEST(JsonNumber, TypedReadsOfTheKeptText) {
    // The whole-number reads go by the text and not by the value: 1e2 and 1.0 are whole but are
    // refused as integers. The limits are tested on both sides, so 2147483648 fails as int32 and
    // fits int64. As a double, 1e400 is too large and throws, while 1e-400 is too small and
    // becomes zero.
    const NumberTextCase cases[] = {
        {"0", 0, 0, 0.0},
        {"-0", 0, 0, -0.0},
        {"42", 42, 42, 42.0},
        {"2147483647", 2147483647, 2147483647, 2147483647.0},
        {"-2147483648", -2147483647 - 1, -2147483648LL, -2147483648.0},
        {"2147483648", std::nullopt, 2147483648LL, 2147483648.0},
        {"9223372036854775807", std::nullopt, std::numeric_limits<int64_t>::max(), 9223372036854775807.0},
        {"9223372036854775808", std::nullopt, std::nullopt, 9223372036854775808.0},
        {"1e2", std::nullopt, std::nullopt, 100.0},
        {"1.0", std::nullopt, std::nullopt, 1.0},
        {"-12.5E-1", std::nullopt, std::nullopt, -1.25},
        {"1e400", std::nullopt, std::nullopt, std::nullopt},
        {"1e-400", std::nullopt, std::nullopt, 0.0},
    };
    for (const NumberTextCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto number = TJSONNumber::FromText(QString::fromLatin1(c.text));
        // The number keeps the text it was made from: -12.5E-1 is written back unchanged and not
        // as -1.25.
        EXPECT_EQ(number->ToJSON(), QString::fromLatin1(c.text));
        EXPECT_EQ(number->Value(), QString::fromLatin1(c.text));
        if (c.asInt)
            EXPECT_EQ(number->AsInt(), *c.asInt);
        else
            EXPECT_THROW(number->AsInt(), EConvertError);
        if (c.asInt64)
            EXPECT_EQ(number->AsInt64(), *c.asInt64);
        else
            EXPECT_THROW(number->AsInt64(), EConvertError);
        if (c.asDouble)
            EXPECT_EQ(number->AsDouble(), *c.asDouble);
        else
            EXPECT_THROW(number->AsDouble(), EConvertError);
    }
}

TEST(JsonNumber, FromTextTakesOnlyJsonNumbers) {
    // JSON wants digits on both sides of the point and after the exponent sign, no leading zero or
    // plus, and a point as the separator. Spaces are not trimmed here, though the document reader
    // skips them around a value.
    for (const char* text :
         {"", "01", "-", "1.", ".5", "+1", "1e", "1e+", "0x10", " 1", "1 ", "NaN", "1,5"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(TJSONNumber::FromText(QString::fromLatin1(text)), EConvertError);
    }
}

struct ReadCase {
    QByteArray input;
    const char* written; // nullptr: not JSON
};

// This constructor stops at the first NUL, so input containing one goes through BytesWithNul
// below.
QByteArray Bytes(const char* text) {
    return QByteArray(text);
}
template <size_t N> QByteArray BytesWithNul(const char (&text)[N]) {
    // N counts the terminator that the compiler adds. For "{}\0" it is 4, and the array gets 3
    // bytes with the written NUL kept.
    return QByteArray(text, N - 1);
}

TEST(JsonReader, AcceptsStrictJsonOnly) {
    // The expected text is the writer's form: whitespace goes and escapes become upper case, but
    // numbers keep their spelling, as in 1E+2. One literal is split after \xBF because a hex
    // escape takes as many hex digits as follow, and the letter a would be one of them.
    const ReadCase cases[] = {
        // accepted, with the writer's form of what was read
        {Bytes("{}"), "{}"},
        {Bytes("[]"), "[]"},
        {Bytes(" \t\r\n{ \"a\" : [ 1 , 2 ] }\r\n "), R"({"a":[1,2]})"},
        {Bytes("\"text\""), R"("text")"},
        {Bytes("0"), "0"},
        {Bytes("-0.0"), "-0.0"},
        {Bytes("1E+2"), "1E+2"},
        {Bytes("-12.5e-3"), "-12.5e-3"},
        {Bytes("true"), "true"},
        {Bytes("false"), "false"},
        {Bytes("null"), "null"},
        {Bytes("\xEF\xBB\xBF{\"a\":1}"), R"({"a":1})"},
        {Bytes("[1,[2,[3,{}]]]"), "[1,[2,[3,{}]]]"},
        {Bytes("{\"name\":\"\xE5\xB7\xA5\xE4\xBA\x8B\"}"), R"({"name":"\u5DE5\u4E8B"})"},
        {Bytes("\"\xF0\x9F\x98\x80\""), R"("\uD83D\uDE00")"},
        {Bytes("\"\\u00e9\\u00C9\""), R"("\u00E9\u00C9")"},
        {Bytes("[\"\xEF\xBB\xBF"
               "a\\n\xEF\xBB\xBF\"]"),
         R"(["\uFEFFa\n\uFEFF"])"}, // U+FEFF in a string is text
        // refused
        {Bytes(""), nullptr},
        {Bytes(" \r\n"), nullptr},
        {Bytes("\xEF\xBB\xBF"), nullptr},
        {Bytes("[1,]"), nullptr},
        {Bytes("{\"a\":1,}"), nullptr},
        {Bytes("[,1]"), nullptr},
        {Bytes("[1 2]"), nullptr},
        {Bytes("{\"a\" 1}"), nullptr},
        {Bytes("{\"a\":}"), nullptr},
        {Bytes("{a:1}"), nullptr},
        {Bytes("{'a':1}"), nullptr},
        {Bytes("['x']"), nullptr},
        {Bytes("01"), nullptr},
        {Bytes("-"), nullptr},
        {Bytes("1."), nullptr},
        {Bytes(".5"), nullptr},
        {Bytes("+1"), nullptr},
        {Bytes("1e"), nullptr},
        {Bytes("NaN"), nullptr},
        {Bytes("Infinity"), nullptr},
        {Bytes("tru"), nullptr},
        {Bytes("True"), nullptr},
        {Bytes("nul"), nullptr},
        {Bytes("\"abc"), nullptr},
        {Bytes("[\"abc]"), nullptr},
        {Bytes("\"abc\\"), nullptr},
        {Bytes("\"\\x\""), nullptr},
        {Bytes("\"\\'\""), nullptr},
        {Bytes("\"\\u12\""), nullptr},
        {Bytes("\"\\u12G4\""), nullptr},
        {Bytes("\"a\tb\""), nullptr},
        {Bytes("\"a\nb\""), nullptr},
        {BytesWithNul("\"a\0b\""), nullptr},
        {Bytes("\"\xC3\x28\""), nullptr},         // broken two-byte sequence
        {Bytes("\"\xC0\xAF\""), nullptr},         // overlong solidus
        {Bytes("\"\xED\xA0\x80\""), nullptr},     // encoded surrogate
        {Bytes("\"\xE5\xB7\""), nullptr},         // cut short before the quote
        {Bytes("\"\x8D\x48\x8E\x96\""), nullptr}, // CP932, not UTF-8
        {Bytes("\xE5\xB7\xA5"), nullptr},         // non-ASCII outside a string
        {Bytes("{} x"), nullptr},
        {Bytes("{}{}"), nullptr},
        {Bytes("1 2"), nullptr},
        {BytesWithNul("{}\0"), nullptr},
        {Bytes("[\xEF\xBB\xBF 1]"), nullptr}, // a byte-order mark only at the very start
        {Bytes("\f{}"), nullptr},             // form feed is no JSON whitespace
        {Bytes("\xC2\xA0{}"), nullptr},       // nor is a no-break space
        {Bytes("// c\n{}"), nullptr},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const auto value = TJSONValue::ParseJSONValue(c.input);
        // Refused input is tried with both entry points, since one reports it as null and the
        // other as an exception.
        if (!c.written) {
            EXPECT_EQ(value, nullptr);
            EXPECT_THROW(TJSONValue::ParseJSONValueOrThrow(c.input), EJSONParseException);
            continue;
        }
        // A failed ASSERT leaves the test, which protects the dereference below.
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->ToJSON().toLatin1(), QByteArray(c.written));
    }
}

TEST(JsonReader, ErrorsTellThePosition) {
    // Positions count bytes from zero and include a byte-order mark: in the third case the mark
    // takes 0 to 2, the bracket is 3, and the unexpected 2 stands at 6. A bad escape is reported
    // at its backslash, a cut-off word at the first byte that does not fit, and empty input at 0.
    const struct {
        const char* input;
        const char* endsWith;
    } cases[] = {
        {"[1,]", "at position 3"},
        {"{\"a\":tru}", "at position 8"},
        {"\xEF\xBB\xBF[1 2]", "at position 6"},
        {"\"ab\\q\"", "at position 3"},
        {"[\"ok\",\"\xC3\x28\"]", "at position 7"},
        {"", "at position 0"},
        {"{} x", "at position 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            TJSONValue::ParseJSONValueOrThrow(QByteArray(c.input));
            // Reached when nothing was thrown; without it a wrongly accepted input would pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const EJSONParseException& e) {
            EXPECT_TRUE(e.Message().endsWith(QLatin1String(c.endsWith))) << e.Message().toStdString();
            // The position must follow a reason and not make up the whole message.
            EXPECT_FALSE(e.Message().startsWith(u"at")) << "no reason given";
        }
    }
}

TEST(JsonReader, EscapesGiveTheirCodeUnits) {
    // Lower-case hex digits are accepted, a valid surrogate pair joins into one character, and a
    // half without its partner is kept instead of being refused.
    const auto value = TJSONValue::ParseJSONValue(
        QByteArray(R"("\"\\\/\b\f\n\r\t\u0041\u00e9\uD83D\uDE00 \uDC00 \ud800x")"));
    ASSERT_NE(value, nullptr);
    const QString expected =
        U(u"\"\\/\b\f\n\r\tA\u00E9\U0001F600 ") + QChar(0xDC00) + u' ' + QChar(0xD800) + u'x';
    EXPECT_EQ(value->Value(), expected);
    EXPECT_EQ(value->ToJSON().toLatin1(),
              QByteArray(R"("\"\\\/\b\f\n\r\tA\u00E9\uD83D\uDE00 \uDC00 \uD800x")"));
}

TEST(JsonReader, ReadsTextGivenAsUtf16) {
    // A lone surrogate is possible in UTF-16 text and is kept, whereas the byte reader refuses the
    // same half encoded as UTF-8.
    const QString lone(QChar(0xDC00));
    const struct {
        QString input;
        const char* written;
    } cases[] = {
        {U(u"{\"工事\":\"写真\U0001F600\"}"), R"({"\u5DE5\u4E8B":"\u5199\u771F\uD83D\uDE00"})"},
        {U(u"\uFEFF [true]"), "[true]"},
        {U(u"\"") + lone + U(u"\""), R"("\uDC00")"},
        {U(u"[1,]"), nullptr},
        {U(u"\u3000{}"), nullptr}, // an ideographic space is no JSON whitespace
        {QString(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const auto value = TJSONValue::ParseJSONValue(c.input);
        if (!c.written) {
            EXPECT_EQ(value, nullptr);
            continue;
        }
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->ToJSON().toLatin1(), QByteArray(c.written));
    }
}

TEST(JsonReader, NestingIsLimitedTo512Levels) {
    auto nested = [](int levels, const char* open, const char* close) {
        return QByteArray(open).repeated(levels) + QByteArray(close).repeated(levels);
    };
    const auto arrays = TJSONValue::ParseJSONValue(nested(512, "[", "]"));
    ASSERT_NE(arrays, nullptr);
    // Writing back shows that the levels are all there, and that the writer too copes with the
    // deepest tree the reader accepts.
    EXPECT_EQ(arrays->ToJSON().toLatin1(), nested(512, "[", "]"));
    // The innermost array counts as a level: 511 objects and one array make 512. With 512 objects
    // below, the total is 513 and the text is refused.
    EXPECT_NE(TJSONValue::ParseJSONValue(QByteArray("{\"a\":").repeated(511) + "[]" +
                                         QByteArray("}").repeated(511)),
              nullptr);

    EXPECT_EQ(TJSONValue::ParseJSONValue(nested(513, "[", "]")), nullptr);
    EXPECT_EQ(TJSONValue::ParseJSONValue(QByteArray("{\"a\":").repeated(512) + "[]" +
                                         QByteArray("}").repeated(512)),
              nullptr);
    // Far deeper input, closed or not, is refused without exhausting the stack.
    EXPECT_EQ(TJSONValue::ParseJSONValue(QByteArray(100000, '[')), nullptr);
    EXPECT_EQ(TJSONValue::ParseJSONValue(nested(100000, "[", "]")), nullptr);
    // The limit must hold for UTF-16 input as well as for bytes.
    EXPECT_EQ(TJSONValue::ParseJSONValue(QString(100000, u'{')), nullptr);
    EXPECT_THROW(TJSONValue::ParseJSONValueOrThrow(QByteArray(100000, '[')), EJSONParseException);
}

TEST(JsonObject, LooksUpTheFirstExactMatchAndKeepsDuplicates) {
    // Names are compared exactly, so a, A and a with a trailing space are three different names,
    // and a nested a is not found from outside.
    const auto object = ParseJSONObject(R"({"a":1,"A":2,"a":3,"a ":4,"b":{"a":5}})");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Count(), 5);
    EXPECT_EQ(object->GetValue(u"a"_s)->Value(), u"1"_s);
    EXPECT_EQ(object->GetValue(u"A"_s)->Value(), u"2"_s);
    EXPECT_EQ(object->GetValue(u"a "_s)->Value(), u"4"_s);
    EXPECT_EQ(object->GetValue(u"c"_s), nullptr);
    // Duplicates that a lookup by name cannot reach are still available by index.
    EXPECT_EQ(object->Pairs(2).Name(), u"a"_s);
    EXPECT_EQ(object->Pairs(2).JsonValue()->Value(), u"3"_s);
    // An index out of range throws here, unlike TJSONArray::Items, which gives null.
    EXPECT_THROW(object->Pairs(5), EListError);
    EXPECT_THROW(object->Pairs(-1), EListError);
    EXPECT_EQ(object->ToJSON().toLatin1(), QByteArray(R"({"a":1,"A":2,"a":3,"a ":4,"b":{"a":5}})"));

    // Takes out the first match and hands back its value. The second a then becomes the one that
    // lookups find, so removing a name once does not guarantee that it is gone.
    const auto removed = object->RemovePair(u"a"_s);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->Value(), u"1"_s);
    EXPECT_EQ(object->GetValue(u"a"_s)->Value(), u"3"_s);
    EXPECT_EQ(object->RemovePair(u"missing"_s), nullptr);
    EXPECT_EQ(object->ToJSON().toLatin1(), QByteArray(R"({"A":2,"a":3,"a ":4,"b":{"a":5}})"));
}

TEST(JsonObject, TypedLookupsGiveNullForOtherKinds) {
    // A device file as the tablet writes it: a null build id and a numeric serial are "not a string".
    const auto object = ParseJSONObject(R"({ "o": {}, "a": [], "s": "text", "n": 30, "t": true,)"
                                        R"( "f": false, "z": null, "q": "true" })");
    ASSERT_NE(object, nullptr);
    // None stands for a JSON null and for a missing member alike, since the typed lookups give a
    // null pointer for both.
    enum Kind { Object, Array, String, Number, Bool, None };
    const struct {
        const char16_t* name;
        Kind kind;
    } members[] = {{u"o", Object}, {u"a", Array}, {u"s", String}, {u"n", Number},    {u"t", Bool},
                   {u"f", Bool},   {u"z", None},  {u"q", String}, {u"missing", None}};
    for (const auto& m : members) {
        const QString name = U(m.name);
        SCOPED_TRACE(name.toStdString());
        // The five lookups run on every member, so a value answering to two kinds would be caught.
        // The string "true" in q must not count as a Boolean.
        EXPECT_EQ(object->GetObject(name) != nullptr, m.kind == Object);
        EXPECT_EQ(object->GetArray(name) != nullptr, m.kind == Array);
        EXPECT_EQ(object->GetString(name) != nullptr, m.kind == String);
        EXPECT_EQ(object->GetNumber(name) != nullptr, m.kind == Number);
        EXPECT_EQ(object->GetBool(name) != nullptr, m.kind == Bool);
    }
    EXPECT_TRUE(object->GetBool(u"t"_s)->AsBoolean());
    EXPECT_FALSE(object->GetBool(u"f"_s)->AsBoolean());
    EXPECT_EQ(object->GetNumber(u"n"_s)->AsInt(), 30);
    // Value gives a text for any of these kinds, so the word null may come from a JSON null or
    // from a string. Use the typed lookup where the difference matters.
    EXPECT_EQ(object->GetValue(u"z"_s)->Value(), u"null"_s);
    EXPECT_EQ(object->GetValue(u"t"_s)->Value(), u"true"_s);
    EXPECT_EQ(object->GetValue(u"a"_s)->Value(), u"[]"_s);
}

// Answers and device files leave members out or give them another kind: each
// reader then falls back instead of raising.
TEST(JsonObject, MemberReadersFallBackForMissingMembersAndOtherKinds) {
    const auto object =
        ParseJSONObject(R"({ "s": "text", "e": "", "n": 30, "neg": -2, "big": 2147483648,)"
                        R"( "frac": 1.5, "t": true, "f": false, "q": "true", "z": null, "o": {} })");
    ASSERT_NE(object, nullptr);
    // The fallbacks are an empty text, -1 and false. They also cover numbers that do not fit:
    // 2147483648 is one above the int32 range and 1.5 is not whole, so both give -1. The member
    // with -2 shows that negative numbers themselves are passed through.
    const struct {
        const char16_t* name;
        QString text;
        int32_t number;
        bool isTrue;
    } members[] = {
        {u"s", u"text"_s, -1, false}, {u"e", u""_s, -1, false},   {u"n", u""_s, 30, false},
        {u"neg", u""_s, -2, false},   {u"big", u""_s, -1, false}, {u"frac", u""_s, -1, false},
        {u"t", u""_s, -1, true},      {u"f", u""_s, -1, false},   {u"q", u"true"_s, -1, false},
        {u"z", u""_s, -1, false},     {u"o", u""_s, -1, false},   {u"missing", u""_s, -1, false},
    };
    for (const auto& m : members) {
        const QString name = U(m.name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(JsonStringMember(object.get(), name), m.text);
        EXPECT_EQ(JsonIntMember(object.get(), name), m.number);
        EXPECT_EQ(JsonTrueMember(object.get(), name), m.isTrue);
    }
    // A null object is allowed, so the result of a failed ParseJSONObject can go straight to these
    // readers.
    EXPECT_EQ(JsonStringMember(nullptr, u"s"_s), QString());
    EXPECT_EQ(JsonIntMember(nullptr, u"n"_s), -1);
    EXPECT_FALSE(JsonTrueMember(nullptr, u"t"_s));
}

TEST(JsonObject, ParseJSONObjectGivesObjectsOnly) {
    EXPECT_NE(ParseJSONObject("{}"), nullptr);
    EXPECT_EQ(ParseJSONObject("[]"), nullptr);
    // This is a string whose text happens to look like an object; it is not parsed a second time.
    EXPECT_EQ(ParseJSONObject("\"{}\""), nullptr);
    EXPECT_EQ(ParseJSONObject("{"), nullptr);
    EXPECT_EQ(ParseJSONObject(""), nullptr);
}

TEST(JsonArray, ItemsOutOfRangeAreNull) {
    // Null for a bad index lets a caller test the item itself instead of checking the count first.
    TJSONArray list;
    list.Add(u"a");
    EXPECT_EQ(list.Items(0)->Value(), u"a"_s);
    EXPECT_EQ(list.Items(1), nullptr);
    EXPECT_EQ(list.Items(-1), nullptr);
}

TEST(JsonRoundTrip, HandShakeObjectBuiltParsedAndCloned) {
    TJSONObject dependent;
    dependent.AddPair(u"packageName"_s, u"jp.example.sub").AddPair(u"versionCode"_s, 12);
    auto dependentApps = std::make_unique<TJSONArray>();
    // The object is a local variable, so the list gets a clone that it can own. The other parts
    // are made with make_unique and moved in, from the innermost outwards, because a moved pointer
    // can no longer be used to add members.
    dependentApps->Add(dependent.Clone());
    auto apk = std::make_unique<TJSONObject>();
    apk->AddPair(u"filename"_s, u"工事アプリ v2.apk").AddPair(u"dependentApps"_s, std::move(dependentApps));
    auto apks = std::make_unique<TJSONArray>();
    apks->Add(std::move(apk));
    auto data = std::make_unique<TJSONObject>();
    data->AddPair(u"apks"_s, std::move(apks));
    TJSONObject start;
    start.AddPair(u"version"_s, 1)
        .AddPair(u"type"_s, u"update")
        .AddPair(u"limitDate"_s, u"20240131235959")
        .AddPair(u"data"_s, std::move(data));

    const char* expected = R"({"version":1,"type":"update","limitDate":"20240131235959","data":{"apks":[)"
                           R"({"filename":"\u5DE5\u4E8B\u30A2\u30D7\u30EA v2.apk","dependentApps":[)"
                           R"({"packageName":"jp.example.sub","versionCode":12}]}]}})";
    ExpectWritten(start, expected);
    ExpectWritten(*start.Clone(), expected);

    // Latin-1 is enough for the reader, which expects UTF-8, because the written text is ASCII and
    // the two agree there.
    const auto read = ParseJSONObject(start.ToJSON().toLatin1());
    ASSERT_NE(read, nullptr);
    ExpectWritten(*read, expected);
    // Items gives the base type, so a cast is needed to reach the object's lookups. The pointer
    // still belongs to read and is valid as long as that lives.
    const TJSONObject* readApk =
        dynamic_cast<TJSONObject*>(read->GetObject(u"data"_s)->GetArray(u"apks"_s)->Items(0));
    ASSERT_NE(readApk, nullptr);
    EXPECT_EQ(readApk->GetString(u"filename"_s)->Value(), U(u"工事アプリ v2.apk"));
    EXPECT_EQ(read->GetNumber(u"version"_s)->AsInt(), 1);
}

TEST(JsonRoundTrip, CloneIsDeep) {
    auto original = ParseJSONObject(R"({"a":{"b":[1]}})");
    ASSERT_NE(original, nullptr);
    const auto copy = original->Clone();
    // Changes the original both deep inside and at the top after the copy was made. If the copy
    // shared the inner array, it would show [1,2] as well.
    original->GetObject(u"a"_s)->GetArray(u"b"_s)->Add(2);
    original->AddPair(u"c"_s, true);
    EXPECT_EQ(copy->ToJSON(), u"{\"a\":{\"b\":[1]}}");
    EXPECT_EQ(original->ToJSON(), u"{\"a\":{\"b\":[1,2]},\"c\":true}");
}

} // namespace
