#pragma once
// The tree of the tablet's PDF drawings that the drawings wizard shows: folder
// nodes (TPDFFolder) holding drawings (TPDFImportItem). The analyzer builds it
// on its thread while the wizard reads it on the UI thread, so each node
// guards itself; an operation that visits children takes each child's lock
// while holding its own, parent before child.

#include "platform/DateUtils.h"

#include <QRecursiveMutex>
#include <QString>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class TPDFFolder;

// How the analyzer and the importer report.
enum class TPDFImportCallbackType { ctStarted, ctInterim, ctCompleted, ctAborted, ctFailed };

// One drawing on the tablet.
class TPDFImportItem {
public:
    TPDFImportItem(TPDFFolder* AParent, QString AObjectId, QString AFileName, int64_t AFileSize,
                   TDateTime ALastModified);

    TPDFFolder* Parent() const { return FParent; }
    const QString& ObjectId() const { return FObjectId; }
    // The name as the tablet stores it.
    const QString& FileName() const { return FFileName; }
    int64_t FileSize() const { return FFileSize; }
    TDateTime LastModified() const { return FLastModified; }
    // Set on the UI thread; the importer reads them only after it was started.
    bool Selected() const { return FSelected; }
    void SetSelected(bool Value) { FSelected = Value; }
    // The full path on the PC, set by the wizard before the import.
    const QString& SavePath() const { return FSavePath; }
    void SetSavePath(const QString& Value) { FSavePath = Value; }

    // The name the drawing takes on the PC: the tablet name made a plain file
    // name by the tablet facade, then cleaned by the file-name rule ("_" when
    // nothing is left). It keeps its extension: where the rule would take the
    // ending's full stop, only the part before the ending is cleaned ("_" when
    // nothing is left of it).
    QString SaveFileName() const;

private:
    TPDFFolder* FParent;
    QString FObjectId;
    QString FFileName;
    int64_t FFileSize;
    TDateTime FLastModified;
    bool FSelected = false;
    QString FSavePath;
};

class TPDFFolder {
public:
    TPDFFolder(TPDFFolder* AParent, QString AObjectId, QString AName);
    ~TPDFFolder();
    TPDFFolder(const TPDFFolder&) = delete;
    TPDFFolder& operator=(const TPDFFolder&) = delete;

    TPDFFolder* Parent() const { return FParent; }
    const QString& ObjectId() const { return FObjectId; }
    const QString& FolderName() const { return FFolderName; }
    bool Expanded() const;
    void SetExpanded(bool Value);

    // The child (item) with that object id and name; made and put at its
    // sorted place when missing. Children and items are sorted by object id,
    // then by name, without regard to case.
    TPDFFolder* AddChild(const QString& AObjectId, const QString& AName);
    TPDFImportItem* AddItem(const QString& AObjectId, const QString& AFileName, int64_t ASize,
                            TDateTime AModified);

    // Clear the list, fill it with references (still owned here) and give the count.
    int ListupChilds(std::vector<TPDFFolder*>& AChilds) const;
    int ListupItems(std::vector<TPDFImportItem*>& AItems) const;
    int ListupChildNames(std::vector<std::pair<QString, TPDFFolder*>>& ANames) const;
    int ListupItemNames(std::vector<std::pair<QString, TPDFImportItem*>>& ANames) const;

    // Appends the node's selected items and, with NeedSubFolder, those of all
    // descendants (the node's own first, then each child in order, depth
    // first); gives the number appended.
    int AppendSelectedItems(std::vector<TPDFImportItem*>& AItems, bool NeedSubFolder) const;
    // Items here or, with CheckChild, in a descendant.
    bool HasPdfFiles(bool CheckChild) const;
    // Frees, depth first, every child left without children and items.
    void ClearEmptyChilds();

    // Some item here or below is selected.
    bool Selected() const;
    // Sets every item here and below.
    void SetSelected(bool Value);

private:
    TPDFFolder* FParent;
    QString FObjectId;
    QString FFolderName;
    bool FExpanded = false;
    std::vector<std::unique_ptr<TPDFFolder>> FChilds;
    std::vector<std::unique_ptr<TPDFImportItem>> FItems;
    mutable QRecursiveMutex FLock;
};
