/*
 * Checks the text limits used for blackboard entries with tables of input and expected output:
 * counting and cutting by characters, cutting by display width, splitting into parts or lines, and
 * removing control codes. A character is a code point here, so a surrogate pair counts once and
 * must stay whole. The tables include zero, negative and very large limits, for which the
 * functions must still return a sensible text.
 */
#include "kokuban/UnitMaxCountChecker.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

const QString Smile = QString::fromUtf16(u"\U0001F600");   // a surrogate pair, not full-width
// Smile and WideExt both take two QChars and count as one character; they differ in width, which
// matters only for AdjustZenkakuLength.
const QString WideExt = QString::fromUtf16(u"\U00020000"); // a surrogate pair, full-width

QString Repeat(const QString& s, int n) {
    return s.repeated(n);
}

TEST(MaxCountChecker, Members) {
    // With the maximum alone, the field data take their defaults: index 0, an empty name and the
    // unknown types.
    const TMaxCountChecker plain(63);
    EXPECT_EQ(plain.Max(), 63);
    EXPECT_EQ(plain.FieldIndex(), 0);
    EXPECT_EQ(plain.FieldName(), "");
    EXPECT_EQ(plain.FieldType(), TKokubanFieldType::kftUnknow);
    EXPECT_EQ(plain.EntryType(), TKokubanEntryType::ketUnknow);

    const TMaxCountChecker grid(3, "locate", TKokubanFieldType::kftText, TKokubanEntryType::ketTitle, 8);
    EXPECT_EQ(grid.FieldIndex(), 3);
    EXPECT_EQ(grid.FieldName(), "locate");
    EXPECT_EQ(grid.FieldType(), TKokubanFieldType::kftText);
    EXPECT_EQ(grid.EntryType(), TKokubanEntryType::ketTitle);
    EXPECT_EQ(grid.Max(), 8);
}

TEST(MaxCountChecker, CountCheckAndCut) {
    // count is the number of characters in the whole text, fits whether it stays within max, and
    // adjusted the text after cutting.
    struct Case {
        QString text;
        int max;
        qsizetype count;
        bool fits;
        QString adjusted;
    };
    const QString a63 = Repeat("a", 63);
    // 62 letters and Smile are 64 QChars but 63 characters, so they fit into 63. A negative
    // maximum cuts like 0 and leaves nothing.
    const Case cases[] = {
        {a63, 63, 63, true, a63},
        {Repeat("a", 62) + Smile, 63, 63, true, Repeat("a", 62) + Smile},
        {Repeat("a", 64), 63, 64, false, a63},
        {Repeat("a", 62) + Smile + "b", 63, 64, false, Repeat("a", 62) + Smile},
        {Repeat("a", 63) + Smile, 63, 64, false, a63}, // the pair is dropped whole
        {"ABC", 2, 3, false, "AB"},
        {"ABC", 0, 3, false, ""},
        {"ABC", -1, 3, false, ""},
        {"ABC", 5, 3, true, "ABC"},
        {"", 0, 0, true, ""},
        {Smile + Smile + Smile, 2, 3, false, Smile + Smile},
        {QString::fromUtf16(u"工事名称"), 3, 4, false, QString::fromUtf16(u"工事名")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.max));
        const TMaxCountChecker checker(c.max);
        // The member functions and the static ones have to give the same answers for every row.
        EXPECT_EQ(TMaxCountChecker::CharCount(c.text), c.count);
        EXPECT_EQ(checker.Check(c.text), c.fits);
        EXPECT_EQ(TMaxCountChecker::CheckCharCount(c.text, c.max), c.fits);
        EXPECT_EQ(checker.Adjust(c.text), c.adjusted);
        EXPECT_EQ(TMaxCountChecker::AdjustCharCount(c.text, c.max), c.adjusted);
    }
}

TEST(MaxCountChecker, CutByFullWidthLength) {
    // maxLen counts full-width characters, each worth two half-width ones.
    struct Case {
        QString text;
        qsizetype maxLen;
        QString expected;
    };
    // A limit of 1 leaves room for a width of 2: "abcdef" gives "ab", while a half-width letter
    // followed by a full-width one needs 3 and loses the second. The largest qsizetype must return
    // the whole text, although its double does not fit the type.
    const Case cases[] = {
        {QString::fromUtf16(u"あいう"), 1, QString::fromUtf16(u"あ")},
        {QString::fromUtf16(u"あいう"), 2, QString::fromUtf16(u"あい")},
        {QString::fromUtf16(u"あいう"), 3, QString::fromUtf16(u"あいう")},
        {QString::fromUtf16(u"あいう"), std::numeric_limits<qsizetype>::max(), QString::fromUtf16(u"あいう")},
        {"abcdef", 1, "ab"},
        {"abcdef", 2, "abcd"},
        {QString::fromUtf16(u"aあ"), 1, "a"}, // the full-width character would pass the limit
        {QString::fromUtf16(u"あa"), 1, QString::fromUtf16(u"あ")},
        {QString::fromUtf16(u"ｱｲｳｴ"), 1, QString::fromUtf16(u"ｱｲ")}, // half-width katakana count 1
        {QString::fromUtf16(u"○○"), 1, QString::fromUtf16(u"○")}, // ambiguous counts 2 on a Japanese system
        {"a" + WideExt, 1, "a"},                                  // a pair is never split
        {WideExt + WideExt, 1, WideExt},
        {Smile + Smile + Smile, 1, Smile + Smile},
        {QString::fromUtf16(u"あ"), 0, ""},
        {"", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.maxLen));
        EXPECT_EQ(TMaxCountChecker::AdjustZenkakuLength(c.text, c.maxLen), c.expected);
    }
}

TEST(MaxCountChecker, Splits) {
    // For SplitText count is the number of parts, for SplitText2 the most characters in one line.
    struct Case {
        QString text;
        qsizetype count;
        QString delimiter;
        QString expected;
    };
    // The first parts take the remainder: 7 characters in 3 parts give 3, 2 and 2. Parts that
    // would be empty are left out with their delimiter, and a count below 2 returns the text
    // unsplit.
    const Case parts[] = {
        {"abcdef", 3, "/", "ab/cd/ef"},
        {"abcdefg", 3, "/", "abc/de/fg"},
        {"abcdefgh", 3, "/", "abc/def/gh"},
        {"ab", 5, "/", "a/b"}, // more parts than characters
        {"ab", std::numeric_limits<qsizetype>::max() / 2, "/", "a/b"},
        {"abc", 1, "/", "abc"},
        {"abc", 0, "/", "abc"},
        {"abc", -2, "/", "abc"},
        {"", 3, "/", ""},
        {Smile + Smile + Smile + Smile, 2, "/", Smile + Smile + "/" + Smile + Smile},
        {"a" + Smile + "bc" + Smile, 2, "\r\n", "a" + Smile + "b\r\nc" + Smile},
        {QString::fromUtf16(u"工事名称です"), 4, "|", QString::fromUtf16(u"工事|名称|で|す")},
    };
    for (const Case& c : parts) {
        SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.count));
        EXPECT_EQ(TMaxCountChecker::SplitText(c.text, c.count, c.delimiter), c.expected);
    }

    // The number of lines is rounded up and the text then spread evenly: 10 characters with at
    // most 4 in a line need 3 lines, of 4, 3 and 3, not 4, 4 and 2. A count of 0 or less returns
    // the text as it is.
    const Case lines[] = {
        {"abcdefghij", 4, "/", "abcd/efg/hij"},
        {"abcdefg", 3, "/", "abc/de/fg"},
        {"abcdefghij", 10, "/", "abcdefghij"},
        {"abcdefghij", 11, "/", "abcdefghij"},
        {"abc", std::numeric_limits<qsizetype>::max(), "/", "abc"},
        {"abc", 1, "-", "a-b-c"},
        {"abc", 0, "/", "abc"},
        {"abc", -1, "/", "abc"},
        {"", 4, "/", ""},
        {Smile + Smile + Smile, 2, "/", Smile + Smile + "/" + Smile},
    };
    for (const Case& c : lines) {
        SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.count));
        EXPECT_EQ(TMaxCountChecker::SplitText2(c.text, c.count, c.delimiter), c.expected);
    }

    // A stray low surrogate counts no character but is never lost.
    const QString stray = QString::fromUtf16(u"ab") + QChar(0xDC00) + "cd";
    // Four characters count, so each part gets two; the stray surrogate stays with the "b" before
    // it.
    EXPECT_EQ(TMaxCountChecker::SplitText(stray, 2, "/"), QString::fromUtf16(u"ab") + QChar(0xDC00) + "/cd");
}

TEST(MaxCountChecker, ControlCodes) {
    // Tab, line feed, carriage return and the codes 26 to 31 are kept, the others dropped. Code 0
    // is special: it ends the text, so "a", 0, "b" gives "a" and not "ab".
    for (char16_t code = 0; code < 32; ++code) {
        SCOPED_TRACE(int(code));
        const QString text = QString("a") + QChar(code) + "b";
        const bool kept = code == 9 || code == 10 || code == 13 || code >= 26;
        const QString expected = code == 0 ? QString("a") : kept ? text : QString("ab");
        EXPECT_EQ(TMaxCountChecker::DeleteBadCtrlCode(text), expected);
    }
    EXPECT_EQ(TMaxCountChecker::DeleteBadCtrlCode(QString::fromUtf16(u"行1\r\n\t行2\f\v")),
              QString::fromUtf16(u"行1\r\n\t行2"));
    // 0x7F lies outside the range below 32 and is kept.
    EXPECT_EQ(TMaxCountChecker::DeleteBadCtrlCode(QString("x") + QChar(0x7F) + Smile),
              QString("x") + QChar(0x7F) + Smile);
    // Everything after the zero is lost, including the ordinary letters "cd".
    EXPECT_EQ(TMaxCountChecker::DeleteBadCtrlCode(QString("ab") + QChar(0) + "\x01" + "cd"), "ab");
    EXPECT_EQ(TMaxCountChecker::DeleteBadCtrlCode(""), "");
}

} // namespace
