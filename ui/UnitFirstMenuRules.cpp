/*
 * Decides where the start-up walk goes next and which text the user sees, working only from values
 * passed in as arguments. The mode functions take the outcome of one step, such as the device
 * check, the version comparison or a download, and return the mode or kind of step that follows.
 * The others weigh free space, word the firmware and download results, and decide whether a wizard
 * or boot command may start. Nothing is remembered between calls, so a caller has to pass current
 * facts each time.
 */
#include "ui/UnitFirstMenuRules.h"

#include "platform/SysUtils.h"

#include <QStringList>

namespace FirstMenuRules {

// The enum value is used directly as the index, so the names must stand in the enum's declaration
// order, and a new mode needs its name at the same position.
QString MainModeName(TMainMode AMode) {
    static const char* const Names[] = {"mmInit",
                                        "mmCheckDevice",
                                        "mmDeviceError",
                                        "mmNotSupported",
                                        "mmCheckUpdater",
                                        "mmPadVersionCheck",
                                        "mmDownloadUpdater",
                                        "mmSendApps",
                                        "mmSendTmpls",
                                        "mmReboot",
                                        "mmCheckFirmware",
                                        "mmCheckJacicDll",
                                        "mmAuthModuleUpdater",
                                        "mmReady"};
    return QString::fromLatin1(Names[int(AMode)]);
}

namespace {
// Both model lists are compared as whole strings without regard to case: "k010" matches, "K010A"
// does not.
const QStringList NotSupportedModels = {QStringLiteral("K00F"), QStringLiteral("K010")};
const QStringList NoBackupModels = {QStringLiteral("KYT32"), QStringLiteral("KYT33")};
constexpr int32_t KokubanMinPad2VersionCode = 466;
constexpr int32_t BackupMinPad3VersionCode = 60;
// Being 64-bit keeps 2 * GiB, 2147483648, from overflowing a 32-bit int.
constexpr int64_t GiB = 1073741824;
} // namespace

bool IsNotSupportedModel(const QString& AModel) {
    return NotSupportedModels.contains(AModel, Qt::CaseInsensitive);
}

// The model is looked at only once there is information and no connection error, so a failed
// connection ends in the error mode whatever model was passed.
TMainMode ModeAfterDeviceCheck(bool AHasInfo, bool AConnectError, const QString& AModel) {
    if (!AHasInfo || AConnectError)
        return TMainMode::mmDeviceError;
    if (IsNotSupportedModel(AModel))
        return TMainMode::mmNotSupported;
    return TMainMode::mmCheckUpdater;
}

TDesktopUpdateStep DesktopUpdateStep(bool AHasInfo, bool ANeedUpdate, TUpdateType AType) {
    if (!AHasInfo || !ANeedUpdate)
        return TDesktopUpdateStep::dusNone;
    switch (AType) {
    case TUpdateType::utNormal:
        return TDesktopUpdateStep::dusDownloadNotice;
    case TUpdateType::utMessage:
        return TDesktopUpdateStep::dusContactNotice;
    // A skipped update ends like no update at all, even though one is needed.
    case TUpdateType::utSkip:
        break;
    }
    return TDesktopUpdateStep::dusNone;
}

// An app update is settled first, and the template flag is then not consulted. Only utNormal leads
// on to a download; the other types move past it.
TPadVersionStep PadVersionStep(bool AHasInfo, bool ANeedUpdateApk, bool ANeedUpdateTmpl, TUpdateType AType,
                               bool ANeedUpdateMessage) {
    using K = TPadVersionStep::TKind;
    // Picks both the kind of step and its target: the first mode applies when no notice is due,
    // the second follows the notice.
    const auto goOrNotice = [&](TMainMode withoutNotice, TMainMode afterNotice) {
        return ANeedUpdateMessage ? TPadVersionStep{K::pvsNotice, afterNotice}
                                  : TPadVersionStep{K::pvsGo, withoutNotice};
    };
    if (AHasInfo && ANeedUpdateApk) {
        switch (AType) {
        case TUpdateType::utNormal:
            return {K::pvsApkPage, TMainMode::mmCheckJacicDll, TMainMode::mmDownloadUpdater,
                    TMainMode::mmCheckJacicDll};
        case TUpdateType::utMessage:
            return {K::pvsApkPage, TMainMode::mmCheckJacicDll, TMainMode::mmCheckJacicDll,
                    TMainMode::mmCheckJacicDll};
        case TUpdateType::utSkip:
            return goOrNotice(TMainMode::mmCheckJacicDll, TMainMode::mmCheckJacicDll);
        }
    }
    // Nothing to download here. With templates needed but type utMessage, the walk goes straight
    // to mmCheckFirmware when no notice is due; with a notice it goes to mmCheckJacicDll and
    // passes over the firmware check.
    if (!AHasInfo || !ANeedUpdateTmpl || AType != TUpdateType::utNormal)
        return goOrNotice(TMainMode::mmCheckFirmware, TMainMode::mmCheckJacicDll);
    return goOrNotice(TMainMode::mmDownloadUpdater, TMainMode::mmDownloadUpdater);
}

// Any state but finished drops the sending steps and the firmware check. When both apps and
// templates were downloaded, the apps go first.
TMainMode ModeAfterDownload(TApkDownloader::TState AState, bool AApkDownloaded, bool ATmplDownloaded) {
    if (AState != TApkDownloader::TState::adsFinished)
        return TMainMode::mmCheckJacicDll;
    if (AApkDownloaded)
        return TMainMode::mmSendApps;
    if (ATmplDownloaded)
        return TMainMode::mmSendTmpls;
    return TMainMode::mmCheckFirmware;
}

int64_t FreeSpaceReserve(bool AIsPad3) {
    return AIsPad3 ? 2 * GiB : GiB;
}

// The remainder must exceed the reserve, not just equal it: without Pad3, 3 GiB free and 2 GiB
// needed leave exactly 1 GiB, which is refused. If more is needed than is free, the signed
// difference turns negative and is refused too.
bool EnoughFreeSpace(int64_t AFreeSpace, int64_t ANeeded, bool AIsPad3) {
    return AFreeSpace - ANeeded > FreeSpaceReserve(AIsPad3);
}

// Waiting matters only when the pad app was updated and templates, firmware or the sub APK still
// have to follow.
bool NeedUpdateWaiter(bool ATarvisoPadUpdated, bool AHasTmplInfos, bool ANeedFirmUpdate, bool ANeedSubApk) {
    return ATarvisoPadUpdated && (AHasTmplInfos || ANeedFirmUpdate || ANeedSubApk);
}

// Firmware takes precedence when both are needed; the text is empty when neither is.
QString FirmwareQuestionText(bool ANeedFirmUpdate, bool ANeedSubApk, const QString& APadBuildId,
                             const QString& AFirmVersion) {
    if (ANeedFirmUpdate)
        return Format(FirstMenuText::FirmwareQuestion, {APadBuildId, AFirmVersion});
    if (ANeedSubApk)
        return FirstMenuText::SubApkQuestion;
    return {};
}

QString FirmwareResultMessage(TFirmwareUpdater::TCallbackType AType, bool AFirmwareOffered,
                              const TFirmwareFailure& AFailure) {
    using T = TFirmwareUpdater::TCallbackType;
    switch (AType) {
    case T::fuctCompleted:
        return AFirmwareOffered ? QStringLiteral("ファームウェアのダウンロードが完了しました。")
                                : QStringLiteral("アプリのダウンロードが完了しました。");
    case T::fuctAborted:
        return AFirmwareOffered ? QStringLiteral("ファームウェアのアップデートは中止されました。")
                                : QStringLiteral("アプリのアップデートは中止されました。");
    case T::fuctFailed:
        // The first flag set decides the text, so firmware causes win over app causes, and within
        // each the order is download, hash, transfer. With no flag set, the general failure text
        // depends on what was offered.
        if (AFailure.FirmwareDownload)
            return QStringLiteral("ファームウェアのダウンロードに失敗しました。");
        if (AFailure.FirmwareHash)
            return QStringLiteral("ファームウェアのHash値が一致しませんでした。");
        if (AFailure.FirmwareSend)
            return QStringLiteral("ファームウェアの転送に失敗しました。");
        if (AFailure.ApkDownload)
            return QStringLiteral("アプリのダウンロードに失敗しました。");
        if (AFailure.ApkHash)
            return QStringLiteral("アプリのHash値が一致しませんでした。");
        if (AFailure.ApkSend)
            return QStringLiteral("アプリの転送に失敗しました。");
        return AFirmwareOffered ? QStringLiteral("ファームウェアのアップデートに失敗しました。")
                                : QStringLiteral("アプリのアップデートに失敗しました。");
    default:
        return {};
    }
}

TDesktopDownloadEnd DesktopDownloadEnd(TApkDownloader::TState AState, bool AInstallerThere) {
    using S = TApkDownloader::TState;
    switch (AState) {
    case S::adsFinished:
        // A finished download counts as success only if the installer is there as well; otherwise
        // the user gets the same text as for a failure.
        if (AInstallerThere)
            return {FirstMenuText::DesktopDownloaded, true};
        return {FirstMenuText::DesktopDownloadFailed, false};
    case S::adsAborted:
        return {FirstMenuText::DesktopDownloadAborted, false};
    default:
        return {FirstMenuText::DesktopDownloadFailed, false};
    }
}

// Pad3 is never refused here. For other tablets the version is tested before a running import: 465
// is too old, 466 passes on to the import test.
QString KokubanRefusal(bool AIsPad3, int32_t AVersionCode, bool AImporting) {
    if (!AIsPad3 && AVersionCode < KokubanMinPad2VersionCode)
        return FirstMenuText::PadTooOldForKokuban;
    if (!AIsPad3 && AImporting)
        return FirstMenuText::PadImportingKokuban;
    return {};
}

TRefusal BackupRefusal(bool AIsPad3, int32_t AVersionCode, const QString& AModel, const QString& ASerial,
                       const QString& AVersionText, const QString& ASupportTel) {
    // Version and model are tested for Pad3 only, and ahead of the serial number, so a Pad3 at
    // version 59 with an empty serial gets the maintenance text. An empty serial refuses either
    // kind of tablet.
    if (AIsPad3 &&
        (AVersionCode < BackupMinPad3VersionCode || NoBackupModels.contains(AModel, Qt::CaseInsensitive)))
        return {FirstMenuText::BackupMaintenance +
                    Format(FirstMenuText::BackupMaintenanceContact, {ASupportTel}),
                10};
    if (ASerial.isEmpty())
        return {Format(FirstMenuText::BackupNotSupported, {AVersionText}), 0};
    return {};
}

bool CanTakeBootCommand(TMainMode AMode, bool AHasPadInfo, bool AConnected, bool AWizardOpen) {
    return AMode == TMainMode::mmReady && AHasPadInfo && AConnected && !AWizardOpen;
}

} // namespace FirstMenuRules
