#pragma once
// The export of new and changed blackboards to a tablet with the
// second-generation layout. That app takes blackboards in through its import
// folder DCIM/TarvCamera/.template/.inport: the thread drops one blackboard
// data record (".kd") per board there, with the board's mamezu picture
// beside it, and the app picks them up by itself.
//
// A board is sent only while the tablet has more than 100 MiB free; what
// could not be sent is added up, so the wizard can tell how much to free. A
// board that reached the tablet is marked as sent (its modified marks are
// cleared), so a retry after freeing space sends only the rest. The record
// names the picture as the tablet has it, while the board keeps its own path
// on the PC. A board that fails is logged and counted while the others go;
// the run fails only when none arrived. A tablet that goes away ends the run
// at once.

#include "WPD/WPDStorage.h"
#include "kokuban/UnitKokubanDataItem.h"
#include "kokuban_export/UnitKokubanExportUtils.h"
#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class TKokubanExporter : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EKokubanExporterError, Exception);
    TARVISOL_EXCEPTION(EStorageSizeError, EKokubanExporterError);

    // Runs on the thread that created the exporter.
    using TKokubanExporterCallback =
        std::function<void(TKokubanExporter* Sender, TWPDCallbackType AType, int AProgress, int ATotalCount)>;

    // How long the thread waits after the last board before it reports its end.
    static constexpr unsigned DefaultFinishDelayMs = 800;

    explicit TKokubanExporter(QObject* AParent = nullptr);
    ~TKokubanExporter() override;

    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    // Kept, not sent.
    void SetKoujiName(const QString& Value) { FKoujiName = Value; }
    const QString& KoujiName() const { return FKoujiName; }
    // Every changed board gets this company name.
    void SetCompanyName(const QString& Value) { FCompanyName = Value; }
    void SetCallback(TKokubanExporterCallback Value) { FCallback = std::move(Value); }
    // Copies the list; the entries stay the caller's and must live until the thread has ended.
    void SetKokubanData(const std::vector<TKokubanData*>& kdList) { FEntries = kdList; }
    void SetFinishDelay(unsigned AMilliseconds) { FFinishDelayMs = AMilliseconds; }

    bool Connected() const { return FConnected; }
    int DeleteCount() const { return FDeleteCount; }
    // The boards that reached the tablet.
    int RegistCount() const { return FRegistCount; }
    int ErrorCount() const { return FErrorCount; }
    // The tablet was short of space before the first board.
    bool PreviousStorageSizeError() const { return FPreviousStorageSizeError; }
    // The export ended short of space.
    bool StorageSizeError() const { return FStorageSizeError; }
    // The bytes that could not be sent plus 100 MiB.
    int64_t NeedStorageFreeSize() const { return FNeedStorageFreeSize; }
    bool Canceled() const { return FCanceled; }
    // "%s raised. (%s)" of the failure; empty when none.
    const QString& ErrorMessage() const { return FErrorMessage; }

    // The thread's body, also callable on the calling thread.
    void Execute();

    // Whether the import folder still holds blackboards the app has not taken
    // in (a file, not a folder, ending ".kd" or ".json" in any case). Any
    // failure, an empty id among them, answers false.
    static bool PadIsImporting(const QString& ADevicePpId);

protected:
    void run() override { Execute(); }

private:
    void Report(TWPDCallbackType AType, int AProgress, int ATotalCount);
    void ExportEntries();
    // Sends one board; false when the tablet had no room for it.
    bool RegistKokubanData(TKokubanDataItem& AItem);

    QString FDevicePnpId;
    QString FKoujiName;
    QString FCompanyName;
    TKokubanExporterCallback FCallback;
    std::vector<TKokubanData*> FEntries;
    unsigned FFinishDelayMs = DefaultFinishDelayMs;

    bool FConnected = false;
    int FDeleteCount = 0;
    int FRegistCount = 0;
    int FErrorCount = 0;
    bool FPreviousStorageSizeError = false;
    bool FStorageSizeError = false;
    int64_t FNeedStorageFreeSize = 0;
    bool FCanceled = false;
    QString FErrorMessage;

    KokubanExport::TPad2ImportFolder FFolder;
    bool FSpaceEnough = false; // the last space check
    int64_t FUnsentBytes = 0;
};
