#pragma once
// The box plan of one ledger run: which boxes the bookshelf's albums form or
// shall form, each box with its sub-boxes. Filled on the UI thread from the
// album analysis and read by the registration thread, so every object guards
// itself with its own lock. Names are ordered by UTF-16 code units.

#include <QRecursiveMutex>
#include <QString>
#include <memory>
#include <set>
#include <vector>

enum class TBoxChildType { bctFirst, bctLast };
using TBoxChildTypes = std::set<TBoxChildType>;

namespace BoxNames {
// The name shown for a box or sub-box without a name.
inline const QString NoTitle = QStringLiteral("無題");
} // namespace BoxNames

class TBoxItem;

// A sub-box.
class TBoxChild {
public:
    TBoxChild(TBoxItem* AParent, const QString& AName);
    TBoxChild(const TBoxChild&) = delete;
    TBoxChild& operator=(const TBoxChild&) = delete;

    TBoxItem* Parent() const { return FParent; }
    QString Name() const;
    // "<box display name>-<name>", "無題" standing in for an empty name.
    QString DisplayName() const;
    bool IsFirst() const;
    void SetIsFirst(bool Value);
    bool IsLast() const;
    void SetIsLast(bool Value);
    TBoxChildTypes Types() const;

private:
    void SetType(TBoxChildType AType, bool Value);

    mutable QRecursiveMutex FLock;
    TBoxItem* FParent;
    QString FName;
    TBoxChildTypes FTypes;
};

// One box.
class TBoxItem {
public:
    explicit TBoxItem(const QString& AName);
    TBoxItem(const TBoxItem&) = delete;
    TBoxItem& operator=(const TBoxItem&) = delete;

    QString Name() const;
    // The name, or "無題" when it is empty.
    QString DisplayName() const;
    // The box has sub-boxes.
    bool UseBox() const;
    void SetUseBox(bool Value);
    // The box was found in the bookshelf.
    bool Exists() const;
    void SetExists(bool Value);
    int ChildCount() const;

    // The child of that name; a missing one is made at its place when
    // ACanCreate, else none.
    TBoxChild* FindChild(const QString& AChildName, bool ACanCreate);
    // A child by the name the user sees: the box's display name and "-" in
    // front are dropped, "無題" stands for the empty name.
    TBoxChild* FindDisplayName(const QString& ADisplayName, bool ACanCreate);
    // The children in order; IsFirst is set on the first only, IsLast on the last only.
    std::vector<TBoxChild*> GetChilds();
    void Clear();

private:
    mutable QRecursiveMutex FLock;
    QString FName;
    bool FUseBox = false;
    bool FExists = false;
    std::vector<std::unique_ptr<TBoxChild>> FChilds;
};

// All boxes of the plan.
class TBoxItems {
public:
    TBoxItems() = default;
    TBoxItems(const TBoxItems&) = delete;
    TBoxItems& operator=(const TBoxItems&) = delete;

    int Count() const;
    // The box of that name; a missing one is made at its place when
    // ACanCreate, else none.
    TBoxItem* FindItem(const QString& AName, bool ACanCreate);
    const TBoxItem* FindItem(const QString& AName) const;
    // A box by the name the user sees: "無題" stands for the empty name.
    TBoxItem* FindDisplayName(const QString& ADisplayName, bool ACanCreate);
    // The boxes in order (the plan keeps them).
    std::vector<TBoxItem*> GetItems() const;
    void Clear();

    // What the ledger wizard does with one album that the analysis reports:
    // a first name marks its box as found in the bookshelf, a second name
    // then adds that sub-box and makes the box one with sub-boxes.
    void AddAnalizedAlbum(const QString& AFirstName, const QString& ASecondName);

private:
    mutable QRecursiveMutex FLock;
    std::vector<std::unique_ptr<TBoxItem>> FItems;
};
