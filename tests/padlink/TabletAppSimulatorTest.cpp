// The tablet-app stand-in answers the PC's hand-shake files as the tablet apps
// do; the later tablet jobs are tested against it, so its answers are pinned
// down here, driven through the PC's own writer and storage.

#include "standins/TabletAppSimulator.h"

#include "WPD/WPDStorage.h"
#include "padlink/UnitPad3ActionJson.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitPadVersionInfo.h"
#include "platform/Stream.h"

#include "TestSupport.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

using standins::TabletAppSimulator;
using standins::TabletEventKind;
using standins::TabletGeneration;

const QString Connect = QStringLiteral("tarvisol/connect");

// The clock stands at 2024-03-05 09:58:30; the PC works on its own storage.
class TabletAppSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { SetNowForTesting(QDateTime(QDate(2024, 3, 5), QTime(9, 58, 30))); }
    void TearDown() override { SetNowForTesting(QDateTime()); }

    // The PC sends one hand-shake file into tarvisol/connect.
    void Send(TabletAppSimulator& tablet, const QString& name, const TJSONObject& json) {
        TWPDStorage storage(tablet.PnpId());
        ASSERT_TRUE(storage.Connect());
        const QString connect = storage.FindSubFolderId(storage.FindRootFolderId("tarvisol"), "connect");
        ASSERT_TRUE(TPad3ActionJson::Send(storage, connect, name, json));
    }
    static QStringList Names(const std::vector<standins::TabletEvent>& events) {
        QStringList names;
        for (const auto& event : events)
            names << event.Name;
        return names;
    }
};

TEST_F(TabletAppSimulatorTest, StationJobRunsThroughItsStatesUntilTheResult) {
    TabletAppSimulator tablet;
    tablet.Behaviour().RunningStates = {"working", "working", "waiting"};
    Send(tablet, "action_start.json", *TPad3ActionJson::StationStart(TPad3StationJob::psjBackup, 1200));

    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_EQ(tablet.Read(Connect + "/action_running.json"),
              R"({"limitDate":"20240305100330","state":"working"})");
    EXPECT_EQ(tablet.RunUntilIdle(), 2);
    EXPECT_EQ(tablet.Read(Connect + "/action_running.json"),
              R"({"limitDate":"20240305100330","state":"waiting"})");
    EXPECT_TRUE(TPad3Utils::PadIsWorking(tablet.PnpId(), false));

    Send(tablet, "action_resume.json", *TPad3ActionJson::Resume(true));
    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_TRUE(tablet.Names(Connect).isEmpty());
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::Claim)), QStringList{"backup"});
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::Running)), (QStringList{"working", "working", "waiting"}));
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::Resume)), QStringList{"success"});
    EXPECT_EQ(tablet.Step(), 0);
}

TEST_F(TabletAppSimulatorTest, ImportTakesTheNamedFileWhenTheResultArrives) {
    TabletAppSimulator tablet;
    Send(tablet, "action_start.json", *TPad3ActionJson::ImportStart());
    tablet.Put(Connect + "/kokuban_20240305095830.json", R"({"version":1})");
    tablet.Put(Connect + "/24030509583000001.png", "png");
    Send(tablet, "action_resume.json", *TPad3ActionJson::ImportResume(true, "kokuban_20240305095830.json"));

    EXPECT_EQ(tablet.Step(), 2);
    const auto imports = tablet.Events(TabletEventKind::Import);
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].Name, "kokuban_20240305095830.json");
    EXPECT_EQ(imports[0].Bytes, R"({"version":1})");
    EXPECT_TRUE(tablet.Names(Connect).isEmpty());

    // A failed export names no file and imports nothing.
    Send(tablet, "action_start.json", *TPad3ActionJson::ImportStart());
    Send(tablet, "action_resume.json", *TPad3ActionJson::ImportResume(false, ""));
    tablet.RunUntilIdle();
    EXPECT_EQ(tablet.Events(TabletEventKind::Import).size(), 1u);
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::Resume)), (QStringList{"success", "failure"}));
}

TEST_F(TabletAppSimulatorTest, UpdateInstallsTheOfferedPackages) {
    TabletAppSimulator tablet;
    tablet.OfferPackage("TarvisolPad3_7.0.0.apk", {"jp.morvi.tarvisolpad3", 700, "7.0.0"});
    tablet.OfferPackage("Updater_15.apk", {"jp.morvi.tarvisolpadupdate", 15, "1.5"});
    tablet.Put(Connect + "/TarvisolPad3_7.0.0.apk", "apk");
    tablet.Put(Connect + "/Updater_15.apk", "apk");
    tablet.Put(Connect + "/Unknown.apk", "apk");
    Send(tablet, "action_start.json",
         *TPad3ActionJson::UpdateStart({{"TarvisolPad3_7.0.0.apk", {}},
                                        {"Updater_15.apk", {{"jp.morvi.tarvisolpad3", 700}}},
                                        {"Unknown.apk", {}}}));

    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_EQ(tablet.Names(Connect), QStringList{"Unknown.apk"});
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::Install)),
              (QStringList{"jp.morvi.tarvisolpad3", "jp.morvi.tarvisolpadupdate"}));
    TPadVersionInfo info(tablet.PnpId(), "", "KYT34", true);
    TPadVersionInfoUtils::AnalyzePad3Version(info);
    EXPECT_EQ(info.PadVersionCode(), 700);
    EXPECT_TRUE(info.CanUpdateFirmware());
}

TEST_F(TabletAppSimulatorTest, MediaScanAndReactionTime) {
    TabletAppSimulator tablet;
    tablet.Behaviour().ReactionSteps = 2;
    Send(tablet, "action_mediascan.json", *TPad3ActionJson::MediaScan("tarvisol\\kouji", true));

    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_TRUE(tablet.Exists(Connect + "/action_mediascan.json"));
    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_FALSE(tablet.Exists(Connect + "/action_mediascan.json"));
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::MediaScan)), QStringList{"tarvisol\\kouji"});

    tablet.Behaviour().AnswersMediaScan = false;
    Send(tablet, "action_mediascan.json", *TPad3ActionJson::MediaScan("a", false));
    EXPECT_EQ(tablet.RunUntilIdle(), 0);
    EXPECT_TRUE(tablet.Exists(Connect + "/action_mediascan.json"));

    tablet.Behaviour().AnswersMediaScan = true;
    tablet.Behaviour().Running = false;
    EXPECT_EQ(tablet.RunUntilIdle(), 0);
    EXPECT_TRUE(tablet.Exists(Connect + "/action_mediascan.json"));
}

TEST_F(TabletAppSimulatorTest, SecondGenerationStationJobAndUpload) {
    TabletAppSimulator tablet({.Generation = TabletGeneration::Second, .Model = "M555"});
    const QString exchange = "TarvisolPad/connectExchange";
    tablet.Behaviour().JobTimeout = 45;
    tablet.Behaviour().JobSteps = 2;
    tablet.Put(exchange + "/TarvStation_connect",
               QByteArray(R"({"version":1,"date":"20240305101830","type":"backup"})") + '\0');
    tablet.Put(exchange + "/TarvStation_connect_padtodo",
               R"({"version":1,"action":"scanfile","date":"20240305100330"})");

    EXPECT_EQ(tablet.Step(), 2);
    EXPECT_EQ(tablet.Names(exchange),
              (QStringList{"TarvStation_connect", "TarvStation_connect_padtodo_running"}));
    EXPECT_EQ(tablet.Read(exchange + "/TarvStation_connect_padtodo_running"), R"({"timeout":45})");
    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_EQ(tablet.Names(exchange),
              (QStringList{"TarvStation_connect", "TarvStation_connect_padtodo_complete"}));
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::StationJob)), QStringList{"scanfile"});
    EXPECT_EQ(tablet.Events(TabletEventKind::StationClaim).size(), 1u);
    EXPECT_EQ(tablet.Events(TabletEventKind::JobComplete).size(), 1u);

    tablet.OfferPackage("TarvisolPad_6.0.0.apk", {"jp.morvi.tarvisolpad", 600, "6.0.0"});
    tablet.Put("TarvisolPad/Update/TarvisolPad_6.0.0.apk", "apk");
    tablet.Put("TarvisolPad/Update/uploadedFiles.xml", "<files/>");
    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_EQ(tablet.Names("TarvisolPad/Update"), QStringList{"TarvisolPad_6.0.0.apk"});
    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_TRUE(tablet.Names("TarvisolPad/Update").isEmpty());
    TPadVersionInfo info(tablet.PnpId(), "", "", false);
    TPadVersionInfoUtils::AnalyzePad2Version(info);
    EXPECT_EQ(info.PadVersionCode(), 600);

    tablet.StartWorking();
    EXPECT_TRUE(tablet.Exists(exchange + "/TarvStation_pad"));
    tablet.StopWorking();
    EXPECT_FALSE(tablet.Exists(exchange + "/TarvStation_pad"));
}

// The tablet sees a file being sent before all its bytes are there (an empty
// file first, then the data); the app acts on a request only once it reads whole.
TEST_F(TabletAppSimulatorTest, HalfWrittenRequestsWaitUntilWhole) {
    struct Case {
        const char* Name;
        TabletGeneration Generation;
        QString File;
        QByteArray Half;
        QByteArray Whole;
        TabletEventKind Kind;
        QString EventName;
    } cases[] = {
        {"claim", TabletGeneration::Third, Connect + "/action_start.json",
         R"({"version":1,"limitDate":"2024)",
         TPad3ActionJson::Bytes(*TPad3ActionJson::StationStart(TPad3StationJob::psjBackup, 1200)),
         TabletEventKind::Claim, "backup"},
        {"result", TabletGeneration::Third, Connect + "/action_resume.json", "",
         TPad3ActionJson::Bytes(*TPad3ActionJson::Resume(true)), TabletEventKind::Resume, "success"},
        {"media scan", TabletGeneration::Third, Connect + "/action_mediascan.json",
         R"({"version":1,"p":"tar)",
         TPad3ActionJson::Bytes(*TPad3ActionJson::MediaScan("tarvisol\\kouji", true)),
         TabletEventKind::MediaScan, "tarvisol\\kouji"},
        {"station claim", TabletGeneration::Second, "TarvisolPad/connectExchange/TarvStation_connect",
         R"({"version":1,"da)", QByteArray(R"({"version":1,"date":"20240305101830","type":"backup"})") + '\0',
         TabletEventKind::StationClaim, ""},
        {"station job", TabletGeneration::Second, "TarvisolPad/connectExchange/TarvStation_connect_padtodo",
         "", R"({"version":1,"action":"scanfile","date":"20240305100330"})", TabletEventKind::StationJob,
         "scanfile"},
        {"upload", TabletGeneration::Second, "TarvisolPad/Update/uploadedFiles.xml", "<files><fi", "<files/>",
         TabletEventKind::Upload, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator tablet({.Generation = c.Generation,
                                   .Model = c.Generation == TabletGeneration::Third ? "KYT34" : "M555"});
        tablet.Put(c.File, c.Half);
        EXPECT_EQ(tablet.RunUntilIdle(), 0);
        EXPECT_TRUE(tablet.Exists(c.File));
        EXPECT_TRUE(tablet.Events(c.Kind).empty());

        tablet.Put(c.File, c.Whole);
        tablet.Step();
        EXPECT_EQ(Names(tablet.Events(c.Kind)), QStringList{c.EventName});
    }
}

TEST_F(TabletAppSimulatorTest, AnswersFromTheBackgroundWhileThePcPolls) {
    TabletAppSimulator tablet;
    tablet.Behaviour().RunningStates = {"working", "error"};
    Send(tablet, "action_start.json", *TPad3ActionJson::StationStart(TPad3StationJob::psjRestore, 60));
    const auto app = tablet.RunInBackground();

    TWPDStorage storage(tablet.PnpId());
    ASSERT_TRUE(storage.Connect());
    const QString connect = storage.FindSubFolderId(storage.FindRootFolderId("tarvisol"), "connect");
    QByteArray running;
    testsupport::WaitUntil(
        [&] {
            const QString id = storage.FindSubFileId(connect, "action_running.json");
            rtl::TMemoryStream stream;
            if (!id.isEmpty() && storage.GetFile(id, stream))
                running = stream.Bytes();
            return running.contains("error");
        },
        10000);
    EXPECT_EQ(running, R"({"limitDate":"20240305100330","state":"error"})");
}

} // namespace
