#pragma once
// The download thread of the main window: the installer of a newer desktop
// program, the tablet app packages that need an update and the blackboard
// templates newer than the tablet's, into the data folder's "Updater" folder
// (emptied first). The main window then sends the packages and templates to
// the tablet. The installer and packages are kept only when they came whole
// from a trusted address (UnitUpdateDownload).

#include "platform/Thread.h"
#include "platform/Exceptions.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class TApkInfo;
class TTmplInfo;

class TApkDownloader : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    enum class TState { adsStarted, adsDLApk, adsDLTmpl, adsFinished, adsAborted, adsFailed };
    // Runs on the thread that created the downloader while the downloader
    // waits. A run ends with adsFinished or adsFailed, or, when it was asked
    // to Stop, with adsAborted and no report between the request and its end.
    // After Terminate (a form that goes away) no report comes at all.
    using TCallback = std::function<void(QObject* Sender, TState ads, int32_t Progress)>;

    // The installer's file name in the work folder.
    static inline const QString InstallerFileName = QStringLiteral("PadLinkInstaller.exe");

    explicit TApkDownloader(QObject* AParent = nullptr);
    // Asks the run to end and waits for it; no report comes after that.
    ~TApkDownloader() override;

    // References to offered apps and templates; the update information owns them.
    void SetApkInfos(const std::vector<TApkInfo*>& ApkInfos);
    void SetTmplInfos(int32_t ATmplListRevision, const std::vector<TTmplInfo*>& ATmplInfos);

    // The desktop installer's address; empty for none.
    const QString& ConnectUpdaterUrl() const { return FConnectUpdaterUrl; }
    void SetConnectUpdaterUrl(const QString& Value) { FConnectUpdaterUrl = Value; }
    // Where the installer was stored; empty until it was.
    const QString& ConnectUpdaterPath() const { return FConnectUpdaterPath; }
    // The folder the templates were stored in.
    const QString& DLTmplsDirectory() const { return FDLTmplsDirectory; }
    const QString& DevicePnpId() const { return FDevicePnpId; }
    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }
    // Asks the run to end early; its window still learns the end (adsAborted).
    void Stop() { FStopAsked = true; }

protected:
    void run() override;

private:
    void Execute();
    void DownloadUpdater(const QString& AWorkFolder);
    void DownloadApks(const QString& AWorkFolder);
    void DownloadTmpls(const QString& AWorkFolder);
    void DownloadTmpl(const TTmplInfo& ATmpl, const QString& AFolder);
    // One file; false when it was not taken (the file is then gone).
    bool Download(const QString& AUrl, const QString& APath, bool AReportProgress, bool ATrustedOnly);
    void Report(TState AState, int32_t AProgress);
    bool StopRequested() const { return FStopAsked || Terminated(); }
    template <typename Step> void RunStep(const QString& AStepName, Step&& AStep);

    std::vector<TApkInfo*> FApkInfos;
    int32_t FTmplListRevision = 0;
    std::vector<TTmplInfo*> FTmplInfos;
    QString FConnectUpdaterUrl;
    QString FConnectUpdaterPath;
    QString FDLTmplsDirectory;
    QString FDevicePnpId;
    TCallback FCallback;
    std::atomic<bool> FStopAsked{false};
};
