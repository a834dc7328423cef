#pragma once
// The backup wizard: the user backs the connected tablet up to a station or
// restores one of its backups, one page at a time (action, station, restore
// point), then the progress overlay while the backup or restore thread works,
// and a result page.
//
// While a backup or restore runs, closing the window is put off until the
// thread has ended, so a restore is never cut off half-way.

#include "ui/UnitBaseForm.h"
#include "ui/UnitWizardModes.h"
#include "ui/backup/UnitBackupPages.h"

#include "padlink/UnitBackupThread.h"
#include "padlink/UnitRestoreThread.h"

#include <QPointer>
#include <QString>
#include <cstdint>

class TApplicationEvents;

namespace BackupWizard {

enum class TMainMode {
    mmNone,
    mmSelectAction,
    mmSelectStation,
    mmSelectData,
    mmBackup,
    mmRestore,
    mmDeviceError,
    mmAborted,
    mmFailed,
    mmFinished,
};

// Whether Next is on when a mode is entered.
enum class TNextRule { Off, On, WhenActionChosen };

// One row of the mode table.
struct TModeRow {
    TMainMode Mode;
    QString Title;
    bool Alert;
    bool Back;
    TNextRule Next;
};
const TModeRow& ModeRow(TMainMode AMode);

// Where Back and Next lead; Close ends the wizard, Stay does nothing, and the
// questions are asked before the backup and the restore.
enum class TStep { Stay, Close, Go, AskBackup, AskRestore };
struct TMove {
    TStep Step = TStep::Stay;
    TMainMode Target = TMainMode::mmNone;
    friend bool operator==(const TMove&, const TMove&) = default;
};
TMove BackMove(TMainMode AMode);
TMove NextMove(TMainMode AMode, TBackupActionType AAction, const QString& ARestoreDirectory);

// The serial of the backup folders: the tablet app's serial for the models
// that report their own, when it is a plain name; else the device's serial.
QString UseSerialFor(const QString& ADeviceModel, const QString& ADeviceSerial, const QString& APadSerial);

inline const QString KeepCableText = QStringLiteral("\r\nUSBケーブルを抜かないでください。");
QString BackupStateText(TBackupThread::TBackupState AState);
QString RestoreStateText(TRestoreThread::TRestoreState AState);
QString BackupFailureMessage(TBackupThread::TBackupErrorType AType, const QString& AThreadMessage);
// AUpdateButton is set when the failure page offers the update button.
QString RestoreFailureMessage(TRestoreThread::TRestoreErrorType AType, const QString& AThreadMessage,
                              bool& AUpdateButton);
QString BackupConfirmText(const QString& AStationName);
QString RestoreConfirmText(bool AIsPad3, const QString& ADirectoryPath);
inline const QString RestoreWarningText =
    QStringLiteral("本当に復元しますか？\r\nTarvisolPadにあるデータは削除されます。");
QString BackupFinishedText(const QString& AStationName, double ABackupTime, const QString& AUseSerial);
QString RestoreFinishedText(const QString& ADirectoryPath);
// The last name of a station path.
QString FolderName(const QString& ADirectoryPath);

} // namespace BackupWizard

class TBackupForm : public TBaseForm {
    Q_OBJECT
public:
    using TMainMode = BackupWizard::TMainMode;

    explicit TBackupForm(QWidget* parent = nullptr);
    ~TBackupForm() override;

    QString DevicePnpId() const { return FDevicePnpId; }
    // Also reads the device's model and serial.
    void SetDevicePnpId(const QString& Value);
    bool IsPad3() const { return FIsPad3; }
    void SetIsPad3(bool Value) { FIsPad3 = Value; }
    QString PadVersionText() const { return FPadVersionText; }
    void SetPadVersionText(const QString& Value) { FPadVersionText = Value; }
    int32_t PadVersionCode() const { return FPadVersionCode; }
    void SetPadVersionCode(int32_t Value) { FPadVersionCode = Value; }
    QString PadSerial() const { return FPadSerial; }
    void SetPadSerial(const QString& Value) { FPadSerial = Value; }
    QString UseSerial() const;
    bool NeedUpdateCheck() const { return FNeedUpdateCheck; }

    TMainMode Mode() const { return FMode; }
    QWidget* MainPage() const { return FMainPage.Page(); }
    TBackupActionType ActionType() const { return FActionType; }
    QString StationName() const { return FStationName; }
    QString RestoreDirectory() const { return FRestoreDirectory; }
    QString ErrorMessage() const { return FErrorMessage; }
    QString DeviceModel() const { return FDeviceModel; }
    QString DeviceSerial() const { return FDeviceSerial; }
    // A backup or restore thread runs.
    bool Working() const { return WorkerBusy(FBackupThread.data()) || WorkerBusy(FRestoreThread.data()); }

    void SetMode(TMainMode AMode);
    void BackClicked(QObject* Sender) override;
    void NextClicked(QObject* Sender) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    using TEnterWork = void (TBackupForm::*)();
    void EnterSelectAction();
    void EnterSelectStation();
    void EnterSelectData();
    void EnterBackup();
    void EnterRestore();
    void EnterDeviceError();
    void EnterAborted();
    void EnterFailed();
    void EnterFinished();
    static TEnterWork EnterWork(TMainMode AMode);

    void CloseWizard();
    void StartBackup();
    void StartRestore();
    void BackupReport(TBackupThread* ASender, TBackupThread::TCallbackType AType,
                      TBackupThread::TBackupState AState, int32_t AProgress);
    void RestoreReport(TRestoreThread* ASender, TRestoreThread::TCallbackType AType,
                       TRestoreThread::TRestoreState AState, int32_t AProgress);

    QString FDevicePnpId;
    QString FDeviceModel;
    QString FDeviceSerial;
    bool FIsPad3 = false;
    QString FPadVersionText;
    int32_t FPadVersionCode = 0;
    QString FPadSerial;
    bool FNeedUpdateCheck = false;

    TMainMode FMode = TMainMode::mmNone;
    TWizardPageSlot FMainPage;
    TBackupActionType FActionType = TBackupActionType::batNone;
    QString FStationName;
    QString FRestoreDirectory;
    QPointer<TBackupThread> FBackupThread;
    QPointer<TRestoreThread> FRestoreThread;
    double FBackupTime = 0;
    QString FErrorMessage;
    QString FFinishedMessage;
    bool FShowUpdateButton = false;
    TApplicationEvents* FIdle;
};
