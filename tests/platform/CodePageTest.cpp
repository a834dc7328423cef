#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

struct AnsiCase {
    const char16_t* text;
    QByteArray cp932;
};

// The rows that tell CP932 from plain Shift_JIS: the wave dash, parallel and
// not sign map onto the full-width forms in CP932.
TEST(CodePage, RoundTripsJapaneseTextThroughCp932) {
    const AnsiCase cases[] = {
        {u"abc", QByteArray("abc")},
        {u"工事", QByteArray("\x8d\x48\x8e\x96")},
        {u"\uFF5E", QByteArray("\x81\x60")},
        {u"\u2225", QByteArray("\x81\x61")},
        {u"\uFFE2", QByteArray("\x81\xca")},
        {u"ｱ", QByteArray("\xb1")},
        {u"①", QByteArray("\x87\x40")},
    };
    for (const AnsiCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        bool lossless = false;
        EXPECT_EQ(UnicodeToAnsi(text, &lossless), c.cp932);
        EXPECT_TRUE(lossless);
        bool valid = false;
        EXPECT_EQ(AnsiToUnicode(c.cp932, &valid), text);
        EXPECT_TRUE(valid);
    }
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks) {
    bool lossless = true;
    // An emoji (a surrogate pair) and a Hangul syllable have no CP932 form.
    EXPECT_EQ(UnicodeToAnsi(QString::fromUtf16(u"a\U0001F600b\uAC00c"), &lossless), QByteArray("a?b?c"));
    EXPECT_FALSE(lossless);
}

TEST(CodePage, InvalidBytesDecodeToTheDefaultCharacter) {
    bool valid = true;
    // 0x81 0x20 is a lead byte without a valid trail; a lone lead byte at the end too.
    EXPECT_EQ(AnsiToUnicode(QByteArray("a\x81\x20z\x82", 5), &valid), QString::fromUtf16(u"a\u30FB z\u30FB"));
    EXPECT_FALSE(valid);
}

TEST(CodePage, Utf8Validation) {
    EXPECT_TRUE(IsValidUtf8(QByteArray("plain")));
    EXPECT_TRUE(IsValidUtf8(QString::fromUtf16(u"工事\U0002000B").toUtf8()));
    EXPECT_FALSE(IsValidUtf8(QByteArray("\xc0\xaf")));         // overlong
    EXPECT_FALSE(IsValidUtf8(QByteArray("\xed\xa0\x80")));     // surrogate
    EXPECT_FALSE(IsValidUtf8(QByteArray("\xe5\xb7")));         // cut short
    EXPECT_FALSE(IsValidUtf8(QByteArray("\x8d\x48\x8e\x96"))); // CP932
}

} // namespace
