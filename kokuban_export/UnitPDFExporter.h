#pragma once
// PDF drawings from the PC to the tablet: TPDFExporter is the worker thread
// that finds or makes the kouji's drawing folder on the tablet (either
// layout), makes a new kouji on a second-generation tablet when asked (a
// minimal blackboard record dropped into its import folder) and sends each
// drawing to its place below the drawing folder. A drawing that replaces one
// of the same name travels under a temporary name first; only once it is
// complete is the old one removed and the new one named, so a send that fails
// leaves the tablet's drawing as it was.

#include "WPD/WPDStorage.h"
#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One drawing to send: the PDF on the PC and its path below the kouji's
// drawing folder, folder names and the file name separated by backslashes.
class TPDFExportItem {
public:
    TPDFExportItem(QString ASourcePath, QString ADestPath)
        : FSourcePath(std::move(ASourcePath)), FDestPath(std::move(ADestPath)) {}

    const QString& SourcePath() const { return FSourcePath; }
    void SetSourcePath(const QString& Value) { FSourcePath = Value; }
    const QString& DestPath() const { return FDestPath; }
    void SetDestPath(const QString& Value) { FDestPath = Value; }
    std::unique_ptr<TPDFExportItem> CreateClone() const { return std::make_unique<TPDFExportItem>(*this); }

private:
    QString FSourcePath;
    QString FDestPath;
};

class TPDFExporter : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);
    TARVISOL_EXCEPTION(ESetupWPDError, EInnerError);
    TARVISOL_EXCEPTION(ECreatePDFolderError, ESetupWPDError);
    TARVISOL_EXCEPTION(ECreateNewKoujiError, EInnerError);

    // Runs on the thread that created the exporter while the exporter waits.
    using TPDFExporterCallback = std::function<void(TPDFExporter* Sender, TWPDCallbackType AType, int AProgress)>;
    // Waits between the last send and the end report; tests replace it.
    using TWaitProc = std::function<void(unsigned AMilliseconds)>;

    // Below this much free space after a failed send the export stops.
    static constexpr int64_t RequiredFreeSpace = 1073741824;
    static constexpr unsigned FinishWaitMs = 500;
    // The name a drawing on the tablet steps aside to while its replacement
    // takes its name.
    static inline const QString RetiredPrefix = QStringLiteral(".tarvisol-replaced-");

    explicit TPDFExporter(QObject* AParent = nullptr);
    // Waits for the run to end.
    ~TPDFExporter() override;

    const QString& DevicePnpId() const { return FDevicePnpId; }
    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    const QString& KoujiName() const { return FKoujiName; }
    void SetKoujiName(const QString& Value) { FKoujiName = Value; }
    const QString& CompanyName() const { return FCompanyName; }
    void SetCompanyName(const QString& Value) { FCompanyName = Value; }
    bool NewKouji() const { return FNewKouji; }
    void SetNewKouji(bool Value) { FNewKouji = Value; }
    bool IsTarvisolPad3() const { return FIsTarvisolPad3; }
    void SetIsTarvisolPad3(bool Value) { FIsTarvisolPad3 = Value; }
    // The kouji's id on a third-generation tablet.
    int32_t Pad3KoujiId() const { return FPad3KoujiId; }
    void SetPad3KoujiId(int32_t Value) { FPad3KoujiId = Value; }
    void SetCallBack(TPDFExporterCallback Value) { FCallBack = std::move(Value); }
    // Keeps clones of the items.
    void SetSourceItems(const std::vector<const TPDFExportItem*>& SourceItems);
    void SetWaitProc(TWaitProc Value) { FWaitProc = std::move(Value); }

    int RegistCount() const { return FRegistCount; }
    int ErrorCount() const { return FErrorCount; }
    bool SetupWPDFailed() const { return FSetupWPDFailed; }
    bool CreatePDFFolderFailed() const { return FCreatePDFFolderFailed; }
    bool CreateNewKoujiFailed() const { return FCreateNewKoujiFailed; }
    bool Canceled() const { return FCanceled; }
    // "<class> is raised. <message>" of the failure that ended the run.
    const QString& FailedMsg() const { return FFailedMsg; }

    // The names of a destination path; empty when the path is empty. Raises
    // EInnerError for an empty name or "." or ".." among them, which would
    // not stay below the drawing folder.
    static QStringList SplitDestPath(const QString& ADestPath);
    // Gives each item a destination no earlier item has, compared without
    // regard to case: a drawing whose path is taken gets "(n)" before its
    // extension, as the import names its files, so two drawings of one name
    // never meet on the tablet. Items whose path is refused stay as they are.
    static void PlanDestPaths(const std::vector<TPDFExportItem*>& AItems);

protected:
    void run() override;

private:
    void Execute();
    void SetupWPD();
    void CreateNewKouji();
    void SendFiles();
    void SendItem(const TPDFExportItem* AItem);
    // Sends the file into the folder as AName, replacing a file of that name.
    void SendReplacing(const QString& AFolderId, const QString& AName, const QString& ASourcePath);
    // Whether the tablet still has room to go on after a failed item.
    bool StorageLeft() const;
    void Report(TWPDCallbackType AType, int AProgress);

    QString FDevicePnpId;
    QString FKoujiName;
    QString FCompanyName;
    bool FNewKouji = false;
    bool FIsTarvisolPad3 = false;
    int32_t FPad3KoujiId = 0;
    TPDFExporterCallback FCallBack;
    TWaitProc FWaitProc;
    std::vector<std::unique_ptr<TPDFExportItem>> FSourceItems;

    std::unique_ptr<TWPDStorage> FStorage;
    QString FPhotoFolderId; // second generation: DCIM/TarvCamera
    QString FPDFFolderId;   // the kouji's drawing folder

    int FRegistCount = 0;
    int FErrorCount = 0;
    bool FSetupWPDFailed = false;
    bool FCreatePDFFolderFailed = false;
    bool FCreateNewKoujiFailed = false;
    bool FCanceled = false;
    QString FFailedMsg;
};
