/*
 * Leads the user through backing up a tablet to a station or restoring it from there, as a state
 * machine over TMainMode. The free functions hold the decisions, from the mode table and the Back
 * and Next moves to the message texts, and work on their arguments alone. SetMode carries out a
 * change of mode: it swaps title, buttons and page and then runs the mode's entry work, which for
 * mmBackup and mmRestore starts a worker thread. The thread's reports return through BackupReport
 * and RestoreReport, which store the result text and then move the form to its finished, aborted
 * or failed mode.
 */
#include "ui/backup/UnitBackupForm.h"

#include "ui/UnitFirstMenuWizards.h"
#include "ui/UnitWizardMakers.h"

#include "ui/UnitApplicationEvents.h"
#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitDisConnect.h"
#include "ui/pages/UnitAbortedFrame.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"
#include "platform/SysUtils.h"

#include <array>

namespace BackupWizard {

namespace {

using M = TMainMode;

// The columns are mode, title, alert colour, Back enabled and the rule for Next. mmNone must stay
// first, because FindRow answers with the first row for a mode it can't find. Both buttons are off
// during mmBackup and mmRestore, so these modes are left by the thread's reports. The station and
// data rows start with Next off, and their page's selection handler turns it on.
const std::array<TModeRow, 10> ModeTable = {{
    {M::mmNone, QString(), false, false, TNextRule::Off},
    {M::mmSelectAction, QStringLiteral("バックアップ・復元を選択してください。"), false, true,
     TNextRule::WhenActionChosen},
    {M::mmSelectStation, QStringLiteral("接続するTarvisolドライブを選択してください。"), false, true,
     TNextRule::Off},
    {M::mmSelectData, QStringLiteral("復元するデータを選択してください。"), false, true, TNextRule::Off},
    {M::mmBackup, QStringLiteral("データをバックアップしています。"), false, false, TNextRule::Off},
    {M::mmRestore, QStringLiteral("データを復元しています。"), false, false, TNextRule::Off},
    {M::mmDeviceError, QStringLiteral("TarvisolPadが接続されていません。"), true, true, TNextRule::Off},
    {M::mmAborted, QStringLiteral("作業はキャンセルされました"), true, true, TNextRule::Off},
    {M::mmFailed, QStringLiteral("作業中にエラーが発生しました。"), true, true, TNextRule::Off},
    {M::mmFinished, QStringLiteral("作業が完了しました。"), false, false, TNextRule::On},
}};

// The models for which the serial reported by the tablet's app goes before the one read from the
// device; see UseSerialFor.
const QStringList ModelsWithPadSerial = {"M555",  "A8001", "A8002",    "NS800-G1",
                                         "KYT32", "KYT33", "NS800-N2", "KYT34"};

} // namespace

const TModeRow& ModeRow(TMainMode AMode) {
    return WizardModes::FindRow(ModeTable, AMode);
}

// Back leads one selection step up, or closes the wizard where there is nothing to return to. The
// modes without a case have Back disabled in ModeTable, and BackClicked does nothing with a move
// that is neither Close nor Go.
TMove BackMove(TMainMode AMode) {
    switch (AMode) {
    case M::mmSelectAction:
    case M::mmDeviceError:
    case M::mmAborted:
    case M::mmFailed:
    case M::mmFinished:
        return {TStep::Close, M::mmNone};
    case M::mmSelectStation:
        return {TStep::Go, M::mmSelectAction};
    case M::mmSelectData:
        return {TStep::Go, M::mmSelectStation};
    default:
        return {};
    }
}

// Decides from its arguments alone and leaves the asking to NextClicked. From mmSelectStation,
// batBackup leads to AskBackup, batRestore to mmSelectData and a missing action back to
// mmSelectAction. From mmSelectData an empty directory also returns to mmSelectAction, so a
// restore can't be asked for without a source.
TMove NextMove(TMainMode AMode, TBackupActionType AAction, const QString& ARestoreDirectory) {
    switch (AMode) {
    case M::mmSelectAction:
        return {TStep::Go, M::mmSelectStation};
    case M::mmSelectStation:
        if (AAction == TBackupActionType::batBackup)
            return {TStep::AskBackup, M::mmBackup};
        if (AAction == TBackupActionType::batRestore)
            return {TStep::Go, M::mmSelectData};
        return {TStep::Go, M::mmSelectAction};
    case M::mmSelectData:
        if (AAction == TBackupActionType::batRestore && !ARestoreDirectory.isEmpty())
            return {TStep::AskRestore, M::mmRestore};
        return {TStep::Go, M::mmSelectAction};
    case M::mmAborted:
    case M::mmFailed:
    case M::mmFinished:
        return {TStep::Close, M::mmNone};
    default:
        return {};
    }
}

// Picks the serial under which the backup is filed. With model "a8001", device serial "D1" and app
// serial "P1" the answer is "P1"; with an empty app serial, one that PlainFileName would change,
// or a model outside the list it is "D1".
QString UseSerialFor(const QString& ADeviceModel, const QString& ADeviceSerial, const QString& APadSerial) {
    // The list is searched for the whole model name, ignoring case: "m555" matches, "M5551" does
    // not.
    const bool reportsOwn = ModelsWithPadSerial.contains(ADeviceModel, Qt::CaseInsensitive);
    // The app's serial names a folder on the station: only a plain name will do.
    if (reportsOwn && !APadSerial.isEmpty() && TWPDStorage::PlainFileName(APadSerial) == APadSerial)
        return APadSerial;
    return ADeviceSerial;
}

// The switch has no default label, so a compiler that checks enum switches can point out a state
// added without a text.
QString BackupStateText(TBackupThread::TBackupState AState) {
    using S = TBackupThread::TBackupState;
    switch (AState) {
    case S::bsInitialize:
        return QStringLiteral("初期化しています...");
    case S::bsScanFile:
        return QStringLiteral("TarvisolPadの準備をしています...");
    case S::bsListupSource:
        return QStringLiteral("バックアップ内容を確認中しています...");
    case S::bsCheckDest:
        return QStringLiteral("バックアップ先を確認しています...");
    case S::bsTrancefer:
        return QStringLiteral("データをバックアップしています...");
    case S::bsComplete:
        return QStringLiteral("完了処理をしています...");
    case S::bsFinalize:
        return QStringLiteral("クリーンアップをしています...");
    }
    // A state without a case gives an empty text, and BackupReport then shows KeepCableText alone.
    return QString();
}

// Neighbouring states may share a text: rsLockPad and rsScanFile both read as preparing the
// tablet, so the title stays the same while the state moves on.
QString RestoreStateText(TRestoreThread::TRestoreState AState) {
    using S = TRestoreThread::TRestoreState;
    switch (AState) {
    case S::rsInitialize:
        return QStringLiteral("初期化しています...");
    case S::rsLockPad:
    case S::rsScanFile:
        return QStringLiteral("TarvisolPadの準備をしています...");
    case S::rsLockStation:
        return QStringLiteral("Tarvisolドライブの準備をしています...");
    case S::rsListupSource:
        return QStringLiteral("復元内容を確認しています...");
    case S::rsCheckSource:
        return QStringLiteral("復元データを検証しています...");
    case S::rsDeletePadData:
        return QStringLiteral("TarvisolPadのデータを削除しています...");
    case S::rsTrancefer:
        return QStringLiteral("データを復元しています...");
    case S::rsRestartPad:
        return QStringLiteral("TarvisolPadを再起動しています...");
    case S::rsComplete:
        return QStringLiteral("完了処理をしています...");
    case S::rsFinalize:
        return QStringLiteral("クリーンアップをしています...");
    }
    return QString();
}

namespace {
// The pad and station texts serve both BackupFailureMessage and RestoreFailureMessage, so a change
// here shows in both.
const QString PadBusyText =
    QStringLiteral("TarvisolPadが作業中です。\r\nTarvisolPadの作業が完了してから再度実行してください。");
const QString PadNotWorkText =
    QStringLiteral("TarvisolPadの応答がありません。\r\nTarvisolPadの接続を確認して再度実行してください。");
const QString StationLockedText =
    QStringLiteral("Tarvisolドライブがロックされています。\r\n他のPCで作業中でないか確認してください。");
const QString StationLockErrorText = QStringLiteral(
    "Tarvisolドライブのロックに失敗しました。\r\nネットワーク環境を確認して再度実行してください。");
// Begins with its own line break because it is appended to a finished sentence.
const QString OtherDataText = QStringLiteral("\r\n別のデータを選択して再度実行してください。");
} // namespace

// The thread's message is added in parentheses after a blank line, whatever the error type. A type
// without a case leaves the first part empty, and the thread's message is then the only
// explanation shown.
QString BackupFailureMessage(TBackupThread::TBackupErrorType AType, const QString& AThreadMessage) {
    using E = TBackupThread::TBackupErrorType;
    QString text;
    switch (AType) {
    case E::betPadBussy:
        text = PadBusyText;
        break;
    case E::betPadNotWork:
        text = PadNotWorkText;
        break;
    case E::betStationNotFound:
        text = QStringLiteral(
            "Tarvisolドライブに接続できません。\r\nネットワーク環境を確認して再度実行してください。");
        break;
    case E::betDiskSizeError:
        text = QStringLiteral("Tarvisolドライブの空容量が不足しています。");
        break;
    case E::betStationLocked:
        text = StationLockedText;
        break;
    case E::betStationLockError:
        text = StationLockErrorText;
        break;
    case E::betCreateDirError:
        text = QStringLiteral(
            "バックアップ先のディレクトリの作成に失敗しました。\r\nネットワーク環境を確認して再度実行"
            "してください。");
        break;
    case E::betFileImportError:
        text = QStringLiteral(
            "TarvisolPadからのデータの取得に失敗しました\r\nTarvisolPadの接続を確認して再度実行して"
            "ください。");
        break;
    case E::betFileExportError:
        text = QStringLiteral(
            "Tarvisolドライブへのデータの転送に失敗しました。\r\nネットワーク環境を確認して再度実行"
            "してください。");
        break;
    default:
        break;
    }
    return text + QStringLiteral("\r\n\r\n(") + AThreadMessage + QStringLiteral(")");
}

// Unlike the backup variant, this one shows the thread's message only for types without a case;
// the listed ones have a text that stands by itself. AUpdateButton is purely an output: it is
// reset first, whatever the caller passed, and becomes true for retNewVersionData alone, where
// updating the tablet is the remedy.
QString RestoreFailureMessage(TRestoreThread::TRestoreErrorType AType, const QString& AThreadMessage,
                              bool& AUpdateButton) {
    using E = TRestoreThread::TRestoreErrorType;
    AUpdateButton = false;
    switch (AType) {
    case E::retPadBussy:
        return PadBusyText;
    case E::retPadNotWork:
        return PadNotWorkText;
    case E::retStationLocked:
        return StationLockedText;
    case E::retStationLockError:
        return StationLockErrorText;
    case E::retCompleteNotFound:
        return QStringLiteral("選択したデータはバックアップ処理が未完了です。") + OtherDataText;
    case E::retCompleteError:
    case E::retFileSizeError:
        return QStringLiteral("選択したデータは不正なデータです。") + OtherDataText;
    case E::retNewVersionData:
        AUpdateButton = true;
        return QStringLiteral(
            "復元しようとしているデータは、新しいバージョンで作成されたバックアップデータです。\r\n"
            "お使いのTarvisolPadを最新版にアップデートして、再度実行してください。");
    case E::retNoFiles:
        return QStringLiteral("選択したデータには復元するデータが含まれていません。") + OtherDataText;
    case E::retNotExists:
        return QStringLiteral("選択したデータは不完全なデータです。") + OtherDataText;
    case E::retTempDirError:
        return QStringLiteral(
            "作業用ディレクトリの作成に失敗しました。\r\nTarvisolコネクトのインストールが正常に完了"
            "しているか確認してください。");
    case E::retTranceferFile:
        return QStringLiteral(
            "ファイルの復元に失敗しました。\r\nTarvisolPadとの接続と、ネットワーク環境を確認してください。");
    case E::retFinalizeDirectory:
        return QStringLiteral(
            "復元のクリーンアップに失敗しました。\r\nTarvisolPadとの接続を確認してから再度実行して"
            "ください。");
    default:
        return QStringLiteral(
                   "データの復元に失敗しました。\r\nTarvisolPadとの接続と、ネットワーク環境を確認してくださ"
                   "い。\r\n\r\n") +
               AThreadMessage;
    }
}

// Takes the last part of a path with either kind of slash: "\\st\data\A1\" first loses its
// trailing slash and then gives "A1". A path made only of slashes gives an empty name.
QString FolderName(const QString& ADirectoryPath) {
    QString path = ADirectoryPath;
    while (path.endsWith(u'\\') || path.endsWith(u'/'))
        path.chop(1);
    // Both searches answer -1 for a path without a slash; mid(0) then returns the whole of it.
    const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return path.mid(cut + 1);
}

QString BackupConfirmText(const QString& AStationName) {
    return Format(u"TarvisolPadのデータをバックアップします。\r\nバックアップ先 : %s\r\nよろしいですか？",
                  {AStationName});
}

// The two texts differ in one point: for a pad 3 the folder name stands without the label in front
// of it. Only the folder name is shown, not the full path.
QString RestoreConfirmText(bool AIsPad3, const QString& ADirectoryPath) {
    return AIsPad3 ? Format(u"TarvisolPadにデータを復元します。\r\n%s\r\nよろしいですか？",
                            {FolderName(ADirectoryPath)})
                   : Format(u"TarvisolPadにデータを復元します。\r\n復元データ : %s\r\nよろしいですか？",
                            {FolderName(ADirectoryPath)});
}

// The values fill the placeholders in order: station, time, serial. A reworded text has to keep
// that order.
QString BackupFinishedText(const QString& AStationName, double ABackupTime, const QString& AUseSerial) {
    return Format(u"Tarvisolドライブ（%s）に\r\n%s (%s)を\r\nバックアップしました。",
                  {AStationName, BackupPages::BackupTimeText(ABackupTime), AUseSerial});
}

QString RestoreFinishedText(const QString& ADirectoryPath) {
    return Format(u"TarvisolPadにデータを復元しました。\r\n(%s)", {FolderName(ADirectoryPath)});
}

} // namespace BackupWizard

using namespace BackupWizard;

// The first mode waits for an idle moment, because the maker sets the device and tablet values
// only after construction and the pages and workers depend on them.
TBackupForm::TBackupForm(QWidget* parent) : TBaseForm(parent), FIdle(new TApplicationEvents(this)) {
    setWindowFlag(Qt::Window);
    FormCreate();
    FIdle->OnIdle = [this](QObject*, bool&) {
        // The handler removes itself, otherwise each later idle moment would send the wizard back
        // to the choice of action.
        FIdle->OnIdle = {};
        SetMode(TMainMode::mmSelectAction);
    };
}

TBackupForm::~TBackupForm() {
    // Threads still running are let go (they belong to this form) and end on their own.
    if (TBackupThread* thread = FBackupThread)
        thread->Abandon();
    if (TRestoreThread* thread = FRestoreThread)
        thread->Abandon();
}

// Model and serial are emptied before the read, so a failed read can't leave those of a former
// device behind. The failure is logged and not passed on, and the wizard still opens.
void TBackupForm::SetDevicePnpId(const QString& Value) {
    FDevicePnpId = Value;
    FDeviceModel.clear();
    FDeviceSerial.clear();
    try {
        TWPDStorage::GetModelAndSerial(Value, FDeviceModel, FDeviceSerial);
    } catch (const std::exception& e) {
        // A device that is gone shows when the wizard's work starts.
        AddErrorLog(QStringLiteral("TBackupForm.SetDevicePnpId"), e);
    }
}

// Worked out anew at each call from the current device and app values. Both workers and the
// finished text take the serial from here, so the text names the one the backup was made under.
QString TBackupForm::UseSerial() const {
    return UseSerialFor(FDeviceModel, FDeviceSerial, FPadSerial);
}

// Maps a mode to the member function that SetMode runs on entering it. Null means there is nothing
// to run, as for mmNone.
TBackupForm::TEnterWork TBackupForm::EnterWork(TMainMode AMode) {
    switch (AMode) {
    case TMainMode::mmSelectAction:
        return &TBackupForm::EnterSelectAction;
    case TMainMode::mmSelectStation:
        return &TBackupForm::EnterSelectStation;
    case TMainMode::mmSelectData:
        return &TBackupForm::EnterSelectData;
    case TMainMode::mmBackup:
        return &TBackupForm::EnterBackup;
    case TMainMode::mmRestore:
        return &TBackupForm::EnterRestore;
    case TMainMode::mmDeviceError:
        return &TBackupForm::EnterDeviceError;
    case TMainMode::mmAborted:
        return &TBackupForm::EnterAborted;
    case TMainMode::mmFailed:
        return &TBackupForm::EnterFailed;
    case TMainMode::mmFinished:
        return &TBackupForm::EnterFinished;
    case TMainMode::mmNone:
        break;
    }
    return nullptr;
}

// The order of steps matters. FMode changes first, so the mode checks in page and dialog callbacks
// already reject answers meant for the former mode. The old page goes before the entry work, since
// Place would overwrite its pointer without deleting it. Title and buttons are set from the table
// before the entry work, which may then adjust them. Asking for the current mode does nothing, so
// a mode can't be restarted this way.
void TBackupForm::SetMode(TMainMode AMode) {
    if (AMode == FMode)
        return;
    FMode = AMode;
    FMainPage.Free();
    const TModeRow& row = ModeRow(AMode);
    WizardModes::ShowTitle(*this, row.Title, row.Alert);
    SetBtnBackEnabled(row.Back);
    // WhenActionChosen matters on the way back: with batBackup already chosen, mmSelectAction
    // opens with Next enabled, while on the first visit batNone keeps it off.
    SetBtnNextEnabled(row.Next == TNextRule::On ||
                      (row.Next == TNextRule::WhenActionChosen && FActionType != TBackupActionType::batNone));
    const bool entered = WizardModes::EnterMode(QStringLiteral("TBackupForm.SetMode"), [this, AMode] {
        if (const TEnterWork work = EnterWork(AMode))
            (this->*work)();
    });
    if (!entered) {
        // This can't loop: if entering mmDeviceError itself fails, FMode already has that value
        // and the nested call returns at once.
        SetMode(TMainMode::mmDeviceError);
        return;
    }
    BringCommandDialogToFront();
}

void TBackupForm::resizeEvent(QResizeEvent* event) {
    TBaseForm::resizeEvent(event);
    // Modes that place no page, such as mmBackup, leave the slot empty, and Fit then does nothing.
    FMainPage.Fit(PageRect());
}

// The earlier choice is kept and shown again, in step with the Next button that SetMode has just
// set from the same FActionType.
void TBackupForm::EnterSelectAction() {
    auto* page = new TSelectActionFrame(this);
    page->SetBackupActionType(FActionType);
    page->SetOnSelect([this, page](QObject* Sender, TBackupActionType bat) {
        // A report counts only from the page now in the slot and only in this mode, so a late one
        // from a replaced page can't change the choice. The other selection pages use the same
        // check.
        if (Sender != FMainPage.Page() || Sender != page || FMode != TMainMode::mmSelectAction)
            return;
        FActionType = bat;
        SetBtnNextEnabled(bat != TBackupActionType::batNone);
    });
    FMainPage.Place(page, PageRect());
}

void TBackupForm::EnterSelectStation() {
    // Each entry starts without a station, also when coming Back from mmSelectData. This matches
    // the table, where Next is off until the page reports a name.
    FStationName.clear();
    auto* page = new TSelectStationFrame(this);
    page->SetOnSelect([this, page](QObject* Sender, const QString& AStationName) {
        if (Sender != FMainPage.Page() || Sender != page || FMode != TMainMode::mmSelectStation)
            return;
        FStationName = AStationName;
        SetBtnNextEnabled(!AStationName.isEmpty());
    });
    FMainPage.Place(page, PageRect());
}

void TBackupForm::EnterSelectData() {
    // A directory chosen earlier may belong to another station, so it is dropped on each entry;
    // NextMove relies on the empty value.
    FRestoreDirectory.clear();
    auto* page = new TSelectRestoreDataFrame(this);
    page->SetIsPad3(FIsPad3);
    page->SetOnSelect([this, page](QObject* Sender, const QString& ADirectoryPath) {
        if (Sender != FMainPage.Page() || Sender != page || FMode != TMainMode::mmSelectData)
            return;
        FRestoreDirectory = ADirectoryPath;
        SetBtnNextEnabled(!ADirectoryPath.isEmpty());
    });
    FMainPage.Place(page, PageRect());
    // Comes after Place on purpose: a selection reported while the page is not yet in the slot
    // would fail the sender check above and be lost.
    page->SetStationName(FStationName);
}

// Places no page: the progress screen opens with the thread's ctStarted report. EnterRestore works
// the same way with rctStarted.
void TBackupForm::EnterBackup() {
    StartBackup();
}

void TBackupForm::EnterRestore() {
    StartRestore();
}

// The result of the dialog is not looked at: however it is answered, the wizard closes.
void TBackupForm::EnterDeviceError() {
    ShowDisConnectForm(this, [this](QObject*, TConfirmDisConnectResult) { CloseWizard(); });
}

// Title and buttons from the table are enough here: Next is off and Back closes the wizard.
void TBackupForm::EnterAborted() {}

// Expects FErrorMessage, and FShowUpdateButton where it applies, to be set before
// SetMode(mmFailed) is called.
void TBackupForm::EnterFailed() {
    auto* page = new TAbortedFrame(this);
    page->SetText(FErrorMessage);
    if (FShowUpdateButton) {
        // Used up at once, so a later failure doesn't inherit the update button; the backup path
        // never resets this flag itself.
        FShowUpdateButton = false;
        page->PBUpdate->OnClick = [this] {
            // Set before closing, so that whatever the close sets off already finds it.
            FNeedUpdateCheck = true;
            CloseWizard();
        };
        page->PBUpdate->show();
    }
    FMainPage.Place(page, PageRect());
}

void TBackupForm::EnterFinished() {
    auto* page = new TBackupFinishedFrame(this);
    page->SetText(FFinishedMessage);
    FMainPage.Place(page, PageRect());
}

void TBackupForm::CloseWizard() {
    close();
}

// Only Close and Go are acted on; Back has no step that asks a question first.
void TBackupForm::BackClicked(QObject*) {
    const TMove move = BackMove(FMode);
    if (move.Step == TStep::Close)
        CloseWizard();
    else if (move.Step == TStep::Go)
        SetMode(move.Target);
}

void TBackupForm::NextClicked(QObject*) {
    const TMove move = NextMove(FMode, FActionType, FRestoreDirectory);
    switch (move.Step) {
    case TStep::Stay:
        break;
    case TStep::Close:
        CloseWizard();
        break;
    case TStep::Go:
        SetMode(move.Target);
        break;
    case TStep::AskBackup:
        // The answer arrives in a callback, by which time the form may have left the mode. The
        // mode is therefore checked again, and the backup starts only from mmSelectStation.
        ShowConfirmDialog(this, BackupConfirmText(FStationName), false, 0, [this](QObject*, bool ret) {
            if (ret && FMode == TMainMode::mmSelectStation)
                SetMode(TMainMode::mmBackup);
        });
        break;
    case TStep::AskRestore:
        // A restore needs two confirmations: the first names the data, the second shows
        // RestoreWarningText. The mode is checked after each, and a "no" to either leaves the
        // selection page as it was.
        ShowConfirmDialog(
            this, RestoreConfirmText(FIsPad3, FRestoreDirectory), false, 0, [this](QObject*, bool ret) {
                if (!ret || FMode != TMainMode::mmSelectData)
                    return;
                ShowConfirmDialog(this, RestoreWarningText, false, 0, [this](QObject*, bool ret2) {
                    if (ret2 && FMode == TMainMode::mmSelectData)
                        SetMode(TMainMode::mmRestore);
                });
            });
        break;
    }
}

// The function given to StartWorker returns the thread fully set up, callback included.
// FStationName still holds the choice here, because it is cleared on entering mmSelectStation and
// not on leaving it.
void TBackupForm::StartBackup() {
    StartWorker(FBackupThread, [this] {
        auto* thread = new TBackupThread(this);
        thread->SetDevicePnpId(FDevicePnpId);
        thread->SetDeviceSerial(UseSerial());
        thread->SetDeviceModel(FDeviceModel);
        thread->SetStationName(FStationName);
        thread->SetIsPad3(FIsPad3);
        thread->SetVersionCode(FPadVersionCode);
        thread->SetCallback([this](TBackupThread* ASender, TBackupThread::TCallbackType AType,
                                   TBackupThread::TBackupState AState,
                                   int32_t AProgress) { BackupReport(ASender, AType, AState, AProgress); });
        return thread;
    }, {true, TWorkerEnd::weLastReport});
}

// Differs from StartBackup in its inputs: the chosen directory is handed over as the source, and
// the device model is not passed on.
void TBackupForm::StartRestore() {
    StartWorker(FRestoreThread, [this] {
        auto* thread = new TRestoreThread(this);
        thread->SetDevicePnpId(FDevicePnpId);
        thread->SetDeviceSerial(UseSerial());
        thread->SetStationName(FStationName);
        thread->SetIspad3(FIsPad3);
        thread->SetVersionCode(FPadVersionCode);
        thread->SetRestoreDirPath(FRestoreDirectory);
        thread->SetCallback([this](TRestoreThread* ASender, TRestoreThread::TCallbackType AType,
                                   TRestoreThread::TRestoreState AState,
                                   int32_t AProgress) { RestoreReport(ASender, AType, AState, AProgress); });
        return thread;
    }, {true, TWorkerEnd::weLastReport});
}

// Turns the thread's reports into screens and modes. It works on widgets, so it has to run on the
// GUI thread. A report from a thread other than the current FBackupThread is dropped, so a former
// worker can't move the form.
void TBackupForm::BackupReport(TBackupThread* ASender, TBackupThread::TCallbackType AType,
                               TBackupThread::TBackupState AState, int32_t AProgress) {
    if (ASender != FBackupThread)
        return;
    using T = TBackupThread::TCallbackType;
    switch (AType) {
    case T::ctStarted:
        ShowProgressScreen(QStringLiteral("バックアップを開始しています...") + KeepCableText);
        break;
    case T::ctInterim:
        SetProgressPercentAndTitle(AProgress, BackupStateText(AState) + KeepCableText);
        break;
    case T::ctFinished:
        HideProgressScreen();
        // Time and text are stored before SetMode, because EnterFinished reads FFinishedMessage as
        // soon as the mode is entered.
        FBackupTime = ASender->BackupDateTime();
        FFinishedMessage = BackupFinishedText(FStationName, FBackupTime, UseSerial());
        MarkTransferSucceeded();
        SetMode(TMainMode::mmFinished);
        break;
    case T::ctAborted:
        HideProgressScreen();
        SetMode(TMainMode::mmAborted);
        break;
    case T::ctFailed:
        HideProgressScreen();
        // The error is read from the thread while handling its report, and stored before mmFailed
        // builds its page from it.
        FErrorMessage = BackupFailureMessage(ASender->ErrorType(), ASender->ErrorMessage());
        SetMode(TMainMode::mmFailed);
        break;
    }
}

// The counterpart of BackupReport, with the same check of the sender. A failure also carries over
// whether the page should offer the update button.
void TBackupForm::RestoreReport(TRestoreThread* ASender, TRestoreThread::TCallbackType AType,
                                TRestoreThread::TRestoreState AState, int32_t AProgress) {
    if (ASender != FRestoreThread)
        return;
    using T = TRestoreThread::TCallbackType;
    switch (AType) {
    case T::rctStarted:
        ShowProgressScreen(QStringLiteral("復元を開始しています...") + KeepCableText);
        break;
    case T::rctInterim:
        SetProgressPercentAndTitle(AProgress, RestoreStateText(AState) + KeepCableText);
        break;
    case T::rctFinished:
        HideProgressScreen();
        FFinishedMessage = RestoreFinishedText(FRestoreDirectory);
        MarkTransferSucceeded();
        SetMode(TMainMode::mmFinished);
        break;
    case T::rctAborted:
        HideProgressScreen();
        SetMode(TMainMode::mmAborted);
        break;
    case T::rctFailed: {
        HideProgressScreen();
        bool update = false;
        FErrorMessage = RestoreFailureMessage(ASender->ErrorType(), ASender->ErrorMessage(), update);
        // Has to come before SetMode, since EnterFailed reads the flag while building the page.
        FShowUpdateButton = update;
        SetMode(TMainMode::mmFailed);
        break;
    }
    }
}

// Stores a function that builds the wizard for the given owner; no form is created until it is
// called. The values are set before the form is handed over, ahead of the idle moment that enters
// the first mode.
void InstallBackupFormMaker() {
    FirstMenuWizards::BackupForm = [](QWidget* AOwner, const TBackupWizardInputs& AInputs) {
        auto form = std::make_unique<TBackupForm>(AOwner);
        form->SetDevicePnpId(AInputs.DevicePnpId);
        form->SetIsPad3(AInputs.IsPad3);
        form->SetPadVersionText(AInputs.PadVersionText);
        form->SetPadVersionCode(AInputs.PadVersionCode);
        form->SetPadSerial(AInputs.PadSerial);
        // Taken before the move, which leaves form empty. The function below uses this plain
        // pointer, so it may be called only while the wizard in the returned TFirstMenuWizard
        // still exists.
        TBackupForm* backup = form.get();
        return TFirstMenuWizard{std::move(form), {}, [backup] { return backup->NeedUpdateCheck(); }};
    };
}
