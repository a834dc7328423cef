/*
 * Reads, searches and creates the album program's bookshelves, which are the subfolders of the use
 * item's data folder. A bookshelf is described by a profile and a tagged text file, and its own
 * subfolders are albums, each with a binary file holding a fixed name field and an ini file of
 * text lines. The searches walk the folders in sorted order and load them from disk on every call,
 * so the first match depends on that order. A bookshelf's profile must be loaded before its tagged
 * file, because the profile can point to another data folder.
 */
#include "album/UnitOstrabelBookShelf.h"

#include "LongPath/UnitLongPathFunctions.h"
#include "album/UnitOstrabelApplications.h"
#include "platform/DebugOutput.h"
#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"
#include "platform/WidthMapping.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

using Type = TOstrabelKijunType;

// Several numbers may share one type, as 25, 26 and 561 do, so a type cannot be turned back into a
// number.
struct TKijunRow {
    int32_t Number;
    const char16_t* Name;
    TOstrabelKijunType Type;
};

// The kijun numbers that have a name; every other number is unknown.
constexpr TKijunRow KijunTable[] = {
    {4, u"国交省 営繕 H14.11", Type::gktKokudoEizen},
    {9, u"一般土木工事", Type::gktNormalDoboku},
    {15, u"農水省 設計 機械 H19.4", Type::gktNourinKikaiS},
    {16, u"国交省 設計 一般土木 H20.5", Type::gktKokudoDobokuS},
    {17, u"国交省 設計 電気 H22.9", Type::gktKokudoDenkiS},
    {18, u"国交省 設計 機械 H24.12", Type::gktKokudoKikaiS},
    {25, u"国交省 工事 一般土木 H20.5", Type::gktKokudoDobokuK},
    {26, u"国交省 工事 一般土木 H22.9", Type::gktKokudoDobokuK},
    {27, u"国交省 工事 電気 H22.9", Type::gktKokudoDenkiK},
    {28, u"国交省 営繕 H24", Type::gktKokudoEizen},
    {29, u"国交省 工事 機械 H24.12", Type::gktKokudoKikaiK},
    {31, u"国交省 営繕 H28", Type::gktKokudoEizen},
    {62, u"農水省 工事 機械 H19.4", Type::gktNourinKikaiK},
    {70, u"農水省 設計 土木 H17.4", Type::gktNourinDobokuS},
    {71, u"農水省 設計 電気 H17.4", Type::gktNourinDenkiS},
    {73, u"農水省 工事 土木 H17.4", Type::gktNourinDobokuK},
    {74, u"農水省 工事 電気 H17.4", Type::gktNourinDenkiK},
    {76, u"一般建築工事", Type::gktNormalKenchiku},
    {80, u"農水省 設計 土木 H23.3", Type::gktNourinDobokuS},
    {81, u"農水省 工事 土木 H23.3", Type::gktNourinDobokuK},
    {82, u"農水省 設計 電気 H25.3", Type::gktNourinDenkiS},
    {83, u"農水省 設計 機械 H26.3", Type::gktNourinKikaiS},
    {90, u"NEXCO H24.7", Type::gktKousokuNexco},
    {301, u"首都高 設計 土木 H23.3", Type::gktKousokuDobokuS},
    {302, u"首都高 設計 電気 H23.3", Type::gktKousokuDenkiS},
    {303, u"首都高 設計 機械 H23.3", Type::gktKousokuKikaiS},
    {304, u"首都高 工事 土木 H23.3", Type::gktKousokuDobokuK},
    {305, u"首都高 工事 電気 H23.3", Type::gktKousokuDenkiK},
    {306, u"首都高 工事 機械 H23.3", Type::gktKousokuKikaiK},
    {511, u"国交省 設計 一般土木 H28.3", Type::gktKokudoDobokuS},
    {521, u"国交省 設計 電気 H28.3", Type::gktKokudoDenkiS},
    {531, u"国交省 設計 機械 H28.3", Type::gktKokudoKikaiS},
    {561, u"国交省 工事 一般土木 H28.3", Type::gktKokudoDobokuK},
    {571, u"国交省 工事 電気 H28.3", Type::gktKokudoDenkiK},
    {581, u"国交省 工事 機械 H28.3", Type::gktKokudoKikaiK},
    {801, u"NEXCO H28.7", Type::gktKousokuNexco},
    {802, u"NEXCO H29.7", Type::gktKousokuNexco},
};

// The result points into the constant table and needs no freeing. Null means an unlisted number,
// which the callers turn into an empty name or gktUnknown.
const TKijunRow* FindKijun(int32_t number) {
    for (const TKijunRow& row : KijunTable)
        if (row.Number == number)
            return &row;
    return nullptr;
}

// The values of "KOUJI.XML".
namespace KoujiTags {
const QString KijunNo = QStringLiteral("電子納品基準案");
const QString Nendo = QStringLiteral("発注年度");
const QString KoujiNo = QStringLiteral("工事番号");
const QString DesignCode = QStringLiteral("設計書コード");
const QString StartDate = QStringLiteral("工期開始日");
const QString FinishDate = QStringLiteral("工期終了日");
const QString PerformStart = QStringLiteral("履行期間-着手");
const QString PerformFinish = QStringLiteral("履行期間-完了");
const QString Orderer = QStringLiteral("発注者名称");
const QString OrdererOffice = QStringLiteral("発注者機関事務所名");
const QString OrdererClasses[] = {QStringLiteral("発注者-大分類"), QStringLiteral("発注者-中分類"),
                                  QStringLiteral("発注者-小分類")};
const QString Contractor = QStringLiteral("受注者名");
const QString Undertaker = QStringLiteral("請負者名");
const QString Root = QStringLiteral("工事情報");
const QString KoujiName = QStringLiteral("工事名称");
const QString PhotoTag = QStringLiteral("写真情報TAG");
const QString PhotoTagName = QStringLiteral("写真情報TAG名称");
// Stands in for a photo tag name the caller did not give; %d takes its position, 1 to 7.
const QString DefaultTagName = QStringLiteral("施工内容%d");
} // namespace KoujiTags

// WriteKoujiXml writes exactly this many tag names, however many it is given.
constexpr int PhotoTagCount = 7;
const QString LineBreak = QStringLiteral("\r\n");
const QString BksSection = QStringLiteral("common");
const QString BksName = QStringLiteral("bksname");
const QString BksDataDir = QStringLiteral("DataDir");

// The marker fills bytes 0 to 4 and the name field bytes 12 to 267. With room for the ending zero,
// the field holds 256 / 2 - 1 = 127 UTF-16 units or 255 code page bytes.
constexpr qsizetype MMAlbumMarkerSize = 5;
constexpr qsizetype MMAlbumNameOffset = 12;
constexpr qsizetype MMAlbumNameSize = 256;
// A zero character ends every name the system writes.
constexpr qsizetype MMAlbumMaxNameUnits = MMAlbumNameSize / 2 - 1;
constexpr qsizetype MMAlbumMaxNameBytes = MMAlbumNameSize - 1;
const QByteArray MMAlbumMarker("MMabm");
// The lines are stored under the keys "0" to "4".
constexpr int KaisouLineCount = 5;

// The five predefined entities and character references; anything else stays.
QString DecodeXmlText(const QString& text) {
    if (!text.contains(u'&'))
        return text;
    QString out;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype amp = text.indexOf(u'&', pos);
        const qsizetype semicolon = amp < 0 ? -1 : text.indexOf(u';', amp);
        // Without a further "&", or without a ";" after it, nothing more can be decoded and the
        // rest is copied as it is.
        if (amp < 0 || semicolon < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        out += QStringView(text).mid(pos, amp - pos);
        // In "a &lt; b" the ampersand is at 2 and the semicolon at 5, so the name is the 5 - 2 - 1
        // = 2 characters from 3, "lt".
        const QStringView name = QStringView(text).mid(amp + 1, semicolon - amp - 1);
        QString decoded;
        if (name == u"amp")
            decoded = QStringLiteral("&");
        else if (name == u"lt")
            decoded = QStringLiteral("<");
        else if (name == u"gt")
            decoded = QStringLiteral(">");
        else if (name == u"quot")
            decoded = QStringLiteral("\"");
        else if (name == u"apos")
            decoded = QStringLiteral("'");
        else if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code =
                name.startsWith(u"#x") ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // Zero, surrogate codes and values above 0x10FFFF are no characters, so such a
            // reference stays in the text as written. Both "&#65;" and "&#x41;" give "A".
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t c = code;
                decoded = QString::fromUcs4(&c, 1);
            }
        }
        // Only the ampersand is copied and the scan goes on right behind it, so a real entity
        // before the same semicolon is still found: "&x&lt;" gives "&x<".
        if (decoded.isEmpty()) {
            out += u'&';
            pos = amp + 1;
            continue;
        }
        out += decoded;
        // Going on behind the semicolon keeps decoded text from being decoded again: "&amp;lt;"
        // gives "&lt;", not "<".
        pos = semicolon + 1;
    }
    return out;
}

// Whether "MMalbum" has the newer layout (names in UTF-16LE): its first five
// bytes, read as text up to the first zero byte, are the marker in any case.
bool HasUnicodeMarker(const QByteArray& head) {
    // A file shorter than five bytes, or one with a zero among them, yields a shorter text that
    // cannot equal the marker, so it counts as the code page layout.
    QByteArray marker = head.left(MMAlbumMarkerSize);
    if (const qsizetype zero = marker.indexOf('\0'); zero >= 0)
        marker.truncate(zero);
    return marker.toLower() == MMAlbumMarker.toLower();
}

// The name field of "MMalbum" in the file's layout: the name cut to what the
// field holds before its ending zero, never inside a surrogate pair or a
// double-byte character of the system code page, then zeros.
QByteArray MMAlbumNameField(const QString& name, bool unicode) {
    QByteArray field;
    if (unicode) {
        // A name of 200 units is cut to 127, or to 126 when the 127th is the first half of a
        // surrogate pair.
        qsizetype units = std::min(name.size(), MMAlbumMaxNameUnits);
        if (units < name.size() && units > 0 && name[units - 1].isHighSurrogate())
            --units;
        field = TEncoding::Unicode()->GetBytes(name.left(units));
    } else {
        for (qsizetype i = 0; i < name.size();) {
            // Encoding one character at a time lets the cut fall between characters. With 254
            // bytes filled, a two-byte character would make 256, more than 255, and ends the loop.
            // A surrogate pair is encoded as one character.
            const qsizetype length = name[i].isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
            const QByteArray character = TEncoding::ANSI()->GetBytes(name.mid(i, length));
            if (field.size() + character.size() > MMAlbumMaxNameBytes)
                break;
            field += character;
            i += length;
        }
    }
    // Filling up to all 256 bytes also overwrites what is left of a longer earlier name.
    return field.leftJustified(MMAlbumNameSize, '\0');
}

// The text between the first opening tag and the first closing tag of the
// whole text; empty unless both exist in that order.
QString TagValue(const QString& text, const QString& tag) {
    const QString open = u'<' + tag + u'>';
    const QString close = QStringLiteral("</") + tag + u'>';
    const qsizetype start = text.indexOf(open);
    // This search starts at the beginning too, so a closing tag that stands before the opening one
    // makes the result empty. The tag must match exactly; one with attributes is not found.
    const qsizetype end = text.indexOf(close);
    if (start < 0 || end < 0 || start + open.size() > end)
        return QString();
    return DecodeXmlText(text.mid(start + open.size(), end - start - open.size()));
}

// "yyyymmdd" of a valid date; 0 otherwise.
TDateTime TagDate(const QString& text, const QString& tag) {
    const QString value = TagValue(text, tag);
    // "20240315" is cut into 2024, 3 and 15. A day that does not exist, such as "20240230", passes
    // this test but fails isValid below. LoadKoujiXml takes the result 0 as "no date".
    if (value.size() != 8 || !std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); }))
        return 0;
    const QDate date(value.left(4).toInt(), value.mid(4, 2).toInt(), value.mid(6, 2).toInt());
    if (!date.isValid() || date.year() < 1)
        return 0;
    return EncodeDateTime(date.year(), date.month(), date.day());
}

QString ReadTextFile(const QString& fileName) {
    // Sharing is not denied, so the file can be read while the album program has it open.
    TFileStream file(fileName, FileMode::fmOpenRead | FileMode::fmShareDenyNone);
    const QByteArray bytes = file.ReadToEnd();
    const TEncoding* encoding = nullptr;
    // The returned length of the byte order mark is skipped below, so the mark does not become
    // part of the text. Without a mark the system code page is assumed.
    const int preamble = TEncoding::GetBufferEncoding(bytes, encoding, TEncoding::ANSI());
    return encoding->GetString(bytes.mid(preamble));
}

// Writes a new file whole; true when it exists afterwards.
bool WriteNewFile(const QString& fileName, const QByteArray& bytes) {
    // Exceptions become false here, so that CreateBookShelf gets the chance to remove its
    // unfinished folder.
    try {
        return SaveWholeFile(fileName, bytes) && FileExists(fileName);
    } catch (...) {
        return false;
    }
}

QByteArray Utf16LeBytes(const QString& text) {
    return TEncoding::Unicode()->GetBytes(text);
}

bool WriteKoujiXml(const QString& folder, const QString& name, const QString& kijunNoText,
                   const QStringList* tagNames) {
    using namespace KoujiTags;
    const auto element = [](const QString& tag, const QString& value) {
        // Escaping keeps a "<" in a value from being taken for a tag when TagValue searches the
        // file; DecodeXmlText undoes it on reading.
        return u'<' + tag + u'>' + EscapeXmlText(value) + QStringLiteral("</") + tag + u'>';
    };
    const QString document = QStringLiteral("<?xml version=\"1.0\" encoding=\"unicode\"?>") + LineBreak +
                             u'<' + Root + u'>' + element(KijunNo, kijunNoText) + element(KoujiName, name) +
                             QStringLiteral("</") + Root + u'>' + LineBreak;
    // The byte order mark is what lets ReadTextFile recognize UTF-16 later.
    QByteArray bytes = TEncoding::Unicode()->GetPreamble() + Utf16LeBytes(document);
    // A null tagNames leaves the photo block out. A list that is too short is filled up and a
    // longer one is cut: with three names given, positions 4 to 7 get the default text.
    if (tagNames) {
        QString block = u'<' + PhotoTag + u'>' + LineBreak;
        for (int n = 1; n <= PhotoTagCount; ++n) {
            const QString tagName = n <= tagNames->size() ? tagNames->at(n - 1) : Format(DefaultTagName, {n});
            block += element(PhotoTagName, tagName) + LineBreak;
        }
        block += QStringLiteral("</") + PhotoTag + u'>' + LineBreak;
        bytes += Utf16LeBytes(block);
    }
    return WriteNewFile(CombinePath(folder, BookShelfNames::KoujiXml), bytes);
}

bool WriteBksProf(const QString& folder, const QString& name) {
    // A line break in the name would add lines ("DataDir=...") to the file.
    if (name.contains(u'\r') || name.contains(u'\n') || name.contains(QChar(0)))
        return false;
    // No DataDir line is written, so LoadBksProf will keep the new folder itself as the data
    // folder.
    const QString text = LineBreak + u'[' + BksSection + u']' + LineBreak + BksName + u'=' + name + LineBreak;
    return WriteNewFile(CombinePath(folder, BookShelfNames::BksProf),
                        TEncoding::Unicode()->GetPreamble() + Utf16LeBytes(text));
}

// The bookshelf folders of the use item's data folder, in name order; none
// without a use item or when its data folder is missing.
QStringList BookShelfFolders() {
    const QString dataPath = GetUseAppDataPath();
    return DirectoryExists(dataPath) ? ListSubFolders(dataPath) : QStringList();
}

// Loads the bookshelves of the data folder one by one, in folder order, and
// hands each to visit until it returns false; a bookshelf after the one looked
// for is never read.
void ForEachBookShelf(const std::function<bool(const TOstrabelBookShelf&)>& visit) {
    // An exception from LoadData ends the walk and reaches the caller, whereas ListupBookShelf
    // logs it and goes on with the next folder.
    for (const QString& folder : BookShelfFolders()) {
        TOstrabelBookShelf shelf(folder);
        shelf.LoadData();
        if (!visit(shelf))
            return;
    }
}

// Ending each line with a break keeps different splits apart: "a" and "b" do not join to the same
// text as the single line "ab".
QString JoinKaisou(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + LineBreak;
    return text;
}

} // namespace

// ---- TOstrabelBookShelf

TOstrabelBookShelf::TOstrabelBookShelf(const QString& ADirectoryPath)
    : FDataFolderPath(ExcludeTrailingPathDelimiter(ADirectoryPath)) {
    // The number is what follows the first four characters of the folder name, 0 if that is no
    // number. It is taken from the folder passed in and stays the same when LoadBksProf moves the
    // data folder.
    FDataFolderNum = StrToIntDef(ExtractFileName(FDataFolderPath).mid(4), 0);
}

void TOstrabelBookShelf::LoadData() {
    LoadBksProf();
    LoadKoujiXml();
}

void TOstrabelBookShelf::LoadBksProf() {
    const QString fileName = CombinePath(FDataFolderPath, BookShelfNames::BksProf);
    if (!FileExists(fileName))
        return;
    TStringList lines;
    lines.LoadFromFile(fileName);
    // Values finds the first "bksname=" line wherever it stands; the section header is not looked
    // at. A missing line gives an empty text.
    FBookShelfName = lines.Values(BksName);
    // From here on FDataFolderPath may differ from the folder given to the constructor, and
    // LoadKoujiXml reads from the new place. A second LoadData on the same object would start
    // there as well.
    const QString dataDir = ResolveNamedFolder(FDataFolderPath, lines.Values(BksDataDir));
    if (!dataDir.isEmpty())
        FDataFolderPath = ExcludeTrailingPathDelimiter(dataDir);
}

void TOstrabelBookShelf::LoadKoujiXml() {
    using namespace KoujiTags;
    const QString fileName = CombinePath(FDataFolderPath, BookShelfNames::KoujiXml);
    if (!FileExists(fileName))
        return;
    const QString text = ReadTextFile(fileName);
    // The namespace is written out because inside this class the plain name KijunNo means the
    // member function. A missing or non-numeric value gives 0, which the kijun table does not
    // list.
    FKijunNo = StrToIntDef(TagValue(text, KoujiTags::KijunNo), 0);
    FNendo = StrToIntDef(TagValue(text, KoujiTags::Nendo), 0);
    FKoujiId = TagValue(text, KoujiNo);
    if (FKoujiId.isEmpty())
        FKoujiId = TagValue(text, DesignCode);
    FStartDT = TagDate(text, StartDate);
    FFinishDT = TagDate(text, FinishDate);
    // The second pair of tags is used only when neither date of the first is valid. One valid date
    // is enough to keep the first pair, so start and finish never come from different pairs.
    if (FStartDT == 0 && FFinishDT == 0) {
        FStartDT = TagDate(text, PerformStart);
        FFinishDT = TagDate(text, PerformFinish);
    }
    FHachusha = TagValue(text, Orderer);
    if (FHachusha.isEmpty())
        FHachusha = TagValue(text, OrdererOffice);
    // Last choice: the three class names joined by blanks. When all three are empty, only the
    // blanks remain and Trim makes the text empty again.
    if (FHachusha.isEmpty())
        FHachusha = Trim(TagValue(text, OrdererClasses[0]) + u' ' + TagValue(text, OrdererClasses[1]) + u' ' +
                         TagValue(text, OrdererClasses[2]));
    FJuchuusha = TagValue(text, Contractor);
    if (FJuchuusha.isEmpty())
        FJuchuusha = TagValue(text, Undertaker);
}

QString TOstrabelBookShelf::FindAlbum(const QString& AAlbumName, const QStringList& AKaisouLines,
                                      bool ALatest) const {
    if (!DirectoryExists(FDataFolderPath))
        return QString();
    // Both names are mapped to full width, so "AB1" also finds an album whose name was typed in
    // full-width characters.
    const QString wantedName = MapToFullWidth(AAlbumName);
    QString found;
    TDateTime foundTime = 0;
    for (const QString& folder : ListSubFolders(FDataFolderPath)) {
        TOstrabelAlbum album;
        album.LoadAlbumData(folder);
        // An empty AAlbumName switches the name test off, and the lines alone decide.
        if (!AAlbumName.isEmpty() && MapToFullWidth(album.AlbumName()) != wantedName)
            continue;
        if (!album.IsSameKaisou(AKaisouLines))
            continue;
        // Without ALatest the first match in folder order ends the search, and it needs no album
        // file of its own.
        if (!ALatest)
            return folder;
        // The age of an album is the modification time of this file, so a folder without it cannot
        // compete.
        if (!FileExists(CombinePath(folder, BookShelfNames::MMAlbum)))
            continue;
        // The first candidate is taken whatever its time. After that only a strictly newer one
        // replaces it, so of two equally old albums the earlier folder wins.
        if (found.isEmpty() || album.LastModified() > foundTime) {
            found = folder;
            foundTime = album.LastModified();
        }
    }
    return found;
}

QString TOstrabelBookShelf::FindAlbumPath(const QString& AAlbumName, const QStringList& AKaisouLines) const {
    return FindAlbum(AAlbumName, AKaisouLines, false);
}

QString TOstrabelBookShelf::FindLastAlbumPath(const QString& AAlbumName,
                                              const QStringList& AKaisouLines) const {
    return FindAlbum(AAlbumName, AKaisouLines, true);
}

QString TOstrabelBookShelf::NumberToKijunName(int32_t ANumber) {
    const TKijunRow* row = FindKijun(ANumber);
    return row ? QString::fromUtf16(row->Name) : QString();
}

TOstrabelKijunType TOstrabelBookShelf::NumberToKijunType(int32_t ANumber) {
    const TKijunRow* row = FindKijun(ANumber);
    return row ? row->Type : Type::gktUnknown;
}

TOstrabelKijunGroup TOstrabelBookShelf::KijunTypeToKijunGroup(TOstrabelKijunType AType) {
    if (AType == Type::gktUnknown)
        return TOstrabelKijunGroup::gkgUnknown;
    // These comparisons rely on the order in which TOstrabelKijunType declares its values: each
    // names the last type of its group. A new type must be declared inside the range of its group,
    // or it lands in another one.
    if (AType <= Type::gktNormalKenchiku)
        return TOstrabelKijunGroup::gkgNormal;
    if (AType <= Type::gktKokudoEizen)
        return TOstrabelKijunGroup::gkgKokudo;
    if (AType <= Type::gktNourinKikaiS)
        return TOstrabelKijunGroup::gkgNourin;
    return TOstrabelKijunGroup::gkgKousoku;
}

TOstrabelKijunGroup TOstrabelBookShelf::NumberToKijunGroup(int32_t ANumber) {
    return KijunTypeToKijunGroup(NumberToKijunType(ANumber));
}

bool TOstrabelBookShelf::IsCals(int32_t ANumber) {
    // Unknown numbers and the gkgNormal group give false: 76 is gktNormalKenchiku, which belongs
    // to gkgNormal.
    const TOstrabelKijunGroup group = NumberToKijunGroup(ANumber);
    return group == TOstrabelKijunGroup::gkgKokudo || group == TOstrabelKijunGroup::gkgNourin ||
           group == TOstrabelKijunGroup::gkgKousoku;
}

bool TOstrabelBookShelf::IsEizen(int32_t ANumber) {
    // By the table this holds for 4, 28 and 31. IsOldEizen and IsNewEizen pick out only 4 and 31,
    // so 28 is neither of these.
    return NumberToKijunType(ANumber) == Type::gktKokudoEizen;
}

bool TOstrabelBookShelf::IsOldEizen(int32_t ANumber) {
    return ANumber == 4;
}

bool TOstrabelBookShelf::IsNewEizen(int32_t ANumber) {
    return ANumber == 31;
}

bool TOstrabelBookShelf::IsNexco(int32_t ANumber) {
    // True for 90, 801 and 802, the rows that carry this type.
    return NumberToKijunType(ANumber) == Type::gktKousokuNexco;
}

bool TOstrabelBookShelf::IsNormalDoboku(int32_t ANumber) {
    return NumberToKijunType(ANumber) == Type::gktNormalDoboku;
}

bool TOstrabelBookShelf::IsNormalKentiku(int32_t ANumber) {
    return NumberToKijunType(ANumber) == Type::gktNormalKenchiku;
}

void TOstrabelBookShelf::ListupBookShelf(const TMatchFunc& AMatch, TOstrabelBookShelfList& BksList) {
    BksList.clear();
    for (const QString& folder : BookShelfFolders()) {
        auto shelf = std::make_unique<TOstrabelBookShelf>(folder);
        // A bookshelf that cannot be loaded is logged and left out, so it does not hide the
        // others. AMatch is called outside this block, and its exceptions reach the caller.
        try {
            shelf->LoadData();
        } catch (const std::exception& e) {
            OutputDebugString(
                Format(u"load BookShelf data failed. (%s : %s)", {ExceptionMessage(e), folder}));
            continue;
        }
        if (AMatch(*shelf))
            BksList.push_back(std::move(shelf));
    }
}

void TOstrabelBookShelf::ListupBookShelfByGroups(const TOstrabelKijunGroups& AGroups,
                                                 TOstrabelBookShelfList& BksList) {
    // Bookshelves with an unlisted number appear only when AGroups holds gkgUnknown.
    ListupBookShelf([&](const TOstrabelBookShelf& shelf) { return AGroups.count(shelf.KijunGroup()) > 0; },
                    BksList);
}

void TOstrabelBookShelf::ListupBookShelfByKijunAndName(int32_t AKijunNo, const QString& AName,
                                                       TOstrabelBookShelfList& BksList) {
    ListupBookShelf(
        [&](const TOstrabelBookShelf& shelf) {
            // The name must match exactly here; BookShelfNameExists, in contrast, ignores outer
            // blanks and character width.
            return shelf.KijunNo() == AKijunNo && shelf.BookShelfName() == AName;
        },
        BksList);
}

void TOstrabelBookShelf::ListupBookShelfAll(TOstrabelBookShelfList& BksList) {
    ListupBookShelf([](const TOstrabelBookShelf&) { return true; }, BksList);
}

// ---- TOstrabelAlbum

void TOstrabelAlbum::Clear() {
    FAlbumName.clear();
    FLastModified = 0;
    FIsUnicode = false;
    FKoujiKaisouLines.clear();
}

void TOstrabelAlbum::LoadAlbumData(const QString& APath) {
    // Clearing first lets one object load several albums in turn. What a missing file would have
    // supplied stays cleared instead of coming from the previous album.
    Clear();
    LoadMMAlbum(CombinePath(APath, BookShelfNames::MMAlbum));
    LoadKPhotoInf(CombinePath(APath, BookShelfNames::KPhotoInf));
}

void TOstrabelAlbum::LoadMMAlbum(const QString& AFileName) {
    const QFileInfo info(AFileName);
    if (!info.isFile())
        return;
    // Set before the content is examined, so a file too short to hold a name still has its time.
    FLastModified = QDateTimeToDateTime(info.lastModified());
    TFileStream file(AFileName, FileMode::fmOpenRead | FileMode::fmShareDenyNone);
    const QByteArray head = file.ReadBytes(MMAlbumNameOffset + MMAlbumNameSize);
    // With 12 bytes or fewer there is no part of the name field, and the name stays empty. A
    // partly present field is read as far as it goes.
    if (head.size() <= MMAlbumNameOffset)
        return;
    FIsUnicode = HasUnicodeMarker(head);
    const QByteArray field = head.mid(MMAlbumNameOffset);
    if (FIsUnicode) {
        QString name = TEncoding::Unicode()->GetString(field);
        // The name ends at the first zero; the rest of the 256 bytes is filling.
        const qsizetype zero = name.indexOf(QChar(0));
        FAlbumName = zero < 0 ? name : name.left(zero);
    } else {
        const qsizetype zero = field.indexOf('\0');
        FAlbumName = TEncoding::ANSI()->GetString(zero < 0 ? field : field.left(zero));
    }
    // An empty name field reads as NewAlbumName, while a missing or too short file has returned
    // before this point.
    if (FAlbumName.isEmpty())
        FAlbumName = BookShelfNames::NewAlbumName;
}

void TOstrabelAlbum::LoadKPhotoInf(const QString& AFileName) {
    if (!FileExists(AFileName))
        return;
    const TMemIniFile ini(AFileName);
    if (!ini.SectionExists(BookShelfNames::KPhotoInfSection))
        return;
    // Empty entries are skipped and the list closes up. With values under "0" and "2" only,
    // GetKaisouLine(1) returns the value of "2".
    for (int i = 0; i < KaisouLineCount; ++i) {
        const QString line = ini.ReadString(BookShelfNames::KPhotoInfSection, QString::number(i), QString());
        if (!line.isEmpty())
            FKoujiKaisouLines << line;
    }
}

QString TOstrabelAlbum::GetKaisouLine(int AIndex) const {
    return AIndex >= 0 && AIndex < FKoujiKaisouLines.size() ? FKoujiKaisouLines[AIndex] : QString();
}

bool TOstrabelAlbum::IsSameKaisou(const QStringList& ALines) const {
    // Number, order and case of the lines all count. Loaded lines are never empty, so an empty
    // line in ALines prevents a match; an empty ALines matches an album without lines.
    return JoinKaisou(FKoujiKaisouLines) == JoinKaisou(ALines);
}

bool TOstrabelAlbum::IsTrash() const {
    return FAlbumName == BookShelfNames::TrashAlbumName;
}

bool TOstrabelAlbum::SetAlbumNameToMMAlbum(const QString& AAlbumPath, const QString& AName) {
    const QString fileName = CombinePath(AAlbumPath, BookShelfNames::MMAlbum);
    if (!FileExists(fileName))
        return false;
    try {
        TFileStream file(fileName, FileMode::fmOpenReadWrite | FileMode::fmShareDenyNone);
        // A file too short for the name field is no album file to write into.
        if (file.Size() < MMAlbumNameOffset + MMAlbumNameSize)
            return false;
        // The file's own marker decides the encoding of the new name, because LoadMMAlbum will
        // decode it by that same marker.
        const bool unicode = HasUnicodeMarker(file.ReadBytes(MMAlbumMarkerSize));
        // Reading the marker moved the position to 5, so it must be set to 12 before writing. Only
        // bytes 12 to 267 change; the rest of the file stays as it was.
        file.Seek(MMAlbumNameOffset, TSeekOrigin::soBeginning);
        file.WriteBuffer(MMAlbumNameField(AName, unicode));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- free routines

QString EscapeXmlText(const QString& AText) {
    // Each character is looked at once, so an inserted "&amp;" is not escaped again: "A & <B>"
    // gives "A &amp; &lt;B&gt;". Quotes can stay, since WriteKoujiXml puts values between tags and
    // not into attributes.
    QString out;
    out.reserve(AText.size());
    for (const QChar c : AText) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

QString GetUseAppDataPath() {
    // The first call in a process may run the registry scan. Without a use item the empty result
    // fails the callers' DirectoryExists test.
    const TOstrabelAppItem* item = OstrabelApplications().UseItem();
    return item ? item->AppDataPath() : QString();
}

QStringList ListSubFolders(const QString& AFolder) {
    // Hidden and system folders are listed as well, and Qt's sorting is switched off because the
    // order is set below.
    QStringList names = QDir(AFolder).entryList(
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Case decides only between names that are otherwise equal, which gives a fixed order for
        // any set of names. Digits compare as text, so "A10" comes before "A2".
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    QStringList paths;
    for (const QString& name : names)
        paths << CombinePath(AFolder, name);
    return paths;
}

QString FindBookShelfDataPath(const QString& ABookShelfName) {
    // Only outer blanks are ignored; case and width count. Of several bookshelves with the same
    // name the first folder wins, and the result is its data folder after any DataDir entry was
    // followed.
    const QString wanted = Trim(ABookShelfName);
    QString found;
    ForEachBookShelf([&](const TOstrabelBookShelf& shelf) {
        if (Trim(shelf.BookShelfName()) != wanted)
            return true;
        found = shelf.DataFolderPath();
        return false;
    });
    return found;
}

QStringList ListupBookShelfNames() {
    QStringList names;
    ForEachBookShelf([&](const TOstrabelBookShelf& shelf) {
        // A bookshelf without a name adds an empty text to the list.
        names << shelf.BookShelfName();
        return true;
    });
    return names;
}

bool BookShelfNameExists(const QString& ABookShelfName) {
    // Names that differ only in width or outer blanks count as the same, so CreateBookShelf does
    // not make a second bookshelf beside a look-alike.
    const QString wanted = Trim(MapToHalfWidth(ABookShelfName));
    const QStringList names = ListupBookShelfNames();
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& name) { return Trim(MapToHalfWidth(name)) == wanted; });
}

bool FindLatestBookShelf(TOstrabelBookShelfType& AType, QString& AName, QString& AKijunNoText) {
    // The defaults are set first, so a caller that gets false because no bookshelf was found still
    // has a usable type and number: 76 is the table's gktNormalKenchiku.
    AType = TOstrabelBookShelfType::gbstKenchiku;
    AName.clear();
    AKijunNoText = QStringLiteral("76");
    QString latest;
    QDateTime latestTime;
    for (const QString& folder : BookShelfFolders()) {
        // Only the time of this file is compared, so the folders can be ranked without loading
        // them; just the winner is loaded below.
        const QFileInfo info(CombinePath(folder, BookShelfNames::KoujiXml));
        if (!info.isFile())
            continue;
        // A strict comparison, so of equally old files the earlier folder stays.
        if (latest.isEmpty() || info.lastModified() > latestTime) {
            latest = folder;
            latestTime = info.lastModified();
        }
    }
    if (latest.isEmpty())
        return false;
    TOstrabelBookShelf shelf(latest);
    shelf.LoadData();
    AName = shelf.BookShelfName();
    // Every type other than gktNormalDoboku keeps the defaults set above, whatever its own number
    // is.
    if (shelf.KijunType() == Type::gktNormalDoboku) {
        AType = TOstrabelBookShelfType::gbstDoboku;
        AKijunNoText = QStringLiteral("9");
    }
    // A bookshelf without a name gives false, although AType and AKijunNoText may already have
    // been changed to suit it.
    return !AName.isEmpty();
}

QString CreateBookShelf(const QString& ABookShelfName, const QString& AKijunNoText,
                        const QStringList* APhotoTagNames) {
    // An empty name is what failure returns; a bookshelf cannot be called that.
    if (Trim(MapToHalfWidth(ABookShelfName)).isEmpty())
        return QString();
    // An existing bookshelf counts as success: the caller gets its own spelling back, and
    // AKijunNoText and APhotoTagNames are not used.
    if (BookShelfNameExists(ABookShelfName))
        return ABookShelfName;
    const QString dataPath = GetUseAppDataPath();
    if (!DirectoryExists(dataPath))
        return QString();
    // mkdir fails on an existing folder, so a folder made meanwhile by the
    // album program is never taken over.
    QString folder;
    for (int n = 1;; ++n) {
        // The lowest free number is taken: with 1, 2 and 4 present the new folder gets 3.
        const QString candidate =
            CombinePath(dataPath, BookShelfNames::BookShelfFolderHead + QString::number(n));
        if (QFileInfo::exists(candidate))
            continue;
        if (QDir().mkdir(candidate)) {
            folder = candidate;
            break;
        }
        // If the name exists now, someone else took it after the test above and the next number is
        // tried. If it still does not exist, mkdir failed for another reason, and going on could
        // loop without end.
        if (!QFileInfo::exists(candidate))
            return QString(); // the data folder refuses new folders
    }
    if (WriteKoujiXml(folder, ABookShelfName, AKijunNoText, APhotoTagNames) &&
        WriteBksProf(folder, ABookShelfName))
        return ABookShelfName;
    // This call made the folder itself, so removing it does not touch an older bookshelf. It also
    // clears up after a name with a line break, which WriteBksProf refuses when the first file is
    // already written.
    QDir(folder).removeRecursively();
    return QString();
}

QString FindTrashAlbum(const QString& ABookShelfPath) {
    // The path must be the folder that directly holds the album folders, as DataFolderPath() gives
    // it after LoadData.
    for (const QString& folder : ListSubFolders(ABookShelfPath)) {
        TOstrabelAlbum album;
        album.LoadAlbumData(folder);
        if (album.IsTrash())
            return folder;
    }
    return QString();
}

QString FindSameKaisouAlbum(const QString& ABookShelfPath, const QStringList& ALines) {
    // With an empty ALines the first folder without lines matches, even one that holds no album
    // files, because a missing file loads as no lines.
    for (const QString& folder : ListSubFolders(ABookShelfPath)) {
        TOstrabelAlbum album;
        album.LoadAlbumData(folder);
        if (album.IsSameKaisou(ALines))
            return folder;
    }
    return QString();
}
