#pragma once
// PDF drawings from the tablet to the PC: TPDFImporter is the worker thread
// that copies the drawings chosen in the analyzer's tree to the paths the
// wizard planned for them. Each copy is written beside its target under a
// temporary name and takes the target's place only when it came whole, so a
// failed copy leaves the user's earlier file as it was. Every path must lie
// in the folder the user chose.

#include "kokuban_export/UnitPDFFolder.h"

#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QString>
#include <functional>
#include <memory>

class TWPDStorage;

class TPDFImporter : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    // Runs on the thread that created the importer while the importer waits.
    using TCallback = std::function<void(TPDFImporter* Sender, TPDFImportCallbackType AType, int AProgress)>;

    // The tree stays the caller's and must outlive the run.
    TPDFImporter(const QString& ADevicePnpId, TPDFFolder* AImportFolder, TCallback ACallback,
                 QObject* AParent = nullptr);
    // Waits for the run to end.
    ~TPDFImporter() override;

    // The importer, not started yet.
    static std::unique_ptr<TPDFImporter> Creaet(const QString& ADevicePnpId, TPDFFolder* AImportFolder,
                                                TCallback ACallback);

    // The folder the user chose; the run refuses a drawing whose SavePath
    // does not lie in it.
    const QString& SaveFolder() const { return FSaveFolder; }
    void SetSaveFolder(const QString& Value) { FSaveFolder = Value; }

    int SavedCount() const { return FSavedCount; }
    int ErrorCount() const { return FErrorCount; }

    // Gives each selected drawing of the folder and its sub-folders, in tree
    // order, its path in ASaveFolder: the drawing's PC name
    // (TPDFImportItem::SaveFileName), and for a path already given to an
    // earlier drawing (compared without regard to case) the name with "(n)"
    // before its extension, n = 1, 2, ... Gives the number of drawings.
    static int PlanSavePaths(const TPDFFolder& AImportFolder, const QString& ASaveFolder);
    // Whether APath names an entry inside AFolder (not AFolder itself),
    // following the links of the folders that exist.
    static bool LiesInFolder(const QString& APath, const QString& AFolder);

protected:
    void run() override;

private:
    void Execute();
    // Copies one drawing; false when it did not come whole.
    bool ImportItem(TWPDStorage& AStorage, const TPDFImportItem& AItem);
    void Report(TPDFImportCallbackType AType, int AProgress);

    QString FDevicePnpId;
    TPDFFolder* FImportFolder;
    TCallback FCallback;
    QString FSaveFolder;
    int FSavedCount = 0;
    int FErrorCount = 0;
};
