/*
 * Turns blackboard JSON into an organize-information object. Bytes taken from a stream or file are
 * converted to XML text, parsed into a DOM document and read into a new object; input that is
 * absent or does not convert gives a null pointer that the later steps pass on. A document of too
 * high a version raises an exception instead, which goes through to the caller. Blackboard entries
 * are kept sorted by name for binary search, and are put in index order only when listed.
 */
#include "album/UnitOrganizeInfo.h"

#include "LongPath/UnitLongPathFunctions.h"
#include "platform/DebugOutput.h"
#include "platform/KokubanDataXml.h"
#include "platform/SysUtils.h"
#include "platform/Variants.h"

#include <QDomDocument>
#include <algorithm>

namespace {

// The organize names and the text each stands for.
struct TOrganizeName {
    const char16_t* Latin;
    const char16_t* Japanese;
    TOrganizeInfoType Type;
};

constexpr TOrganizeName OrganizeNames[] = {
    {u"daibunrui", u"写真-大分類", TOrganizeInfoType::oitDaibunrui},
    {u"kubun", u"写真区分", TOrganizeInfoType::oitKubun},
    {u"kousyu", u"工種", TOrganizeInfoType::oitKoushu},
    {u"syubetu", u"種別", TOrganizeInfoType::oitShubetu},
    {u"saibetu", u"細別", TOrganizeInfoType::oitSaibetu},
    {u"pictureTitle", u"写真タイトル", TOrganizeInfoType::oitPhotoTitle},
};

namespace Xml = OrganizeXml;

// Looked up among the blackboard entries, but skipped among the organize entries.
const QString KoujiNameEntry = QStringLiteral("工事名");
constexpr int32_t MaxSupportedVersion = 4;
constexpr int32_t TypeTextVersion = 4;

// A missing attribute and one that is not a number both give def, so a caller that passes a
// field's present value leaves the field as it was.
int32_t IntAttribute(const QDomElement& element, const QString& name, int32_t def) {
    return element.hasAttribute(name) ? StrToIntDef(element.attribute(name), def) : def;
}

bool FlagElement(const QDomElement& data, const QString& name) {
    const QDomElement flag = data.firstChildElement(name);
    return !flag.isNull() && VarTextToBool(flag.text());
}

// Both the sort order and the test for equal names use this comparison; if they differed, the
// binary search could miss an entry or let in a duplicate.
int CompareNames(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive);
}

// Where the entry of a name is or belongs in entries sorted by name.
template <typename TInfos> auto NamePlace(TInfos& infos, const QString& name) {
    return std::lower_bound(infos.begin(), infos.end(), name, [](const auto& info, const QString& wanted) {
        return CompareNames(info->Name, wanted) < 0;
    });
}

} // namespace

bool OrganizeNameToType(const QString& AName, TOrganizeInfoType& AType) {
    for (const TOrganizeName& name : OrganizeNames) {
        // AType is written only on a match, so a caller must not read it after false.
        if (AName.compare(QString::fromUtf16(name.Latin), Qt::CaseInsensitive) == 0 ||
            AName == QString::fromUtf16(name.Japanese)) {
            AType = name.Type;
            return true;
        }
    }
    return false;
}

TOrganizeKaisouTexts OrganizeKaisouTextsOf(const TOrganizeInfoTexts& ATexts) {
    TOrganizeKaisouTexts kaisou;
    // Relies on the photo title being the last of the six types: indexes 0 to 4 are copied and 5
    // is left out.
    std::copy_n(ATexts.begin(), OrganizeKaisouCount, kaisou.begin());
    return kaisou;
}

QString RemoveLineBreaksAndTabs(const QString& AText) {
    QString text = AText;
    text.remove(u'\r').remove(u'\n').remove(u'\t');
    return text;
}

// ---- TOrganizeInfo

void TOrganizeInfo::LoadFromXml(const QDomDocument& ADocument) {
    const QDomElement root = ADocument.documentElement();
    // A root without child elements leaves every field at its default, and its version is not
    // checked either.
    if (root.isNull() || root.firstChildElement().isNull())
        return;

    if (root.hasAttribute(Xml::Version)) {
        // Text that is not a number counts as version 0, the same as no attribute. Version 4 is
        // read, 5 raises.
        FVersion = StrToIntDef(root.attribute(Xml::Version), 0);
        if (FVersion > MaxSupportedVersion)
            throw ENotSupportXml(Format(u"not supported KoujiInfo Version=%d", {FVersion}));
    }
    // Any other data type, or none, selects the normal element.
    FIsCals = root.attribute(Xml::DataType).compare(Xml::Cals, Qt::CaseInsensitive) == 0;
    const QDomElement data = root.firstChildElement(FIsCals ? Xml::Cals : Xml::Normal);
    // Read before the data element is checked, so these three are taken over even when that
    // element is missing or empty.
    FReferenceNumber = IntAttribute(root, Xml::ReferenceNumber, FReferenceNumber);
    FKokubanType = IntAttribute(root, Xml::KokubanType, FKokubanType);
    FKokubanColor = IntAttribute(root, Xml::KokubanColor, FKokubanColor);
    if (data.isNull() || data.firstChildElement().isNull())
        return;

    for (QDomElement entry = data.firstChildElement(Xml::KokubanInfo).firstChildElement(); !entry.isNull();
         entry = entry.nextSiblingElement()) {
        if (!entry.hasAttribute(Xml::Name) || !entry.hasAttribute(Xml::Title) ||
            !entry.hasAttribute(Xml::Value))
            continue;
        TKokubanInfo info;
        // Without an index the entry gets the number of entries kept so far: with two kept, the
        // next gets 2. A dropped duplicate does not raise that number.
        info.Index = IntAttribute(entry, Xml::Index, KokubanInfoCount());
        info.Name = entry.attribute(Xml::Name);
        info.Title = entry.attribute(Xml::Title);
        info.Value = entry.attribute(Xml::Value);
        if (FVersion >= TypeTextVersion)
            info.TypeText = entry.attribute(Xml::Type);
        AddKokubanInfo(std::move(info));
    }

    for (QDomElement entry = data.firstChildElement(Xml::OrganizeInfo).firstChildElement(); !entry.isNull();
         entry = entry.nextSiblingElement()) {
        if (!entry.hasAttribute(Xml::Name) || !entry.hasAttribute(Xml::Value))
            continue;
        const QString name = entry.attribute(Xml::Name);
        if (name == KoujiNameEntry)
            continue;
        // The exception is caught inside the loop, so an unknown name costs only its own entry and
        // the following ones are still read.
        try {
            TOrganizeInfoType type;
            if (!OrganizeNameToType(name, type))
                throw EInnerError(Format(u"unknown OrganizeString %s.", {name}));
            const QString value = entry.attribute(Xml::Value);
            // The type's value is the array index. When a type occurs twice the later entry wins,
            // unlike the blackboard entries, where the first does.
            FOrganizeInfoTexts[size_t(type)] =
                type == TOrganizeInfoType::oitPhotoTitle ? value : RemoveLineBreaksAndTabs(value);
        } catch (const EInnerError& e) {
            OutputDebugString(Format(u"%s raised. %s", {e.ClassName(), e.Message()}));
        }
    }

    FIsRepresentative = FlagElement(data, Xml::IsRepresentative);
    FIsFrequencyOfSubmission = FlagElement(data, Xml::IsFrequencyOfSubmission);
}

void TOrganizeInfo::AddKokubanInfo(TKokubanInfo AInfo) {
    const auto place = NamePlace(FKokubanInfos, AInfo.Name);
    if (place != FKokubanInfos.end() && CompareNames((*place)->Name, AInfo.Name) == 0)
        return; // the first entry of a name is kept
    // Inserting at the place found keeps the order by name. Entries are held by pointer, so their
    // addresses stay the same when the vector grows or shifts.
    FKokubanInfos.insert(place, std::make_unique<TKokubanInfo>(std::move(AInfo)));
}

const TOrganizeInfo::TKokubanInfo* TOrganizeInfo::FindKokubanInfo(const QString& AName) const {
    const auto place = NamePlace(FKokubanInfos, AName);
    // The search gives the first name not below the wanted one, which may be a different, later
    // name, so equality is tested as well.
    return place != FKokubanInfos.end() && CompareNames((*place)->Name, AName) == 0 ? place->get() : nullptr;
}

QString TOrganizeInfo::KoujiName() const {
    const TKokubanInfo* info = FindKokubanInfo(KoujiNameEntry);
    return info ? info->Value : QString();
}

std::vector<const TOrganizeInfo::TKokubanInfo*> TOrganizeInfo::ListupKokubanInfos() const {
    std::vector<const TKokubanInfo*> infos;
    for (const auto& info : FKokubanInfos)
        infos.push_back(info.get());
    // The source is in name order and the sort is stable, so entries with the same index come out
    // by name.
    std::stable_sort(infos.begin(), infos.end(),
                     [](const auto* a, const auto* b) { return a->Index < b->Index; });
    return infos;
}

// ---- TOrganizeInfoUtils

std::unique_ptr<QDomDocument> TOrganizeInfoUtils::CreateXmlFromJson(const QByteArray& AJsonUtf8) {
    if (AJsonUtf8.isEmpty())
        return nullptr;
    QString xml;
    if (!ExtractKokubanDataXml(AJsonUtf8, xml))
        return nullptr;
    auto document = std::make_unique<QDomDocument>();
    if (!document->setContent(xml))
        return nullptr;
    return document;
}

std::unique_ptr<QDomDocument> TOrganizeInfoUtils::LoadXmlFromStream(TStream& AStream, int64_t AOffset,
                                                                    int64_t ASize) {
    if (AStream.Size() == 0 || AOffset < 0 || ASize <= 0)
        return nullptr;
    // The offset counts from the start of the stream, whatever its position was; that position is
    // not restored.
    AStream.Seek(AOffset, TSeekOrigin::soBeginning);
    return CreateXmlFromJson(AStream.ReadBytes(ASize));
}

std::unique_ptr<QDomDocument> TOrganizeInfoUtils::LoadXmlFromFile(const QString& AJsonPath) {
    if (!LongPathFileExists(AJsonPath))
        return nullptr;
    // Others may still read the file while it is open, but not write to it. An empty file has size
    // 0 and gives no document.
    TFileStream file(AJsonPath, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
    return LoadXmlFromStream(file, 0, file.Size());
}

std::unique_ptr<TOrganizeInfo> TOrganizeInfoUtils::CreateOrganizeInfoFromXml(const QDomDocument* ADocument) {
    if (!ADocument)
        return nullptr;
    auto info = std::make_unique<TOrganizeInfo>();
    // A document with nothing usable in it still gives an object, with default values. If the
    // version is refused, the new object is freed as the exception leaves.
    info->LoadFromXml(*ADocument);
    return info;
}

std::unique_ptr<TOrganizeInfo>
TOrganizeInfoUtils::CreateOrganizeInfoFromStream(TStream& AStream, int64_t AOffset, int64_t ASize) {
    const std::unique_ptr<QDomDocument> document = LoadXmlFromStream(AStream, AOffset, ASize);
    return CreateOrganizeInfoFromXml(document.get());
}
