/*
 * Builds small JPEGs with photo information XML inside and checks the item that Pad2KoujiData
 * reads from them. ItemOf passes the bytes through a memory stream, and FieldsOf flattens the
 * item's fields to strings, so that order, type, name, title and value are compared in one go.
 * Photos without such information give a null item, while information that is present but unusable
 * raises an exception. Further tests cover the recognition of data file names and the search for a
 * camera folder below DCIM on a simulated tablet.
 */
#include "padlink/UnitPad2KoujiData.h"

#include "album/UnitKoujiInfo.h"
#include "album/UnitOrganizeInfo.h"

#include "PhotoSamples.h"
#include "standins/TabletAppSimulator.h"

#include <gtest/gtest.h>

namespace {

using phototest::Photo;

// Returns null when the photo carries no kouji information; errors in the information pass through
// to the caller as exceptions.
std::unique_ptr<TKoujiInfoItem> ItemOf(const QByteArray& jpeg) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(jpeg);
    // Writing leaves the position at the end of the data, so it goes back to the start before the
    // photo is read.
    stream.SetPosition(0);
    return Pad2KoujiData::CreateKoujiInfoItem(stream);
}

// "index:kind:name:title:value" of every field in field order.
QStringList FieldsOf(const TKoujiInfoItem& item) {
    QStringList fields;
    // The three texts go into a single arg call, which fills its places in one pass, so a text
    // containing something like %4 is not itself replaced.
    for (const TKoujiInfoField* field : item.GetAllFieldArray())
        fields << QString("%1:%2:%3:%4:%5")
                      .arg(field->FieldIndex())
                      .arg(TKokubanField::FieldTypeString(field->FieldType()))
                      .arg(field->FieldName(), field->FieldTitle(), field->FieldValue());
    return fields;
}

TEST(Pad2PhotoInformation, FieldFormOfTheFirstVersion) {
    // In this form the element's name is the field's name and there is no index attribute. The
    // comment is written first but comes last with index 20, and locate drops out through
    // use="false", so observer gets index 2. A missing use attribute and use="1" both keep the
    // field, and the blanks around the first value are trimmed.
    const auto item = ItemOf(Photo("<KoujiInfo kokubanType=\"4\">"
                                   "<comment title=\"備考\" value=\"c\"/>"
                                   "<Name title=\"工事名\" value=\" 第1工事 \"/>"
                                   "<kind title=\"工種\" value=\"舗装\" use=\"true\"/>"
                                   "<locate title=\"測点\" value=\"No.1\" use=\"false\"/>"
                                   "<observer title=\"立会\" value=\"A\" use=\"1\"/>"
                                   "</KoujiInfo>",
                                   128, true, "2024:03:01 09:30:00"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(FieldsOf(*item), QStringList({"0:koujiName:Name:工事名:第1工事", "1:albumName:kind:工種:舗装",
                                            "2:text:observer:立会:A", "20:comment:comment:備考:c"}));
    EXPECT_EQ(item->KokubanType(), 4);
    EXPECT_FALSE(item->IsCals());
    EXPECT_EQ(item->ExifDate(), EncodeDateTime(2024, 3, 1, 9, 30, 0));
    // Here the third name is the value of observer, the field with index 2.
    EXPECT_EQ(item->ThirdName(), "A");
}

TEST(Pad2PhotoInformation, FieldFormOfLaterVersions) {
    // Name, type and index come from attributes here, not from the element names a and b. The
    // fields are written with index 3 before 1 and must come out sorted. The root element and its
    // Version attribute are also accepted in this letter case.
    const auto item = ItemOf(
        Photo("<koujiinfo Version=\"2\">"
              "<a fieldName=\"工事名\" fieldType=\"koujiName\" fieldIndex=\"3\" title=\"T\" value=\"K\"/>"
              "<b fieldName=\"x\" fieldType=\"date\" fieldIndex=\"1\" title=\"日付\" value=\"2024/3/1\"/>"
              "</koujiinfo>"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(FieldsOf(*item), QStringList({"1:date:x:日付:2024/3/1", "3:koujiName:工事名:T:K"}));
    // The XML has no kokubanType, which reads as -1.
    EXPECT_EQ(item->KokubanType(), -1);
}

// The fields stand in kokubanInfo and are sorted by index again. Where an item has no type
// attribute, its name decides: 工事名 becomes koujiName and 備考 becomes comment. The kubun text comes
// from the separate organizeInfo list.
TEST(Pad2PhotoInformation, OrganizeInformationOfPublicStandardPhotos) {
    const auto item =
        ItemOf(Photo("<KoujiInfo version=\"4\" dataType=\"CALS\" referenceNumber=\"5\" kokubanType=\"20\">"
                     "<cals><kokubanInfo>"
                     "<item index=\"1\" name=\"工事名\" title=\"工事名\" value=\"第2工事\"/>"
                     "<item index=\"0\" name=\"測点\" title=\"測点\" value=\"No.3\" type=\"text\"/>"
                     "<item index=\"2\" name=\"備考\" title=\"備考\" value=\"b\"/>"
                     "</kokubanInfo><organizeInfo><item name=\"kubun\" value=\"施工状況\"/></organizeInfo>"
                     "<isRepresentative>true</isRepresentative></cals></KoujiInfo>"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(FieldsOf(*item), QStringList({"0:text:測点:測点:No.3", "1:koujiName:工事名:工事名:第2工事",
                                            "2:comment:備考:備考:b"}));
    EXPECT_TRUE(item->IsCals());
    EXPECT_EQ(item->ReferenceNumber(), 5);
    EXPECT_EQ(item->KokubanType(), 20);
    EXPECT_TRUE(item->IsRepresentative());
    EXPECT_EQ(item->OrganizeInfoText(TOrganizeInfoType::oitKubun), "施工状況");
}

TEST(Pad2PhotoInformation, PhotosWithoutInformationAndBrokenOnes) {
    // Null in three ways: a JPEG without XML, XML with another root element, and bytes that are no
    // JPEG.
    EXPECT_EQ(ItemOf(Photo({})), nullptr);
    EXPECT_EQ(ItemOf(Photo("<TarvisolConnectPhotoInfo/>")), nullptr);
    EXPECT_EQ(ItemOf("not a JPEG"), nullptr);
    // Message is a part to be found in the exception's text, not the full text.
    const struct {
        const char* Name;
        QByteArray App7;
        const char* Message;
    } failures[] = {
        {"no fields", "<KoujiInfo/>", "not kouji image."},
        {"every field unused", "<KoujiInfo><name title=\"t\" value=\"v\" use=\"false\"/></KoujiInfo>",
         "not kouji image."},
        {"not well-formed", "<KoujiInfo><name>", "not well-formed"},
        {"document type", "<!DOCTYPE KoujiInfo [<!ENTITY e \"x\">]><KoujiInfo/>", "document type"},
        {"version not a number", "<KoujiInfo version=\"x\"><name title=\"t\" value=\"v\"/></KoujiInfo>",
         "not a valid integer"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.Name);
        try {
            ItemOf(Photo(f.App7));
            // Reached when nothing was thrown; without it a case that no longer fails would pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_TRUE(ExceptionMessage(e).contains(QString::fromUtf8(f.Message)))
                << ExceptionMessage(e).toStdString();
        }
    }
    // Version 4 of this data type is read in a test above; version 5 has to be refused with an
    // exception type of its own, so that it can be told from damaged information.
    EXPECT_THROW(
        ItemOf(Photo("<KoujiInfo version=\"5\" dataType=\"cals\"><cals><kokubanInfo>"
                     "<item name=\"工事名\" title=\"t\" value=\"v\"/></kokubanInfo></cals></KoujiInfo>")),
        TOrganizeInfo::ENotSupportXml);
}

// Letter case does not matter, but the whole name has to match: an extra .bak makes it no data
// file.
TEST(Pad2PhotoInformation, DataFileNames) {
    using enum Pad2KoujiData::TDataFileKind;
    EXPECT_EQ(Pad2KoujiData::DataFileKindOf("KokubanData.kd"), dfkRecord);
    EXPECT_EQ(Pad2KoujiData::DataFileKindOf("kokubandata.KD"), dfkRecord);
    EXPECT_EQ(Pad2KoujiData::DataFileKindOf("KOKUBANDATA.json"), dfkJson);
    EXPECT_EQ(Pad2KoujiData::DataFileKindOf("KokubanData.kd.bak"), dfkNone);
}

// FindCameraFolder throws the type given as its template argument; a type private to this test
// shows that it is really the caller's.
TARVISOL_EXCEPTION(ECameraTestError, Exception);

TEST(Pad2CameraFolder, IsFoundUnderDcimOrNamesWhatIsMissing) {
    standins::TabletDescription description;
    description.Generation = standins::TabletGeneration::Second;
    standins::TabletAppSimulator tablet(description);
    TWPDStorage storage(tablet.PnpId());
    ASSERT_TRUE(storage.Connect());
    EXPECT_EQ(Pad2KoujiData::FindCameraFolder<ECameraTestError>(storage, "TarvCamera"),
              storage.FindSubFolderId(storage.FindRootFolderId("DCIM"), "TarvCamera"));
    // The comparison above would also hold if both sides were empty, so the id is checked on its
    // own.
    EXPECT_FALSE(Pad2KoujiData::FindCameraFolder<ECameraTestError>(storage, "TarvCamera").isEmpty());

    // Gives the message of the expected exception type, or "found" when nothing is thrown; an
    // exception of another type is not caught here and fails the test.
    const auto messageOf = [&](const QString& camera) -> std::string {
        try {
            Pad2KoujiData::FindCameraFolder<ECameraTestError>(storage, camera);
        } catch (const ECameraTestError& e) {
            return ExceptionMessage(e).toStdString();
        }
        return "found";
    };
    EXPECT_EQ(messageOf("OtherCamera"), "OtherCamera is not found in DCIM");
    // DCIM goes while the storage stays connected, so the next call has to look for it anew and
    // report the root folder rather than the camera folder.
    tablet.Remove("DCIM");
    EXPECT_EQ(messageOf("TarvCamera"), "DCIM folder is not found.");
}

} // namespace
