/*
 * Runs the start-up work for the tablet as a walk through modes, then lets the user pick one of
 * four tiles and open its wizard with Next. The first idle moment of the visible window starts an
 * environment check, whose end enters the walk; from there Work routines, dialog answers and
 * worker ends call SetMainMode until mmReady. FPadVersionInfo, FConnected and FUpdaterInfo carry
 * what one step learned to the next. Worker handlers compare their thread with the slot of the
 * running one and ignore late calls. Boot commands wait until the window is ready and idle.
 */
#include "ui/UnitFirstMenu.h"

#include "ui/UnitAppEnvironmentChecker.h"
#include "ui/UnitApplicationEvents.h"
#include "ui/UnitConfirmApkUpdateWebForm.h"
#include "ui/UnitConfirmUpdateForm.h"
#include "ui/UnitDisConnect.h"
#include "ui/UnitPadUpdateSender.h"
#include "ui/UnitSkinResources.h"
#include "ui/UnitUiSettings.h"
#include "ui/UnitWizardRun.h"

#include "album/UnitOstra18Utils.h"
#include "foundation/UnitAnalytics.h"
#include "foundation/UnitAppConfig.h"
#include "foundation/UnitBootParams.h"
#include "foundation/UnitBootUtils.h"
#include "foundation/UnitCopyDataUtils.h"
#include "kokuban_export/UnitKokubanExporter.h"
#include "padlink/UnitApkDownloader.h"
#include "padlink/UnitFirmwareUpdater.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitPadVersionInfo.h"
#include "padlink/UnitTarvStationPad.h"
#include "padlink/UnitUpdateWaiter.h"
#include "padlink/UnitUpdaterInfo.h"

#include "FileFunctions/UnitFileFunctions.h"
#include "Log/UnitCorvelLogFile.h"
#include "VersionInfo/UnitVersionInfo.h"
#include "WPD/WPDStorage.h"
#include "platform/CommandLine.h"
#include "platform/PortableDevice.h"
#include "platform/SysUtils.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

const QString TFirstMenuForm::WindowClassName = QStringLiteral("TFirstMenuForm");

namespace {

constexpr QSize ClientSize(1008, 661);
const QString LogCategory = QStringLiteral("TFirstMenuForm");
const QString UpdaterProgramName = QStringLiteral("AuthModuleUpdater");
constexpr int PanelFontPixels = 21;
constexpr int TileTop = 32;
constexpr int TileTitleTop = 220;
constexpr int TileDescriptionTop = 270;
constexpr int TileTitlePoints = 16;
constexpr int TileDescriptionPoints = 10;
constexpr int UpdaterWaitStepMs = 100;
constexpr int UpdaterStartLimitMs = 30000;
// TTile values index FTiles directly, so a new tile needs this count, the enum and the table in
// the constructor changed together.
constexpr int TileCount = 4;

// The string lives inside the function, so it is built on first use, and the returned reference
// lets SetUpdaterProgramPathForTesting write it. An empty path means no override.
QString& UpdaterProgramPathOverride() {
    static QString path;
    return path;
}

} // namespace

// What one tile needs: its paint box, the resource names and the pictures loaded from them, the
// texts drawn over the picture and the button states. The pictures come and go with the skin while
// the names stay, so LoadSkin can load them again after FreeSkin.
struct TFirstMenuForm::TTileParts {
    TPaintBox* Box = nullptr;
    QString NormalName, SelectedName, DisabledName;
    QString Title, Description;
    QImage Normal, Selected, Disabled;
    TBtnStates States;
};

// One step of the walk. With a null Work, entering the mode only logs it and sets its title if
// there is one, so the walk rests there until something else calls SetMainMode.
struct TFirstMenuForm::TModeRow {
    TMainMode Mode;
    QString Title; // empty: the title stays
    bool Alert;
    TMainMode OnFailure; // where the walk goes after an error was shown
    void (TFirstMenuForm::*Work)();
};

// The rows are looked up by the number of the mode, so they have to stand in the order of the
// enum. The assertion below checks only how many there are: two swapped rows would still compile
// and run the wrong work.
const TFirstMenuForm::TModeRow& TFirstMenuForm::ModeRow(TMainMode AMode) {
    using M = TMainMode;
    using namespace FirstMenuText;
    static const TModeRow Rows[] = {
        {M::mmInit, {}, false, M::mmReady, nullptr},
        {M::mmCheckDevice, Connecting, false, M::mmDeviceError, &TFirstMenuForm::DoCheckDevice},
        {M::mmDeviceError, NotConnected, true, M::mmReady, &TFirstMenuForm::DoDeviceError},
        {M::mmNotSupported, NotSupported, true, M::mmReady, &TFirstMenuForm::DoNotSupported},
        {M::mmCheckUpdater, CheckingUpdate, false, M::mmPadVersionCheck, &TFirstMenuForm::DoCheckUpdater},
        {M::mmPadVersionCheck, {}, false, M::mmCheckFirmware, &TFirstMenuForm::DoPadVersionCheck},
        {M::mmDownloadUpdater, Downloading, false, M::mmCheckJacicDll, &TFirstMenuForm::DoDownloadUpdater},
        {M::mmSendApps, SendingApps, false, M::mmSendTmpls, &TFirstMenuForm::DoSendApps},
        {M::mmSendTmpls, SendingTmpls, false, M::mmCheckFirmware, &TFirstMenuForm::DoSendTmpls},
        {M::mmReboot, {}, false, M::mmReady, nullptr},
        {M::mmCheckFirmware, CheckingFirmware, false, M::mmCheckJacicDll, &TFirstMenuForm::DoCheckFirmware},
        {M::mmCheckJacicDll, CheckingJacicDll, false, M::mmReady, &TFirstMenuForm::DoCheckJacicDll},
        {M::mmAuthModuleUpdater, RunningAuthModuleUpdater, false, M::mmReady,
         &TFirstMenuForm::DoAuthModuleUpdater},
        {M::mmReady, {}, false, M::mmReady, &TFirstMenuForm::DoReady},
    };
    static_assert(std::size(Rows) == size_t(M::mmReady) + 1);
    return Rows[size_t(AMode)];
}

TFirstMenuForm::TFirstMenuForm(QWidget* parent)
    : TBaseForm(parent), PanelBase(new QWidget(this)), PBKokuban(new TPaintBox(PanelBase)),
      PBDaichou(new TPaintBox(PanelBase)), PBPdf(new TPaintBox(PanelBase)),
      PBBackup(new TPaintBox(PanelBase)), FTiles(new TTileParts[TileCount]) {
    using namespace FirstMenuText;
    const struct {
        TTile Tile;
        TPaintBox* Box;
        const char* Name;
        QString Title, Description;
    } tiles[] = {
        {TTile::Kokuban, PBKokuban, "KOKUBAN", AppTitleKokuban, DescKokuban},
        {TTile::Daichou, PBDaichou, "DAICHOU", AppTitleDaichou, DescDaichou},
        {TTile::Pdf, PBPdf, "PDF", AppTitlePdf, DescPdf},
        {TTile::Backup, PBBackup, "BACKUP", AppTitleBackup, DescBackup},
    };
    PanelBase->setFont(UiFontPx(PanelFontPixels));
    PanelBase->setAttribute(Qt::WA_TranslucentBackground);
    for (const auto& t : tiles) {
        TTileParts& parts = Tile(t.Tile);
        parts.Box = t.Box;
        // LoadSkin finds the pictures by these names, so they have to be set before a skin is
        // loaded: KOKUBAN gives KOKUBAN_N, KOKUBAN_S and KOKUBAN_D.
        const QString base = QString::fromLatin1(t.Name);
        parts.NormalName = base + QStringLiteral("_N");
        parts.SelectedName = base + QStringLiteral("_S");
        parts.DisabledName = base + QStringLiteral("_D");
        parts.Title = t.Title;
        parts.Description = t.Description;
        t.Box->setCursor(Qt::PointingHandCursor);
        BindButtonStates(t.Box, parts.States);
        // The handlers outlive the local table, so they take the tile by value and not through t.
        const TTile tile = t.Tile;
        t.Box->OnClick = [this, tile] { TileClicked(tile); };
        t.Box->OnPaint = [this, tile](QPainter& p) { PaintTile(p, tile); };
    }
    // Sets the window title, which the bus window is made with further down, so it has to run
    // before that.
    FormCreate();
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The window has one size.
    resize(ClientSize);
    setMaximumSize(ClientSize);
    winId(); // the window exists from here on, as others find it
    // windowHandle() is null until the native window exists, so this part has to follow winId().
    // When the registration fails, that is only logged and the start goes on.
    FBusWindow = std::make_unique<TBusWindow>(WindowClassName, windowTitle());
    FBusWindow->SetWindow(windowHandle());
    FBusWindow->SetHandler([this](const TWindowMessage& m) { return HandleMessage(m); });
    if (!FBusWindow->Register())
        AddLog(LogCategory, QStringLiteral("The window could not be registered for other programs."));
    FApplicationEvents = new TApplicationEvents(this);
    FApplicationEvents->OnIdle = [this](QObject* sender, bool& done) { ApplicationIdle(sender, done); };
}

// FApplicationEvents is a child object and is deleted only after this destructor has run, so its
// idle handler is taken away first; otherwise an idle call could reach a window that is partly
// gone. The workers are let go while the members their handlers read still exist.
TFirstMenuForm::~TFirstMenuForm() {
    if (FApplicationEvents)
        FApplicationEvents->OnIdle = {};
    ReleaseWorkers();
}

void TFirstMenuForm::ReleaseWorkers() {
    LetWorkerGo(FEnvironmentChecker);
    LetWorkerGo(FApkDownloader);
    LetWorkerGo(FUpdateWaiter);
    LetWorkerGo(FFirmUpdater);
    LetWorkerGo(FOstra18Searcher);
}

void TFirstMenuForm::FormCreate() {
    TBaseForm::FormCreate();
    setWindowTitle(QApplication::applicationDisplayName());
    SetVersionText(GetFileVersionInfoValue(ApplicationExeName(), TVersionInfoKey::FileVersion));
    SetTitle(QString());
    SetBtnBackEnabled(false);
    SetBtnNextEnabled(false);
    SetNeedOptionBtn(true);
}

TFirstMenuForm::TTileParts& TFirstMenuForm::Tile(TTile ATile) {
    return FTiles[size_t(ATile)];
}

const TFirstMenuForm::TTileParts& TFirstMenuForm::Tile(TTile ATile) const {
    return FTiles[size_t(ATile)];
}

TPaintBox* TFirstMenuForm::TileBox(TTile ATile) const {
    return Tile(ATile).Box;
}

const TBtnStates& TFirstMenuForm::TileStates(TTile ATile) const {
    return Tile(ATile).States;
}

// Gives each box the size of its normal picture, which LayoutControls then uses to centre it.
// While FTiles is not made yet, only the base part runs.
void TFirstMenuForm::LoadSkin() {
    TBaseForm::LoadSkin();
    if (!FTiles)
        return;
    for (int i = 0; i < TileCount; ++i) {
        TTileParts& parts = FTiles[size_t(i)];
        parts.Normal = LoadBitmapResource(parts.NormalName);
        parts.Selected = LoadBitmapResource(parts.SelectedName);
        parts.Disabled = LoadBitmapResource(parts.DisabledName);
        parts.Box->resize(parts.Normal.size());
    }
}

void TFirstMenuForm::FreeSkin() {
    for (int i = 0; FTiles && i < TileCount; ++i)
        FTiles[size_t(i)].Normal = FTiles[size_t(i)].Selected = FTiles[size_t(i)].Disabled = QImage();
    TBaseForm::FreeSkin();
}

void TFirstMenuForm::LayoutControls() {
    TBaseForm::LayoutControls();
    if (!PanelBase || !FTiles)
        return;
    PanelBase->setGeometry(PageRect());
    const int quarter = PanelBase->width() / TileCount;
    for (int k = 0; k < TileCount; ++k) {
        TPaintBox* box = FTiles[size_t(k)].Box;
        // Centres box k in its quarter of the panel. With a panel 1008 wide, a quarter is 252; for
        // k = 1 and a box 200 wide the left edge is (252 * 3 - 200) / 2 = 278, so the box's middle
        // is at 378, the middle of the second quarter.
        box->move((quarter * (2 * k + 1) - box->width()) / 2, TileTop);
    }
}

bool TFirstMenuForm::TileSelected(TTile ATile) const {
    return Tile(ATile).States.Contains(TBtnState::bsSelected);
}

// The tiles work like radio buttons: the choice is cleared on all of them before the clicked one
// takes it, so at most one is selected. A click on the selected tile changes nothing, and Next
// becomes available with the first choice.
void TFirstMenuForm::TileClicked(TTile ATile) {
    // The tiles choose a wizard only in the ready state with a tablet.
    if (!FConnected || FMainMode != TMainMode::mmReady || TileSelected(ATile))
        return;
    for (int i = 0; i < TileCount; ++i) {
        FTiles[size_t(i)].States.Exclude(TBtnState::bsSelected);
        FTiles[size_t(i)].Box->update();
    }
    Tile(ATile).States.Include(TBtnState::bsSelected);
    SetBtnNextEnabled(true);
}

// Without a tablet only the disabled picture is drawn, with no title or description. Otherwise the
// picture and both texts move together by one pixel while the button is down, and the description
// gets the height left below its top edge.
void TFirstMenuForm::PaintTile(QPainter& APainter, TTile ATile) {
    const TTileParts& parts = Tile(ATile);
    if (!FConnected) {
        APainter.drawImage(0, 0, parts.Disabled);
        return;
    }
    const int shift = parts.States.Contains(TBtnState::bsDown) ? 1 : 0;
    APainter.drawImage(shift, shift,
                       parts.States.Contains(TBtnState::bsSelected) ? parts.Selected : parts.Normal);
    APainter.setPen(Qt::white);
    APainter.setBrush(Qt::NoBrush);
    const int width = parts.Box->width();
    APainter.setFont(UiFontPt(TileTitlePoints));
    APainter.drawText(QRect(shift, TileTitleTop + shift, width, APainter.fontMetrics().height()),
                      Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, parts.Title);
    APainter.setFont(UiFontPt(TileDescriptionPoints));
    APainter.drawText(
        QRect(shift, TileDescriptionTop + shift, width, parts.Box->height() - TileDescriptionTop),
        Qt::AlignHCenter | Qt::AlignTop, DisplayText(parts.Description));
}

// Does nothing, as the code here only ever disables the Back button.
void TFirstMenuForm::BackClicked(QObject*) {}

void TFirstMenuForm::NextClicked(QObject*) {
    // The tablet may have gone or changed since the window became ready, so it is read again
    // before a wizard starts. Its id is taken first because ReadPadInfo drops FPadVersionInfo
    // before it reads.
    const QString deviceId = HeldDevicePnpId();
    ReadPadInfo(deviceId, false);
    if (!FPadVersionInfo) {
        SetMainMode(TMainMode::mmDeviceError);
        return;
    }
    if (PadIsBusy()) {
        ShowConfirmDialog(this, FirstMenuText::PadBusyAtNext, true, 0, {});
        return;
    }
    const TPadVersionInfo& pad = *FPadVersionInfo;
    if (TileSelected(TTile::Kokuban)) {
        // The tablet is asked whether it is importing only when it is a TarvisolPad2 with version
        // code 466 or higher. For the others the short-circuit leaves importing false, and
        // KokubanRefusal decides from the model and version alone; an empty answer lets the wizard
        // open.
        const bool pad2Current = pad.IsTarvisolPad2() && pad.PadVersionCode() >= 466;
        const bool importing = pad2Current && TKokubanExporter::PadIsImporting(pad.DevicePnpId());
        const QString refusal =
            FirstMenuRules::KokubanRefusal(pad.IsTarvisolPad3(), pad.PadVersionCode(), importing);
        if (!refusal.isEmpty())
            ShowConfirmDialog(this, refusal, true, 0, {});
        else
            OpenRegistKokubanForm(QString());
    } else if (TileSelected(TTile::Daichou)) {
        OpenCreateDaichouForm(QString());
    } else if (TileSelected(TTile::Pdf)) {
        OpenRegistPDFForm();
    } else if (TileSelected(TTile::Backup)) {
        OpenBackupForm();
    }
}

// Closing is not held back, even by a running worker; the destructor lets the workers go.
bool TFirstMenuForm::FormCloseQuery() {
    return true;
}

// --- wizards ---------------------------------------------------------------------------------------------

void TFirstMenuForm::RunWizard(TFirstMenuWizard AWizard, const QString& AName, bool ABackup) {
    // A wizard whose factory is not set arrives here without a form. The window is shown again and
    // the next idle moment looks for a command, just as after a wizard that ran.
    if (!AWizard.Form) {
        AddLog(LogCategory, AName + QStringLiteral(" is not available."));
        show();
        FNeedCheckCommand = true;
        return;
    }
    // The form is no longer owned by AWizard from here on. The QPointer turns null if the form is
    // deleted while the modal loop runs, so the tests of form below keep its questions from being
    // asked of a deleted form.
    QPointer<TBaseForm> form = AWizard.Form.release();
    // Set only while the wizard is up: WMCopyData passes new commands to it, and
    // CheckPendingCommand takes it as a sign that the window is busy.
    FWorkForm = form;
    const auto completed = [&] { return form && AWizard.Completed && AWizard.Completed(); };
    ShowWizardModal(this, form, completed);
    FWorkForm.clear();
    // Both answers are read before the form is given to deleteLater, since they depend on the form
    // still being there. The update question counts only for the backup wizard.
    const bool ended = completed();
    const bool needUpdateCheck = form && ABackup && AWizard.NeedUpdateCheck && AWizard.NeedUpdateCheck();
    if (form)
        form->deleteLater();
    if (ended) {
        // The window is still hidden: it closes without showing again.
        close();
        return;
    }
    show();
    FNeedCheckCommand = true;
    // ApplicationIdle starts the work only for a visible window, so show() has to come before
    // this. The mode still is the one the wizard was opened in, and the end of the new environment
    // report moves it to mmCheckDevice.
    if (needUpdateCheck) {
        // The next idle moment starts the whole start-up work again.
        FStarted = false;
        Tile(TTile::Backup).States.Exclude(TBtnState::bsSelected);
        SetBtnNextEnabled(false);
        update();
        return;
    }
    CheckTabletAfterWizard();
}

void TFirstMenuForm::CheckTabletAfterWizard() {
    // The wizard may have ended because the tablet went (its device-error
    // dialog closes it whichever button is pressed): the window says it is
    // ready only with the tablet there.
    try {
        ReadPadInfo(HeldDevicePnpId(), false);
    } catch (const std::exception& e) {
        // Wizards run outside SetMainMode's own handling of tablet errors, so these two kinds are
        // taken here as a lost tablet. Other exceptions go on to the caller.
        if (!dynamic_cast<const EWPDStorageError*>(&e) && !dynamic_cast<const EPortableDeviceError*>(&e))
            throw;
        AddErrorLog(QStringLiteral("CheckTabletAfterWizard"), e);
        // ReadPadInfo sets FConnected only after a successful read. After an exception it would
        // still hold the old value, and the test below would miss the lost tablet.
        FPadVersionInfo.reset();
        FConnected = false;
    }
    if (!FConnected)
        SetMainMode(TMainMode::mmDeviceError);
}

// ABksPath is empty when the wizard was opened by its tile, and holds the path of the boot command
// otherwise. Without tablet information nothing opens.
void TFirstMenuForm::OpenRegistKokubanForm(const QString& ABksPath) {
    if (!FPadVersionInfo)
        return;
    const TKokubanWizardInputs inputs{FPadVersionInfo->DevicePnpId(), FPadVersionInfo->IsTarvisolPad3(),
                                      FPadVersionInfo->SupportNewKokubanColor(),
                                      FPadVersionInfo->SupportNewEizen(), ABksPath};
    // An unset factory gives an empty TFirstMenuWizard, which RunWizard logs under the name passed
    // here.
    RunWizard(FirstMenuWizards::RegistKokubanForm ? FirstMenuWizards::RegistKokubanForm(this, inputs)
                                                  : TFirstMenuWizard{},
              QStringLiteral("TRegistKokubanForm"), false);
}

void TFirstMenuForm::OpenCreateDaichouForm(const QString& ABksPath) {
    if (!FPadVersionInfo)
        return;
    const TDaichouWizardInputs inputs{FPadVersionInfo->IsTarvisolPad3(), FPadVersionInfo->DevicePnpId(),
                                      ABksPath};
    RunWizard(FirstMenuWizards::CreateDaichouForm ? FirstMenuWizards::CreateDaichouForm(this, inputs)
                                                  : TFirstMenuWizard{},
              QStringLiteral("TCreateDaichouForm"), false);
}

void TFirstMenuForm::OpenRegistPDFForm() {
    if (!FPadVersionInfo)
        return;
    const TPdfWizardInputs inputs{FPadVersionInfo->DevicePnpId(), FPadVersionInfo->IsTarvisolPad3()};
    RunWizard(FirstMenuWizards::RegistPDFForm ? FirstMenuWizards::RegistPDFForm(this, inputs)
                                              : TFirstMenuWizard{},
              QStringLiteral("TRegistPDFForm"), false);
}

void TFirstMenuForm::OpenBackupForm() {
    if (!FPadVersionInfo)
        return;
    // The reference is good only until RunWizard, which may read the tablet again and so replace
    // the object behind it.
    const TPadVersionInfo& pad = *FPadVersionInfo;
    const FirstMenuRules::TRefusal refusal =
        FirstMenuRules::BackupRefusal(pad.IsTarvisolPad3(), pad.PadVersionCode(), pad.DeviceModel(),
                                      pad.PadSerial(), pad.PadVersionName(), UiSettings::SupportTel());
    // A text means that the backup is refused for this tablet; it is shown at the size that came
    // with it and no wizard opens.
    if (!refusal.Text.isEmpty()) {
        ShowConfirmDialog(this, refusal.Text, true, refusal.FontSize, {});
        return;
    }
    const TBackupWizardInputs inputs{pad.DevicePnpId(), pad.IsTarvisolPad3(), pad.PadVersionName(),
                                     pad.PadVersionCode(), pad.PadSerial()};
    RunWizard(FirstMenuWizards::BackupForm ? FirstMenuWizards::BackupForm(this, inputs) : TFirstMenuWizard{},
              QStringLiteral("TBackupForm"), true);
}

// Each tablet kind has its own way to be asked. Without tablet information the answer is false, so
// callers have to test for a missing tablet themselves, as NextClicked and PadReadyForTransfer do.
bool TFirstMenuForm::PadIsBusy() {
    if (!FPadVersionInfo)
        return false;
    if (FPadVersionInfo->IsTarvisolPad3())
        return TPad3Utils::PadIsWorking(FPadVersionInfo->DevicePnpId(), true);
    return TTarvStationPadUtils::PadIsWorking(FPadVersionInfo->DevicePnpId(), false);
}

// --- boot commands and the idle moment --------------------------------------------------------------------

void TFirstMenuForm::CheckPendingCommand() {
    if (!TBootUtils::CommandPending())
        return;
    // Until the window is ready with a tablet and idle (no wizard, no worker,
    // no start-up work, which the backup wizard's update button runs again in
    // the ready mode) the command waits; the ready state looks for it again.
    const bool busy = FWorkForm || WizardModalRunning() || !FStarted || WorkLocked() || ProgressForm();
    if (!FirstMenuRules::CanTakeBootCommand(FMainMode, FPadVersionInfo != nullptr, FConnected, busy))
        return;
    QString mode, path;
    // Extracted only once the window can take it, so a command that has to wait is left pending
    // for a later look.
    if (!TBootUtils::ExtractCommand(mode, path))
        return;
    AddLog(LogCategory, Format(u"boot command %s\t%s", {mode, path}));
    // Only these two kinds open a wizard; another command is logged and nothing more happens.
    if (TBootUtils::IsCreateBlackboard(mode))
        OpenRegistKokubanForm(path);
    else if (TBootUtils::IsRegisterPhoto(mode))
        OpenCreateDaichouForm(path);
}

// Starts the start-up work once the window is visible, and after that looks for a boot command
// whenever FNeedCheckCommand asks for it. An idle moment before the window is shown changes
// nothing, so the start waits for a later one.
void TFirstMenuForm::ApplicationIdle(QObject*, bool&) {
    if (!FStarted) {
        if (!isVisible())
            return;
        // Set before the work begins, so that idle moments during it do not start it a second
        // time.
        FStarted = true;
        SendStartupAnalytics();
        StartEnvironmentReport();
    } else if (FNeedCheckCommand) {
        // Cleared before the check is queued, so one request leads to one check; a request made
        // meanwhile is kept for the next idle moment.
        FNeedCheckCommand = false;
        // Opening a wizard runs a loop of its own, which must have idle moments too.
        QTimer::singleShot(0, this, [this] { CheckPendingCommand(); });
    }
}

void TFirstMenuForm::StartEnvironmentReport() {
    // The walk begins at the report's end, as the report borrows the album
    // install in use meanwhile.
    StartWorker(FEnvironmentChecker,
                [this] {
                    ShowProgressScreen(FirstMenuText::CheckingEnvironment);
                    auto* checker = new TAppEnvironmentChecker(this);
                    checker->SetOnTerminate([this](TThread* sender) { EnvironmentCheckerTerminate(sender); });
                    return checker;
                },
                {false, TWorkerEnd::weTermination});
}

void TFirstMenuForm::EnvironmentCheckerTerminate(QObject* Sender) {
    // The slot is emptied before the walk starts, as SetMainMode may run several steps before it
    // returns. After a backup wizard asked for an update check, this is also where the walk begins
    // anew.
    if (Sender != FEnvironmentChecker)
        return;
    FEnvironmentChecker.clear();
    HideProgressScreen();
    SetMainMode(TMainMode::mmCheckDevice);
}

// A value is the answer to the sender; nullopt means that the message is not handled here. Of the
// system commands only SC_RESTORE is taken.
std::optional<int64_t> TFirstMenuForm::HandleMessage(const TWindowMessage& message) {
    switch (message.Msg) {
    case WindowMessage::WM_COPYDATA:
        WMCopyData(message);
        return 1;
    case WindowMessage::WM_SYSCOMMAND:
        if (message.WParam != WindowMessage::SC_RESTORE)
            return std::nullopt;
        showNormal();
        return 0;
    case WindowMessage::WM_CLOSE:
        close();
        return 0;
    default:
        return std::nullopt;
    }
}

// A command line handed over by a second instance.
void TFirstMenuForm::WMCopyData(const TWindowMessage& message) {
    const QString text = CopyDataText(message.CopyData);
    AddLog(LogCategory, QStringLiteral("WM_COPYDATA\t") + text);
    // An empty text leaves the stored command line as it is, though the sender still gets 1 as its
    // answer.
    if (text.isEmpty())
        return;
    TBootUtils::SetCmdLineData(text);
    // An open wizard is told at once, because the window cannot start another one over it. In the
    // other cases the next idle moment looks at the new command line.
    if (TBootUtils::CommandPending() && FWorkForm)
        FWorkForm->CommandReceived();
    else
        FNeedCheckCommand = true;
}

// --- the walk --------------------------------------------------------------------------------------------

void TFirstMenuForm::SetMainMode(TMainMode AMode) {
    // Entering the present mode again does nothing, so a step runs again only after the mode has
    // changed in between. The retry after a lost tablet works because it goes from mmDeviceError
    // back to mmCheckDevice.
    if (AMode == FMainMode)
        return;
    // Set before the work runs, because a Work routine may itself call SetMainMode and take the
    // walk several steps on before control comes back here.
    FMainMode = AMode;
    AddLog(LogCategory, QStringLiteral("SetMainMode ") + MainModeName(AMode));
    const TModeRow& row = ModeRow(AMode);
    if (!row.Title.isEmpty()) {
        if (row.Alert)
            SetAlertTitle(row.Title);
        else
            SetTitle(row.Title);
    }
    // mmInit and mmReboot have no work, so nothing is disabled for them and the walk stops there.
    if (!row.Work)
        return;
    // Two levels: the inner handler turns tablet errors into the device-error mode, and what it
    // throws on, together with errors raised while it does so, reaches the outer one, which shows
    // the text.
    try {
        try {
            Disable();
            (this->*row.Work)();
        } catch (const std::exception& e) {
            if (!dynamic_cast<const EWPDStorageError*>(&e) && !dynamic_cast<const EPortableDeviceError*>(&e))
                throw;
            // The tablet storage failed or the tablet is gone.
            AddErrorLog(QStringLiteral("SetMainMode ") + MainModeName(AMode), e);
            HideProgressScreen();
            // Only when the failing step is still the present one. If ReadPadInfo throws in
            // DoCheckDevice, the mode still is mmCheckDevice and the dialog for a missing tablet
            // comes up; if the work had already moved on, the error is only logged.
            if (FMainMode == AMode)
                SetMainMode(TMainMode::mmDeviceError);
        }
    } catch (const std::exception& e) {
        AddErrorLog(QStringLiteral("SetMainMode ") + MainModeName(AMode), e);
        HideProgressScreen();
        // The error is shown and the walk goes on.
        const TMainMode next = row.OnFailure;
        // The next mode is entered when the user closes the message, not before. An error with a
        // text in DoSendApps, for example, is shown first and then leads to mmSendTmpls.
        ShowConfirmDialog(this, ExceptionMessage(e), true, 0,
                          [this, next](QObject*, bool) { SetMainMode(next); });
    }
}

// Paints at once with repaint, since the Work routine follows directly in the same thread and the
// event loop may not get a turn before it ends.
void TFirstMenuForm::Disable() {
    SetBtnNextEnabled(false);
    SetBtnBackEnabled(false);
    repaint();
}

// Returns a copy, so the id stays usable after ReadPadInfo has dropped the object it came from.
QString TFirstMenuForm::HeldDevicePnpId() const {
    return FPadVersionInfo ? FPadVersionInfo->DevicePnpId() : QString();
}

// Replaces what is known about the tablet. The old information goes first, so after an exception
// FPadVersionInfo is empty while FConnected keeps its old value. ADevicePnpId must not refer into
// the old information, which is gone before the id is used.
void TFirstMenuForm::ReadPadInfo(const QString& ADevicePnpId, bool AWithTmpls) {
    FPadVersionInfo.reset();
    ShowProgressScreen(FirstMenuText::Connecting);
    // Takes the progress screen down when the read throws as well.
    const auto hide = qScopeGuard([this] { HideProgressScreen(); });
    FPadVersionInfo = TPadVersionInfoUtils::GetPadVersionInfo(ADevicePnpId, AWithTmpls);
    FConnected = FPadVersionInfo != nullptr;
    // The tiles are painted by FConnected, so they are drawn anew after it may have changed.
    for (int i = 0; i < TileCount; ++i)
        FTiles[size_t(i)].Box->update();
}

// Stops the walk at a message; closing it goes on to ANext, whichever way it was answered.
void TFirstMenuForm::ShowMessage(const QString& AText, TMainMode ANext, int AFontSize) {
    ShowConfirmDialog(this, AText, true, AFontSize, [this, ANext](QObject*, bool) { SetMainMode(ANext); });
}

// The follow-up runs when the notice is answered, after this routine has returned, so it is moved
// into the handler. An empty one is allowed and does nothing.
void TFirstMenuForm::ShowNotice(const QString& AText, std::function<void()> AFollowUp) {
    ShowConfirmUpdateForm(this, AText, [followUp = std::move(AFollowUp)](QObject*) {
        if (followUp)
            followUp();
    });
}

void TFirstMenuForm::DoCheckDevice() {
    TBootParams params;
    params.Initialize();
    // The boot parameters may name the tablet to use. Later reads take the id from the tablet
    // found here, through HeldDevicePnpId.
    ReadPadInfo(params.DevicePnpId(), true);
    SetMainMode(FirstMenuRules::ModeAfterDeviceCheck(
        FPadVersionInfo != nullptr, FPadVersionInfo && FPadVersionInfo->ConnectError(),
        FPadVersionInfo ? FPadVersionInfo->DeviceModel() : QString()));
}

// Retry starts again at the tablet check, and the other answer closes the window. The dialog has
// given up its place before this handler runs, so a retry that fails again can show a new one.
void TFirstMenuForm::DoDeviceError() {
    ShowDisConnectForm(this, [this](QObject*, TConfirmDisConnectResult result) {
        if (result == TConfirmDisConnectResult::cdcRetry)
            SetMainMode(TMainMode::mmCheckDevice);
        else
            close();
    });
}

void TFirstMenuForm::DoNotSupported() {
    ShowNotice(FirstMenuText::NotSupportedNotice, [this] {
        // The window closes after the notice in either case; a missing address only means that no
        // page is opened.
        const QString url = UiSettings::MakerSitePageUrl(FirstMenuText::DownloadPagePath);
        if (!url.isEmpty())
            ShellOpen(url);
        else
            AddLog(LogCategory, QStringLiteral("The maker's web site is not configured."));
        close();
    });
}

void TFirstMenuForm::DoCheckUpdater() {
    // Dropped before the request, so that when it throws, the next steps see no information
    // instead of an old answer. The walk then goes on to mmPadVersionCheck, which can do without
    // it.
    FUpdaterInfo.reset();
    {
        // The block ends before a notice is shown, so the progress screen is gone by then.
        ShowProgressScreen(FirstMenuText::CheckingUpdate);
        const auto hide = qScopeGuard([this] { HideProgressScreen(); });
        FUpdaterInfo = RequestUpdaterInfo(FPadVersionInfo.get());
    }
    using S = FirstMenuRules::TDesktopUpdateStep;
    const TUpdaterInfo* info = FUpdaterInfo.get();
    switch (FirstMenuRules::DesktopUpdateStep(info != nullptr, info && info->NeedUpdate(),
                                              info ? info->UpdateType() : TUpdateType::utNormal)) {
    case S::dusDownloadNotice:
        ShowNotice(Format(FirstMenuText::DesktopUpdateNotice, {info->ServerVersion()}),
                   [this] { StartDesktopDownload(); });
        break;
    // Goes straight to mmCheckJacicDll, so the steps for the tablet's apps, templates and firmware
    // are left out after this notice.
    case S::dusContactNotice:
        ShowNotice(FirstMenuText::DesktopUpdateContact, [this] { SetMainMode(TMainMode::mmCheckJacicDll); });
        break;
    case S::dusNone:
        SetMainMode(TMainMode::mmPadVersionCheck);
        break;
    }
}

// Turns the update information and the tablet's own need for an update into the next step. Every
// question about missing information is answered with false, so the rule can also choose when the
// request brought nothing.
void TFirstMenuForm::DoPadVersionCheck() {
    const TUpdaterInfo* info = FUpdaterInfo.get();
    const FirstMenuRules::TPadVersionStep step = FirstMenuRules::PadVersionStep(
        info != nullptr, info && info->NeedUpdateApk(), info && info->NeedUpdateTmpl(),
        info ? info->UpdateType() : TUpdateType::utNormal,
        FPadVersionInfo && FPadVersionInfo->NeedUpdateMessage());
    using K = FirstMenuRules::TPadVersionStep::TKind;
    switch (step.Kind) {
    case K::pvsGo:
        SetMainMode(step.Next);
        break;
    case K::pvsNotice:
        ShowNotice(FirstMenuText::PadUpdateNeeded, [this, next = step.Next] { SetMainMode(next); });
        break;
    // info is read unchecked here, so the rule may choose this kind only when there is update
    // information. The handler keeps a copy of step, as the user answers after this routine has
    // returned.
    case K::pvsApkPage:
        ShowApkUpdateWebForm(
            this, info->ApkUpdateDisplayUrl(), info->ApkUpdateDisplayWidth(),
            [this, step](QObject*, bool update) { SetMainMode(update ? step.OnUpdate : step.OnClose); },
            info->ApkUpdateDisplayHeight());
        break;
    }
}

void TFirstMenuForm::DoDownloadUpdater() {
    if (WorkerBusy(FApkDownloader))
        return;
    // SetMainMode catches this, shows the text and goes on with mmCheckJacicDll.
    if (!FUpdaterInfo)
        throw EFirstMenuFormError(QStringLiteral("no update information."));
    auto* downloader = new TApkDownloader(this);
    downloader->SetApkInfos(FUpdaterInfo->GetAllApkInfos());
    downloader->SetTmplInfos(FUpdaterInfo->TmplListRevision(), FUpdaterInfo->GetAllTmplInfos());
    downloader->SetDevicePnpId(HeldDevicePnpId());
    StartApkDownloader(downloader, false, [this](TApkDownloader*, TApkDownloader::TState state) {
        HideProgressScreen();
        // The next mode is worked out now, while the result is at hand, and only the change of
        // mode is put off. Templates or apps are sent only as far as the rule finds them
        // downloaded.
        const TMainMode next =
            FirstMenuRules::ModeAfterDownload(state, FUpdaterInfo && FUpdaterInfo->ApkDownloaded(),
                                              FUpdaterInfo && FUpdaterInfo->TmplDownloaded());
        // The walk goes on once the downloader is back in its thread.
        QTimer::singleShot(0, this, [this, next] { SetMainMode(next); });
    });
}

// Fetches the new desktop program instead of the tablet's files. It runs from the answer to a
// notice, outside the error handling of SetMainMode, so missing update information simply ends it
// and raises nothing.
void TFirstMenuForm::StartDesktopDownload() {
    if (WorkerBusy(FApkDownloader) || !FUpdaterInfo)
        return;
    auto* downloader = new TApkDownloader(this);
    downloader->SetConnectUpdaterUrl(FUpdaterInfo->UpdaterUrl());
    StartApkDownloader(downloader, true, [this](TApkDownloader* ended, TApkDownloader::TState state) {
        DesktopDownloadEnded(ended, int(state));
    });
}

void TFirstMenuForm::StartApkDownloader(TApkDownloader* ADownloader, bool ADesktop,
                                        std::function<void(TApkDownloader*, TApkDownloader::TState)> AEnded) {
    // Shared by the two handlers below: the callback sets it at the final report, and the
    // termination handler reads it to know whether the walk has already been taken on.
    auto reported = std::make_shared<bool>(false);
    // The callback goes with the downloader, and with it the entries it reads.
    ADownloader->SetCallback([this, ADownloader, reported, ended = std::move(AEnded), entries = FUpdaterInfo](
                                 QObject*, TApkDownloader::TState state, int32_t progress) {
        // A downloader that is no longer the one in the slot must not touch the progress screen or
        // the walk.
        if (ADownloader != FApkDownloader)
            return;
        using S = TApkDownloader::TState;
        switch (state) {
        case S::adsStarted:
            ShowProgressScreen(FirstMenuText::DownloadingProgress);
            break;
        case S::adsDLApk:
        case S::adsDLTmpl:
            SetProgressPercent(progress);
            break;
        // Each of the three ways to end counts as the final report; AEnded tells them apart by the
        // state.
        case S::adsFinished:
        case S::adsAborted:
        case S::adsFailed:
            *reported = true;
            ended(ADownloader, state);
            break;
        }
    });
    // The flag is read when the thread ends and not when the handler is set, so it shows whether a
    // final report came in between.
    ADownloader->SetOnTerminate(
        [this, ADesktop, reported](TThread* sender) { ApkDownloaderTerminate(sender, ADesktop, *reported); });
    // Done for the window at its last report, which takes the walk on; the
    // termination handler only covers a run that sent none.
    StartWorker(FApkDownloader, ADownloader, {false, TWorkerEnd::weLastReport});
}

void TFirstMenuForm::DesktopDownloadEnded(TApkDownloader* ADownloader, int AState) {
    HideProgressScreen();
    // A null ADownloader stands for a run without a result: the path is then empty and there is
    // false. The file is also looked for on disk, so a reported success without an installer is
    // seen by the rule.
    const QString installer = ADownloader ? ADownloader->ConnectUpdaterPath() : QString();
    const bool there = !installer.isEmpty() && QFileInfo(installer).isFile();
    const FirstMenuRules::TDesktopDownloadEnd end =
        FirstMenuRules::DesktopDownloadEnd(TApkDownloader::TState(AState), there);
    if (end.Installs) {
        // The path is set at once, but the installer is asked for only when the user has closed
        // the message, right before the window closes.
        SetUpdateInstallerPath(installer);
        ShowConfirmDialog(this, end.Message, true, 0, [this](QObject*, bool) {
            SetUpdateOnExit(true);
            close();
        });
    } else {
        // Nothing is installed; the walk goes on without the new program.
        ShowMessage(end.Message, TMainMode::mmPadVersionCheck);
    }
}

// Empties the slot, so that a new download can start. After a final report nothing else is to be
// done; without one, a desktop download is treated as failed and shows its message, while a
// download for the tablet goes on silently to mmCheckJacicDll.
void TFirstMenuForm::ApkDownloaderTerminate(QObject* Sender, bool ADesktop, bool AReported) {
    if (Sender != FApkDownloader)
        return;
    FApkDownloader.clear();
    if (AReported)
        return;
    // A downloader that ended without its last report failed.
    AddLog(LogCategory, QStringLiteral("The download ended without its result."));
    HideProgressScreen();
    if (ADesktop)
        DesktopDownloadEnded(nullptr, int(TApkDownloader::TState::adsFailed));
    else
        SetMainMode(TMainMode::mmCheckJacicDll);
}

// Tells whether files may be sent now. On false the busy message is up and closing it closes the
// window, so the caller has to return without changing the mode. Missing information is raised as
// an error, which SetMainMode shows before it goes on.
bool TFirstMenuForm::PadReadyForTransfer() {
    if (!FPadVersionInfo || !FUpdaterInfo)
        throw EFirstMenuFormError(QStringLiteral("no update information."));
    if (!PadIsBusy())
        return true;
    ShowConfirmDialog(this, FirstMenuText::PadBusyAtStart, true, 0, [this](QObject*, bool) { close(); });
    return false;
}

void TFirstMenuForm::DoSendApps() {
    if (!PadReadyForTransfer())
        return;
    const QString deviceId = FPadVersionInfo->DevicePnpId();
    const bool pad3 = FPadVersionInfo->IsTarvisolPad3();
    // Without enough room the apps are left out, and the walk tries the templates once the message
    // is closed.
    if (!TPadUpdateSender::CheckFreeSpaceForApps(*FUpdaterInfo, deviceId, pad3)) {
        ShowMessage(FirstMenuText::NoRoomForApps, TMainMode::mmSendTmpls);
        return;
    }
    // An exception from the hand-over leaves sent at 0 although apps were copied, so handedOver is
    // kept beside it to tell this case from having had nothing to send.
    int sent = 0;
    bool handedOver = true;
    {
        ShowProgressScreen(FirstMenuText::SendingApps);
        const auto hide = qScopeGuard([this] { HideProgressScreen(); });
        const TSendPercentProc percent = [this](int value) { SetProgressPercent(value); };
        try {
            sent = pad3 ? TPadUpdateSender::SendAppsToPad3(*FUpdaterInfo, deviceId, percent)
                        : TPadUpdateSender::SendAppsToPad2(*FUpdaterInfo, deviceId, percent);
        } catch (const EUpdateHandOverError& e) {
            // The apps are on the tablet; the walk goes on as after a send.
            AddErrorLog(LogCategory + QStringLiteral(".SendUpdateXml"), e);
            handedOver = false;
        }
    }
    // Nothing was sent and nothing went wrong, so there is no notice and the templates follow
    // directly.
    if (handedOver && sent == 0) {
        SetMainMode(TMainMode::mmSendTmpls);
        return;
    }
    // Runs when the dialog is answered and reads FUpdaterInfo at that time. When the rule asks for
    // it, the walk waits for the tablet to take the new app; otherwise it goes on to the firmware
    // check, past the template step.
    const auto followUp = [this] {
        const TUpdaterInfo* info = FUpdaterInfo.get();
        if (info && FirstMenuRules::NeedUpdateWaiter(info->IsTarvisoPadUpdated(), info->HasTmplInfos(),
                                                     info->NeedFirmUpdate(), info->NeedUpdateSubApk()))
            StartUpdateWaiter();
        else
            SetMainMode(TMainMode::mmCheckFirmware);
    };
    // A failed hand-over is no finished preparation: its failure takes the notice's place.
    if (!handedOver) {
        ShowConfirmDialog(this, FirstMenuText::AppsNotHandedOver, true, 0,
                          [followUp](QObject*, bool) { followUp(); });
        return;
    }
    ShowNotice(FirstMenuText::AppsReady, followUp);
}

void TFirstMenuForm::StartUpdateWaiter() {
    if (WorkerBusy(FUpdateWaiter))
        return;
    // Waiting makes sense only when the app of the TarvisolPad2 is in the list and was updated;
    // otherwise the firmware check follows at once.
    const TApkInfo* app = FUpdaterInfo ? FUpdaterInfo->FindApkInfo(PadPackage::Pad2App) : nullptr;
    if (!app || !app->Updated()) {
        SetMainMode(TMainMode::mmCheckFirmware);
        return;
    }
    auto* waiter = new TUpdateWaiter(this);
    waiter->SetDevicePnpId(HeldDevicePnpId());
    // The waiter gets the version the tablet had and the one it was sent, the two ends of the
    // change it waits for.
    waiter->SetOldVersionCode(app->ExistsVersionCode());
    waiter->SetNewVersionCode(app->VersionCode());
    waiter->SetCallback([this, waiter](QObject*, TUpdateWaiter::TCallbackType type, int32_t progress) {
        if (waiter != FUpdateWaiter)
            return;
        switch (type) {
        case TUpdateWaiter::TCallbackType::uwtStarted:
            ShowProgressScreen(FirstMenuText::WaitingForPad);
            break;
        case TUpdateWaiter::TCallbackType::uwtInterim:
            SetProgressPercent(progress);
            break;
        // Only takes the progress screen down; the answer is read when the thread ends.
        case TUpdateWaiter::TCallbackType::uwtFinished:
            HideProgressScreen();
            break;
        }
    });
    // The walk goes on from the termination handler, which reads the answer.
    waiter->SetOnTerminate([this, waiter](TThread*) {
        if (waiter != FUpdateWaiter)
            return;
        // Emptied before SetMainMode, which may run further steps at once. The captured pointer is
        // still good for asking Updated() below: templates are sent only after the app was
        // updated, and otherwise the firmware check follows.
        FUpdateWaiter.clear();
        HideProgressScreen();
        SetMainMode(waiter->Updated() ? TMainMode::mmSendTmpls : TMainMode::mmCheckFirmware);
    });
    StartWorker(FUpdateWaiter, waiter, {false, TWorkerEnd::weTermination});
}

void TFirstMenuForm::DoSendTmpls() {
    if (!PadReadyForTransfer())
        return;
    const QString deviceId = FPadVersionInfo->DevicePnpId();
    const bool pad3 = FPadVersionInfo->IsTarvisolPad3();
    // The templates are optional for the walk: without room for them the message leads on to the
    // firmware check, the same place as after sending.
    if (!TPadUpdateSender::CheckFreeSpaceForTmpls(*FUpdaterInfo, deviceId, pad3)) {
        ShowMessage(FirstMenuText::NoRoomForTmpls, TMainMode::mmCheckFirmware);
        return;
    }
    {
        ShowProgressScreen(FirstMenuText::SendingTmpls);
        const auto hide = qScopeGuard([this] { HideProgressScreen(); });
        const TSendPercentProc percent = [this](int value) { SetProgressPercent(value); };
        if (pad3)
            TPadUpdateSender::SendTmplsToPad3(*FUpdaterInfo, deviceId, percent);
        else
            TPadUpdateSender::SendTmplsToPad2(*FUpdaterInfo, deviceId, percent);
    }
    SetMainMode(TMainMode::mmCheckFirmware);
}

void TFirstMenuForm::DoCheckFirmware() {
    // The steps before may have changed what is on the tablet, so it is read again, this time with
    // its templates. A storage error here leads to mmDeviceError through SetMainMode.
    ReadPadInfo(HeldDevicePnpId(), true);
    const TUpdaterInfo* info = FUpdaterInfo.get();
    if (!FPadVersionInfo || !FPadVersionInfo->CanUpdateFirmware() || !info) {
        SetMainMode(TMainMode::mmCheckJacicDll);
        return;
    }
    const QString question = FirstMenuRules::FirmwareQuestionText(
        info->NeedFirmUpdate(), info->NeedUpdateSubApk(), FPadVersionInfo->PadBuildId(), info->FirmVersion());
    // An empty question means that there is nothing to update, so the user is not asked.
    if (question.isEmpty()) {
        SetMainMode(TMainMode::mmCheckJacicDll);
        return;
    }
    ShowConfirmDialog(this, question, false, 0, [this](QObject*, bool yes) {
        if (yes)
            StartFirmwareUpdate();
        else
            SetMainMode(TMainMode::mmCheckJacicDll);
    });
}

void TFirstMenuForm::StartFirmwareUpdate() {
    if (WorkerBusy(FFirmUpdater))
        return;
    // The user may take long to answer, so both are tested again before they are used.
    if (!FPadVersionInfo || !FUpdaterInfo) {
        SetMainMode(TMainMode::mmCheckJacicDll);
        return;
    }
    auto* updater = new TFirmwareUpdater(this);
    updater->SetDevicePnpId(FPadVersionInfo->DevicePnpId());
    updater->SetFirmwareInfo(FUpdaterInfo->FirmUrl(), FUpdaterInfo->FirmHash());
    for (TSubApkInfo* apk : FUpdaterInfo->GetAllSubApkInfos())
        updater->AddApkInfo(apk);
    // Set at the final report and read when the thread ends, so that exactly one of the two
    // handlers shows the result.
    auto reported = std::make_shared<bool>(false);
    // The callback goes with the updater, and with it the entries it reads.
    updater->SetCallback([this, reported, entries = FUpdaterInfo](TFirmwareUpdater* sender,
                                                                  TFirmwareUpdater::TCallbackType type,
                                                                  int32_t progress) {
        if (sender != FFirmUpdater)
            return;
        using T = TFirmwareUpdater::TCallbackType;
        switch (type) {
        case T::fuctStarted:
            ShowProgressScreen(FirstMenuText::FirmwareUpdating);
            break;
        case T::fuctDownloadApk:
            SetProgressPercentAndTitle(progress, FirstMenuText::FirmDownloadingApk);
            break;
        case T::fuctSendApk:
            SetProgressPercentAndTitle(progress, FirstMenuText::FirmSendingApk);
            break;
        case T::fuctDownloadFirmware:
            SetProgressPercentAndTitle(progress, FirstMenuText::FirmDownloadingFirmware);
            break;
        case T::fuctSendFirmware:
            SetProgressPercentAndTitle(progress, FirstMenuText::FirmSendingFirmware);
            break;
        // Every type not named above counts as an end, so a new type that only reports progress
        // needs its own case here, or it would show the result too early.
        default:
            *reported = true;
            FirmUpdaterEnded(sender, type);
            break;
        }
    });
    updater->SetOnTerminate([this, updater, reported](TThread*) {
        if (updater != FFirmUpdater)
            return;
        // The slot is emptied first, and updater is then still passed on, because FirmUpdaterEnded
        // reads the failure flags from it.
        FFirmUpdater.clear();
        if (!*reported) {
            AddLog(LogCategory, QStringLiteral("The firmware update ended without its result."));
            FirmUpdaterEnded(updater, TFirmwareUpdater::TCallbackType::fuctFailed);
        }
    });
    // Done for the window at its last report, whose message takes the walk on.
    StartWorker(FFirmUpdater, updater, {false, TWorkerEnd::weLastReport});
}

void TFirstMenuForm::FirmUpdaterEnded(TFirmwareUpdater* AUpdater, TFirmwareUpdater::TCallbackType AType) {
    HideProgressScreen();
    // Filled by position, first the three flags of the firmware and then the three of the apps, so
    // the order has to match the fields of TFirmwareFailure. AUpdater must not be null.
    const FirstMenuRules::TFirmwareFailure failure{
        AUpdater->FirmwareDownloadFailed(),     AUpdater->FirmwareHashErrorRaised(),
        AUpdater->FirmwareSendFirmwareFailed(), AUpdater->ApriDownloadFailed(),
        AUpdater->ApriHashErrorRaised(),        AUpdater->ApriSendFirmwareFailed()};
    const bool firmwareOffered = FUpdaterInfo && FUpdaterInfo->NeedFirmUpdate();
    // Success and failure differ only in the text; both go on to mmCheckJacicDll.
    ShowMessage(FirstMenuRules::FirmwareResultMessage(AType, firmwareOffered, failure),
                TMainMode::mmCheckJacicDll);
}

// Has a worker look for the installed component and goes on when the thread ends. A failed search
// is tested first, as its NeedUpdate says nothing reliable: it gives a message and then mmReady. A
// needed update gives a message and then the updater, and otherwise the window becomes ready
// without one.
void TFirstMenuForm::DoCheckJacicDll() {
    if (WorkerBusy(FOstra18Searcher))
        return;
    auto* searcher =
        new TOstra18Searcher(Ostra18Names::RequiredJacicDllVersion, OstrabelApplications(), this);
    searcher->SetOnTerminate([this, searcher](TThread*) {
        if (searcher != FOstra18Searcher)
            return;
        FOstra18Searcher.clear();
        if (searcher->Failed())
            ShowMessage(FirstMenuText::JacicDllCheckFailed, TMainMode::mmReady);
        else if (searcher->NeedUpdate())
            ShowMessage(FirstMenuText::JacicDllUpdate, TMainMode::mmAuthModuleUpdater);
        else
            SetMainMode(TMainMode::mmReady);
    });
    StartWorker(FOstra18Searcher, searcher, {false, TWorkerEnd::weTermination});
}

// The path set for tests comes first; without it the updater is looked for beside the program
// itself.
QString TFirstMenuForm::UpdaterProgramPath() {
    if (!UpdaterProgramPathOverride().isEmpty())
        return UpdaterProgramPathOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(UpdaterProgramName);
}

void TFirstMenuForm::SetUpdaterProgramPathForTesting(const QString& APath) {
    UpdaterProgramPathOverride() = APath;
}

// Starts the updater and stays here until it has ended, with the window hidden meanwhile. A
// program that does not start within 30000 ms is logged, and the window is not hidden at all.
void TFirstMenuForm::RunUpdaterProgram() {
    QProcess process;
    process.setProgram(UpdaterProgramPath());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(UpdaterStartLimitMs)) {
        AddLog(LogCategory,
               Format(u"%s could not be started.(%s)", {process.program(), process.errorString()}));
        return;
    }
    hide();
    // Shows the window again also when the loop below is left by an exception. The loop waits in
    // steps of 100 ms and handles events between them. It tests the state as well, since
    // waitForFinished also returns false for a process that has already ended, which would
    // otherwise keep it turning for ever.
    const auto showAgain = qScopeGuard([this] { show(); });
    // The window keeps handling events while the updater runs.
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(UpdaterWaitStepMs))
        QCoreApplication::processEvents();
}

// The updater is not needed for the window to work, so an exception from running it is logged and
// the walk still reaches mmReady.
void TFirstMenuForm::DoAuthModuleUpdater() {
    try {
        RunUpdaterProgram();
    } catch (const std::exception& e) {
        AddErrorLog(QStringLiteral("RunUpdaterProgram"), e);
    }
    SetMainMode(TMainMode::mmReady);
}

// The end of the walk: checks that there is a tablet, clears the tiles and opens the window to the
// user. The mode already is mmReady here, so the tiles take clicks as soon as this returns.
void TFirstMenuForm::DoReady() {
    // Without a tablet every tile is disabled: the window offers the retry
    // instead of standing still.
    if (!FConnected || !FPadVersionInfo) {
        SetMainMode(TMainMode::mmDeviceError);
        return;
    }
    SetTitle(FirstMenuText::Ready);
    // Hover and pressed marks can be left from before the walk, so they are cleared along with the
    // choice. With no tile selected, Next has to stay disabled until TileClicked enables it.
    for (int i = 0; i < TileCount; ++i) {
        TBtnStates& states = FTiles[size_t(i)].States;
        states.Exclude(TBtnState::bsHover);
        states.Exclude(TBtnState::bsDown);
        states.Exclude(TBtnState::bsSelected);
        FTiles[size_t(i)].Box->update();
    }
    SetBtnNextEnabled(false);
    SetBtnBackEnabled(false);
    // A command that came during the start-up work was left pending; the next idle moment can now
    // take it.
    FNeedCheckCommand = true;
}
