// The manifest of a backup turned into the XML the restore reads: its form,
// the hash of the file list as written, and what is not a manifest.

#include "platform/CompleteXml.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The digest comes out in lowercase hex, and the comparisons below are byte for byte, so the
// hashes in the XML must be lowercase too.
QByteArray Md5(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Both arguments are pasted in as they are: the list must be JSON text in its own right and the
// hash must need no escaping. The totals are fixed at 2 files and 7 bytes, which fits the list in
// Files (3 + 4); a test that passes another list keeps these totals, and the conversion still
// takes it.
QByteArray Manifest(const QByteArray& files, const QByteArray& hash) {
    return R"({"version":2,"device":"KYT34","padversioncode":120,"date":"20240131120000","data":{"num":2,"size":7,"hash":")" +
           hash + R"(","files":)" + files + "}}";
}

// The tablet name with %%__Tab__%% is plain text here and must come through the conversion
// unchanged.
const QByteArray Files = R"([{"path":"tarvisol/a.txt","size":3},{"path":"tarvisol/%%__Tab__%%b","size":4}])";

TEST(CompleteXmlTest, ManifestOfABackup) {
    const QByteArray hash = Md5(Files);
    const auto xml = CompleteXml::Convert(Manifest(Files, hash));
    ASSERT_TRUE(xml);
    // The version, device, date and totals of the manifest have no place in the XML. Both hashes
    // agree because the manifest carries the digest of the very bytes it lists. The line break
    // stands in an ordinary literal, as a raw one would hold a backslash and an n.
    EXPECT_EQ(*xml, R"(<?xml version="1.0" encoding="UTF-8"?><complete padversioncode="120"><data hash=")" + hash +
                        R"(" realHash=")" + hash +
                        R"("><file path="tarvisol/a.txt" size="3"/><file path="tarvisol/%%__Tab__%%b" size="4"/></data></complete>)" "\n");
}

TEST(CompleteXmlTest, RealHashIsTheListAsWritten) {
    // Blanks, an escaped slash and a byte-order mark: the hash covers the
    // list's text exactly as it stands.
    const QByteArray files = "[ {\"path\" : \"tarvisol\\/a.txt\", \"size\": 3 } ,\n {\"path\":\"x\",\"size\":0}]";
    const QByteArray manifest = "\xEF\xBB\xBF{ \"data\" : {\"files\" : " + files + " , \"hash\":\"h\"} , \"padversioncode\":1}";
    // The slice runs from the opening to the closing bracket, with the inner blanks, the line
    // break and the backslash kept, and without the blank that follows the list.
    EXPECT_EQ(CompleteXml::RawFilesText(manifest), files);
    const auto xml = CompleteXml::Convert(manifest);
    ASSERT_TRUE(xml);
    // The manifest's own hash is just "h", so this digest can come from nowhere but the list's
    // text.
    EXPECT_TRUE(xml->contains("realHash=\"" + Md5(files) + "\""));
    // The hash covers the escaped slash, but the path itself is decoded: \/ in the list becomes /
    // in the attribute.
    EXPECT_TRUE(xml->contains(R"(<file path="tarvisol/a.txt" size="3"/>)"));

    // A list changed after the hash was taken no longer matches it.
    QByteArray changed = Files;
    changed.replace(R"("size":3)", R"("size":4)");
    // A mismatch does not make the conversion fail. Both values are written side by side, and
    // comparing them is left to whoever reads the XML.
    const auto tampered = CompleteXml::Convert(Manifest(changed, Md5(Files)));
    ASSERT_TRUE(tampered);
    // The search respects case, so realHash with its capital H cannot satisfy this check in place
    // of the hash attribute.
    EXPECT_TRUE(tampered->contains("hash=\"" + Md5(Files) + "\""));
    EXPECT_TRUE(tampered->contains("realHash=\"" + Md5(changed) + "\""));
}

TEST(CompleteXmlTest, FirstMemberOfANameCounts) {
    // The member names are read as JSON reads them; the first of a name counts.
    const QByteArray manifest =
        R"({"d\u0061ta":{"files":[{"path":"first","size":1}],"files":[],"hash":"a","hash":"b"},"data":{"files":[]}})";
    EXPECT_EQ(CompleteXml::RawFilesText(manifest), R"([{"path":"first","size":1}])");
    const auto xml = CompleteXml::Convert(manifest);
    ASSERT_TRUE(xml);
    EXPECT_TRUE(xml->contains(R"(<data hash="a" realHash=")"));
    EXPECT_TRUE(xml->contains(R"(<file path="first" size="1"/>)"));
}

TEST(CompleteXmlTest, MissingMembersGiveNothing) {
    // A missing member leaves its attribute or element out instead of writing it empty. An empty
    // list still counts as present: it yields the digest of the two characters [] but no file
    // elements, so data closes itself.
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        {R"({})", R"(<complete/>)"},
        {R"({"padversioncode":-3})", R"(<complete padversioncode="-3"/>)"},
        {R"({"data":{}})", R"(<complete><data/></complete>)"},
        {R"({"data":{"hash":"h"}})", R"(<complete><data hash="h"/></complete>)"},
        {R"({"data":{"files":[]}})", R"(<complete><data realHash=")" + Md5("[]") + R"("/></complete>)"},
    };
    for (const auto& [manifest, element] : cases) {
        SCOPED_TRACE(manifest.toStdString());
        const auto xml = CompleteXml::Convert(manifest);
        ASSERT_TRUE(xml);
        // The declaration and the closing line break are the same for each case, so the table
        // holds the root element alone.
        EXPECT_EQ(*xml, R"(<?xml version="1.0" encoding="UTF-8"?>)" + element + "\n");
    }
}

TEST(CompleteXmlTest, WhatIsNotAManifest) {
    // The root must be an object, numbers must be whole and written as numbers, and each file
    // needs a path text and a size of at least 0. One bad entry refuses the whole manifest; no
    // partial XML comes back.
    for (const QByteArray& bad : {
             QByteArray(""),
             QByteArray("not json"),
             QByteArray(R"([{"data":{}}])"),
             QByteArray(R"({"padversioncode":"120"})"),
             QByteArray(R"({"padversioncode":1.5})"),
             QByteArray(R"({"padversioncode":99999999999999999999})"),
             QByteArray(R"({"data":[]})"),
             QByteArray(R"({"data":{"hash":5}})"),
             QByteArray(R"({"data":{"files":{}}})"),
             QByteArray(R"({"data":{"files":[1]}})"),
             QByteArray(R"({"data":{"files":[{"size":1}]}})"),
             QByteArray(R"({"data":{"files":[{"path":1,"size":1}]}})"),
             QByteArray(R"({"data":{"files":[{"path":"a"}]}})"),
             QByteArray(R"({"data":{"files":[{"path":"a","size":-1}]}})"),
             QByteArray(R"({"data":{"files":[{"path":"a","size":"1"}]}})"),
             QByteArray(R"({"data":{"files":[{"path":"a","size":1.5}]}})"),
             // Texts that XML cannot carry.
             QByteArray(R"({"data":{"files":[{"path":"a\u0001b","size":1}]}})"),
             QByteArray(R"({"data":{"files":[{"path":"a\ud800","size":1}]}})"),
             QByteArray(R"({"data":{"hash":"\u0000"}})"),
             // A list that is not JSON, though every entry is.
             QByteArray(R"({"data":{"files":[{"path":"a","size":1} {"path":"b","size":1}]}})"),
             QByteArray(R"({"data":{"files":[{"path":"a","size":1},]}})"),
             QByteArray(R"({"data":{"files":[,{"path":"a","size":1}]}})"),
             QByteArray(R"({"data":{"files":"[]"}})"),
         }) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(CompleteXml::Convert(bad).has_value());
    }
    // Tabs and line breaks of a tablet name survive the attribute.
    const auto xml = CompleteXml::Convert(R"({"data":{"files":[{"path":"a\tb\nc","size":1}]}})");
    ASSERT_TRUE(xml);
    // An XML parser turns a bare tab or line break in an attribute into a blank, so they have to
    // be written as character references: 9 for the tab, 10 for the line feed.
    EXPECT_TRUE(xml->contains(R"(path="a&#9;b&#10;c")"));
}

TEST(CompleteXmlTest, Files) {
    const testsupport::TempDir dir;
    const QString json = dir.File("complete");
    const QString xml = dir.File("complete.xml");
    testsupport::WriteFileBytes(json, Manifest(Files, Md5(Files)));
    ASSERT_TRUE(CompleteJsonToXml(json, xml));
    // The file on disk must hold the same bytes as the conversion in memory, with nothing added on
    // the way.
    EXPECT_EQ(testsupport::ReadFileBytes(xml), *CompleteXml::Convert(Manifest(Files, Md5(Files))));

    EXPECT_FALSE(CompleteJsonToXml(dir.File("missing"), dir.File("missing.xml")));
    // A failed conversion must not leave an output file that a restore could take for a real one.
    EXPECT_FALSE(QFile::exists(dir.File("missing.xml")));
    testsupport::WriteFileBytes(dir.File("bad"), "[]");
    EXPECT_FALSE(CompleteJsonToXml(dir.File("bad"), dir.File("bad.xml")));
    // The input is the good manifest again, so the failure comes from the output folder that does
    // not exist.
    EXPECT_FALSE(CompleteJsonToXml(json, dir.File("no/such/folder/complete.xml")));
    // A manifest far larger than any backup writes is not read.
    QFile large(dir.File("large"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // One byte past the limit is the smallest size to be refused; resizing reaches it without the
    // test building that much data.
    ASSERT_TRUE(large.resize(CompleteXml::MaxManifestBytes + 1));
    large.close();
    EXPECT_FALSE(CompleteJsonToXml(dir.File("large"), dir.File("large.xml")));
}

// The list is counted without being read, for a bound checked before any
// conversion.
TEST(CompleteXmlTest, FileCount) {
    // An empty list counts 0, while a list that is absent, not an array or malformed has no count
    // at all; the num member does not stand in for it. In the third row the comma and bracket
    // inside a text and the commas of nested values are skipped, which leaves 2 entries. The
    // entries themselves are not judged: {"x":[1,2]} counts though it has no path.
    const std::vector<std::pair<QByteArray, std::optional<int64_t>>> cases = {
        {Manifest(Files, Md5(Files)), 2},
        {R"({"data":{"files":[]}})", 0},
        {R"({"data":{"files":[ {"path":"a,b]","size":1} , {"x":[1,2]} ]}})", 2},
        {R"({"data":{"num":1}})", std::nullopt},
        {R"({"data":{"files":{}}})", std::nullopt},
        {R"({"data":{"files":[1,]}})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [manifest, count] : cases) {
        SCOPED_TRACE(manifest.toStdString());
        EXPECT_EQ(CompleteXml::FileCount(manifest), count);
    }
}

} // namespace
