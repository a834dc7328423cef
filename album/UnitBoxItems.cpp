/*
 * Keeps a two-level plan of boxes and their sub-boxes, each level a vector of owned objects sorted
 * by stored name. Both levels share one binary search for finding and inserting, so order and
 * uniqueness come from the insertion and nothing is sorted afterwards. Names as the user sees them
 * are first turned into stored names, the entry point for album data being AddAnalizedAlbum. The
 * locks are recursive because locked methods call other locking methods of the same object. Raw
 * pointers handed out stay owned by the plan and end with Clear or the owner's destruction.
 */
#include "album/UnitBoxItems.h"

#include <QMutexLocker>
#include <algorithm>

namespace {

// The text "無題" is read as the empty name, so both spellings lead to the same entry.
QString NameOfDisplayName(const QString& ADisplayName) {
    return ADisplayName == BoxNames::NoTitle ? QString() : ADisplayName;
}

QString DisplayNameOf(const QString& AName) {
    return AName.isEmpty() ? BoxNames::NoTitle : AName;
}

// Binary search in a list kept sorted by Name (UTF-16 code units); makes the
// missing entry at its place when create is given.
template <typename T, typename Make>
T* FindOrInsert(std::vector<std::unique_ptr<T>>& list, const QString& name, bool canCreate, Make make) {
    // The first entry not below the name is both the only possible match and the place where a
    // missing name has to go.
    const auto pos = std::lower_bound(list.begin(), list.end(), name,
                                      [](const std::unique_ptr<T>& item, const QString& key) {
                                          return QString::compare(item->Name(), key, Qt::CaseSensitive) < 0;
                                      });
    if (pos != list.end() && (*pos)->Name() == name)
        return pos->get();
    if (!canCreate)
        return nullptr;
    // Inserting may move the unique_ptrs but not the objects behind them, so pointers returned
    // earlier stay valid.
    return list.insert(pos, make())->get();
}

} // namespace

// ---- TBoxChild

TBoxChild::TBoxChild(TBoxItem* AParent, const QString& AName) : FParent(AParent), FName(AName) {}

QString TBoxChild::Name() const {
    QMutexLocker lock(&FLock);
    return FName;
}

QString TBoxChild::DisplayName() const {
    QMutexLocker lock(&FLock);
    // The box's part is fetched at each call, so the child needs its box alive; FindChild ensures
    // this by making children that the box itself owns.
    return FParent->DisplayName() + u'-' + DisplayNameOf(FName);
}

bool TBoxChild::IsFirst() const {
    QMutexLocker lock(&FLock);
    return FTypes.count(TBoxChildType::bctFirst) > 0;
}

void TBoxChild::SetIsFirst(bool Value) {
    SetType(TBoxChildType::bctFirst, Value);
}

bool TBoxChild::IsLast() const {
    QMutexLocker lock(&FLock);
    return FTypes.count(TBoxChildType::bctLast) > 0;
}

void TBoxChild::SetIsLast(bool Value) {
    SetType(TBoxChildType::bctLast, Value);
}

TBoxChildTypes TBoxChild::Types() const {
    QMutexLocker lock(&FLock);
    return FTypes;
}

void TBoxChild::SetType(TBoxChildType AType, bool Value) {
    QMutexLocker lock(&FLock);
    if (Value)
        FTypes.insert(AType);
    else
        FTypes.erase(AType);
}

// ---- TBoxItem

TBoxItem::TBoxItem(const QString& AName) : FName(AName) {}

QString TBoxItem::Name() const {
    QMutexLocker lock(&FLock);
    return FName;
}

QString TBoxItem::DisplayName() const {
    QMutexLocker lock(&FLock);
    return DisplayNameOf(FName);
}

bool TBoxItem::UseBox() const {
    QMutexLocker lock(&FLock);
    return FUseBox;
}

void TBoxItem::SetUseBox(bool Value) {
    QMutexLocker lock(&FLock);
    FUseBox = Value;
}

bool TBoxItem::Exists() const {
    QMutexLocker lock(&FLock);
    return FExists;
}

void TBoxItem::SetExists(bool Value) {
    QMutexLocker lock(&FLock);
    FExists = Value;
}

int TBoxItem::ChildCount() const {
    QMutexLocker lock(&FLock);
    return int(FChilds.size());
}

TBoxChild* TBoxItem::FindChild(const QString& AChildName, bool ACanCreate) {
    QMutexLocker lock(&FLock);
    return FindOrInsert(FChilds, AChildName, ACanCreate,
                        [&] { return std::make_unique<TBoxChild>(this, AChildName); });
}

TBoxChild* TBoxItem::FindDisplayName(const QString& ADisplayName, bool ACanCreate) {
    QMutexLocker lock(&FLock);
    const QString prefix = DisplayName() + u'-';
    // For a box "A", "A-東" gives "東", "A-無題" gives the empty name, and "東" without the prefix is
    // taken as it is.
    const QString childName =
        ADisplayName.startsWith(prefix) ? ADisplayName.mid(prefix.size()) : ADisplayName;
    return FindChild(NameOfDisplayName(childName), ACanCreate);
}

std::vector<TBoxChild*> TBoxItem::GetChilds() {
    QMutexLocker lock(&FLock);
    std::vector<TBoxChild*> childs;
    for (size_t i = 0; i < FChilds.size(); ++i) {
        TBoxChild* child = FChilds[i].get();
        // The marks are set anew at each call because an insertion since the last one may have
        // changed the ends. An only child gets both marks.
        child->SetIsFirst(i == 0);
        child->SetIsLast(i + 1 == FChilds.size());
        childs.push_back(child);
    }
    return childs;
}

void TBoxItem::Clear() {
    QMutexLocker lock(&FLock);
    // Pointers from FindChild and GetChilds dangle after this; the UseBox and Exists marks stay as
    // they were.
    FChilds.clear();
}

// ---- TBoxItems

int TBoxItems::Count() const {
    QMutexLocker lock(&FLock);
    return int(FItems.size());
}

TBoxItem* TBoxItems::FindItem(const QString& AName, bool ACanCreate) {
    QMutexLocker lock(&FLock);
    return FindOrInsert(FItems, AName, ACanCreate, [&] { return std::make_unique<TBoxItem>(AName); });
}

const TBoxItem* TBoxItems::FindItem(const QString& AName) const {
    // The cast changes nothing in the plan, as a look-up with false never inserts.
    return const_cast<TBoxItems*>(this)->FindItem(AName, false);
}

TBoxItem* TBoxItems::FindDisplayName(const QString& ADisplayName, bool ACanCreate) {
    return FindItem(NameOfDisplayName(ADisplayName), ACanCreate);
}

std::vector<TBoxItem*> TBoxItems::GetItems() const {
    QMutexLocker lock(&FLock);
    std::vector<TBoxItem*> items;
    for (const auto& item : FItems)
        items.push_back(item.get());
    return items;
}

void TBoxItems::Clear() {
    QMutexLocker lock(&FLock);
    FItems.clear();
}

void TBoxItems::AddAnalizedAlbum(const QString& AFirstName, const QString& ASecondName) {
    if (AFirstName.isEmpty())
        return;
    // Held until the marks are set, so GetItems on another thread cannot list a new box before
    // that.
    QMutexLocker lock(&FLock);
    TBoxItem* box = FindDisplayName(AFirstName, true);
    box->SetExists(true);
    if (ASecondName.isEmpty())
        return;
    box->FindDisplayName(ASecondName, true);
    box->SetUseBox(true);
}
