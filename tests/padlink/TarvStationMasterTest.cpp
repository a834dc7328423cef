// The station list: its order, the file "KnownStations", one search at a
// time, reports of other searches ignored, and ending a search while it runs.

#include "padlink/UnitTarvStationMaster.h"

#include "foundation/UnitAppConfig.h"
#include "platform/SysUtils.h"

#include "FakeStationNetwork.h"
#include "StationTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

using stationtest::FakeStationNetwork;
using stationtest::SearchReport;
using stationtest::SearchRun;
using TType = TTarvStationMaster::TSearchCallbackType;
using TState = TTarvStationFinder::TFinderState;

// Reports of a finder handed to the master directly.
class TestMaster : public TTarvStationMaster {
public:
    using TTarvStationMaster::FinderReport;
};

class StationMasterTest : public ::testing::Test {
protected:
    StationMasterTest() : FRegistration(FNet) {}

    static QString KnownPath() { return CombinePath(GetStationsFolder(), "KnownStations"); }
    static void WriteKnown(const QByteArray& bytes) {
        QDir().mkpath(GetStationsFolder());
        testsupport::WriteFileBytes(KnownPath(), bytes);
    }
    static QStringList Names(const TTarvStationMaster& master) {
        QStringList names;
        for (const TTarvStation* station : master.GetAllStations())
            names << station->ServerName();
        return names;
    }
    // A network with one own /16 whose sweep takes a while, and stations
    // found before the sweep.
    void SlowSweep() {
        FNet->Ifaces = {{"eth0", "10.0.5.9", "255.255.0.0"}};
        FNet->Servers.Names = {"VRNT4-EARLY"};
        FNet->Names["VRNT4-EARLY"] = {"10.0.9.9"};
        FNet->Answering = {"10.0.9.9"};
    }

    testsupport::IsolatedHome FHome;
    stationtest::LogCapture FLog;
    std::shared_ptr<FakeStationNetwork> FNet = std::make_shared<FakeStationNetwork>();
    TRegisteredStationNetwork FRegistration;
};

TEST_F(StationMasterTest, KnownStationsReadAndWrittenInOrder) {
    // "テスト" in the system code page, a name twice in other cases, and a blank line.
    WriteKnown("vrnt3-b\r\nVRNT2-A\r\n\x83\x65\x83X\x83g\r\n\r\nVRNT2-a\nVRNT10-C");
    {
        TTarvStationMaster master;
        EXPECT_EQ(Names(master), (QStringList{"VRNT10-C", "VRNT2-A", "vrnt3-b", "テスト"}));
        EXPECT_EQ(master.Count(), 4);
    }
    EXPECT_EQ(testsupport::ReadFileBytes(KnownPath()), QByteArray("VRNT10-C\r\nVRNT2-A\r\nvrnt3-b\r\n\x83\x65\x83X\x83g\r\n"));
}

TEST_F(StationMasterTest, FoundStationsJoinTheListAndTheFile) {
    WriteKnown("VRNT9-OLD\r\n");
    FNet->Ifaces = {{"eth0", "192.168.1.10", "255.255.255.0"}};
    FNet->Servers.Names = {"VRNT4-NEW", "VRNT9-old"};
    FNet->Names = {{"VRNT4-NEW", {"192.168.1.20"}}, {"VRNT9-old", {"192.168.1.21"}}};
    FNet->Answering = {"192.168.1.20", "192.168.1.21"};
    QStringList found;
    {
        TTarvStationMaster master;
        SearchRun run;
        run.OnReport = [&](const SearchReport& report) {
            // The station a report hands over is already in the list.
            if (report.Type == TType::sctFound)
                EXPECT_TRUE(Names(master).contains(report.Station));
        };
        ASSERT_TRUE(stationtest::RunSearch(master, false, run));
        found = run.Found();
        // The other spelling of a known station is that station.
        EXPECT_EQ(Names(master), (QStringList{"VRNT4-NEW", "VRNT9-OLD"}));
    }
    EXPECT_EQ(found, (QStringList{"VRNT4-NEW", "VRNT9-OLD"}));
    EXPECT_EQ(testsupport::ReadFileBytes(KnownPath()), QByteArray("VRNT4-NEW\r\nVRNT9-OLD\r\n"));
}

TEST_F(StationMasterTest, NoFileNoStations) {
    TTarvStationMaster master;
    EXPECT_EQ(master.Count(), 0);
    EXPECT_TRUE(master.GetAllStations().empty());
}

TEST_F(StationMasterTest, StationAddress) {
    FNet->Names["VRNT2-ADDR"] = {"192.168.1.30", "192.168.1.31"};
    TTarvStation station("VRNT2-ADDR");
    EXPECT_EQ(station.IPAddress(), "");
    EXPECT_TRUE(station.CheckIpAddress());
    EXPECT_EQ(station.IPAddress(), "192.168.1.30");
    TTarvStation unknown("VRNT2-NOWHERE");
    EXPECT_FALSE(unknown.CheckIpAddress());
    EXPECT_EQ(unknown.IPAddress(), "");
}

TEST_F(StationMasterTest, OneSearchAtATime) {
    SlowSweep();
    FNet->HoldPings(1);
    TTarvStationMaster master;
    SearchRun first;
    SearchRun second;
    master.SearchStations(true, first.Callback());
    ASSERT_TRUE(FNet->WaitForPings(2));
    master.SearchStations(true, second.Callback());
    FNet->Release();
    ASSERT_TRUE(stationtest::WaitUntilSearchEnded(master));
    EXPECT_TRUE(second.Reports.empty());
    ASSERT_FALSE(first.Reports.empty());
    EXPECT_EQ(first.Reports.back().Type, TType::sctFinished);
    // A new search may start once the last one has ended.
    SearchRun third;
    ASSERT_TRUE(stationtest::RunSearch(master, false, third));
    EXPECT_EQ(third.Found(), QStringList{"VRNT4-EARLY"});
}

TEST_F(StationMasterTest, ReportsOfOtherSearchesAreIgnored) {
    SlowSweep();
    FNet->HoldPings(1);
    TestMaster master;
    SearchRun run;
    master.SearchStations(true, run.Callback());
    ASSERT_TRUE(FNet->WaitForPings(2));
    const size_t before = run.Reports.size();
    // A finder that is not the running search: its reports change nothing.
    TTarvStationFinder other(FNet);
    master.FinderReport(&other, TState::ksfaFound, 0, "VRNT9-STALE");
    master.FinderReport(&other, TState::ksfsFinished, 0, QString());
    master.FinderReport(nullptr, TState::ksfaFound, 0, "VRNT9-NULL");
    EXPECT_EQ(run.Reports.size(), before);
    EXPECT_FALSE(Names(master).contains("VRNT9-STALE"));
    EXPECT_TRUE(master.Searching());
    FNet->Release();
    ASSERT_TRUE(stationtest::WaitUntilSearchEnded(master));
    EXPECT_EQ(run.Found(), QStringList{"VRNT4-EARLY"});
    EXPECT_EQ(run.Reports.back().Type, TType::sctFinished);
}

TEST_F(StationMasterTest, AbortDuringASearch) {
    SlowSweep();
    FNet->HoldPings(1);
    TTarvStationMaster master;
    SearchRun run;
    master.SearchStations(true, run.Callback());
    ASSERT_TRUE(FNet->WaitForPings(2)); // the station's ping, then the sweep's first
    master.AbortSearchStations();
    EXPECT_FALSE(master.Searching());
    // The reports sent while the abort waited arrived, the last one the end.
    ASSERT_GE(run.Reports.size(), 3u);
    EXPECT_EQ(run.Reports.front().Type, TType::sctStarted);
    EXPECT_EQ(run.Found(), QStringList{"VRNT4-EARLY"});
    EXPECT_EQ(run.Reports.back().Type, TType::sctAborted);
    EXPECT_LT(FNet->Pinged().size(), 10);
    EXPECT_TRUE(FLog.Text().contains("TTarvStationFinder\tAborted."));
    // The ended finder goes; a second abort and a new search are safe.
    stationtest::DeleteEndedThreads();
    master.AbortSearchStations();
    FNet->Release();
    FNet->Ifaces = {{"eth0", "192.168.1.10", "255.255.255.0"}};
    SearchRun again;
    ASSERT_TRUE(stationtest::RunSearch(master, false, again));
    EXPECT_EQ(again.Reports.back().Type, TType::sctFinished);
}

TEST_F(StationMasterTest, AbortFromTheCallback) {
    SlowSweep();
    {
        TTarvStationMaster master;
        SearchRun run;
        run.OnReport = [&](const SearchReport& report) {
            if (report.Type == TType::sctFound)
                master.AbortSearchStations();
        };
        master.SearchStations(true, run.Callback());
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            QCoreApplication::processEvents();
            return !run.Reports.empty() && !master.Searching();
        }));
        // Nothing of the search arrives after the abort let it go.
        EXPECT_EQ(run.Reports.back(), (SearchReport{TType::sctFound, "VRNT4-EARLY"}));
    }
    stationtest::DeleteEndedThreads();
    EXPECT_TRUE(FLog.Text().contains("TTarvStationFinder\tAborted."));
    EXPECT_LT(FNet->Pinged().size(), 10);
}

TEST_F(StationMasterTest, DestroyedDuringASearch) {
    SlowSweep();
    FNet->HoldPings(1);
    SearchRun run;
    {
        TTarvStationMaster master;
        master.SearchStations(true, run.Callback());
        ASSERT_TRUE(FNet->WaitForPings(2));
    }
    stationtest::DeleteEndedThreads();
    // No report reached the callback of a master being destroyed, but what
    // the search found was saved.
    EXPECT_EQ(run.Reports.back().Type, TType::sctFound);
    EXPECT_EQ(testsupport::ReadFileBytes(KnownPath()), QByteArray("VRNT4-EARLY\r\n"));
    EXPECT_TRUE(FLog.Text().contains("TTarvStationFinder\tAborted."));
}

} // namespace
