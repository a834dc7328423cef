#pragma once
// The decisions of the main window in plain values: its modes, what each step
// of the start-up walk does next, which message a worker's end shows, the
// rules of Next and of a boot command, and the free-space rule of the
// transfers. The window only carries them out.

#include "padlink/UnitApkDownloader.h"
#include "padlink/UnitFirmwareUpdater.h"
#include "padlink/UnitUpdateSettings.h"

#include <QString>
#include <cstdint>

// The texts the main window shows.
namespace FirstMenuText {
inline const QString AppTitleKokuban = QStringLiteral("黒板");
inline const QString AppTitleDaichou = QStringLiteral("台帳");
inline const QString AppTitlePdf = QStringLiteral("図面");
inline const QString AppTitleBackup = QStringLiteral("バックアップ･復元");
inline const QString DescKokuban = QStringLiteral("複数枚の電子小黒板を\r\n一括で作成します。");
inline const QString DescDaichou = QStringLiteral("写真を自動で仕分け、\r\n台帳を作成します。");
inline const QString DescPdf = QStringLiteral("図面(PDF形式)の登録\r\nおよび取り出しを行います。");
inline const QString DescBackup = QStringLiteral("「TarvisolPad」のデータを\r\nバックアップ・復元します。");

inline const QString CheckingEnvironment = QStringLiteral("動作環境をチェックしています...");
inline const QString Connecting = QStringLiteral("TarvisolPadに接続中...");
inline const QString NotConnected = QStringLiteral("TarvisolPad未接続");
inline const QString NotSupported = QStringLiteral("未対応のTarvisolPad");
inline const QString NotSupportedNotice =
    QStringLiteral("接続されているTarvisolPadには未対応です。\r\n対応したTarvisolコネクトをダウンロード\r\nイ"
                   "ンストールしてご利用ください。");
inline const QString DownloadPagePath = QStringLiteral("/download/connect2/");
inline const QString CheckingUpdate = QStringLiteral("アップデートを確認中...");
inline const QString DesktopUpdateNotice =
    QStringLiteral("最新版のアップデータがあります。\r\nVersion%s\r\nダウンロードしてアップデートします。");
inline const QString DesktopUpdateContact = QStringLiteral(
    "最新版のアップデータがあります。\r\nアップデートするには、情報システム担当者に\r\nご連絡ください。");
inline const QString PadUpdateNeeded = QStringLiteral(
    "TarvisolPad "
    "Version2.9.6以降向けの\r\n新機能が追加されています。\r\nTarvisolPadをアップデートしてください。");
inline const QString Downloading = QStringLiteral("アップデートをダウンロード中...");
inline const QString DownloadingProgress = QStringLiteral("ダウンロードしています...");
inline const QString SendingApps = QStringLiteral("アップデートを転送中...");
inline const QString PadBusyAtStart =
    QStringLiteral("TarvisolPadが作業中です。\r\n作業が終わってから起動してください。");
inline const QString AppsReady =
    QStringLiteral("【TarvisolPad】\r\n更新の準備が完了しました。\r\nTarvisolPadをご確認ください。");
// The packages reached the second-generation tablet, but not the file that
// hands them over to its app.
inline const QString AppsNotHandedOver =
    QStringLiteral("【TarvisolPad】\r\nアップデートの転送に失敗しました。\r\nTarvisolPadとの接続を確認してか"
                   "ら\r\n再度お試しください。");
inline const QString NoRoomForApps = QStringLiteral("TarvisolPadの空き容量が不足しているため\r\nアップデート"
                                                    "を転送できません。\r\n不要な工事や写真を削除して、\r\n"
                                                    "空き容量を増やしてから再度お試しください。");
inline const QString SendingTmpls = QStringLiteral("黒板ファイルを転送中...");
inline const QString NoRoomForTmpls = QStringLiteral("TarvisolPadの空き容量が不足しているため\r\n黒板データを"
                                                     "転送できません。\r\n不要な工事や写真を削除して、\r\n"
                                                     "空き容量を増やしてから再度お試しください。");
inline const QString WaitingForPad = QStringLiteral("TarvisolPadのアップデート待機中...");
inline const QString CheckingFirmware = QStringLiteral("ファームウェアの確認中...");
inline const QString FirmwareQuestion = QStringLiteral(
    "TarvisolPad\r\n【ファームウェアアップデート】\r\n新しいﾌｧｰﾑｳｪｱﾊﾞｰｼﾞｮﾝをﾀﾞｳﾝﾛｰﾄﾞできます。\r\n%s → %s");
inline const QString SubApkQuestion =
    QStringLiteral("TarvisolPad\r\n【アプリアップデート】\r\nmicroSD対応アプリにアップデートが可能です。");
inline const QString FirmwareUpdating = QStringLiteral("TarvisolPadのファームウェアアップデート...");
inline const QString FirmDownloadingApk = QStringLiteral("アプリをダウンロード中...");
inline const QString FirmSendingApk = QStringLiteral("アプリを転送中...");
inline const QString FirmDownloadingFirmware = QStringLiteral("ファームウェアをダウンロード中...");
inline const QString FirmSendingFirmware = QStringLiteral("ファームウェアを転送中...");
inline const QString CheckingJacicDll = QStringLiteral("Ostrabel18の更新を確認しています...");
inline const QString JacicDllCheckFailed = QStringLiteral("Ostrabel18の更新チェックに失敗しました。");
inline const QString JacicDllUpdate =
    QStringLiteral("Ostrabel18の更新プログラムがあります。\r\nこの更新によって写真の改竄チェック機能が\r\n最"
                   "新のものにアップデートされます。\r\n"
                   "更新プログラムを実行します。");
inline const QString RunningAuthModuleUpdater = QStringLiteral("Ostrabel18のアップデートを実行しています...");
inline const QString Ready = QStringLiteral("TarvisolPad接続完了");
inline const QString DesktopDownloaded =
    QStringLiteral("更新版のダウンロードが完了しました。\r\n最新版に更新するために再起動します。");
inline const QString DesktopDownloadFailed = QStringLiteral("更新版のダウンロードに失敗しました。");
inline const QString DesktopDownloadAborted = QStringLiteral("更新版のダウンロードは中止されました。");

inline const QString PadBusyAtNext =
    QStringLiteral("TarvisolPadが作業中です。\r\n作業が終わってから再度実行してください。");
inline const QString PadTooOldForKokuban =
    QStringLiteral("TarvisolPadのバージョンが古いため、\r\n黒板を登録できません。\r\nTarvisolPadを最新バージ"
                   "ョンに\r\nアップデートしてください。");
inline const QString PadImportingKokuban = QStringLiteral(
    "TarvisolPadが黒板をインポートしています。\r\n黒板のインポートが終了してから\r\n再度実行してください。");
inline const QString BackupMaintenance = QStringLiteral(
    "Tarvisolドライブへのバックアップ／復元は\r\n現在メンテナンス中のため、ご利用いただけません。\r\n"
    "TarvisolPadからWi-Fi経由でバックアップ／復元いただくことは可能です。\r\n\r\n"
    "操作方法についてご不明な点がございましたら\r\n");
inline const QString BackupMaintenanceContact =
    QStringLiteral("テクニカルサポート(%s)までお問い合わせください。");
inline const QString BackupNotSupported =
    QStringLiteral("接続されているTarvisolPad(Version%s)"
                   "は\r\nバックアップ・復元に未対応です。\r\nTarvisolpadを最新版に更新してください。");
} // namespace FirstMenuText

namespace FirstMenuRules {

// The steps of the main window's walk.
enum class TMainMode {
    mmInit,
    mmCheckDevice,
    mmDeviceError,
    mmNotSupported,
    mmCheckUpdater,
    mmPadVersionCheck,
    mmDownloadUpdater,
    mmSendApps,
    mmSendTmpls,
    mmReboot,
    mmCheckFirmware,
    mmCheckJacicDll,
    mmAuthModuleUpdater,
    mmReady
};

QString MainModeName(TMainMode AMode);

// After the tablet read of the walk's first step.
bool IsNotSupportedModel(const QString& AModel);
TMainMode ModeAfterDeviceCheck(bool AHasInfo, bool AConnectError, const QString& AModel);

// The desktop program's update, as the update information offers it.
enum class TDesktopUpdateStep { dusNone, dusDownloadNotice, dusContactNotice };
TDesktopUpdateStep DesktopUpdateStep(bool AHasInfo, bool ANeedUpdate, TUpdateType AType);

// The tablet's apps and templates: go on at once, show the notice first, or
// show the app-update page whose answers lead on.
struct TPadVersionStep {
    enum class TKind { pvsGo, pvsNotice, pvsApkPage } Kind = TKind::pvsGo;
    TMainMode Next = TMainMode::mmCheckFirmware;     // go, or after the notice
    TMainMode OnUpdate = TMainMode::mmCheckJacicDll; // page answered "update"
    TMainMode OnClose = TMainMode::mmCheckJacicDll;  // page answered "close"
    bool operator==(const TPadVersionStep&) const = default;
};
TPadVersionStep PadVersionStep(bool AHasInfo, bool ANeedUpdateApk, bool ANeedUpdateTmpl, TUpdateType AType,
                               bool ANeedUpdateMessage);

// Where the walk goes after a download of apps and templates ended.
TMainMode ModeAfterDownload(TApkDownloader::TState AState, bool AApkDownloaded, bool ATmplDownloaded);

// A transfer fits when the free space left after it is strictly more than the
// reserve (1 GiB; 2 GiB on a third-generation tablet).
int64_t FreeSpaceReserve(bool AIsPad3);
bool EnoughFreeSpace(int64_t AFreeSpace, int64_t ANeeded, bool AIsPad3);

// After the apps were sent: wait for the second-generation tablet to take its
// app update when more is offered behind it.
bool NeedUpdateWaiter(bool ATarvisoPadUpdated, bool AHasTmplInfos, bool ANeedFirmUpdate, bool ANeedSubApk);

// The firmware question: empty when nothing is offered.
QString FirmwareQuestionText(bool ANeedFirmUpdate, bool ANeedSubApk, const QString& APadBuildId,
                             const QString& AFirmVersion);

// What the firmware updater found out, for the message of its end.
struct TFirmwareFailure {
    bool FirmwareDownload = false;
    bool FirmwareHash = false;
    bool FirmwareSend = false;
    bool ApkDownload = false;
    bool ApkHash = false;
    bool ApkSend = false;
};
// The message of a final report (completed, failed, aborted); empty for the others.
QString FirmwareResultMessage(TFirmwareUpdater::TCallbackType AType, bool AFirmwareOffered,
                              const TFirmwareFailure& AFailure);

// The desktop download's end. Installs tells whether the program ends to install it.
struct TDesktopDownloadEnd {
    QString Message;
    bool Installs = false;
};
TDesktopDownloadEnd DesktopDownloadEnd(TApkDownloader::TState AState, bool AInstallerThere);

// Next on the blackboard tile: the refusal to show, empty when the wizard opens.
QString KokubanRefusal(bool AIsPad3, int32_t AVersionCode, bool AImporting);
// The backup tile: the refusal to show and its font size (0 default); empty when the wizard opens.
struct TRefusal {
    QString Text;
    int FontSize = 0;
};
TRefusal BackupRefusal(bool AIsPad3, int32_t AVersionCode, const QString& AModel, const QString& ASerial,
                       const QString& AVersionText, const QString& ASupportTel);

// A pending boot command is taken only by the ready window that holds a tablet
// and shows no wizard; until then it waits.
bool CanTakeBootCommand(TMainMode AMode, bool AHasPadInfo, bool AConnected, bool AWizardOpen);

} // namespace FirstMenuRules
