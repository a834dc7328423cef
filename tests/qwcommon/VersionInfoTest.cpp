/*
 * Checks the reading of version strings from Windows executables, and the splitting and comparing
 * of version numbers. Small PE images are built in memory from a description of their version
 * block, then read back either through a file or through a buffer. Intact images must give the
 * exact string, while cut or damaged ones must give an empty string and not an error. One test
 * reads the running test program itself, which ties the reader to a file made by the real build.
 */
#include "VersionInfo/UnitVersionInfo.h"

#include "platform/CommandLine.h"

#include "PeImageBuilder.h"
#include "TarvisolVersion.h"
#include "TestSupport.h"

#include <QBuffer>
#include <array>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace petest;

const QString Japanese = QString::fromUtf16(u"写真管理ソフト");
// Language in the low word, code page in the high word. The name of the matching string table is
// the same pair in hex with the language first, so this value belongs to 041104b0.
constexpr uint32_t JapaneseUnicode = 0x0411 | 0x04B0u << 16;
constexpr uint32_t EnglishUnicode = 0x0409 | 0x04B0u << 16;

TVersionSpec JapaneseSpec() {
    return {{JapaneseUnicode},
            {{QStringLiteral("041104b0"),
              {{"CompanyName", "Morvi"},
               {"FileVersion", "3.1.6.0"},
               {"ProductName", Japanese},
               {"Comments", ""}}}}};
}

// Reads from memory, which lets a test try thousands of variants without touching the disk. The
// data must be set before the buffer is opened, as QBuffer does not accept setData on an open
// buffer.
QString ValueOf(const QByteArray& image, TVersionInfoKey key) {
    QBuffer buffer;
    buffer.setData(image);
    buffer.open(QIODevice::ReadOnly);
    return GetVersionInfoValue(buffer, key);
}

TEST(VersionInfo, ReadsStringsOfGeneratedFiles) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        TVersionSpec spec;
        bool pe32Plus;
        TVersionInfoKey key;
        QString expected;
    };
    TVersionSpec twoTables = JapaneseSpec();
    twoTables.Translations = {EnglishUnicode, JapaneseUnicode};
    twoTables.Tables.prepend({QStringLiteral("040904B0"), {{"FileVersion", "9.9.9.9"}}});
    // The translation names a table that is not there. The Japanese table does hold a version, but
    // falling back to it is not wanted, so the result is empty.
    TVersionSpec missingTable = JapaneseSpec();
    missingTable.Translations = {EnglishUnicode};
    TVersionSpec noTranslation = JapaneseSpec();
    noTranslation.WithVarFileInfo = false;
    TVersionSpec emptyTranslation = JapaneseSpec();
    emptyTranslation.Translations = {};

    // A missing string and a string that is present but empty give the same result, so a caller
    // cannot tell the two apart.
    const std::vector<Case> cases = {
        {"file version", JapaneseSpec(), false, TVersionInfoKey::FileVersion, "3.1.6.0"},
        {"Japanese product name", JapaneseSpec(), false, TVersionInfoKey::ProductName, Japanese},
        {"company", JapaneseSpec(), false, TVersionInfoKey::CompanyName, "Morvi"},
        {"64-bit image", JapaneseSpec(), true, TVersionInfoKey::FileVersion, "3.1.6.0"},
        {"missing string", JapaneseSpec(), false, TVersionInfoKey::LegalCopyright, ""},
        {"empty string", JapaneseSpec(), false, TVersionInfoKey::Comments, ""},
        {"first translation decides, table name in capitals", twoTables, false, TVersionInfoKey::FileVersion,
         "9.9.9.9"},
        {"no table for the translation", missingTable, false, TVersionInfoKey::FileVersion, ""},
        {"no translation block", noTranslation, false, TVersionInfoKey::FileVersion, ""},
        {"empty translation list", emptyTranslation, false, TVersionInfoKey::FileVersion, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file name is written again for each case, so the reader must not keep the file
        // open after returning.
        const QString path = dir.File(QStringLiteral("module.dll"));
        testsupport::WriteFileBytes(path, BuildPe({c.pe32Plus, VersionBlock(c.spec)}).Bytes);
        EXPECT_EQ(GetFileVersionInfoValue(path, c.key), c.expected);
    }
}

TEST(VersionInfo, FilesWithoutVersionResourceGiveEmpty) {
    testsupport::TempDir dir;
    // The text file begins with MZ, the signature of a DOS or Windows program, so it passes a
    // check of the first two bytes and has to be rejected further on.
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {"resources without a version", BuildPe({false, std::nullopt}).Bytes},
        {"empty file", QByteArray()},
        {"text file", QByteArray("MZ but not really a program\n")},
        {"zeros", QByteArray(4096, '\0')},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        testsupport::WriteFileBytes(dir.File("f.exe"), bytes);
        EXPECT_EQ(GetFileVersionInfoValue(dir.File("f.exe"), TVersionInfoKey::FileVersion), "");
    }
    EXPECT_EQ(GetFileVersionInfoValue(dir.File("missing.exe"), TVersionInfoKey::FileVersion), "");
    // A path that names a directory is treated like a missing file.
    EXPECT_EQ(GetFileVersionInfoValue(dir.Path(), TVersionInfoKey::FileVersion), "");
}

TEST(VersionInfo, EveryTruncationGivesEmpty) {
    const QByteArray full = BuildPe({false, VersionBlock(JapaneseSpec())}).Bytes;
    // Guards the loop below: if the intact image were already unreadable, all shortened ones would
    // give an empty string and the test would prove nothing.
    ASSERT_EQ(ValueOf(full, TVersionInfoKey::FileVersion), "3.1.6.0");
    // Runs from an empty file up to one byte short of the full image, so the loss of a single
    // final byte must already be noticed.
    for (qsizetype size = 0; size < full.size(); ++size) {
        SCOPED_TRACE(size);
        ASSERT_EQ(ValueOf(full.left(size), TVersionInfoKey::FileVersion), "");
    }
    // Repeats one cut through the function that takes a path, as the loop uses the one that reads
    // a device.
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.File("cut.exe"), full.left(full.size() - 1));
    EXPECT_EQ(GetFileVersionInfoValue(dir.File("cut.exe"), TVersionInfoKey::FileVersion), "");
}

TEST(VersionInfo, DamagedOffsetsAndSizesGiveEmpty) {
    const QByteArray block = VersionBlock(JapaneseSpec());
    const TPeImage good = BuildPe({false, block});
    // Offsets of the version block's nodes, found by their keys.
    const auto nodeAt = [&](const QString& key) {
        QByteArray utf16;
        for (QChar c : key)
            utf16 += QByteArray::fromRawData(reinterpret_cast<const char*>(&c), 2);
        // A node starts with three 16-bit fields, its length first, and the key follows, so the
        // length field lies 6 bytes before the key. The key must occur in the image: a failed
        // search returns -1 and the offset would become negative.
        return good.Bytes.indexOf(utf16) - 6;
    };
    using Damage = std::function<void(QByteArray&)>;
    // Each entry spoils one field of an otherwise good image. Values near the top of the 32-bit
    // range also catch sums that wrap round: 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits and would seem
    // to lie inside the file. A directory count of 2 leaves out the resource slot, which has index
    // 2. A child of length zero would keep a reader that advances by the length on the same spot
    // for ever. Length 6 + 2 * 5 ends the Translation node after five letters of its key.
    const std::vector<std::pair<const char*, Damage>> damages = {
        {"new header beyond the file", [&](QByteArray& b) { PutU32(b, good.NewHeaderField, 0xFFFFFFF0); }},
        {"no resource directory slot", [&](QByteArray& b) { PutU32(b, good.DirectoryCountField, 2); }},
        {"resource RVA outside every section",
         [&](QByteArray& b) { PutU32(b, good.ResourceDirectory, 0x9000); }},
        {"resource size beyond the section",
         [&](QByteArray& b) { PutU32(b, good.ResourceDirectory + 4, 0xFFFFFFFF); }},
        {"section data beyond the file",
         [&](QByteArray& b) { PutU32(b, good.SectionHeader + 20, 0x7FFFFFF0); }},
        {"section moved away from the resources",
         [&](QByteArray& b) { PutU32(b, good.SectionHeader + 12, 0x5000); }},
        {"entry count huge", [&](QByteArray& b) { PutU16(b, good.ResourceRoot + 14, 0xFFFF); }},
        {"sub-directory outside the resources",
         [&](QByteArray& b) { PutU32(b, good.TypeEntry + 4, 0xFFFFFF00); }},
        {"language level points at a directory",
         [&](QByteArray& b) { PutU32(b, good.LanguageEntry + 4, 0x80000000); }},
        {"data RVA outside", [&](QByteArray& b) { PutU32(b, good.DataEntry, 0xFFFFFFF0); }},
        {"data size beyond the section", [&](QByteArray& b) { PutU32(b, good.DataEntry + 4, 0x10000); }},
        {"block longer than its data", [&](QByteArray& b) { PutU16(b, good.Data, 0xFFFF); }},
        {"block shorter than its header", [&](QByteArray& b) { PutU16(b, good.Data, 4); }},
        {"child of length zero", [&](QByteArray& b) { PutU16(b, nodeAt("StringFileInfo"), 0); }},
        {"child longer than its parent", [&](QByteArray& b) { PutU16(b, nodeAt("VarFileInfo"), 0x4000); }},
        {"key without terminating zero", [&](QByteArray& b) { PutU16(b, nodeAt("Translation"), 6 + 2 * 5); }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        // A new copy per case, so that one damage cannot hide the effect of the next.
        QByteArray bytes = good.Bytes;
        damage(bytes);
        EXPECT_EQ(ValueOf(bytes, TVersionInfoKey::FileVersion), "");
    }
}

TEST(VersionInfo, StringWithoutTerminatorEndsWithItsNode) {
    TVersionSpec spec;
    spec.Translations = {JapaneseUnicode};
    QByteArray value;
    // Looping over a string literal also visits its terminating zero, which is skipped here
    // because the value must end without one.
    for (char16_t c : u"1.2.3.4")
        if (c)
            value += QByteArray::fromRawData(reinterpret_cast<const char*>(&c), 2);
    // The 7 counts characters, so the value takes 14 bytes and the end of the node is the end of
    // the text. Nodes are built from the inside out, as a parent is given its finished children.
    const QByteArray string = VersionNode("FileVersion", 1, 7, value);
    const QByteArray table = VersionNode("041104b0", 1, 0, {}, {string});
    // A binary value, whose length of 4 is counted in bytes: the language and then the code page,
    // low byte first.
    const QByteArray var = VersionNode("Translation", 0, 4, QByteArray("\x11\x04\xB0\x04", 4));
    const QByteArray block = VersionNode(
        "VS_VERSION_INFO", 0, 0, {},
        {VersionNode("StringFileInfo", 1, 0, {}, {table}), VersionNode("VarFileInfo", 1, 0, {}, {var})});
    EXPECT_EQ(ValueOf(BuildPe({false, block}).Bytes, TVersionInfoKey::FileVersion), "1.2.3.4");
}

TEST(VersionInfo, RunningExecutableGivesTheBuiltVersion) {
    // Depends on the build: the test program must carry a version resource made from the same
    // macro. It is expected to have no product name, so adding one makes the next check fail.
    EXPECT_EQ(GetFileVersionInfoValue(ApplicationExeName(), TVersionInfoKey::FileVersion),
              QStringLiteral(TARVISOL_FILE_VERSION));
    EXPECT_EQ(GetFileVersionInfoValue(ApplicationExeName(), TVersionInfoKey::ProductName), "");
}

TEST(VersionInfo, SplitVersionNumbers) {
    struct Case {
        QString text;
        std::array<uint16_t, 4> expected;
    };
    // A run of characters other than digits separates two numbers, and such a run at the start
    // leaves the first place at 0: ver1.1 gives 0, 1, 1, 0. Numbers beyond 16 bits keep their low
    // part, so 70000 becomes 70000 - 65536 = 4464. A number too large to convert becomes 0 but
    // still uses up its place. Missing places are 0 and a fifth number is ignored.
    const std::vector<Case> cases = {
        {"3.1.6.0", {3, 1, 6, 0}},
        {"1,1,0,0", {1, 1, 0, 0}},
        {"18", {18, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"ver1.1", {0, 1, 1, 0}},
        {"V 2 . 5 build 7", {0, 2, 5, 7}},
        {"1..2", {1, 2, 0, 0}},
        {"9.11.19041.0", {9, 11, 19041, 0}},
        {"65535.65536.70000.1", {65535, 0, 4464, 1}}, // kept in 16 bits
        {"99999999999.2", {0, 2, 0, 0}},              // too large for the integer conversion
        {QString::fromUtf16(u"１.２"), {0, 0, 0, 0}}, // full-width digits are no digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Starts from ones, so a place that the function forgets to set is not mistaken for a
        // zero.
        std::array<uint16_t, 4> n{1, 1, 1, 1};
        SplitVersionNumbers(c.text, n[0], n[1], n[2], n[3]);
        EXPECT_EQ(n, c.expected);
    }
}

TEST(VersionInfo, IsOlderVersionDecidesByTheFirstDifferingPlace) {
    struct Case {
        const char* a;
        const char* b;
        bool older;
    };
    const std::vector<Case> cases = {
        {"1.0.0.0", "1.1.0.0", true},  {"1.1.0.0", "1.1.0.0", false}, {"1.1.0.1", "1.1.0.0", false},
        {"2.0.0.0", "1.1.0.0", false}, {"1.2.0.0", "1.1.0.1", false}, {"1.1.0.0", "1.2.0.0", true},
        {"1.1", "1.1.0.1", true},      {"", "0.0.0.1", true},         {"", "", false},
        {"10.0", "9.99", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(IsOlderVersion(c.a, c.b), c.older);
    }
}

} // namespace
