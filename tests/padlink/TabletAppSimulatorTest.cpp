// The tablet-app stand-in answers the PC's hand-shake files as the tablet apps
// do; the later tablet jobs are tested against it, so its answers are pinned
// down here, driven through the PC's own writer and storage.

#include "standins/TabletAppSimulator.h"

#include "WPD/WPDStorage.h"
#include "padlink/UnitPad3ActionJson.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitPadVersionInfo.h"
#include "platform/DateUtils.h"
#include "platform/Stream.h"

#include "TestSupport.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

using standins::TabletAppSimulator;
using standins::TabletEventKind;
using standins::TabletGeneration;

const QString Connect = QStringLiteral("tarvisol/connect");

// The limit dates written out below are counted from here: 300 seconds on is 10:03:30, and 1200
// seconds on is 10:18:30.
const QDateTime Start(QDate(2024, 3, 5), QTime(9, 58, 30));

// The clock stands at 2024-03-05 09:58:30 until a test moves it; the PC works
// on its own storage.
class TabletAppSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { SetNowForTesting(Start); }
    // A null date-time takes the place of the fixed one, so that this suite's time does not reach
    // later tests in the same process.
    void TearDown() override { SetNowForTesting(QDateTime()); }
    // Counts from Start and not from the current test time, so calls do not add up: 299 and then
    // 300 moves the clock on by one second.
    static void SecondsLater(int seconds) { SetNowForTesting(Start.addSecs(seconds)); }

    // The PC sends one hand-shake file into tarvisol/connect.
    void Send(TabletAppSimulator& tablet, const QString& name, const TJSONObject& json) {
        // Opens a storage of its own for every file sent, as a new connection of the PC would. The
        // asserts here end this helper and not the calling test, which then goes on without the
        // file.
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

    // Step returns how much the app did. Taking the claim and writing the first of the three
    // states count together as one.
    EXPECT_EQ(tablet.Step(), 1);
    // The limit in the running file is the app's own, 300 seconds after its clock, and not the
    // 1200 seconds the PC claimed.
    EXPECT_EQ(tablet.Read(Connect + "/action_running.json"),
              R"({"limitDate":"20240305100330","state":"working"})");
    // Two of the three states are left, the second working and the waiting, which accounts for the
    // 2. The app then goes idle until the PC's result comes.
    EXPECT_EQ(tablet.RunUntilIdle(), 2);
    EXPECT_EQ(tablet.Read(Connect + "/action_running.json"),
              R"({"limitDate":"20240305100330","state":"waiting"})");
    EXPECT_TRUE(TPad3Utils::PadIsWorking(tablet.PnpId(), false));

    Send(tablet, "action_resume.json", *TPad3ActionJson::Resume(true));
    EXPECT_EQ(tablet.Step(), 1);
    // The app removes its running file and takes in the PC's claim and result,
    // so the tablet is free for the next job at once.
    EXPECT_EQ(tablet.Names(Connect), QStringList{});
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::Claim)), QStringList{"backup"});
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::Running)), (QStringList{"working", "working", "waiting"}));
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::Resume)), QStringList{"success"});
    EXPECT_EQ(tablet.Step(), 0);
    EXPECT_FALSE(TPad3Utils::PadIsWorking(tablet.PnpId(), false));

    // This is the moment the claim of 1200 seconds would have run out. The finished job must not
    // be reported as lapsed as well.
    SecondsLater(1200);
    EXPECT_EQ(tablet.RunUntilIdle(), 0);
    EXPECT_TRUE(tablet.Events(TabletEventKind::ClaimLapsed).empty()); // the job had ended
}

// Each job that ends with a result leaves the tablet free for the next one
// right away.
TEST_F(TabletAppSimulatorTest, ResultFreesTheTabletForTheNextJob) {
    struct Case {
        const char* Name;
        std::unique_ptr<TJSONObject> Claim;
        std::unique_ptr<TJSONObject> Result;
    };
    Case cases[] = {
        {"import", TPad3ActionJson::ImportStart(), TPad3ActionJson::ImportResume(true, "")},
        {"failed import", TPad3ActionJson::ImportStart(), TPad3ActionJson::ImportResume(false, "")},
        {"backup", TPad3ActionJson::StationStart(TPad3StationJob::psjBackup, 1200),
         TPad3ActionJson::Resume(true)},
        {"restore", TPad3ActionJson::StationStart(TPad3StationJob::psjRestore, 1200),
         TPad3ActionJson::Resume(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator tablet;
        Send(tablet, "action_start.json", *c.Claim);
        tablet.RunUntilIdle();
        EXPECT_TRUE(TPad3Utils::PadIsWorking(tablet.PnpId(), false));
        Send(tablet, "action_resume.json", *c.Result);
        tablet.RunUntilIdle();
        EXPECT_EQ(tablet.Names(Connect), QStringList{});
        EXPECT_FALSE(TPad3Utils::PadIsWorking(tablet.PnpId(), false));

        // The next job's claim is obeyed; its result frees the tablet again.
        Send(tablet, "action_start.json", *TPad3ActionJson::ImportStart());
        tablet.RunUntilIdle();
        EXPECT_TRUE(TPad3Utils::PadIsWorking(tablet.PnpId(), false));
        Send(tablet, "action_resume.json", *TPad3ActionJson::ImportResume(true, ""));
        tablet.RunUntilIdle();
        EXPECT_FALSE(TPad3Utils::PadIsWorking(tablet.PnpId(), false));
        // Two of each over both jobs: the old claim and result were not acted on a second time
        // when the next ones came.
        EXPECT_EQ(tablet.Events(TabletEventKind::Claim).size(), 2u);
        EXPECT_EQ(tablet.Events(TabletEventKind::Resume).size(), 2u);
    }
}

TEST_F(TabletAppSimulatorTest, ImportTakesTheNamedFileWhenTheResultArrives) {
    TabletAppSimulator tablet;
    Send(tablet, "action_start.json", *TPad3ActionJson::ImportStart());
    tablet.Put(Connect + "/kokuban_20240305095830.json", R"({"version":1})");
    tablet.Put(Connect + "/24030509583000001.png", "png");
    Send(tablet, "action_resume.json", *TPad3ActionJson::ImportResume(true, "kokuban_20240305095830.json"));

    // The app has not moved since the claim was sent, so claim and result both wait for it and one
    // step takes them in: hence 2. The import happens as part of handling the result and is not
    // counted apart.
    EXPECT_EQ(tablet.Step(), 2);
    const auto imports = tablet.Events(TabletEventKind::Import);
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].Name, "kokuban_20240305095830.json");
    EXPECT_EQ(imports[0].Bytes, R"({"version":1})");
    // The claim and the result are taken in; the PC's sent files stay.
    EXPECT_EQ(tablet.Names(Connect), (QStringList{"24030509583000001.png", "kokuban_20240305095830.json"}));

    // A failed export names no file and imports nothing. The next export may
    // come at once, after the PC has taken its old files away.
    for (const QString& name : tablet.Names(Connect))
        tablet.Remove(Connect + "/" + name);
    Send(tablet, "action_start.json", *TPad3ActionJson::ImportStart());
    Send(tablet, "action_resume.json", *TPad3ActionJson::ImportResume(false, ""));
    tablet.RunUntilIdle();
    EXPECT_EQ(tablet.Events(TabletEventKind::Import).size(), 1u);
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::Resume)), (QStringList{"success", "failure"}));
}

TEST_F(TabletAppSimulatorTest, UpdateInstallsTheOfferedPackages) {
    TabletAppSimulator tablet;
    // An offered package ties a file name to the id and version the app installs from it.
    // Unknown.apk is sent and claimed but not offered, so the app has nothing to install for it
    // and must pass over it without dropping the others.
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
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::Install)),
              (QStringList{"jp.morvi.tarvisolpad3", "jp.morvi.tarvisolpadupdate"}));
    TPadVersionInfo info(tablet.PnpId(), "", "KYT34", true);
    TPadVersionInfoUtils::AnalyzePad3Version(info);
    EXPECT_EQ(info.PadVersionCode(), 700);
    EXPECT_TRUE(info.CanUpdateFirmware());

    // The packages and the claim stay; the claim keeps the tablet busy until it lapses.
    EXPECT_EQ(tablet.Names(Connect),
              (QStringList{"TarvisolPad3_7.0.0.apk", "Unknown.apk", "Updater_15.apk", "action_start.json"}));
    EXPECT_EQ(tablet.Step(), 0);
    EXPECT_TRUE(TPad3Utils::PadIsWorking(tablet.PnpId(), false));
    // One second short of the 300 seconds this update claim lasts. The lapse comes at 300 exactly,
    // so the limit itself already counts as over.
    SecondsLater(299);
    EXPECT_EQ(tablet.Step(), 0);
    SecondsLater(300);
    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::ClaimLapsed)), QStringList{"update"});
    EXPECT_FALSE(TPad3Utils::PadIsWorking(tablet.PnpId(), false));
    EXPECT_EQ(tablet.Events(TabletEventKind::Install).size(), 2u); // each package once
}

TEST_F(TabletAppSimulatorTest, ClaimLapsesAtItsLimitDate) {
    TabletAppSimulator tablet;
    Send(tablet, "action_start.json", *TPad3ActionJson::StationStart(TPad3StationJob::psjRestore, 60));
    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_TRUE(tablet.Exists(Connect + "/action_running.json"));

    SecondsLater(59);
    tablet.RunUntilIdle();
    EXPECT_TRUE(tablet.Events(TabletEventKind::ClaimLapsed).empty());
    SecondsLater(60);
    // As with the update claim, the limit second itself is too late: 59 leaves the job alive and
    // 60 ends it. The app clears its own running file and leaves the PC's claim file where it is.
    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::ClaimLapsed)), QStringList{"restore"});
    EXPECT_EQ(tablet.Names(Connect), QStringList{"action_start.json"}); // the app's running file went

    // A result after the lapse ends no job.
    Send(tablet, "action_resume.json", *TPad3ActionJson::Resume(true));
    // Ignoring a result leaves an event behind but does not count as work, hence 0 here and one
    // ResumeIgnored below.
    EXPECT_EQ(tablet.RunUntilIdle(), 0);
    EXPECT_TRUE(tablet.Events(TabletEventKind::Resume).empty());
    EXPECT_EQ(tablet.Events(TabletEventKind::ResumeIgnored).size(), 1u);

    // The app's own clock decides, not the PC's.
    TabletAppSimulator slow({.Serial = "TEST0002"});
    // This app's clock stands still at 08:58:30, an hour behind the PC. Moving the PC's clock to
    // 10:58:30 below must not make the claim lapse, since its limit is compared with the app's
    // clock. The serial differs because the first tablet still exists.
    slow.SetClock([] { return QDateTimeToDateTime(Start.addSecs(-3600)); });
    Send(slow, "action_start.json", *TPad3ActionJson::ImportStart());
    EXPECT_EQ(slow.Step(), 1);

    SecondsLater(3600);
    EXPECT_EQ(slow.Step(), 0);
    EXPECT_TRUE(slow.Events(TabletEventKind::ClaimLapsed).empty());
}

// A claim is obeyed only when it is whole, well formed and not yet expired.
TEST_F(TabletAppSimulatorTest, ExpiredAndBadlyFormedClaimsAreNotObeyed) {
    // Where a badly formed claim carries a full limit it is 10:18:30, twenty minutes ahead, so its
    // form and not its age is the reason for refusal. The claim expiring now is limited to
    // 09:58:30, the very second the clock shows, and counts as expired.
    struct Case {
        const char* Name;
        QByteArray Claim;
        const char* Reason;
    } cases[] = {
        {"expired a minute ago", R"({"version":1,"limitDate":"20240305095730","type":"backup","data":{}})",
         "expired"},
        {"expiring now", R"({"version":1,"limitDate":"20240305095830","type":"backup","data":{}})",
         "expired"},
        {"limitDate as a number", R"({"version":1,"limitDate":20240305101830,"type":"backup","data":{}})",
         "malformed"},
        {"no limitDate", R"({"version":1,"type":"backup","data":{}})", "malformed"},
        {"limitDate of 12 digits", R"({"version":1,"limitDate":"202403051018","type":"backup"})",
         "malformed"},
        {"unknown job", R"({"version":1,"limitDate":"20240305101830","type":"format"})", "malformed"},
        {"no object", R"(["20240305101830"])", "malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator tablet;
        tablet.Put(Connect + "/action_start.json", c.Claim);
        // Refusing a claim counts as one piece of work, and a second look at the same file adds
        // nothing, so the app goes idle with a single ClaimIgnored although the file stays.
        EXPECT_EQ(tablet.RunUntilIdle(), 1);
        EXPECT_EQ(Names(tablet.Events(TabletEventKind::ClaimIgnored)), QStringList{c.Reason});
        EXPECT_TRUE(tablet.Events(TabletEventKind::Claim).empty());
        EXPECT_EQ(tablet.Names(Connect), QStringList{"action_start.json"});

        // Its result ends nothing either.
        Send(tablet, "action_resume.json", *TPad3ActionJson::Resume(true));
        tablet.RunUntilIdle();
        EXPECT_TRUE(tablet.Events(TabletEventKind::Resume).empty());
    }
}

// For the tests of later jobs: an app that acts on each request once and
// deletes nothing, its own files included.
TEST_F(TabletAppSimulatorTest, AppThatLeavesEveryFileAlone) {
    TabletAppSimulator tablet;
    // With this set, the files cannot tell the app what it has already done, so it has to remember
    // for itself which requests it has acted on. The counts of 1 below hold it to that.
    tablet.Behaviour().LeavesFilesAlone = true;
    tablet.Behaviour().RunningStates = {"waiting"};
    Send(tablet, "action_start.json", *TPad3ActionJson::StationStart(TPad3StationJob::psjBackup, 1200));
    Send(tablet, "action_mediascan.json", *TPad3ActionJson::MediaScan("tarvisol\\kouji", true));
    tablet.RunUntilIdle();
    Send(tablet, "action_resume.json", *TPad3ActionJson::Resume(true));
    tablet.RunUntilIdle();
    EXPECT_EQ(tablet.Names(Connect), (QStringList{"action_mediascan.json", "action_resume.json",
                                                  "action_running.json", "action_start.json"}));
    EXPECT_EQ(tablet.Events(TabletEventKind::MediaScan).size(), 1u);
    EXPECT_EQ(tablet.Events(TabletEventKind::Resume).size(), 1u);

    TabletAppSimulator pad2({.Generation = TabletGeneration::Second, .Model = "M555"});
    pad2.Behaviour().LeavesFilesAlone = true;
    const QString exchange = "TarvisolPad/connectExchange";
    pad2.Put(exchange + "/TarvStation_connect_padtodo",
             R"({"version":1,"action":"scanfile","date":"20240305100330"})");
    pad2.OfferPackage("TarvisolPad_6.0.0.apk", {"jp.morvi.tarvisolpad", 600, "6.0.0"});
    pad2.Put("TarvisolPad/Update/TarvisolPad_6.0.0.apk", "apk");
    pad2.Put("TarvisolPad/Update/uploadedFiles.xml", "<files/>");
    pad2.RunUntilIdle();
    EXPECT_EQ(pad2.Names(exchange),
              (QStringList{"TarvStation_connect_padtodo", "TarvStation_connect_padtodo_complete",
                           "TarvStation_connect_padtodo_running"}));
    EXPECT_EQ(pad2.Names("TarvisolPad/Update"), (QStringList{"TarvisolPad_6.0.0.apk", "uploadedFiles.xml"}));
    EXPECT_EQ(pad2.Events(TabletEventKind::StationJob).size(), 1u);
    EXPECT_EQ(pad2.Events(TabletEventKind::Upload).size(), 1u);
    EXPECT_EQ(pad2.Events(TabletEventKind::Install).size(), 1u);

    // A request written again is taken again.
    pad2.Remove(exchange + "/TarvStation_connect_padtodo_complete");
    // The old request goes as well as its answer before the new one is put, so the app meets a
    // fresh request and not the one it remembers.
    pad2.Remove(exchange + "/TarvStation_connect_padtodo");
    pad2.Put(exchange + "/TarvStation_connect_padtodo",
             R"({"version":1,"action":"restart_removeLastKokubanInfo","date":"20240305100330"})");
    pad2.RunUntilIdle();
    EXPECT_EQ(Names(pad2.Events(TabletEventKind::StationJob)),
              (QStringList{"scanfile", "restart_removeLastKokubanInfo"}));
}

TEST_F(TabletAppSimulatorTest, MediaScanAndReactionTime) {
    TabletAppSimulator tablet;
    tablet.Behaviour().ReactionSteps = 2;
    Send(tablet, "action_mediascan.json", *TPad3ActionJson::MediaScan("tarvisol\\kouji", true));

    // These two steps just use up the reaction time. They return 1 although the request is still
    // untouched, so a waiting app does not pass for an idle one; the third step deletes the file
    // as its answer.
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

    // Answering is switched back on first, so that the app not running is the one thing left that
    // can keep the request unanswered.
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
    // The zero byte is appended by hand because a string literal passed as text would be cut off
    // before it. The app has to read a claim with this tail as whole.
    tablet.Put(exchange + "/TarvStation_connect",
               QByteArray(R"({"version":1,"date":"20240305101830","type":"backup"})") + '\0');
    tablet.Put(exchange + "/TarvStation_connect_padtodo",
               R"({"version":1,"action":"scanfile","date":"20240305100330"})");

    // Two things happen in one step: the station claim is noted, its file staying, and the job
    // starts, its request giving way to the running file.
    EXPECT_EQ(tablet.Step(), 2);
    EXPECT_EQ(tablet.Names(exchange),
              (QStringList{"TarvStation_connect", "TarvStation_connect_padtodo_running"}));
    EXPECT_EQ(tablet.Read(exchange + "/TarvStation_connect_padtodo_running"), R"({"timeout":45})");
    // JobSteps is 2, so the job takes these two steps after the one that started it. After the
    // second, the complete file replaces the running one.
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
    // Upload and install take a step each: the first takes in and removes uploadedFiles.xml, and
    // the second installs the package that came with it.
    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_EQ(tablet.Names("TarvisolPad/Update"), QStringList{"TarvisolPad_6.0.0.apk"});
    EXPECT_EQ(tablet.Step(), 1);
    EXPECT_EQ(Names(tablet.Events(TabletEventKind::Install)), QStringList{"jp.morvi.tarvisolpad"});
    EXPECT_EQ(tablet.Names("TarvisolPad/Update"),
              QStringList{"TarvisolPad_6.0.0.apk"}); // the PC's file stays
    TPadVersionInfo info(tablet.PnpId(), "", "", false);
    TPadVersionInfoUtils::AnalyzePad2Version(info);
    EXPECT_EQ(info.PadVersionCode(), 600);

    tablet.StartWorking();
    EXPECT_TRUE(tablet.Exists(exchange + "/TarvStation_pad"));
    tablet.StopWorking();
    EXPECT_FALSE(tablet.Exists(exchange + "/TarvStation_pad"));
}

// A restore swaps the camera folder for the restored one, which lacks the
// empty import folder; the app lays its folders out again when it restarts.
TEST_F(TabletAppSimulatorTest, SecondGenerationRestartMakesTheImportFolderAgain) {
    const QString exchange = "TarvisolPad/connectExchange";
    const QString import = "DCIM/TarvCamera/.template/.inport";
    // The two runs differ in whether the import folder was there before the swap. The restart must
    // bring back a folder the tablet had, but not invent one it never had.
    for (const bool hadImportFolder : {true, false}) {
        SCOPED_TRACE(hadImportFolder);
        TabletAppSimulator tablet({.Generation = TabletGeneration::Second, .Model = "M555"});
        if (hadImportFolder)
            tablet.MakeFolder(import);
        // The app gets its turn while the camera folder still stands. Once that is removed and
        // made again, nothing on the tablet tells the two runs apart, so the app must know by then
        // what it had.
        tablet.RunUntilIdle();
        tablet.Remove("DCIM/TarvCamera");
        tablet.MakeFolder("DCIM/TarvCamera/工事");
        tablet.Put(exchange + "/TarvStation_connect_padtodo",
                   R"({"version":1,"action":"restart_removeLastKokubanInfo","date":"20240305100330"})");
        tablet.RunUntilIdle();
        EXPECT_EQ(Names(tablet.Events(TabletEventKind::StationJob)),
                  QStringList{"restart_removeLastKokubanInfo"});
        EXPECT_EQ(tablet.Exists(import), hadImportFolder);
        EXPECT_TRUE(tablet.Exists("DCIM/TarvCamera/工事"));
    }
}

// The tablet sees a file being sent before all its bytes are there (an empty
// file first, then the data); the app acts on a request only once it reads whole.
TEST_F(TabletAppSimulatorTest, HalfWrittenRequestsWaitUntilWhole) {
    // Half is what the tablet may meet while the file is being sent, and Whole is the finished
    // file. Kind and EventName give the one event that the whole file must bring about.
    struct Case {
        const char* Name;
        TabletGeneration Generation;
        QString File;
        QByteArray Half;
        QByteArray Whole;
        TabletEventKind Kind;
        QString EventName;
        bool NeedsClaim = false; // a result counts only for a claim being served
    } cases[] = {
        {"claim", TabletGeneration::Third, Connect + "/action_start.json",
         R"({"version":1,"limitDate":"2024)",
         TPad3ActionJson::Bytes(*TPad3ActionJson::StationStart(TPad3StationJob::psjBackup, 1200)),
         TabletEventKind::Claim, "backup"},
        {"result", TabletGeneration::Third, Connect + "/action_resume.json", "",
         TPad3ActionJson::Bytes(*TPad3ActionJson::Resume(true)), TabletEventKind::Resume, "success", true},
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
        // Without a claim being served the result would be ignored even when whole, and the case
        // would prove nothing about half files. So an import claim is served first, which gives
        // the result a job to end.
        if (c.NeedsClaim) {
            Send(tablet, "action_start.json", *TPad3ActionJson::ImportStart());
            tablet.Step();
        }
        tablet.Put(c.File, c.Half);
        // A half file must be neither acted on nor deleted nor counted as work, or the rest of the
        // bytes would arrive for a request already used up.
        EXPECT_EQ(tablet.RunUntilIdle(), 0);
        EXPECT_TRUE(tablet.Exists(c.File));
        EXPECT_TRUE(tablet.Events(c.Kind).empty());

        // Put replaces the half file under the same name, and one step must be enough to act on
        // it: having met the half before must not make the app pass it over.
        tablet.Put(c.File, c.Whole);
        tablet.Step();
        EXPECT_EQ(Names(tablet.Events(c.Kind)), QStringList{c.EventName});
    }
}

TEST_F(TabletAppSimulatorTest, AnswersFromTheBackgroundWhileThePcPolls) {
    TabletAppSimulator tablet;
    tablet.Behaviour().RunningStates = {"working", "error"};
    Send(tablet, "action_start.json", *TPad3ActionJson::StationStart(TPad3StationJob::psjRestore, 60));
    // Keeps the handle of the background run to the end of the test. Declared after tablet, it is
    // destroyed before it, so the handle never outlives the simulator.
    const auto app = tablet.RunInBackground();

    TWPDStorage storage(tablet.PnpId());
    ASSERT_TRUE(storage.Connect());
    const QString connect = storage.FindSubFolderId(storage.FindRootFolderId("tarvisol"), "connect");
    QByteArray running;
    // Waits for the last state, as the app may pass through working unseen between two polls. The
    // bytes are kept outside the lambda, so if the wait gives up, the comparison below fails and
    // shows what was last read.
    testsupport::WaitUntil(
        [&] {
            // The file is looked up again in each poll, because it may not exist yet and the app
            // writes it anew for a new state. When it is not found, the earlier bytes stay in
            // place.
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
