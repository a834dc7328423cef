/*
 * Checks text helpers that count, find, copy and insert by character while QString stores UTF-16
 * units, so a surrogate pair must never be cut in half. Character numbers and unit positions both
 * start at 1, and 0 stands for no such character. The later tests cover the East Asian width
 * classes, the full-width check based on them, and the conversions to UCS-4 and to CP932 bytes.
 * Most are tables of inputs and results run through one loop, with the text shown in the trace on
 * failure.
 */
#include "StringConvert/UnitStringConvert.h"

#include <gtest/gtest.h>

namespace {

// Reads up to the first zero unit, so the test texts cannot contain a zero character themselves.
QString U(const char16_t* text) {
    return QString::fromUtf16(text);
}
// Writes non-ASCII units as four hex digits, which keeps lone surrogates readable where a UTF-8
// conversion could not represent them. U+2000B followed by a is shown as <d840><dc0b>a.
std::string Show(const QString& text) {
    std::string out;
    for (QChar c : text)
        out += c.unicode() < 0x80 ? std::string(1, char(c.unicode()))
                                  : QStringLiteral("<%1>").arg(c.unicode(), 4, 16, QChar(u'0')).toStdString();
    return out;
}

// U+2000B is one character of two units (a surrogate pair).
const char16_t* const PairThenA = u"\U0002000Ba";

TEST(StringConvert, CountCharsCountsAPairAsOne) {
    // The rows expect a high surrogate to count as one character with or without its partner, and
    // a low surrogate to add nothing. Hence a lone low surrogate counts 0, although the string has
    // a length of 1.
    const struct {
        const char16_t* text;
        qsizetype count;
    } cases[] = {
        {u"", 0},
        {u"abc", 3},
        {u"工事", 2},
        {PairThenA, 2},
        {u"\U0002000B\U0001F600", 2},
        {u"\xD800", 1},       // lone high surrogate
        {u"a\xD800", 2},      // lone high surrogate at the end
        {u"\xDC00", 0},       // lone low surrogate
        {u"\xDC00\xD800", 1}, // low before high is no pair
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(U(c.text)));
        EXPECT_EQ(CountChars(U(c.text)), c.count);
    }
}

TEST(StringConvert, CharIndexToPosFindsTheStartOfACharacter) {
    // The pair fills units 1 and 2, so the second character of PairThenA starts at 3. Literals
    // such as \xD800 followed by b are written in two pieces because a hex escape takes in all hex
    // digits after it, and b is one.
    const struct {
        const char16_t* text;
        qsizetype n;
        qsizetype pos;
    } cases[] = {
        {PairThenA, 1, 1},
        {PairThenA, 2, 3},
        {PairThenA, 3, 0},
        {u"abc", 0, 0},
        {u"abc", -1, 0},
        {u"", 1, 0},
        {u"a\xD800", 2, 2}, // a lone high surrogate at the end still starts a character
        {u"a\xD800", 3, 0},
        {u"\xD800"
         u"b",
         2, 2}, // a unit after a lone high surrogate is a character of its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(U(c.text)) + " n=" + std::to_string(c.n));
        EXPECT_EQ(CharIndexToPos(U(c.text), c.n), c.pos);
    }
}

TEST(StringConvert, CharRangeGivesTheUnitsOfCharacters) {
    // Length equals Last - First + 1 in all rows, also the odd ones. A start beyond the text gives
    // First 0, Last 3 and so Length 4 for abc, which means a caller has to look at First before
    // trusting Length. A count of zero gives Last one below First.
    const struct {
        const char16_t* text;
        qsizetype first, count;
        TCharRange range;
    } cases[] = {
        {u"", 3, 2, {3, 4, 2}},       // empty text: taken as given
        {PairThenA, 1, 1, {1, 2, 2}}, // the pair, both units
        {PairThenA, 2, 1, {3, 3, 1}},
        {u"a\U0002000Bb", 1, 2, {1, 3, 3}}, // ends on the low surrogate
        {u"ab\U0002000B", 2, 5, {2, 4, 3}}, // text ends first
        {u"abc", 4, 1, {0, 3, 4}},          // first character beyond the text
        {u"abc", 2, 0, {2, 1, 0}},          // nothing taken
        {u"a\xD800"
         u"b",
         2,
         1,
         {2, 2, 1}}, // a lone high surrogate is one unit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(U(c.text)) + " first=" + std::to_string(c.first) +
                     " count=" + std::to_string(c.count));
        const TCharRange r = CharRange(U(c.text), c.first, c.count);
        EXPECT_EQ(r.First, c.range.First);
        EXPECT_EQ(r.Last, c.range.Last);
        EXPECT_EQ(r.Length, c.range.Length);
    }
}

// The row that asks for character 4 of abc must give an empty text, although CharRange reports
// Length 4 for the same arguments. First = 0 has to be treated as nothing to copy.
TEST(StringConvert, CopyCharsNeverSplitsAPair) {
    const struct {
        const char16_t* text;
        qsizetype first, count;
        const char16_t* expected;
    } cases[] = {
        {PairThenA, 2, 1, u"a"},
        {PairThenA, 1, 1, u"\U0002000B"},
        {u"x\U0002000By", 1, 2, u"x\U0002000B"},
        {u"x\U0002000By", 2, 10, u"\U0002000By"},
        {u"abc", 4, 1, u""},
        {u"abc", 0, 2, u""},
        {u"abc", 2, 0, u""},
        {u"", 1, 1, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(U(c.text)) + " first=" + std::to_string(c.first) +
                     " count=" + std::to_string(c.count));
        EXPECT_EQ(CopyChars(U(c.text), c.first, c.count), U(c.expected));
    }
}

TEST(StringConvert, InsertCharsInsertsBeforeACharacterOrAppends) {
    // Numbers that name no character, such as 0, 3 and 9 for a text of two characters, all append.
    // An empty target works the same way.
    const struct {
        const char16_t* target;
        qsizetype n;
        const char16_t* expected;
    } cases[] = {
        {PairThenA, 1, u"X\U0002000Ba"}, {PairThenA, 2, u"\U0002000BXa"}, {PairThenA, 3, u"\U0002000BaX"},
        {PairThenA, 9, u"\U0002000BaX"}, {PairThenA, 0, u"\U0002000BaX"}, {u"", 1, u"X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(U(c.target)) + " n=" + std::to_string(c.n));
        // InsertChars changes its target in place, so each case starts from a new string.
        QString target = U(c.target);
        InsertChars(QStringLiteral("X"), target, c.n);
        EXPECT_EQ(target, U(c.expected));
    }
}

// A run of code points, both ends included, that must share one width class.
struct WidthRow {
    uint32_t first, last;
    TEastAsianWidth width;
};

// The rows that tell the Unicode 5.1.0 classes from those of other versions,
// and the rules beyond the Basic Multilingual Plane.
TEST(StringConvert, EastAsianWidthReproducesUnicode510) {
    using W = TEastAsianWidth;
    // Several rows sit right at a boundary, such as 0x1159 and 0x115A or 0x2FFFD and 0x2FFFE,
    // because an end point that is off by one shows up there first.
    const WidthRow rows[] = {
        {0x0020, 0x007E, W::eaNarrow},
        {0x00A1, 0x00A1, W::eaAmbiguous},
        {0x1100, 0x1159, W::eaWide},
        {0x115A, 0x115E, W::eaNeutral}, // assigned only after 5.1.0
        {0x115F, 0x115F, W::eaWide},
        {0x20A9, 0x20A9, W::eaHalfwidth},
        {0x3000, 0x3000, W::eaFullwidth},
        {0x31C0, 0x31E3, W::eaWide},
        {0xAC00, 0xD7A3, W::eaWide},
        {0xFF01, 0xFF60, W::eaFullwidth},
        {0xFF61, 0xFFBE, W::eaHalfwidth},
        {0xFFE0, 0xFFE6, W::eaFullwidth},
        {0xFFE8, 0xFFEE, W::eaHalfwidth},
        {0xE000, 0xF8FF, W::eaAmbiguous},
        {0xFFFD, 0xFFFD, W::eaAmbiguous},
        {0x25CB, 0x25CB, W::eaAmbiguous},
        // Emoji were made Wide only in a later version.
        {0x231A, 0x231B, W::eaNeutral},
        {0x2614, 0x2615, W::eaAmbiguous},
        {0x0000, 0x001F, W::eaNeutral},
        {0xD800, 0xDFFF, W::eaNeutral},
        {0x20000, 0x20000, W::eaWide},
        {0x2FFFD, 0x2FFFD, W::eaWide},
        {0x2FFFE, 0x2FFFF, W::eaNeutral},
        {0x30000, 0x30000, W::eaWide},
        {0x3FFFD, 0x3FFFD, W::eaWide},
        {0xE0100, 0xE01EF, W::eaAmbiguous},
        {0x1F600, 0x1F600, W::eaNeutral},
        {0xF0000, 0xF0000, W::eaNeutral}, // supplementary private use
        {0x10FFFD, 0x10FFFF, W::eaNeutral},
        {0x110000, 0x110000, W::eaNeutral}, // not a code point
    };
    for (const WidthRow& row : rows) {
        for (uint32_t cp = row.first; cp <= row.last; ++cp) {
            SCOPED_TRACE(QStringLiteral("U+%1").arg(cp, 4, 16, QChar(u'0')).toStdString());
            // Fatal on purpose: the row from 0xAC00 to 0xD7A3 alone has 11172 code points, and a
            // wrong class would otherwise print a failure for each of them. The casts to int make
            // the message show plain numbers.
            ASSERT_EQ(int(GetEastAsianWidth(cp)), int(row.width));
        }
    }
}

// With sorted ranges that do not touch, a code point belongs to at most one of them, so the answer
// cannot depend on how the table is searched. Neutral ranges are kept out of the table.
TEST(StringConvert, EastAsianWidthTableIsSortedWithoutOverlaps) {
    const auto ranges = EastAsianWidthRanges();
    ASSERT_FALSE(ranges.empty());
    for (size_t i = 0; i < ranges.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(ranges[i].First, ranges[i].Last);
        EXPECT_NE(int(ranges[i].Width), int(TEastAsianWidth::eaNeutral));
        if (i > 0) {
            // Strictly less, since both ends are inclusive and equal bounds would put one code
            // point into two ranges.
            EXPECT_LT(ranges[i - 1].Last, ranges[i].First);
        }
    }
}

TEST(StringConvert, ZenkakuTestsUseTheWidthClasses) {
    // A precondition for the rest: IsZenkakuChar has no argument for ambiguous characters, so its
    // results can be compared with the table only on such a system. On another locale the test
    // stops here.
    ASSERT_TRUE(IsFarEastSystemLocale()); // the ANSI code page is CP932
    // The number n counts characters and not units: in the text with the pair, the half-width
    // letter is character 3 although it is unit 4. Numbers outside the text give false.
    const struct {
        const char16_t* text;
        qsizetype n;
        bool ambiguousIsWide;
        bool zenkaku;
    } cases[] = {
        {u"ｱ", 1, true, false},
        {u"ア", 1, true, true},
        {u"\u25CB", 1, true, true},
        {u"\u25CB", 1, false, false},
        {u"a", 1, true, false},
        {u"\u3000", 1, false, true},
        {u"a\U0002000Bｱ", 2, false, true}, // the pair is one code point
        {u"a\U0002000Bｱ", 3, false, false},
        {u"ア", 0, true, false},
        {u"ア", 2, true, false},
        {u"", 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(U(c.text)) + " n=" + std::to_string(c.n));
        EXPECT_EQ(IsZenkakuCharEx(U(c.text), c.n, c.ambiguousIsWide), c.zenkaku);
        // The short form is expected to treat ambiguous characters as wide here, so rows that ask
        // for narrow do not apply to it.
        if (c.ambiguousIsWide) {
            EXPECT_EQ(IsZenkakuChar(U(c.text), c.n), c.zenkaku);
        }
    }
}

TEST(StringConvert, UnicodeToUcs4JoinsPairsAndDropsLoneSurrogates) {
    // The results end with a 0 element, even for an empty text. In the last row the first high
    // surrogate is followed by another high one and is dropped, while the second joins the low one
    // to form 0x10000.
    const struct {
        const char16_t* text;
        UCS4String codePoints;
    } cases[] = {
        {u"", {0}},
        {u"a\U0002000Bb", {0x61, 0x2000B, 0x62, 0}},
        {u"\U00010000\U0010FFFF", {0x10000, 0x10FFFF, 0}},
        {u"\xD800"
         u"a",
         {0x61, 0}},
        {u"a\xDC00", {0x61, 0}},
        {u"\xD800", {0}},
        {u"\xD800\xD800\xDC00", {0x10000, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(U(c.text)));
        EXPECT_EQ(UnicodeToUcs4(U(c.text)), c.codePoints);
    }
}

TEST(StringConvert, AnsiBytesRoundTripThroughCp932) {
    // The byte arrays include the terminating zero and therefore need an explicit length. Two
    // kanji take two bytes each, which makes 5 with the zero; the half-width letter takes one byte
    // and the circled digit two, which makes 4.
    const struct {
        const char16_t* text;
        QByteArray bytes;
    } cases[] = {
        {u"", QByteArray("\0", 1)},
        {u"abc", QByteArray("abc\0", 4)},
        {u"工事", QByteArray("\x8d\x48\x8e\x96\0", 5)},
        {u"\uFF5E", QByteArray("\x81\x60\0", 3)}, // wave dash of CP932
        {u"ｱ①", QByteArray("\xb1\x87\x40\0", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(U(c.text)));
        EXPECT_EQ(AnsiStrToBytes(U(c.text)), c.bytes);
        EXPECT_EQ(BytesToAnsiStr(c.bytes), U(c.text));
    }
}

// Bytes after the first zero are ignored, and a missing terminator is accepted, in which case the
// whole array is used. The replacement by a question mark loses the character, so that case is
// checked in one direction and kept out of the round-trip table.
TEST(StringConvert, BytesToAnsiStrStopsAtTheFirstZero) {
    EXPECT_EQ(BytesToAnsiStr(QByteArray()), QString());
    EXPECT_EQ(BytesToAnsiStr(QByteArray("ab\0cd", 5)), QStringLiteral("ab"));
    EXPECT_EQ(BytesToAnsiStr(QByteArray("ab")), QStringLiteral("ab"));
    EXPECT_EQ(BytesToAnsiStr(QByteArray("\0ab", 3)), QString());
    // A character CP932 cannot hold is written as "?".
    EXPECT_EQ(AnsiStrToBytes(U(u"a\uAC00")), QByteArray("a?\0", 3));
}

} // namespace
