/*
 * Turns what a tablet says about a photo's kouji into the program's own objects. Bytes fetched
 * with ReadTabletFile can go to ReadRecord or ReadOrganizeInfo, and DataFileKindOf tells from the
 * file's name which of the two fits. CreateKoujiInfoItem starts from a photo instead and reads the
 * XML in its APP7 segment. That XML has two forms, told apart by the root's data type:
 * ReadCalsForm goes through organize information, ReadFieldForm walks the child elements itself.
 * No function keeps state between calls.
 */
#include "padlink/UnitPad2KoujiData.h"

#include "Image/UnitJpegUtils.h"
#include "WPD/WPDStorage.h"
#include "album/UnitKoujiInfo.h"
#include "album/UnitOrganizeInfo.h"
#include "kokuban/UnitKokubanDataItem.h"
#include "padlink/UnitPadStorage.h"
#include "platform/DocumentGuard.h"
#include "platform/SysUtils.h"
#include "platform/Variants.h"

#include <QDomDocument>

namespace Pad2KoujiData {

namespace {

namespace Text {
const char16_t* const NotKoujiImage = u"not kouji image.";
const char16_t* const NotWellFormed = u"photo information is not well-formed. (line %d, column %d: %s)";
const char16_t* const Refused = u"photo information %s.";
} // namespace Text

namespace Xml {
const QString Root = QStringLiteral("KoujiInfo");
const QString KokubanType = QStringLiteral("kokubanType");
const QString DataType = QStringLiteral("dataType");
const QString Cals = QStringLiteral("cals");
const QString Version = QStringLiteral("version");
const QString VersionUpper = QStringLiteral("Version");
const QString Use = QStringLiteral("use");
const QString Title = QStringLiteral("title");
const QString Value = QStringLiteral("value");
const QString FieldName = QStringLiteral("fieldName");
const QString FieldType = QStringLiteral("fieldType");
const QString FieldIndex = QStringLiteral("fieldIndex");
const QString NameField = QStringLiteral("name");
const QString KindField = QStringLiteral("kind");
const QString CommentField = QStringLiteral("comment");
} // namespace Xml

constexpr int App7Marker = 7;
constexpr int32_t FirstFieldFormVersion = 1;
// Fixed, and apart from the running numbers ReadFieldForm gives the other first-version fields, so
// the comment has the same index wherever its element stands.
constexpr int32_t CommentFieldIndex = 20;

// Fields of the first version are named by their element; the rest are text.
TKokubanFieldType FirstVersionFieldType(const QString& name) {
    if (SameText(name, Xml::NameField))
        return TKokubanFieldType::kftKoujiName;
    if (SameText(name, Xml::KindField))
        return TKokubanFieldType::kftAlbumName;
    if (SameText(name, Xml::CommentField))
        return TKokubanFieldType::kftComment;
    return TKokubanFieldType::kftText;
}

void ReadCalsForm(const QDomDocument& document, TKoujiInfoItem& item) {
    const std::unique_ptr<TOrganizeInfo> organize = TOrganizeInfoUtils::CreateOrganizeInfoFromXml(&document);
    for (const TOrganizeInfo::TKokubanInfo* entry : organize->ListupKokubanInfos()) {
        // A type text decides when there is one; only an entry without it gets its type from its
        // CALS name.
        const TKokubanFieldType type = entry->TypeText.isEmpty()
                                           ? TKokubanField::CalsNameToFieldType(entry->Name)
                                           : TKokubanField::StrToFieldType(entry->TypeText);
        item.AddField(
            std::make_unique<TKoujiInfoField>(entry->Index, type, entry->Name, entry->Title, entry->Value));
    }
    item.SetOrganizeInfoTexts(organize->OrganizeInfoTexts());
    item.SetReferenceNumber(organize->ReferenceNumber());
    item.SetIsRepresentative(organize->IsRepresentative());
    item.SetIsFrequencyOfSubmission(organize->IsFrequencyOfSubmission());
    // Only this form sets the mark; an item filled by ReadFieldForm keeps its default.
    item.SetIsCals(true);
}

void ReadFieldForm(const QDomElement& root, TKoujiInfoItem& item) {
    // A root without a version counts as the first version. XML attribute names are
    // case-sensitive, so both spellings are looked up, and the lower-case one wins when both are
    // there.
    int32_t version = FirstFieldFormVersion;
    if (root.hasAttribute(Xml::Version))
        version = StrToInt(root.attribute(Xml::Version));
    else if (root.hasAttribute(Xml::VersionUpper))
        version = StrToInt(root.attribute(Xml::VersionUpper));
    int32_t nextIndex = 0;
    for (QDomElement field = root.firstChildElement(); !field.isNull(); field = field.nextSiblingElement()) {
        // Only a "use" that is present and reads as false drops the element; without the attribute
        // the field counts as used. A dropped element takes no index, because the counter moves
        // further down.
        if (field.hasAttribute(Xml::Use) && !VarTextToBool(field.attribute(Xml::Use)))
            continue;
        const QString title = field.attribute(Xml::Title);
        const QString value = Trim(field.attribute(Xml::Value));
        if (version == FirstFieldFormVersion) {
            const TKokubanFieldType type = FirstVersionFieldType(field.tagName());
            // The counter moves only for fields other than the comment: the elements name, kind,
            // comment and place, in that order, get the indexes 0, 1, 20 and 2.
            const int32_t index = type == TKokubanFieldType::kftComment ? CommentFieldIndex : nextIndex++;
            item.AddField(std::make_unique<TKoujiInfoField>(index, type, field.tagName(), title, value));
        } else {
            // Other versions carry index, type and name as attributes, so here the tag name is not
            // looked at and an element's position does not decide its index.
            item.AddField(std::make_unique<TKoujiInfoField>(
                StrToInt(field.attribute(Xml::FieldIndex)),
                TKokubanField::StrToFieldType(field.attribute(Xml::FieldType)),
                field.attribute(Xml::FieldName), title, value));
        }
    }
}

} // namespace

TDataFileKind DataFileKindOf(const QString& AFileName) {
    if (SameText(AFileName, RecordFileName))
        return TDataFileKind::dfkRecord;
    if (SameText(AFileName, JsonFileName))
        return TDataFileKind::dfkJson;
    return TDataFileKind::dfkNone;
}

// The error class is handed over as the template argument, so the shared reader raises this unit's
// own exception.
QByteArray ReadTabletFile(TWPDStorage& AStorage, const QString& AFileId, const QString& AFileName) {
    return PadStorage::ReadFile<EPad2KoujiDataError>(AStorage, AFileId, AFileName);
}

std::unique_ptr<TKokubanDataItem> ReadRecord(const QByteArray& ABytes) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(ABytes);
    // Writing leaves the position behind the last byte; without going back to the start the record
    // would be read from the end of the stream.
    stream.SetPosition(0);
    auto record = std::make_unique<TKokubanDataItem>();
    record->LoadFromStream(stream);
    return record;
}

std::unique_ptr<TOrganizeInfo> ReadOrganizeInfo(const QByteArray& ABytes) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(ABytes);
    // The range is passed explicitly: from offset 0 over the whole size, that is, every byte
    // written above.
    return TOrganizeInfoUtils::CreateOrganizeInfoFromStream(stream, 0, stream.Size());
}

std::unique_ptr<TKoujiInfoItem> CreateKoujiInfoItem(TStream& AJpeg) {
    rtl::TMemoryStream app7;
    if (!ExtractJpegAppSegment(AJpeg, App7Marker, app7))
        return nullptr;
    const QByteArray xml = app7.Bytes();
    // Checked before the parser gets the bytes, so a refused document is never parsed, and the
    // message names the reason for the refusal.
    if (const auto refusal = DocumentGuard::CheckXml(xml); refusal != DocumentGuard::TXmlRefusal::xrNone)
        throw EPad2KoujiDataError(Format(Text::Refused, {DocumentGuard::RefusalText(refusal)}));
    QDomDocument document;
    QString error;
    int line = 0, column = 0;
    if (!document.setContent(xml, &error, &line, &column))
        throw EPad2KoujiDataError(Format(Text::NotWellFormed, {line, column, error}));
    const QDomElement root = document.documentElement();
    // Another application may use APP7 for its own XML, so a different root is no error: the photo
    // just has no kouji information.
    if (!SameText(root.tagName(), Xml::Root))
        return nullptr;

    auto item = std::make_unique<TKoujiInfoItem>();
    if (root.hasAttribute(Xml::KokubanType))
        item->SetKokubanType(StrToInt(root.attribute(Xml::KokubanType)));
    if (SameText(root.attribute(Xml::DataType), Xml::Cals))
        ReadCalsForm(document, *item);
    else
        ReadFieldForm(root, *item);
    // Reached, for example, when each element of the field form has a false "use". The root was
    // right by then, so this raises instead of returning null.
    if (item->Empty())
        throw EPad2KoujiDataError(QString::fromUtf16(Text::NotKoujiImage));

    uint8_t flags = JpegInfoFlag::ExifInfo;
    const TJpegInfoExRec header = ReadJpegInfoEx(AJpeg, flags);
    // A date of zero means none was found; the item's Exif date is then left as it was.
    if (header.FExifDate > 0)
        item->SetExifDate(header.FExifDate);
    item->SetSelected(false);
    return item;
}

} // namespace Pad2KoujiData
