#pragma once
// The boot command (open the blackboard or the ledger wizard for a bookshelf
// folder), the boot records of the two editions of the desktop link program
// and the hand-over of a boot command to the edition used last, and the
// single instance with the hand-over of the command line to the running one.
//
// The pending command is unit state: the process command line is parsed into
// it when the unit is first used, and the running instance's window adds the
// command lines it receives.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/WindowMessages.h"

#include <QString>
#include <QStringList>
#include <memory>

class TBootUtils {
public:
    // The editions, in the order of the edition table.
    enum class TConnectAppType { catQPad, catOtherEdition };

    struct TConnectAppInfo {
        TConnectAppType FAppType = TConnectAppType::catQPad;
        TDateTime FBootTime = 0;
        QString FAppPath;
    };

    // The registry steps' error; caught and logged inside the unit.
    TARVISOL_EXCEPTION(EInnerError, Exception);

    // Boot command.
    // Takes "mode=..." and "path=..." items (names without regard to case);
    // only when both values are non-empty do they become the pending command.
    static void ParseBootParams(const QStringList& Params);
    // The same for a comma text (as GetCmdLineCommaText makes it).
    static void SetCmdLineData(const QString& CSVCmdText);
    // Takes the pending command: copies it out, clears it and tells whether one was pending.
    static bool ExtractCommand(QString& AMode, QString& ABksPath);
    static void ClearCommand();
    // Whether a command waits (read without the lock).
    static bool CommandPending();
    static bool IsCreateBlackboard(const QString& AModeText);
    static bool IsRegisterPhoto(const QString& AModeText);
    // "黒板の作成", "台帳の作成" or "不明な処理" for the pending mode.
    static QString GetCommandModeText();
    static QString GetCommandMode();
    static QString GetCommandBksPath();

    // Boot records and the hand-over to the other edition.
    // The edition's recorded boot time; 0 when missing or unreadable (logged).
    static TDateTime ReadBootLog(TConnectAppType AppType);
    static void WriteBootLog(TConnectAppType AppType, TDateTime Value);
    static void WriteBootDateTime();
    // The installed edition's executable; empty when unknown (logged).
    static QString GetConnectAppPath(TConnectAppType AppType);
    // The edition that is to receive the boot command: the other one only when
    // it was started strictly later and its executable exists.
    static TConnectAppInfo FindLatestConnectApp();
    // Starts the edition with the pending command; whether it started.
    static bool StartConnectApp(const TConnectAppInfo& Info);
    // True when this instance goes on; false when the command went to the other edition.
    static bool HandOverBootCommand();

    // Single instance.
    // The named mutex of this edition; null when it cannot be made. Its state
    // tells whether another instance holds it.
    static std::unique_ptr<TNamedMutex> CreateBootMutex();
    static QString GetConnectAppTitle();
    // Finds the running instance's window, restores it when minimised and
    // raises it; its handle, null when there is none.
    static TWindowHandle ActivateWindow(const QString& CName, const QString& WTitle);
    // Restores and raises the running instance's window and hands it this
    // process's arguments (nothing when there are none).
    static void ShowConnectWindow(const QString& CName, const QString& WTitle);
    // The arguments after the program path, each in double quotes, joined by ",".
    static QString GetCmdLineCommaText();
};
