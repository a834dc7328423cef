/*
 * Keeps folders and drawings in sorted vectors of owned nodes, so adding the same entry twice
 * finds the first one instead of making a second. AddChild and AddItem share one search-and-insert
 * helper, the listing methods copy node pointers out under the lock, and the recursive ones go
 * down through the children's own methods. A walk holds a node's lock until its children are done,
 * so code that locks a child and then calls into its parent could deadlock against it.
 */
#include "kokuban_export/UnitPDFFolder.h"

#include "WPD/WPDStorage.h"
#include "foundation/UnitValidFileName.h"
#include "platform/SysUtils.h"

#include <QMutexLocker>
#include <algorithm>
#include <functional>

namespace {

constexpr QChar EmptyNameStandIn = u'_';

// Object id first, then the name, both without regard to case.
template <typename T> bool Before(const T& AEntry, const QString& AObjectId, const QString& AName,
                                  const QString& (T::*AGetName)() const) {
    // Ids that differ only in case count as equal, so "ab1" and "AB1" fall through to the name;
    // one id with two different names makes two entries.
    const int byId = QString::compare(AEntry.ObjectId(), AObjectId, Qt::CaseInsensitive);
    if (byId != 0)
        return byId < 0;
    return QString::compare((AEntry.*AGetName)(), AName, Qt::CaseInsensitive) < 0;
}

// The list must already be sorted by Before, since the binary search relies on it; inserting at
// the place found keeps it so. AMake runs only when nothing matches. Insertion shifts the owning
// pointers, not the nodes, so node pointers handed out earlier stay valid.
template <typename T>
T* FindOrInsert(std::vector<std::unique_ptr<T>>& AList, const QString& AObjectId, const QString& AName,
                const QString& (T::*AGetName)() const, const std::function<std::unique_ptr<T>()>& AMake) {
    // The key travels in the lambda's captures, so the value passed to lower_bound is a mere
    // nullptr.
    const auto place = std::lower_bound(AList.begin(), AList.end(), nullptr,
                                        [&](const std::unique_ptr<T>& entry, std::nullptr_t) {
                                            return Before(*entry, AObjectId, AName, AGetName);
                                        });
    // lower_bound gives the first entry not before the key, which may be a later one, so equality
    // needs its own test.
    if (place != AList.end() && QString::compare((*place)->ObjectId(), AObjectId, Qt::CaseInsensitive) == 0 &&
        QString::compare(((**place).*AGetName)(), AName, Qt::CaseInsensitive) == 0)
        return place->get();
    return AList.insert(place, AMake())->get();
}

} // namespace

TPDFImportItem::TPDFImportItem(TPDFFolder* AParent, QString AObjectId, QString AFileName, int64_t AFileSize,
                               TDateTime ALastModified)
    : FParent(AParent), FObjectId(std::move(AObjectId)), FFileName(std::move(AFileName)), FFileSize(AFileSize),
      FLastModified(ALastModified) {}

// The whole cleaned name is used when it still ends with the extension, or when the extension is
// empty or would itself be changed by the rule. Otherwise the extension is put back: with ".pdf"
// and nothing left before it, the result is "_.pdf".
QString TPDFImportItem::SaveFileName() const {
    const QString plain = TWPDStorage::PlainFileName(FFileName);
    const QString name = MakeValidFileName(plain);
    const QString ext = ExtractFileExt(plain);
    const QString ending = ext.mid(1);
    const bool plainEnding = !ending.isEmpty() && MakeValidFileName(ending) == ending;
    if (!plainEnding || name.endsWith(ext))
        return name.isEmpty() ? QString(EmptyNameStandIn) : name;
    // The rule ate into the ending (".pdf", " .pdf"): a drawing without it is
    // no drawing to the PC, so only the part before the ending is cleaned.
    const QString base = MakeValidFileName(plain.left(plain.size() - ext.size()));
    return (base.isEmpty() ? QString(EmptyNameStandIn) : base) + ext;
}

TPDFFolder::TPDFFolder(TPDFFolder* AParent, QString AObjectId, QString AName)
    : FParent(AParent), FObjectId(std::move(AObjectId)), FFolderName(std::move(AName)) {}

TPDFFolder::~TPDFFolder() = default;

bool TPDFFolder::Expanded() const {
    QMutexLocker lock(&FLock);
    return FExpanded;
}

void TPDFFolder::SetExpanded(bool Value) {
    QMutexLocker lock(&FLock);
    FExpanded = Value;
}

TPDFFolder* TPDFFolder::AddChild(const QString& AObjectId, const QString& AName) {
    QMutexLocker lock(&FLock);
    return FindOrInsert<TPDFFolder>(FChilds, AObjectId, AName, &TPDFFolder::FolderName,
                                    [&] { return std::make_unique<TPDFFolder>(this, AObjectId, AName); });
}

// For a drawing already listed, ASize and AModified are ignored: the entry keeps the values it was
// made with.
TPDFImportItem* TPDFFolder::AddItem(const QString& AObjectId, const QString& AFileName, int64_t ASize,
                                    TDateTime AModified) {
    QMutexLocker lock(&FLock);
    return FindOrInsert<TPDFImportItem>(FItems, AObjectId, AFileName, &TPDFImportItem::FileName, [&] {
        return std::make_unique<TPDFImportItem>(this, AObjectId, AFileName, ASize, AModified);
    });
}

int TPDFFolder::ListupChilds(std::vector<TPDFFolder*>& AChilds) const {
    QMutexLocker lock(&FLock);
    AChilds.clear();
    for (const auto& child : FChilds)
        AChilds.push_back(child.get());
    return int(AChilds.size());
}

int TPDFFolder::ListupItems(std::vector<TPDFImportItem*>& AItems) const {
    QMutexLocker lock(&FLock);
    AItems.clear();
    for (const auto& item : FItems)
        AItems.push_back(item.get());
    return int(AItems.size());
}

int TPDFFolder::ListupChildNames(std::vector<std::pair<QString, TPDFFolder*>>& ANames) const {
    QMutexLocker lock(&FLock);
    ANames.clear();
    for (const auto& child : FChilds)
        ANames.emplace_back(child->FolderName(), child.get());
    return int(ANames.size());
}

int TPDFFolder::ListupItemNames(std::vector<std::pair<QString, TPDFImportItem*>>& ANames) const {
    QMutexLocker lock(&FLock);
    ANames.clear();
    for (const auto& item : FItems)
        ANames.emplace_back(item->FileName(), item.get());
    return int(ANames.size());
}

// Unlike the Listup methods this does not clear the list, and the count covers only what this call
// added.
int TPDFFolder::AppendSelectedItems(std::vector<TPDFImportItem*>& AItems, bool NeedSubFolder) const {
    QMutexLocker lock(&FLock);
    int appended = 0;
    for (const auto& item : FItems) {
        if (item->Selected()) {
            AItems.push_back(item.get());
            ++appended;
        }
    }
    if (NeedSubFolder)
        for (const auto& child : FChilds)
            appended += child->AppendSelectedItems(AItems, true);
    return appended;
}

bool TPDFFolder::HasPdfFiles(bool CheckChild) const {
    QMutexLocker lock(&FLock);
    if (!FItems.empty())
        return true;
    if (!CheckChild)
        return false;
    return std::any_of(FChilds.begin(), FChilds.end(), [](const auto& child) { return child->HasPdfFiles(true); });
}

// Children are cleared before they are tested, so a chain of folders holding no drawings goes in
// one call. The node itself stays, even when left empty. Pointers to freed folders taken from an
// earlier listing become invalid.
void TPDFFolder::ClearEmptyChilds() {
    QMutexLocker lock(&FLock);
    for (const auto& child : FChilds)
        child->ClearEmptyChilds();
    std::erase_if(FChilds, [](const std::unique_ptr<TPDFFolder>& child) {
        QMutexLocker childLock(&child->FLock);
        return child->FChilds.empty() && child->FItems.empty();
    });
}

bool TPDFFolder::Selected() const {
    QMutexLocker lock(&FLock);
    if (std::any_of(FItems.begin(), FItems.end(), [](const auto& item) { return item->Selected(); }))
        return true;
    return std::any_of(FChilds.begin(), FChilds.end(), [](const auto& child) { return child->Selected(); });
}

// A folder stores no selection of its own: Selected() works it out from the drawings, and one
// added after this call starts unselected.
void TPDFFolder::SetSelected(bool Value) {
    QMutexLocker lock(&FLock);
    for (const auto& item : FItems)
        item->SetSelected(Value);
    for (const auto& child : FChilds)
        child->SetSelected(Value);
}
