#pragma once
// The export of CALS blackboards (the boards of a kouji filed under a public
// photo-classification standard) to a tablet with the second-generation
// layout. The thread walks the kouji's organize tree and drops one JSON file
// per blackboard into the app's import folder, with the board's mamezu
// picture beside it. Each file carries the whole organize tree and the
// organize texts of the board's own class.
//
// The older tablet reads these files as they were always built: as text, with
// only a few characters escaped. Every other code unit below 0x20 is written
// as \u00XX here, so a file is always valid JSON whatever a text holds.
//
// A board goes only while the tablet has more than 100 MiB free; the picture
// goes before the file that names it, and a board whose picture did not
// arrive fails. A board that reached the tablet is marked as delivered, so a
// retry after freeing space sends only the rest. A board that fails is logged
// and counted while the others go; the run fails only when none arrived. A
// tablet that goes away ends the run at once.

#include "WPD/WPDStorage.h"
#include "kokuban/UnitKokubanDataItem.h"
#include "kokuban_export/UnitKokubanExportUtils.h"
#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class TKoujiMasterItem;
class TKoujiMasterKokubanData;

class TCalsKokubanExporter : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    enum class TCallbackType { ckectStarted, ckectInterim, ckectFinished, ckectAborted, ckectFailed };
    // Runs on the thread that created the exporter.
    using TCallback = std::function<void(TCalsKokubanExporter* Sender, TCallbackType AType, int AProgress,
                                         int ATotalCount)>;

    // A blackboard and the class it belongs to.
    struct TTargetItem {
        TKoujiMasterItem* KoujiMasterItem = nullptr;
        TKokubanDataItem* KokubanDataItem = nullptr;
        TKoujiMasterKokubanData* Board = nullptr;
    };

    explicit TCalsKokubanExporter(QObject* AParent = nullptr);
    ~TCalsKokubanExporter() override;

    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    void SetKoujiName(const QString& Value) { FKoujiName = Value; } // kept, not sent
    const QString& KoujiName() const { return FKoujiName; }
    void SetCalsReferenceNumber(int32_t Value) { FCalsReferenceNumber = Value; }
    void SetKokubanColor(TKokubanColor Value) { FKokubanColor = Value; } // kept, not sent
    TKokubanColor KokubanColor() const { return FKokubanColor; }
    // The organize tree with its blackboards, the caller's; required.
    void SetKoujiMasterRoot(TKoujiMasterItem* Value) { FKoujiMasterRoot = Value; }
    void SetCompanyName(const QString& Value) { FCompanyName = Value; }
    // Only boards of this template type go (the ones the user saw in the
    // grid); -1 sends every board of the tree.
    void SetKokubanType(int32_t Value) { FKokubanType = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }

    bool Connected() const { return FConnected; }
    // The boards whose file reached the tablet.
    int RegistCount() const { return FRegistCount; }
    // The boards that failed or found no room.
    int ErrorCount() const { return FErrorCount; }
    // "%s raised. (%s)" of the failure; empty when none.
    const QString& ErrorMessage() const { return FErrorMessage; }
    // Spelled so.
    bool StorageSizeNotEnohgh() const { return FStorageSizeNotEnohgh; }
    // The bytes that could not be sent plus 100 MiB.
    int64_t NeedStorageFreeSize() const { return FNeedStorageFreeSize; }
    bool Canceled() const { return FCanceled; }

    // The thread's body, also callable on the calling thread.
    void Execute();

    // A text as a JSON string's content: backslash, quotation mark and solidus
    // get a backslash, backspace, form feed, line feed and tab their short
    // escapes, carriage returns are dropped and every other code unit below
    // 0x20 becomes \u00XX. Everything else stays as it is.
    static QString EscapeText(const QString& AText);
    // {"name": ..., "child": [...]}; "child" only for a node with children.
    static QString TreeText(const TKoujiMasterItem& ANode);
    // The key a field data item goes under in a CALS file.
    static QString CalsKey(const TDataItem2& AItem, bool AIsEizen);
    // The whole file of one board. Gives the board a new registration time.
    static QString JsonText(TKokubanDataItem& AItem, const QString& ACompanyName,
                            int32_t ACalsReferenceNumber, const QString& ATreeText,
                            const QStringList& AOrganizeTexts, const QString& APictureName, bool AIsEizen);

protected:
    void run() override { Execute(); }

private:
    void Report(TCallbackType AType, int AProgress, int ATotalCount);
    void Export(int ATotal);
    // Sends the picture and the file of one board; false when the tablet had no room.
    bool SendBoard(const TTargetItem& ATarget, const QString& ATreeText, bool AIsEizen);

    QString FDevicePnpId;
    QString FKoujiName;
    int32_t FCalsReferenceNumber = 0;
    TKokubanColor FKokubanColor = TKokubanColor::kcGreen;
    TKoujiMasterItem* FKoujiMasterRoot = nullptr;
    QString FCompanyName;
    TCallback FCallback;

    bool FConnected = false;
    int FRegistCount = 0;
    int FErrorCount = 0;
    int32_t FKokubanType = -1;
    QString FErrorMessage;
    bool FStorageSizeNotEnohgh = false;
    int64_t FNeedStorageFreeSize = 0;
    bool FCanceled = false;

    std::unique_ptr<TWPDStorage> FStorage;
    QString FReservedFolderId;
    int64_t FUnsentBytes = 0;
};
