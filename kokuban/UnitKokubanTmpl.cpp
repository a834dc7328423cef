/*
 * Turns template XML into field and box layouts and picks the board pictures that go with them.
 * Bytes from a file, a resource or a caller pass through ReadKokubanTmplDocument into a DOM
 * document, which TKokubanTmplReader then copies into a TKokubanTmpl. For a built-in type, one
 * flag per type decides whether the resource or the downloaded folder is used, and templates and
 * pictures both consult it. CheckUseInnerTmpl sets these shared atomic flags by comparing
 * versions, so until it has run, a downloaded template is preferred. The type list at the end is
 * independent of this and guards a sorted vector with its own lock.
 */
#include "kokuban/UnitKokubanTmpl.h"

#include "Image/UnitJpegUtils.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "foundation/UnitAppConfig.h"
#include "platform/Bitmap.h"
#include "platform/DebugOutput.h"
#include "platform/DocumentGuard.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>

namespace {

// Element and attribute names of the template XML.
namespace Xml {
// Colours, fields and entries are all lists whose items are elements with this one name, so
// ForEachListItem serves the three of them.
const QString ListItem = QStringLiteral("_");
const QString Version = QStringLiteral("version");
const QString Type = QStringLiteral("type");
const QString Colors = QStringLiteral("colors");
const QString Foreground = QStringLiteral("foreground");
const QString Background = QStringLiteral("background");
const QString DefaultBackground = QStringLiteral("default");
const QString Fields = QStringLiteral("fields");
const QString Index = QStringLiteral("index");
const QString FieldName = QStringLiteral("fieldname");
const QString FieldTitle = QStringLiteral("fieldtitle");
const QString Value = QStringLiteral("value");
const QString Entries = QStringLiteral("entrys");
const QString Editable = QStringLiteral("editable");
const QString Left = QStringLiteral("left");
const QString Top = QStringLiteral("top");
const QString Width = QStringLiteral("width");
const QString Height = QStringLiteral("height");
const QString MaxSize = QStringLiteral("maxsize");
const QString MultiLine = QStringLiteral("multiline");
const QString MaxLines = QStringLiteral("maxlines");
const QString HorzAlign = QStringLiteral("horzalign");
const QString VertAlign = QStringLiteral("vertalign");
const QString AdjustWidthByDate = QStringLiteral("adjustwidthbydate");
const QString Mamezu = QStringLiteral("mamezu");
const QString Center = QStringLiteral("center");
const QString Right = QStringLiteral("right");
const QString Bottom = QStringLiteral("bottom");
const QString Title = QStringLiteral("title");
} // namespace Xml

const QString TemplateXmlName = QStringLiteral("template.xml");
const QString InnerTmplResource = QStringLiteral(":/KOKUBAN_TMPL_%1");

// Per colour, in ordinal order: the XML colour name and the picture file stem
// (note the capital B of "jetBlack" in picture names).
struct TColorNames {
    // ReadColor compares this name without regard to case, while the stem below goes into file
    // names exactly as written.
    const char16_t* Xml;
    const char16_t* PictureStem;
};
// The row number is the ordinal of TKokubanColor: ReadColor casts it to the enumeration and the
// file name function indexes by it. Rows have to stay in the order of the enumerators.
const TColorNames ColorNames[KokubanColorCount] = {
    {u"black", u"black"}, {u"white", u"white"}, {u"jetblack", u"jetBlack"}, {u"yellow", u"yellow"}};
// The colour letters of the built-in pictures' resource names.
const char ColorLetters[KokubanColorCount] = {'G', 'W', 'B', 'Y'};

// One row of a name table; the XML names and the CALS item names share this shape.
struct TFieldTypeName {
    TKokubanFieldType Type;
    const char16_t* Name;
};
// In the order the reader tries them.
const TFieldTypeName FieldTypeNames[] = {
    {TKokubanFieldType::kftKoujiName, u"koujiName"}, {TKokubanFieldType::kftAlbumName, u"albumName"},
    {TKokubanFieldType::kftText, u"text"},           {TKokubanFieldType::kftComment, u"comment"},
    {TKokubanFieldType::kftCompany, u"company"},     {TKokubanFieldType::kftDate, u"date"},
    {TKokubanFieldType::kftCals, u"cals"},
};
// Searched by exact comparison in CalsNameToFieldType. There are no rows for kftText and kftCals,
// so a name outside this table ends up as a text field.
const TFieldTypeName CalsFieldNames[] = {
    {TKokubanFieldType::kftKoujiName, u"工事名"}, {TKokubanFieldType::kftAlbumName, u"写真-大分類"},
    {TKokubanFieldType::kftComment, u"備考"},     {TKokubanFieldType::kftDate, u"撮影年月日"},
    {TKokubanFieldType::kftCompany, u"施工者"},
};

// A template file is a few kilobytes; anything far larger is no template.
constexpr qint64 MaxTmplFileSize = 8 * 1024 * 1024;

// Written by CheckUseInnerTmpl on the updater's thread, read by any thread.
std::atomic<bool> useInnerTmpl[InnerKokubanTypeCount];

// Guards every index into useInnerTmpl; the flag array has exactly InnerKokubanTypeCount elements,
// so 13 passes and 14 does not.
bool IsInnerType(int32_t AType) {
    return AType >= 0 && AType < InnerKokubanTypeCount;
}

// The type is padded to two digits and used as it is: type 3 gives ":/KOKUBAN_TMPL_03". The
// picture resources count from one instead, see InnerKokubanImage.
QString InnerTmplResourcePath(int32_t AType) {
    return InnerTmplResource.arg(AType, 2, 10, QLatin1Char('0'));
}

// Being marked noreturn lets AttrInt end in a call to this without returning a value.
[[noreturn]] void RaiseVariantCast(const QString& Attribute, const char* From, const char* To) {
    throw EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (%2) [%3]")
                                    .arg(QLatin1String(From), QLatin1String(To), Attribute));
}

// The platform's variant conversions of an attribute: a missing attribute is a
// Null variant, which converts to no number or Boolean.
int32_t AttrInt(const QDomElement& E, const QString& Name) {
    if (!E.hasAttribute(Name))
        RaiseVariantCast(Name, "Null", "Integer");
    // A malformed number is reported as the same exception type as a missing one, so callers of
    // the parser need not handle EConvertError separately.
    try {
        return StrToInt(E.attribute(Name));
    } catch (const EConvertError&) {
        RaiseVariantCast(Name, "UnicodeString", "Integer");
    }
}

// The default stands in for a missing attribute only. One that is present but malformed still
// raises, so maxsize="abc" is an error and not 0.
int32_t AttrIntDef(const QDomElement& E, const QString& Name, int32_t Default) {
    return E.hasAttribute(Name) ? AttrInt(E, Name) : Default;
}

bool AttrBool(const QDomElement& E, const QString& Name) {
    if (!E.hasAttribute(Name))
        RaiseVariantCast(Name, "Null", "Boolean");
    return VarTextToBool(E.attribute(Name));
}

bool AttrBoolDef(const QDomElement& E, const QString& Name, bool Default) {
    return E.hasAttribute(Name) ? AttrBool(E, Name) : Default;
}

// Later code makes pictures of the box size, so a box from the tablet or the
// web service is kept on the board whatever its numbers say.
void ClampToBoard(int32_t& Left, int32_t& Top, int32_t& Width, int32_t& Height) {
    // The corner has to be clamped before the size, because the room left for the size depends on
    // it. Left 900 with Width 200 becomes 900 and 102; Left 1100 becomes 1002, which leaves Width
    // 0. As Left never exceeds the board width, the upper bound below cannot fall under the lower
    // one, which std::clamp requires. A negative Left moves to 0 without shortening Width by the
    // part cut off.
    Left = std::clamp(Left, 0, KokubanBoardWidth);
    Top = std::clamp(Top, 0, KokubanBoardHeight);
    Width = std::clamp(Width, 0, KokubanBoardWidth - Left);
    Height = std::clamp(Height, 0, KokubanBoardHeight - Top);
}

// A null Parent, as firstChildElement returns for a missing list, has no children, so an absent
// list is treated like an empty one. Direct children with other names are skipped.
template <typename F> void ForEachListItem(const QDomElement& Parent, F Visit) {
    for (QDomElement item = Parent.firstChildElement(Xml::ListItem); !item.isNull();
         item = item.nextSiblingElement(Xml::ListItem))
        Visit(item);
}

// Serves disk files and built-in templates alike, since QFile also opens ":/" resource paths. Both
// therefore go through the same size limit and XML checks.
QDomDocument ReadTmplFile(const QString& Path) {
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        throw EKokubanTmplError(QStringLiteral("can not open template file. (%1)").arg(Path));
    // Checked before readAll, so an oversized file is refused without being loaded into memory.
    if (file.size() > MaxTmplFileSize)
        throw EKokubanTmplError(QStringLiteral("template file is too large. (%1)").arg(Path));
    return ReadKokubanTmplDocument(file.readAll(), Path);
}

QDomDocument ReadInnerTmpl(int32_t AType) {
    return ReadTmplFile(InnerTmplResourcePath(AType));
}

// "KOKUBAN_" + colour letter + the type + 1 as two digits, "S" for the small
// picture; large and middle share one.
QImage InnerKokubanImage(int32_t AType, TKokubanColor AColor, TKokubanImageSize ASize) {
    // The number is the type plus one, unlike in the template resource names: type 3 in green and
    // small gives ":/KOKUBAN_G04S", and ":/KOKUBAN_G04" for the other two sizes.
    const QString name = QStringLiteral(":/KOKUBAN_%1%2%3")
                             .arg(QLatin1Char(ColorLetters[int(AColor)]))
                             .arg(AType + 1, 2, 10, QLatin1Char('0'))
                             .arg(ASize == TKokubanImageSize::kisSmall ? QStringLiteral("S") : QString());
    QFile resource(name);
    if (!resource.open(QIODevice::ReadOnly))
        return QImage();
    rtl::TMemoryStream stream;
    stream.WriteBuffer(resource.readAll());
    // Filling the stream leaves its position at the end, so it is rewound for the decoder to start
    // at the first byte.
    stream.SetPosition(0);
    QImage bitmap;
    return DecodeJpegToBitmap(stream, bitmap) ? bitmap : QImage();
}

// A picture on disk that does not decode raises, whereas InnerKokubanImage answers the same
// failure with a null image.
QImage DecodeKokubanImageFile(const QString& Path) {
    TMemoryStream stream;
    stream.LoadFromFile(Path);
    QImage bitmap;
    if (!DecodeJpegToBitmap(stream, bitmap))
        throw EInvalidGraphic(QStringLiteral("kokuban image can not be decoded. (%1)").arg(Path));
    return bitmap;
}

} // namespace

// Fills a template from its document.
class TKokubanTmplReader {
public:
    // Writes straight into the private members of TKokubanTmpl and TKokubanField, which name this
    // class a friend. Fields are appended and colours added, so Tmpl should be freshly
    // constructed.
    static void Parse(const QDomDocument& XML, TKokubanTmpl& Tmpl);

private:
    static void ReadColor(const QDomElement& Item, TKokubanTmpl& Tmpl);
    static TKokubanField ReadField(const QDomElement& Item);
    static TKokubanEntry ReadEntry(const QDomElement& Item);
};

// The version defaults to 1 but the type is required. The rest is optional as a whole: a root
// without children yields a template with no colours, fields or mamezu box. An exception from any
// item ends the parse, so a constructor calling this produces no half-filled template.
void TKokubanTmplReader::Parse(const QDomDocument& XML, TKokubanTmpl& Tmpl) {
    const QDomElement root = XML.documentElement();
    Tmpl.FTmplVersion = AttrIntDef(root, Xml::Version, 1);
    Tmpl.FKokubanType = AttrInt(root, Xml::Type);
    if (!root.hasChildNodes())
        return;

    ForEachListItem(root.firstChildElement(Xml::Colors), [&](const QDomElement& item) {
        if (item.hasAttribute(Xml::Type))
            ReadColor(item, Tmpl);
    });

    ForEachListItem(root.firstChildElement(Xml::Fields),
                    [&](const QDomElement& item) { Tmpl.FFields.push_back(ReadField(item)); });
    // GetField counts positions in this sorted order, not the index values from the XML. Indexes
    // 5, 1, 3 are reached as positions 2, 0, 1. The stable sort keeps document order for fields
    // that share an index.
    std::stable_sort(
        Tmpl.FFields.begin(), Tmpl.FFields.end(),
        [](const TKokubanField& a, const TKokubanField& b) { return a.FieldIndex() < b.FieldIndex(); });

    const QDomElement mamezu = root.firstChildElement(Xml::Mamezu);
    Tmpl.FMamezuExists = !mamezu.isNull();
    // Once the element is there, its four numbers are all required; without it they keep their
    // zero defaults and FMamezuExists tells the two cases apart.
    if (Tmpl.FMamezuExists) {
        Tmpl.FMamezuLeft = AttrInt(mamezu, Xml::Left);
        Tmpl.FMamezuTop = AttrInt(mamezu, Xml::Top);
        Tmpl.FMamezuWidth = AttrInt(mamezu, Xml::Width);
        Tmpl.FMamezuHeight = AttrInt(mamezu, Xml::Height);
        ClampToBoard(Tmpl.FMamezuLeft, Tmpl.FMamezuTop, Tmpl.FMamezuWidth, Tmpl.FMamezuHeight);
    }
}

// The position of the matching name is the colour's ordinal. A name not in the table adds nothing
// and raises nothing, and if a colour is listed twice the later item replaces the addresses.
void TKokubanTmplReader::ReadColor(const QDomElement& Item, TKokubanTmpl& Tmpl) {
    const QString name = Item.attribute(Xml::Type);
    for (int i = 0; i < KokubanColorCount; ++i) {
        if (!SameText(name, QString::fromUtf16(ColorNames[i].Xml)))
            continue;
        Tmpl.FSupportColors.Include(TKokubanColor(i));
        Tmpl.FUrls[i].Front = Item.attribute(Xml::Foreground);
        const QString back = Item.attribute(Xml::Background);
        // The word "default" is no address. It is stored as an empty string, so callers of
        // GetBackImageUrl see it exactly like a missing background.
        Tmpl.FUrls[i].Back = SameText(back, Xml::DefaultBackground) ? QString() : back;
        return;
    }
}

// Only the index is required here. Missing texts become empty strings, and a missing or unfamiliar
// type makes a text field through StrToFieldType.
TKokubanField TKokubanTmplReader::ReadField(const QDomElement& Item) {
    TKokubanField field;
    field.FFieldIndex = AttrInt(Item, Xml::Index);
    field.FFieldType = TKokubanField::StrToFieldType(Item.attribute(Xml::Type));
    field.FFieldName = Item.attribute(Xml::FieldName);
    field.FFieldTitle = Item.attribute(Xml::FieldTitle);
    field.FFieldValue = Item.attribute(Xml::Value);
    ForEachListItem(Item.firstChildElement(Xml::Entries),
                    [&](const QDomElement& entry) { field.FEntries.push_back(ReadEntry(entry)); });
    // ketTitle has a lower ordinal than ketValue, which puts title boxes first; boxes of the same
    // kind stay in document order.
    std::stable_sort(
        field.FEntries.begin(), field.FEntries.end(),
        [](const TKokubanEntry& a, const TKokubanEntry& b) { return a.EntryType < b.EntryType; });
    return field;
}

TKokubanEntry TKokubanTmplReader::ReadEntry(const QDomElement& Item) {
    TKokubanEntry entry;
    entry.EntryType = TKokubanEntry::StrToEntryType(Item.attribute(Xml::Type));
    // This flag and the four box numbers are required, so a single entry lacking one of them fails
    // the whole template. The limits and the multi-line flag further down have defaults.
    entry.Editable = AttrBool(Item, Xml::Editable);
    entry.Left = AttrInt(Item, Xml::Left);
    entry.Top = AttrInt(Item, Xml::Top);
    entry.Width = AttrInt(Item, Xml::Width);
    entry.Height = AttrInt(Item, Xml::Height);
    ClampToBoard(entry.Left, entry.Top, entry.Width, entry.Height);
    entry.MaxSize = AttrIntDef(Item, Xml::MaxSize, 0);
    entry.MlutiLine = AttrBoolDef(Item, Xml::MultiLine, false);
    entry.MaxLines = AttrIntDef(Item, Xml::MaxLines, 0);

    // Left is the member's default and covers both a missing and an unrecognised value, so it
    // needs no branch.
    const QString horz = Item.attribute(Xml::HorzAlign);
    if (SameText(horz, Xml::Center))
        entry.HorzAlign = TKokubanHorzAlign::khalCenter;
    else if (SameText(horz, Xml::Right))
        entry.HorzAlign = TKokubanHorzAlign::khalRight;

    // A missing attribute and an unrecognised one differ here: without the attribute the entry
    // keeps its default kvalCenter, while vertalign="abc" gives kvalTop.
    if (Item.hasAttribute(Xml::VertAlign)) {
        const QString vert = Item.attribute(Xml::VertAlign);
        if (SameText(vert, Xml::Center))
            entry.VertAlign = TKokubanVertAlign::kvalCenter;
        else if (SameText(vert, Xml::Bottom))
            entry.VertAlign = TKokubanVertAlign::kvalBottom;
        else
            entry.VertAlign = TKokubanVertAlign::kvalTop;
    }

    // Unlike the other Booleans, a value of this attribute that does not convert counts as false
    // instead of failing the template.
    try {
        entry.AdjustWidthByDate = AttrBoolDef(Item, Xml::AdjustWidthByDate, false);
    } catch (const EVariantError&) {
        entry.AdjustWidthByDate = false;
    }
    return entry;
}

// Colour ordinals index ColorNames, ColorLetters and FUrls without a further check, so a stored
// number should pass this before it is cast to TKokubanColor.
bool IsValidKokubanColor(int Ordinal) {
    return Ordinal >= 0 && Ordinal < KokubanColorCount;
}
// This check and the three after it compare with the first and last enumerators. An enumerator
// appended to one of those types is rejected until the upper bound here is changed with it.
bool IsValidKokubanHorzAlign(int Ordinal) {
    return Ordinal >= int(TKokubanHorzAlign::khalLeft) && Ordinal <= int(TKokubanHorzAlign::khalRight);
}
bool IsValidKokubanVertAlign(int Ordinal) {
    return Ordinal >= int(TKokubanVertAlign::kvalTop) && Ordinal <= int(TKokubanVertAlign::kvalBottom);
}
bool IsValidKokubanFontSizeType(int Ordinal) {
    return Ordinal >= int(TKokubanFontSizeType::kfstSmall) && Ordinal <= int(TKokubanFontSizeType::kfstBig);
}
bool IsValidKokubanFieldType(int Ordinal) {
    return Ordinal >= int(TKokubanFieldType::kftUnknow) && Ordinal <= int(TKokubanFieldType::kftCals);
}

TKokubanColors::TKokubanColors(std::initializer_list<TKokubanColor> Colors) {
    for (const TKokubanColor c : Colors)
        Include(c);
}

// Resets an existing record to the same values as the member initialisers of TKokubanTextInfo, so
// the two have to be changed together. The vertical default is top, while a TKokubanEntry starts
// at centre.
void InitKokubanTextInfo(TKokubanTextInfo& Info) {
    Info.FontSize = TKokubanFontSizeType::kfstMiddle;
    Info.HorzAlign = TKokubanHorzAlign::khalLeft;
    Info.VertAlign = TKokubanVertAlign::kvalTop;
}

// Never returns ketUnknow; an empty or missing type attribute also counts as a value box.
TKokubanEntryType TKokubanEntry::StrToEntryType(const QString& Text) {
    return SameText(Text, Xml::Title) ? TKokubanEntryType::ketTitle : TKokubanEntryType::ketValue;
}

const TKokubanEntry& TKokubanField::GetEntry(int Index) const {
    if (Index < 0 || Index >= EntryCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FEntries[size_t(Index)];
}

// False for a field without entries, and an editable value box does not count.
bool TKokubanField::IsEditableTitle() const {
    return std::any_of(FEntries.begin(), FEntries.end(), [](const TKokubanEntry& e) {
        return e.EntryType == TKokubanEntryType::ketTitle && e.Editable;
    });
}

TKokubanFieldType TKokubanField::StrToFieldType(const QString& Text) {
    for (const TFieldTypeName& n : FieldTypeNames) {
        if (SameText(Text, QString::fromUtf16(n.Name)))
            return n.Type;
    }
    return TKokubanFieldType::kftText;
}

// Not a full inverse of StrToFieldType: kftUnknow has no row and becomes "unknown", which reads
// back as kftText.
QString TKokubanField::FieldTypeString(TKokubanFieldType FieldType) {
    for (const TFieldTypeName& n : FieldTypeNames) {
        if (n.Type == FieldType)
            return QString::fromUtf16(n.Name);
    }
    return QStringLiteral("unknown");
}

TKokubanFieldType TKokubanField::CalsNameToFieldType(const QString& CalsName) {
    for (const TFieldTypeName& n : CalsFieldNames) {
        if (CalsName == QString::fromUtf16(n.Name))
            return n.Type;
    }
    return TKokubanFieldType::kftText;
}

// The folder name is the plain decimal number, without the padding used for resources: type 3
// lives in "3". ListupDownloadedTmpls accepts names of just this form.
QString GetKokubanTmplTypeFolder(int32_t KokubanType) {
    return GetKokubanTmplsFolder() + PathDelim + QString::number(KokubanType);
}

QString GetKokubanTmplXmlPath(int32_t KokubanType) {
    return GetKokubanTmplTypeFolder(KokubanType) + PathDelim + TemplateXmlName;
}

QString GetKokubanTmplImageFileName(TKokubanColor Color, TKokubanImageSize Size) {
    // In the order of TKokubanImageSize, whose ordinal is the index: large has no suffix, so green
    // in the middle size is "black_m.jpg".
    static const char16_t* const Suffixes[] = {u".jpg", u"_m.jpg", u"_s.jpg"};
    return QString::fromUtf16(ColorNames[int(Color)].PictureStem) + QString::fromUtf16(Suffixes[int(Size)]);
}

QDomDocument ReadKokubanTmplDocument(const QByteArray& Bytes, const QString& Source) {
    // Templates come from the tablet and the web service.
    const DocumentGuard::TXmlRefusal refusal = DocumentGuard::CheckXml(Bytes);
    if (refusal != DocumentGuard::TXmlRefusal::xrNone)
        throw EKokubanTmplError(
            QStringLiteral("template XML %1. (%2)").arg(DocumentGuard::RefusalText(refusal), Source));
    // The guard above has inspected the raw bytes by now, so a refused document never reaches the
    // parser.
    QDomDocument document;
    QString error;
    int line = 0;
    if (!document.setContent(Bytes, &error, &line))
        throw EKokubanTmplError(
            QStringLiteral("template XML is broken. (%1; line %2: %3)").arg(Source).arg(line).arg(error));
    return document;
}

TKokubanTmpl::TKokubanTmpl(const QDomDocument& XML) {
    TKokubanTmplReader::Parse(XML, *this);
}

// The folder is noted only after a successful parse. The other ways of loading leave it empty,
// apart from the type constructor when it goes through this one.
TKokubanTmpl::TKokubanTmpl(const QString& XMLPath) {
    TKokubanTmplReader::Parse(ReadTmplFile(XMLPath), *this);
    FFolderPath = ExtractFileDir(XMLPath);
}

// Tries the built-in resource if its flag is set, then the downloaded file, then the built-in
// resource again for a type in range. A downloaded file that exists but cannot be read or parsed
// raises; it does not fall through to the resource.
TKokubanTmpl::TKokubanTmpl(int32_t KokubanType) {
    const bool inner = IsInnerType(KokubanType);
    if (inner && GetUseInnerTmpl(KokubanType)) {
        TKokubanTmplReader::Parse(ReadInnerTmpl(KokubanType), *this);
        return;
    }
    const QString path = GetKokubanTmplXmlPath(KokubanType);
    if (FileExists(path)) {
        *this = TKokubanTmpl(path);
        return;
    }
    if (!inner)
        throw EKokubanTmplError(QStringLiteral("template of type %1 is not found.").arg(KokubanType));
    // Reached by a built-in type whose flag is clear and which has no downloaded file, as on a
    // start where CheckUseInnerTmpl has not run yet.
    TKokubanTmplReader::Parse(ReadInnerTmpl(KokubanType), *this);
}

QString TKokubanTmpl::GetFrontImageUrl(TKokubanColor Color) const {
    return FUrls[int(Color)].Front;
}

QString TKokubanTmpl::GetBackImageUrl(TKokubanColor Color) const {
    return FUrls[int(Color)].Back;
}

const TKokubanField& TKokubanTmpl::GetField(int Index) const {
    if (Index < 0 || Index >= FieldCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FFields[size_t(Index)];
}

// Follows the same order of sources as the type constructor, but tests for the picture file and
// not for the XML. A downloaded built-in template lacking one picture therefore shows the built-in
// picture for that colour and size. A type of 14 or higher without the file gives a null image,
// where the constructor would raise.
QImage TKokubanTmpl::GetKokubanImage(int32_t AType, TKokubanColor AColor, TKokubanImageSize ASize) {
    if (GetUseInnerTmpl(AType))
        return InnerKokubanImage(AType, AColor, ASize);
    const QString path =
        GetKokubanTmplTypeFolder(AType) + PathDelim + GetKokubanTmplImageFileName(AColor, ASize);
    if (FileExists(path))
        return DecodeKokubanImageFile(path);
    return IsInnerType(AType) ? InnerKokubanImage(AType, AColor, ASize) : QImage();
}

QImage TKokubanTmpl::GetKokubanLargeImage(int32_t KokubanType, TKokubanColor KokubanColor) {
    return GetKokubanImage(KokubanType, KokubanColor, TKokubanImageSize::kisLarge);
}

QImage TKokubanTmpl::GetKokubanMiddleImage(int32_t KokubanType, TKokubanColor KokubanColor) {
    return GetKokubanImage(KokubanType, KokubanColor, TKokubanImageSize::kisMiddle);
}

QImage TKokubanTmpl::GetKokubanSmallImage(int32_t KokubanType, TKokubanColor KokubanColor) {
    return GetKokubanImage(KokubanType, KokubanColor, TKokubanImageSize::kisSmall);
}

// Looks the picture up again by type number and does not use FolderPath, so a template parsed from
// some other folder still gets the picture chosen for its type.
QImage TKokubanTmpl::CreateKokubanLargeImage(TKokubanColor KokubanColor) const {
    return GetKokubanLargeImage(FKokubanType, KokubanColor);
}

QImage TKokubanTmpl::CreateKokubanMiddleImage(TKokubanColor KokubanColor) const {
    return GetKokubanMiddleImage(FKokubanType, KokubanColor);
}

QImage TKokubanTmpl::CreateKokubanSmallImage(TKokubanColor KokubanColor) const {
    return GetKokubanSmallImage(FKokubanType, KokubanColor);
}

// The range test comes first and short-circuits, so a negative or higher type answers false and
// never reaches the array.
bool TKokubanTmpl::GetUseInnerTmpl(int32_t AType) {
    return IsInnerType(AType) && useInnerTmpl[AType].load();
}

void TKokubanTmpl::CheckUseInnerTmpl() {
    for (int32_t type = 0; type < InnerKokubanTypeCount; ++type) {
        // Set before anything can fail: a missing file leaves the loop body by continue, and a
        // broken one by the exception, and in both cases the built-in template stays chosen.
        useInnerTmpl[type] = true;
        try {
            const QString path = GetKokubanTmplXmlPath(type);
            if (!FileExists(path))
                continue;
            const TKokubanTmpl downloaded(path);
            // Parsed directly from the resource document, so the comparison does not depend on the
            // flag being decided.
            const TKokubanTmpl inner(ReadInnerTmpl(type));
            // Strictly lower, so a tie goes to the download: downloaded 2 against built-in 3 keeps
            // the built-in one, 3 against 3 clears the flag.
            useInnerTmpl[type] = downloaded.TmplVersion() < inner.TmplVersion();
        } catch (const std::exception& e) {
            OutputDebugString(Format(u"%s is raised in TKokubanTmpl.CheckUseInnerTmpl. (type=%d; %s)",
                                     {ExceptionClassName(e), type, ExceptionMessage(e)}));
        }
    }
}

void TKokubanTmpl::ResetUseInnerTmplForTesting() {
    for (std::atomic<bool>& flag : useInnerTmpl)
        flag = false;
}

TKokubanTypes TKokubanTmpl::ListupDownloadedTmpls() {
    TKokubanTypes types;
    const QString folder = GetKokubanTmplsFolder();
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        // The number is turned back into text and compared with the name: "007" parses to 7, whose
        // text is "7", so that folder is skipped. The other functions would look for type 7 in "7"
        // and never find it.
        const int32_t type = name.toInt(&ok, 10);
        // Only names that map back onto the folder (no sign, no leading zero).
        if (!ok || QString::number(type) != name || type < 0)
            continue;
        if (FileExists(folder + PathDelim + name + PathDelim + TemplateXmlName))
            types.push_back(type);
    }
    // The directory listing is ordered by name, which puts "10" before "2"; callers are promised
    // numeric order.
    std::sort(types.begin(), types.end());
    return types;
}

// Index is set even when the type is absent, and is then the place where inserting keeps the
// order. In 2, 5, 9 a search for 5 gives index 1 and true, one for 6 gives index 2 and false.
bool TKokubanTypeList::Find(int32_t AType, size_t& Index) const {
    const auto it = std::lower_bound(FTypes.begin(), FTypes.end(), AType);
    Index = size_t(it - FTypes.begin());
    return it != FTypes.end() && *it == AType;
}

// Inserting at the place Find reports, and only when the type is absent, keeps the vector sorted
// and free of duplicates, which the binary search relies on.
void TKokubanTypeList::Add(int32_t AType) {
    QMutexLocker lock(&FLock);
    size_t index = 0;
    if (!Find(AType, index))
        FTypes.insert(FTypes.begin() + std::ptrdiff_t(index), AType);
}

// Add takes the same lock again, which works because FLock is recursive; a plain mutex would
// deadlock here. Holding it around the loop lets other threads see either none or all of the new
// types.
void TKokubanTypeList::AddTypes(const TKokubanTypes& ATypes) {
    QMutexLocker lock(&FLock);
    for (const int32_t type : ATypes)
        Add(type);
}

void TKokubanTypeList::Clear() {
    QMutexLocker lock(&FLock);
    FTypes.clear();
}

bool TKokubanTypeList::HasKokubanType(int32_t AKokubanType) const {
    QMutexLocker lock(&FLock);
    size_t index = 0;
    return Find(AKokubanType, index);
}

TKokubanTypes TKokubanTypeList::AllTypes() const {
    QMutexLocker lock(&FLock);
    // The copy is made before the lock is released, so the caller can walk it while other threads
    // change the list.
    return FTypes;
}
