/*
 * Groups the photos of one kouji into target albums and remembers between runs which albums are
 * ticked. Each photo is turned into hierarchy lines, and the lines joined by JoinKaisouLines form
 * the text that identifies its album, its place in the order and its history entry. FAlbums and
 * FHistories are both kept sorted by CompareKaisouText and searched by LowerBound, so a change to
 * that order or to the joined text affects both. Photos have to be added before LoadHistory, which
 * ticks only the albums already in the plan; SaveHistory then merges the current ticks into the
 * loaded entries and writes them all.
 */
#include "album/UnitRegistAlbums.h"

#include "Log/UnitCorvelLogFile.h"
#include "album/UnitBoxItems.h"
#include "foundation/UnitAppConfig.h"
#include "kokuban/UnitMaxCountChecker.h"
#include "platform/Encoding.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"

#include <QCollator>
#include <QMutexLocker>
#include <QtEndian>
#include <algorithm>

namespace {

using T = TAlbumRegistType;
using O = TOrganizeInfoType;

// Applied to the lines of the general types only; the organize texts of the CALS types are taken
// uncut.
constexpr qsizetype MaxLineLength = 127;
const QString LineBreak = QStringLiteral("\r\n");
const QString ClassName = QStringLiteral("TRegistAlbums");

// The album text of a name: trimmed, "無題" when that leaves nothing.
QString AlbumText(const QString& AName) {
    const QString text = Trim(AName);
    return text.isEmpty() ? RegistAlbumNames::NoTitle : text;
}

// Depth is the index of the last level used, not a count: depth 0 gives one line, depth 2 gives
// three. It indexes the organize texts, so it must stay below OrganizeKaisouCount.
struct TCalsRule {
    int Depth;
    O NameType;
    const char16_t* Fallback;
};

// Depth of the hierarchy and the organize text that names the album, for
// general and for building works.
TCalsRule CalsRule(T AType, bool AIsEizen) {
    // For example, artCalsKoushu in general works has depth 2, so three lines, and is named by
    // oitKoushu; in building works it has depth 1, so two lines, and is named by oitKubun.
    switch (AType) {
    case T::artCalsKoushu:
        return AIsEizen ? TCalsRule{1, O::oitKubun, u"施工状況"} : TCalsRule{2, O::oitKoushu, u"工種"};
    case T::artCalsShubetu:
        return AIsEizen ? TCalsRule{2, O::oitKoushu, u"詳細"} : TCalsRule{3, O::oitShubetu, u"種別"};
    case T::artCalsKubun:
        return AIsEizen ? TCalsRule{0, O::oitDaibunrui, u"工事種目"} : TCalsRule{1, O::oitKubun, u"区分"};
    case T::artCalsSaibetu:
        // Only the depth matters here, because GetCalsAlbumName builds the name of this type from
        // two texts itself.
        return {AIsEizen ? 2 : 4, O::oitShubetu, u"種別"};
    case T::artNormal:
    case T::artBox:
        break;
    }
    // The general types leave the switch and end here, so callers must test with IsCalsRegistType
    // first unless they want the exception.
    throw TRegistAlbums::EInnerError(QStringLiteral("not cals."));
}

// An organize text of the photo, or the fallback word followed by "無題".
QString OrganizeTextOr(const TKoujiInfoItem& AItem, O AType, const char16_t* AFallback) {
    // An empty text with the fallback 工種 gives "工種無題", so the album name still shows which level
    // was left blank.
    const QString text = AItem.OrganizeInfoText(AType);
    return text.isEmpty() ? QString::fromUtf16(AFallback) + RegistAlbumNames::NoTitle : text;
}

// The number of leading hierarchy lines that make up the box text; 0 means the type has none. For
// artCalsKoushu in general works these are the first two of three lines, in building works the
// first of two.
int BoxLevels(T AType, bool AIsEizen) {
    switch (AType) {
    case T::artBox:
        return 1;
    case T::artCalsKoushu:
    case T::artCalsShubetu:
        return AIsEizen ? 1 : 2;
    case T::artCalsSaibetu:
        return 3;
    case T::artNormal:
    case T::artCalsKubun:
        break;
    }
    return 0;
}

// Takes the joined text apart so that an album can hand out single lines; KaisouText joins them
// again.
QStringList SplitLines(const QString& AText) {
    rtl::TStringList lines;
    lines.SetText(AText);
    QStringList result;
    for (const QString& line : lines)
        result << line;
    return result;
}

// The bytes are read as little-endian whatever the byte order of the machine. Read checks that
// four bytes are left before each call.
int32_t ReadInt32(TStream& AStream) {
    char bytes[4];
    AStream.ReadBuffer(bytes, 4);
    return qFromLittleEndian<int32_t>(bytes);
}

void AppendInt32(QByteArray& AOut, int32_t AValue) {
    char bytes[4];
    qToLittleEndian<int32_t>(AValue, bytes);
    AOut.append(bytes, 4);
}

// Gives the first entry whose key does not sort before the text, in a list already sorted by
// CompareKaisouText. The result may be the end or a greater entry, so callers must check both
// before taking it as a match; when there is no match, it is the place to insert.
template <typename List, typename Key> auto LowerBound(List& list, const QString& text, Key key) {
    return std::lower_bound(list.begin(), list.end(), text, [&](const auto& item, const QString& wanted) {
        return CompareKaisouText(key(item), wanted) < 0;
    });
}

[[noreturn]] void RaiseDamaged() {
    throw TRegistHistoryFile::EHistoryFileError(QStringLiteral("The history file is damaged."));
}

} // namespace

bool IsCalsRegistType(TAlbumRegistType AType) {
    return AType == T::artCalsKoushu || AType == T::artCalsShubetu || AType == T::artCalsKubun ||
           AType == T::artCalsSaibetu;
}

QString AlbumBoxName(const QString& AAlbumName) {
    // The text of the unnamed box comes back as an empty string, and UsesBox looks boxes up in
    // that form.
    const QString albumText = AlbumText(AAlbumName);
    return albumText == BoxNames::NoTitle ? QString() : albumText;
}

QStringList GetAlbumKaisouLines(const TKoujiInfoItem& AItem, bool AUseBox) {
    const QString albumText = AlbumText(AItem.AlbumName());
    if (!AUseBox)
        return {TMaxCountChecker::AdjustCharCount(albumText, MaxLineLength)};
    // The second line is joined from the uncut album text and cut as a whole, so a long album name
    // leaves less room for the third name. Album "A" with a blank third name gives "A" and "A-無題".
    return {
        TMaxCountChecker::AdjustZenkakuLength(albumText, MaxLineLength),
        TMaxCountChecker::AdjustCharCount(albumText + u'-' + AlbumText(AItem.ThirdName()), MaxLineLength)};
}

QStringList GetCalsKaisouLines(const TKoujiInfoItem& AItem, TAlbumRegistType AType, bool AIsEizen) {
    // Without a CALS type the lines reach down to the last level that has text, and at least level
    // 0 is given. For a CALS type the depth of its rule replaces this result.
    const TOrganizeKaisouTexts texts = AItem.OrganizeKaisouTexts();
    int depth = 0;
    for (int i = 0; i < OrganizeKaisouCount; ++i)
        if (!texts[size_t(i)].isEmpty())
            depth = i;
    if (IsCalsRegistType(AType))
        depth = CalsRule(AType, AIsEizen).Depth;
    // With depth 2 and the texts "A", "", "C", "D" the lines are "A", "（未設定）" and "C". The empty
    // level keeps its line so that later levels do not move up, and "D" lies below the depth.
    QStringList lines;
    for (int i = 0; i <= depth; ++i)
        lines << (texts[size_t(i)].isEmpty() ? RegistAlbumNames::NotSet : texts[size_t(i)]);
    return lines;
}

QString GetCalsAlbumName(const TKoujiInfoItem& AItem, TAlbumRegistType AType, bool AIsEizen) {
    // Fetched before the test for artCalsSaibetu, so a general type raises here. When both of its
    // texts are empty, artCalsSaibetu gives "種別無題-細別無題".
    const TCalsRule rule = CalsRule(AType, AIsEizen);
    if (AType == T::artCalsSaibetu)
        return OrganizeTextOr(AItem, O::oitShubetu, u"種別") + u'-' +
               OrganizeTextOr(AItem, O::oitSaibetu, u"細別");
    return OrganizeTextOr(AItem, rule.NameType, rule.Fallback);
}

// This text is stored in the history file and compared exactly, so with another separator the
// remembered entries would no longer match their albums.
QString JoinKaisouLines(const QStringList& ALines) {
    QString text;
    for (const QString& line : ALines)
        text += line + LineBreak;
    return text;
}

// A result of 0 means identical texts, which is why a search by this order can be confirmed with a
// plain string comparison. A list must be searched with the same collator it was sorted with; the
// lists here use none.
int CompareKaisouText(const QString& A, const QString& B, const QCollator* ACollator) {
    const int byLocale = ACollator ? ACollator->compare(A, B) : QString::localeAwareCompare(A, B);
    return byLocale != 0 ? byLocale : QString::compare(A, B, Qt::CaseSensitive);
}

// ---- TRegistAlbum

TRegistAlbum::TRegistAlbum(const QString& AKaisouText, const QString& AAlbumName)
    : FKaisouLines(SplitLines(AKaisouText)), FAlbumName(AAlbumName) {}

// The accessors return copies made under the lock, so a result stays valid when another thread
// changes the album afterwards.
QStringList TRegistAlbum::KaisouLines() const {
    QMutexLocker lock(&FLock);
    return FKaisouLines;
}

QString TRegistAlbum::KaisouText() const {
    QMutexLocker lock(&FLock);
    return JoinKaisouLines(FKaisouLines);
}

QString TRegistAlbum::GetKaisou(int AIndex) const {
    QMutexLocker lock(&FLock);
    return AIndex >= 0 && AIndex < FKaisouLines.size() ? FKaisouLines[AIndex] : QString();
}

QString TRegistAlbum::AlbumName() const {
    QMutexLocker lock(&FLock);
    // Only CALS albums are given a name. For the general types the last line serves, which is
    // "<album>-<third name>" when the box is used.
    if (!FAlbumName.isEmpty())
        return FAlbumName;
    return FKaisouLines.isEmpty() ? QString() : FKaisouLines.back();
}

QString TRegistAlbum::BoxText() const {
    QMutexLocker lock(&FLock);
    return FBoxText;
}

// From the lines "A", "B", "C" with two levels this makes "A", CR LF, "B"; Trim takes off the last
// line break. Levels beyond the lines become "無題", and a type without levels leaves the box text
// as it was.
void TRegistAlbum::MakeBoxText(TAlbumRegistType AType, bool AIsEizen) {
    QMutexLocker lock(&FLock);
    const int levels = BoxLevels(AType, AIsEizen);
    if (levels == 0)
        return;
    QString text;
    for (int i = 0; i < levels; ++i)
        text += (i < FKaisouLines.size() ? FKaisouLines[i] : RegistAlbumNames::NoTitle) + LineBreak;
    FBoxText = Trim(text);
}

bool TRegistAlbum::NeedRegist() const {
    QMutexLocker lock(&FLock);
    return FNeedRegist;
}

// Changes the album only; its photos learn of it when SetNeedRegistData is called.
void TRegistAlbum::SetNeedRegist(bool Value) {
    QMutexLocker lock(&FLock);
    FNeedRegist = Value;
}

bool TRegistAlbum::IsFirst() const {
    QMutexLocker lock(&FLock);
    return FIsFirst;
}

void TRegistAlbum::SetIsFirst(bool Value) {
    QMutexLocker lock(&FLock);
    FIsFirst = Value;
}

bool TRegistAlbum::IsLast() const {
    QMutexLocker lock(&FLock);
    return FIsLast;
}

void TRegistAlbum::SetIsLast(bool Value) {
    QMutexLocker lock(&FLock);
    FIsLast = Value;
}

void TRegistAlbum::AddItem(TKoujiInfoItem* AItem) {
    QMutexLocker lock(&FLock);
    // Photos are compared by pointer, and null is ignored. The photos must outlive the album,
    // which keeps bare pointers in the order they were added.
    if (AItem && std::find(FItems.begin(), FItems.end(), AItem) == FItems.end())
        FItems.push_back(AItem);
}

std::vector<TKoujiInfoItem*> TRegistAlbum::Items() const {
    QMutexLocker lock(&FLock);
    return FItems;
}

void TRegistAlbum::SetNeedRegistData() {
    QMutexLocker lock(&FLock);
    for (TKoujiInfoItem* item : FItems)
        item->SetNeedRegistAlbum(FNeedRegist);
}

// ---- TRegistHistoryFile

void TRegistHistoryFile::Read(TStream& AStream, const std::function<void(const QString&, bool)>& AEntry) {
    const int64_t size = AStream.Size();
    // Measured from the current position, so each check below reflects what has already been read.
    const auto left = [&] { return size - AStream.Position(); };
    if (left() < 4)
        RaiseDamaged();
    int32_t count = ReadInt32(AStream);
    // The first number tells the layouts apart: -1 is the marker and the count follows, while any
    // other value is itself the count of the older layout.
    const bool unicode = count == -1;
    if (unicode) {
        if (left() < 4)
            RaiseDamaged();
        count = ReadInt32(AStream);
    }
    // Every entry takes at least its length and its flag.
    constexpr int64_t MinEntrySize = 5;
    // Bounds the count before the loop starts: with 12 bytes left, for example, at most 2 entries
    // are accepted.
    if (count < 0 || int64_t(count) > left() / MinEntrySize)
        RaiseDamaged();
    for (int32_t i = 0; i < count; ++i) {
        // Needed again for every entry, since longer texts before it may have used up the bytes
        // that the check of the count relied on.
        if (left() < MinEntrySize)
            RaiseDamaged();
        const int32_t length = ReadInt32(AStream);
        // Computed in 64 bits because doubling a large length would overflow int32: 2,000,000,000
        // units are 4,000,000,000 bytes.
        const int64_t textBytes = unicode ? int64_t(length) * 2 : int64_t(length);
        // The extra byte is the flag after the text, so a newer entry of 5 units needs 11 bytes
        // here.
        if (length < 0 || textBytes + 1 > left())
            RaiseDamaged();
        const QByteArray bytes = AStream.ReadBytes(textBytes);
        const QString text =
            unicode ? TEncoding::Unicode()->GetString(bytes) : TEncoding::ANSI()->GetString(bytes);
        char flag = 0;
        AStream.ReadBuffer(&flag, 1);
        // Called only once text and flag are both read, so a damaged entry is never handed over in
        // part.
        AEntry(text, flag != 0);
    }
}

// One ticked entry "AB" with its CR LF takes 4 bytes of length, 8 of text and 1 of flag; with
// marker and count the file has 21 bytes.
QByteArray TRegistHistoryFile::Write(const std::vector<TRegistHistory>& AEntries) {
    QByteArray out;
    AppendInt32(out, -1);
    AppendInt32(out, int32_t(AEntries.size()));
    for (const TRegistHistory& entry : AEntries) {
        // The length counts UTF-16 units, not bytes; Read doubles it, so the encoded text must
        // take exactly two bytes per unit.
        AppendInt32(out, int32_t(entry.KaisouText.size()));
        out += TEncoding::Unicode()->GetBytes(entry.KaisouText);
        out += char(entry.NeedRegist ? 1 : 0);
    }
    return out;
}

// ---- TRegistAlbums

TRegistAlbums::TRegistAlbums(const QString& AKoujiName, TAlbumRegistType AType, bool AIsEizenKouji,
                             const TBoxItems* ABoxItems)
    : FKoujiName(AKoujiName), FAlbumRegistType(AType), FIsEizenKouji(AIsEizenKouji), FBoxItems(ABoxItems) {}

bool TRegistAlbums::UsesBox(const TKoujiInfoItem& AItem) const {
    if (FAlbumRegistType != T::artBox || !FBoxItems)
        return false;
    // A box that is not in the list counts as unused, and the photo then gets a single hierarchy
    // line.
    const TBoxItem* box = FBoxItems->FindItem(AlbumBoxName(AItem.AlbumName()));
    return box && box->UseBox();
}

void TRegistAlbums::AddKoiujiInfoItem(TKoujiInfoItem* AItem) {
    if (!AItem)
        return;
    QMutexLocker lock(&FLock);
    QStringList lines;
    QString albumName;
    if (IsCalsRegistType(FAlbumRegistType)) {
        lines = GetCalsKaisouLines(*AItem, FAlbumRegistType, FIsEizenKouji);
        albumName = GetCalsAlbumName(*AItem, FAlbumRegistType, FIsEizenKouji);
    } else {
        // The album name stays empty here, which makes TRegistAlbum::AlbumName fall back to the
        // last line.
        lines = GetAlbumKaisouLines(*AItem, UsesBox(*AItem));
    }
    const QString text = JoinKaisouLines(lines);
    auto pos = LowerBound(FAlbums, text, [](const auto& album) { return album->KaisouText(); });
    // The text alone decides whether an album exists; its name comes from the photo that created
    // it. Inserting at the found place keeps FAlbums sorted, and moving the unique_ptrs leaves the
    // albums at their addresses.
    if (pos == FAlbums.end() || (*pos)->KaisouText() != text) {
        auto album = std::make_unique<TRegistAlbum>(text, albumName);
        album->MakeBoxText(FAlbumRegistType, FIsEizenKouji);
        pos = FAlbums.insert(pos, std::move(album));
    }
    (*pos)->AddItem(AItem);
}

// The plan keeps ownership, so the pointers are valid only as long as it lives.
int TRegistAlbums::ListupAlbums(std::vector<TRegistAlbum*>& AList) const {
    QMutexLocker lock(&FLock);
    AList.clear();
    for (const auto& album : FAlbums)
        AList.push_back(album.get());
    return int(AList.size());
}

bool TRegistAlbums::HasRegistAlbum() const {
    QMutexLocker lock(&FLock);
    return std::any_of(FAlbums.begin(), FAlbums.end(), [](const auto& album) { return album->NeedRegist(); });
}

void TRegistAlbums::SetNeedRegistData() {
    QMutexLocker lock(&FLock);
    for (const auto& album : FAlbums)
        album->SetNeedRegistData();
}

std::vector<TRegistHistory> TRegistAlbums::Histories() const {
    QMutexLocker lock(&FLock);
    return FHistories;
}

// A text not yet known is inserted unticked at its sorted place. The reference holds only until
// the next insertion into FHistories, so SaveHistory assigns through it at once.
TRegistHistory& TRegistAlbums::FindHistory(const QString& AKaisouText) {
    auto pos =
        LowerBound(FHistories, AKaisouText, [](const TRegistHistory& entry) { return entry.KaisouText; });
    if (pos == FHistories.end() || pos->KaisouText != AKaisouText)
        pos = FHistories.insert(pos, TRegistHistory{AKaisouText, false});
    return *pos;
}

void TRegistAlbums::MergeHistories(std::vector<TRegistHistory> AEntries) {
    // Sorted once instead of inserted one by one; of a repeated text the later entry wins.
    std::stable_sort(AEntries.begin(), AEntries.end(), [](const TRegistHistory& a, const TRegistHistory& b) {
        return CompareKaisouText(a.KaisouText, b.KaisouText) < 0;
    });
    for (TRegistHistory& entry : AEntries) {
        // Equal texts are neighbours after the sort, and the stable sort keeps them in file order.
        // "A" ticked, "B" unticked, "A" unticked thus becomes "A" unticked, "B" unticked.
        // Comparing with the last entry suffices only because the history was empty before.
        if (!FHistories.empty() && FHistories.back().KaisouText == entry.KaisouText)
            FHistories.back().NeedRegist = entry.NeedRegist;
        else
            FHistories.push_back(std::move(entry));
    }
}

QString TRegistAlbums::HistoryFileName(const QString& AKoujiName, TAlbumRegistType AType) {
    // The type is added as its ordinal, so artCalsKoushu ends in ".his_2"; reordering the enum
    // would attach stored histories to other types. Names that become equal once invalid
    // characters are replaced share a file.
    QString name = AKoujiName;
    ReplaceInvalidFileNameChars(name);
    return GetRegistHistoryFolder() + PathDelim + name + RegistAlbumNames::HistoryExt +
           QString::number(int(AType));
}

void TRegistAlbums::SaveHistory() {
    QMutexLocker lock(&FLock);
    try {
        const QString fileName = HistoryFileName(FKoujiName, FAlbumRegistType);
        ForceDirectories(ExtractFileDir(fileName));
        // Updates or adds the plan's own albums and leaves other entries alone. Entries in an
        // existing file survive only if LoadHistory has brought them into FHistories before.
        for (const auto& album : FAlbums)
            FindHistory(album->KaisouText()).NeedRegist = album->NeedRegist();
        QString error;
        // The old history stays whole until the new one is complete.
        if (!SaveWholeFile(fileName, TRegistHistoryFile::Write(FHistories), &error))
            throw EFCreateError(Format(u"Cannot create file \"%s\". %s", {fileName, error}));
    } catch (const std::exception& e) {
        AddLog(ClassName,
               Format(u"SaveHistory failed. (%s raised : %s)", {ExceptionClassName(e), ExceptionMessage(e)}));
    }
}

void TRegistAlbums::LoadHistory() {
    QMutexLocker lock(&FLock);
    try {
        // Cleared before the file is looked for, so a missing file leaves an empty history.
        FHistories.clear();
        const QString fileName = HistoryFileName(FKoujiName, FAlbumRegistType);
        // Without a file the ticks stay as they are, and since a TRegistAlbum starts ticked, a new
        // plan has every album ticked.
        if (!FileExists(fileName))
            return;
        rtl::TFileStream file(fileName, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
        std::vector<TRegistHistory> read;
        try {
            TRegistHistoryFile::Read(file, [&read](const QString& text, bool needRegist) {
                read.push_back({text, needRegist});
            });
        } catch (...) {
            // The entries read before the damage are kept, so the next save writes them back. The
            // exception then skips the ticking below, and the albums keep their present ticks.
            MergeHistories(std::move(read));
            throw;
        }
        MergeHistories(std::move(read));
        for (const auto& album : FAlbums) {
            const QString text = album->KaisouText();
            // Searches without FindHistory, which would add an entry for each unknown album.
            const auto pos =
                LowerBound(FHistories, text, [](const TRegistHistory& entry) { return entry.KaisouText; });
            // Once a history has been read, an album it does not contain is unticked, unlike the
            // case without a file.
            album->SetNeedRegist(pos != FHistories.end() && pos->KaisouText == text && pos->NeedRegist);
        }
    } catch (const std::exception& e) {
        AddLog(ClassName,
               Format(u"LoadHistory failed. (%s raised : %s)", {ExceptionClassName(e), ExceptionMessage(e)}));
    }
}

std::unique_ptr<TRegistAlbums> CreateRegistAlbums(const QString& AKoujiName,
                                                  const std::vector<TKoujiInfoItem*>& AItems,
                                                  TAlbumRegistType AType, const TBoxItems* ABoxItems,
                                                  bool AIsEizenKouji) {
    auto albums = std::make_unique<TRegistAlbums>(AKoujiName, AType, AIsEizenKouji, ABoxItems);
    // All photos go in first because LoadHistory can tick only albums that exist; null items are
    // skipped.
    for (TKoujiInfoItem* item : AItems)
        albums->AddKoiujiInfoItem(item);
    albums->LoadHistory();
    return albums;
}
