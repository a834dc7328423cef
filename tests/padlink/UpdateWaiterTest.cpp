/*
 * Drives the update waiter through its two phases, polling until the tablet takes the upload and
 * then trying until the new version shows, with progress filled up after each. Wait replaces the
 * waiter's sleep, so a pause moves the simulated tablet's app one step and takes no real time.
 * Some tests let the simulated tablet decide what a look finds; ScriptedWaiter overrides the looks
 * to set exact counts of answers and failures. Reports, pauses, looks and the final verdict are
 * then compared.
 */
#include "padlink/UnitUpdateWaiter.h"

#include "standins/TabletAppSimulator.h"

#include "TestSupport.h"
#include "UpdateTestSupport.h"
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

namespace {

using Type = TUpdateWaiter::TCallbackType;
using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;

const QString Pad2App = QStringLiteral("jp.morvi.tarvisolpad");
const QString UploadFile = QStringLiteral("TarvisolPad/Update/uploadedFiles.xml");

// A second-generation tablet that was handed an app update of version 410.
std::unique_ptr<TabletAppSimulator> HandedOver(int32_t installed = 402) {
    // The hand-over folder has to exist before the package and the list of uploaded files are put
    // into it.
    auto tablet =
        std::make_unique<TabletAppSimulator>(TabletDescription{.Generation = TabletGeneration::Second,
                                                               .Model = "M555",
                                                               .Serial = "PAD2-0001",
                                                               .Apps = {{Pad2App, installed, "x"}}});
    // The main window's reading of the tablet made the hand-over folder.
    tablet->MakeFolder("TarvisolPad/Update");
    // Ties the file name to package, version 410 and "4.1.0", since the bytes stored below carry
    // none of that.
    tablet->OfferPackage("TarvisolPad.apk", {Pad2App, 410, "4.1.0"});
    tablet->Put("TarvisolPad/Update/TarvisolPad.apk", "package");
    tablet->Put(UploadFile, R"(<?xml version="1.0" encoding="utf-8"?><uploadedFiles/>)");
    return tablet;
}

// A waiter whose looks at the tablet follow a script (the connection and the
// folders are still the tablet's): each look gets its number from 1 and
// raises for a look that fails.
class ScriptedWaiter : public TUpdateWaiter {
public:
    // Both scripts must be set before the waiter runs, because calling an empty std::function
    // raises an exception of its own.
    std::function<bool(int poll)> Upload;
    std::function<int32_t(int attempt)> Version;
    int Polls = 0;
    int Tries = 0;

protected:
    // The count goes up before the script is called, so a look that raises is counted too.
    bool UploadPresent(TWPDStorage&, const QString&) override { return Upload(++Polls); }
    int32_t ReadPadVersionCode() override { return Version(++Tries); }
};

struct WaitRun {
    QStringList Reports;
    int LongPauses = 0;  // between two looks at the tablet
    int ShortPauses = 0; // between two filling steps
    bool Updated = false;
};

// Runs a waiter for version 410 on the tablet; every pause lets the tablet's
// app take one step instead of sleeping, and may do more to the tablet.
WaitRun Wait(TUpdateWaiter& waiter, TabletAppSimulator& tablet,
             const std::function<void(int pause)>& onPause = {},
             const std::function<void(TUpdateWaiter&, Type)>& hook = {}) {
    WaitRun run;
    // Device, versions, sleep and callback are all set before the run starts. The lambdas refer to
    // locals of this function, which is why the waiter must be finished when it returns.
    waiter.SetDevicePnpId(tablet.PnpId());
    waiter.SetOldVersionCode(402);
    waiter.SetNewVersionCode(410);
    int pauses = 0;
    waiter.SetSleep([&](unsigned ms) {
        (ms == 200 ? run.LongPauses : run.ShortPauses)++;
        // Any length other than 200 is counted as a short pause above, so this check is what
        // catches an unexpected one.
        EXPECT_TRUE(ms == 200 || ms == 50) << ms;
        // The app moves before onPause runs, so a change made there is first seen by the waiter's
        // next look.
        tablet.Step();
        // Numbers run from 1 and cover long and short pauses alike.
        if (onPause)
            onPause(++pauses);
    });
    waiter.SetCallback([&](QObject* sender, Type type, int32_t progress) {
        EXPECT_EQ(sender, &waiter);
        if (hook)
            hook(waiter, type);
        // Indexed by the enum's value, so the order must follow that of TCallbackType.
        const char* names[] = {"started", "interim", "finished"};
        run.Reports << QStringLiteral("%1 %2").arg(names[int(type)]).arg(progress);
    });
    EXPECT_TRUE(testsupport::RunToEnd(waiter));
    run.Updated = waiter.Updated();
    return run;
}

TEST(UpdateWaiter, ReportsEveryStepOfAnUpdateThatIsTaken) {
    testsupport::IsolatedHome home;
    const auto tablet = HandedOver();
    TUpdateWaiter waiter;
    const WaitRun run = Wait(waiter, *tablet);
    // The second filling runs from 1 to 100 in ten steps of 9.9, rounded: 1 + 4 * 9.9 = 40.6 shows
    // as 41 and 1 + 6 * 9.9 = 60.4 as 60.
    EXPECT_TRUE(run.Updated);
    // Two polls (the second finds the upload taken), ten filling steps from 0,
    // one try that sees 410, ten filling steps from 1.
    EXPECT_EQ(run.Reports,
              QStringList({"started 0",  "interim 0",  "interim 0",   "interim 10",  "interim 20",
                           "interim 30", "interim 40", "interim 50",  "interim 60",  "interim 70",
                           "interim 80", "interim 90", "interim 100", "interim 1",   "interim 11",
                           "interim 21", "interim 31", "interim 41",  "interim 51",  "interim 60",
                           "interim 70", "interim 80", "interim 90",  "interim 100", "finished 100"}));
    // Long pauses lie between looks of the same phase: two polls make one, and the single try
    // makes none.
    EXPECT_EQ(run.LongPauses, 1);
    EXPECT_EQ(run.ShortPauses, 20);
    EXPECT_EQ(tablet->Events(standins::TabletEventKind::Install).size(), 1u);
}

TEST(UpdateWaiter, OnTheSimulatedTablet) {
    struct Case {
        const char* Name;
        int32_t Installed;
        bool UploadThere;
        // Compared with pause numbers that start at 1, so 0 does not match any of them.
        int UnplugAtPause; // 0: never
        bool Updated;
        int LongPauses;
    } cases[] = {
        {"new version already there", 410, false, 0, true, 0},
        // Polls 1 to 4 see the file, 5 to 15 fail; then 11 tries fail.
        {"unplugged while polled", 402, true, 4, false, 14 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::IsolatedHome home;
        const auto tablet = HandedOver(c.Installed);
        // The app leaves the upload alone, so only the test can make the file go away.
        tablet->Behaviour().TakesUploads = false;
        if (!c.UploadThere)
            tablet->Remove(UploadFile);
        TUpdateWaiter waiter;
        const WaitRun run = Wait(waiter, *tablet, [&](int pause) {
            if (pause == c.UnplugAtPause)
                tablet->Device()->Vanish();
        });
        EXPECT_EQ(run.Updated, c.Updated);
        EXPECT_EQ(run.LongPauses, c.LongPauses);
        EXPECT_EQ(run.ShortPauses, 20);
        EXPECT_EQ(run.Reports.first(), "started 0");
        EXPECT_EQ(run.Reports.last(), "finished 100");
    }
}

TEST(UpdateWaiter, HowManyLooksItTakes) {
    // The return type is spelled out because the body only raises; without it the lambda would
    // return void and not fit the bool script.
    const auto fail = [](int) -> bool { throw std::runtime_error("the tablet does not answer"); };
    struct Case {
        const char* Name;
        std::function<bool(int)> Upload;
        std::function<int32_t(int)> Version;
        int Polls;
        int Tries;
        bool Updated;
    } cases[] = {
        {"never taken, never the new version: 1500 polls, then 125 tries", [](int) { return true; },
         [](int) { return 402; }, 1500, 125, false},
        {"taken at the 3rd poll, new version at the 5th try", [](int poll) { return poll < 3; },
         [](int attempt) { return attempt < 5 ? 402 : 410; }, 3, 5, true},
        {"a higher version counts too", [](int) { return false; }, [](int) { return 411; }, 1, 1, true},
        {"the app not listed at all", [](int) { return false; }, [](int) { return -1; }, 1, 125, false},
        {"11 failing looks in a row end each phase", fail,
         [](int) -> int32_t { throw std::runtime_error("not connected."); }, 11, 11, false},
        {"an answer in between starts the count again",
         [&](int poll) { return poll == 11 ? true : fail(poll); },
         [](int attempt) -> int32_t {
             // Ten failures, one answer and eleven more failures make 22 looks, which shows that
             // an answer resets the count.
             if (attempt == 11)
                 return 402;
             throw std::runtime_error("not connected.");
         },
         22, 22, false},
        {"the new version after 10 failing tries", [](int) { return false; },
         [](int attempt) -> int32_t {
             // Ten failures in a row are one short of the limit, so the eleventh try still takes
             // place and sees 410.
             if (attempt <= 10)
                 throw std::runtime_error("not connected.");
             return 410;
         },
         1, 11, true},
    };
    testsupport::IsolatedHome home;
    const auto tablet = HandedOver();
    // One tablet serves all the cases, so its app is kept from running while the scripts decide
    // what a look finds.
    tablet->Behaviour().Running = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedWaiter waiter;
        waiter.Upload = c.Upload;
        waiter.Version = c.Version;
        const WaitRun run = Wait(waiter, *tablet);
        EXPECT_EQ(waiter.Polls, c.Polls);
        EXPECT_EQ(waiter.Tries, c.Tries);
        EXPECT_EQ(run.Updated, c.Updated);
        // Each phase has one pause fewer than looks. The longest case has 1499 + 124 = 1623
        // pauses, and 1500 + 125 + 20 + 2 = 1647 reports.
        EXPECT_EQ(run.LongPauses, c.Polls - 1 + c.Tries - 1);
        EXPECT_EQ(run.ShortPauses, 20);
        // One report per look, ten per filling, and the two ends.
        EXPECT_EQ(run.Reports.size(), c.Polls + c.Tries + 20 + 2);
        EXPECT_EQ(run.Reports.last(), "finished 100");
    }
}

TEST(UpdateWaiter, AskedToStopReportsNothingMore) {
    testsupport::IsolatedHome home;
    const auto tablet = HandedOver();
    tablet->Behaviour().TakesUploads = false;
    TUpdateWaiter waiter;
    // Terminating inside the first interim report ends the run there: no pause, no filling and no
    // closing "finished" follow.
    const WaitRun run = Wait(waiter, *tablet, {}, [](TUpdateWaiter& sender, Type type) {
        if (type == Type::uwtInterim)
            sender.Terminate();
    });
    EXPECT_EQ(run.Reports, QStringList({"started 0", "interim 0"}));
    EXPECT_FALSE(run.Updated);
    EXPECT_EQ(run.LongPauses, 0);
}

TEST(UpdateWaiter, AFailureEndsTheRunWithFinished) {
    testsupport::IsolatedHome home;
    QStringList debug;
    SetDebugOutputHandler([&](const QString& text) { debug << text; });
    const auto tablet = HandedOver();
    // Without the hand-over folder the run fails before the first poll is reported, yet it still
    // closes with "finished 100".
    tablet->Remove("TarvisolPad/Update");
    TUpdateWaiter waiter;
    const WaitRun run = Wait(waiter, *tablet);
    // The handler refers to the local list, so it has to be taken off before the test returns.
    SetDebugOutputHandler({});
    EXPECT_EQ(run.Reports, QStringList({"started 0", "finished 100"}));
    EXPECT_FALSE(run.Updated);
    EXPECT_EQ(debug, QStringList({"TUpdateWaiter.Execute is failed."}));
}

} // namespace
