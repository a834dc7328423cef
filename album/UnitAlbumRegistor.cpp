/*
 * Sorts a kouji's photos into groups that share the same hierarchy lines and puts each group into
 * one album. The work runs in run(), which takes one of two paths by the registration type:
 * RegistNormal drives the open album window, RegistCals works on the bookshelf folder. Both get
 * their photos from PhotosToRegister, sort them, and close a group when the hierarchy text changes
 * from one photo to the next. A stop request travels as a TStopped exception and an error as
 * EInnerError, and run() turns either into the closing report. The inputs must be set before the
 * start, and the counters and the error text are filled in as the groups go through.
 */
#include "album/UnitAlbumRegistor.h"

#include "Log/UnitCorvelLogFile.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "album/UnitBoxItems.h"
#include "album/UnitMMAlbumBuilder.h"
#include "album/UnitOstrabelControl.h"
#include "album/UnitPhotoInfoUtils.h"
#include "album/UnitRegistAlbums.h"
#include "foundation/UnitConnectOptions.h"
#include "kokuban/UnitMaxCountChecker.h"
#include "platform/DateUtils.h"
#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

#include <QCollator>
#include <QFile>
#include <algorithm>

namespace {

const QString RegistorCategory = QStringLiteral("TAlbumRegistor");
const QString LineBreak = QStringLiteral("\r\n");

// A termination request that stops the run where it is checked.
struct TStopped {};

// Whether the plan has a box named after the album with sub-boxes.
bool BoxHasSubBoxes(const TBoxItems* ABoxItems, const QString& AAlbumName) {
    // Without a plan, or without a box of that name, the answer is false and the album is filed
    // without sub-boxes.
    const TBoxItem* box = ABoxItems ? ABoxItems->FindItem(AAlbumName) : nullptr;
    return box && box->UseBox();
}

// ---- the per-photo files

const QString XmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UNICODE\"?>");
const QString XmlRoot = QStringLiteral("写真情報");
// The field rows of the photo-information file.
const char16_t* const FieldRows[] = {
    u"<写真-大分類>%s</写真-大分類>", u"<写真区分>%s</写真区分>", u"<工種>%s</工種>",
    u"<撮影箇所>%s</撮影箇所>",       u"<種別>%s</種別>",         u"<細別>%s</細別>",
};
const char16_t* const RepresentativeRow = u"<代表写真>%d</代表写真>";
const char16_t* const FrequencyRow = u"<提出頻度写真>%d</提出頻度写真>";
const char16_t* const PhotoTitleRow = u"<写真タイトル>%s</写真タイトル>";
const char16_t* const DateRow = u"<撮影年月日>%s</撮影年月日>";
// The order must match FieldRows, since these values index it: rowPlace is 3 and picks the 撮影箇所
// row.
enum FieldRow { rowDaibunrui, rowKubun, rowKoushu, rowPlace, rowShubetu, rowSaibetu };

// A field value this long (a surrogate pair counting one) is cut to its start.
constexpr qsizetype LongFieldValue = 255;
// A value of 254 characters stays whole, while one of 255 or more is cut to 248.
constexpr qsizetype CutFieldValue = 248;
// A name of exactly 127 characters is kept; from 128 on it is cut to 127 and the run remembers
// that this happened.
constexpr qsizetype MaxAlbumNameLength = 127;
// With RetryPauseMs between the tries, 100 retries wait about 10 seconds in all. The same holds
// for FileExistsRetries.
constexpr int AlbumExistsRetries = 100;
constexpr int FileExistsRetries = 100;
constexpr unsigned RetryPauseMs = 100;
// With a pause of 100 ms after each miss, the search gives up after about 30 seconds.
constexpr int WindowSearchTries = 301;
// The sixth miss fails at once, so there are five pauses of 1, 2, 3, 4 and 5 seconds, about 15
// seconds together.
constexpr int WindowCheckTries = 6;
constexpr unsigned PauseStepMs = 100;

// The value is escaped before it goes into the row, so a "<" or "&" typed by the user cannot break
// the XML.
QString Row(const char16_t* format, const QString& value) {
    return Format(format, {EscapeXmlText(value)});
}

QString FieldValue(const TKoujiInfoField& field) {
    const QString& value = field.FieldValue();
    return TMaxCountChecker::CharCount(value) >= LongFieldValue
               ? TMaxCountChecker::AdjustCharCount(value, CutFieldValue)
               : value;
}

// The text is put together in memory and saved in one go, with the byte order mark in front. A
// failed save throws EInnerError, which ends the run unless the caller catches it.
void WriteLines(const QString& fileName, const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + LineBreak;
    const QByteArray bytes = TEncoding::Unicode()->GetPreamble() + TEncoding::Unicode()->GetBytes(text);
    QString error;
    if (!SaveWholeFile(fileName, bytes, &error))
        throw TAlbumRegistor::EInnerError(Format(u"cannot write %s. (%s)", {fileName, error}));
}

QStringList XmlHead() {
    return {XmlDeclaration, u'<' + XmlRoot + u'>'};
}

// Closes the root element that XmlHead opened, so these lines must come last. The two flags are
// written as 1 or 0.
QStringList XmlTail(const TKoujiInfoItem& item) {
    return {Format(RepresentativeRow, {item.IsRepresentative() ? 1 : 0}),
            Format(FrequencyRow, {item.IsFrequencyOfSubmission() ? 1 : 0}),
            QStringLiteral("</") + XmlRoot + u'>'};
}

// The comment lines; titles renamed by rename.
QStringList CommentLines(const TKoujiInfoItem& item, const std::function<QString(const QString&)>& rename) {
    // Album name and text fields give one "title : value" line each; a comment field gives its
    // text with an empty line before and after. Other field types are left out. If no field
    // matches, the list is empty and the callers write no file.
    QStringList lines;
    for (const TKoujiInfoField* field : item.GetAllFieldArray()) {
        switch (field->FieldType()) {
        case TKokubanFieldType::kftAlbumName:
        case TKokubanFieldType::kftText:
            lines << Format(u"%s : %s", {rename(field->FieldTitle()), field->FieldValue()});
            break;
        case TKokubanFieldType::kftComment:
            lines << QString() << field->FieldValue() << QString();
            break;
        default:
            break;
        }
    }
    return lines;
}

// ---- albums

void WriteKaisouLines(const QString& albumPath, const QStringList& lines) {
    // The lines become keys "0", "1", "2" and so on in one section, in hierarchy order. They are
    // held in memory until UpdateFile writes them.
    TMemIniFile ini(CombinePath(albumPath, BookShelfNames::KPhotoInf), TEncoding::Unicode());
    ini.SetEncoding(TEncoding::Unicode());
    for (qsizetype i = 0; i < lines.size(); ++i)
        ini.WriteString(BookShelfNames::KPhotoInfSection, QString::number(i), lines[i]);
    ini.UpdateFile();
}

// Drops the photos that the album folder holds already.
void DropHeldPhotos(const QString& albumPath, std::vector<TKoujiInfoItem*>& photos) {
    // An empty path means that no such album was found, so the list stays as it is.
    if (albumPath.isEmpty() || photos.empty())
        return;
    TPhotoInfoUtils held;
    if (held.SearchDirectoryPhotos(albumPath) == 0)
        return;
    // Erasing keeps the order of the remaining photos, which callers that have already sorted rely
    // on.
    std::erase_if(photos, [&](const TKoujiInfoItem* photo) { return held.SameDataExists(photo->Path()); });
}

// The sort is stable, so photos that compare equal by date keep the order they came in.
void SortByDate(std::vector<TKoujiInfoItem*>& photos) {
    std::stable_sort(photos.begin(), photos.end(), [](const TKoujiInfoItem* a, const TKoujiInfoItem* b) {
        return TKoujiInfoItem::CompareByDate(a, b) < 0;
    });
}

// (i + 1) * 100 / n, rounded half up.
int32_t Progress(size_t index, size_t count) {
    // For three photos this gives 203 / 6 = 33, 403 / 6 = 67 and 603 / 6 = 100. The count must not
    // be 0; both callers return earlier when there are no photos.
    return int32_t((200 * (index + 1) + count) / (2 * count));
}

// If no short form can be had, the folder is used as given.
QString ShortFolder(const QString& folder) {
    const QString shortForm = LongPathGetShortPathName(folder);
    return shortForm.isEmpty() ? folder : shortForm;
}

} // namespace

// ---- the per-photo files

void TAlbumRegistor::SaveInfoXml(const TKoujiInfoItem& AItem, const QString& APhotoPath,
                                 TOstrabelBookShelfType AType) {
    if (!FileExists(APhotoPath))
        return;
    QStringList lines = XmlHead();
    const std::vector<const TKoujiInfoField*> fields = AItem.GetAllFieldArray();
    if (AType == TOstrabelBookShelfType::gbstKenchiku) {
        // Here the position decides, not the title: the first three fields go into the 写真-大分類,
        // 写真区分 and 工種 rows in that order. With fewer fields, fewer rows are written.
        for (size_t i = 0; i < fields.size() && i < 3; ++i)
            lines << Row(FieldRows[i], FieldValue(*fields[i]));
    } else {
        // For the other bookshelf types the title decides. Both 測点 and 位置 fill the 撮影箇所 row, and
        // fields with other titles are left out.
        for (const TKoujiInfoField* field : fields) {
            const QString& title = field->FieldTitle();
            if (title == u"工種")
                lines << Row(FieldRows[rowKoushu], FieldValue(*field));
            else if (title == u"測点" || title == u"位置")
                lines << Row(FieldRows[rowPlace], FieldValue(*field));
        }
    }
    lines << XmlTail(AItem);
    // The file lies beside the photo under the same base name: "a.jpg" gets "a.xml".
    WriteLines(ChangeFileExt(APhotoPath, QStringLiteral(".xml")), lines);
}

void TAlbumRegistor::SaveComment(const TKoujiInfoItem& AItem, const QString& APhotoPath) {
    // The titles are written unchanged here; SaveCommentCals passes a function that can rename
    // them.
    const QStringList lines = CommentLines(AItem, [](const QString& title) { return title; });
    if (!lines.isEmpty())
        WriteLines(ChangeFileExt(APhotoPath, QStringLiteral(".txt")), lines);
}

void TAlbumRegistor::SaveInfoXmlCals(const TKoujiInfoItem& AItem, const QString& APhotoPath) {
    // All seven rows are written even when a text is empty, and the texts go in at full length,
    // without the cut that FieldValue makes. The caller has already made sure that the copied
    // photo exists.
    const TOrganizeInfoTexts texts = AItem.OrganizeInfoTexts();
    const auto text = [&](TOrganizeInfoType type) { return texts[size_t(type)]; };
    QStringList lines = XmlHead();
    lines << Row(FieldRows[rowDaibunrui], text(TOrganizeInfoType::oitDaibunrui))
          << Row(FieldRows[rowKubun], text(TOrganizeInfoType::oitKubun))
          << Row(FieldRows[rowKoushu], text(TOrganizeInfoType::oitKoushu))
          << Row(FieldRows[rowShubetu], text(TOrganizeInfoType::oitShubetu))
          << Row(FieldRows[rowSaibetu], text(TOrganizeInfoType::oitSaibetu))
          << Row(PhotoTitleRow, text(TOrganizeInfoType::oitPhotoTitle))
          << Format(DateRow, {FormatDateTime(u"yyyymmdd", AItem.Date())});
    lines << XmlTail(AItem);
    WriteLines(ChangeFileExt(APhotoPath, QStringLiteral(".xml")), lines);
}

void TAlbumRegistor::SaveCommentCals(const TKoujiInfoItem& AItem, const QString& APhotoPath, bool AIsEizen) {
    const int32_t type = AItem.KokubanType();
    // Both conditions are needed: an Eizen bookshelf and a KokubanType from 9 to 11. In other
    // cases the titles stay as they are.
    const bool renamed = AIsEizen && type >= 9 && type <= 11;
    const QStringList lines = CommentLines(AItem, [renamed](const QString& title) {
        if (!renamed)
            return title;
        if (title == u"写真-大分類")
            return QStringLiteral("工事種目");
        if (title == u"写真区分")
            return QStringLiteral("施工状況");
        if (title == u"工種")
            return QStringLiteral("詳細");
        return title;
    });
    if (!lines.isEmpty())
        WriteLines(ChangeFileExt(APhotoPath, QStringLiteral(".txt")), lines);
}

// ---- the thread

TAlbumRegistor::TAlbumRegistor(QObject* Parent) : TThread(Parent) {}

// The thread uses the members of this object, so it must have ended before they are destroyed.
TAlbumRegistor::~TAlbumRegistor() {
    TerminateAndWait();
}

// The log line comes first and is written even when no callback is set. Interim reports are not
// logged, as one comes for each photo.
void TAlbumRegistor::Report(TCallbackType AType, int32_t AProgress) {
    switch (AType) {
    case TCallbackType::arctStarted:
        AddLog(RegistorCategory, QStringLiteral("started."));
        break;
    case TCallbackType::arctFailed:
        AddLog(RegistorCategory, Format(u"%s : %s", {QStringLiteral("failed"), FErrorMessage}));
        break;
    case TCallbackType::arctAborted:
        AddLog(RegistorCategory, QStringLiteral("aborted."));
        break;
    case TCallbackType::arctFinished:
        AddLog(RegistorCategory, QStringLiteral("finished."));
        break;
    case TCallbackType::arctInterim:
        break;
    }
    if (!FCallback)
        return;
    // The callback is handed over with Synchronize, so the worker goes on only when it has
    // returned, and the lambda may use the local arguments by reference.
    Synchronize([&] { FCallback(this, AType, AProgress); },
                LastUnlessOneOf(AType, {TCallbackType::arctStarted, TCallbackType::arctInterim}));
}

// The request is looked at before each step, so it takes effect within about 100 ms. A sleep of
// 250 ms runs as 100, 100 and 50.
void TAlbumRegistor::SleepUnlessTerminated(unsigned AMilliseconds) {
    for (unsigned slept = 0; slept < AMilliseconds && !Terminated(); slept += PauseStepMs)
        OstrabelWaits().Sleep(std::min(PauseStepMs, AMilliseconds - slept));
}

// There are two try levels because TStopped is not a std::exception: the inner one turns it into a
// flag, the outer one turns real errors into the failed report. Each way out gives one closing
// report.
void TAlbumRegistor::run() {
    Report(TCallbackType::arctStarted, 0);
    try {
        const bool normalPath = !IsCalsRegistType(FAlbumRegistType);
        try {
            if (normalPath)
                FindBookShelfWindow();
            // Both paths wait here for the full second; a stop request made meanwhile is seen by
            // the check that follows.
            OstrabelWaits().Sleep(1000);
            if (normalPath)
                CloseOstrabelInfoDialog();
            if (Terminated())
                throw TStopped();
            if (normalPath)
                RegistNormal();
            else
                RegistCals();
        } catch (const TStopped&) {
            // Set only when a stop really cut the work short. A request that comes after the last
            // check leaves it false, and the run reports finished.
            FStoppedEarly = true;
        }
        // What really happened: cut short, or done whenever the request came.
        Report(FStoppedEarly ? TCallbackType::arctAborted : TCallbackType::arctFinished,
               FStoppedEarly ? 0 : 100);
    } catch (const std::exception& e) {
        // Must be set before Report, which writes it to the log and then runs the callback that
        // may read it.
        FErrorMessage = Format(u"%s raised.\r\n%s", {ExceptionClassName(e), ExceptionMessage(e)});
        Report(TCallbackType::arctFailed, 0);
    }
}

// An open window is first waited for until it is idle; otherwise half a second passes before the
// search begins. The handle and name found here replace those set by the creator, and the later
// window checks compare against them.
void TAlbumRegistor::FindBookShelfWindow() {
    TOstrabelWindowRec rec;
    FindOstrabelBookShelfWindow(rec);
    if (rec.FExist)
        WaitOstrabelWindowIdle(rec);
    else
        OstrabelWaits().Sleep(500);
    for (int attempt = 0; attempt < WindowSearchTries; ++attempt) {
        if (Terminated())
            throw TStopped();
        FindOstrabelBookShelfWindow(rec);
        // All three must be there. An empty name would make the title check in
        // CheckBookShelfWindow pass for any window, since every string contains the empty one.
        if (rec.FExist && !rec.FWindowHandle.IsNull() && !rec.FBookShelfName.isEmpty()) {
            FBookShelfHandle = rec.FWindowHandle;
            FBookShelfName = rec.FBookShelfName;
            return;
        }
        OstrabelWaits().Sleep(100);
    }
    throw EInnerError(QStringLiteral("Ostrabelの本棚が確認できません。"));
}

// Called again before each step that relies on the window, because the user can close it or open
// another bookshelf while the run goes on. AStep only names the place in the messages.
void TAlbumRegistor::CheckBookShelfWindow(const QString& AStep) {
    if (FBookShelfHandle.IsNull())
        throw EInnerError(Format(u"Ostrabelが起動していません。(%s)", {AStep}));
    QString title;
    for (int attempt = 1;; ++attempt) {
        if (const std::optional<TWindowInfo> info = GetWindowInfo(FBookShelfHandle)) {
            title = info->Title.left(1024);
            break;
        }
        AddLog(RegistorCategory, Format(u"GetWindowText failed in %s.(TryCount=%d)", {AStep, attempt}));
        if (attempt >= WindowCheckTries)
            throw EInnerError(Format(u"Ostrabelの本棚が確認できません。(%s)", {AStep}));
        // The pause grows with each miss: 1 second after the first, 2 after the second. A stop
        // request cuts it short and is then thrown as TStopped.
        SleepUnlessTerminated(unsigned(attempt) * 10 * PauseStepMs);
        if (Terminated())
            throw TStopped();
    }
    // The name only has to occur in the title, so other text around it does no harm.
    if (!title.contains(FBookShelfName))
        throw EInnerError(
            Format(u"本棚の名前が一致しません。(%s) \"%s\":\"%s\"", {AStep, FBookShelfName, title}));
}

std::vector<TKoujiInfoItem*> TAlbumRegistor::PhotosToRegister(bool ANormalPath) {
    std::vector<TKoujiInfoItem*> photos;
    // No kouji gives an empty list, and both paths then end normally with nothing registered.
    if (!FKoujiItem)
        return photos;
    FKoujiItem->GetUseItems(photos);
    // With this setting on, only the photos marked for registration stay in the list.
    if (GetUseSelectRegistAlbum())
        std::erase_if(photos, [](const TKoujiInfoItem* photo) { return !photo->NeedRegistAlbum(); });
    if (photos.empty())
        return photos;
    if (ANormalPath)
        CheckBookShelfWindow(QStringLiteral("RemoveDeletedAlbumItem"));
    // Photos already held by the trash album are dropped, so they are not registered again. If the
    // folder is missing, this step is skipped.
    if (DirectoryExists(FBookShelfDataPath))
        DropHeldPhotos(FindTrashAlbum(FBookShelfDataPath), photos);
    return photos;
}

// ---- general sorting

void TAlbumRegistor::RegistNormal() {
    // Grouping compares each photo only with the group being filled, so the sort has to bring
    // photos of one album together first. A key that comes back later would open a second group
    // with the same lines.
    std::vector<TKoujiInfoItem*> photos = PhotosToRegister(true);
    if (photos.empty())
        return;
    const bool boxType = FAlbumRegistType == TAlbumRegistType::artBox;
    const auto order =
        boxType ? TKoujiInfoItem::CompareByKoujiAlbumThirdDate : TKoujiInfoItem::CompareByKoujiAlbumDate;
    std::stable_sort(photos.begin(), photos.end(),
                     [order](const TKoujiInfoItem* a, const TKoujiInfoItem* b) { return order(a, b) < 0; });

    QString groupKey;
    QStringList groupLines;
    std::vector<TKoujiInfoItem*> group;
    for (size_t i = 0; i < photos.size(); ++i) {
        // Reported before the photo is filed: with four photos it goes 25, 50, 75, 100, and 100
        // appears while the last group is still to be registered.
        Report(TCallbackType::arctInterim, Progress(i, photos.size()));
        TKoujiInfoItem* photo = photos[i];
        // The same name rule as the plan the user saw: a name with blanks
        // around it files into the same album and box as the bare name.
        const QString albumName = AlbumBoxName(photo->AlbumName());
        const bool useBox = boxType && BoxHasSubBoxes(FBoxItems, albumName);
        const QStringList lines = GetAlbumKaisouLines(*photo, useBox);
        const QString key = JoinKaisouLines(lines);
        // The test for i == 0 makes the first photo set groupLines even when its key is empty and
        // so equals the initial groupKey.
        if (i == 0 || key != groupKey) {
            // std::exchange hands the photos over and leaves an empty group for the next album.
            if (i > 0)
                RegistNormalGroup(groupLines, std::exchange(group, {}));
            groupKey = key;
            groupLines = lines;
        }
        group.push_back(photo);
    }
    // No change of key follows the last photo, so its group is registered here.
    RegistNormalGroup(groupLines, std::move(group));
}

// A stop is noticed on entry and while a window check is waiting. Once the files are being
// written, the group goes through unless an error ends it.
void TAlbumRegistor::RegistNormalGroup(const QStringList& ALines, std::vector<TKoujiInfoItem*> APhotos) {
    if (Terminated())
        throw TStopped();
    CheckBookShelfWindow(QStringLiteral("DoRegistKoushuAlbum"));
    if (APhotos.empty())
        return;
    CheckBookShelfWindow(QStringLiteral("RemoveRegistedAlbumItem"));
    // Photos that an album with the same hierarchy lines already holds are dropped, so a repeated
    // run does not add them twice.
    if (DirectoryExists(FBookShelfDataPath))
        DropHeldPhotos(FindSameKaisouAlbum(FBookShelfDataPath, ALines), APhotos);
    if (APhotos.empty())
        return;
    // The order of the paths passed on below follows this sort.
    SortByDate(APhotos);
    QStringList paths;
    for (const TKoujiInfoItem* photo : APhotos) {
        // Both files are written before the album program gets the path, so they already lie
        // beside the photo by then.
        SaveInfoXml(*photo, photo->Path(), FBookShelfType);
        SaveComment(*photo, photo->Path());
        paths << photo->Path();
    }
    bool created = false;
    const bool added =
        AddOstrabelPhotos(FBookShelfHandle, FBookShelfName, FBookShelfDataPath, created, paths, ALines);
    // Counted before the check of added, so an album that was made stays in the count even if its
    // photos were not taken.
    if (created)
        ++FNewAlbumCount;
    // Photos the album program did not take are not registered: the run says so.
    if (!added)
        throw EInnerError(Format(u"写真の登録に失敗しました。(%s)", {ALines.join(u'/')}));
}

// ---- public-standard sorting

void TAlbumRegistor::RegistCals() {
    // This path works directly in the folder, so a missing one is an error here, while the general
    // path only skips its filters.
    if (FBookShelfDataPath.isEmpty())
        throw EInnerError(QStringLiteral("BookShelfDataPath is empty."));
    if (!DirectoryExists(FBookShelfDataPath))
        throw EInnerError(QStringLiteral("BookShelfDataPath is not exists."));
    TOstrabelBookShelf shelf(FBookShelfDataPath);
    shelf.LoadData();
    const std::vector<TKoujiInfoItem*> photos = PhotosToRegister(false);
    if (photos.empty())
        return;
    // FKoujiItem cannot be null at this point, since PhotosToRegister would have returned an empty
    // list.
    const bool isEizen = TOstrabelBookShelf::IsEizen(FKoujiItem->ReferenceNumber());

    std::vector<TCalsItem> items;
    items.reserve(photos.size());
    for (TKoujiInfoItem* photo : photos) {
        // The line end after each line keeps different hierarchies apart: "ab", "c" and "a", "bc"
        // would otherwise give the same text.
        TCalsItem item{photo, GetCalsKaisouLines(*photo, FAlbumRegistType, isEizen), QString()};
        for (const QString& line : item.Lines)
            item.KaisouText += line + LineBreak;
        items.push_back(std::move(item));
    }
    // The locale's order; texts it sees as equal keep apart by their code units.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::stable_sort(items.begin(), items.end(), [&](const TCalsItem& a, const TCalsItem& b) {
        int order = collator.compare(a.KaisouText, b.KaisouText);
        if (order == 0)
            order = a.KaisouText.compare(b.KaisouText);
        // The date counts only between identical texts. Without the code unit comparison before
        // it, texts the collator sees as equal could mix by date, and the exact comparison in the
        // loop below would split their groups.
        if (order == 0)
            order = TKoujiInfoItem::CompareByDate(a.Item, b.Item);
        return order < 0;
    });

    std::vector<TKoujiInfoItem*> group;
    for (size_t i = 0; i < items.size(); ++i) {
        Report(TCallbackType::arctInterim, Progress(i, items.size()));
        // The group that closes belongs to the previous item, so it takes that item's lines.
        if (i > 0 && items[i].KaisouText != items[i - 1].KaisouText)
            RegistCalsGroup(shelf, items[i - 1].Lines, std::exchange(group, {}), isEizen);
        group.push_back(items[i].Item);
    }
    // Registers the last group; items is not empty, as an empty photo list returned earlier.
    RegistCalsGroup(shelf, items.back().Lines, std::move(group), isEizen);
}

// The builder returns only an error code, so the album is made under a temporary name, found again
// by that name and only then given its real one. Returns the album's folder, or throws.
QString TAlbumRegistor::CreateCalsAlbum(const TOstrabelBookShelf& AShelf, const QStringList& ALines,
                                        const TKoujiInfoItem& AFirst, bool AIsEizen) {
    QString albumName = GetCalsAlbumName(AFirst, FAlbumRegistType, AIsEizen);
    if (TMaxCountChecker::CharCount(albumName) > MaxAlbumNameLength) {
        albumName = TMaxCountChecker::AdjustCharCount(albumName, MaxAlbumNameLength);
        FTooLongAlbumNameExists = true;
    }
    // In this format "nn" stands for minutes, as "mm" is the month.
    const QString tempName = QStringLiteral("NewAlbum-") + FormatDateTime(u"yyyymmdd-hhnnss", Now());
    const int32_t errorCode = TMMAlbumBuilder::CreateAlbum(ShortFolder(AShelf.DataFolderPath()), tempName);
    if (errorCode != 0)
        throw EInnerError(Format(u"アルバムの作成に失敗しました。(errorCode=%d)", {errorCode}));
    // The new album may not be visible at once, so it is looked for once and then up to 100 times
    // more.
    QString album = AShelf.FindLastAlbumPath(tempName, {});
    for (int retry = 1; album.isEmpty() && retry <= AlbumExistsRetries; ++retry) {
        AddLog(RegistorCategory, Format(u"Retry AlbumExists: %d : %s", {retry, tempName}));
        OstrabelWaits().Sleep(RetryPauseMs);
        album = AShelf.FindLastAlbumPath(tempName, {});
    }
    if (album.isEmpty())
        throw EInnerError(Format(u"作成したアルバムの確認に失敗しました。(%s)", {tempName}));
    if (!TOstrabelAlbum::SetAlbumNameToMMAlbum(album, albumName))
        throw EInnerError(Format(u"アルバム名を書き込めません。(%s)", {album}));
    WriteKaisouLines(album, ALines);
    // Counted last, so an album whose naming or line file failed is not included.
    ++FNewAlbumCount;
    return album;
}

void TAlbumRegistor::RegistCalsGroup(const TOstrabelBookShelf& AShelf, const QStringList& ALines,
                                     std::vector<TKoujiInfoItem*> APhotos, bool AIsEizen) {
    if (Terminated())
        throw TStopped();
    if (APhotos.empty())
        return;
    // An empty result means that there is no album with these lines yet; DropHeldPhotos then
    // leaves the photos alone and a new album is made below.
    QString album = AShelf.FindAlbumPath(QString(), ALines);
    DropHeldPhotos(album, APhotos);
    if (APhotos.empty())
        return;
    // The first photo gives the album its name. Within one hierarchy text the items were sorted by
    // date, so it is the earliest one.
    if (album.isEmpty())
        album = CreateCalsAlbum(AShelf, ALines, *APhotos.front(), AIsEizen);

    const QString shortAlbum = ShortFolder(album);
    SortByDate(APhotos);
    QStringList fileNames;
    for (const TKoujiInfoItem* photo : APhotos) {
        const QString source = photo->Path();
        QString target = CombinePath(shortAlbum, ExtractFileName(source));
        const QString extension = ExtractFileExt(target);
        // Looks for a free name in the album. If "a.jpg" is taken, "a(1).jpg" is tried; each
        // further number is added to the name tried before, so "a(1)(2).jpg" comes next.
        for (int n = 1; FileExists(target); ++n)
            target = ChangeFileExt(target, Format(u"(%d)%s", {n, extension}));
        // QFile::copy does not overwrite an existing file but fails, which is why a free name is
        // needed first.
        if (!QFile::copy(source, target))
            throw EInnerError(Format(u"写真のコピーに失敗しました。(%s → %s)", {source, target}));
        // Waits until the copy can be seen, up to 100 retries, because the files below are named
        // after it and the builder is to register it.
        for (int retry = 1; !FileExists(target); ++retry) {
            if (retry > FileExistsRetries)
                throw EInnerError(Format(u"写真のコピーが確認できません。(%s)", {target}));
            AddLog(RegistorCategory, Format(u"Retry FileExists: %d : %s", {retry, target}));
            OstrabelWaits().Sleep(RetryPauseMs);
        }
        // Named after the copy, not the source, so a renamed photo still matches its ".xml".
        SaveInfoXmlCals(*photo, target);
        // A comment file that cannot be written is only logged and the photo is still registered,
        // while a failed ".xml" ends the run.
        try {
            SaveCommentCals(*photo, target, AIsEizen);
        } catch (const std::exception& e) {
            AddLog(RegistorCategory, QStringLiteral("SaveCommentCals failed. ") + ExceptionMessage(e));
        }
        fileNames << ExtractFileName(target);
    }
    // The whole group is registered in one call after all copies are in place. The builder gets
    // bare file names, which belong to the folder passed with them.
    const int32_t errorCode = TMMAlbumBuilder::AddPhoto(shortAlbum, fileNames);
    if (errorCode != 0)
        throw EInnerError(Format(u"写真の登録に失敗しました。(errorCode=%d)", {errorCode}));
}
