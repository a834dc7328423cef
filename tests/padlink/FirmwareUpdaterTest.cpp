#include "padlink/UnitFirmwareUpdater.h"

#include "foundation/UnitAppConfig.h"
#include "padlink/UnitUpdaterInfo.h"

#include "UpdateTestSupport.h"
#include "standins/TabletAppSimulator.h"

#include <QCryptographicHash>
#include <QDir>
#include <gtest/gtest.h>

namespace {

using Type = TFirmwareUpdater::TCallbackType;
using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;
using testsupport::TServerReply;

QString TypeName(Type type) {
    switch (type) {
    case Type::fuctStarted:
        return "started";
    case Type::fuctDownloadApk:
        return "dl-apk";
    case Type::fuctSendApk:
        return "send-apk";
    case Type::fuctDownloadFirmware:
        return "dl-firm";
    case Type::fuctSendFirmware:
        return "send-firm";
    case Type::fuctCompleted:
        return "completed";
    case Type::fuctFailed:
        return "failed";
    case Type::fuctAborted:
        return "aborted";
    }
    return "?";
}

QString Md5(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

TabletDescription Pad2() {
    return {.Generation = TabletGeneration::Second, .Model = "M555", .Serial = "PAD2-0001"};
}

TabletDescription Pad3() {
    return {.Generation = TabletGeneration::Third, .Model = "KYT34", .Serial = "PAD3-0001"};
}

// The flags of a run, named, those set only.
QStringList Flags(const TFirmwareUpdater& updater) {
    QStringList flags;
    if (updater.FirmwareDownloadFailed())
        flags << "FirmwareDownloadFailed";
    if (updater.FirmwareHashErrorRaised())
        flags << "FirmwareHashErrorRaised";
    if (updater.FirmwareSendFirmwareFailed())
        flags << "FirmwareSendFirmwareFailed";
    if (updater.ApriDownloadFailed())
        flags << "ApriDownloadFailed";
    if (updater.ApriHashErrorRaised())
        flags << "ApriHashErrorRaised";
    if (updater.ApriSendFirmwareFailed())
        flags << "ApriSendFirmwareFailed";
    return flags;
}

class FirmwareUpdaterTest : public updatetest::UpdateWebTest {
protected:
    FirmwareUpdaterTest() {
        Files.Put("/fw/fw_1.2.zip", Firmware);
        Files.Put("/dl/sub.apk", SubPackage);
    }

    QStringList Run(TFirmwareUpdater& updater,
                    const std::function<void(TFirmwareUpdater&, Type)>& hook = {}) {
        QStringList reports;
        updater.SetCallback([&](TFirmwareUpdater* sender, Type type, int32_t progress) {
            EXPECT_EQ(sender, &updater);
            if (hook)
                hook(updater, type);
            // Download percentages depend on how the bytes arrive; only their end is fixed.
            if ((type == Type::fuctDownloadApk || type == Type::fuctDownloadFirmware) && progress != 100)
                return;
            reports << QStringLiteral("%1 %2").arg(TypeName(type)).arg(progress);
        });
        EXPECT_TRUE(testsupport::RunToEnd(updater));
        return reports;
    }

    static bool WorkFolderEmpty() {
        return QDir(GetUpdaterFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    const QByteArray Firmware = QByteArray(300000, 'F') + "end";
    const QByteArray SubPackage = QByteArray(20000, 'S');
};

TEST_F(FirmwareUpdaterTest, PlacesTheFirmwareInTheUpdateFolder) {
    struct Case {
        const char* Name;
        TabletDescription Tablet;
        QString Url;
        QString StoredAs;
    } cases[] = {
        {"third generation, address with a query, digest in capitals", Pad3(), Url("/fw/fw_1.2.zip?sig=abc"),
         "fw_1.2.zip"},
        {"second generation", Pad2(), Url("/fw/fw_1.2.zip"), "fw_1.2.zip"},
        {"plain http is fine for a file checked by its digest", Pad3(), "", "fw_1.2.zip"},
        {"a name of dots from the address", Pad3(), Url("/fw/fw_1.2.zip?x=1/.."), "__"},
    };
    testsupport::TLoopbackHttpServer plain(
        [this](const testsupport::THttpExchange& request, int) { return Files.Answer(request); });
    for (Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Url.isEmpty())
            c.Url = plain.Url("/fw/fw_1.2.zip");
        TabletAppSimulator tablet(c.Tablet);
        tablet.Put("update/fw_1.2.zip", "an older firmware");
        tablet.Put("update/other.bin", "not ours");
        tablet.Put("TarvisolPad/apk/keep.apk", "not ours");

        TFirmwareUpdater updater;
        updater.SetDevicePnpId(tablet.PnpId());
        updater.SetFirmwareInfo(c.Url, Md5(Firmware).toUpper());
        EXPECT_EQ(Run(updater),
                  QStringList({"started 0", "dl-firm 100", "send-firm 0", "send-firm 10", "send-firm 20",
                               "send-firm 30", "send-firm 100", "completed 100"}));
        EXPECT_EQ(Flags(updater), QStringList());
        EXPECT_EQ(tablet.Read("update/" + c.StoredAs), Firmware);
        EXPECT_EQ(tablet.Read("update/other.bin"), "not ours");
        // With no companion packages, their folder is not touched.
        EXPECT_EQ(tablet.Read("TarvisolPad/apk/keep.apk"), "not ours");
        EXPECT_TRUE(WorkFolderEmpty());
    }
}

TEST_F(FirmwareUpdaterTest, MakesTheUpdateFolderWhenMissing) {
    TabletAppSimulator tablet(Pad3());
    TFirmwareUpdater updater;
    updater.SetDevicePnpId(tablet.PnpId());
    updater.SetFirmwareInfo(Url("/fw/fw_1.2.zip"), Md5(Firmware));
    EXPECT_EQ(Run(updater).last(), "completed 100");
    EXPECT_EQ(tablet.Names("update"), QStringList({"fw_1.2.zip"}));
}

TEST_F(FirmwareUpdaterTest, CompanionPackagesReplaceOnlyTheirOwnFiles) {
    TabletAppSimulator tablet(Pad2());
    tablet.Put("TarvisolPad/apk/keep.apk", "not ours");
    tablet.Put("TarvisolPad/apk/sub.apk", "an older package");
    TSubApkInfo sub("jp.morvi.sub", "2.0", 20, Url("/dl/sub.apk?t=1"));
    sub.SetHash(Md5(SubPackage));
    TSubApkInfo current("jp.morvi.current", "1.0", 1, Url("/dl/current.apk"));
    current.SetExistsVersionCode(1);

    TFirmwareUpdater updater;
    updater.SetDevicePnpId(tablet.PnpId());
    updater.AddApkInfo(&sub);
    updater.AddApkInfo(&current);
    EXPECT_EQ(Run(updater),
              QStringList({"started 0", "dl-apk 100", "send-apk 0", "send-apk 100", "completed 100"}));
    EXPECT_EQ(Flags(updater), QStringList());
    EXPECT_TRUE(sub.Downloaded());
    EXPECT_TRUE(sub.Updated());
    EXPECT_FALSE(current.Downloaded());
    EXPECT_EQ(tablet.Names("TarvisolPad/apk"), QStringList({"keep.apk", "sub.apk"}));
    EXPECT_EQ(tablet.Read("TarvisolPad/apk/sub.apk"), SubPackage);
    EXPECT_FALSE(tablet.Exists("update"));
    EXPECT_TRUE(WorkFolderEmpty());
}

// Each failure ends the run with its own flag, leaves nothing on the PC and
// puts nothing unchecked on the tablet.
TEST_F(FirmwareUpdaterTest, FailuresSetTheirFlag) {
    Files.PutReply("/fw/cut.zip", {.Body = Firmware, .CutAfter = 1000});
    Files.Put("/fw/bad.zip", "a tampered firmware");
    Files.Put("/dl/bad.apk", "a tampered package");
    struct Case {
        const char* Name;
        TabletDescription Tablet;
        QString FirmwareUrl;
        QString SubUrl; // empty: no companion package
        bool Unplugged = false;
        QString Flag;
        QString LogLine;
    } cases[] = {
        {"firmware digest differs", Pad3(), Url("/fw/bad.zip"), "", false, "FirmwareHashErrorRaised",
         "bad.zip is not taken. (MD5 "},
        {"firmware is a 404 page", Pad3(), Url("/fw/missing.zip"), "", false, "FirmwareDownloadFailed",
         "missing.zip is not taken. (http status 404)"},
        {"firmware broken off", Pad3(), Url("/fw/cut.zip"), "", false, "FirmwareDownloadFailed",
         "cut.zip is not taken. (1000 of 300003 bytes)"},
        {"tablet unplugged before the firmware is sent", Pad3(), Url("/fw/fw_1.2.zip"), "", true,
         "FirmwareSendFirmwareFailed", "SendApks is failed. (EFirmSendError is raised : connect failed.)"},
        {"package digest differs", Pad2(), Url("/fw/fw_1.2.zip"), Url("/dl/bad.apk"), false,
         "ApriHashErrorRaised", "bad.apk is not taken. (MD5 "},
        {"package is a 404 page", Pad2(), Url("/fw/fw_1.2.zip"), Url("/dl/gone.apk"), false,
         "ApriDownloadFailed", "DownloadApks is failed. (EApriDLError is raised : download apk failed. ("},
        {"package for a tablet without the second-generation folder", Pad3(), Url("/fw/fw_1.2.zip"),
         Url("/dl/sub.apk"), false, "ApriSendFirmwareFailed",
         "SendApks is failed. (EApriSendError is raised : get TarvisolPad FolderId is failed.)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto tablet = std::make_unique<TabletAppSimulator>(c.Tablet);
        const int before = int(Log.Entries().size());
        TSubApkInfo sub("jp.morvi.sub", "2.0", 20, c.SubUrl);
        sub.SetHash(Md5(SubPackage));
        TFirmwareUpdater updater;
        updater.SetDevicePnpId(tablet->PnpId());
        updater.SetFirmwareInfo(c.FirmwareUrl, Md5(Firmware));
        if (!c.SubUrl.isEmpty())
            updater.AddApkInfo(&sub);
        const QStringList reports = Run(updater, [&](TFirmwareUpdater&, Type type) {
            if (c.Unplugged && type == Type::fuctDownloadFirmware)
                tablet->Device()->Vanish();
        });
        EXPECT_EQ(reports.last(), "failed 100");
        EXPECT_EQ(Flags(updater), QStringList({c.Flag}));
        EXPECT_TRUE(WorkFolderEmpty());
        const QStringList log = Log.Entries().mid(before);
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& line) {
            return line.contains(c.LogLine);
        })) << log.join("\n").toStdString();
        EXPECT_TRUE(log.last().startsWith("TFirmwareUpdater is Failed. ( E")) << log.last().toStdString();
        if (!c.Unplugged) {
            EXPECT_FALSE(tablet->Exists("update"));
            EXPECT_FALSE(tablet->Exists("TarvisolPad/apk"));
        }
    }
}

TEST_F(FirmwareUpdaterTest, AskedToStopEndsWithAborted) {
    Files.Put("/fw/big.zip", QByteArray(8 << 20, 'F'));
    TabletAppSimulator tablet(Pad3());
    TFirmwareUpdater updater;
    updater.SetDevicePnpId(tablet.PnpId());
    updater.SetFirmwareInfo(Url("/fw/big.zip"), Md5("whatever"));
    const QStringList reports = Run(updater, [](TFirmwareUpdater& sender, Type type) {
        if (type == Type::fuctDownloadFirmware)
            sender.Stop();
    });
    EXPECT_EQ(reports, QStringList({"started 0", "aborted 100"}));
    EXPECT_EQ(Flags(updater), QStringList());
    EXPECT_FALSE(tablet.Exists("update"));
    EXPECT_TRUE(WorkFolderEmpty());
}

// The firmware's address reaches the log without a user name and password.
TEST_F(FirmwareUpdaterTest, AFailedDownloadIsLoggedWithoutCredentials) {
    const QString port = QString::number(FServer->Port());
    struct Case {
        const char* Name;
        QString FirmwareUrl;
    } cases[] = {
        {"user and password", "https://tarvisol:secret@127.0.0.1:" + port + "/fw/missing.zip"},
        {"an encoded password", "https://tarvisol:se%40cret@127.0.0.1:" + port + "/fw/missing.zip"},
        {"a user name only", "https://secret@127.0.0.1:" + port + "/fw/missing.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator tablet(Pad3());
        const int before = int(Log.Entries().size());
        TFirmwareUpdater updater;
        updater.SetDevicePnpId(tablet.PnpId());
        updater.SetFirmwareInfo(c.FirmwareUrl, Md5(Firmware));
        EXPECT_EQ(Run(updater).last(), "failed 100");
        EXPECT_TRUE(updater.FirmwareDownloadFailed());
        const QStringList log = Log.Entries().mid(before);
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& line) {
            return line.contains("download firmware failed. (" + Url("/fw/missing.zip") + ")");
        })) << log.join("\n").toStdString();
        EXPECT_FALSE(log.join("\n").contains("secret"));
    }
}

} // namespace
