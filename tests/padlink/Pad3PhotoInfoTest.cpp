/*
 * Checks how TPad3ImageCache::ReadPhotoInfo turns the XML in a photo's APP7 data into a
 * TPad3PhotoInfo and a TKoujiInfoItem. Document builds a complete XML text around a kokuban
 * fragment, and Read runs the reader on it and gathers the result, both outputs and the version
 * flag in one TRead. The first three tests look at what a successful read yields: fields, tags,
 * flags, cleaned texts and field kinds. The last one varies the document case by case and checks
 * which result follows and what is logged.
 */
#include "padlink/UnitPad3ImageCache.h"

#include "album/UnitKoujiInfo.h"

#include "PadlinkTestLog.h"

#include <gtest/gtest.h>

namespace {

using TResult = TPad3ImageCache::TPhotoInfoResult;

// Photo information around the given kokuban element content. Line breaks and
// tabs in attributes are written as character references, as a writer must
// for them to survive.
QByteArray Document(const QString& kokuban, const QString& rootAttributes = {},
                    const QString& createdAt = QStringLiteral("2020-04-01 09:30")) {
    // kokuban lands inside the still open start tag of that element, so it must begin with any
    // further attributes and then the closing bracket. rootAttributes needs a leading space for
    // the same reason. The single arg() call fills all three places in one pass, so a percent sign
    // and digit within a value are not replaced again.
    return QStringLiteral("<TarvisolConnectPhotoInfo%1>"
                          "<device versionCode=\"601\" model=\"KYT34\"/>"
                          "<kouji name=\"第1&#13;&#10;工事\" company=\"試験&#10;建設\" "
                          "calsReferenceNumber=\"7\" createdAt=\"%2\"/>"
                          "<kokuban templateVersion=\"2\" templateRevision=\"5\" templateId=\"3\"%3</kokuban>"
                          "</TarvisolConnectPhotoInfo>")
        .arg(rootAttributes, createdAt, kokuban)
        .toUtf8();
}

// Index 2 stands before index 0 and one element is not named "_", so a test can see that the
// result is sorted by index and that the odd element is left out: two fields, not three. The lone
// carriage return in a title disappears, while the lone line feed in a value comes back as a CR LF
// pair.
const QString Fields = QStringLiteral(
    "<fields>"
    "<_ index=\"2\" type=\"text\" fieldname=\"測点\" fieldtitle=\"測&#13;点\" value=\"No.1&#10;上\"/>"
    "<_ index=\"0\" type=\"KOUJINAME\" fieldname=\"工事名\" fieldtitle=\"工事名\" value=\"第1工事\"/>"
    "<skip index=\"9\" type=\"text\"/>"
    "</fields>");

// Item makes this move-only, so the tests keep the TRead and take references into it. Item is null
// unless Result is priItem.
struct TRead {
    TResult Result;
    TPad3PhotoInfo Info;
    std::unique_ptr<TKoujiInfoItem> Item;
    // Starts false, so a true value can only have come from the reader.
    bool NotSupported = false;
};

TRead Read(const QByteArray& app7) {
    TRead read;
    read.Result = TPad3ImageCache::ReadPhotoInfo(app7, read.Info, read.Item, read.NotSupported);
    return read;
}

class Pad3PhotoInfo : public ::testing::Test {
protected:
    padlinktest::ScopedLog FLog;
};

TEST_F(Pad3PhotoInfo, ReadsFieldsTagsAndFlags) {
    const TRead read =
        Read(Document(QStringLiteral(">") + Fields +
                      "<photoTagInfo><tag index=\"1\">大\t分類</tag><tag index=\"6\">写真\r\n題</tag>"
                      "<tag index=\"0\">零</tag><tag index=\"7\">七</tag><tag index=\"3\"/></photoTagInfo>"
                      "<isRepresentative>true</isRepresentative>"));
    // Has to stop the test on another result, because Item would be null and is dereferenced
    // below.
    ASSERT_EQ(read.Result, TResult::priItem);
    // The values are positional: after the created time come templateVersion 2, templateRevision 5
    // and templateId 3, then IsCals, false because the kokuban element has no dataType here.
    const TPad3PhotoInfo expected{
        601, "KYT34", "第1\r\n工事", "試験\r\n建設", 7, EncodeDateTime(2020, 4, 1, 9, 30), 2, 5, 3, false};
    EXPECT_EQ(read.Info, expected);
    const TKoujiInfoItem& item = *read.Item;
    EXPECT_EQ(item.ReferenceNumber(), 7);
    // Comes from templateId, which is why the three template numbers in Document all differ.
    EXPECT_EQ(item.KokubanType(), 3);
    EXPECT_FALSE(item.IsCals());
    EXPECT_TRUE(item.IsRepresentative());
    EXPECT_FALSE(item.IsFrequencyOfSubmission());
    const auto fields = item.GetAllFieldArray();
    ASSERT_EQ(fields.size(), 2u);
    // Index 0 comes first although it stands second in the document, and its type KOUJINAME is
    // matched without regard to letter case.
    EXPECT_EQ(fields[0]->FieldType(), TKokubanFieldType::kftKoujiName);
    EXPECT_EQ(fields[1]->FieldIndex(), 2);
    EXPECT_EQ(fields[1]->FieldName(), "測点");
    EXPECT_EQ(fields[1]->FieldTitle(), "測点");
    EXPECT_EQ(fields[1]->FieldValue(), "No.1\r\n上");
    EXPECT_EQ(item.KoujiName(), "第1工事");
    // Tags 1 to 6 give the six texts in order, without line breaks and tabs.
    const TOrganizeInfoTexts texts = item.OrganizeInfoTexts();
    // Tag n fills texts[n - 1], so tag 6 is found at texts[5]. Tags 0 and 7 lie outside the six
    // and do not fail the read; tag 3 is present but empty and gives an empty text.
    EXPECT_EQ(texts[0], "大分類");
    EXPECT_EQ(texts[2], "");
    EXPECT_EQ(texts[5], "写真題");
    EXPECT_FALSE(read.NotSupported);
}

TEST_F(Pad3PhotoInfo, ReadsOrganizeInformationOfPublicStandardPhotos) {
    // The fragment opens with an attribute, so dataType ends up on the kokuban element and sets
    // IsCals in both the photo information and the item.
    const TRead read = Read(Document(QStringLiteral(" dataType=\"CALS\">") + Fields +
                                     "<organizeInfo>"
                                     "<_ fieldname=\"工事名\" value=\"無視\"/>"
                                     "<_ fieldname=\"Kubun\" value=\"施工&#13;&#10;状況\"/>"
                                     "<_ fieldname=\"工種\" value=\"土&#9;工\"/>"
                                     "<_ fieldname=\"写真タイトル\" value=\"題&#13;&#10;名\"/>"
                                     "</organizeInfo>"
                                     "<isFrequencyOfSubmission>1</isFrequencyOfSubmission>"));
    ASSERT_EQ(read.Result, TResult::priItem);
    EXPECT_TRUE(read.Info.IsCals);
    const TKoujiInfoItem& item = *read.Item;
    EXPECT_TRUE(item.IsCals());
    EXPECT_TRUE(item.IsFrequencyOfSubmission());
    EXPECT_EQ(item.OrganizeInfoText(TOrganizeInfoType::oitKubun), "施工状況");
    EXPECT_EQ(item.OrganizeInfoText(TOrganizeInfoType::oitKoushu), "土工");
    // The photo title keeps its line break, whereas the other organize texts lose theirs and their
    // tabs.
    EXPECT_EQ(item.OrganizeInfoText(TOrganizeInfoType::oitPhotoTitle), "題\r\n名");
    EXPECT_EQ(item.OrganizeInfoText(TOrganizeInfoType::oitDaibunrui), "");
}

// Several names can share one kind, as koujiCompany and Company do. A type such as cals or an
// empty one gives kftText and does not fail the read.
TEST_F(Pad3PhotoInfo, FieldKindsByTypeName) {
    const struct {
        const char* Type;
        TKokubanFieldType Kind;
    } cases[] = {
        {"koujiName", TKokubanFieldType::kftKoujiName},
        {"albumName", TKokubanFieldType::kftAlbumName},
        {"koujiCompany", TKokubanFieldType::kftCompany},
        {"Company", TKokubanFieldType::kftCompany},
        {"date", TKokubanFieldType::kftDate},
        {"koujiComment", TKokubanFieldType::kftComment},
        {"comment", TKokubanFieldType::kftComment},
        {"cals", TKokubanFieldType::kftText},
        {"", TKokubanFieldType::kftText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Type);
        const TRead read = Read(Document(
            QStringLiteral(
                "><fields><_ index=\"4\" type=\"%1\" fieldname=\"f\" fieldtitle=\"t\" value=\"v\"/></fields>")
                .arg(QString::fromUtf8(c.Type))));
        ASSERT_EQ(read.Result, TResult::priItem);
        // The only field has index 4 yet sits at position 0: the index gives the order, and no
        // gaps are kept for absent ones.
        EXPECT_EQ(read.Item->GetAllFieldArray()[0]->FieldType(), c.Kind);
    }
}

TEST_F(Pad3PhotoInfo, TellsNoInformationFromInformationThatFails) {
    const QString ok = QStringLiteral(">") + Fields;
    // A replace() pattern must match Document's text exactly, or the case silently tests the
    // intact document. Replacing kokuban changes its start and end tags alike, so the XML stays
    // well-formed and the missing node is what fails. Version 1 is read, as is a document without
    // the attribute; 1.5 and 2 fail with NotSupported set, while a version that is no number fails
    // without it.
    struct Case {
        const char* Name;
        QByteArray App7;
        TResult Result;
        bool NotSupported;
        const char* Logged; // part of the log entry, when one is written
    } cases[] = {
        {"no APP7 data", {}, TResult::priNone, false, nullptr},
        {"another document", "<OtherInfo><device/></OtherInfo>", TResult::priNone, false, nullptr},
        {"element name in other letter case",
         Document(ok).replace("TarvisolConnectPhotoInfo", "tarvisolconnectphotoinfo"), TResult::priItem,
         false, nullptr},
        {"version 1", Document(ok, " version=\"1\""), TResult::priItem, false, nullptr},
        {"version 1.5", Document(ok, " version=\"1.5\""), TResult::priFailed, true,
         "ENotSupportPhotoInfoVersion raised : not support photoInfo version(1.50)."},
        {"version 2", Document(ok, " version=\"2\""), TResult::priFailed, true, "version(2.00)"},
        {"version not a number", Document(ok, " version=\"x\""), TResult::priFailed, false, "EConvertError"},
        {"no device", Document(ok).replace("<device versionCode=\"601\" model=\"KYT34\"/>", ""),
         TResult::priFailed, false, "device node not found."},
        {"no kouji", Document(ok).replace("<kouji ", "<other "), TResult::priFailed, false,
         "kouji node not found."},
        {"no kokuban", Document(ok).replace("kokuban", "board"), TResult::priFailed, false,
         "kokuban node not found."},
        {"no fields", Document(">"), TResult::priFailed, false, "fields node not found."},
        {"fields without children", Document("><fields/>"), TResult::priFailed, false,
         "fields node not found."},
        {"unknown organize name",
         Document(ok + "<organizeInfo><_ fieldname=\"foo\" value=\"x\"/></organizeInfo>"), TResult::priFailed,
         false, "unknown OrganizeString foo."},
        {"created time cut short", Document(ok, {}, "2020-04-01 9:3"), TResult::priFailed, false,
         "EConvertError"},
        {"created time not a date", Document(ok, {}, "2020-13-01 09:30"), TResult::priFailed, false,
         "EConvertError"},
        {"not well-formed", "<TarvisolConnectPhotoInfo><device>", TResult::priFailed, false,
         "not well-formed"},
        {"document type", "<!DOCTYPE x [<!ENTITY e \"e\">]><TarvisolConnectPhotoInfo/>", TResult::priFailed,
         false, "document type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Opened anew for each case, so that the entry count below covers this one read.
        padlinktest::ScopedLog log;
        const TRead read = Read(c.App7);
        EXPECT_EQ(read.Result, c.Result);
        EXPECT_EQ(read.Item != nullptr, c.Result == TResult::priItem);
        EXPECT_EQ(read.NotSupported, c.NotSupported);
        const QStringList entries = log.Entries("TPad3ImageCache");
        // A failure writes exactly one entry; priNone and priItem write none, so data without
        // photo information leaves no trace in the log.
        if (c.Logged) {
            ASSERT_EQ(entries.size(), 1);
            EXPECT_TRUE(entries[0].startsWith("CreateKoujiInfoItem failed. ("));
            EXPECT_TRUE(entries[0].contains(QString::fromUtf8(c.Logged))) << entries[0].toStdString();
        } else {
            EXPECT_TRUE(entries.isEmpty());
        }
    }
}

} // namespace
