#pragma once
// The tablet's side of a station backup or restore: the tablet app must not
// change its data meanwhile and must first write out what it holds. The PC
// finds the app's folders, claims the tablet and releases it, asks the app for
// a job and waits for it, and asks it to register a file with the media index.
//
// Second generation: small files in TarvisolPad/connectExchange, built as text
// in UTF-8:
//   TarvStation_pad                       the app works (the PC only looks)
//   TarvStation_connect                   the PC's claim, {"version":1,"date":"D","type":"T"} and one 0 byte
//   TarvStation_connect_padtodo           a job, {"version":1,"action":"A","date":"D"}
//   TarvStation_connect_padtodo_running   the app runs the job; "timeout" (seconds) replaces the PC's limit
//   TarvStation_connect_padtodo_complete  the job is done; the PC deletes it
// Third generation: the hand-shake files of tarvisol/connect (TPad3ActionJson).

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TWPDStorage;

TARVISOL_EXCEPTION(ETarvStationPadError, Exception);
TARVISOL_EXCEPTION(ETarvStationPadBussy, ETarvStationPadError);
TARVISOL_EXCEPTION(ETarvStationPadNotWork, ETarvStationPadError);

enum class TPadLockType { pltBackup, pltRestore };
enum class TPadTodoType { ptdRestart, ptdScanFile };

// The caller's test whether to go on (its thread has not been asked to end).
using TCanContinue = std::function<bool()>;
// Progress 0 to 100 of a job of the app.
using TPadToDoCallback = std::function<void(int32_t AProgress)>;

namespace Pad2StationFiles {
inline const QString ExchangeFolder = QStringLiteral("connectExchange");
inline const QString MamezuFolder = QStringLiteral("Sketchvale");
inline const QString PadWorking = QStringLiteral("TarvStation_pad");
inline const QString Connect = QStringLiteral("TarvStation_connect");
inline const QString ToDo = QStringLiteral("TarvStation_connect_padtodo");
inline const QString ToDoRunning = QStringLiteral("TarvStation_connect_padtodo_running");
inline const QString ToDoComplete = QStringLiteral("TarvStation_connect_padtodo_complete");
} // namespace Pad2StationFiles

class TTarvStationPad {
public:
    TTarvStationPad(const QString& ADeviceId, const QString& ASerial, bool IsPad3);
    ~TTarvStationPad();
    TTarvStationPad(const TTarvStationPad&) = delete;
    TTarvStationPad& operator=(const TTarvStationPad&) = delete;

    // The longest time-out the app may give for a job, in seconds; a larger
    // one (or a limitDate further ahead) is taken as this.
    static constexpr int64_t MaxAppLimitSeconds = 2 * 3600;

    const QString& DevicePnpId() const { return FDevicePnpId; }
    const QString& DeviceSerial() const { return FDeviceSerial; }
    bool IsPad3() const { return FIsPad3; }
    TWPDStorage& WPDStorage() { return *FStorage; }
    const QString& DcimFolderId() const { return FDcimFolderId; }
    static QString TarvCameraFolderName();
    const QString& TarvCameraFolderId() const { return FTarvCameraFolderId; }
    const QString& TarvPadFolderId() const { return FTarvPadFolderId; }
    const QString& ExchangeFolderId() const { return FExchangeFolderId; }
    static QString TarvisolFolderName();
    const QString& TarvisolFolderId() const { return FTarvisolFolderId; }
    const QString& ConnectFolderId() const { return FConnectFolderId; }
    static QString MamezuFolderName();
    const QString& MamezuFolderId() const { return FMamezuFolderId; }
    // The app's busy file "TarvStation_pad" is there (second generation only).
    bool IsWorking();

    // Connects and finds the layout's folders, making the ones the app may
    // lack; raises ETarvStationPadError.
    void FindPadFolders(bool NeedMamezuFolder);
    // Raises ETarvStationPadBussy "TarvisolPadが作業中です。" while the app works.
    void LockTarvisolPad(TPadLockType plt, int LimitSecond);
    void UnLockTarvisolPad(bool AResult);
    // Second generation: one job of the app, waited for.
    void RequestPadToDo(TPadTodoType ptd, int LimitSecond, const TCanContinue& CanContinue,
                        const TPadToDoCallback& Callback);
    // Third generation: waits until the app has written out its files.
    void WaitPadScanFile(int LimitSecond, const TCanContinue& CanContinue, const TPadToDoCallback& Callback);
    // Third generation: asks the app to register one path (relative to the
    // storage, with backslashes) and waits a while for it to take the request.
    void RequestMediaScan(const QString& APath, bool IsDirectory, const TCanContinue& CanContinue);

    // The exact bytes of the second generation's claim and job files.
    static QByteArray ConnectFileBytes(TPadLockType plt, const QString& ADate);
    static QByteArray ToDoFileBytes(TPadTodoType ptd, const QString& ADate);
    // "timeout" of a running file: 0 when there is none or it is no bare number.
    static int64_t ReadToDoTimeout(const QByteArray& ABytes);

    // The waits between looks at the tablet (100 ms); tests step the app in
    // its place. An empty function restores sleeping.
    using TSleepProc = std::function<void(unsigned milliseconds)>;
    static void SetSleepProcForTesting(TSleepProc Proc);
    static void Sleep(unsigned milliseconds);

private:
    QString FindOrCreateFolder(const QString& AParentId, const QString& AName);
    QString FindFile(const QString& AFolderId, const QString& AName);
    // Whether a file is there; a failing look-up counts as FailingAnswer.
    bool FileThere(const QString& AFolderId, const QString& AName, bool FailingAnswer);
    void DeleteFile(const QString& AFolderId, const QString& AName);
    bool SendBytes(const QString& AFolderId, const QString& AName, const QByteArray& ABytes);

    QString FDevicePnpId;
    QString FDeviceSerial;
    bool FIsPad3;
    std::unique_ptr<TWPDStorage> FStorage;
    QString FDcimFolderId;
    QString FTarvCameraFolderId;
    QString FTarvPadFolderId;
    QString FExchangeFolderId;
    QString FTarvisolFolderId;
    QString FConnectFolderId;
    QString FMamezuFolderId;
};

// What a backup or restore does before it reads the tablet: the app writes
// out its files (a job of the second generation, a wait on the third), then
// the progress climbs to 100 in short steps so the step is seen to end.
// AProgress gets every value, the app's and the climb's.
void ScanPadFiles(TTarvStationPad& APad, int LimitSecond, const TCanContinue& CanContinue,
                  const TPadToDoCallback& AProgress);

// Sleeps through TTarvStationPad::Sleep in steps of 100 ms, ending early once
// CanContinue says no.
void SleepWhile(unsigned AMilliseconds, const TCanContinue& CanContinue);

class TTarvStationPadUtils {
public:
    TTarvStationPadUtils() = delete;
    // The second generation's busy test. It only looks: no folder is made on
    // the tablet. False for a third-generation tablet and on any failure.
    static bool PadIsWorking(const QString& ADevicePnpId, bool IsPad3);
};
