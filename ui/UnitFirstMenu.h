#pragma once
// The main window of TarvisolConnect. At its first idle moment it writes the
// environment report and walks the start-up checks (find the tablet, offer a
// newer desktop program, bring the tablet's apps, templates and firmware up to
// date, check the album program's authenticity module), then waits in the
// ready state, where the user picks one of four tiles and presses Next to open
// a wizard. It also takes boot commands that a second instance hands over.

#include "ui/UnitBaseForm.h"
#include "ui/UnitFirstMenuWizards.h"
#include "ui/UnitFirstMenuRules.h"

#include "platform/WindowMessages.h"

#include <QImage>
#include <QPointer>
#include <functional>
#include <memory>

class TAppEnvironmentChecker;
class TApplicationEvents;
class TApkDownloader;
class TFirmwareUpdater;
class TOstra18Searcher;
class TPadVersionInfo;
class TUpdaterInfo;
class TUpdateWaiter;

class TFirstMenuForm final : public TBaseForm {
    Q_OBJECT
public:
    // The class name under which other programs find this window.
    static const QString WindowClassName;
    using TMainMode = FirstMenuRules::TMainMode;
    enum class TTile { Kokuban, Daichou, Pdf, Backup };

    explicit TFirstMenuForm(QWidget* parent = nullptr);
    ~TFirstMenuForm() override;

    void FormCreate() override;

    TMainMode MainMode() const { return FMainMode; }
    void SetMainMode(TMainMode AMode);
    bool Connected() const { return FConnected; }
    const TPadVersionInfo* PadVersionInfo() const { return FPadVersionInfo.get(); }
    const TUpdaterInfo* UpdaterInfo() const { return FUpdaterInfo.get(); }
    TBaseForm* WorkForm() const { return FWorkForm; }
    bool Started() const { return FStarted; }
    TPaintBox* TileBox(TTile ATile) const;
    const TBtnStates& TileStates(TTile ATile) const;

    void CheckPendingCommand();
    void OpenRegistKokubanForm(const QString& ABksPath);
    void OpenCreateDaichouForm(const QString& ABksPath);
    void OpenRegistPDFForm();
    void OpenBackupForm();
    bool PadIsBusy();

    // AuthModuleUpdater beside the running program; tests put a stand-in there.
    static QString UpdaterProgramPath();
    static void SetUpdaterProgramPathForTesting(const QString& APath);

    QWidget* PanelBase;
    TPaintBox* PBKokuban;
    TPaintBox* PBDaichou;
    TPaintBox* PBPdf;
    TPaintBox* PBBackup;

protected:
    void LoadSkin() override;
    void FreeSkin() override;
    void LayoutControls() override;
    void BackClicked(QObject* Sender) override;
    void NextClicked(QObject* Sender) override;
    // The main window closes without closing the dialogs of the others.
    bool FormCloseQuery() override;

private:
    struct TTileParts;
    struct TModeRow;
    static const TModeRow& ModeRow(TMainMode AMode);

    std::optional<int64_t> HandleMessage(const TWindowMessage& message);
    void WMCopyData(const TWindowMessage& message);
    void ApplicationIdle(QObject* Sender, bool& Done);
    void StartEnvironmentReport();
    void EnvironmentCheckerTerminate(QObject* Sender);

    TTileParts& Tile(TTile ATile);
    const TTileParts& Tile(TTile ATile) const;
    void TileClicked(TTile ATile);
    void PaintTile(QPainter& APainter, TTile ATile);
    bool TileSelected(TTile ATile) const;
    void RunWizard(TFirstMenuWizard AWizard, const QString& AName, bool ABackup);
    void CheckTabletAfterWizard();

    // The walk.
    void Disable();
    void ReadPadInfo(const QString& ADevicePnpId, bool AWithTmpls);
    QString HeldDevicePnpId() const;
    void ShowMessage(const QString& AText, TMainMode ANext, int AFontSize = 0);
    void ShowNotice(const QString& AText, std::function<void()> AFollowUp);
    void DoCheckDevice();
    void DoDeviceError();
    void DoNotSupported();
    void DoCheckUpdater();
    void DoPadVersionCheck();
    void DoDownloadUpdater();
    // Before the walk sends to the tablet: false while the tablet is busy
    // (its message ends the program).
    bool PadReadyForTransfer();
    void DoSendApps();
    void DoSendTmpls();
    void DoCheckFirmware();
    void DoCheckJacicDll();
    void DoAuthModuleUpdater();
    void DoReady();
    void StartDesktopDownload();
    // Starts a downloader that is set up (and lets it go when one runs): its
    // start and progress show on the progress screen, AEnded takes its last
    // report.
    void StartApkDownloader(TApkDownloader* ADownloader, bool ADesktop,
                            std::function<void(TApkDownloader*, TApkDownloader::TState)> AEnded);
    void StartUpdateWaiter();
    void StartFirmwareUpdate();
    void RunUpdaterProgram();
    void ApkDownloaderTerminate(QObject* Sender, bool ADesktop, bool AReported);
    void DesktopDownloadEnded(TApkDownloader* ADownloader, int AState);
    void FirmUpdaterEnded(TFirmwareUpdater* AUpdater, TFirmwareUpdater::TCallbackType AType);
    void ReleaseWorkers();

    TMainMode FMainMode = TMainMode::mmInit;
    bool FStarted = false;
    bool FConnected = false;
    std::unique_ptr<TPadVersionInfo> FPadVersionInfo;
    // Shared with the workers that read its entries: a worker that outlives
    // the window (or a new walk) winds down on entries that are still there.
    std::shared_ptr<TUpdaterInfo> FUpdaterInfo;
    std::unique_ptr<TTileParts[]> FTiles;
    QPointer<TAppEnvironmentChecker> FEnvironmentChecker;
    QPointer<TApkDownloader> FApkDownloader;
    QPointer<TUpdateWaiter> FUpdateWaiter;
    bool FNeedCheckCommand = false;
    QPointer<TBaseForm> FWorkForm;
    QPointer<TFirmwareUpdater> FFirmUpdater;
    QPointer<TOstra18Searcher> FOstra18Searcher;
    TApplicationEvents* FApplicationEvents = nullptr;
    std::unique_ptr<TBusWindow> FBusWindow;
};
