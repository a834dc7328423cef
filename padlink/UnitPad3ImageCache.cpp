/*
 * Fetches one tablet photo, decides from its EXIF header and the XML in its APP7 segment whether
 * it is a kouji photo, and files it on the PC under its album's folder. The outcome is kept in
 * fields that can be written to and read from a cache record. CopyToLocal runs the steps and sorts
 * their exceptions: a photo that is no kouji photo is marked unnecessary, while other failures are
 * only logged. The item parsed during a copy waits for one GetKoujiInfoItem call; later calls
 * parse the stored APP7 bytes again. One lock per object guards the fields, and it must be
 * recursive because CopyToLocal calls Copied while holding it.
 */
#include "padlink/UnitPad3ImageCache.h"

#include "FileFunctions/UnitFileFunctions.h"
#include "Image/UnitJpegUtils.h"
#include "Log/UnitCorvelLogFile.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "WPD/WPDStorage.h"
#include "album/UnitKoujiInfo.h"
#include "padlink/UnitLocalPhotoFolders.h"
#include "padlink/UnitPad3CacheStream.h"
#include "platform/DocumentGuard.h"
#include "platform/SysUtils.h"
#include "platform/Variants.h"

#include <QDomDocument>
#include <QMutexLocker>
#include <optional>

namespace {

namespace Text {
const char16_t* const ClassName = u"TPad3ImageCache";
const char16_t* const InvalidSize = u"invalid stream size.";
const char16_t* const NotExif = u"source is not EXIF.";
const char16_t* const NoApp7 = u"App 7 Data notexists.";
const char16_t* const NotKoujiPhoto = u"not kouji photo.";
const char16_t* const CreateDirFailed = u"create directory failed. (%s)";
const char16_t* const RaisedInCopy = u"%s is raised in CopyToLocal.(%s)";
const char16_t* const UnknownVersion = u"unknown data version.";
const char16_t* const NotSupportVersion = u"not support photoInfo version(%f).";
const char16_t* const NoDevice = u"device node not found.";
const char16_t* const NoKouji = u"kouji node not found.";
const char16_t* const NoKokuban = u"kokuban node not found.";
const char16_t* const NoFields = u"fields node not found.";
const char16_t* const UnknownOrganize = u"unknown OrganizeString %s.";
const char16_t* const ReadFailed = u"CreateKoujiInfoItem failed. (%s raised : %s)";
const char16_t* const BadDate = u"'%s' is not a valid date.";
const char16_t* const BadNumber = u"'%s' is not a valid number.";
const char16_t* const NotWellFormed = u"photo information is not well-formed. (line %d, column %d: %s)";
const char16_t* const Refused = u"photo information %s.";
const char16_t* const StemFormat = u"yyyymmdd-hhnnss";
} // namespace Text

// Names of the photo information XML.
namespace Xml {
const QString Root = QStringLiteral("TarvisolConnectPhotoInfo");
const QString Version = QStringLiteral("version");
const QString Device = QStringLiteral("device");
const QString VersionCode = QStringLiteral("versionCode");
const QString Model = QStringLiteral("model");
const QString Kouji = QStringLiteral("kouji");
const QString Name = QStringLiteral("name");
const QString Company = QStringLiteral("company");
const QString CalsReferenceNumber = QStringLiteral("calsReferenceNumber");
const QString CreatedAt = QStringLiteral("createdAt");
const QString Kokuban = QStringLiteral("kokuban");
const QString TemplateVersion = QStringLiteral("templateVersion");
const QString TemplateRevision = QStringLiteral("templateRevision");
const QString TemplateId = QStringLiteral("templateId");
const QString DataType = QStringLiteral("dataType");
const QString Cals = QStringLiteral("cals");
const QString Fields = QStringLiteral("fields");
const QString Item = QStringLiteral("_");
const QString Index = QStringLiteral("index");
const QString Type = QStringLiteral("type");
const QString FieldName = QStringLiteral("fieldname");
const QString FieldTitle = QStringLiteral("fieldtitle");
const QString Value = QStringLiteral("value");
const QString OrganizeInfo = QStringLiteral("organizeInfo");
const QString PhotoTagInfo = QStringLiteral("photoTagInfo");
const QString Tag = QStringLiteral("tag");
const QString IsRepresentative = QStringLiteral("isRepresentative");
const QString IsFrequencyOfSubmission = QStringLiteral("isFrequencyOfSubmission");
} // namespace Xml

const QString KoujiNameEntry = QStringLiteral("工事名");
const QString PhotoExt = QStringLiteral(".jpg");
// LoadFromStream accepts this number alone, so a change to the order or type of the saved fields
// needs a new number; otherwise older records would be misread.
constexpr int32_t RecordVersion = 1;
// The highest version that is read: 1.0 passes, 1.1 raises ENotSupportPhotoInfoVersion, which
// keeps the photo from being marked unnecessary.
constexpr double MaxPhotoInfoVersion = 1;
constexpr int App7Marker = 7;
// An album folder name is cut to this many characters when it has more.
constexpr qsizetype MaxAlbumFolderChars = 127;

QString Text16(const char16_t* text) {
    return QString::fromUtf16(text);
}

// Every CR removed and every LF made CR LF, as the tablet's texts are kept.
QString NormalizeLineBreaks(QString text) {
    text.remove(u'\r');
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

int32_t IntAttribute(const QDomElement& element, const QString& name) {
    return StrToInt(element.attribute(name));
}

// The blackboard field kind of a field "type".
TKokubanFieldType FieldTypeOf(const QString& type) {
    struct TName {
        const char16_t* Name;
        TKokubanFieldType Type;
    };
    static constexpr TName names[] = {
        {u"koujiName", TKokubanFieldType::kftKoujiName},
        {u"albumName", TKokubanFieldType::kftAlbumName},
        {u"koujiCompany", TKokubanFieldType::kftCompany},
        {u"company", TKokubanFieldType::kftCompany},
        {u"date", TKokubanFieldType::kftDate},
        {u"koujiComment", TKokubanFieldType::kftComment},
        {u"comment", TKokubanFieldType::kftComment},
    };
    for (const TName& name : names)
        if (type.compare(QString::fromUtf16(name.Name), Qt::CaseInsensitive) == 0)
            return name.Type;
    // An unlisted type is no error; the field is kept as plain text.
    return TKokubanFieldType::kftText;
}

// "yyyy-mm-dd hh:nn" (anything after the minutes is ignored), seconds 0.
TDateTime ParseCreatedAt(const QString& text) {
    // The length test catches what toInt lets through: in "2024-05-1" the day part is "1", a valid
    // number, but the text has 9 characters where 10 are needed, so it raises.
    const auto part = [&](qsizetype from, qsizetype count) {
        bool ok = false;
        const int value = text.mid(from, count).toInt(&ok);
        if (!ok || text.size() < from + count)
            throw EConvertError(Format(Text::BadDate, {text}));
        return value;
    };
    // The positions are fixed and the separators are not looked at: "2024-05-17 08:30" and
    // "2024/05/17T08:30" give the same date.
    const int year = part(0, 4), month = part(5, 2), day = part(8, 2), hour = part(11, 2),
              minute = part(14, 2);
    // toInt accepts a sign, so a two-character part such as "-1" arrives here as a number; hence
    // the tests against 0.
    if (!QDate(year, month, day).isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        throw EConvertError(Format(Text::BadDate, {text}));
    return EncodeDateTime(year, month, day, hour, minute);
}

// A missing element means false, and an element that is there does not mean true by itself: its
// text decides.
bool FlagElement(const QDomElement& parent, const QString& name) {
    const QDomElement flag = parent.firstChildElement(name);
    return !flag.isNull() && VarTextToBool(flag.text());
}

// The exception raised for a missing node ends in ReadPhotoInfo, which logs it and answers
// priFailed. During a copy that makes the photo unnecessary, so only nodes that every kouji photo
// must have belong here.
QDomElement RequiredChild(const QDomElement& parent, const QString& name, const char16_t* missing) {
    const QDomElement child = parent.firstChildElement(name);
    if (child.isNull())
        throw TPad3ImageCache::EKoujiInfoError(Text16(missing));
    return child;
}

// What the import reads from a photo's header.
struct TJpegHeader {
    bool IsExif = false;
    TDateTime ExifDate = 0;
    bool HasApp7 = false;
    QByteArray App7;
};

// APP7 is looked for only after EXIF was found, so HasApp7 implies IsExif.
TJpegHeader ParseJpegHeader(rtl::TMemoryStream& jpeg) {
    TJpegHeader header;
    uint8_t flags = JpegInfoFlag::ExifInfo;
    const TJpegInfoExRec info = ReadJpegInfoEx(jpeg, flags);
    header.IsExif = info.FIsExif;
    header.ExifDate = info.FExifDate;
    rtl::TMemoryStream app7;
    if (header.IsExif && ExtractJpegAppSegment(jpeg, App7Marker, app7)) {
        header.HasApp7 = true;
        header.App7 = app7.Bytes();
    }
    return header;
}

// The header segments lie at the start of a photo, so its first bytes are
// looked at; only a photo that shows less there than a kouji photo has is read whole.
TJpegHeader ReadJpegHeader(const TFetchedPhotoFile& photo) {
    rtl::TMemoryStream head;
    head.WriteBuffer(photo.Head());
    TJpegHeader header = ParseJpegHeader(head);
    // The head suffices when it shows EXIF, APP7 and a date above 0, or when it already is the
    // whole file. In other cases the full parse is worth its cost: a wrong "no APP7" would mark
    // the photo unnecessary, and that mark is saved in the cache.
    if ((header.IsExif && header.HasApp7 && header.ExifDate > 0) || photo.Size() <= photo.Head().size())
        return header;
    TFileStream file(photo.Path(), FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
    rtl::TMemoryStream whole;
    whole.CopyFrom(file, file.Size());
    return ParseJpegHeader(whole);
}

// Reads the fields and organize texts of the photo information into a new item.
std::unique_ptr<TKoujiInfoItem> ReadDocument(const QDomElement& root, TPad3PhotoInfo& info) {
    // A root without the attribute is accepted. A version that is no number raises EConvertError
    // and not the newer-version exception, so such a photo does get marked as unnecessary.
    if (root.hasAttribute(Xml::Version)) {
        bool ok = false;
        const double version = root.attribute(Xml::Version).trimmed().toDouble(&ok);
        if (!ok)
            throw EConvertError(Format(Text::BadNumber, {root.attribute(Xml::Version)}));
        if (version > MaxPhotoInfoVersion)
            throw TPad3ImageCache::ENotSupportPhotoInfoVersion(Format(Text::NotSupportVersion, {version}));
    }
    const QDomElement device = RequiredChild(root, Xml::Device, Text::NoDevice);
    info.DeviceVersionCode = IntAttribute(device, Xml::VersionCode);
    info.DeviceModel = device.attribute(Xml::Model);

    const QDomElement kouji = RequiredChild(root, Xml::Kouji, Text::NoKouji);
    info.KoujiName = NormalizeLineBreaks(kouji.attribute(Xml::Name));
    info.KoujiContractor = NormalizeLineBreaks(kouji.attribute(Xml::Company));
    info.KoujiReferenceNumber = IntAttribute(kouji, Xml::CalsReferenceNumber);
    info.KoujiCreatedDate = ParseCreatedAt(kouji.attribute(Xml::CreatedAt));

    auto item = std::make_unique<TKoujiInfoItem>();
    // The item and info are filled side by side: the item goes to the import, while info stays
    // with the photo and is saved in its record.
    item->SetReferenceNumber(info.KoujiReferenceNumber);

    const QDomElement kokuban = RequiredChild(root, Xml::Kokuban, Text::NoKokuban);
    info.TemplateVersion = IntAttribute(kokuban, Xml::TemplateVersion);
    info.TemplateRevision = IntAttribute(kokuban, Xml::TemplateRevision);
    info.TemplateId = IntAttribute(kokuban, Xml::TemplateId);
    info.IsCals = kokuban.attribute(Xml::DataType).compare(Xml::Cals, Qt::CaseInsensitive) == 0;
    item->SetKokubanType(info.TemplateId);
    item->SetIsCals(info.IsCals);

    const QDomElement fields = kokuban.firstChildElement(Xml::Fields);
    // A fields node without any child element counts as missing.
    if (fields.isNull() || fields.firstChildElement().isNull())
        throw TPad3ImageCache::EKoujiInfoError(Text16(Text::NoFields));
    for (QDomElement field = fields.firstChildElement(Xml::Item); !field.isNull();
         field = field.nextSiblingElement(Xml::Item)) {
        item->AddField(std::make_unique<TKoujiInfoField>(
            IntAttribute(field, Xml::Index), FieldTypeOf(field.attribute(Xml::Type)),
            field.attribute(Xml::FieldName), NormalizeLineBreaks(field.attribute(Xml::FieldTitle)),
            NormalizeLineBreaks(field.attribute(Xml::Value))));
    }

    const QDomElement organize = kokuban.firstChildElement(Xml::OrganizeInfo);
    // Whether this node exists settles the item's CALS flag: both branches overwrite the value set
    // from dataType above, while info.IsCals keeps what dataType said.
    if (!organize.isNull()) {
        item->SetIsCals(true);
        for (QDomElement entry = organize.firstChildElement(Xml::Item); !entry.isNull();
             entry = entry.nextSiblingElement(Xml::Item)) {
            const QString name = entry.attribute(Xml::FieldName);
            // The kouji's name was already read from the kouji node, so this entry sets no
            // organize text.
            if (name == KoujiNameEntry)
                continue;
            TOrganizeInfoType type;
            // An unknown name fails the whole document, whereas a tag with a bad index in the
            // other branch is merely skipped.
            if (!OrganizeNameToType(name, type))
                throw TPad3ImageCache::EKoujiInfoError(Format(Text::UnknownOrganize, {name}));
            const QString value = entry.attribute(Xml::Value);
            item->SetOrganizeInfoText(
                type, type == TOrganizeInfoType::oitPhotoTitle ? value : RemoveLineBreaksAndTabs(value));
        }
    } else {
        item->SetIsCals(false);
        const QDomElement tags = kokuban.firstChildElement(Xml::PhotoTagInfo);
        // Without a photoTagInfo node, tags is a null element whose first child is null too, so
        // the loop does not run.
        for (QDomElement tag = tags.firstChildElement(Xml::Tag); !tag.isNull();
             tag = tag.nextSiblingElement(Xml::Tag)) {
            bool ok = false;
            const int index = tag.attribute(Xml::Index).toInt(&ok);
            // Tags count from 1 and the enum from 0: index 3 sets the type with value 2. An index
            // of 0 or above OrganizeInfoTypeCount is skipped, so the cast below stays within the
            // enum.
            if (!ok || index < 1 || index > OrganizeInfoTypeCount)
                continue;
            item->SetOrganizeInfoText(TOrganizeInfoType(index - 1), RemoveLineBreaksAndTabs(tag.text()));
        }
    }
    item->SetIsRepresentative(FlagElement(kokuban, Xml::IsRepresentative));
    item->SetIsFrequencyOfSubmission(FlagElement(kokuban, Xml::IsFrequencyOfSubmission));
    return item;
}

} // namespace

// --- construction and the cache record
// ------------------------------------------------------------------------

TPad3ImageCache::TPad3ImageCache(const QString& AOrgName, int64_t AOrgSize, TDateTime AModified)
    : FOriginalFileName(AOrgName), FOriginalSize(AOrgSize), FOriginalModified(AModified) {}

// A read error leaves the constructor, so no half-read photo comes into being.
TPad3ImageCache::TPad3ImageCache(TStream& ST) {
    LoadFromStream(ST);
}

// Defined here, where TKoujiInfoItem is a complete type, which the unique_ptr in FReadItem needs
// to delete its item.
TPad3ImageCache::~TPad3ImageCache() = default;

// The order of the writes is the record's format and must match LoadFromStream line by line. The
// object id, the exists flag, the mark for a newer version and the waiting item are not written;
// after a load the id has to be set again before a copy.
void TPad3ImageCache::SaveToStream(TStream& ST) {
    using namespace Pad3CacheStream;
    QMutexLocker lock(&FLock);
    WriteInt32(ST, RecordVersion);
    WriteString8(ST, FOriginalFileName);
    WriteDate(ST, FOriginalModified);
    WriteInt64(ST, FOriginalSize);
    WriteString8(ST, FCopiedFilePath);
    WriteInt64(ST, FCopiedSize);
    WriteDate(ST, FExifDate);
    WriteBool(ST, FUnnecessary);
    // The raw APP7 bytes are saved along with the parsed values because the record has no room for
    // fields and organize texts: GetKoujiInfoItem rebuilds those from the bytes, without opening
    // the photo.
    WriteInt64(ST, FApp7Data.size());
    ST.WriteBuffer(FApp7Data);
    WriteInt32(ST, FPhotoInfo.DeviceVersionCode);
    WriteString8(ST, FPhotoInfo.DeviceModel);
    WriteString8(ST, FPhotoInfo.KoujiName);
    WriteString8(ST, FPhotoInfo.KoujiContractor);
    WriteInt32(ST, FPhotoInfo.KoujiReferenceNumber);
    WriteDate(ST, FPhotoInfo.KoujiCreatedDate);
    WriteBool(ST, FPhotoInfo.IsCals);
    WriteInt32(ST, FPhotoInfo.TemplateVersion);
    WriteInt32(ST, FPhotoInfo.TemplateRevision);
    WriteInt32(ST, FPhotoInfo.TemplateId);
}

// Overwrites the fields one by one as they are read. When a read raises halfway, the earlier
// fields already hold new values, so an object whose load failed must not be used further.
void TPad3ImageCache::LoadFromStream(TStream& ST) {
    using namespace Pad3CacheStream;
    QMutexLocker lock(&FLock);
    if (ReadInt32(ST) != RecordVersion)
        throw ECacheStreamError(Text16(Text::UnknownVersion));
    FOriginalFileName = ReadString8(ST);
    FOriginalModified = ReadDate(ST);
    FOriginalSize = ReadInt64(ST);
    FCopiedFilePath = ReadString8(ST);
    FCopiedSize = ReadInt64(ST);
    FExifDate = ReadDate(ST);
    FUnnecessary = ReadBool(ST);
    FApp7Data = ReadBytes(ST, ReadInt64(ST));
    FPhotoInfo.DeviceVersionCode = ReadInt32(ST);
    FPhotoInfo.DeviceModel = ReadString8(ST);
    FPhotoInfo.KoujiName = ReadString8(ST);
    FPhotoInfo.KoujiContractor = ReadString8(ST);
    FPhotoInfo.KoujiReferenceNumber = ReadInt32(ST);
    FPhotoInfo.KoujiCreatedDate = ReadDate(ST);
    FPhotoInfo.IsCals = ReadBool(ST);
    FPhotoInfo.TemplateVersion = ReadInt32(ST);
    FPhotoInfo.TemplateRevision = ReadInt32(ST);
    FPhotoInfo.TemplateId = ReadInt32(ST);
}

// --- photo information
// ------------------------------------------------------------------------------------------

TPad3ImageCache::TPhotoInfoResult TPad3ImageCache::ReadPhotoInfo(const QByteArray& AApp7Data,
                                                                 TPad3PhotoInfo& AInfo,
                                                                 std::unique_ptr<TKoujiInfoItem>& AItem,
                                                                 bool& ANotSupportedVersion) {
    // Cleared first because GetKoujiInfoItem judges success by the item alone; one left from an
    // earlier call would look like a result.
    AItem.reset();
    ANotSupportedVersion = false;
    if (AApp7Data.isEmpty())
        return TPhotoInfoResult::priNone;
    try {
        // Runs on the raw bytes ahead of setContent, so that a refused document does not reach the
        // parser. The refusal is raised as EKoujiInfoError and takes the same way out as a missing
        // node: logged, priFailed.
        if (const auto refusal = DocumentGuard::CheckXml(AApp7Data);
            refusal != DocumentGuard::TXmlRefusal::xrNone)
            throw EKoujiInfoError(Format(Text::Refused, {DocumentGuard::RefusalText(refusal)}));
        QDomDocument document;
        QString error;
        int line = 0, column = 0;
        if (!document.setContent(AApp7Data, &error, &line, &column))
            throw EKoujiInfoError(Format(Text::NotWellFormed, {line, column, error}));
        const QDomElement root = document.documentElement();
        // XML with another root is simply not photo information: priNone, with no log entry. The
        // comparison ignores case.
        if (root.tagName().compare(Xml::Root, Qt::CaseInsensitive) != 0)
            return TPhotoInfoResult::priNone;
        AItem = ReadDocument(root, AInfo);
        return TPhotoInfoResult::priItem;
    } catch (const std::exception& e) {
        // A newer version and broken information both answer priFailed, so this flag is all that
        // tells the caller them apart. It is set before the log entry is written.
        ANotSupportedVersion = dynamic_cast<const ENotSupportPhotoInfoVersion*>(&e) != nullptr;
        AddLog(Text16(Text::ClassName),
               Format(Text::ReadFailed, {ExceptionClassName(e), ExceptionMessage(e)}));
        return TPhotoInfoResult::priFailed;
    }
}

std::unique_ptr<TKoujiInfoItem> TPad3ImageCache::GetKoujiInfoItem() {
    QMutexLocker lock(&FLock);
    // The copy has just read the stored photo information: its item serves once.
    std::unique_ptr<TKoujiInfoItem> item = std::move(FReadItem);
    if (!item) {
        // Parsed into a copy, which is stored only on success; information that fails halfway
        // leaves FPhotoInfo as it was.
        TPad3PhotoInfo info = FPhotoInfo;
        ReadPhotoInfo(FApp7Data, info, item, FNotSupportPhotoInfoVersion);
        if (!item)
            return nullptr;
        FPhotoInfo = info;
    }
    // The XML says nothing about the file, so path, size and dates are added here, both for an
    // item left by the copy and for one parsed just now. An item taken without a copy has an empty
    // path.
    item->SetPath(FCopiedFilePath);
    item->SetSize(int32_t(FCopiedSize));
    item->SetDate(FOriginalModified);
    item->SetExifDate(FExifDate);
    return item;
}

// --- copying
// --------------------------------------------------------------------------------------------------------

bool TPad3ImageCache::CopyToLocal(TWPDStorage& AWPDStorage, const QString& ARootFolderPath,
                                  TLocalPhotoFolders* AFolders) {
    // Held for the whole transfer: other threads that ask this photo for anything wait until the
    // copy has ended.
    QMutexLocker lock(&FLock);
    // Filled only when the caller passes no folders object; it then has to outlive the steps
    // below, as AFolders points into it.
    std::optional<TLocalPhotoFolders> own;
    if (!AFolders)
        AFolders = &own.emplace(ARootFolderPath);
    try {
        CopyToLocalSteps(AWPDStorage, ARootFolderPath, *AFolders);
    } catch (const EUnnecessary&) {
        // A photo of a newer version arrives here as EUnnecessary too, because CopyToLocalSteps
        // raises that for every result but priItem. The flag set by ReadPhotoInfo keeps it from
        // being marked.
        if (!FNotSupportPhotoInfoVersion)
            FUnnecessary = true;
    } catch (const std::exception& e) {
        AddLog(Text16(Text::ClassName),
               Format(Text::RaisedInCopy, {ExceptionClassName(e), ExceptionMessage(e)}));
    }
    // Answers from the disk, not from how the steps went: when this copy fails but the file of an
    // earlier one is still there with its recorded size, the result is true.
    return Copied();
}

// Expects the caller to hold the lock and the object id to be set. It reports by exception:
// EUnnecessary for a photo that is no kouji photo, other exceptions for failures that say nothing
// about the photo itself. The copied path and size are written last, so a step that raises leaves
// the record of an earlier copy in place.
void TPad3ImageCache::CopyToLocalSteps(TWPDStorage& AWPDStorage, const QString& ARootFolderPath,
                                       TLocalPhotoFolders& AFolders) {
    // Both are left over from an earlier reading. The catch in CopyToLocal looks at the flag even
    // when the steps end before ReadPhotoInfo could set it, and an old item must not be handed out
    // for a failed copy.
    FNotSupportPhotoInfoVersion = false;
    FReadItem.reset();
    TFetchedPhotoFile fetched;
    // A size other than the expected one means that the content cannot be judged. ESizeError
    // leaves the photo unmarked, so a later import can try again.
    if (!AFolders.Fetch(AWPDStorage, FObjectID, fetched) || fetched.Size() != FOriginalSize)
        throw ESizeError(Text16(Text::InvalidSize));

    const TJpegHeader header = ReadJpegHeader(fetched);
    if (!header.IsExif)
        throw EUnnecessary(Text16(Text::NotExif));
    // Stored ahead of the APP7 test, so a photo without that segment still keeps its EXIF date,
    // and its APP7 data is emptied.
    FExifDate = header.ExifDate;
    FApp7Data = header.App7;
    if (!header.HasApp7)
        throw EUnnecessary(Text16(Text::NoApp7));

    // ReadDocument fills the information step by step and may raise in between; working on a copy
    // keeps the stored values whole until the result is known.
    TPad3PhotoInfo info = FPhotoInfo;
    std::unique_ptr<TKoujiInfoItem> item;
    // Information that is missing or no kouji information makes the photo no
    // kouji photo for good; the catch above keeps a photo of a newer version
    // unmarked, as this program may read it once it is brought up to date.
    if (ReadPhotoInfo(FApp7Data, info, item, FNotSupportPhotoInfoVersion) != TPhotoInfoResult::priItem)
        throw EUnnecessary(Text16(Text::NotKoujiPhoto));
    FPhotoInfo = info;

    QString folder = ARootFolderPath;
    const QString albumFolder = LocalFolderNameOf(item->AlbumName(), MaxAlbumFolderChars);
    // An album name that yields no folder name leaves the photo directly in the root folder.
    if (!albumFolder.isEmpty()) {
        folder = CombinePath(ARootFolderPath, albumFolder);
        if (!AFolders.ForceFolder(folder))
            throw ECreateDirError(Format(Text::CreateDirFailed, {folder}));
    }
    // Named by the tablet's modification time, not the EXIF date: 17 May 2024, 08:30:05 gives
    // "20240517-083005". Photos of the same second share a stem, which is why the move below looks
    // for a free name.
    const QString stem = FormatDateTime(Text::StemFormat, FOriginalModified);
    // When a path comes back, that file is recorded as this photo's copy and nothing is moved, so
    // repeating an import does not pile up duplicates.
    QString path = AFolders.FindSame(folder, stem, PhotoExt, fetched.Path(), fetched.Size());
    if (path.isEmpty()) {
        // Set before the move, so the file already carries the tablet's date when it appears under
        // its final name.
        fetched.SetModified(FOriginalModified);
        path = AFolders.MoveToFreeName(fetched, folder, stem, PhotoExt);
    }
    FCopiedFilePath = path;
    // Equals the fetched size, which was compared at the start; Copied later checks the file on
    // disk against it.
    FCopiedSize = FOriginalSize;
    FReadItem = std::move(item);
}

// --- properties
// -------------------------------------------------------------------------------------------------

QString TPad3ImageCache::OriginalFileName() const {
    QMutexLocker lock(&FLock);
    return FOriginalFileName;
}

int64_t TPad3ImageCache::OriginalSize() const {
    QMutexLocker lock(&FLock);
    return FOriginalSize;
}

TDateTime TPad3ImageCache::OriginalModified() const {
    QMutexLocker lock(&FLock);
    return FOriginalModified;
}

// Hands out a copy made under the lock, so the caller's values stay consistent even if another
// thread then copies this photo again.
TPad3PhotoInfo TPad3ImageCache::PhotoInfo() const {
    QMutexLocker lock(&FLock);
    return FPhotoInfo;
}

bool TPad3ImageCache::Unnecessary() const {
    QMutexLocker lock(&FLock);
    return FUnnecessary;
}

QString TPad3ImageCache::CopiedFilePath() const {
    QMutexLocker lock(&FLock);
    return FCopiedFilePath;
}

int64_t TPad3ImageCache::CopiedSize() const {
    QMutexLocker lock(&FLock);
    return FCopiedSize;
}

QString TPad3ImageCache::ObjectID() const {
    QMutexLocker lock(&FLock);
    return FObjectID;
}

// The id is what CopyToLocalSteps fetches by. It is not part of the saved record, so it has to be
// set for a photo read from the cache file before that photo can be copied.
void TPad3ImageCache::SetObjectID(const QString& Value) {
    QMutexLocker lock(&FLock);
    FObjectID = Value;
}

bool TPad3ImageCache::Exists() const {
    QMutexLocker lock(&FLock);
    return FExists;
}

void TPad3ImageCache::SetExists(bool Value) {
    QMutexLocker lock(&FLock);
    FExists = Value;
}

TDateTime TPad3ImageCache::ExifDate() const {
    QMutexLocker lock(&FLock);
    return FExifDate;
}

// Tells about the latest reading, whether by a copy or by GetKoujiInfoItem, and is not saved with
// the record.
bool TPad3ImageCache::NotSupportPhotoInfoVersion() const {
    QMutexLocker lock(&FLock);
    return FNotSupportPhotoInfoVersion;
}

QByteArray TPad3ImageCache::App7Data() const {
    QMutexLocker lock(&FLock);
    return FApp7Data;
}

// Looks at the disk on every call: a copy that was deleted, moved or changed in size no longer
// counts. A recorded size of 0 never counts, and the fields are tested first, so a photo without a
// copy costs no file access.
bool TPad3ImageCache::Copied() const {
    QMutexLocker lock(&FLock);
    return !FCopiedFilePath.isEmpty() && FCopiedSize > 0 && LongPathFileExists(FCopiedFilePath) &&
           LongPathGetFileSize(FCopiedFilePath) == FCopiedSize;
}
