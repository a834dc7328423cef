/*
 * Checks how blackboard templates are read from XML, chosen between built-in and downloaded ones,
 * and shown as pictures, and checks the sorted list of template types. The parsing tests hand XML
 * text straight to the reader and the template constructor, while the other template tests build
 * from a type number and may place files in the template folder first. Two pieces of shared state
 * steer the second kind: the data root, replaced by an isolated home, and a process-wide choice
 * set by CheckUseInnerTmpl. That choice outlives a test, so tests depending on it reset it before
 * they build templates, and a check has to run after the download has been written.
 */
#include "kokuban/UnitKokubanTmpl.h"

#include "foundation/UnitAppConfig.h"

#include "JpegSamples.h"
#include "TestSupport.h"

#include "platform/Bitmap.h"
#include "platform/DebugOutput.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>

namespace {

using jpegsamples::Flat;
using testsupport::IsolatedHome;

// Runs both stages of loading in one call: the reader turns bytes into a document, then the
// constructor converts its attributes. The stages fail differently, broken XML with
// EKokubanTmplError and a missing or unreadable attribute with EVariantTypeCastError, so the
// exception type tells which stage refused the text.
TKokubanTmpl ParseTmpl(const QString& xml) {
    return TKokubanTmpl(ReadKokubanTmplDocument(xml.toUtf8(), QStringLiteral("test")));
}

// A downloaded template of a type in the template folder of the data root.
void WriteDownloadedTmpl(int32_t type, const QByteArray& xml) {
    // A new isolated home has no template folder yet, so the type's folder and its parents are
    // made before the file is written.
    QDir().mkpath(GetKokubanTmplTypeFolder(type));
    testsupport::WriteFileBytes(GetKokubanTmplXmlPath(type), xml);
}

// The one field is named "downloaded", a name no built-in template uses, so a test can tell from
// the first field where a template came from. Version 2 of type 3 begins with <kokubanTmpl
// version="2" type="3">.
QByteArray DownloadedXml(int32_t type, int version) {
    const QString versionAttr = version > 0 ? QStringLiteral(" version=\"%1\"").arg(version) : QString();
    return QStringLiteral(
               "<kokubanTmpl%1 type=\"%2\"><fields><_ index=\"0\" type=\"text\" fieldname=\"downloaded\"/>"
               "</fields></kokubanTmpl>")
        .arg(versionAttr)
        .arg(type)
        .toUtf8();
}

// The document mixes valid, unknown, absent and differently cased values, so one parse shows which
// default each gets. The name of the root element plays no part: "anyName" is accepted.
TEST(KokubanTmpl, ParsingDefaultsAndOrdering) {
    const TKokubanTmpl t = ParseTmpl(QString::fromUtf8(R"(<?xml version="1.0" encoding="UTF-8"?>
<anyName type="42">
  <colors>
    <_ type="Black" foreground="f/black.png" background="Default"/>
    <_ type="purple" foreground="f/purple.png"/>
    <_ foreground="f/none.png"/>
    <other type="white"/>
    <_ type="YELLOW" foreground="f/yellow.png" background="b/yellow.png"/>
  </colors>
  <fields>
    <_ index="5" type="comment" fieldname="KoujiComment">
      <entrys>
        <_ type="value" editable="true" left="1" top="2" width="3" height="4"/>
        <_ type="Title" editable="TRUE" left="10" top="20" width="30" height="40" maxsize="8" multiline="1"
           maxlines="2" horzalign="RIGHT" vertalign="middle" adjustwidthbydate="yes"/>
        <_ type="value" editable="0" left="0" top="0" width="1" height="1" horzalign="Center" vertalign="Bottom"
           adjustwidthbydate="true"/>
      </entrys>
    </_>
    <_ index="-1" type="koujiName" fieldname="first" fieldtitle="工事名" value="v"/>
    <_ index="5" type="whatever" fieldname="second five"/>
  </fields>
</anyName>)"));

    // The root carries no version attribute, and that counts as version 1.
    EXPECT_EQ(t.TmplVersion(), 1);
    EXPECT_EQ(t.KokubanType(), 42);
    // Two of the five children of colors survive. "Black" stands for kcGreen and "YELLOW" matches
    // despite its case; "purple" is no known colour, the third has no type, and <other> is skipped
    // because the items must be elements named "_".
    EXPECT_EQ(t.SupportColors(), (TKokubanColors{TKokubanColor::kcGreen, TKokubanColor::kcYellow}));
    EXPECT_EQ(t.GetFrontImageUrl(TKokubanColor::kcGreen), "f/black.png");
    // A background of "Default" is not kept as a path but comes back empty, just like a background
    // that is not given.
    EXPECT_EQ(t.GetBackImageUrl(TKokubanColor::kcGreen), "");
    EXPECT_EQ(t.GetBackImageUrl(TKokubanColor::kcYellow), "b/yellow.png");
    // Asking for a colour the template does not support returns an empty path instead of raising.
    EXPECT_EQ(t.GetFrontImageUrl(TKokubanColor::kcWhite), "");
    EXPECT_FALSE(t.MamezuExists());
    EXPECT_TRUE(t.FolderPath().isEmpty());

    // Fields by index, equal indexes in document order.
    ASSERT_EQ(t.FieldCount(), 3);
    // Index -1 is legal and sorts before the two fields with index 5, although it stands between
    // them in the document.
    EXPECT_EQ(t.GetField(0).FieldName(), "first");
    EXPECT_EQ(t.GetField(0).FieldTitle(), QString::fromUtf8("工事名"));
    EXPECT_EQ(t.GetField(0).FieldValue(), "v");
    EXPECT_EQ(t.GetField(0).FieldType(), TKokubanFieldType::kftKoujiName);
    EXPECT_EQ(t.GetField(0).EntryCount(), 0);
    EXPECT_EQ(t.GetField(1).FieldName(), "KoujiComment");
    EXPECT_EQ(t.GetField(1).FieldTitle(), "");
    EXPECT_EQ(t.GetField(2).FieldName(), "second five");
    // An unknown field type becomes plain text, whereas a missing index makes the whole template
    // fail.
    EXPECT_EQ(t.GetField(2).FieldType(), TKokubanFieldType::kftText);
    // With three fields the valid positions are 0 to 2, so 3 is the first one that raises.
    EXPECT_THROW(t.GetField(3), EListError);

    // Entries listed value first come back title first; values keep their order.
    const TKokubanField& f = t.GetField(1);
    ASSERT_EQ(f.EntryCount(), 3);
    const TKokubanEntry& title = f.GetEntry(0);
    EXPECT_EQ(title.EntryType, TKokubanEntryType::ketTitle);
    // Booleans are read without regard to case, and "1" and "0" count too: editable="TRUE" here,
    // multiline="1" below and editable="0" on the last entry.
    EXPECT_TRUE(title.Editable);
    EXPECT_EQ(title.Left, 10);
    EXPECT_EQ(title.MaxSize, 8);
    EXPECT_TRUE(title.MlutiLine);
    EXPECT_EQ(title.MaxLines, 2);
    EXPECT_EQ(title.HorzAlign, TKokubanHorzAlign::khalRight);
    EXPECT_EQ(title.VertAlign, TKokubanVertAlign::kvalTop); // present but unknown
    EXPECT_FALSE(title.AdjustWidthByDate);                  // unreadable
    EXPECT_TRUE(f.IsEditableTitle());

    // Width 3 marks this as the first value entry of the document. It gives just the required
    // attributes, so the checks that follow show the defaults of the optional ones: size and line
    // limits of 0, a single line, left and centre.
    const TKokubanEntry& plain = f.GetEntry(1);
    EXPECT_EQ(plain.EntryType, TKokubanEntryType::ketValue);
    EXPECT_EQ(plain.Width, 3);
    EXPECT_EQ(plain.MaxSize, 0);
    EXPECT_FALSE(plain.MlutiLine);
    EXPECT_EQ(plain.MaxLines, 0);
    EXPECT_EQ(plain.HorzAlign, TKokubanHorzAlign::khalLeft);
    EXPECT_EQ(plain.VertAlign, TKokubanVertAlign::kvalCenter); // absent
    EXPECT_FALSE(plain.AdjustWidthByDate);

    const TKokubanEntry& last = f.GetEntry(2);
    EXPECT_FALSE(last.Editable);
    EXPECT_EQ(last.HorzAlign, TKokubanHorzAlign::khalCenter);
    EXPECT_EQ(last.VertAlign, TKokubanVertAlign::kvalBottom);
    EXPECT_TRUE(last.AdjustWidthByDate);
    EXPECT_THROW(f.GetEntry(-1), EListError);
}

// A template may consist of nothing but a type and a mamezu box. The missing colors and fields
// elements leave empty lists and are no error.
TEST(KokubanTmpl, VersionTypeAndMamezu) {
    const TKokubanTmpl t =
        ParseTmpl(R"(<k version="7" type="20"><mamezu left="5" top="6" width="7" height="8"/></k>)");
    EXPECT_EQ(t.TmplVersion(), 7);
    EXPECT_EQ(t.KokubanType(), 20);
    EXPECT_TRUE(t.MamezuExists());
    EXPECT_EQ(t.MamezuLeft(), 5);
    EXPECT_EQ(t.MamezuTop(), 6);
    EXPECT_EQ(t.MamezuWidth(), 7);
    EXPECT_EQ(t.MamezuHeight(), 8);
    EXPECT_TRUE(t.SupportColors().IsEmpty());

    // A document element without children stops after version and type.
    const TKokubanTmpl empty = ParseTmpl(R"(<k type="3"></k>)");
    EXPECT_EQ(empty.KokubanType(), 3);
    EXPECT_EQ(empty.FieldCount(), 0);
    EXPECT_FALSE(empty.MamezuExists());
}

// Type, index, editable and the four box numbers are required, and the optional version and
// maxsize must still be numbers when present. An unreadable editable raises, unlike an unreadable
// adjustwidthbydate, which falls back to false.
TEST(KokubanTmpl, MissingRequiredAttributesFailAsConversions) {
    // The cases cut pieces out of this text by exact match, including the blank after an
    // attribute. If its wording or spacing changes, remove and replace find nothing, the entry
    // stays valid and the expected exception does not come.
    const QString entry = R"(<_ type="value" editable="true" left="1" top="2" width="3" height="4"/>)";
    const auto inField = [](const QString& entryXml) {
        return QStringLiteral("<k type=\"1\"><fields><_ index=\"0\"><entrys>%1</entrys></_></fields></k>")
            .arg(entryXml);
    };
    // remove and replace change the string they are called on, so each use works on a fresh copy
    // of the entry.
    const QString cases[] = {
        R"(<k version="3"/>)",                                  // no type
        R"(<k type="x"/>)",                                     // type not a number
        R"(<k type="1" version="three"/>)",                     // version not a number
        R"(<k type="1"><fields><_ type="text"/></fields></k>)", // no index
        inField(QString(entry).remove(R"(editable="true" )")),
        inField(QString(entry).replace(R"(editable="true")", R"(editable="maybe")")),
        inField(QString(entry).remove(R"(left="1" )")),
        inField(QString(entry).remove(R"(top="2" )")),
        inField(QString(entry).remove(R"(width="3" )")),
        inField(QString(entry).remove(R"(height="4")")),
        inField(QString(entry).replace(R"(height="4")", R"(height="4" maxsize="many")")),
        R"(<k type="1"><mamezu left="1" top="2" width="3"/></k>)",
    };
    for (const QString& xml : cases) {
        SCOPED_TRACE(xml.toStdString());
        EXPECT_THROW(ParseTmpl(xml), EVariantTypeCastError);
    }
    // The counterpart to the cases: the untouched entry parses, which shows that the failures
    // above come from the one attribute changed and not from the text around it.
    EXPECT_NO_THROW(ParseTmpl(inField(entry)));
}

// The board measures 1002 by 752. Left and top are first brought into 0 to 1002 and 0 to 752, then
// the size is cut to the room that remains, with negative sizes becoming 0. At 900,700 a size of
// 500,500 shrinks to 1002 - 900 = 102 and 752 - 700 = 52.
TEST(KokubanTmpl, BoxesAreKeptOnTheBoard) {
    struct Case {
        const char* box; // left, top, width, height as written
        int32_t left, top, width, height;
    };
    // The third case shows that moving a negative corner to 0 does not shorten the box: -5 with
    // width 100 becomes 0 with width 100, not 95. The last two use the ends of the 32-bit range,
    // where a careless sum of position and size would overflow.
    const Case cases[] = {
        {"0,0,1002,752", 0, 0, 1002, 752},
        {"21,125,960,562", 21, 125, 960, 562},
        {"-5,-9,100,100", 0, 0, 100, 100},
        {"10,10,-1,-2", 10, 10, 0, 0},
        {"900,700,500,500", 900, 700, 102, 52},
        {"2000,2000,10,10", 1002, 752, 0, 0},
        {"0,0,2147483647,2147483647", 0, 0, 1002, 752},
        {"-2147483648,0,5,5", 0, 0, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        const QStringList n = QString(c.box).split(u',');
        const QString attrs =
            QStringLiteral(R"(left="%1" top="%2" width="%3" height="%4")").arg(n[0], n[1], n[2], n[3]);
        // arg replaces both %1 markers at once, so the entry and the mamezu receive the same
        // attributes and must come out with the same limited box.
        const TKokubanTmpl t = ParseTmpl(
            QStringLiteral(
                R"(<k type="1"><fields><_ index="0"><entrys><_ editable="1" %1/></entrys></_></fields>)"
                R"(<mamezu %1/></k>)")
                .arg(attrs));
        const TKokubanEntry& e = t.GetField(0).GetEntry(0);
        EXPECT_EQ(e.Left, c.left);
        EXPECT_EQ(e.Top, c.top);
        EXPECT_EQ(e.Width, c.width);
        EXPECT_EQ(e.Height, c.height);
        EXPECT_EQ(t.MamezuLeft(), c.left);
        EXPECT_EQ(t.MamezuTop(), c.top);
        EXPECT_EQ(t.MamezuWidth(), c.width);
        EXPECT_EQ(t.MamezuHeight(), c.height);
    }
}

// A template whose fields element holds elements nested that deep.
QByteArray NestedXml(int depth) {
    // Opens depth elements and closes as many, so the text is well formed at any depth. With the
    // root and fields elements around them, depth 30 gives 32 levels.
    return "<k type=\"1\"><fields>" + QByteArray("<_>").repeated(depth) + QByteArray("</_>").repeated(depth) +
           "</fields></k>";
}

// These documents must be refused by the reader itself, before a template is built from them. A
// document type declaration is enough for refusal, since one could bring in files, network
// requests or entities that expand to many times their length.
TEST(KokubanTmpl, RefusesDocumentTypesAndBrokenXml) {
    // Of the three document types, two use entities and one merely points to an external
    // definition. The rest are an unclosed root, no bytes at all, a UTF-16 mark followed by half a
    // character, and nesting that is well formed but too deep.
    const QByteArray cases[] = {
        R"(<?xml version="1.0"?><!DOCTYPE k [<!ENTITY e SYSTEM "file:///etc/passwd">]><k type="&e;"/>)",
        R"(<!DOCTYPE k [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;">]><k type="1" v="&b;"/>)",
        R"(<!DOCTYPE k SYSTEM "http://127.0.0.1:1/k.dtd"><k type="1"/>)",
        "<k type=\"1\">",
        "",
        "\xFF\xFE<",
        NestedXml(1000), // the document reader would take time and stack per level
    };
    for (const QByteArray& xml : cases) {
        SCOPED_TRACE(xml.toStdString());
        EXPECT_THROW(ReadKokubanTmplDocument(xml, QStringLiteral("test")), EKokubanTmplError);
    }
    // The limit on depth must leave room for ordinary documents, so 30 nested elements still pass.
    EXPECT_NO_THROW(ReadKokubanTmplDocument(NestedXml(30), QStringLiteral("test")));
    // UTF-16 documents are read too.
    const QString text = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-16"?><k type="9"/>)");
    // FF FE is the little-endian byte order mark. utf16() gives the units in the machine's own
    // order, so mark and text agree on a little-endian machine. size() counts 16-bit units, hence
    // twice as many bytes.
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(TKokubanTmpl(ReadKokubanTmplDocument(utf16, QStringLiteral("test"))).KokubanType(), 9);
}

// Covers the fixed name tables in both directions. Type names ignore case and anything unknown
// turns into text, so "koujiCompany" gives kftText because the type is called "company".
TEST(KokubanTmpl, TypeNamesAndEntryTypes) {
    struct Case {
        const char* text;
        TKokubanFieldType type;
    };
    const Case fieldTypes[] = {
        {"koujiName", TKokubanFieldType::kftKoujiName},
        {"KOUJINAME", TKokubanFieldType::kftKoujiName},
        {"albumname", TKokubanFieldType::kftAlbumName},
        {"Text", TKokubanFieldType::kftText},
        {"comment", TKokubanFieldType::kftComment},
        {"Company", TKokubanFieldType::kftCompany},
        {"DATE", TKokubanFieldType::kftDate},
        {"cals", TKokubanFieldType::kftCals},
        {"koujiCompany", TKokubanFieldType::kftText},
        {"unknown", TKokubanFieldType::kftText},
        {"", TKokubanFieldType::kftText},
    };
    for (const Case& c : fieldTypes) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TKokubanField::StrToFieldType(c.text), c.type);
    }

    // Writing and reading are not exact opposites: kftUnknow is written as "unknown", but reading
    // "unknown" gives kftText.
    const std::pair<TKokubanFieldType, const char*> strings[] = {
        {TKokubanFieldType::kftUnknow, "unknown"},      {TKokubanFieldType::kftKoujiName, "koujiName"},
        {TKokubanFieldType::kftAlbumName, "albumName"}, {TKokubanFieldType::kftCompany, "company"},
        {TKokubanFieldType::kftDate, "date"},           {TKokubanFieldType::kftText, "text"},
        {TKokubanFieldType::kftComment, "comment"},     {TKokubanFieldType::kftCals, "cals"},
    };
    for (const auto& [type, text] : strings)
        EXPECT_EQ(TKokubanField::FieldTypeString(type), text);

    // These Japanese names are matched exactly. One blank after the first name is enough to lose
    // the match, and a name without an entry of its own, such as the sixth, becomes text.
    const Case calsNames[] = {
        {"工事名", TKokubanFieldType::kftKoujiName}, {"写真-大分類", TKokubanFieldType::kftAlbumName},
        {"備考", TKokubanFieldType::kftComment},     {"撮影年月日", TKokubanFieldType::kftDate},
        {"施工者", TKokubanFieldType::kftCompany},   {"工種", TKokubanFieldType::kftText},
        {"工事名 ", TKokubanFieldType::kftText},
    };
    for (const Case& c : calsNames) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TKokubanField::CalsNameToFieldType(QString::fromUtf8(c.text)), c.type);
    }

    EXPECT_EQ(TKokubanEntry::StrToEntryType("title"), TKokubanEntryType::ketTitle);
    EXPECT_EQ(TKokubanEntry::StrToEntryType("TITLE"), TKokubanEntryType::ketTitle);
    EXPECT_EQ(TKokubanEntry::StrToEntryType("value"), TKokubanEntryType::ketValue);
    EXPECT_EQ(TKokubanEntry::StrToEntryType(""), TKokubanEntryType::ketValue);

    // Every member starts with a value other than its default, so a member the call forgot would
    // show. The vertical default here is top, while an entry without vertalign gets centre.
    TKokubanTextInfo info{TKokubanFontSizeType::kfstBig, TKokubanHorzAlign::khalRight,
                          TKokubanVertAlign::kvalBottom};
    InitKokubanTextInfo(info);
    EXPECT_EQ(info.FontSize, TKokubanFontSizeType::kfstMiddle);
    EXPECT_EQ(info.HorzAlign, TKokubanHorzAlign::khalLeft);
    EXPECT_EQ(info.VertAlign, TKokubanVertAlign::kvalTop);
}

// The built-in templates, row by row as the template table of the blackboard
// types gives them: fieldname, "title" or no title, (type), maxsize/maxlines,
// box left,top,width,height; "fixed" marks a box that is not editable; h/v give
// alignments; "adjust" marks adjustwidthbydate.
struct TInnerTmplRow {
    int type;
    // Fields are separated by " · " and stand in index order. "63/3 227,21,754,94 fixed" means at
    // most 63 characters in 3 lines, at left 227 and top 21, 754 wide and 94 high, not editable. A
    // field with an editable title lists the title's limits and box first, then those of the
    // value.
    const char* fields;
    // Left, top, width and height of the mamezu box. In each row it equals the box of
    // KoujiComment, so a change to one has to be carried over to the other.
    const char* mamezu;
};
// The company box keeps clear of the date box at 697,691. Where it is marked "adjust" it ends
// beside the date, as in row 0 with 21 + 676 = 697. Elsewhere it ends above it, as in row 6 with
// 214 + 477 = 691.
const TInnerTmplRow InnerTmplRows[] = {
    {0,
     R"(KoujiName "工事名" (koujiName) 63/3 227,21,754,94 fixed · KoujiComment no title (comment) 1000/21 21,125,960,562 · KoujiCompany "施工者" (company) 640/10 21,125,676,606 h=left v=bottom adjust fixed · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)",
     "21,125,960,562"},
    {1,
     R"(KoujiName "工事名" (koujiName) 63/3 227,21,754,94 fixed · AlbumName no title (albumName) title 4/1 21,125,196,94; value 42/2 227,125,754,94 · KoujiComment no title (comment) 1000/21 21,229,960,458 · KoujiCompany "施工者" (company) 640/10 21,229,676,502 h=left v=bottom adjust fixed · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)",
     "21,229,960,458"},
    {2,
     R"(KoujiName "工事名" (koujiName) 63/3 227,21,754,94 fixed · AlbumName "工種" (albumName) 42/2 227,125,754,94 · KoujiComment no title (comment) 1000/21 21,229,960,458 · KoujiCompany "施工者" (company) 640/10 21,229,676,502 h=left v=bottom adjust fixed · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)",
     "21,229,960,458"},
    {3,
     R"(KoujiName "工事件名" (koujiName) 63/3 257,21,724,94 v=center fixed · AlbumName "工事場所" (albumName) 42/2 257,125,724,94 · KoujiComment no title (comment) 1000/21 21,229,960,458 · KoujiCompany "施工者" (company) 640/10 21,229,676,502 h=left v=bottom adjust fixed · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)",
     "21,229,960,458"},
    {4,
     R"(KoujiName "工事名" (koujiName) 63/3 227,21,754,94 fixed · AlbumName no title (albumName) title 4/0 21,125,196,94; value 42/2 227,125,754,94 · locate no title (text) title 8/2 21,229,196,94; value 42/2 227,229,754,94 · KoujiComment no title (comment) 1000/21 21,333,960,354 · KoujiCompany "施工者" (company) 640/10 21,333,676,398 h=left v=bottom adjust fixed · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)",
     "21,333,960,354"},
    {5,
     R"(KoujiName "工事名" (koujiName) 63/3 227,21,754,94 fixed · AlbumName "工種" (albumName) 42/2 227,125,754,94 · locate "測点" (text) 42/2 227,229,754,94 · KoujiComment no title (comment) 1000/21 21,333,960,354 · KoujiCompany "施工者" (company) 640/10 21,333,676,398 h=left v=bottom adjust fixed · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)",
     "21,333,960,354"},
    {6,
     R"(KoujiName "工事名" (koujiName) 63/3 257,21,724,110 fixed · AlbumName "工種" (albumName) 14/2 257,141,257,110 · locate "位置" (text) 14/2 257,261,257,110 · designSize "設計寸法" (text) 14/2 257,381,257,110 · realSize "実測寸法" (text) 14/2 257,501,257,110 · observer "立会者" (text) 14/2 257,621,257,110 · KoujiCompany "施工者" (company) 640/10 524,214,457,477 h=left v=bottom fixed · KoujiComment no title (comment) 1000/21 524,214,457,473 · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)",
     "524,214,457,473"},
    {7,
     R"(KoujiName "工事件名" (koujiName) 63/3 257,21,724,94 fixed · AlbumName "工事場所" (albumName) 42/2 257,125,724,94 · locate "施工状況" (text) 42/2 257,229,724,94 · KoujiComment no title (comment) 1000/21 21,333,960,354 · KoujiCompany "施工者" (company) 640/10 21,333,676,398 h=left v=bottom adjust fixed · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)", "21,333,960,354"},
    {8,
     R"(KoujiName "工事名" (koujiName) 63/3 227,21,754,94 fixed · AlbumName "工種" (albumName) 14/2 227,125,269,94 · locate "測点" (text) 14/2 710,125,271,94 · KoujiComment no title (comment) 1000/21 21,229,960,458 · KoujiCompany "施工者" (company) 640/10 21,229,676,502 h=left v=bottom adjust fixed · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)",
     "21,229,960,458"},
    {9,
     R"(KoujiName "工事件名" (koujiName) 63/3 257,21,724,94 fixed · AlbumName "工事場所" (albumName) 42/2 257,126,724,93 · locate "上端筋" (text) 14/2 257,229,256,93 · designSize "下端筋" (text) 14/2 257,333,256,91 · realSize "STP" (text) 14/2 257,435,256,91 · observer "腹筋" (text) 14/2 257,537,256,91 · exInfo5 "巾止筋" (text) 14/2 257,639,256,92 · KoujiComment no title (comment) 1000/21 523,330,458,357 · KoujiCompany "施工者" (company) 640/10 523,330,458,361 h=left v=bottom fixed · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)",
     "523,330,458,357"},
    {10,
     R"(KoujiName "工事件名" (koujiName) 63/3 227,21,754,94 fixed · AlbumName "工事場所" (albumName) 14/2 227,125,269,78 · locate "記号" (text) 14/2 712,125,269,78 · designSize "形状" (text) 14/2 227,213,269,78 · realSize "上端筋" (text) 14/2 227,301,269,78 · observer "下端筋" (text) 14/2 227,389,269,78 · exInfo5 "STP" (text) 14/2 227,477,269,78 · exInfo6 "腹筋" (text) 14/2 227,565,269,78 · exInfo7 "巾止筋" (text) 14/2 227,653,269,78 · KoujiComment no title (comment) 1000/21 506,213,475,474 · KoujiCompany "施工者" (company) 640/10 506,213,475,478 h=left v=bottom fixed · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)",
     "506,213,475,474"},
    {11,
     R"(KoujiName "工事件名" (koujiName) 63/3 227,21,754,94 fixed · AlbumName "工事場所" (albumName) 14/2 227,125,269,78 · locate "記号" (text) 14/2 712,125,269,78 · designSize "形状" (text) 28/4 227,213,269,166 · realSize "主筋" (text) 28/4 227,389,269,166 · observer "HOOP" (text) 28/4 227,565,269,166 · KoujiComment no title (comment) 1000/21 506,213,475,474 · KoujiCompany "施工者" (company) 640/10 506,213,475,478 h=left v=bottom fixed · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)",
     "506,213,475,474"},
    {12,
     R"(KoujiName "工事名" (koujiName) 63/3 183,21,798,94 fixed · AlbumName "場所" (albumName) 14/2 183,125,252,78 · locate "記号" (text) 6/2 566,125,142,78 · designSize "版厚" (text) 6/2 839,125,142,78 · realSize "主筋-上筋-端部" (text) 14/2 445,301,263,78 · observer "主筋-上筋-中央" (text) 14/2 718,301,263,78 · exInfo5 "主筋-下筋-端部" (text) 14/2 445,389,263,78 · exInfo6 "主筋-下筋-中央" (text) 14/2 718,389,263,78 · exInfo7 "配力筋-上筋-端部" (text) 14/2 445,477,263,78 · exInfo8 "配力筋-上筋-中央" (text) 14/2 718,477,263,78 · exInfo9 "配力筋-下筋-端部" (text) 14/2 445,565,263,78 · exInfo10 "配力筋-下筋-中央" (text) 14/2 718,565,263,78 · KoujiComment no title (comment) 1000/21 21,653,676,78 · KoujiCompany "施工者" (company) 640/2 21,653,676,78 h=left v=center adjust fixed · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)",
     "21,653,676,78"},
    {13,
     R"(KoujiName "工事名" (koujiName) 63/3 183,21,798,94 fixed · AlbumName "場所" (albumName) 14/2 183,125,252,78 · locate "記号" (text) 6/2 566,125,142,78 · designSize "版厚" (text) 6/2 839,125,142,78 · realSize "形状" (text) 16/2 183,213,313,78 · observer "縦筋" (text) 16/2 183,301,313,78 · exInfo5 "横筋" (text) 16/2 183,389,313,78 · exInfo6 "開口補強-縦" (text) 12/2 273,477,223,78 · exInfo7 "開口補強-横" (text) 12/2 273,565,223,78 · exInfo8 "開口補強-斜" (text) 12/2 273,653,223,78 · KoujiComment no title (comment) 1000/21 506,213,475,474 · KoujiCompany "施工者" (company) 640/10 506,213,475,478 h=left v=bottom fixed · date "撮影日" (date) 640/1 697,691,280,40 h=right fixed)",
     "506,213,475,474"},
};

// Reads six captures in a row starting at first: size limit, line limit, left, top, width, height.
// Callers pass 4 for a title box and 10 for a value box, so these numbers must follow any change
// to the groups of the pattern.
void ExpectBox(const TKokubanEntry& e, const QRegularExpressionMatch& m, int first) {
    EXPECT_EQ(e.MaxSize, m.captured(first).toInt());
    EXPECT_EQ(e.MaxLines, m.captured(first + 1).toInt());
    EXPECT_EQ(e.Left, m.captured(first + 2).toInt());
    EXPECT_EQ(e.Top, m.captured(first + 3).toInt());
    EXPECT_EQ(e.Width, m.captured(first + 4).toInt());
    EXPECT_EQ(e.Height, m.captured(first + 5).toInt());
}

TEST(KokubanTmpl, BuiltInTemplatesMatchTheTypeTable) {
    IsolatedHome home; // no downloaded template can interfere
    // Tests of one run share the process, so a check made by an earlier test could still be in
    // force here.
    TKokubanTmpl::ResetUseInnerTmplForTesting();
    // Groups 1 to 3 hold name, title and type, 4 to 9 the optional title box, 10 to 15 the value
    // box and 16 the flags with their leading blanks. For "no title" group 2 is empty, which is
    // also the title the field must report.
    static const QRegularExpression fieldPattern(
        R"re(^(\S+) (?:"([^"]*)"|no title) \((\w+)\) (?:title (\d+)/(\d+) (\d+),(\d+),(\d+),(\d+); value )?)re"
        R"re((\d+)/(\d+) (\d+),(\d+),(\d+),(\d+)((?: h=\w+| v=\w+| adjust| fixed)*)$)re");
    // Indexed by the number of the colour: 0 and 2 share black.png, 1 and 3 share white.png.
    // Colour 0 of type 5 therefore gives kokuban_template/templates/v4/5/black.png.
    const QString colorFiles[] = {"black", "white", "black", "white"};

    for (const TInnerTmplRow& row : InnerTmplRows) {
        SCOPED_TRACE(row.type);
        const TKokubanTmpl t(row.type);
        EXPECT_EQ(t.TmplVersion(), 3);
        EXPECT_EQ(t.KokubanType(), row.type);
        EXPECT_TRUE(t.FolderPath().isEmpty());
        for (int c = 0; c < KokubanColorCount; ++c) {
            EXPECT_TRUE(t.SupportColors().Contains(TKokubanColor(c)));
            EXPECT_EQ(
                t.GetFrontImageUrl(TKokubanColor(c)),
                QStringLiteral("kokuban_template/templates/v4/%1/%2.png").arg(row.type).arg(colorFiles[c]));
            EXPECT_EQ(t.GetBackImageUrl(TKokubanColor(c)), "");
        }
        const QStringList mamezu = QString(row.mamezu).split(u',');
        EXPECT_TRUE(t.MamezuExists());
        EXPECT_EQ(t.MamezuLeft(), mamezu[0].toInt());
        EXPECT_EQ(t.MamezuTop(), mamezu[1].toInt());
        EXPECT_EQ(t.MamezuWidth(), mamezu[2].toInt());
        EXPECT_EQ(t.MamezuHeight(), mamezu[3].toInt());

        const QStringList fields = QString::fromUtf8(row.fields).split(QString::fromUtf8(" · "));
        // Stops the test on a wrong count, because the loop below would otherwise ask for
        // positions that do not exist.
        ASSERT_EQ(t.FieldCount(), fields.size());
        for (int i = 0; i < fields.size(); ++i) {
            SCOPED_TRACE(fields[i].toStdString());
            const QRegularExpressionMatch m = fieldPattern.match(fields[i]);
            // Without a match the captures are empty and toInt would turn them into zeros, so a
            // mistyped row has to stop the test here instead of giving misleading differences.
            ASSERT_TRUE(m.hasMatch());
            const TKokubanField& f = t.GetField(i);
            // The indexes must rise strictly. Equal ones would fall back on document order and
            // hide a mistake in the numbering.
            if (i > 0) {
                EXPECT_LT(t.GetField(i - 1).FieldIndex(), f.FieldIndex());
            }
            EXPECT_EQ(f.FieldName(), m.captured(1));
            EXPECT_EQ(f.FieldTitle(), m.captured(2));
            EXPECT_EQ(f.FieldType(), TKokubanField::StrToFieldType(m.captured(3)));
            // Converting back to text catches a misspelt type in the table. The check before it
            // would let one pass for a text field, since unknown names also become text.
            EXPECT_EQ(TKokubanField::FieldTypeString(f.FieldType()), m.captured(3));
            EXPECT_EQ(f.FieldValue(), "");

            // Group 4 is filled just when the row has a "title … ; value" part. Such a field has
            // two entries with the title first, so the value moves from position 0 to 1.
            const bool hasTitle = m.capturedLength(4) > 0;
            ASSERT_EQ(f.EntryCount(), hasTitle ? 2 : 1);
            EXPECT_EQ(f.IsEditableTitle(), hasTitle);
            if (hasTitle) {
                const TKokubanEntry& title = f.GetEntry(0);
                EXPECT_EQ(title.EntryType, TKokubanEntryType::ketTitle);
                EXPECT_TRUE(title.Editable);
                ExpectBox(title, m, 4);
                // Of the title boxes only that of "locate" takes several lines.
                EXPECT_EQ(title.MlutiLine, f.FieldName() == "locate");
                EXPECT_EQ(title.HorzAlign, TKokubanHorzAlign::khalLeft);
                EXPECT_EQ(title.VertAlign, TKokubanVertAlign::kvalCenter);
                EXPECT_FALSE(title.AdjustWidthByDate);
            }
            const TKokubanEntry& value = f.GetEntry(hasTitle ? 1 : 0);
            // Holds text such as " h=left v=bottom adjust fixed". An alignment that is not named
            // means left and centre, the same defaults the parser uses, so "h=left" and "v=center"
            // in the table merely spell them out.
            const QString flags = m.captured(16);
            EXPECT_EQ(value.EntryType, TKokubanEntryType::ketValue);
            ExpectBox(value, m, 10);
            EXPECT_EQ(value.Editable, !flags.contains("fixed"));
            EXPECT_EQ(value.AdjustWidthByDate, flags.contains("adjust"));
            // In the built-in templates the date is the one field whose value stays on a single
            // line.
            EXPECT_EQ(value.MlutiLine, f.FieldType() != TKokubanFieldType::kftDate);
            const TKokubanHorzAlign horz = flags.contains("h=right")    ? TKokubanHorzAlign::khalRight
                                           : flags.contains("h=center") ? TKokubanHorzAlign::khalCenter
                                                                        : TKokubanHorzAlign::khalLeft;
            const TKokubanVertAlign vert = flags.contains("v=bottom") ? TKokubanVertAlign::kvalBottom
                                           : flags.contains("v=top")  ? TKokubanVertAlign::kvalTop
                                                                      : TKokubanVertAlign::kvalCenter;
            EXPECT_EQ(value.HorzAlign, horz);
            EXPECT_EQ(value.VertAlign, vert);
        }
    }
    // The built-in types end at 13. The isolated home holds no download either, so type 14 has
    // nothing to be built from.
    EXPECT_THROW(TKokubanTmpl(14), EKokubanTmplError);
}

// Before a check has run, a downloaded file is used whenever it exists, so a broken one makes the
// constructor fail. After a check, types 0 to 13 use the download just when it can be read and its
// version is at least the built-in 3: versions 1 and 2 lose, 3 and 4 win. Types from 14 on have no
// built-in template and ignore the check.
TEST(KokubanTmpl, BuiltInOrDownloadedTemplate) {
    // downloaded: 0 none, -1 a broken file, else its version (version 1 has no
    // "version" attribute).
    struct Case {
        const char* name;
        int32_t type;
        int downloaded;
        bool checked; // CheckUseInnerTmpl has run
        // BuiltIn is recognised by an empty folder path and version 3, Downloaded by the type's
        // folder and the marker field, Fails by EKokubanTmplError.
        enum { BuiltIn, Downloaded, Fails } expect;
    };
    const Case cases[] = {
        {"fresh process, nothing downloaded", 3, 0, false, Case::BuiltIn},
        {"fresh process, downloaded wins whatever its version", 3, 1, false, Case::Downloaded},
        {"fresh process, broken download", 3, -1, false, Case::Fails},
        {"checked, nothing downloaded", 3, 0, true, Case::BuiltIn},
        {"checked, older download is ignored", 3, 2, true, Case::BuiltIn},
        {"checked, download without version is ignored", 3, 1, true, Case::BuiltIn},
        {"checked, same version replaces", 3, 3, true, Case::Downloaded},
        {"checked, newer version replaces", 0, 4, true, Case::Downloaded},
        {"checked, broken download keeps the built-in", 13, -1, true, Case::BuiltIn},
        {"type 14 and higher only downloaded", 14, 1, true, Case::Downloaded},
        {"type 14 and higher without download", 20, 0, true, Case::Fails},
        {"type 14 and higher, fresh process", 20, 2, false, Case::Downloaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so a file written for one case cannot decide the next. The
        // choice is process-wide and not part of the home, which is why it needs its own reset.
        IsolatedHome home;
        TKokubanTmpl::ResetUseInnerTmplForTesting();
        if (c.downloaded > 0)
            WriteDownloadedTmpl(c.type, DownloadedXml(c.type, c.downloaded));
        else if (c.downloaded < 0)
            WriteDownloadedTmpl(c.type, "<kokubanTmpl type=");
        // Comes after the download is written and before the template is built: the check compares
        // the files present at that moment, and the constructor then follows its result.
        if (c.checked)
            TKokubanTmpl::CheckUseInnerTmpl();

        if (c.expect == Case::Fails) {
            EXPECT_THROW(TKokubanTmpl{c.type}, EKokubanTmplError);
            continue;
        }
        const TKokubanTmpl t(c.type);
        EXPECT_EQ(t.KokubanType(), c.type);
        if (c.expect == Case::Downloaded) {
            EXPECT_EQ(t.FolderPath(), GetKokubanTmplTypeFolder(c.type));
            EXPECT_EQ(t.GetField(0).FieldName(), "downloaded");
        } else {
            EXPECT_TRUE(t.FolderPath().isEmpty());
            EXPECT_EQ(t.TmplVersion(), 3);
        }
    }
    // Leaves later tests in the state of a fresh process, since the last case to run a check would
    // otherwise affect them.
    TKokubanTmpl::ResetUseInnerTmplForTesting();
}

// One bad download must not stop the check. The document is well formed but its type is missing,
// so the conversion error is caught, reported in one debug line, and the built-in template stays
// in use even though the file claims version 9.
TEST(KokubanTmpl, CheckUseInnerTmplReportsABrokenDownload) {
    IsolatedHome home;
    TKokubanTmpl::ResetUseInnerTmplForTesting();
    WriteDownloadedTmpl(5, "<kokubanTmpl version=\"9\"/>"); // no type
    QStringList debugLines;
    SetDebugOutputHandler([&](const QString& line) { debugLines << line; });
    TKokubanTmpl::CheckUseInnerTmpl();
    // The handler refers to a local list, so it is removed before the first assertion that can
    // leave the test. A later debug line would otherwise write to a list that is gone.
    SetDebugOutputHandler({});
    ASSERT_EQ(debugLines.size(), 1);
    // Compares just the beginning, up to the start of the conversion message. That part must name
    // the exception class, the place and the type.
    EXPECT_TRUE(debugLines[0].startsWith(
        "EVariantTypeCastError is raised in TKokubanTmpl.CheckUseInnerTmpl. (type=5; Could not convert"))
        << debugLines[0].toStdString();
    EXPECT_TRUE(TKokubanTmpl(5).FolderPath().isEmpty());
    TKokubanTmpl::ResetUseInnerTmplForTesting();
}

// A type is listed when its folder name is a plain type number and holds a file template.xml. A
// missing template folder gives an empty list and no error.
TEST(KokubanTmpl, DownloadedTypesAndPaths) {
    IsolatedHome home;
    EXPECT_TRUE(TKokubanTmpl::ListupDownloadedTmpls().empty()); // no template folder yet
    const QString root = GetKokubanTmplsFolder();
    EXPECT_EQ(GetKokubanTmplTypeFolder(15), root + "/15");
    EXPECT_EQ(GetKokubanTmplXmlPath(15), root + "/15/template.xml");

    // Only "15" and "3" qualify. The others have leading zeros, a minus sign, letters, or a number
    // beyond 32 bits. The content <k/> has no type and would not load as a template, so listing
    // evidently goes by names and does not parse the files.
    for (const char* name : {"15", "3", "007", "-1", "abc", "4x", "99999999999"}) {
        QDir().mkpath(root + "/" + name);
        testsupport::WriteFileBytes(root + "/" + name + "/template.xml", "<k/>");
    }
    QDir().mkpath(root + "/7");              // no template.xml
    QDir().mkpath(root + "/8/template.xml"); // a folder, not a file
    testsupport::WriteFileBytes(root + "/9", "a file named like a type");
    // The result is in numeric order, though 15 was created before 3.
    EXPECT_EQ(TKokubanTmpl::ListupDownloadedTmpls(), (TKokubanTypes{3, 15}));
}

// The large picture has no suffix, the middle one "_m" and the small one "_s". As in the XML,
// kcGreen goes by the name "black", which keeps it apart from "jetBlack".
TEST(KokubanTmpl, PictureFileNames) {
    struct Case {
        TKokubanColor color;
        TKokubanImageSize size;
        const char* name;
    };
    const Case cases[] = {
        {TKokubanColor::kcGreen, TKokubanImageSize::kisLarge, "black.jpg"},
        {TKokubanColor::kcWhite, TKokubanImageSize::kisMiddle, "white_m.jpg"},
        {TKokubanColor::kcJetBlack, TKokubanImageSize::kisSmall, "jetBlack_s.jpg"},
        {TKokubanColor::kcJetBlack, TKokubanImageSize::kisLarge, "jetBlack.jpg"},
        {TKokubanColor::kcYellow, TKokubanImageSize::kisMiddle, "yellow_m.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetKokubanTmplImageFileName(c.color, c.size), c.name);
}

// Covers where a board picture comes from: a file in the type's folder, the built-in drawing for
// types 0 to 13, or an empty image when neither exists. Built-in pictures are 500 by 375 for large
// and middle and 200 by 150 for small.
TEST(KokubanTmpl, BoardPictures) {
    IsolatedHome home;
    TKokubanTmpl::ResetUseInnerTmplForTesting();
    const auto put = [](int32_t type, const char* name, const QByteArray& bytes) {
        QDir().mkpath(GetKokubanTmplTypeFolder(type));
        testsupport::WriteFileBytes(GetKokubanTmplTypeFolder(type) + "/" + name, bytes);
    };
    // Every readable file has dimensions of its own, so the size of the returned picture shows
    // which file was loaded.
    put(3, "white_m.jpg", Flat(30, 20, 3, 255));
    put(3, "jetBlack_s.jpg", Flat(31, 21, 3, 255));
    put(3, "black.jpg", "not a picture");
    put(20, "yellow_m.jpg", Flat(32, 22, 3, 255));
    put(20, "white.jpg", Flat(33, 23, 3, 255));

    using K = TKokubanColor;
    using S = TKokubanImageSize;
    struct Case {
        bool checked; // CheckUseInnerTmpl has run (no template.xml: built-in types use their own)
        int32_t type;
        TKokubanColor color;
        TKokubanImageSize size;
        int width; // 0: no picture, -1: fails
        int height;
    };
    // The lookup is per colour and size. A folder that lacks the wanted file does not lend another
    // size: type 3 falls back to the built-in picture, type 20 to an empty one. After a check,
    // type 3 has no template.xml to win with, so its folder is ignored and even the broken
    // black.jpg does no harm.
    const Case cases[] = {
        {false, 5, K::kcGreen, S::kisMiddle, 500, 375}, // no folder: the built-in picture
        {false, 5, K::kcGreen, S::kisLarge, 500, 375},
        {false, 5, K::kcYellow, S::kisSmall, 200, 150},
        {false, 3, K::kcWhite, S::kisMiddle, 30, 20}, // the folder's picture wins
        {false, 3, K::kcJetBlack, S::kisSmall, 31, 21},
        {false, 3, K::kcJetBlack, S::kisLarge, 500, 375}, // none for that size
        {false, 3, K::kcGreen, S::kisLarge, -1, -1},      // a broken file raises
        {false, 20, K::kcYellow, S::kisMiddle, 32, 22},
        {false, 20, K::kcWhite, S::kisLarge, 33, 23},
        {false, 20, K::kcGreen, S::kisMiddle, 0, 0},
        {false, 21, K::kcGreen, S::kisMiddle, 0, 0},
        {true, 3, K::kcWhite, S::kisMiddle, 500, 375},
        {true, 3, K::kcGreen, S::kisLarge, 500, 375},
        {true, 13, K::kcWhite, S::kisSmall, 200, 150},
        {true, 20, K::kcYellow, S::kisMiddle, 32, 22}, // types 14 and higher are never built in
        {true, 14, K::kcGreen, S::kisSmall, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " colour " << int(c.color) << " size "
                                        << int(c.size) << (c.checked ? " checked" : ""));
        // The cases alternate between both states within one home, so each sets its own state
        // first instead of relying on the one before.
        if (c.checked)
            TKokubanTmpl::CheckUseInnerTmpl();
        else
            TKokubanTmpl::ResetUseInnerTmplForTesting();
        // Wrapped in a lambda so that the call happens inside EXPECT_THROW for the broken file and
        // in plain code for the rest.
        const auto get = [&] {
            switch (c.size) {
            case S::kisLarge:
                return TKokubanTmpl::GetKokubanLargeImage(c.type, c.color);
            case S::kisMiddle:
                return TKokubanTmpl::GetKokubanMiddleImage(c.type, c.color);
            default:
                return TKokubanTmpl::GetKokubanSmallImage(c.type, c.color);
            }
        };
        // A file that exists but cannot be decoded raises, and the built-in picture does not
        // silently take its place.
        if (c.width < 0) {
            EXPECT_THROW(get(), EInvalidGraphic);
            continue;
        }
        const QImage picture = get();
        EXPECT_EQ(picture.isNull(), c.width == 0);
        EXPECT_EQ(picture.width(), c.width);
        EXPECT_EQ(picture.height(), c.height);
    }
    TKokubanTmpl::ResetUseInnerTmplForTesting();

    // The template's own type.
    EXPECT_EQ(TKokubanTmpl(5).CreateKokubanSmallImage(TKokubanColor::kcGreen).size(), QSize(200, 150));
    // The instance methods follow the same lookup. Type 3 is built in here, having no
    // template.xml, yet its middle white picture still comes from the folder.
    EXPECT_EQ(TKokubanTmpl(3).CreateKokubanMiddleImage(TKokubanColor::kcWhite).size(), QSize(30, 20));
    EXPECT_EQ(TKokubanTmpl(7).CreateKokubanLargeImage(TKokubanColor::kcYellow).size(), QSize(500, 375));
}

// Averages sampled pixels of each built-in picture and compares them with the colour of the board,
// so pictures assigned to the wrong colour are noticed.
TEST(KokubanTmpl, BuiltInPicturesShowTheirColour) {
    IsolatedHome home;
    TKokubanTmpl::ResetUseInnerTmplForTesting();
    // The boards differ by enough to be told apart with a tolerance of 24. Green and jet black
    // separate in the green channel, 54 to 102 against 2 to 50; white and yellow separate in the
    // blue one, from 217 up against 60 to 108.
    const std::pair<TKokubanColor, QColor> boards[] = {
        {TKokubanColor::kcGreen, QColor(38, 78, 56)},
        {TKokubanColor::kcWhite, QColor(246, 246, 241)},
        {TKokubanColor::kcJetBlack, QColor(26, 26, 28)},
        {TKokubanColor::kcYellow, QColor(242, 212, 84)},
    };
    for (int32_t type = 0; type < InnerKokubanTypeCount; ++type) {
        for (const auto& [color, expected] : boards) {
            SCOPED_TRACE(testing::Message() << "type " << type << " colour " << int(color));
            for (const QImage& picture : {TKokubanTmpl::GetKokubanMiddleImage(type, color),
                                          TKokubanTmpl::GetKokubanSmallImage(type, color)}) {
                // An empty picture would yield no samples, and the averages below would divide
                // zero by zero.
                ASSERT_FALSE(picture.isNull());
                // The board's colour dominates the thin lines of the boxes.
                double red = 0, green = 0, blue = 0, pixels = 0;
                // Takes one pixel in 16, every fourth in both directions. For 500 by 375 that is
                // 125 times 94, or 11750 samples, plenty for an average and much quicker than
                // reading them all.
                for (int y = 1; y < picture.height(); y += 4) {
                    for (int x = 1; x < picture.width(); x += 4) {
                        const QColor pixel = picture.pixelColor(x, y);
                        red += pixel.red();
                        green += pixel.green();
                        blue += pixel.blue();
                        ++pixels;
                    }
                }
                EXPECT_NEAR(red / pixels, expected.red(), 24);
                EXPECT_NEAR(green / pixels, expected.green(), 24);
                EXPECT_NEAR(blue / pixels, expected.blue(), 24);
            }
        }
    }
    // The background resources have exactly the size of the board, 1002 by 752, so box coordinates
    // apply to them without scaling. Their names have no suffix, so the format is given
    // explicitly.
    for (const char* name : {"KOKUBAN_BACK_G", "KOKUBAN_BACK_W", "KOKUBAN_BACK_B", "KOKUBAN_BACK_Y"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(QImage(QStringLiteral(":/") + name, "PNG").size(), QSize(1002, 752));
    }
}

// The list stays ascending and free of duplicates whichever way numbers are added.
TEST(KokubanTypeList, SortedWithoutDuplicates) {
    TKokubanTypeList list;
    list.Add(7);
    list.Add(7);
    EXPECT_EQ(list.AllTypes(), (TKokubanTypes{7}));
    list.Clear();
    for (const int32_t t : {9, 2, 5})
        list.Add(t);
    EXPECT_EQ(list.AllTypes(), (TKokubanTypes{2, 5, 9}));
    // The block is unsorted, repeats 1 within itself and repeats 5 from the list. Each must appear
    // once, and the negative number sorts to the front, because the list puts no limit on the
    // range of types.
    list.AddTypes({5, 1, 100, 1, -3});
    EXPECT_EQ(list.AllTypes(), (TKokubanTypes{-3, 1, 2, 5, 9, 100}));
    EXPECT_TRUE(list.HasKokubanType(100));
    EXPECT_FALSE(list.HasKokubanType(3));
    list.Clear();
    EXPECT_TRUE(list.AllTypes().empty());
    EXPECT_FALSE(list.HasKokubanType(2));
}

// Four threads add overlapping numbers to one list. The end result must equal the same numbers
// collected by a single thread, so a lost, doubled or misplaced entry shows up.
TEST(KokubanTypeList, ConcurrentAdds) {
    TKokubanTypeList list;
    constexpr int Threads = 4;
    constexpr int PerThread = 2000;
    std::vector<std::thread> threads;
    for (int k = 0; k < Threads; ++k) {
        // k is captured by value because the loop goes on changing it while the threads run; the
        // list is captured by reference because sharing it is the point.
        threads.emplace_back([&list, k] {
            // Overlapping ranges, half added one by one, half in blocks.
            for (int i = 0; i < PerThread; i += 2) {
                list.Add(int32_t((i * 7 + k * 500) % 3000));
                list.AddTypes({int32_t((i * 11 + k * 300) % 3000), int32_t(i % 3000)});
                // This thread added the number in the line before and nobody removes any, so it
                // must be found whatever the other threads are inserting at that moment.
                EXPECT_TRUE(list.HasKokubanType(int32_t(i % 3000)));
            }
        });
    }
    // The threads must have finished before the list is compared, and a std::thread destroyed
    // without being joined would end the program.
    for (std::thread& t : threads)
        t.join();

    // Repeats the formulas of the threads. Change one and the other has to follow, or the
    // comparison fails without any fault in the list.
    std::vector<int32_t> expected;
    for (int k = 0; k < Threads; ++k) {
        for (int i = 0; i < PerThread; i += 2) {
            for (const int v : {(i * 7 + k * 500) % 3000, (i * 11 + k * 300) % 3000, i % 3000})
                expected.push_back(v);
        }
    }
    // unique drops only neighbouring equal values, so the numbers have to be sorted first.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(list.AllTypes(), expected);
}

} // namespace
