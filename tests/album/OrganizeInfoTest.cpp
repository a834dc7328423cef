/*
 * Checks how organize information is read from XML and from the tablet's blackboard JSON. The XML
 * tests go through Load, which parses a literal and hands the document to
 * CreateOrganizeInfoFromXml. The JSON tests build a blackboard file with CalsBlackboardJson, turn
 * it into XML with CreateXmlFromJson or read it straight from a stream or file, and look at the
 * same accessors afterwards. Input that cannot be used ends in a null result, an exception, a
 * default value or a debug line, and the tests pin down which.
 */
#include "album/UnitOrganizeInfo.h"

#include "TestSupport.h"
#include "platform/DebugOutput.h"
#include "platform/Json.h"
#include "platform/Variants.h"

#include <QDomDocument>
#include <gtest/gtest.h>

namespace {

// A parse error is recorded with the XML text but does not stop the test, because EXPECT_TRUE lets
// the function go on. The document is a local and ends on return, while the tests keep using the
// returned object.
std::unique_ptr<TOrganizeInfo> Load(const QString& xml) {
    QDomDocument document;
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    return TOrganizeInfoUtils::CreateOrganizeInfoFromXml(&document);
}

// Catches the debug output for the lifetime of the object.
class DebugLines {
public:
    // The handler captures this, so the object must stay at its address for as long as the handler
    // is set.
    DebugLines() {
        SetDebugOutputHandler([this](const QString& line) { Lines << line; });
    }
    // An empty handler replaces the lambda, which would otherwise keep a pointer to a dead object.
    // A handler that was set earlier is not restored, so two of these objects cannot be nested.
    ~DebugLines() { SetDebugOutputHandler({}); }
    QStringList Lines;
};

// The type attribute is present in all rows, so an empty TypeText comes from the version and not
// from the input: version 3 yields "", version 4 yields "koujiName". A missing version counts as
// 0.
TEST(OrganizeInfo, VersionsAndDataTypes) {
    const QString entries =
        "<kokubanInfo><e index='0' name='工事名' title='工事名' value='K' type='koujiName'/>"
        "</kokubanInfo><organizeInfo><e name='kousyu' value='舗装工'/></organizeInfo>";
    // The name tells which element was read: "K" stands in the cals element and "N" in the normal
    // one. In the last row the data type "calsx" selects the normal element, which its document
    // does not have, so the name stays empty.
    struct Case {
        const char* what;
        QString xml;
        int32_t version;
        bool cals;
        QString koujiName; // from the data element that was read
        QString typeText;
    };
    const Case cases[] = {
        {"no version: types ignored", "<KoujiInfo dataType='cals'><cals>" + entries + "</cals></KoujiInfo>",
         0, true, "K", ""},
        {"version 3: types ignored", "<r version='3' dataType='cals'><cals>" + entries + "</cals></r>", 3,
         true, "K", ""},
        {"version 4 reads types", "<r version='4' dataType='cals'><cals>" + entries + "</cals></r>", 4, true,
         "K", "koujiName"},
        {"data type in capitals", "<r dataType='CALS'><normal/><cals>" + entries + "</cals></r>", 0, true,
         "K", ""},
        {"no data type: the normal element",
         "<r><cals>" + entries + "</cals><normal>" + QString(entries).replace("'K'", "'N'") + "</normal></r>",
         0, false, "N", ""},
        {"another data type", "<r dataType='calsx'><cals>" + entries + "</cals></r>", 0, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto info = Load(c.xml);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->Version(), c.version);
        EXPECT_EQ(info->IsCals(), c.cals);
        EXPECT_EQ(info->KoujiName(), c.koujiName);
        // An empty name marks the row in which nothing was read. There front() would be called on
        // an empty list.
        if (!c.koujiName.isEmpty()) {
            EXPECT_EQ(info->ListupKokubanInfos().front()->TypeText, c.typeText);
            EXPECT_EQ(info->OrganizeInfoTexts()[size_t(TOrganizeInfoType::oitKoushu)], "舗装工");
        }
    }
}

TEST(OrganizeInfo, ANewerVersionIsRefused) {
    try {
        Load("<r version='5' dataType='cals'><cals/></r>");
        // Reached only if nothing was thrown. Without this line a reader that accepts version 5
        // would pass the test unnoticed.
        ADD_FAILURE() << "version 5 read";
    } catch (const TOrganizeInfo::ENotSupportXml& e) {
        EXPECT_EQ(e.Message(), "not supported KoujiInfo Version=5");
        EXPECT_EQ(e.ClassName(), "ENotSupportXml");
    }
    // A root without children is not read at all.
    const auto empty = Load("<r version='9' referenceNumber='16'/>");
    EXPECT_EQ(empty->Version(), 0);
    EXPECT_EQ(empty->ReferenceNumber(), 0);
    EXPECT_EQ(TOrganizeInfoUtils::CreateOrganizeInfoFromXml(nullptr), nullptr);
}

// Entries with a repeated name or without a title are dropped, and of two equal names the first
// one read stays. 備考 comes first with index 5, so 測点, which has no index, gets 1, the number of
// entries held by then.
TEST(OrganizeInfo, RootAttributesAndBlackboardEntries) {
    const auto info = Load("<r referenceNumber='561' kokubanType='12' kokubanColor='2' dataType='cals'><cals>"
                           "<kokubanInfo>"
                           "<e index='5' name='備考' title='備考' value='b'/>"
                           "<e name='測点' title='測点' value='No.1'/>" // no index: the count so far
                           "<e index='2' name='工事名' title='工事名' value='K'/>"
                           "<e index='0' name='工事名' title='x' value='second'/>" // the same name again
                           "<e index='0' name='施工者' value='no title'/>"
                           "<e index='0' name='工種' title='工種' value='W'/>"
                           "</kokubanInfo></cals></r>");
    EXPECT_EQ(info->ReferenceNumber(), 561);
    EXPECT_EQ(info->KokubanType(), 12);
    EXPECT_EQ(info->KokubanColor(), 2);
    EXPECT_EQ(info->KoujiName(), "K");
    QStringList order;
    for (const auto* entry : info->ListupKokubanInfos())
        order << QString("%1:%2=%3").arg(entry->Index).arg(entry->Name, entry->Value);
    // The list is ordered by index and not by position in the XML: 工種 is read last but comes first
    // with index 0. Gaps such as the one between 2 and 5 remain.
    EXPECT_EQ(order, (QStringList{"0:工種=W", "1:測点=No.1", "2:工事名=K", "5:備考=b"}));

    // An empty kokubanInfo and missing root attributes are no error; the accessors give zeros and
    // empty texts.
    const auto defaults = Load("<r><normal><kokubanInfo/></normal></r>");
    EXPECT_EQ(defaults->ReferenceNumber(), 0);
    EXPECT_EQ(defaults->KoujiName(), "");
    EXPECT_EQ(defaults->KokubanInfoCount(), 0);
}

// An entry may use the Japanese or the Latin name, the latter in any of the letter cases shown,
// and a later entry for the same text replaces the earlier one: 種別 gives "first", then syubetu
// gives "second". The line breaks are written as character references because an XML parser turns
// literal ones in attributes into spaces.
TEST(OrganizeInfo, OrganizeTexts) {
    DebugLines debug;
    const auto info = Load("<r dataType='cals'><cals><organizeInfo>"
                           "<e name='Daibunrui' value='工事'/>"
                           "<e name='KUBUN' value='施工&#13;&#10;状況'/>"
                           "<e name='工種' value='舗&#9;装工'/>"
                           "<e name='種別' value='first'/>"
                           "<e name='syubetu' value='second'/>"
                           "<e name='工事名' value='skipped'/>"
                           "<e name='細目' value='unknown'/>"
                           "<e name='saibetu'/>"
                           "<e name='写真タイトル' value='着手前&#13;&#10;全景'/>"
                           "</organizeInfo></cals></r>");
    // Line breaks and tabs are taken out of the level texts, so 施工, CR LF, 状況 becomes 施工状況. Only
    // the picture title, the last of the six, keeps its line break. An entry without a value gives
    // an empty text.
    const TOrganizeInfoTexts expected{"工事", "施工状況", "舗装工", "second", "", "着手前\r\n全景"};
    EXPECT_EQ(info->OrganizeInfoTexts(), expected);
    EXPECT_EQ(info->OrganizeKaisouTexts(),
              (TOrganizeKaisouTexts{"工事", "施工状況", "舗装工", "second", ""}));
    // An unknown name is reported and skipped, and reading goes on: the picture title after it
    // still arrives. 工事名 is passed over without a report, hence exactly one line.
    EXPECT_EQ(debug.Lines, QStringList{"EInnerError raised. unknown OrganizeString 細目."});
}

// The words true and false count in any letter case, and a number is true when it is not zero,
// even with blanks around it, as in " 2 ". Other text raises an error, and so does an empty
// element.
TEST(OrganizeInfo, FlagsByTheVariantRule) {
    struct Case {
        const char* text; // nullptr: no element
        bool flag;
        bool raises = false;
    };
    const Case cases[] = {
        {nullptr, false}, {"true", true},       {"False", false},  {"TRUE", true},
        {"1", true},      {"0", false},         {"-1", true},      {" 2 ", true},
        {"0.0", false},   {"yes", false, true}, {"", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        // A null text leaves the element out and means false, whereas an empty text still produces
        // an element, which raises. The two must not be merged.
        const QString element =
            c.text ? QString("<isFrequencyOfSubmission>%1</isFrequencyOfSubmission>").arg(c.text) : QString();
        const QString xml =
            "<r><normal><isRepresentative>true</isRepresentative>" + element + "</normal></r>";
        if (c.raises) {
            EXPECT_THROW(Load(xml), EVariantTypeCastError);
            continue;
        }
        const auto info = Load(xml);
        EXPECT_TRUE(info->IsRepresentative());
        EXPECT_EQ(info->IsFrequencyOfSubmission(), c.flag);
    }
}

// The blackboard file of a public-standard photo folder, as the tablet keeps it.
QByteArray CalsBlackboardJson(const QString& koujiName, int version = 1, const char* dataType = "cals") {
    // The version 3 in here belongs to the data part. The version that decides whether the file is
    // accepted is the one in the root, set from the parameter further down.
    TJSONObject data;
    data.AddPair("version", 3)
        .AddPair("mKokubanVersion", 2)
        .AddPair("mKokubanType", 12)
        .AddPair("kokubanColor", 1);
    auto items = std::make_unique<TJSONArray>();
    // Index, key, title and value. The last value holds characters that have a meaning in XML, so
    // it comes back unchanged only if they are escaped on the way through the document.
    const std::tuple<int, QString, QString, QString> fields[] = {
        {0, "工事名", "工事名", koujiName},
        {1, "写真-大分類", "写真-大分類", "工事"},
        {2, "測点", "測点", "No.<1> & \"2\""},
    };
    for (const auto& [index, key, title, value] : fields) {
        auto item = std::make_unique<TJSONObject>();
        item->AddPair("ItemData2_Version", 1).AddPair("Index", index).AddPair("Key", key);
        item->AddPair("mTitle", title).AddPair("mTitleHAlign", 0).AddPair("mValue", value);
        items->Add(std::move(item));
    }
    data.AddPair("AllItemDatas", std::move(items));
    data.AddPair("calsReferenceNumber", 561);
    // The tree holds no more than a name. The six texts the tests expect come from
    // selectOrganizeInfo.
    auto tree = std::make_unique<TJSONObject>();
    tree->AddPair("name", koujiName);
    data.AddPair("organizeInfo", std::move(tree));
    auto select = std::make_unique<TJSONObject>();
    select->AddPair("daibunrui", "工事").AddPair("kubun", "施工状況").AddPair("kousyu", "舗装工");
    select->AddPair("syubetu", "").AddPair("saibetu", "").AddPair("pictureTitle", "着手前");
    data.AddPair("selectOrganizeInfo", std::move(select));
    data.AddPair("isRepresentative", true);

    TJSONObject root;
    root.AddPair("version", version);
    // Null leaves the member out, while "" writes an empty one. The data type test uses both.
    if (dataType)
        root.AddPair("dataType", dataType);
    // data lives on the stack, so the root is given a clone. The other parts were allocated on
    // their own and are moved in.
    root.AddPair("data", data.Clone());
    return root.ToJSON().toUtf8();
}

TEST(OrganizeInfoUtils, TheTabletsBlackboardJsonBecomesOrganizeInformation) {
    const QByteArray json = CalsBlackboardJson("第1工区\r\n舗装");
    // The JSON may sit inside a larger stream, as in a photo's segment.
    rtl::TMemoryStream stream;
    // Offset 4 skips "head" and the length stops before "tail". A reader that ignored either bound
    // would meet text that is not JSON.
    stream.WriteBuffer(QByteArray("head") + json + "tail");
    const auto info = TOrganizeInfoUtils::CreateOrganizeInfoFromStream(stream, 4, json.size());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Version(), 1);
    EXPECT_TRUE(info->IsCals());
    EXPECT_EQ(info->ReferenceNumber(), 561);
    EXPECT_EQ(info->KokubanType(), 12);
    EXPECT_EQ(info->KokubanColor(), 1);
    EXPECT_EQ(info->KoujiName(), "第1工区\r\n舗装");
    const auto entries = info->ListupKokubanInfos();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2]->Name, "測点");
    EXPECT_EQ(entries[2]->Value, "No.<1> & \"2\"");
    EXPECT_EQ(info->OrganizeInfoTexts(),
              (TOrganizeInfoTexts{"工事", "施工状況", "舗装工", "", "", "着手前"}));
    EXPECT_TRUE(info->IsRepresentative());
    EXPECT_FALSE(info->IsFrequencyOfSubmission());

    // A blackboard file of a newer version is refused as the XML is.
    EXPECT_THROW(TOrganizeInfoUtils::CreateOrganizeInfoFromXml(
                     TOrganizeInfoUtils::CreateXmlFromJson(CalsBlackboardJson("K", 5)).get()),
                 TOrganizeInfo::ENotSupportXml);
}

// Only "cals", in either letter case, makes the information CALS. Another, empty or missing type
// gives false without losing the board's contents.
TEST(OrganizeInfoUtils, TheDataTypeOfTheBlackboardJsonDecidesCals) {
    struct Case {
        const char* dataType; // nullptr: no member
        bool cals;
    };
    const Case cases[] = {{"cals", true}, {"CALS", true}, {"normal", false}, {nullptr, false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataType ? c.dataType : "(none)");
        const auto info = TOrganizeInfoUtils::CreateOrganizeInfoFromXml(
            TOrganizeInfoUtils::CreateXmlFromJson(CalsBlackboardJson("工区", 1, c.dataType)).get());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->IsCals(), c.cals);
        // Either way the board's entries and texts are read.
        EXPECT_EQ(info->KoujiName(), "工区");
        EXPECT_EQ(info->OrganizeInfoTexts()[size_t(TOrganizeInfoType::oitKoushu)], "舗装工");
        EXPECT_TRUE(info->IsRepresentative());
    }
}

TEST(OrganizeInfoUtils, NoDocumentWithoutBlackboardJson) {
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.File("KokubanData.json"), CalsBlackboardJson("工区"));
    const auto document = TOrganizeInfoUtils::LoadXmlFromFile(dir.File("KokubanData.json"));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(TOrganizeInfoUtils::CreateOrganizeInfoFromXml(document.get())->KoujiName(), "工区");

    EXPECT_EQ(TOrganizeInfoUtils::LoadXmlFromFile(dir.File("missing.json")), nullptr);
    // In order: nothing at all, no JSON, an array as root, a root without data, and data that is
    // an array instead of an object. Each gives null and no exception, by the text as well as by
    // the stream.
    const QByteArray texts[] = {"", "not json", "[1,2]", "{\"version\":1}", "{\"data\":[]}"};
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(TOrganizeInfoUtils::CreateXmlFromJson(text), nullptr);
        rtl::TMemoryStream stream;
        stream.WriteBuffer(text);
        EXPECT_EQ(TOrganizeInfoUtils::CreateOrganizeInfoFromStream(stream, 0, text.size()), nullptr);
    }
}

} // namespace
