/*
 * Reads the Access masters into an owned tree of TKoujiMasterItem nodes or into plain text lines,
 * and answers questions about a finished tree. CreateTree first collects the rows of a table by
 * id, then links each node below its parent, then trims the result, so row order in the table does
 * not matter. Ownership runs downwards through unique_ptr, while Parent is a plain back pointer
 * that AddChild and RemoveChild keep in step. TKoujiMasterImporter runs the bookshelf reading as a
 * thread body and passes progress, stop requests and the outcome through its callback.
 */
#include "album/UnitKoujiMaster.h"

#include "album/UnitOstrabelBookShelf.h"
#include "platform/AccessDatabase.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <map>

// Virtual, so that a node's unique_ptr to this base frees the derived object completely.
TKoujiMasterData::~TKoujiMasterData() = default;

// --- TKoujiMasterItemList ---------------------------------------------------

namespace {

// Gives the first node whose id is not below the one asked for, or end. It only works on a list in
// ascending id order, which Add maintains.
auto LowerById(const std::vector<TKoujiMasterItem*>& items, int32_t id) {
    return std::lower_bound(items.begin(), items.end(), id,
                            [](const TKoujiMasterItem* item, int32_t value) { return item->Id() < value; });
}

} // namespace

bool TKoujiMasterItemList::Add(TKoujiMasterItem* ANode) {
    if (!ANode)
        return false;
    // With ids 2, 5 and 9 present, id 7 finds the place of 9 and goes in before it, while id 5
    // finds itself and is refused.
    const auto at = LowerById(FItems, ANode->Id());
    if (at != FItems.end() && (*at)->Id() == ANode->Id())
        return false;
    FItems.insert(at, ANode);
    return true;
}

bool TKoujiMasterItemList::Remove(TKoujiMasterItem* ANode) {
    // Searches by address, not by id, so a different node that happens to carry the same id is
    // left in the list.
    const auto at = std::find(FItems.begin(), FItems.end(), ANode);
    if (at == FItems.end())
        return false;
    FItems.erase(at);
    return true;
}

TKoujiMasterItem* TKoujiMasterItemList::Find(int32_t AId) const {
    const auto at = LowerById(FItems, AId);
    return at != FItems.end() && (*at)->Id() == AId ? *at : nullptr;
}

TKoujiMasterItem* TKoujiMasterItemList::Items(int AIndex) const {
    return AIndex >= 0 && AIndex < Count() ? FItems[size_t(AIndex)] : nullptr;
}

// --- TKoujiMasterItem -------------------------------------------------------

TKoujiMasterItem::TKoujiMasterItem(int32_t AOwnId, int32_t AParentId, const QString& AName)
    : FId(AOwnId), FParentId(AParentId), FName(AName) {}

// The locker is local to the body and lets go of FLock before the members, the lock among them,
// are destroyed. Clearing FChilds runs the same destructor in each child, so a whole subtree goes
// with its top node.
TKoujiMasterItem::~TKoujiMasterItem() {
    QMutexLocker locker(&FLock);
    FDatas.clear();
    FChilds.clear();
}

bool TKoujiMasterItem::HasSelectedChild() const {
    QMutexLocker locker(&FLock);
    return std::any_of(FChilds.begin(), FChilds.end(), [](const auto& child) { return child->Selected(); });
}

int TKoujiMasterItem::ChildCount() const {
    QMutexLocker locker(&FLock);
    return int(FChilds.size());
}

int TKoujiMasterItem::DataCount() const {
    QMutexLocker locker(&FLock);
    return int(FDatas.size());
}

// Counts the steps up the parent links, so the result belongs to the place the node has now: a
// node taken out of its tree becomes level 0 again.
int TKoujiMasterItem::Lebel() const {
    int level = 0;
    for (const TKoujiMasterItem* node = Parent(); node; node = node->Parent())
        ++level;
    return level;
}

// Takes no lock itself, so the caller must hold FLock for as long as it uses the index. The result
// equals the child count when every child has a smaller id.
size_t TKoujiMasterItem::ChildPosition(int32_t AId) const {
    const auto at = std::lower_bound(FChilds.begin(), FChilds.end(), AId,
                                     [](const auto& child, int32_t value) { return child->Id() < value; });
    return size_t(at - FChilds.begin());
}

// Refusing a node that has a parent keeps each node under one owner, and the ancestor test stops a
// tree's own root from being hung inside that tree. The pointer comes in by reference and is moved
// from only on success, so a refused node is still the caller's.
bool TKoujiMasterItem::AddChild(std::unique_ptr<TKoujiMasterItem>& ANode) {
    TKoujiMasterItem* node = ANode.get();
    if (!node || node == this || node->Parent() || IsParent(node))
        return false;
    QMutexLocker locker(&FLock);
    const size_t at = ChildPosition(node->Id());
    if (at < FChilds.size() && FChilds[at]->Id() == node->Id())
        return false;
    // Set through the raw pointer taken at the start, because ANode is empty once the insertion
    // has moved it. Inserting at the position found keeps FChilds in the order ChildPosition
    // searches by.
    node->FParent = this;
    FChilds.insert(FChilds.begin() + ptrdiff_t(at), std::move(ANode));
    return true;
}

std::unique_ptr<TKoujiMasterItem> TKoujiMasterItem::RemoveChild(TKoujiMasterItem* ANode) {
    QMutexLocker locker(&FLock);
    const auto at =
        std::find_if(FChilds.begin(), FChilds.end(), [&](const auto& child) { return child.get() == ANode; });
    if (at == FChilds.end())
        return nullptr;
    // Moved out before the erase, which would otherwise destroy the node together with its slot.
    std::unique_ptr<TKoujiMasterItem> child = std::move(*at);
    FChilds.erase(at);
    // Without this the node could not be linked anywhere again, since AddChild refuses one that
    // has a parent.
    child->FParent = nullptr;
    return child;
}

// The result is a snapshot: callers may remove children while they walk it. The pointers own
// nothing and are good only until the child they name is freed.
TKoujiMasterItemArray TKoujiMasterItem::ListupChilds() const {
    QMutexLocker locker(&FLock);
    TKoujiMasterItemArray children;
    children.reserve(FChilds.size());
    for (const auto& child : FChilds)
        children.push_back(child.get());
    return children;
}

void TKoujiMasterItem::ClearChilds() {
    QMutexLocker locker(&FLock);
    FChilds.clear();
}

TKoujiMasterItem* TKoujiMasterItem::GetChild(int AIndex) const {
    QMutexLocker locker(&FLock);
    return AIndex >= 0 && size_t(AIndex) < FChilds.size() ? FChilds[size_t(AIndex)].get() : nullptr;
}

bool TKoujiMasterItem::AddData(std::unique_ptr<TKoujiMasterData> AObject) {
    if (!AObject)
        return false;
    QMutexLocker locker(&FLock);
    // Compares addresses, so two separate objects with equal contents are both accepted.
    const bool attached = std::any_of(FDatas.begin(), FDatas.end(),
                                      [&](const auto& data) { return data.get() == AObject.get(); });
    if (attached) {
        // The object is ours already; the second owner lets go of it.
        (void)AObject.release();
        return false;
    }
    // Objects keep the order in which they were attached, and GetData indexes them in that order.
    FDatas.push_back(std::move(AObject));
    return true;
}

std::unique_ptr<TKoujiMasterData> TKoujiMasterItem::RemoveData(TKoujiMasterData* AObject) {
    QMutexLocker locker(&FLock);
    const auto at =
        std::find_if(FDatas.begin(), FDatas.end(), [&](const auto& data) { return data.get() == AObject; });
    if (at == FDatas.end())
        return nullptr;
    std::unique_ptr<TKoujiMasterData> data = std::move(*at);
    FDatas.erase(at);
    return data;
}

TObjectArray TKoujiMasterItem::ListupDatas() const {
    QMutexLocker locker(&FLock);
    TObjectArray datas;
    datas.reserve(FDatas.size());
    for (const auto& data : FDatas)
        datas.push_back(data.get());
    return datas;
}

TKoujiMasterData* TKoujiMasterItem::GetData(int AIndex) const {
    QMutexLocker locker(&FLock);
    return AIndex >= 0 && size_t(AIndex) < FDatas.size() ? FDatas[size_t(AIndex)].get() : nullptr;
}

void TKoujiMasterItem::ClearDatas() {
    QMutexLocker locker(&FLock);
    FDatas.clear();
}

// The walk starts at the parent, so a node does not count as its own ancestor; AddChild therefore
// tests for the node itself separately.
bool TKoujiMasterItem::IsParent(const TKoujiMasterItem* ANode) const {
    if (!ANode)
        return false;
    for (const TKoujiMasterItem* node = Parent(); node; node = node->Parent())
        if (node == ANode)
            return true;
    return false;
}

// --- TIDList ----------------------------------------------------------------

void TIDList::AddId(int32_t AId) {
    // Finds the place first and inserts only when the id is not there yet. HasId searches by
    // halves and depends on this order.
    const auto at = std::lower_bound(FIds.begin(), FIds.end(), AId);
    if (at == FIds.end() || *at != AId)
        FIds.insert(at, AId);
}

bool TIDList::HasId(int32_t AId) const {
    return std::binary_search(FIds.begin(), FIds.end(), AId);
}

// --- TKoujiMasterUtils ------------------------------------------------------

namespace {

namespace names = KoujiMasterNames;

// A master without a row of this id yields no tree.
constexpr int32_t RootId = 1;
// Deepest level a building-works tree keeps below its root.
constexpr int EizenMaxLevel = 3;

// Reports the percent of the rows read as it changes (at most 101 reports per
// table) and tells whether the reader may go on.
class TRowProgress {
public:
    // Only a reference to the callback is kept, so the function passed in must outlive this
    // object.
    TRowProgress(const TKoujiMasterUtils::TProgressCallback& ACallback, int ARowCount)
        : FCallback(ACallback), FRowCount(ARowCount) {}

    // After one more row; false once the callback has asked to stop.
    bool RowRead() {
        ++FRead;
        if (!FCallback)
            return true;
        // A table whose definition counts fewer rows than it holds stays at 100.
        const int rows = std::max(FRowCount, FRead);
        // Rounds to the nearest percent: three rows report 33, 67 and 100. FRead is at least 1
        // here and rows is never smaller than it, so there is no division by zero and no value
        // above 100.
        const int percent = int(std::trunc(double(FRead) / rows * 100 + 0.5));
        if (percent == FLast)
            return true;
        // FLast starts at -1, so a first value of 0 is reported too. Between two changes of the
        // percent the callback is not asked, so in a table of 10000 rows a wish to stop can wait
        // about 100 rows.
        FLast = percent;
        bool goOn = true;
        FCallback(percent, goOn);
        return goOn;
    }

private:
    const TKoujiMasterUtils::TProgressCallback& FCallback;
    int FRowCount;
    int FRead = 0;
    int FLast = -1;
};

// The master file of the folder, or empty when the folder or the file is missing.
QString MasterFile(const QString& directory, const QString& fileName) {
    // An empty result is the one sign for a missing folder and a missing file alike; the callers
    // turn it into a null tree or an empty list.
    if (directory.isEmpty() || !DirectoryExists(directory))
        return QString();
    const QString path = CombinePath(directory, fileName);
    return FileExists(path) ? path : QString();
}

// Doubles the quotes inside the text as CSV requires, so a"b becomes "a""b". The replacement works
// on a copy because replace changes its string in place.
QString QuotedField(const QString& text) {
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Removes every node below the deepest level a building-works tree keeps.
void CutBelow(TKoujiMasterItem& node, int maxLevel) {
    // Levels count from the root at 0, so with a limit of 3 a node on level 3 stays and loses its
    // children. This needs a starting node that has no parent.
    if (node.Lebel() >= maxLevel) {
        for (TKoujiMasterItem* child : node.ListupChilds())
            child->SetNoUse(true);
        node.ClearChilds();
        return;
    }
    for (TKoujiMasterItem* child : node.ListupChilds())
        CutBelow(*child, maxLevel);
}

// Works in phases: read every row, take out the root, link the others, then apply the limits.
// Linking waits for the last row because a child may stand before its parent in the table. Each
// early return frees the nodes read so far through the map that owns them.
std::unique_ptr<TKoujiMasterItem> CreateTree(const QString& directory, const QString& fileName,
                                             const QString& tableName, const QString& rootName,
                                             bool isEizenKouji, bool onlyOneChild,
                                             const TKoujiMasterUtils::TProgressCallback& callback) {
    const QString path = MasterFile(directory, fileName);
    if (path.isEmpty())
        return nullptr;
    const auto table = OpenAccessDatabase(path)->OpenTable(tableName);
    if (table->RecordCount() <= 0)
        return nullptr;

    // The working list: every node read, by id, the first row of an id winning.
    std::map<int32_t, std::unique_ptr<TKoujiMasterItem>> owned;
    // Holds plain pointers for finding parents by id, while the map above holds the ownership.
    // Moving a unique_ptr does not move the node, so these pointers stay good when ownership
    // passes to a parent.
    TKoujiMasterItemList index;
    TRowProgress progress(callback, table->RecordCount());
    bool stopped = false;
    while (!stopped && table->Next()) {
        const int32_t id = table->AsInteger(names::ItemId);
        // The root (id 1) takes the name given, when there is one.
        auto node = std::make_unique<TKoujiMasterItem>(
            id, table->AsInteger(names::ParentId),
            id == RootId && !rootName.isEmpty() ? rootName : table->AsString(names::Name));
        node->SetSelected(true);
        // A refused duplicate stays in the local pointer and is freed at the end of this pass.
        // Reading the id in the same call as std::move is fine, as std::move is only a cast and
        // the pointer is emptied later, inside emplace.
        if (index.Add(node.get()))
            owned.emplace(node->Id(), std::move(node));
        stopped = !progress.RowRead();
    }
    // A partly read table gives no tree at all, even if the stop came with the last row.
    if (stopped)
        return nullptr;

    // The root is never linked below another node, whatever its parent id says.
    const auto rootAt = owned.find(RootId);
    if (rootAt == owned.end())
        return nullptr;
    // Leaves an empty slot in the map, but the root is still in index, so its children find it as
    // their parent below.
    std::unique_ptr<TKoujiMasterItem> root = std::move(rootAt->second);

    // Goes through the nodes in ascending id order. If 5 names 6 as parent and 6 names 5, then 5
    // is hung below 6 first, and 6 is refused because it is now an ancestor of 5. Both stay
    // outside the root's tree.
    for (TKoujiMasterItem* node : index.Listup()) {
        if (node == root.get())
            continue;
        TKoujiMasterItem* parent = index.Find(node->ParentId());
        // A reference to the map's own slot: AddChild empties it on success, and on refusal the
        // map goes on owning the node.
        std::unique_ptr<TKoujiMasterItem>& slot = owned[node->Id()];
        if (!parent || !parent->AddChild(slot))
            node->SetNoUse(true);
    }
    // The depth limit once every link is made, so that the tree does not
    // depend on whether parents come before their children in id order.
    if (isEizenKouji)
        CutBelow(*root, EizenMaxLevel);
    // The depth cut may have freed nodes that index still points to, and the loop below frees
    // more, so index must not be read from here on.
    if (onlyOneChild) {
        // Position 0 is the child with the lowest id and is kept. The pointer RemoveChild returns
        // is dropped at once, which frees that child with everything below it.
        const TKoujiMasterItemArray children = root->ListupChilds();
        for (size_t i = 1; i < children.size(); ++i)
            root->RemoveChild(children[i]);
    }
    // What did not reach the root's tree goes with the working list, each node
    // once (a node below an unlinked one goes with it).
    return root;
}

} // namespace

std::unique_ptr<TKoujiMasterItem>
TKoujiMasterUtils::CreateKoujiMasterRoot(const QString& ADirectoryPath, const QString& ARootName,
                                         bool ASelected, bool AIsEizenKouji, bool AOnlyOneChild,
                                         const TProgressCallback& ACallback) {
    Q_UNUSED(ASelected); // every node of a master comes out selected
    return CreateTree(ADirectoryPath, names::BookShelfMasterFile, names::BookShelfMasterTable, ARootName,
                      AIsEizenKouji, AOnlyOneChild, ACallback);
}

std::unique_ptr<TKoujiMasterItem>
TKoujiMasterUtils::CreateEizenKoujiMaster(const QString& ADirectoryPath, const QString& ARootName,
                                          bool ASelected, const TProgressCallback& ACallback) {
    Q_UNUSED(ASelected);
    return CreateTree(ADirectoryPath, names::EizenMasterFile, names::EizenMasterTable, ARootName, false,
                      false, ACallback);
}

// Gives the value GetKubunLines compares with code1. Numbers not listed fall into group 3, so a
// number needs a case here only when it belongs to another group: 302 gives 1, 90 gives 4.
int32_t TKoujiMasterUtils::KubunGroup(int32_t AReferenceNumber) {
    switch (AReferenceNumber) {
    case 70:
    case 71:
    case 73:
    case 302:
    case 303:
    case 305:
    case 306:
        return 1;
    case 90:
    case 801:
    case 802:
        return 4;
    default:
        return 3;
    }
}

TStringArray TKoujiMasterUtils::GetKubunLines(const QString& ADirectoryPath, int32_t AReferenceNumber,
                                              const TProgressCallback& ACallback) {
    const QString path = MasterFile(ADirectoryPath, names::KubunMasterFile);
    if (path.isEmpty())
        return {};
    const int32_t group = KubunGroup(AReferenceNumber);
    const auto table = OpenAccessDatabase(path)->OpenTable(names::KubunMasterTable);
    // The map sorts the names by code3, and emplace keeps the first name when a code comes again.
    std::map<int32_t, QString> kubun;
    TRowProgress progress(ACallback, table->RecordCount());
    while (table->Next()) {
        if (table->AsInteger(names::Code1) == group)
            kubun.emplace(table->AsInteger(names::Code3), table->AsString(names::Name3));
        // A stop ends the reading but keeps the names found so far, unlike the tree builder, which
        // then returns nothing.
        if (!progress.RowRead())
            break;
    }
    TStringArray lines;
    for (const auto& [code, name] : kubun)
        lines << name;
    return lines;
}

TStringArray TKoujiMasterUtils::GetKoushuCsvLines(const QString& ADirectoryPath, int32_t AReferenceNumber,
                                                  const TProgressCallback& ACallback) {
    // The kind is settled before any file is looked for, so an unsupported number raises even when
    // the master is missing.
    const TOstrabelKijunType type = TOstrabelBookShelf::NumberToKijunType(AReferenceNumber);
    int32_t kind = 0;
    switch (TOstrabelBookShelf::KijunTypeToKijunGroup(type)) {
    case TOstrabelKijunGroup::gkgKokudo:
        kind = 0;
        break;
    case TOstrabelKijunGroup::gkgNourin:
        kind = 3;
        break;
    case TOstrabelKijunGroup::gkgKousoku:
        kind = type == TOstrabelKijunType::gktKousokuNexco ? 8 : 9;
        break;
    default:
        throw EInnerError(Format(u"not support Ostrabel Kijun Type.(%d)", {int(type)}));
    }
    const QString path = MasterFile(ADirectoryPath, names::KoushuMasterFile);
    if (path.isEmpty())
        return {};
    const auto database = OpenAccessDatabase(path);

    // Joins two tables by hand: the first pass collects the code1 values that belong to the
    // standard, the second writes the folder rows carrying one of them.
    TIDList codes;
    {
        const auto table = database->OpenTable(names::KoushuKindTable);
        const int32_t nexcoType2 = AReferenceNumber == 90 ? 1 : 3;
        // Each table gets its own counter, so the callback sees the percent run up twice in one
        // call.
        TRowProgress progress(ACallback, table->RecordCount());
        while (table->Next()) {
            // Type2 counts only for kind 8, where number 90 needs the value 1 and other numbers
            // need 3. For the remaining kinds a matching type1 is enough.
            if (table->AsInteger(names::Type1) == kind &&
                (kind != 8 || table->AsInteger(names::Type2) == nexcoType2))
                codes.AddId(table->AsInteger(names::Code1));
            if (!progress.RowRead())
                break;
        }
    }
    TStringArray lines;
    const auto table = database->OpenTable(names::KoushuFolderTable);
    TRowProgress progress(ACallback, table->RecordCount());
    while (table->Next()) {
        if (codes.HasId(table->AsInteger(names::Code1)))
            lines << QuotedField(table->AsString(names::Folder1)) + u',' +
                         QuotedField(table->AsString(names::Folder2)) + u',' +
                         QuotedField(table->AsString(names::Folder3));
        if (!progress.RowRead())
            break;
    }
    return lines;
}

// Picks the lowest selected nodes of each branch. If A is selected and its child B is too, A is
// passed over and B is taken on the recursive step; with B unselected, A itself is taken. The
// recursion also enters unselected children, so a selected node below one is still found. ANode
// itself is not tested, and AList is appended to, not cleared.
int TKoujiMasterUtils::ListupNeedCreateChilds(const TKoujiMasterItem* ANode, TKoujiMasterItemArray& AList,
                                              bool Recursive) {
    if (!ANode)
        return 0;
    int added = 0;
    for (TKoujiMasterItem* child : ANode->ListupChilds()) {
        if (child->Selected() && !child->HasSelectedChild()) {
            AList.push_back(child);
            ++added;
        }
        if (Recursive)
            added += ListupNeedCreateChilds(child, AList, true);
    }
    return added;
}

// Runs the real listing on a throwaway list, so the count follows the same rule as
// ListupNeedCreateChilds.
int TKoujiMasterUtils::CalcNeedCreateChilds(const TKoujiMasterItem* ANode, bool Recursive) {
    TKoujiMasterItemArray list;
    return ListupNeedCreateChilds(ANode, list, Recursive);
}

// Unlike the listing of selected nodes, a node and its own descendants can all be taken here; a
// node comes before those below it.
int TKoujiMasterUtils::ListupHasDataChilds(const TKoujiMasterItem* ANode, TKoujiMasterItemArray& AList,
                                           bool Recursive) {
    if (!ANode)
        return 0;
    int added = 0;
    for (TKoujiMasterItem* child : ANode->ListupChilds()) {
        if (child->HasData()) {
            AList.push_back(child);
            ++added;
        }
        if (Recursive)
            added += ListupHasDataChilds(child, AList, true);
    }
    return added;
}

// Counts objects, not nodes: a child with two objects whose own child has one gives 2, or 3 with
// Recursive. What ANode carries itself is left out.
int TKoujiMasterUtils::CalcChildsDataCount(const TKoujiMasterItem* ANode, bool Recursive) {
    if (!ANode)
        return 0;
    int count = 0;
    for (const TKoujiMasterItem* child : ANode->ListupChilds()) {
        count += child->DataCount();
        if (Recursive)
            count += CalcChildsDataCount(child, true);
    }
    return count;
}

void TKoujiMasterUtils::ClearDatas(TKoujiMasterItem* ANode, bool Recursive) {
    if (!ANode)
        return;
    // Starts with ANode's own objects, whereas the counting and listing functions above begin with
    // its children.
    ANode->ClearDatas();
    if (!Recursive)
        return;
    for (TKoujiMasterItem* child : ANode->ListupChilds())
        ClearDatas(child, true);
}

// Climbs from the node and prepends each name, so root, A, B gives A, B when asked for B. A null
// node, or one without a parent, gives an empty list.
TStringArray TKoujiMasterUtils::ExtractInfoArray(const TKoujiMasterItem* ANode) {
    TStringArray names;
    for (const TKoujiMasterItem* node = ANode; node && node->Parent(); node = node->Parent())
        names.prepend(node->Name());
    return names;
}

int TKoujiMasterUtils::TitleToInfoIndex(bool IsEizenKouji, const QString& ATitle) {
    // The first entry holds two titles that share index 0, so the position in this array is the
    // answer, not the position within an entry.
    static const QStringList eizenTitles[] = {{QStringLiteral("工事種目"), QStringLiteral("工種")},
                                              {QStringLiteral("施工状況")},
                                              {QStringLiteral("詳細")}};
    static const QStringList titles{QStringLiteral("写真-大分類"), QStringLiteral("写真区分"),
                                    QStringLiteral("工種"),        QStringLiteral("種別"),
                                    QStringLiteral("細別"),        QStringLiteral("写真タイトル")};
    // Titles must match in full. The same title can differ by mode: 工種 gives 0 for building works
    // and 2 otherwise.
    if (IsEizenKouji) {
        for (int i = 0; i < int(std::size(eizenTitles)); ++i)
            if (eizenTitles[i].contains(ATitle))
                return i;
        return -1;
    }
    return int(titles.indexOf(ATitle));
}

// --- TKoujiMasterImporter ---------------------------------------------------

TKoujiMasterImporter::TKoujiMasterImporter(QObject* Parent) : TThread(Parent) {}

// Has to happen here and not in the base class: the members Execute works with are destroyed right
// after this body, before the base destructor runs.
TKoujiMasterImporter::~TKoujiMasterImporter() {
    TerminateAndWait();
}

void TKoujiMasterImporter::Report(TCallbackType AType, int AProgress) {
    if (!FCallback)
        return;
    // The lambda refers to this call's own parameters, so it relies on having run before
    // Synchronize returns. The two types listed are those after which more reports follow; a new
    // type of that sort belongs in the list.
    Synchronize([&] { FCallback(this, AType, AProgress); },
                LastUnlessOneOf(AType, {TCallbackType::kmiStarted, TCallbackType::kmiInterim}));
}

void TKoujiMasterImporter::Execute() {
    // Drops what an earlier run left, so that an old message or tree is not taken for the outcome
    // of this one.
    FFailedMessage.clear();
    FResult.reset();
    // A folder that is not there ends the thread before it reports anything;
    // its owner sees only the end.
    try {
        if (FBookShelfFolderPath.isEmpty())
            throw EInnerError(QStringLiteral("BookShelfFolderPath is empty."));
        if (!DirectoryExists(FBookShelfFolderPath))
            throw EInnerError(QStringLiteral("BookShelfFolderPath is not exists."));
    } catch (const EInnerError& e) {
        // Leaves without a Report, so an owner that waits only for a callback would learn nothing;
        // FailedMessage holds the reason.
        FFailedMessage = ExceptionRaisedText(e);
        return;
    }
    try {
        Report(TCallbackType::kmiStarted, 0);
        // The result can be null without an exception, for instance when the master file is
        // missing, and kmiFinished is still reported. Receivers therefore have to test what
        // ReleaseResult gives them.
        FResult = TKoujiMasterUtils::CreateKoujiMasterRoot(
            FBookShelfFolderPath, FKoujiName, FInitialSelect, FIsEizenKouji, FOnlyOneChild,
            [this](int AProgress, bool& AContinue) {
                // Tested before reporting, so no interim report starts once termination has been
                // noticed. Clearing AContinue makes the reader give up and return null.
                if (Terminated())
                    AContinue = false;
                else
                    Report(TCallbackType::kmiInterim, AProgress);
            });
        // Asked again after the reading, because termination can also come when the callback is no
        // longer being called.
        if (Terminated())
            Report(TCallbackType::kmiAborted, 0);
        else
            Report(TCallbackType::kmiFinished, 100);
    } catch (const std::exception& e) {
        // The tree is dropped and the message stored before the report goes out, so a callback
        // that handles kmiFailed can already read FailedMessage.
        FResult.reset();
        FFailedMessage = ExceptionRaisedText(e);
        Report(TCallbackType::kmiFailed, 0);
    }
}
