// The station search: the sweep's address ranges, the names taken from the
// NetBIOS name listing, and whole searches over a network of tables, in which
// nothing leaves the test.

#include "padlink/UnitTarvStationFinder.h"
#include "padlink/UnitTarvStationMaster.h"
#include "padlink/UnitTarvStationUtils.h"

#include "foundation/UnitAppConfig.h"
#include "platform/SysUtils.h"

#include "FakeStationNetwork.h"
#include "PrivateLan.h"
#include "StationTestSupport.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <gtest/gtest.h>

namespace {

using stationtest::FakeStationNetwork;
using stationtest::SearchReport;
using stationtest::SearchRun;
using TType = TTarvStationMaster::TSearchCallbackType;

// Throws ETarvStationFinderError on text that is no address, so a mistyped table entry ends the
// test instead of passing as 0.
uint32_t A(const char* dotted) {
    return TTarvStationFinder::ReadAddress(QString::fromLatin1(dotted));
}

// Renders a range as text so that a mismatch is readable. Both ends are inclusive, and an empty
// range has no ends to print.
QString Range(const TTarvStationFinder::TAddressRange& range) {
    if (range.Empty())
        return QStringLiteral("none");
    return TTarvStationFinder::DottedAddress(range.First) + u'-' + TTarvStationFinder::DottedAddress(range.Last);
}

TEST(TarvStationFinderTest, SweepRanges) {
    struct Case {
        const char* address;
        const char* mask;
        QString sweep;
        QStringList skipped;
    };
    const std::vector<Case> cases = {
        {"192.168.10.37", "255.255.255.0", "192.168.10.1-192.168.10.254", {}},
        {"192.168.10.37", "255.255.255.128", "192.168.10.1-192.168.10.126", {}},
        {"192.168.10.200", "255.255.255.128", "192.168.10.129-192.168.10.254", {}},
        // Masks off the octet boundaries cover both octets they touch.
        {"192.168.11.37", "255.255.254.0", "192.168.10.1-192.168.11.254", {}},
        {"192.168.10.37", "255.255.254.0", "192.168.10.1-192.168.11.254", {}},
        {"172.16.0.45", "255.255.255.224", "172.16.0.33-172.16.0.62", {}},
        {"10.1.2.6", "255.255.255.252", "10.1.2.5-10.1.2.6", {}},
        {"192.168.5.1", "255.255.252.0", "192.168.4.1-192.168.7.254", {}},
        // Wider networks: the /22 of the own address, the rest skipped.
        {"10.0.5.9", "255.255.0.0", "10.0.4.1-10.0.7.254", {"10.0.0.1-10.0.4.0", "10.0.7.255-10.0.255.254"}},
        {"172.20.0.9", "255.255.248.0", "172.20.0.1-172.20.3.254", {"172.20.3.255-172.20.7.254"}},
        {"10.200.255.1", "255.0.0.0", "10.200.252.1-10.200.255.254", {"10.0.0.1-10.200.252.0", "10.200.255.255-10.255.255.254"}},
        {"192.168.3.1", "255.255.248.0", "192.168.0.1-192.168.3.254", {"192.168.3.255-192.168.7.254"}},
        // No host lies between the network and broadcast address.
        {"10.1.2.7", "255.255.255.254", "none", {}},
        {"10.1.2.7", "255.255.255.255", "none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + "/" + c.mask);
        const auto plan = TTarvStationFinder::SweepPlan(A(c.address), A(c.mask));
        EXPECT_EQ(Range(plan.Sweep), c.sweep);
        QStringList skipped;
        // The order counts: the part below the own block is expected before the part above it.
        for (const auto& range : plan.Skipped)
            skipped << Range(range);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_LE(plan.Sweep.Count(), TTarvStationFinder::MaxSweepHosts);
    }
}

TEST(TarvStationFinderTest, DottedAddresses) {
    // 192, 168, 10 and 37 are C0, A8, 0A and 25 in hex: the first part is the highest byte, so
    // numeric order is address order.
    EXPECT_EQ(A("192.168.10.37"), 0xC0A80A25u);
    EXPECT_EQ(A("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_EQ(A("192.168"), 0xC0A80000u); // missing parts are 0
    // Extra parts, empty parts, signs, spaces and values above 255 are refused. "1.2.3.0004" is
    // refused for its four digits, although its value would fit.
    for (const char* bad : {"256.1.1.1", "1.2.3.4.5", "1..2.3", "1.2.3.x", "", "1.2.3.-4", "1.2.3.0004", " 1.2.3.4"}) {
        SCOPED_TRACE(bad);
        try {
            A(bad);
            // Reached when A() returns instead of throwing. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const TTarvStationFinder::ETarvStationFinderError& e) {
            // The message quotes the text exactly as given, the leading space included.
            EXPECT_EQ(e.Message(), QStringLiteral("無効なアドレスです。(%1)").arg(QString::fromLatin1(bad)));
        }
    }
    EXPECT_EQ(TTarvStationFinder::DottedAddress(0x0A000109u), "10.0.1.9");
}

TEST(TarvStationFinderTest, PrivateNetworks) {
    // The refused addresses lie just outside the ranges: 172.15 and 172.32 enclose 172.16 to
    // 172.31, and 192.169 follows 192.168. Loopback does not count as private either.
    for (const auto& [address, expected] : std::vector<std::pair<const char*, bool>>{
             {"10.0.0.1", true}, {"172.16.0.1", true}, {"172.31.255.254", true}, {"192.168.0.1", true},
             {"172.15.0.1", false}, {"172.32.0.1", false}, {"192.169.0.1", false}, {"8.8.4.4", false},
             {"11.0.0.1", false}, {"127.0.0.1", false}}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(TTarvStationFinder::IsPrivateAddress(A(address)), expected);
    }
}

TEST(TarvStationFinderTest, LinkLocalNetworks) {
    // 169.254 is matched on its first two parts, so 169.253 and 169.255 are the nearest misses. A
    // private address is not link-local; callers that want both have to ask both questions.
    for (const auto& [address, expected] : std::vector<std::pair<const char*, bool>>{
             {"169.254.0.1", true}, {"169.254.255.254", true}, {"169.253.0.1", false}, {"169.255.0.1", false},
             {"192.168.0.1", false}}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(TTarvStationFinder::IsLinkLocalAddress(A(address)), expected);
    }
}

TEST(TarvStationFinderTest, NamesFromTheNameListing) {
    // Eight characters after the dash are taken whatever they are, or fewer where the text ends.
    // "AB <00>" has seven, so the short name keeps its type text. The capital letters are
    // required, and a listing of several lines yields its names in the order of the lines.
    const std::vector<std::pair<QString, QStringList>> cases = {
        // The padded name, its type and its state.
        {"\tVRNT2-00AB12CD  <00> -         B <ACTIVE> ", {"VRNT2-00AB12CD"}},
        {"VRNT12-4F2A91C0<20> - B <ACTIVE>", {"VRNT12-4F2A91C0"}},
        // Text before the name is dropped; the name runs 8 past the dash.
        {"192.168.1.5 VRNT3-0001A2B3<00>", {"VRNT3-0001A2B3"}},
        {"  VRNT1-AB <00>", {"VRNT1-AB <00>"}},
        // The dash must follow "VRNT" and one character at least.
        {"VRNT-12345678 <00>", {}},
        {"vrnt2-00AB12CD <00>", {}},
        {"Looking up status of 192.168.1.5", {}},
        {"querying * on 192.168.1.255\r\nVRNT2-00AB12CD <00>\r\nVRNT4-0000FFFF <20>", {"VRNT2-00AB12CD", "VRNT4-0000FFFF"}},
        {"", {}},
    };
    for (const auto& [output, names] : cases) {
        SCOPED_TRACE(output.toStdString());
        EXPECT_EQ(TTarvStationFinder::NameCacheNames(output), names);
    }
}

// A search over a network of tables, with the program's data folders in a
// temporary home.
class StationSearchTest : public ::testing::Test {
protected:
    StationSearchTest() : FRegistration(FNet) {}

    // The home starts without the stations folder, so it is made first. The files must be written
    // before a TTarvStationMaster is built if its initial count is to include them.
    void WriteDataFile(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(GetStationsFolder());
        testsupport::WriteFileBytes(CombinePath(GetStationsFolder(), name), bytes);
    }
    // The pings after the first sweep address.
    QStringList SweepPings(const QString& first) const {
        // Earlier sources ping too, so the list is cut at the first sweep host. This works as long
        // as no other source pings that host first.
        const QStringList pinged = FNet->Pinged();
        return pinged.mid(pinged.indexOf(first));
    }
    // Both ends are included: first 1 and last 126 give 126 addresses.
    static QStringList Hosts(const QString& prefix, int first, int last) {
        QStringList hosts;
        for (int i = first; i <= last; ++i)
            hosts << prefix + QString::number(i);
        return hosts;
    }

    testsupport::IsolatedHome FHome;
    stationtest::LogCapture FLog;
    // Must stay declared before FRegistration. Members are initialised in declaration order, and
    // the constructor hands this pointer to the registration.
    std::shared_ptr<FakeStationNetwork> FNet = std::make_shared<FakeStationNetwork>();
    TRegisteredStationNetwork FRegistration;
};

TEST_F(StationSearchTest, EverySourceInOrderEachStationOnce) {
    // The /25 mask puts the hosts at .1 to .126, so all the addresses used below lie within the
    // sweep.
    FNet->Ifaces = {{"eth0", "192.168.10.37", "255.255.255.128"}};
    // The hosts that reply to a ping. Left out on purpose are .6, .9 and .41, the addresses of a
    // fixed entry, a known station and a second address that must not be used. .7 replies but has
    // no name in Addresses, so the sweep reports nothing for it.
    FNet->Answering = {"192.168.10.5", "192.168.10.7", "192.168.10.20", "192.168.10.21", "192.168.10.30",
                       "192.168.10.37", "192.168.10.40", "192.168.10.50"};
    // One entry for each outcome: a station that answers, one that does not, a name without the
    // station prefix, and a station with no address.
    WriteDataFile("TarvisolDrives", "[IPList]\r\n"
                                    "VRNT1-FIXED=192.168.10.5\r\n"
                                    "VRNT1-GONE=192.168.10.6\r\n"
                                    "PC-1=192.168.10.8\r\n"
                                    "VRNT1-EMPTY=\r\n");
    // Resolving would find the one that does not answer at its fixed address.
    FNet->Names["VRNT1-GONE"] = {"192.168.10.7"};
    // VRNT2-NONAME gets no entry in Names, so resolving it fails, while VRNT2-DEAD resolves to an
    // address that does not answer.
    WriteDataFile("KnownStations", "VRNT2-KNOWN\r\nVRNT2-DEAD\r\nVRNT2-NONAME\r\n");
    // Two addresses for one name: .40 answers and .41 does not, so .40 is the one to be kept.
    FNet->Names["VRNT2-KNOWN"] = {"192.168.10.40", "192.168.10.41"};
    FNet->Names["VRNT2-DEAD"] = {"192.168.10.9"};
    const QString listing = FHome.Path() + "/names.txt";
    // VRNT1-FIXED appears again here although the fixed list has already found it. It must be
    // logged as registered, not reported a second time.
    testsupport::WriteFileBytes(listing, "Looking up status of 192.168.10.30\n"
                                         "\tVRNT3-CACHE001 <00> -         B <ACTIVE>\n"
                                         "\tVRNT1-FIXED    <20> -         B <ACTIVE>\n");
    // The listing comes from a real command, so running it and reading its output are exercised as
    // well as the parsing.
    FNet->CacheCommand = "cat " + listing;
    FNet->Names["VRNT3-CACHE001"] = {"192.168.10.30"};
    // The listing returns names together with error 110. The error is logged, but the names that
    // did arrive are still used.
    FNet->Servers.Names = {"VRNT4-SERVER", "PRINTER", "VRNT2-KNOWN"};
    FNet->Servers.ErrorCode = 110;
    FNet->Servers.ErrorText = "Connection timed out";
    FNet->Names["VRNT4-SERVER"] = {"192.168.10.50"};
    FNet->Names["PRINTER"] = {"192.168.10.21"};
    // The names the sweep finds by address. Of these, just VRNT5-SWEEP is new; the other stations
    // were found by earlier sources, and the printer and the office PC are no stations.
    // "vrnt4-server.lan" must be recognised as VRNT4-SERVER despite its case and its domain.
    FNet->Addresses = {{"192.168.10.5", "VRNT1-FIXED"},   {"192.168.10.20", "VRNT5-SWEEP"},
                       {"192.168.10.21", "printer"},       {"192.168.10.30", "VRNT3-CACHE001"},
                       {"192.168.10.37", "PC-OFFICE"},     {"192.168.10.40", "VRNT2-KNOWN"},
                       {"192.168.10.50", "vrnt4-server.lan"}};

    TTarvStationMaster master;
    // The three names in KnownStations are there before the search, whether or not the stations
    // can be reached.
    ASSERT_EQ(master.Count(), 3);
    SearchRun run;
    ASSERT_TRUE(stationtest::RunSearch(master, true, run));

    // The order follows the sources: fixed addresses, known stations, name listing, server list,
    // then the sweep. A station appears at the place of the first source that finds it.
    const std::vector<SearchReport> expected = {
        {TType::sctStarted, ""},           {TType::sctFound, "VRNT1-FIXED"},  {TType::sctFound, "VRNT2-KNOWN"},
        {TType::sctFound, "VRNT3-CACHE001"}, {TType::sctFound, "VRNT4-SERVER"}, {TType::sctFound, "VRNT5-SWEEP"},
        {TType::sctFinished, ""},
    };
    EXPECT_EQ(run.Reports, expected);
    // The three known names plus four new ones: FIXED, CACHE001, SERVER and SWEEP. VRNT2-KNOWN was
    // already counted, and the unreachable known stations stay in the list.
    EXPECT_EQ(master.Count(), 7);
    // Each station is reached at the address it answered at; a fixed entry
    // that does not answer is not kept.
    EXPECT_EQ(TTarvStationUtils::FindFixedIPAddress("VRNT1-FIXED"), "192.168.10.5");
    EXPECT_EQ(TTarvStationUtils::FindFixedIPAddress("VRNT1-GONE"), "");
    EXPECT_EQ(TTarvStationUtils::FindFixedIPAddress("VRNT2-KNOWN"), "192.168.10.40");
    EXPECT_EQ(TTarvStationUtils::FindFixedIPAddress("VRNT4-SERVER"), "192.168.10.50");
    EXPECT_EQ(TTarvStationUtils::FindFixedIPAddress("VRNT5-SWEEP"), "192.168.10.20");
    // The path is built from the registered address instead of the name, so a station whose name
    // cannot be resolved can still be opened.
    EXPECT_EQ(TTarvStationUtils::GetRootPath("VRNT5-SWEEP"), "\\\\192.168.10.20\\Tarv_And");
    // The sweep tries the 126 hosts of the /25 in order, 200 ms each at most.
    EXPECT_EQ(SweepPings("192.168.10.1"), Hosts("192.168.10.", 1, 126));
    EXPECT_EQ(FNet->PingTimeoutMs(), 200);

    // The lines are matched literally, including "registed" and the leading spaces, so a change of
    // log wording has to be made here too.
    const QString log = FLog.Text();
    for (const char* line :
         {"TTarvStationFinder\tstart GetHostInfo.", "TTarvStationFinder\t  HostName : PC-OFFICE",
          "TTarvStationFinder\t  IpAddress : 192.168.10.37", "TTarvStationFinder\thosts file is not exists. (/nonexistent/hosts)",
          "TTarvStationFinder\t    VRNT1-GONE is not connected.", "TTarvStationFinder\t    PC-1 is not TarvisolDrive.",
          "TTarvStationFinder\t    IP Address is empty.(VRNT1-EMPTY)", "TTarvStationFinder\t  found : VRNT2-DEAD(192.168.10.9)",
          "TTarvStationFinder\t    VRNT2-DEAD is not connected.", "TTarvStationFinder\t    VRNT2-NONAME get ipaddress failed.",
          "TTarvStationFinder\t    VRNT1-FIXED is already registed.",
          "TTarvStationFinder\t  found : Fout : 110 meaning \"Connection timed out\"()",
          "TTarvStationFinder\t    PRINTER is not TarvisolDrive",
          "TTarvStationFinder\tstart SearchFromIpAddress(192.168.10.37/255.255.255.128)",
          "TTarvStationFinder\tstart search 192.168.10.1 ～ 192.168.10.126",
          "TTarvStationFinder\t  found : vrnt4-server.lan(192.168.10.50)", "TTarvStationFinder\tCompleted."}) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
    }
    // The sources run in their order.
    qsizetype at = 0;
    for (const char* step : {"start CheckTarvisolDrives.", "finish CheckTarvisolDrives.", "start CheckKnownStations.",
                             "start ListupByCache.", "start ListupByServerList.", "start ListupByPing.",
                             "finish ListupByPing.", "Completed."}) {
        // Searching from the previous step's position makes a step that ran too early count as
        // missing. indexOf then gives -1, which fails the comparison below.
        const qsizetype next = log.indexOf(QString::fromUtf8(step), at);
        EXPECT_GT(next, at) << step;
        // Keeps the last good position after a miss, so that one missing step does not send the
        // following ones back to the start of the log.
        at = std::max(at, next);
    }
}

TEST_F(StationSearchTest, OwnAddressesThatAreNotSwept) {
    // Four reasons not to sweep: a public address, an empty mask, a mask with a gap in its bits,
    // and an address already seen. eth3 has a usable mask but repeats the address of eth2, and the
    // first entry decides.
    FNet->Ifaces = {{"wan", "8.8.4.4", "255.255.255.0"},
                    {"eth1", "10.9.9.9", ""},
                    {"eth2", "172.16.0.1", "255.0.255.0"},
                    {"eth3", "172.16.0.1", "255.255.255.0"}};
    // A station found through the server list shows that the other sources still run when no
    // address can be swept.
    FNet->Servers.Names = {"VRNT4-SERVER"};
    FNet->Names["VRNT4-SERVER"] = {"10.9.9.20"};
    FNet->Answering = {"10.9.9.20"};

    TTarvStationMaster master;
    SearchRun run;
    ASSERT_TRUE(stationtest::RunSearch(master, true, run));

    EXPECT_EQ(run.Found(), QStringList{"VRNT4-SERVER"});
    // Guards back(), which is undefined on an empty vector.
    ASSERT_FALSE(run.Reports.empty());
    EXPECT_EQ(run.Reports.back().Type, TType::sctFinished);
    // Only the station's own ping: no address was swept.
    EXPECT_EQ(FNet->Pinged(), QStringList{"10.9.9.20"});
    const QString log = FLog.Text();
    EXPECT_FALSE(log.contains("SearchFromIpAddress(8.8.4.4"));
    // A failed address is logged and passed over; the search as a whole still ends in sctFinished.
    EXPECT_TRUE(log.contains("SearchByPing(10.9.9.9) is failed. (subnetmask is empty.)"));
    // The same address twice counts once; its interface's mask is no mask.
    EXPECT_EQ(log.count("  IpAddress : 172.16.0.1"), 1);
    EXPECT_TRUE(log.contains("SearchByPing(172.16.0.1) is failed. (無効なアドレスです。(255.0.255.0))"));
}

// The NetBIOS names are asked for only on the networks of a LAN.
TEST_F(StationSearchTest, NameListingOnlyOnPrivateAndLinkLocalNetworks) {
    FNet->Ifaces = {{"wan", "8.8.4.4", "255.255.255.0"},   {"eth0", "192.168.10.37", "255.255.255.0"},
                    {"ll", "169.254.3.4", "255.255.0.0"},   {"eth1", "172.32.0.1", "255.255.0.0"},
                    {"tun", "10.1.2.3", "255.255.255.252"}, {"odd", "not an address", "255.255.255.0"},
                    {"cgn", "100.64.0.9", "255.192.0.0"}};
    TTarvStationMaster master;
    SearchRun run;
    ASSERT_TRUE(stationtest::RunSearch(master, false, run));
    // A network is named by the PC's own address in it, and the order is that of the interfaces.
    EXPECT_EQ(FNet->NameListingNetworks(), (QStringList{"192.168.10.37", "169.254.3.4", "10.1.2.3"}));
}

TEST_F(StationSearchTest, WideNetworkSweptInTheOwnBlock) {
    FNet->Ifaces = {{"eth0", "10.0.5.9", "255.255.0.0"}};
    TTarvStationMaster master;
    SearchRun run;
    ASSERT_TRUE(stationtest::RunSearch(master, true, run));
    EXPECT_EQ(FNet->Pinged(), Hosts("10.0.4.", 1, 255) + Hosts("10.0.5.", 0, 255) + Hosts("10.0.6.", 0, 255) +
                                  Hosts("10.0.7.", 0, 254));
    const QString log = FLog.Text();
    EXPECT_TRUE(log.contains("skip search 10.0.0.1 ～ 10.0.4.0"));
    EXPECT_TRUE(log.contains("skip search 10.0.7.255 ～ 10.0.255.254"));
    EXPECT_TRUE(log.contains("start search 10.0.4.1 ～ 10.0.7.254"));
}

TEST_F(StationSearchTest, WithoutPingNoSweep) {
    FNet->Ifaces = {{"eth0", "192.168.1.10", "255.255.255.0"}};
    FNet->Servers.Names = {"VRNT4-SERVER"};
    FNet->Names["VRNT4-SERVER"] = {"192.168.1.20"};
    FNet->Answering = {"192.168.1.20"};
    TTarvStationMaster master;
    SearchRun run;
    // The false leaves out the sweep; the other sources run as usual.
    ASSERT_TRUE(stationtest::RunSearch(master, false, run));
    EXPECT_EQ(run.Found(), QStringList{"VRNT4-SERVER"});
    // The one ping checks that the listed station is reachable, which is done even when the sweep
    // is off.
    EXPECT_EQ(FNet->Pinged(), QStringList{"192.168.1.20"});
    EXPECT_FALSE(FLog.Text().contains("ListupByPing"));
}

TEST_F(StationSearchTest, NoAddressFailsAtOnce) {
    // The station could be found and would answer, so the empty ping and resolve lists below show
    // that the search stopped before asking any source.
    FNet->Servers.Names = {"VRNT4-SERVER"};
    FNet->Names["VRNT4-SERVER"] = {"192.168.1.20"};
    FNet->Answering = {"192.168.1.20"};
    TTarvStationMaster master;
    SearchRun run;
    ASSERT_TRUE(stationtest::RunSearch(master, true, run));
    // The master passes on the failure without its text, which appears in the log instead.
    const std::vector<SearchReport> expected = {{TType::sctStarted, ""}, {TType::sctFailed, ""}};
    EXPECT_EQ(run.Reports, expected);
    EXPECT_TRUE(FNet->Pinged().isEmpty());
    EXPECT_TRUE(FNet->Resolved().isEmpty());
    EXPECT_TRUE(FLog.Text().contains("TTarvStationFinder\tTTarvStationFinder failed.(no ipaddress.)"));
}

// The finder on its own hands the failure's text with its report.
TEST_F(StationSearchTest, FailureReportCarriesTheMessage) {
    // The network is handed straight to the finder, without a master in between. No interface is
    // set in it, which is what makes the search fail.
    TTarvStationFinder finder(FNet);
    std::vector<std::pair<TTarvStationFinder::TFinderState, QString>> reports;
    finder.SetCallback([&](TTarvStationFinder* sender, TTarvStationFinder::TFinderState state, int32_t progress,
                           const QString& name) {
        EXPECT_EQ(sender, &finder);
        EXPECT_EQ(progress, 0);
        reports.emplace_back(state, name);
    });
    QEventLoop loop;
    // Connected before start(). The quit is queued to this thread, so it is not lost if the finder
    // fails before exec() is entered.
    QObject::connect(&finder, &QThread::finished, &loop, &QEventLoop::quit);
    finder.start();
    loop.exec();
    // Ends the test if the thread is still running, as the reports may then still be changing.
    ASSERT_TRUE(finder.wait(QDeadlineTimer(60000)));
    const std::vector<std::pair<TTarvStationFinder::TFinderState, QString>> expected = {
        {TTarvStationFinder::TFinderState::ksfsStarted, ""},
        {TTarvStationFinder::TFinderState::ksfsFailed, "no ipaddress."}};
    EXPECT_EQ(reports, expected);
}

// The whole search on the system's own network, inside a LAN of the test's
// own: the station answers the NetBIOS name listing and the sweep.
TEST(PrivateLanSearchTest, FindsTheStationOnce) {
    testsupport::PrivateLan lan;
    // Setting up the network can be impossible on a given machine; the test is then skipped with
    // the reason instead of failing.
    if (!lan.Available())
        GTEST_SKIP() << lan.Reason().toStdString();
    testsupport::IsolatedHome home;
    stationtest::LogCapture log;
    // The station needs a moment to come up. Searching before it answers could miss it, so it is
    // pinged for up to 10 seconds first, with the 200 ms limit the sweep uses.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return TSystemStationNetwork().Ping(lan.StationAddress(), 200); }, 10000));
    TTarvStationMaster master;
    SearchRun run;
    ASSERT_TRUE(stationtest::RunSearch(master, true, run));
    // Both the name listing and the sweep reach the station, yet it is reported once.
    const std::vector<SearchReport> expected = {
        {TType::sctStarted, ""}, {TType::sctFound, testsupport::PrivateLan::StationName()}, {TType::sctFinished, ""}};
    EXPECT_EQ(run.Reports, expected);
    const QString text = log.Text();
    EXPECT_TRUE(text.contains("start SearchFromIpAddress(10.77.0.1/255.255.255.240)"));
    EXPECT_TRUE(text.contains("start search 10.77.0.1 ～ 10.77.0.14"));
    EXPECT_TRUE(text.contains("    VRNT3-0001A2B3 is already registed."));
    // Backups and restores find it at the address it answered at.
    EXPECT_EQ(TTarvStationUtils::GetRootPath(testsupport::PrivateLan::StationName()), "\\\\10.77.0.5\\Tarv_And");
}

// The NetBIOS name listing on a LAN of the test's own, numbered from each
// kind of range: a private or link-local network is asked, any other is not
// (no name question reaches its station). Without the sweep, the listing is
// the only source that can find the station.
TEST(PrivateLanSearchTest, NameListingAsksOnlyTheNetworksOfALan) {
    // The PC's own address, the station's address and the prefix length of the network, followed
    // by whether the station is to be found.
    const struct {
        const char* Name;
        testsupport::TLanAddresses Addresses;
        bool Found;
    } cases[] = {
        {"private", {"10.77.0.1", "10.77.0.5", 28}, true},
        {"link-local", {"169.254.77.1", "169.254.77.5", 16}, true},
        {"public", {"198.51.100.1", "198.51.100.5", 28}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::PrivateLan lan(c.Addresses);
        // Skipping returns from the whole test, so the cases after this one do not run either.
        if (!lan.Available())
            GTEST_SKIP() << lan.Reason().toStdString();
        testsupport::IsolatedHome home;
        stationtest::LogCapture log;
        // Shows that the station can be reached in all three cases. An empty result for the public
        // range then comes from not asking, not from a dead network.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return TSystemStationNetwork().Ping(lan.StationAddress(), 200); },
                                           10000));
        TTarvStationMaster master;
        SearchRun run;
        // The sweep must stay off: it could find the station by its address and hide whether the
        // name listing asked.
        ASSERT_TRUE(stationtest::RunSearch(master, false, run));
        EXPECT_EQ(run.Found(), c.Found ? QStringList{testsupport::PrivateLan::StationName()} : QStringList());
        // Stricter than finding nothing: the station must not have answered a single name
        // question, so a reply that was received and then dropped would fail here.
        if (!c.Found)
            EXPECT_EQ(lan.Answers(), 0);
    }
}

} // namespace
