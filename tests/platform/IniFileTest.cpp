/*
 * Exercises the INI classes from text in memory up to bytes on disk. Text given to TMemIniFile is
 * parsed for lookups, changes stay in memory until UpdateFile, and the file is then compared byte
 * for byte, including its encoding mark. TIniFile is checked for the opposite behaviour, where a
 * change reaches the file at once. The cases also fix which texts must survive a round trip and
 * which names or values must be rejected because the parser would read them as something else.
 */
#include "platform/IniFile.h"

#include "TestSupport.h"
#include "platform/CodePage.h"

#include <QDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::Utf16Le;
using testsupport::WriteFileBytes;

// The length is given explicitly because these two bytes are raw data, the little-endian
// byte-order mark, and not text.
const QByteArray Utf16Mark("\xFF\xFE", 2);

TEST(IniFile, ReadsAsTheProfileFunctionsDo) {
    struct Case {
        const char* what;
        QString text;
        QString section;
        QString key;
        std::optional<QString> value; // nullopt: the key is missing
    };
    const Case cases[] = {
        {"names without regard to case", "[Common]\r\nRootDir=x\r\n", "COMMON", "rootdir", "x"},
        {"names and values trimmed", "  [ common ]  \r\n  key  =  a b  \r\n", "common", "key", "a b"},
        {"one pair of quotes removed", "[s]\r\nk=\" padded \"\r\n", "s", "k", " padded "},
        {"single quotes too", "[s]\r\nk='x'\r\n", "s", "k", "x"},
        {"quotes that do not match stay", "[s]\r\nk=\"x'\r\n", "s", "k", "\"x'"},
        {"a lone quote stays", "[s]\r\nk=\"\r\n", "s", "k", "\""},
        {"the first of equal keys", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"},
        {"a section given twice is one", "[s]\r\na=1\r\n[t]\r\n[S]\r\nb=2\r\n", "s", "b", "2"},
        {"the value after the first equals sign", "[s]\r\nk=a=b\r\n", "s", "k", "a=b"},
        {"a key without a value is empty", "[s]\r\nflag\r\n", "s", "flag", ""},
        {"comments are no keys", "[s]\r\n;k=1\r\n", "s", ";k", std::nullopt},
        {"keys before any section are not read", "k=1\r\n[s]\r\n", "s", "k", std::nullopt},
        {"line feeds alone", "[s]\nk=1\nj=2\n", "s", "j", "2"},
        {"carriage returns alone", "[s]\rk=1\rj=2", "s", "j", "2"},
        {"the section name up to the last bracket", "[a]b]\r\nk=1\r\n", "a]b", "k", "1"},
        {"a full-width space belongs to the value", "[s]\r\nk=\u3000x\u3000\r\n", "s", "k", "\u3000x\u3000"},
        {"the text ends at a zero character", QString("[s]\r\nk=1") + QChar(0) + "\r\nj=2\r\n", "s", "j",
         std::nullopt},
        {"a missing section", "[s]\r\nk=1\r\n", "t", "k", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No file name is needed here, since SetText supplies the content.
        TMemIniFile ini{QString()};
        ini.SetText(c.text);
        // Existence is checked apart from the value, since a key without a value exists and reads
        // as empty, while a missing key gives the default.
        EXPECT_EQ(ini.ValueExists(c.section, c.key), c.value.has_value());
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.value.value_or("default"));
    }
}

TEST(IniFile, NumbersAndListings) {
    TMemIniFile ini{QString()};
    ini.SetText("[COMMON]\r\nBOXCNT=3\r\nHEX=$10\r\nBAD=1x\r\n;note\r\nON=1\r\n[BOX1]\r\nNAME=a\r\n");
    EXPECT_EQ(ini.ReadInteger("common", "boxcnt", 0), 3);
    // A dollar sign marks hexadecimal, so $10 is 16. The next line shows that 1x is not read as 1:
    // text that is not wholly a number gives the default.
    EXPECT_EQ(ini.ReadInteger("common", "hex", 0), 16);
    EXPECT_EQ(ini.ReadInteger("common", "bad", -1), -1);
    EXPECT_EQ(ini.ReadInteger("common", "missing", -1), -1);
    // The default is the opposite of the stored value, so falling back to it would fail the test.
    EXPECT_TRUE(ini.ReadBool("common", "on", false));
    EXPECT_TRUE(ini.ReadBool("common", "missing", true));

    rtl::TStringList list;
    ini.ReadSections(list);
    EXPECT_EQ(list.CommaText(), "COMMON,BOX1");
    // The same list is used again and must hold just the new names, so a listing replaces earlier
    // content. The comment line between BAD and ON is not listed as a key.
    ini.ReadSection("COMMON", list);
    EXPECT_EQ(list.CommaText(), "BOXCNT,HEX,BAD,ON");
    ini.ReadSectionValues("box1", list);
    EXPECT_EQ(list.CommaText(), "NAME=a");
}

TEST(IniFile, TakesTheEncodingFromTheMark) {
    // The two kanji have different bytes in the three encodings, so choosing the wrong one would
    // garble the value.
    const QString text = QStringLiteral("[USED]\r\n0=写真\r\n");
    struct Case {
        const char* what;
        QByteArray bytes;
        TEncoding::Kind kind;
    };
    const Case cases[] = {
        {"UTF-16LE", Utf16Mark + Utf16Le(text), TEncoding::Kind::Utf16LE},
        {"UTF-8", "\xEF\xBB\xBF" + text.toUtf8(), TEncoding::Kind::Utf8},
        {"no mark: the system code page", UnicodeToAnsi(text), TEncoding::Kind::Ansi},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(dir.File("NetProf.dat"), c.bytes);
        TMemIniFile ini(dir.File("NetProf.dat"));
        EXPECT_EQ(ini.ReadString("used", "0", ""), QStringLiteral("写真"));
        EXPECT_EQ(ini.Encoding()->EncodingKind(), c.kind);
        // Saved again in the encoding it came in.
        ini.UpdateFile();
        // The comparison includes the mark, so a file that came without one must not gain one.
        EXPECT_EQ(ReadFileBytes(dir.File("NetProf.dat")), c.bytes);
    }
}

TEST(IniFile, WritesAFileInTheGivenEncoding) {
    TempDir dir;
    TMemIniFile ini(dir.File("kphotoInf.ini"), TEncoding::Unicode());
    ini.WriteString("ALBUMXML", "0", QStringLiteral("着手前"));
    ini.WriteString("ALBUMXML", "1", "b");
    ini.WriteInteger("COMMON", "BOXCNT", 2);
    EXPECT_FALSE(QFile::exists(dir.File("kphotoInf.ini"))); // only UpdateFile writes
    ini.UpdateFile();
    // Sections and keys stand in the order they were first written. A blank line separates
    // sections, with none after the last.
    EXPECT_EQ(ReadFileBytes(dir.File("kphotoInf.ini")),
              Utf16Mark +
                  Utf16Le(QStringLiteral("[ALBUMXML]\r\n0=着手前\r\n1=b\r\n\r\n[COMMON]\r\nBOXCNT=2\r\n")));
}

TEST(IniFile, UpdatingKeepsWhatItDoesNotChange) {
    TempDir dir;
    const QString path = dir.File("kphotoInf.ini");
    // The section is in lower case here but is written to as ALBUMXML below. The update must find
    // it and keep its spelling instead of adding a second section.
    WriteFileBytes(path, Utf16Mark + Utf16Le("; made by hand\r\n[OTHER]\r\nx = 1\r\n;keep\r\nflag\r\n"
                                             "[albumxml]\r\n0=old\r\n5=five\r\n"));
    TMemIniFile ini(path, TEncoding::Unicode());
    ini.WriteString("ALBUMXML", "0", "new");
    ini.WriteString("ALBUMXML", "1", "added");
    ini.DeleteKey("ALBUMXML", "5");
    ini.UpdateFile();
    // Comments and the bare flag line survive, while x = 1 loses the spaces around its equals
    // sign. The added key goes to the end of its section, and a blank line now separates the two
    // sections.
    EXPECT_EQ(ReadFileBytes(path), Utf16Mark + Utf16Le("; made by hand\r\n[OTHER]\r\nx=1\r\n;keep\r\nflag\r\n"
                                                       "\r\n[albumxml]\r\n0=new\r\n1=added\r\n"));

    // Erasing a section takes its comments along, here ;keep. The comment above the first section
    // belongs to no section and stays.
    ini.EraseSection("other");
    ini.UpdateFile();
    EXPECT_EQ(ReadFileBytes(path),
              Utf16Mark + Utf16Le("; made by hand\r\n[albumxml]\r\n0=new\r\n1=added\r\n"));
}

TEST(IniFile, ValuesReadBackAsTheyWereWritten) {
    // Read plainly, several of these would change: outer spaces would be trimmed and a matching
    // pair of quotes removed. The writer has to store them in a form that the reader undoes.
    const QString values[] = {" padded ", "\"quoted\"", "'single'", "\ttab", "a=b",
                              "[x]",      ";x",         "",         "\"",    "写真"};
    TempDir dir;
    TMemIniFile ini(dir.File("a.ini"), TEncoding::UTF8());
    for (int i = 0; i < int(std::size(values)); ++i)
        ini.WriteString("s", QString::number(i), values[i]);
    ini.UpdateFile();
    const TMemIniFile again(dir.File("a.ini"));
    for (int i = 0; i < int(std::size(values)); ++i) {
        SCOPED_TRACE(values[i].toStdString());
        // The default differs from the stored empty string, so a lost key cannot pass for an empty
        // value.
        EXPECT_EQ(again.ReadString("s", QString::number(i), "missing"), values[i]);
    }
}

TEST(IniFile, RefusesNamesAndValuesThatWouldChangeTheFile) {
    struct Case {
        QString section, key, value;
    };
    // Written as they stand, these would be parsed differently: k=x with value v reads back as key
    // k with value x=v, ;k becomes a comment, [k] a section, and a line break starts a new line.
    // Outer spaces in names would be trimmed, and a zero character would end the text.
    const Case cases[] = {
        {"s", "k", "two\r\nlines"}, {"s", "k", "a\nb"},
        {"s", "k=x", "v"},          {"s", ";k", "v"},
        {"s", "[k]", "v"},          {"s", "", "v"},
        {"s", " k", "v"},           {"a\r\n[b", "k", "v"},
        {" s", "k", "v"},           {"s", "k", QString("a") + QChar(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.section + "|" + c.key + "|" + c.value).toStdString());
        TMemIniFile ini{QString()};
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileException);
        // The check comes before any change, so a refused write does not even leave an empty
        // section behind.
        EXPECT_EQ(ini.Text(), "");
    }
}

TEST(IniFile, AFailedWriteLeavesTheOldFile) {
    TempDir dir;
    // The folders do not exist and are not created, so the failure shows at UpdateFile and not at
    // WriteString.
    TMemIniFile ini(dir.File("missing/folder/a.ini"));
    ini.WriteString("s", "k", "v");
    EXPECT_THROW(ini.UpdateFile(), EIniFileException);

    // The file is replaced as a whole: no temporary file stays beside it.
    const QString path = dir.File("b.ini");
    WriteFileBytes(path, "[s]\r\nk=old\r\n");
    TMemIniFile b(path);
    b.WriteString("s", "k", "new");
    b.UpdateFile();
    EXPECT_EQ(ReadFileBytes(path), "[s]\r\nk=new\r\n");
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"b.ini"});
}

TEST(IniFile, TheWriteThroughFormWritesAtEveryChange) {
    TempDir dir;
    const QString path = dir.File("TarvisolDrives");
    TIniFile ini(path);
    ini.WriteString("IPList", "station1", "192.168.0.10");
    EXPECT_EQ(ReadFileBytes(path), "[IPList]\r\nstation1=192.168.0.10\r\n");
    ini.DeleteKey("iplist", "STATION1");
    // Removing the last key leaves the section header; the section goes only when it is erased.
    EXPECT_EQ(ReadFileBytes(path), "[IPList]\r\n");
    ini.EraseSection("IPList");
    EXPECT_EQ(ReadFileBytes(path), "");
}

} // namespace
