#pragma once
// The export of one kouji's blackboards to a tablet with the third-generation
// layout. The thread builds one JSON file with every board and the kouji's
// organize-information tree in a work folder under the data root's "Temp",
// copies the boards' mamezu pictures beside it, claims the tablet with
// "action_start.json", sends the pictures and then the JSON file into
// tarvisol/connect, and releases the tablet with "action_resume.json", which
// names the JSON file for the app to import.
//
// Same-named files on the tablet stand side by side and the app reads the
// first, so before its claim the export removes the results and data files of
// earlier exports (and an expired claim); a tablet that is still busy is left
// alone. A send that runs long renews the claim. Every end after the claim
// that is not a success (a failure, a cancel) releases the tablet at once:
// the claim is removed and the result says "failure". A board that could not
// be built stays out and is counted; the others go. The work folder goes on every path.

#include "WPD/WPDStorage.h"
#include "kokuban/UnitKokubanDataItem.h"
#include "kokuban_export/UnitKokubanExportUtils.h"
#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TJSONArray;
class TJSONObject;
class TKoujiMasterItem;

class TKokubanExporter2 : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);
    TARVISOL_EXCEPTION(EStorageInfoError, EInnerError);
    TARVISOL_EXCEPTION(EStorageSizeError, EInnerError);

    // A blackboard and the organize node it belongs to (none for the boards
    // given through SetKokubanData).
    struct TTargetItem {
        TKoujiMasterItem* KoujiMasterItem = nullptr;
        TKokubanDataItem* KokubanDataItem = nullptr;
    };

    // Runs on the thread that created the exporter.
    using TCallback = std::function<void(TKokubanExporter2* Sender, TWPDCallbackType AType, int AProgress,
                                         int ATotalCount)>;
    // Copies a mamezu picture into the work folder, replacing a file of that
    // name; false when it could not.
    using TCopyFile = std::function<bool(const QString& ASource, const QString& ADest)>;

    // The tablet must keep this much free space.
    static constexpr int64_t NeedFreeSpace = 2147483648LL;
    // Attempts after the first for each file sent.
    static constexpr int SendRetryCount = 3;

    explicit TKokubanExporter2(QObject* AParent = nullptr);
    ~TKokubanExporter2() override;

    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    void SetKoujiName(const QString& Value) { FKoujiName = Value; }
    void SetKoujiId(int32_t Value) { FKoujiId = Value; } // kept, not sent
    int32_t KoujiId() const { return FKoujiId; }
    // 0 for a kouji that follows no public standard.
    void SetCalsReferenceNumber(int32_t Value) { FCalsReferenceNumber = Value; }
    // The tablet's kouji list may replace it.
    void SetCompanyName(const QString& Value) { FCompanyName = Value; }
    const QString& CompanyName() const { return FCompanyName; }
    void SetKokubanColor(TKokubanColor Value) { FKokubanColor = Value; } // kept, not sent
    TKokubanColor KokubanColor() const { return FKokubanColor; }
    // The tablet's kouji list may set them.
    void SetShowDate(bool Value) { FShowDate = Value; }
    bool ShowDate() const { return FShowDate; }
    void SetShowCompany(bool Value) { FShowCompany = Value; }
    bool ShowCompany() const { return FShowCompany; }
    // The kouji's organize tree, the caller's; may be absent.
    void SetKoujiMasterRoot(TKoujiMasterItem* Value) { FKoujiMasterRoot = Value; }
    // Only announces a total of 10 at the start.
    void SetOnlyOrganizeInfo(bool Value) { FOnlyOrganizeInfo = Value; }
    void SetPhotoClassificationLower(bool Value) { FPhotoClassificationLower = Value; }
    void SetSelectedOrganizeInfoOnly(bool Value) { FSelectedOrganizeInfoOnly = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }
    // Takes the data item of each entry; the items stay the caller's.
    void SetKokubanData(const std::vector<TKokubanData*>& KDList);
    void SetCopyFile(TCopyFile Value) { FCopyFile = std::move(Value); }

    // The tablet's folders were found.
    bool Connected() const { return FConnected; }
    // Boards written into the JSON file.
    int RegistCount() const { return FRegistCount; }
    // Boards that could not be built.
    int ErrorCount() const { return FErrorCount; }
    // "%s raised. (%s)" of the failure; empty when none.
    const QString& ErrorMessage() const { return FErrorMessage; }
    int64_t NeedStorageFreeSize() const { return FNeedStorageFreeSize; }
    bool StorageInfoErrorRaised() const { return FStorageInfoErrorRaised; }
    bool StorageSizeErrorRaised() const { return FStorageSizeErrorRaised; }
    // Asked to terminate, also when the run then failed.
    bool Canceled() const { return Terminated(); }

    // The thread's body, also callable on the calling thread. A stop request
    // is looked at between boards and before each step, but once files are
    // being sent the last one is still sent.
    void Execute();

    // One board of "kokuban_a": the board's own members, then "pt" (the sixth
    // organize text), "sOI" (the first five, as "1" to "5") and, for a copied
    // picture, "img". Gives the board a new registration time.
    static std::unique_ptr<TJSONObject>
    BoardObject(TKokubanDataItem& AItem, const QStringList& AOrganizeTexts, const QString& AImageName);
    // {"t": level, "v": name, "c": [children]}; "c" only for a node with
    // children. With ASelectedOnly an unselected child is left out with its
    // sub-tree.
    static std::unique_ptr<TJSONObject> TreeObject(const TKoujiMasterItem& ANode, bool ASelectedOnly);
    // Whether a name in the connect folder is one an export of blackboards sends.
    static bool IsExportFileName(const QString& AName);

protected:
    void run() override { Execute(); }

private:
    struct TAborted {};

    void Report(TWPDCallbackType AType, int AProgress, int ATotalCount);
    int TotalCount() const;
    void CheckTerminated() const;
    void Export();
    void FindFolders();
    void PreCheckSpace();
    void CreateWorkFolder();
    void RemoveWorkFolder();
    void Claim();
    void SendClaim();
    void RenewClaimIfDue();
    // Removes every object of that name in the connect folder; false when one stays.
    bool DeleteAll(const QString& AFileName);
    void ReleaseWithFailure();
    void CheckExistsKoujiData();
    std::vector<TTargetItem> ListupTargets() const;
    std::unique_ptr<TJSONObject> BuildBoard(const TTargetItem& ATarget);
    void WriteJsonFile(std::unique_ptr<TJSONArray> ABoards);
    void CheckSpaceForFiles();
    void SendFiles();
    const TKoujiMasterItem* OrganizeRoot() const;

    QString FDevicePnpId;
    QString FKoujiName;
    int32_t FKoujiId = 0;
    int32_t FCalsReferenceNumber = 0;
    QString FCompanyName;
    TKokubanColor FKokubanColor = TKokubanColor::kcGreen;
    bool FShowDate = false;
    bool FShowCompany = false;
    TKoujiMasterItem* FKoujiMasterRoot = nullptr;
    bool FOnlyOrganizeInfo = false;
    bool FPhotoClassificationLower = false;
    bool FSelectedOrganizeInfoOnly = false;
    TCallback FCallback;
    std::vector<TKokubanDataItem*> FItems;
    TCopyFile FCopyFile;

    bool FConnected = false;
    int FRegistCount = 0;
    int FErrorCount = 0;
    QString FErrorMessage;
    int64_t FNeedStorageFreeSize = 0;
    bool FStorageInfoErrorRaised = false;
    bool FStorageSizeErrorRaised = false;

    std::unique_ptr<TWPDStorage> FStorage;
    QString FTarvisolFolderId;
    QString FConnectFolderId;
    std::unique_ptr<TKoujiMasterItem> FDummyRoot;
    TKoujiMasterItem* FDummyChild = nullptr;
    const QString FMamezuNameHead; // the construction time as "yymmddhhnnss"
    int FMamezuCounter = 0;
    QString FWorkFolder;
    QString FJsonFileName;
    bool FClaimed = false;
    TDateTime FClaimedAt = 0;
    std::vector<TKokubanDataItem*> FBuiltItems;
};
