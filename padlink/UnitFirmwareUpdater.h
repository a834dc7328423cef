#pragma once
// The firmware update thread: downloads the companion packages given to it and
// the firmware offered for the tablet's build, checks each file against its
// MD5 digest, and places them on the tablet, whose own updater installs them:
// the packages in TarvisolPad/apk, the firmware in the root folder "update".

#include "platform/Thread.h"
#include "platform/Exceptions.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class TSubApkInfo;

class TFirmwareUpdater : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);
    TARVISOL_EXCEPTION(EFirmDLError, EInnerError);
    TARVISOL_EXCEPTION(EFirmHashError, EInnerError);
    TARVISOL_EXCEPTION(EFirmSendError, EInnerError);
    TARVISOL_EXCEPTION(EApriDLError, EInnerError);
    TARVISOL_EXCEPTION(EApriHashError, EInnerError);
    TARVISOL_EXCEPTION(EApriSendError, EInnerError);

    enum class TCallbackType {
        fuctStarted,
        fuctDownloadApk,
        fuctSendApk,
        fuctDownloadFirmware,
        fuctSendFirmware,
        fuctCompleted,
        fuctFailed,
        fuctAborted
    };
    // Runs on the thread that created the updater while the updater waits. A
    // run asked to Stop ends with fuctAborted; after Terminate (a form that
    // goes away) no report comes at all.
    using TCallback = std::function<void(TFirmwareUpdater* Sender, TCallbackType ct, int32_t progress)>;

    // The root folder of the tablet's storage that takes the firmware.
    static inline const QString FirmwareFolder = QStringLiteral("update");
    // The folder under the second-generation root that takes the packages.
    static inline const QString ApkFolder = QStringLiteral("apk");

    explicit TFirmwareUpdater(QObject* AParent = nullptr);
    // Asks the run to end and waits for it; no report comes after that.
    ~TFirmwareUpdater() override;

    // The firmware's address and MD5 hex digest.
    void SetFirmwareInfo(const QString& AUrl, const QString& AHash);
    // A companion package; the update information owns it.
    void AddApkInfo(TSubApkInfo* ASubApkInfo);
    const QString& DevicePnpId() const { return FDevicePnpId; }
    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }
    // Asks the run to end before its next step; it then reports fuctAborted.
    void Stop() { FStopAsked = true; }

    // Set when the run failed with the error class of the flag's name.
    bool FirmwareDownloadFailed() const { return FFirmwareDownloadFailed; }
    bool FirmwareHashErrorRaised() const { return FFirmwareHashErrorRaised; }
    bool FirmwareSendFirmwareFailed() const { return FFirmwareSendFirmwareFailed; }
    bool ApriDownloadFailed() const { return FApriDownloadFailed; }
    bool ApriHashErrorRaised() const { return FApriHashErrorRaised; }
    bool ApriSendFirmwareFailed() const { return FApriSendFirmwareFailed; }

protected:
    void run() override;

private:
    void Execute(const QString& AWorkFolder);
    void DownloadApks(const QString& AWorkFolder);
    void SendApks();
    void DownloadFirmware(const QString& AWorkFolder);
    void SendFirmware();
    void SetResultFlags(const std::exception& E);
    void Report(TCallbackType AType, int32_t AProgress);
    bool StopRequested() const { return FStopAsked || Terminated(); }

    QString FFirmwareUrl;
    QString FFirmwareHash;
    std::vector<TSubApkInfo*> FApkInfos;
    QString FDevicePnpId;
    TCallback FCallback;
    std::atomic<bool> FStopAsked{false};
    QString FFirmwarePath;
    bool FFirmwareDownloadFailed = false;
    bool FFirmwareHashErrorRaised = false;
    bool FFirmwareSendFirmwareFailed = false;
    bool FApriDownloadFailed = false;
    bool FApriHashErrorRaised = false;
    bool FApriSendFirmwareFailed = false;
};
