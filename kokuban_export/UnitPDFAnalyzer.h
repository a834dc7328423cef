#pragma once
// PDF drawings on the tablet: TPDFAnalyzer is the worker thread that walks
// the tablet's drawing folders of either layout and builds the tree of
// folders and drawings the wizard lets the user choose from.

#include "kokuban_export/UnitPDFFolder.h"

#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QString>
#include <functional>
#include <memory>

class TWPDStorage;

class TPDFAnalyzer : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    // Runs on the thread that created the analyzer while the analyzer waits;
    // APDFItem is the drawing just found (ctInterim), else nullptr.
    using TCallback = std::function<void(TPDFAnalyzer* Sender, TPDFImportCallbackType AType, TPDFImportItem* APDFItem)>;

    // Folders below this depth are not walked: a tablet's drawings lie a
    // few levels down, and the walk recurses.
    static constexpr int MaxFolderDepth = 32;

    TPDFAnalyzer(const QString& ADevicePnpId, bool AIsPad3, TCallback ACallback, QObject* AParent = nullptr);
    // Waits for the run to end.
    ~TPDFAnalyzer() override;

    // The analyzer, not started yet.
    static std::unique_ptr<TPDFAnalyzer> Creaet(const QString& ADevicePnpId, bool AIsPad3, TCallback ACallback);

    // Hands the tree to the caller; nullptr when there is none (a
    // second-generation tablet without drawings folder, or a failed run).
    std::unique_ptr<TPDFFolder> ReleaseRootFolder();

protected:
    void run() override;

private:
    void Execute();
    void AnalyzePad2(TWPDStorage& AStorage);
    void AnalyzePad3(TWPDStorage& AStorage);
    void Walk(TWPDStorage& AStorage, TPDFFolder& ANode, int ADepth);
    void Report(TPDFImportCallbackType AType, TPDFImportItem* AItem);

    QString FDevicePnpId;
    bool FIsPad3;
    TCallback FCallback;
    std::unique_ptr<TPDFFolder> FRootFolder;
};
