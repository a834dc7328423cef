/*
 * Checks how delimited text becomes a string list and how the encoding of raw bytes is guessed.
 * Extraction turns each record into one list line in a normal form, with the fields joined by
 * commas and quoted again where needed. Loading starts from the bytes of a stream or file: it
 * settles the encoding, leaves out a leading mark, decodes and splits. Extraction appends to the
 * list it is given, whereas loading replaces the content.
 */
#include "foundation/UnitCsvUtils.h"

#include "TestSupport.h"
#include "platform/CodePage.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

QString U(const char16_t* text) {
    return QString::fromUtf16(text);
}

QStringList Items(const rtl::TStringList& list) {
    return QStringList(list.begin(), list.end());
}

QStringList Lines(std::initializer_list<const char16_t*> lines) {
    QStringList list;
    for (const char16_t* line : lines)
        list.append(U(line));
    return list;
}

struct SplitCase {
    const char* name;
    const char16_t* source;
    QStringList expected;
};

// The expected lines are rewritten records, not pieces of the source. A field holding a comma,
// quote, blank, tab or line break is quoted and its quotes are doubled: a"b,c has the fields a"b
// and c and gives "a""b",c. A lone comma makes one empty field, written as "" to tell it from an
// empty record, which gives an empty line. Text right after a closing quote starts a new field, so
// "ab"cd,e has three.
TEST(CsvUtils, ExtractCsvLinesSplitsRecordsAndFields) {
    const SplitCase cases[] = {
        {"plain", u"a,b,c", Lines({u"a,b,c"})},
        {"quoted comma and doubled quote", u"a,\"x,\"\"y\"\"\",c", Lines({u"a,\"x,\"\"y\"\"\",c"})},
        {"delimiter at the end adds no field", u"a,b,", Lines({u"a,b"})},
        {"empty fields inside", u",a,,b", Lines({u",a,,b"})},
        {"CR LF, CR only and LF only", u"a\r\nb\rc\nd", Lines({u"a", u"b", u"c", u"d"})},
        {"empty line is an empty record", u"a\r\n\r\nb", Lines({u"a", u"", u"b"})},
        {"break after the last record", u"a\r\n", Lines({u"a"})},
        {"line breaks inside quotes", u"\"one\r\ntwo\",x\r\ny", Lines({u"\"one\r\ntwo\",x", u"y"})},
        {"unterminated quote runs to the end", u"a,\"bc\r\nd", Lines({u"a,\"bc\r\nd\""})},
        {"only an empty quoted field", u"\"\"", Lines({u"\"\""})},
        {"only a delimiter", u",", Lines({u"\"\""})},
        {"blank and tab are quoted", u"a b,c\td", Lines({u"\"a b\",\"c\td\""})},
        {"text after a closing quote starts a field", u"\"ab\"cd,e", Lines({u"ab,cd,e"})},
        {"quote inside an unquoted field", u"a\"b,c", Lines({u"\"a\"\"b\",c"})},
        {"empty source", u"", QStringList()},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        rtl::TStringList lines;
        TCsvUtils::ExtractCsvLines(U(c.source), lines);
        EXPECT_EQ(Items(lines), c.expected);
    }
}

// The tab inside quotes is text, so the first record has three fields, and b,c needs quotes now
// that commas separate. The tab that ends the second record adds no field.
TEST(CsvUtils, ExtractTsvLinesSplitsAtTabsAndAppends) {
    rtl::TStringList lines;
    lines.Add(QStringLiteral("kept"));
    TCsvUtils::ExtractTsvLines(U(u"a\tb,c\t\"d\te\"\r\n工事\t"), lines);
    EXPECT_EQ(Items(lines), Lines({u"kept", u"a,\"b,c\",\"d\te\"", u"工事"}));
}

struct GuessCase {
    const char* name;
    QByteArray bytes;
    TCsvEncoding encoding;
    // Bytes to skip before decoding: the length of the mark, or 0 without one.
    qsizetype offset;
};

// A mark wins over the header word, and the word counts only if it lies wholly within the first 64
// bytes; otherwise the bytes are taken as ANSI. The word has 6 bytes in UTF-8, so after 58 other
// bytes it ends at 64 and is found, but after 59 it ends at 65 and is missed.
TEST(CsvUtils, GuessEncodingFollowsItsOrder) {
    const QByteArray word8 = QStringLiteral("階層").toUtf8();
    const QByteArray word16 = testsupport::Utf16Le(QStringLiteral("階層"));
    const QByteArray utf8Bom("\xEF\xBB\xBF", 3);
    const QByteArray utf16Bom("\xFF\xFE", 2);
    const GuessCase cases[] = {
        {"UTF-8 mark", utf8Bom + "a,b", TCsvEncoding::ceUtf8, 3},
        {"UTF-16LE mark", utf16Bom + testsupport::Utf16Le(QStringLiteral("a")), TCsvEncoding::ceUtf16LE, 2},
        {"mark before the header word", utf16Bom + word8, TCsvEncoding::ceUtf16LE, 2},
        {"UTF-8 header word", word8 + ",x", TCsvEncoding::ceUtf8, 0},
        {"UTF-16LE header word", word16, TCsvEncoding::ceUtf16LE, 0},
        // The zero bytes of ASCII in UTF-16 end the UTF-8 reading, not the UTF-16 one.
        {"UTF-16LE header word after ASCII", testsupport::Utf16Le(QStringLiteral("no,階層")),
         TCsvEncoding::ceUtf16LE, 0},
        {"zero byte before the UTF-8 word", QByteArray("a\0", 2) + word8, TCsvEncoding::ceAnsi, 0},
        {"word ends at byte 64", QByteArray(58, 'x') + word8, TCsvEncoding::ceUtf8, 0},
        {"word crosses byte 64", QByteArray(59, 'x') + word8, TCsvEncoding::ceAnsi, 0},
        {"CP932 header word", UnicodeToAnsi(QStringLiteral("階層")), TCsvEncoding::ceAnsi, 0},
        {"UTF-8 without the word", QStringLiteral("工事").toUtf8(), TCsvEncoding::ceAnsi, 0},
        {"part of a mark", QByteArray("\xEF\xBB"), TCsvEncoding::ceAnsi, 0},
        {"empty", QByteArray(), TCsvEncoding::ceAnsi, 0},
    };
    for (const GuessCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TCsvEncodingGuess guess = TCsvUtils::GuessEncoding(c.bytes);
        EXPECT_EQ(int(guess.Encoding), int(c.encoding));
        EXPECT_EQ(guess.Offset, c.offset);
    }
}

struct LoadCase {
    const char* name;
    QByteArray bytes;
    QStringList expected;
};

TEST(CsvUtils, LoadCsvLinesFromStreamDecodesAndReplacesTheLines) {
    // Begins with the header word, so both Unicode forms are recognised without a mark.
    const QString tree = QStringLiteral("階層,名前\r\n1,工事");
    const QStringList treeLines = Lines({u"階層,名前", u"1,工事"});
    const LoadCase cases[] = {
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + QStringLiteral("工事,a").toUtf8(),
         Lines({u"工事,a"})},
        {"UTF-16LE with mark", QByteArray("\xFF\xFE") + testsupport::Utf16Le(QStringLiteral("工事,a")),
         Lines({u"工事,a"})},
        {"UTF-8 tree file", tree.toUtf8(), treeLines},
        {"UTF-16LE tree file", testsupport::Utf16Le(tree), treeLines},
        {"ANSI tree file", UnicodeToAnsi(tree), treeLines},
        // "é" in UTF-8 is C3 A9, which CP932 reads as two half-width katakana.
        {"UTF-8 without the word is read as ANSI", QByteArray("\xC3\xA9,a"), Lines({u"ﾃｩ,a"})},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        rtl::TMemoryStream stream;
        stream.WriteBuffer(c.bytes);
        stream.SetPosition(0);
        rtl::TStringList lines;
        // Must be gone after loading, unlike the line kept by ExtractTsvLines.
        lines.Add(QStringLiteral("old"));
        TCsvUtils::LoadCsvLinesFromStream(stream, lines);
        EXPECT_EQ(Items(lines), c.expected);
    }
}

TEST(CsvUtils, LoadsFilesAndRaisesForAMissingOne) {
    testsupport::TempDir dir;
    const QString path = dir.File(QStringLiteral("tree.tsv"));
    testsupport::WriteFileBytes(path, QByteArray("\xEF\xBB\xBF") + QStringLiteral("階層\t名前\r\n").toUtf8());
    rtl::TStringList lines;
    TCsvUtils::LoadTsvLinesFromFile(path, lines);
    EXPECT_EQ(Items(lines), Lines({u"階層,名前"}));
    // The same bytes read as CSV: a tab does not separate here, so the line is a single field,
    // quoted because of the tab.
    TCsvUtils::LoadCsvLinesFromFile(path, lines);
    EXPECT_EQ(Items(lines), Lines({u"\"階層\t名前\""}));
    EXPECT_THROW(TCsvUtils::LoadCsvLinesFromFile(dir.File(QStringLiteral("missing.csv")), lines),
                 EFOpenError);
}

} // namespace
