/*
 * Calls the start-up decisions directly with plain values and compares what comes back: a next
 * mode, a step, a message text or a yes/no flag. No window, tablet or web service is started here,
 * so a failure points at a rule itself and not at the code that carries it out. The tests roughly
 * follow the walk, from the device check over the update offers, downloads and firmware to the
 * refusals and boot commands of the ready window. They share no state and depend on no order.
 */
#include "ui/UnitFirstMenuRules.h"

#include <gtest/gtest.h>

namespace {

using namespace FirstMenuRules;
using M = TMainMode;
using K = TPadVersionStep::TKind;

TEST(FirstMenuRules, DeviceCheckLeadsToErrorNotSupportedOrTheUpdateCheck) {
    EXPECT_EQ(ModeAfterDeviceCheck(false, false, {}), M::mmDeviceError);
    // The second flag wins over both the first one and the model: KYT34 is accepted further down,
    // yet here it ends in the device error.
    EXPECT_EQ(ModeAfterDeviceCheck(true, true, "KYT34"), M::mmDeviceError);
    EXPECT_EQ(ModeAfterDeviceCheck(true, false, "K00F"), M::mmNotSupported);
    // The lower-case spelling must be refused as well, so the comparison of models has to ignore
    // case.
    EXPECT_EQ(ModeAfterDeviceCheck(true, false, "k010"), M::mmNotSupported);
    EXPECT_EQ(ModeAfterDeviceCheck(true, false, "KYT34"), M::mmCheckUpdater);
}

TEST(FirstMenuRules, DesktopUpdateByType) {
    using S = TDesktopUpdateStep;
    EXPECT_EQ(DesktopUpdateStep(false, true, TUpdateType::utNormal), S::dusNone);
    EXPECT_EQ(DesktopUpdateStep(true, false, TUpdateType::utNormal), S::dusNone);
    // The type counts only once both flags are set. With either one false, even utNormal gives
    // dusNone, as the two lines above show.
    EXPECT_EQ(DesktopUpdateStep(true, true, TUpdateType::utNormal), S::dusDownloadNotice);
    EXPECT_EQ(DesktopUpdateStep(true, true, TUpdateType::utMessage), S::dusContactNotice);
    EXPECT_EQ(DesktopUpdateStep(true, true, TUpdateType::utSkip), S::dusNone);
}

TEST(FirstMenuRules, PadVersionStepTable) {
    struct Case {
        const char* What;
        bool Info, Apk, Tmpl;
        TUpdateType Type;
        // Where a row would give pvsGo, true turns it into pvsNotice. The two "templates" rows
        // keep mmDownloadUpdater as their mode, while the "no information" rows also move from
        // mmCheckFirmware to mmCheckJacicDll. A page row stays a page even with the flag set.
        bool Message;
        TPadVersionStep Expected;
    };
    // The two pvsApkPage rows differ in their second mode: mmDownloadUpdater for utNormal, but
    // mmCheckJacicDll for utMessage, where nothing is downloaded.
    const Case cases[] = {
        {"app offered, normal",
         true,
         true,
         false,
         TUpdateType::utNormal,
         false,
         {K::pvsApkPage, M::mmCheckJacicDll, M::mmDownloadUpdater, M::mmCheckJacicDll}},
        {"app offered, message",
         true,
         true,
         true,
         TUpdateType::utMessage,
         true,
         {K::pvsApkPage, M::mmCheckJacicDll, M::mmCheckJacicDll, M::mmCheckJacicDll}},
        {"app offered, skip, old tablet",
         true,
         true,
         false,
         TUpdateType::utSkip,
         true,
         {K::pvsNotice, M::mmCheckJacicDll}},
        {"app offered, skip", true, true, false, TUpdateType::utSkip, false, {K::pvsGo, M::mmCheckJacicDll}},
        {"no information", false, false, false, TUpdateType::utNormal, false, {K::pvsGo, M::mmCheckFirmware}},
        {"no information, old tablet",
         false,
         false,
         false,
         TUpdateType::utNormal,
         true,
         {K::pvsNotice, M::mmCheckJacicDll}},
        {"nothing offered", true, false, false, TUpdateType::utNormal, false, {K::pvsGo, M::mmCheckFirmware}},
        {"templates, message mode",
         true,
         false,
         true,
         TUpdateType::utMessage,
         false,
         {K::pvsGo, M::mmCheckFirmware}},
        {"templates", true, false, true, TUpdateType::utNormal, false, {K::pvsGo, M::mmDownloadUpdater}},
        {"templates, old tablet",
         true,
         false,
         true,
         TUpdateType::utNormal,
         true,
         {K::pvsNotice, M::mmDownloadUpdater}},
    };
    for (const Case& c : cases) {
        // The rows share one EXPECT line, so without this label a failure would not tell which row
        // broke.
        SCOPED_TRACE(c.What);
        EXPECT_EQ(PadVersionStep(c.Info, c.Apk, c.Tmpl, c.Type, c.Message), c.Expected);
    }
}

TEST(FirstMenuRules, DownloadEndsInSendingOrGoesOn) {
    using S = TApkDownloader::TState;
    // For a finished download the apps go before the templates, and the firmware check comes only
    // when neither is left to send.
    EXPECT_EQ(ModeAfterDownload(S::adsFinished, true, true), M::mmSendApps);
    EXPECT_EQ(ModeAfterDownload(S::adsFinished, false, true), M::mmSendTmpls);
    EXPECT_EQ(ModeAfterDownload(S::adsFinished, false, false), M::mmCheckFirmware);
    // Both flags are set in this and the next line to show that they do not matter: unless the
    // state is adsFinished, the walk skips the sending.
    EXPECT_EQ(ModeAfterDownload(S::adsFailed, true, true), M::mmCheckJacicDll);
    EXPECT_EQ(ModeAfterDownload(S::adsAborted, true, true), M::mmCheckJacicDll);
}

TEST(FirstMenuRules, FreeSpaceMustExceedTheReserve) {
    const int64_t GiB = 1073741824;
    // The needed bytes come off first and the rest must be strictly larger than the reserve: GiB +
    // 100 - 100 leaves exactly 1 GiB and fails, one byte more passes.
    EXPECT_FALSE(EnoughFreeSpace(GiB + 100, 100, false)); // exactly the reserve left
    EXPECT_TRUE(EnoughFreeSpace(GiB + 101, 100, false));
    // A true third argument raises the reserve to 2 GiB: 2 GiB + 100 - 100 is again only equal to
    // it.
    EXPECT_FALSE(EnoughFreeSpace(2 * GiB + 100, 100, true));
    EXPECT_TRUE(EnoughFreeSpace(2 * GiB + 101, 100, true));
    // 50 - 100 is negative. Done in unsigned arithmetic it would wrap to a huge number and pass,
    // which this line guards against.
    EXPECT_FALSE(EnoughFreeSpace(50, 100, false)); // less than needed
}

TEST(FirstMenuRules, UpdateWaiterOnlyWhenMoreFollowsTheSecondGenerationApp) {
    // The first flag is required, and three true flags after it cannot replace it. Once it is set,
    // any single one of the other three is enough.
    EXPECT_FALSE(NeedUpdateWaiter(false, true, true, true));
    EXPECT_FALSE(NeedUpdateWaiter(true, false, false, false));
    EXPECT_TRUE(NeedUpdateWaiter(true, true, false, false));
    EXPECT_TRUE(NeedUpdateWaiter(true, false, true, false));
    EXPECT_TRUE(NeedUpdateWaiter(true, false, false, true));
}

TEST(FirstMenuRules, FirmwareQuestionAndEveryEndMessage) {
    // With both flags set the firmware question wins over the app question. The adjacent literals
    // join, so the last line of the text reads "V01 → V02".
    EXPECT_EQ(FirmwareQuestionText(true, true, "V01", "V02"),
              "TarvisolPad\r\n【ファームウェアアップデート】\r\n新しいﾌｧｰﾑｳｪｱﾊﾞｰｼﾞｮﾝをﾀﾞｳﾝﾛｰﾄﾞできます。\r\nV"
              "01 → V02");
    EXPECT_EQ(FirmwareQuestionText(false, true, "V01", "V02"), FirstMenuText::SubApkQuestion);
    EXPECT_TRUE(FirmwareQuestionText(false, false, "V01", "V02").isEmpty());

    using T = TFirmwareUpdater::TCallbackType;
    struct Case {
        T Type;
        bool Firmware;
        // The six flags run in the order firmware download, hash, transfer, then app download,
        // hash, transfer. The first one set picks the message.
        TFirmwareFailure Failure;
        const char* Expected;
    };
    // The failure rows clear one more flag from the left each time, so each shows that a later
    // flag speaks only when those before it are false. With none set, Firmware chooses between the
    // two general texts.
    const Case cases[] = {
        {T::fuctCompleted, true, {}, "ファームウェアのダウンロードが完了しました。"},
        {T::fuctCompleted, false, {}, "アプリのダウンロードが完了しました。"},
        {T::fuctAborted, true, {}, "ファームウェアのアップデートは中止されました。"},
        {T::fuctAborted, false, {}, "アプリのアップデートは中止されました。"},
        {T::fuctFailed,
         true,
         {true, true, true, true, true, true},
         "ファームウェアのダウンロードに失敗しました。"},
        {T::fuctFailed,
         true,
         {false, true, true, true, true, true},
         "ファームウェアのHash値が一致しませんでした。"},
        {T::fuctFailed, true, {false, false, true, true, true, true}, "ファームウェアの転送に失敗しました。"},
        {T::fuctFailed,
         true,
         {false, false, false, true, true, true},
         "アプリのダウンロードに失敗しました。"},
        {T::fuctFailed,
         true,
         {false, false, false, false, true, true},
         "アプリのHash値が一致しませんでした。"},
        {T::fuctFailed, true, {false, false, false, false, false, true}, "アプリの転送に失敗しました。"},
        {T::fuctFailed, true, {}, "ファームウェアのアップデートに失敗しました。"},
        {T::fuctFailed, false, {}, "アプリのアップデートに失敗しました。"},
        {T::fuctStarted, true, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(FirmwareResultMessage(c.Type, c.Firmware, c.Failure), QString::fromUtf8(c.Expected));
    }
}

TEST(FirstMenuRules, DesktopDownloadInstallsOnlyAWholeDownload) {
    using S = TApkDownloader::TState;
    EXPECT_TRUE(DesktopDownloadEnd(S::adsFinished, true).Installs);
    EXPECT_EQ(DesktopDownloadEnd(S::adsFinished, true).Message, FirstMenuText::DesktopDownloaded);
    // A finished state is not enough: when the second flag is false, the result is reported as a
    // failed download and nothing is installed.
    EXPECT_FALSE(DesktopDownloadEnd(S::adsFinished, false).Installs);
    EXPECT_EQ(DesktopDownloadEnd(S::adsFinished, false).Message, FirstMenuText::DesktopDownloadFailed);
    EXPECT_FALSE(DesktopDownloadEnd(S::adsAborted, true).Installs);
    EXPECT_EQ(DesktopDownloadEnd(S::adsAborted, true).Message, FirstMenuText::DesktopDownloadAborted);
    EXPECT_FALSE(DesktopDownloadEnd(S::adsFailed, true).Installs);
}

TEST(FirstMenuRules, NextRefusals) {
    // The limit lies between 465 and 466. From 466 on only a running import refuses, and a true
    // first argument lifts both refusals, even for version 10.
    EXPECT_EQ(KokubanRefusal(false, 465, false), FirstMenuText::PadTooOldForKokuban);
    EXPECT_EQ(KokubanRefusal(false, 466, true), FirstMenuText::PadImportingKokuban);
    EXPECT_TRUE(KokubanRefusal(false, 466, false).isEmpty());
    EXPECT_TRUE(KokubanRefusal(true, 10, true).isEmpty());

    // The maintenance refusal is told apart by its font size of 10. Version 59 triggers it here,
    // and model kyt33 does so further down although its version is 610.
    const TRefusal maintenance = BackupRefusal(true, 59, "KYT34", "S1", "5.9", "0120-000-000");
    EXPECT_EQ(maintenance.FontSize, 10);
    EXPECT_TRUE(maintenance.Text.startsWith(FirstMenuText::BackupMaintenance));
    EXPECT_TRUE(maintenance.Text.contains("0120-000-000"));
    EXPECT_EQ(BackupRefusal(true, 610, "kyt33", "S1", "6.1", "").FontSize, 10);
    const TRefusal noSerial = BackupRefusal(true, 610, "KYT34", "", "6.1.0", "");
    EXPECT_EQ(noSerial.FontSize, 0);
    EXPECT_TRUE(noSerial.Text.contains("(Version6.1.0)"));
    EXPECT_TRUE(BackupRefusal(true, 610, "KYT34", "S1", "6.1.0", "").Text.isEmpty());
    // With the first flag false nothing is refused, although both the version and the model are
    // lower than in the refused calls above.
    EXPECT_TRUE(BackupRefusal(false, 10, "KYT32", "S1", "4.0", "").Text.isEmpty());
}

TEST(FirstMenuRules, BootCommandWaitsForTheReadyWindowWithATablet) {
    EXPECT_TRUE(CanTakeBootCommand(M::mmReady, true, true, false));
    // Only the fourth flag differs from the accepted call above, and it alone holds the command
    // back.
    EXPECT_FALSE(CanTakeBootCommand(M::mmReady, true, true, true));
    EXPECT_FALSE(CanTakeBootCommand(M::mmReady, false, false, false));
    EXPECT_FALSE(CanTakeBootCommand(M::mmDeviceError, false, false, false));
    EXPECT_FALSE(CanTakeBootCommand(M::mmSendApps, true, true, false));
}

} // namespace
