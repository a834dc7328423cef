/*
 * Holds photo info items, the koujis that group them, and the sorted list of those koujis. Fields
 * go into an info item, which remembers those that serve as its names; info items go into a kouji,
 * which tracks the latest date; koujis are found or created in the list by binary search, so its
 * order must be kept. Containers own their contents and hand out plain pointers, which hold only
 * until the owner is cleared or destroyed. Locks cover single calls, and a kouji's lock may be
 * held while an info item's is taken, so the reverse order must be avoided.
 */
#include "album/UnitKoujiInfo.h"

#include "album/UnitOstrabelBookShelf.h"

#include <QMutexLocker>
#include <algorithm>

namespace {

// A kftText field supplies ThirdName only at this FieldIndex; text fields at other indexes are
// merely stored.
constexpr int32_t ThirdNameFieldIndex = 2;

// Compares by code unit, independent of locale, so sorted lists and searches agree on any machine.
int CompareTexts(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseSensitive);
}

// Compares instead of subtracting, since the difference of two int32_t values can overflow and
// flip the sign.
template <typename T> int CompareValues(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// For a CALS number, CR and LF are dropped but tabs stay: "A\r\nB" becomes "AB". Both lookups and
// the creation of a kouji go through here, so one name with and without line breaks leads to the
// same kouji.
QString CalsAdjustedName(const QString& name, int32_t referenceNumber) {
    if (!TOstrabelBookShelf::IsCals(referenceNumber))
        return name;
    QString adjusted = name;
    return adjusted.remove(u'\r').remove(u'\n');
}

// A kouji's name and reference number, the start of its sort key.
int CompareKoujiNames(const TKoujiItem& item, const QString& name, int32_t referenceNumber) {
    if (const int byName = CompareTexts(item.KoujiName(), name))
        return byName;
    return CompareValues(item.ReferenceNumber(), referenceNumber);
}

// The sort key of a kouji: name, reference number, kouji id.
int CompareKoujiKeys(const TKoujiItem& item, const QString& name, int32_t referenceNumber, int32_t koujiId) {
    // The id decides only between koujis equal in name and number. Those therefore stand side by
    // side in the list, which FindKoujiItemWithoutPad3KoujiId depends on.
    if (const int byName = CompareKoujiNames(item, name, referenceNumber))
        return byName;
    return CompareValues(item.Pad3KoujiId(), koujiId);
}

} // namespace

// ---- TKoujiInfoField

TKoujiInfoField::TKoujiInfoField(int32_t AIndex, TKokubanFieldType AType, const QString& AName,
                                 const QString& ATitle, const QString& AValue)
    : FFieldIndex(AIndex), FFieldType(AType), FFieldName(AName), FFieldTitle(ATitle), FFieldValue(AValue),
      FDummy(AValue) {}

// ---- TKoujiInfoItem

void TKoujiInfoItem::AddField(std::unique_ptr<TKoujiInfoField> AField) {
    if (!AField)
        return;
    QMutexLocker locker(&FLock);
    // Taken before the move empties AField. The field itself stays at its address when FFields
    // grows, so the name pointers set below remain valid.
    const TKoujiInfoField* field = AField.get();
    FFields.push_back(std::move(AField));
    // A later field of the same kind takes over the name; the earlier one stays in FFields.
    if (field->FieldType() == TKokubanFieldType::kftKoujiName)
        FKoujiNameField = field;
    else if (field->FieldType() == TKokubanFieldType::kftAlbumName)
        FAlbumNameField = field;
    else if (field->FieldType() == TKokubanFieldType::kftText && field->FieldIndex() == ThirdNameFieldIndex)
        FThirdNameField = field;
}

std::vector<const TKoujiInfoField*> TKoujiInfoItem::GetAllFieldArray() const {
    QMutexLocker locker(&FLock);
    std::vector<const TKoujiInfoField*> fields;
    for (const auto& field : FFields)
        fields.push_back(field.get());
    // Stable, so fields sharing an index keep the order in which they were added.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto* a, const auto* b) { return a->FieldIndex() < b->FieldIndex(); });
    return fields;
}

bool TKoujiInfoItem::Empty() const {
    QMutexLocker locker(&FLock);
    return FFields.empty();
}

QString TKoujiInfoItem::AdjustKoujiName(const QString& AKoujiName) {
    return RemoveLineBreaksAndTabs(AKoujiName);
}

// A name field that was never added reads as an empty string. Takes no lock itself; the callers
// here already hold it.
QString TKoujiInfoItem::FieldValueOf(const TKoujiInfoField* AField) const {
    return AField ? AField->FieldValue() : QString();
}

// The flag is applied on reading, not when the field is added, so SetIsCals also changes the name
// given for fields already present. A CALS name comes back with its line breaks and tabs.
QString TKoujiInfoItem::KoujiName() const {
    QMutexLocker locker(&FLock);
    const QString value = FieldValueOf(FKoujiNameField);
    return FIsCals ? value : AdjustKoujiName(value);
}

QString TKoujiInfoItem::AlbumName() const {
    QMutexLocker locker(&FLock);
    return AdjustKoujiName(FieldValueOf(FAlbumNameField));
}

QString TKoujiInfoItem::ThirdName() const {
    QMutexLocker locker(&FLock);
    return AdjustKoujiName(FieldValueOf(FThirdNameField));
}

// The plain properties, each under the item's lock.
#define KOUJI_INFO_PROPERTY(Type, Name, Field)                                                               \
    Type TKoujiInfoItem::Name() const {                                                                      \
        QMutexLocker locker(&FLock);                                                                         \
        return Field;                                                                                        \
    }                                                                                                        \
    void TKoujiInfoItem::Set##Name(Type Value) {                                                             \
        QMutexLocker locker(&FLock);                                                                         \
        Field = Value;                                                                                       \
    }

// Each line defines a getter and a setter that take the lock separately; reading a value and then
// setting it is not one atomic step.
KOUJI_INFO_PROPERTY(bool, IsCals, FIsCals)
KOUJI_INFO_PROPERTY(int32_t, KokubanType, FKokubanType)
KOUJI_INFO_PROPERTY(int32_t, ReferenceNumber, FReferenceNumber)
KOUJI_INFO_PROPERTY(int32_t, Size, FSize)
KOUJI_INFO_PROPERTY(TDateTime, Date, FDate)
KOUJI_INFO_PROPERTY(TDateTime, ExifDate, FExifDate)
KOUJI_INFO_PROPERTY(bool, Selected, FSelected)
KOUJI_INFO_PROPERTY(bool, NeedRegistAlbum, FNeedRegistAlbum)
KOUJI_INFO_PROPERTY(bool, IsRepresentative, FIsRepresentative)
KOUJI_INFO_PROPERTY(bool, IsFrequencyOfSubmission, FIsFrequencyOfSubmission)

#undef KOUJI_INFO_PROPERTY

QString TKoujiInfoItem::Path() const {
    QMutexLocker locker(&FLock);
    return FPath;
}

void TKoujiInfoItem::SetPath(const QString& Value) {
    QMutexLocker locker(&FLock);
    FPath = Value;
}

TOrganizeInfoTexts TKoujiInfoItem::OrganizeInfoTexts() const {
    QMutexLocker locker(&FLock);
    return FOrganizeInfoTexts;
}

void TKoujiInfoItem::SetOrganizeInfoTexts(const TOrganizeInfoTexts& Value) {
    QMutexLocker locker(&FLock);
    FOrganizeInfoTexts = Value;
}

// The enum value is used directly as the index, so it must lie within the texts.
QString TKoujiInfoItem::OrganizeInfoText(TOrganizeInfoType AType) const {
    QMutexLocker locker(&FLock);
    return FOrganizeInfoTexts[size_t(AType)];
}

void TKoujiInfoItem::SetOrganizeInfoText(TOrganizeInfoType AType, const QString& Value) {
    QMutexLocker locker(&FLock);
    FOrganizeInfoTexts[size_t(AType)] = Value;
}

// Works on the copy returned by OrganizeInfoTexts, so the lock is already free during the
// conversion.
TOrganizeKaisouTexts TKoujiInfoItem::OrganizeKaisouTexts() const {
    return OrganizeKaisouTextsOf(OrganizeInfoTexts());
}

// Oldest first. Neither pointer may be null. The two dates are read one after the other, so the
// locks of both items are never held together here.
int TKoujiInfoItem::CompareByDate(const TKoujiInfoItem* A, const TKoujiInfoItem* B) {
    return CompareValues(A->Date(), B->Date());
}

// Groups by kouji, then album, with the oldest first inside an album; 0 means equal in all three.
int TKoujiInfoItem::CompareByKoujiAlbumDate(const TKoujiInfoItem* A, const TKoujiInfoItem* B) {
    if (const int byKouji = CompareTexts(A->KoujiName(), B->KoujiName()))
        return byKouji;
    if (const int byAlbum = CompareTexts(A->AlbumName(), B->AlbumName()))
        return byAlbum;
    return CompareByDate(A, B);
}

int TKoujiInfoItem::CompareByKoujiAlbumThirdDate(const TKoujiInfoItem* A, const TKoujiInfoItem* B) {
    if (const int byKouji = CompareTexts(A->KoujiName(), B->KoujiName()))
        return byKouji;
    if (const int byAlbum = CompareTexts(A->AlbumName(), B->AlbumName()))
        return byAlbum;
    if (const int byThird = CompareTexts(A->ThirdName(), B->ThirdName()))
        return byThird;
    return CompareByDate(A, B);
}

// ---- TKoujiItem

TKoujiItem::TKoujiItem(const QString& AKoujiName, int32_t AReferenceNumber, int32_t APad3KoujiId)
    : FKoujiName(AKoujiName), FReferenceNumber(AReferenceNumber), FPad3KoujiId(APad3KoujiId) {}

QString TKoujiItem::CompanyName() const {
    QMutexLocker locker(&FLock);
    return FCompanyName;
}

void TKoujiItem::SetCompanyName(const QString& Value) {
    QMutexLocker locker(&FLock);
    FCompanyName = Value;
}

TDateTime TKoujiItem::LastDate() const {
    QMutexLocker locker(&FLock);
    return FLastDate;
}

void TKoujiItem::SetLastDate(TDateTime Value) {
    QMutexLocker locker(&FLock);
    FLastDate = Value;
}

bool TKoujiItem::AddItem(std::unique_ptr<TKoujiInfoItem> AItem) {
    if (!AItem)
        return false;
    QMutexLocker locker(&FLock);
    // Read before the move, after which AItem is null. The date only rises here: adding an older
    // item leaves it alone, as does a later SetDate on an item already added.
    FLastDate = std::max(FLastDate, AItem->Date());
    FItems.push_back(std::move(AItem));
    return true;
}

// Appends without clearing AList, and the result is the size of the whole list: two entries
// already there plus three items give 5.
int TKoujiItem::GetAllItems(std::vector<TKoujiInfoItem*>& AList) const {
    QMutexLocker locker(&FLock);
    for (const auto& item : FItems)
        AList.push_back(item.get());
    return int(AList.size());
}

int TKoujiItem::GetSelectedItems(std::vector<TKoujiInfoItem*>& AList) const {
    QMutexLocker locker(&FLock);
    for (const auto& item : FItems)
        if (item->Selected())
            AList.push_back(item.get());
    return int(AList.size());
}

// Falls back to all items when none is selected: of three items with one selected it gives that
// one, with none selected all three. The lock is taken again inside the called methods, so FLock
// has to be recursive; holding it throughout keeps the items from changing between test and
// listing.
int TKoujiItem::GetUseItems(std::vector<TKoujiInfoItem*>& AList) const {
    QMutexLocker locker(&FLock);
    return HasSelectedItem() ? GetSelectedItems(AList) : GetAllItems(AList);
}

bool TKoujiItem::HasSelectedItem() const {
    QMutexLocker locker(&FLock);
    return std::any_of(FItems.begin(), FItems.end(), [](const auto& item) { return item->Selected(); });
}

int TKoujiItem::ItemCount() const {
    QMutexLocker locker(&FLock);
    return int(FItems.size());
}

// Destroys the items, so pointers from the Get methods become invalid. FLastDate keeps its value.
void TKoujiItem::Clear() {
    QMutexLocker locker(&FLock);
    FItems.clear();
}

QStringList TKoujiItem::GetKoujiInfoTitles(int AMaxCount) const {
    std::vector<TKoujiInfoItem*> items;
    GetUseItems(items);
    const TKoujiInfoItem* latest = nullptr;
    // Strictly later, so among items of equal date the first one added wins.
    for (const TKoujiInfoItem* item : items)
        if (!latest || item->Date() > latest->Date())
            latest = item;
    QStringList titles;
    if (!latest)
        return titles;
    for (const TKoujiInfoField* field : latest->GetAllFieldArray()) {
        // Checked before adding, so a limit of 0 gives an empty list.
        if (titles.size() >= AMaxCount)
            break;
        titles << field->FieldTitle();
    }
    return titles;
}

// The arguments are swapped to put the latest first: with A at 10 and B at 20, 20 is compared with
// 10, giving 1, and A sorts after B.
int TKoujiItem::CompareByLastDate(const TKoujiItem* A, const TKoujiItem* B) {
    return CompareValues(B->LastDate(), A->LastDate());
}

// ---- TKoujiItems

TKoujiItem* TKoujiItems::FindKoujiItem(const QString& AKoujiName, int32_t AReferenceNumber,
                                       int32_t APad3KoujiId, bool ACanCreate) {
    const QString name = CalsAdjustedName(AKoujiName, AReferenceNumber);
    QMutexLocker locker(&FLock);
    // Finds the first kouji not below the key; the 0 is a placeholder, since the lambda captures
    // the real key. With ids 5 and 9 under one name and number, a search for 7 stops at 9.
    const auto place = std::lower_bound(FItems.begin(), FItems.end(), 0, [&](const auto& item, int) {
        return CompareKoujiKeys(*item, name, AReferenceNumber, APad3KoujiId) < 0;
    });
    if (place != FItems.end() && CompareKoujiKeys(**place, name, AReferenceNumber, APad3KoujiId) == 0)
        return place->get();
    if (!ACanCreate)
        return nullptr;
    // Inserting at the found place keeps the order, so 7 lands between 5 and 9. Search and
    // insertion share one lock, so two threads cannot both create the same kouji.
    return FItems.insert(place, std::make_unique<TKoujiItem>(name, AReferenceNumber, APad3KoujiId))->get();
}

TKoujiItem* TKoujiItems::FindKoujiItemWithoutPad3KoujiId(const QString& AKoujiName,
                                                         int32_t AReferenceNumber) const {
    const QString name = CalsAdjustedName(AKoujiName, AReferenceNumber);
    QMutexLocker locker(&FLock);
    const auto compare = [&](const TKoujiItem& item) {
        return CompareKoujiNames(item, name, AReferenceNumber);
    };
    // Name and number lead the sort key, so the binary search works without the id. Of several
    // matches it finds the one with the lowest id: 5 out of 5 and 9.
    const auto place = std::lower_bound(FItems.begin(), FItems.end(), 0,
                                        [&](const auto& item, int) { return compare(*item) < 0; });
    return place != FItems.end() && compare(**place) == 0 ? place->get() : nullptr;
}

// Unlike the Get methods of TKoujiItem, this empties AList first, so the result is the number of
// koujis, in key order.
int TKoujiItems::ListupKoujiItems(std::vector<TKoujiItem*>& AList) const {
    QMutexLocker locker(&FLock);
    AList.clear();
    for (const auto& item : FItems)
        AList.push_back(item.get());
    return int(AList.size());
}

int TKoujiItems::KoujiCount() const {
    QMutexLocker locker(&FLock);
    return int(FItems.size());
}

// Destroys the koujis along with their info items; pointers to either must no longer be used.
void TKoujiItems::Clear() {
    QMutexLocker locker(&FLock);
    while (!FItems.empty())
        FItems.pop_back(); // last first
}
