#pragma once
// The classification tree: the photo classes (kouji kind, kubun, kind, detail
// ...) under which the album program files public-standard photos. The album
// program keeps them in Access tables, read here read-only: one master per
// bookshelf ("KOUJIMASTER.MDB") and fixed masters in its install folder
// ("建築.MDB", "分類.MDB", "工種.mdb"). The same tree is built from a CSV file
// (UnitCsvTree.h), shown with check marks, filled with blackboard data and
// written out by the blackboard exports.
//
// The masters come from outside: linking refuses to hang a node below itself or
// below one of its own descendants, so a master whose parent ids form a loop
// can never make the tree loop or free a node twice.

#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TKoujiMasterItem;
using TKoujiMasterItemArray = std::vector<TKoujiMasterItem*>;
using TStringArray = QStringList;

// What a node carries for its users (a class's blackboard data); the node owns
// it and frees it with itself.
class TKoujiMasterData {
public:
    virtual ~TKoujiMasterData();
};
using TObjectArray = std::vector<TKoujiMasterData*>;

namespace KoujiMasterNames {
inline const QString BookShelfMasterFile = QStringLiteral("KOUJIMASTER.MDB");
inline const QString BookShelfMasterTable = QStringLiteral("KOUJIMASTER");
inline const QString EizenMasterFile = QStringLiteral("建築.MDB");
inline const QString EizenMasterTable = QStringLiteral("営繕撮影対象");
inline const QString KubunMasterFile = QStringLiteral("分類.MDB");
inline const QString KubunMasterTable = QStringLiteral("tMaster3");
inline const QString KoushuMasterFile = QStringLiteral("工種.mdb");
inline const QString KoushuKindTable = QStringLiteral("tFolder1");
inline const QString KoushuFolderTable = QStringLiteral("qFolder");
// Written with the full-width letters Ｉ and Ｄ.
inline const QString ItemId = QStringLiteral("項目ＩＤ");
inline const QString ParentId = QStringLiteral("親ＩＤ");
inline const QString Name = QStringLiteral("名称");
inline const QString Code1 = QStringLiteral("code1");
inline const QString Code3 = QStringLiteral("code3");
inline const QString Name3 = QStringLiteral("name3");
inline const QString Type1 = QStringLiteral("type1");
inline const QString Type2 = QStringLiteral("type2");
inline const QString Folder1 = QStringLiteral("Folder1");
inline const QString Folder2 = QStringLiteral("Folder2");
inline const QString Folder3 = QStringLiteral("Folder3");
} // namespace KoujiMasterNames

// Nodes in ascending id order, no two of one id. The list does not own them.
class TKoujiMasterItemList {
public:
    int Count() const { return int(FItems.size()); }
    // Inserts at the sorted place; false (and nothing inserted) when a node of that id is present.
    bool Add(TKoujiMasterItem* ANode);
    bool Remove(TKoujiMasterItem* ANode);
    // By binary search; null when absent.
    TKoujiMasterItem* Find(int32_t AId) const;
    TKoujiMasterItem* Items(int AIndex) const;
    TKoujiMasterItemArray Listup() const { return FItems; }
    void Clear() { FItems.clear(); }

private:
    std::vector<TKoujiMasterItem*> FItems;
};

// One class of the tree. Its children and attached objects are guarded by the
// node's own lock; names, ids, the parent and the flags are read without it.
class TKoujiMasterItem {
public:
    TKoujiMasterItem(int32_t AOwnId, int32_t AParentId, const QString& AName);
    // Frees the attached objects, then the children.
    ~TKoujiMasterItem();
    TKoujiMasterItem(const TKoujiMasterItem&) = delete;
    TKoujiMasterItem& operator=(const TKoujiMasterItem&) = delete;

    int32_t Id() const { return FId; }
    int32_t ParentId() const { return FParentId; }
    const QString& Name() const { return FName; }
    TKoujiMasterItem* Parent() const { return FParent.load(); }

    bool HasChild() const { return ChildCount() > 0; }
    // Some direct child is Selected.
    bool HasSelectedChild() const;
    int ChildCount() const;
    int DataCount() const;
    bool HasData() const { return DataCount() > 0; }
    // The number of ancestors; the root has 0.
    int Lebel() const;

    bool Selected() const { return FSelected; }
    void SetSelected(bool Value) { FSelected = Value; }
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool Value) { FExpanded = Value; }
    bool NoUse() const { return FNoUse; }
    void SetNoUse(bool Value) { FNoUse = Value; }

    // Takes the node as a child and sets its Parent. False, leaving ANode with
    // the caller, when a child of that id exists, when the node already has a
    // parent, or when it is this node or one of its ancestors (a loop).
    bool AddChild(std::unique_ptr<TKoujiMasterItem>& ANode);
    // Hands the child back (its Parent cleared); null when it is no child.
    std::unique_ptr<TKoujiMasterItem> RemoveChild(TKoujiMasterItem* ANode);
    // The children in id order.
    TKoujiMasterItemArray ListupChilds() const;
    // Frees every child.
    void ClearChilds();
    TKoujiMasterItem* GetChild(int AIndex) const;

    // Attaches the object; false when it is attached already (it stays attached once).
    bool AddData(std::unique_ptr<TKoujiMasterData> AObject);
    // Hands the object back; null when it is not attached.
    std::unique_ptr<TKoujiMasterData> RemoveData(TKoujiMasterData* AObject);
    TObjectArray ListupDatas() const;
    TKoujiMasterData* GetData(int AIndex) const;
    // Frees every attached object.
    void ClearDatas();

    // Whether ANode is an ancestor of this node.
    bool IsParent(const TKoujiMasterItem* ANode) const;

private:
    // Index of the child of that id in FChilds, or where it would go.
    size_t ChildPosition(int32_t AId) const;

    mutable QRecursiveMutex FLock;
    std::vector<std::unique_ptr<TKoujiMasterItem>> FChilds; // ascending id
    std::vector<std::unique_ptr<TKoujiMasterData>> FDatas;
    const int32_t FId;
    const int32_t FParentId;
    const QString FName;
    std::atomic<TKoujiMasterItem*> FParent{nullptr};
    std::atomic<bool> FSelected{false};
    std::atomic<bool> FExpanded{false};
    std::atomic<bool> FNoUse{false};
};

// Integer ids in ascending order without duplicates.
class TIDList {
public:
    void AddId(int32_t AId);
    bool HasId(int32_t AId) const;
    int Count() const { return int(FIds.size()); }

private:
    std::vector<int32_t> FIds;
};

class TKoujiMasterUtils {
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    // The percent of the rows read; clearing AContinue stops the reading.
    using TProgressCallback = std::function<void(int AProgress, bool& AContinue)>;

    // The bookshelf folder's tree from "KOUJIMASTER.MDB": the node of id 1 is
    // the root (named ARootName when that is not empty), every other node hangs
    // below the node of its parent id. Every node comes out Selected. For a
    // building-works bookshelf only the root and three levels below it stay;
    // with AOnlyOneChild only the root's first child (in id order) stays. None
    // when the folder, the file or the root is missing, when the table is
    // empty or when the reading is stopped. A table that cannot be read raises.
    static std::unique_ptr<TKoujiMasterItem> CreateKoujiMasterRoot(const QString& ADirectoryPath,
                                                                   const QString& ARootName, bool ASelected,
                                                                   bool AIsEizenKouji, bool AOnlyOneChild,
                                                                   const TProgressCallback& ACallback);
    // The building-works tree of the album install folder ("建築.MDB"),
    // without depth limit and without the one-child rule.
    static std::unique_ptr<TKoujiMasterItem> CreateEizenKoujiMaster(const QString& ADirectoryPath,
                                                                    const QString& ARootName, bool ASelected,
                                                                    const TProgressCallback& ACallback);
    // The photo kubun names of the kijun number's standard ("分類.MDB"), in
    // ascending code order; empty when the folder or the file is missing.
    static TStringArray GetKubunLines(const QString& ADirectoryPath, int32_t AReferenceNumber,
                                      const TProgressCallback& ACallback);
    // The standard's koushu hierarchies ("工種.mdb") as CSV lines of three
    // quoted fields, in table order; empty when the folder or the file is
    // missing. Raises EInnerError for a standard that is not a public one.
    static TStringArray GetKoushuCsvLines(const QString& ADirectoryPath, int32_t AReferenceNumber,
                                          const TProgressCallback& ACallback);
    // The kubun group of a kijun number in "tMaster3".
    static int32_t KubunGroup(int32_t AReferenceNumber);

    // Adds every child that is Selected and has no selected child, and with
    // Recursive does the same below every child; the number added.
    static int ListupNeedCreateChilds(const TKoujiMasterItem* ANode, TKoujiMasterItemArray& AList,
                                      bool Recursive);
    static int CalcNeedCreateChilds(const TKoujiMasterItem* ANode, bool Recursive);
    // The children (with Recursive all descendants) that carry objects.
    static int ListupHasDataChilds(const TKoujiMasterItem* ANode, TKoujiMasterItemArray& AList,
                                   bool Recursive);
    // The objects carried by the children (with Recursive by all descendants).
    static int CalcChildsDataCount(const TKoujiMasterItem* ANode, bool Recursive);
    static void ClearDatas(TKoujiMasterItem* ANode, bool Recursive);

    // The names from the root's child down to the node (the root's own name
    // left out; the root gives none).
    static TStringArray ExtractInfoArray(const TKoujiMasterItem* ANode);
    // The index of a classification column title; -1 for any other title.
    static int TitleToInfoIndex(bool IsEizenKouji, const QString& ATitle);
};

// Builds a bookshelf's tree in the background for the blackboard wizard.
class TKoujiMasterImporter : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);
    enum class TCallbackType { kmiStarted, kmiInterim, kmiFailed, kmiAborted, kmiFinished };
    using TCallback = std::function<void(QObject* Sender, TCallbackType AType, int AProgress)>;

    explicit TKoujiMasterImporter(QObject* Parent = nullptr);
    ~TKoujiMasterImporter() override;

    void SetKoujiName(const QString& Value) { FKoujiName = Value; }
    void SetBookShelfFolderPath(const QString& Value) { FBookShelfFolderPath = Value; }
    void SetInitialSelect(bool Value) { FInitialSelect = Value; }
    void SetIsEizenKouji(bool Value) { FIsEizenKouji = Value; }
    void SetOnlyOneChild(bool Value) { FOnlyOneChild = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }

    // Asks the thread to stop; it looks between rows.
    // Hands the built tree to the caller; a tree never taken is freed with the thread.
    std::unique_ptr<TKoujiMasterItem> ReleaseResult() { return std::move(FResult); }
    // Why the thread ended without a tree ("%s raised : %s"): a folder that is
    // not there (no report at all) or a failed reading (kmiFailed).
    const QString& FailedMessage() const { return FFailedMessage; }

    // The thread's body, also callable on the calling thread.
    void Execute();

protected:
    void run() override { Execute(); }

private:
    void Report(TCallbackType AType, int AProgress);

    QString FKoujiName;
    QString FBookShelfFolderPath;
    bool FInitialSelect = false;
    bool FIsEizenKouji = false;
    bool FOnlyOneChild = false;
    TCallback FCallback;
    std::unique_ptr<TKoujiMasterItem> FResult;
    QString FFailedMessage;
};
