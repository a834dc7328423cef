// The tablet's side of station jobs against the tablet-app stand-in: the
// station hand-shake files byte for byte, claims and releases of both
// generations, the app's jobs and scans with their time-outs, media-scan
// requests and the busy test. Every wait between looks lets the app take one
// step instead of sleeping.

#include "padlink/UnitTarvStationPad.h"

#include "WPD/WPDStorage.h"
#include "platform/DateUtils.h"
#include "standins/TabletAppSimulator.h"

#include "StationTestSupport.h"
#include "TestSupport.h"
#include "TestTablet.h"

#include <gtest/gtest.h>

namespace {

using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletEventKind;
using standins::TabletGeneration;

// The fixed clock stands here, so the stamps in the expected files are Noon plus the limit given:
// a claim of 1200 seconds ends at 20240131122000.
const QDateTime Noon(QDate(2024, 1, 31), QTime(12, 0, 0));
const QString Exchange = QStringLiteral("TarvisolPad/connectExchange/");
const QString Connect = QStringLiteral("tarvisol/connect/");

TabletDescription Pad2() {
    TabletDescription d;
    d.Generation = TabletGeneration::Second;
    d.Model = QStringLiteral("TAB-A03-BR3");
    return d;
}

// Each wait of the PC is one step of the app; Polls() counts them.
class TarvStationPadTest : public ::testing::Test {
protected:
    // Keeps a bare pointer to the app, so the app must outlive the waits that step it. A test that
    // runs several apps calls this again for each one, which moves the steps over to the new app.
    void UseApp(TabletAppSimulator& app) {
        FApp = &app;
        // The length of the wait is ignored and no real time passes. The count goes up before the
        // app steps, so the waits are also counted when FApp is null.
        TTarvStationPad::SetSleepProcForTesting([this](unsigned) {
            ++FPolls;
            if (FApp)
                FApp->Step();
        });
    }
    // The hook is static and captures this fixture. Left in place, it would let a wait in a later
    // test call into a destroyed object.
    void TearDown() override { TTarvStationPad::SetSleepProcForTesting({}); }
    int Polls() const { return FPolls; }

    // Finding the folders belongs to the set-up, because the claims, jobs and scans of these tests
    // work inside them. The generation comes from the app, so the pad and the app agree on which
    // files to exchange. The app makes no steps on the pad's waits until UseApp has been called.
    static std::unique_ptr<TTarvStationPad> Ready(TabletAppSimulator& app, bool mamezu = false) {
        auto pad = std::make_unique<TTarvStationPad>(app.PnpId(), "TEST0001",
                                                     app.Generation() == TabletGeneration::Third);
        pad->FindPadFolders(mamezu);
        return pad;
    }

    stationtest::FixedClock FClock{Noon};
    TabletAppSimulator* FApp = nullptr;
    int FPolls = 0;
    // Tells a wait to go on, so that a job or scan in these tests ends by an answer or by its
    // limit and not by being cancelled.
    const TCanContinue FAlways = [] { return true; };
};

// The claim file ends in a zero byte and the job file does not. The zero is appended by hand
// because a QByteArray made from a C string stops before its terminator.
TEST_F(TarvStationPadTest, SecondGenerationHandshakeFilesByteForByte) {
    QByteArray connect = R"({"version":1,"date":"20240131122000","type":"backup"})";
    connect.append('\0');
    EXPECT_EQ(TTarvStationPad::ConnectFileBytes(TPadLockType::pltBackup, "20240131122000"), connect);
    QByteArray restore = R"({"version":1,"date":"20240131122000","type":"restore"})";
    restore.append('\0');
    EXPECT_EQ(TTarvStationPad::ConnectFileBytes(TPadLockType::pltRestore, "20240131122000"), restore);
    EXPECT_EQ(TTarvStationPad::ToDoFileBytes(TPadTodoType::ptdScanFile, "20240131121000"),
              QByteArray(R"({"version":1,"action":"scanfile","date":"20240131121000"})"));
    EXPECT_EQ(TTarvStationPad::ToDoFileBytes(TPadTodoType::ptdRestart, "20240131120030"),
              QByteArray(R"({"version":1,"action":"restart_removeLastKokubanInfo","date":"20240131120030"})"));

    // The claim as it lands on the tablet, and its release.
    TabletAppSimulator app(Pad2());
    // With the app silent, the files stay as the PC left them and can be compared.
    app.Behaviour().Running = false;
    auto pad = Ready(app);
    // A job left over from an earlier session. The claim has to remove it, or an app seeing the
    // new claim could find the old job beside it.
    app.Put(Exchange + "TarvStation_connect_padtodo", "stale job");
    pad->LockTarvisolPad(TPadLockType::pltBackup, 1200);
    EXPECT_EQ(app.Read(Exchange + "TarvStation_connect"), connect);
    EXPECT_FALSE(app.Exists(Exchange + "TarvStation_connect_padtodo"));
    pad->UnLockTarvisolPad(true);
    EXPECT_FALSE(app.Exists(Exchange + "TarvStation_connect"));
}

TEST_F(TarvStationPadTest, ReadingTheAppsTimeout) {
    // Zero means that the file gives no usable time-out. The key is found in any case, but its
    // value must be a number: 45 is taken, "45" in quotes gives 0, and so does -5. A number that
    // is too large is cut to MaxAppLimitSeconds instead of being refused.
    const std::vector<std::pair<QByteArray, int64_t>> cases = {
        {R"({"timeout":45})", 45},
        {R"({"state":"run","TIMEOUT":120})", 120},
        {R"({"timeout":"45"})", 0},
        {R"({"timeout":-5})", 0},
        {R"({"timeout":99999999999999})", TTarvStationPad::MaxAppLimitSeconds},
        {R"({"other":1})", 0},
        {"", 0},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(bytes.toStdString());
        EXPECT_EQ(TTarvStationPad::ReadToDoTimeout(bytes), expected);
    }
}

TEST_F(TarvStationPadTest, ThirdGenerationClaimRemovesOnlyThePcsOwnFiles) {
    TabletAppSimulator app;
    app.Behaviour().Running = false;
    // The resume and media-scan files are leftovers of the PC's own making and must go with the
    // claim. The package and the note in the same folder must survive it, so the folder can't
    // simply be emptied.
    app.Put(Connect + "action_resume.json", R"({"version":1,"data":{"result":"success"}})");
    app.Put(Connect + "action_mediascan.json", R"({"version":1,"p":"x","t":"file","data":[{}]})");
    app.Put(Connect + "tarvisolpad3.apk", "package waiting to be installed");
    app.Put(Connect + "app_note.txt", "the app's own file");
    auto pad = Ready(app);
    pad->LockTarvisolPad(TPadLockType::pltRestore, 1200);
    EXPECT_EQ(app.Read(Connect + "action_start.json"),
              R"({"version":1,"limitDate":"20240131122000","type":"restore","data":{}})");
    EXPECT_EQ(app.Names("tarvisol/connect"),
              (QStringList{"action_start.json", "app_note.txt", "tarvisolpad3.apk"}));
    // The argument is the result passed on to the app. False writes a new resume file with
    // "failure", where the leftover removed by the claim had said "success".
    pad->UnLockTarvisolPad(false);
    EXPECT_EQ(app.Read(Connect + "action_resume.json"), R"({"version":1,"data":{"result":"failure"}})");
}

// Both generations refuse the claim with the same error, but the busy test answers true for the
// second one alone. For a third generation tablet, a false from PadIsWorking therefore doesn't
// mean that a claim will succeed.
TEST_F(TarvStationPadTest, ABusyAppRefusesTheClaim) {
    for (const bool pad3 : {true, false}) {
        SCOPED_TRACE(pad3 ? "third generation" : "second generation");
        TabletAppSimulator app(pad3 ? TabletDescription{} : Pad2());
        app.StartWorking();
        auto pad = Ready(app);
        try {
            pad->LockTarvisolPad(TPadLockType::pltBackup, 1200);
            ADD_FAILURE() << "claimed a busy tablet";
        } catch (const ETarvStationPadBussy& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8("TarvisolPadが作業中です。"));
        }
        EXPECT_EQ(pad->IsWorking(), !pad3);
        EXPECT_EQ(TTarvStationPadUtils::PadIsWorking(app.PnpId(), pad3), !pad3);
        app.StopWorking();
        EXPECT_FALSE(TTarvStationPadUtils::PadIsWorking(app.PnpId(), pad3));
    }
}

// Unlike FindPadFolders, which creates what is missing, the busy test must leave the tablet as it
// is. A missing folder, an unknown device id and a different device all count as not busy, and
// none of them raises an error.
TEST_F(TarvStationPadTest, TheBusyTestOnlyLooks) {
    TabletAppSimulator app(Pad2());
    app.Remove("TarvisolPad/connectExchange");
    EXPECT_FALSE(TTarvStationPadUtils::PadIsWorking(app.PnpId(), false));
    EXPECT_FALSE(app.Exists("TarvisolPad/connectExchange"));
    app.Remove("TarvisolPad");
    EXPECT_FALSE(TTarvStationPadUtils::PadIsWorking(app.PnpId(), false));
    EXPECT_FALSE(app.Exists("TarvisolPad"));
    EXPECT_FALSE(TTarvStationPadUtils::PadIsWorking("folder#no-such-tablet", false));
    testsupport::TestTablet other("SomePhone", "X1");
    EXPECT_FALSE(TTarvStationPadUtils::PadIsWorking(other.PnpId(), false));
}

TEST_F(TarvStationPadTest, FindingTheFolders) {
    TabletAppSimulator pad2(Pad2());
    pad2.Remove("TarvisolPad");
    pad2.Remove("DCIM/TarvCamera");
    auto pad = Ready(pad2);
    EXPECT_TRUE(pad2.Exists("DCIM/TarvCamera"));
    EXPECT_TRUE(pad2.Exists("TarvisolPad/connectExchange"));
    EXPECT_FALSE(pad2.Exists("TarvisolPad/Sketchvale"));
    EXPECT_TRUE(pad->MamezuFolderId().isEmpty());
    // A second call on the same pad adds what the first left out. The Sketchvale folder is made,
    // and its id filled in, when the argument is true.
    pad->FindPadFolders(true);
    EXPECT_TRUE(pad2.Exists("TarvisolPad/Sketchvale"));
    EXPECT_FALSE(pad->MamezuFolderId().isEmpty());

    struct Case {
        const char* Name;
        std::function<QString()> Device;
        bool Pad3;
        QString Message;
    };
    // Tablets are told apart by their serials.
    TabletDescription third;
    // Three simulated tablets are alive at once here. With equal serials, a lookup by id could
    // reach the wrong one.
    third.Serial = "NOTARV01";
    TabletAppSimulator noTarvisol(third);
    noTarvisol.Remove("tarvisol");
    TabletDescription second = Pad2();
    second.Serial = "NODCIM01";
    TabletAppSimulator noDcim(second);
    // DCIM itself is required and not created, although the TarvCamera folder inside it is, as the
    // first part of this test shows.
    noDcim.Remove("DCIM");
    const std::vector<Case> cases = {
        {"empty id", [] { return QString(); }, true, "DevicePnpId is empty."},
        {"no device", [] { return QString("folder#none"); }, true, "connect failed."},
        {"no tarvisol", [&] { return noTarvisol.PnpId(); }, true, "tarvisol folder not found."},
        {"no DCIM", [&] { return noDcim.PnpId(); }, false, "DCIM folder not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Built outside the try block, since even an empty or unknown device id is accepted here.
        // The error has to come from FindPadFolders.
        TTarvStationPad failing(c.Device(), "S", c.Pad3);
        try {
            failing.FindPadFolders(false);
            ADD_FAILURE();
        } catch (const ETarvStationPadError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

TEST_F(TarvStationPadTest, SecondGenerationJobs) {
    struct Case {
        const char* Name;
        TPadTodoType Todo;
        int Limit;
        std::function<void(standins::TabletAppBehaviour&)> App;
        bool Succeeds;
        // A value of -1 marks a case that succeeds, where the count isn't compared.
        int Polls; // waits of the PC
    };
    // An app that never takes the job is given up after 50 waits, long before the limit of 600
    // seconds. A job without an end runs to its limit: 30 seconds at ten waits a second, less one,
    // makes 299.
    const std::vector<Case> cases = {
        {"scan with the app's time-out", TPadTodoType::ptdScanFile, 600,
         [](auto& b) {
             b.JobTimeout = 45;
             b.JobSteps = 3;
         },
         true, -1},
        {"app that never takes the job", TPadTodoType::ptdScanFile, 600, [](auto& b) { b.Running = false; }, false,
         50},
        {"restart that never completes", TPadTodoType::ptdRestart, 30, [](auto& b) { b.CompletesJobs = false; },
         false, 299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator app(Pad2());
        c.App(app.Behaviour());
        UseApp(app);
        FPolls = 0;
        auto pad = Ready(app);
        std::vector<int32_t> progress;
        const auto run = [&] {
            pad->RequestPadToDo(c.Todo, c.Limit, FAlways, [&](int32_t p) { progress.push_back(p); });
        };
        if (c.Succeeds) {
            run();
            // The PC removes the completion file once it has read it, so that the next job can't
            // take it for its own answer.
            EXPECT_FALSE(app.Exists(Exchange + "TarvStation_connect_padtodo_complete"));
            ASSERT_EQ(app.Events(TabletEventKind::StationJob).size(), 1u);
            EXPECT_EQ(app.Events(TabletEventKind::StationJob)[0].Name, "scanfile");
        } else {
            try {
                run();
                ADD_FAILURE();
            } catch (const ETarvStationPadNotWork& e) {
                EXPECT_EQ(e.Message(), QString::fromUtf8("TarvisolPadの応答がありません。"));
            }
            EXPECT_EQ(Polls(), c.Polls);
        }
        ASSERT_FALSE(progress.empty());
        // Progress is checked for the failing cases too: it starts at 0, never falls and stays
        // within 100, even when the job ends in an error.
        EXPECT_EQ(progress.front(), 0);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_LE(progress.back(), 100);
    }
    // The restart job never reads the running file, and its claim limit is its own.
    TabletAppSimulator app(Pad2());
    // A time-out of 1 second would end the wait after about ten looks if the restart job took it
    // over. The 299 waits below show that the limit of 30 seconds stayed in force.
    app.Behaviour().JobTimeout = 1;
    app.Behaviour().CompletesJobs = false;
    UseApp(app);
    FPolls = 0;
    auto pad = Ready(app);
    EXPECT_THROW(pad->RequestPadToDo(TPadTodoType::ptdRestart, 30, FAlways, {}), ETarvStationPadNotWork);
    EXPECT_EQ(Polls(), 299);
}

TEST_F(TarvStationPadTest, ThirdGenerationScanWait) {
    struct Case {
        const char* Name;
        std::vector<QString> States;
        std::optional<QByteArray> Running; // put by the test, app silent
        int Limit;
        int Outcome; // 0 done, 1 scan failed, 2 no answer
        int Polls;
    };
    // The wait looks ten times a second, so a limit of 1 second gives 10 waits. A limitDate of
    // 12:00:03 lies 3 seconds after Noon and gives 30. One that has passed, or that is a bare
    // number instead of text, leaves the 10 as they were.
    const std::vector<Case> cases = {
        {"working, then waiting", {"working", "working", "waiting"}, std::nullopt, 600, 0, -1},
        {"error", {"working", "error"}, std::nullopt, 600, 1, -1},
        {"no answer", {}, std::nullopt, 1, 2, 10},
        {"limitDate in the past keeps the limit", {}, R"({"limitDate":"20240131115959","state":"working"})", 1, 2, 10},
        {"limitDate ahead replaces the limit", {}, R"({"limitDate":"20240131120003","state":"working"})", 1, 2, 30},
        {"limitDate not text keeps the limit", {}, R"({"limitDate":20240131120003,"state":"working"})", 1, 2, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TabletAppSimulator app;
        auto pad = Ready(app);
        // A case with states needs a live app and a claim, so that the app writes the running file
        // itself. Without states the app is silent, and the test puts the file there or leaves it
        // out.
        if (c.States.empty()) {
            app.Behaviour().Running = false;
        } else {
            app.Behaviour().RunningStates = c.States;
            pad->LockTarvisolPad(TPadLockType::pltBackup, 1200);
        }
        // Put after the claim branch and before the wait, so the first look already finds it.
        if (c.Running)
            app.Put(Connect + "action_running.json", *c.Running);
        UseApp(app);
        FPolls = 0;
        try {
            pad->WaitPadScanFile(c.Limit, FAlways, {});
            EXPECT_EQ(c.Outcome, 0);
        } catch (const ETarvStationPadNotWork&) {
            EXPECT_EQ(c.Outcome, 2);
            // Compared for the time-outs alone. When the app answers, the count depends on its
            // steps and not on the limit.
            EXPECT_EQ(Polls(), c.Polls);
        } catch (const ETarvStationPadError& e) {
            EXPECT_EQ(c.Outcome, 1);
            EXPECT_EQ(e.Message(), "TarvisolPad scanFile failed.");
        }
    }
}

TEST_F(TarvStationPadTest, MediaScanRequests) {
    TabletAppSimulator app;
    UseApp(app);
    auto pad = Ready(app);
    pad->RequestMediaScan("tarvisol\\kouji\\00000001\\pic\\a.jpg", false, FAlways);
    ASSERT_EQ(app.Events(TabletEventKind::MediaScan).size(), 1u);
    EXPECT_EQ(app.Events(TabletEventKind::MediaScan)[0].Name, "tarvisol\\kouji\\00000001\\pic\\a.jpg");
    // An answered request is gone from the folder, which leaves it free for the next one.
    EXPECT_FALSE(app.Exists(Connect + "action_mediascan.json"));

    // An app that does not answer: the request stays, and that is no error.
    app.Behaviour().AnswersMediaScan = false;
    // Set back to zero because the answered request above may have waited too. The silent app then
    // costs 100 waits, and the call returns normally.
    FPolls = 0;
    pad->RequestMediaScan("tarvisol\\kouji", true, FAlways);
    EXPECT_EQ(Polls(), 100);
    // The path is passed with single backslashes and stands in the file with doubled ones, as JSON
    // text requires. The flag true turns "t" from "file" into "dir".
    EXPECT_EQ(app.Read(Connect + "action_mediascan.json"),
              R"({"version":1,"p":"tarvisol\\kouji","t":"dir","data":[{}]})");
    // Asking again replaces the request instead of adding a second one.
    pad->RequestMediaScan("tarvisol\\x", false, [] { return false; });
    // The callback above returns false, so that request gives up waiting at once, yet its file has
    // been written by then.
    EXPECT_EQ(app.Names("tarvisol/connect"), QStringList{"action_mediascan.json"});
}

} // namespace
