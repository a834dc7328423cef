// The network look-ups of the station search: the NetBIOS node status on
// loopback, the names the NetBIOS tools may be asked for, and the system's own
// interfaces, pings and look-ups on a private LAN in network namespaces made
// by the test.

#include "platform/IcmpEcho.h"
#include "platform/NetBiosNodeStatus.h"
#include "platform/StationNetwork.h"

#include "PrivateLan.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::PrivateLan;

// One row of the name table that StatusReply writes. The suffix byte tells the kind of name: 0x00
// is the workstation itself and 0x20 its file server.
struct Entry {
    QByteArray Name;
    uint8_t Suffix;
    // In RFC 1002 terms 0x8000 marks a group name, 0x1000 one being released, 0x0800 one in
    // conflict and 0x0400 an active one, so 0x8400 is an active group name.
    uint16_t Flags;
};

// Appends the value in network byte order, high byte first: 0x8400 becomes 84 00.
void U16(QByteArray& out, uint16_t value) {
    out.append(char(value >> 8));
    out.append(char(value));
}

// A node-status answer as RFC 1002 lays it out, the name of "*" in full.
QByteArray StatusReply(uint16_t id, const std::vector<Entry>& entries, uint16_t flags = 0x8400,
                       bool pointerName = false) {
    QByteArray out;
    U16(out, id);
    U16(out, flags);
    // The four counts that complete the 12-byte header: no question, one answer, no authority
    // records and no additional ones.
    U16(out, 0);
    U16(out, 1);
    U16(out, 0);
    U16(out, 0);
    // The pointer form takes 2 bytes where the full name takes 34, so a parser cannot rely on
    // fixed offsets for what follows.
    if (pointerName)
        out += QByteArray("\xC0\x0C", 2);
    else
        out += QByteArray("\x20" "CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 33) + QByteArray(1, '\0');
    // Record type 0x21 is the node status and class 1 the internet; the four zero bytes after them
    // are the time to live.
    U16(out, 0x0021);
    U16(out, 0x0001);
    out += QByteArray(4, '\0');
    QByteArray data;
    data.append(char(entries.size()));
    for (const Entry& entry : entries) {
        // leftJustified pads but does not cut, so a name must be at most 15 bytes. With its suffix
        // and flags each entry then takes 18 bytes.
        data += entry.Name.leftJustified(15, ' ');
        data.append(char(entry.Suffix));
        U16(data, entry.Flags);
    }
    // The statistics block that ends a node status, left at zero.
    data += QByteArray(46, '\0');
    // The length can only be written once the data is complete: 1 count byte, 18 per name and 46
    // of statistics, so 101 for three names.
    U16(out, uint16_t(data.size()));
    return out + data;
}

// The group name comes first and shares suffix 0x00 with the workstation name, which comes last.
// Picking by position or by suffix alone would give the wrong name.
const std::vector<Entry> StationNames = {
    {"WORKGROUP", 0x00, 0x8400}, {"VRNT3-0001A2B3", 0x20, 0x0400}, {"VRNT3-0001A2B3", 0x00, 0x0400}};

TEST(NetBiosNodeStatusTest, RequestBytes) {
    // The name "*" is sent in half bytes, each added to "A": 0x2A gives "CK" and every zero byte
    // "AA". The literal is split after \x20 because the C would otherwise be read as another hex
    // digit.
    const QByteArray expected = QByteArray("\x12\x34\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) +
                                QByteArray("\x20" "CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 33) +
                                QByteArray("\x00\x00\x21\x00\x01", 5);
    EXPECT_EQ(NetBiosNodeStatus::Request(0x1234), expected);
}

TEST(NetBiosNodeStatusTest, Answers) {
    struct Case {
        const char* what;
        QByteArray reply;
        // An empty name differs from nullopt: the reply was accepted, but none of its names suits
        // a computer.
        std::optional<QString> computer; // nullopt: no answer
    };
    const QByteArray good = StatusReply(7, StationNames);
    QByteArray tooMany = good;
    // The count byte follows the 12-byte header, the 34-byte name and 10 bytes of type, class,
    // time to live and length. Nine names would need 162 bytes, while the data still has 101.
    tooMany[12 + 34 + 10] = char(9); // more names than the data holds
    const std::vector<Case> cases = {
        {"the unique workstation name", good, QStringLiteral("VRNT3-0001A2B3")},
        {"a name given by pointer", StatusReply(7, StationNames, 0x8400, true), QStringLiteral("VRNT3-0001A2B3")},
        {"only a server name", StatusReply(7, {{"VRNT3-SRV", 0x20, 0x0400}}), QStringLiteral("VRNT3-SRV")},
        {"group names only", StatusReply(7, {{"WORKGROUP", 0x00, 0x8400}}), QString()},
        {"names being released or in conflict",
         StatusReply(7, {{"OLDNAME", 0x00, 0x1400}, {"TWICE", 0x00, 0x0C00}, {"PC-2", 0x00, 0x0400}}),
         QStringLiteral("PC-2")},
        {"no names", StatusReply(7, {}), QString()},
        {"another transaction", StatusReply(8, StationNames), std::nullopt},
        {"a question, not an answer", StatusReply(7, StationNames, 0x0000), std::nullopt},
        {"an error code", StatusReply(7, StationNames, 0x8403), std::nullopt},
        {"more names than data", tooMany, std::nullopt},
        {"nothing", QByteArray(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto names = NetBiosNodeStatus::ParseResponse(c.reply, 7);
        // A mismatch ends the test here, so c.computer surely holds a value when it is read below.
        ASSERT_EQ(names.has_value(), c.computer.has_value());
        if (names)
            EXPECT_EQ(NetBiosNodeStatus::ComputerName(*names), *c.computer);
    }
    // Cut anywhere, an answer is no answer.
    for (qsizetype length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        // This includes cuts inside the closing statistics, where every name has already arrived
        // in full.
        EXPECT_FALSE(NetBiosNodeStatus::ParseResponse(good.left(length), 7).has_value());
    }
}

// A node-status responder on a loopback port of its own.
class LoopbackResponder {
public:
    explicit LoopbackResponder(bool answer) {
        FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Zeroing the address leaves the port at 0, which makes bind pick a free one; getsockname
        // then reads it back for Port().
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
        // Started last, when the socket and port are settled, because the loop uses FFd at once.
        FThread = std::thread([this, answer] {
            char buffer[512];
            while (!FStop) {
                pollfd waitFor{FFd, POLLIN, 0};
                // The 20 ms limit lets the loop look at FStop again even when no request comes, so
                // the destructor is not held up for long.
                if (::poll(&waitFor, 1, 20) <= 0)
                    continue;
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t received =
                    ::recvfrom(FFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
                // Two bytes are needed to read the id. A silent responder still takes the request
                // off the socket.
                if (received < 2 || !answer)
                    continue;
                // Without the uint8_t casts a byte of 0x80 or more could be sign-extended and
                // spoil the id.
                const auto id = uint16_t(uint8_t(buffer[0]) << 8 | uint8_t(buffer[1]));
                // First a stray answer to another question, then the right one.
                for (const QByteArray& reply : {StatusReply(uint16_t(id + 1), {{"WRONG", 0, 0x0400}}),
                                                StatusReply(id, StationNames)})
                    ::sendto(FFd, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<sockaddr*>(&from),
                             fromLength);
            }
        });
    }
    ~LoopbackResponder() {
        // The thread must have ended before the socket is closed, or it could poll a descriptor
        // that is gone or already reused.
        FStop = true;
        FThread.join();
        ::close(FFd);
    }
    uint16_t Port() const { return FPort; }

private:
    int FFd = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

TEST(NetBiosNodeStatusTest, QueryOnLoopback) {
    {
        LoopbackResponder responder(true);
        // The stray reply "WRONG" arrives first, so the query has to pass over it and keep
        // waiting.
        EXPECT_EQ(NetBiosNodeStatus::QueryComputerName("127.0.0.1", 5000, responder.Port()), "VRNT3-0001A2B3");
    }
    {
        LoopbackResponder silent(false);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(NetBiosNodeStatus::QueryComputerName("127.0.0.1", 300, silent.Port()), "");
        // Shows that the query waited for its time limit; the 50 ms below it leave room for coarse
        // timers.
        EXPECT_GE(timer.elapsed(), 250);
    }
    uint16_t closedPort = 0;
    {
        // Built and destroyed only to learn a port number on which nothing listens any more.
        LoopbackResponder gone(false);
        closedPort = gone.Port();
    }
    EXPECT_EQ(NetBiosNodeStatus::QueryComputerName("127.0.0.1", 5000, closedPort), "");
    EXPECT_EQ(NetBiosNodeStatus::QueryComputerName("not.an.address", 5000, closedPort), "");
}

TEST(StationNetworkTest, NamesForNetBios) {
    // The limit is 15 characters: "VRNT12-4F2A91C0" just fits and one more is refused. "-S" would
    // read as an option, and "#20" is the tools' way of giving a suffix. The NUL is added as a
    // QChar because a literal would end there.
    for (const auto& [name, allowed] : std::vector<std::pair<QString, bool>>{
             {"VRNT3-0001A2B3", true}, {"VRNT12-4F2A91C0", true}, {"PC-1", true}, {"テスト", true},
             {"VRNT12-4F2A91C0X", false}, {"", false}, {"-S", false}, {"*", false}, {"NAME#20", false},
             {"a.b", false}, {"two words", false}, {"tab\tname", false}, {"back\\slash", false}, {"a/b", false},
             {QString("nul") + QChar(0), false}}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(TSystemStationNetwork::IsNetBiosQueryName(name), allowed);
    }
}

TEST(StationNetworkTest, NameQueryOutput) {
    // The address must come from the answer line; the first line only names the broadcast address
    // asked.
    EXPECT_EQ(TSystemStationNetwork::ParseNameQueryOutput("querying VRNT3-0001A2B3 on 10.77.0.15\n"
                                                          "10.77.0.5 VRNT3-0001A2B3<00>\n"),
              "10.77.0.5");
    EXPECT_EQ(TSystemStationNetwork::ParseNameQueryOutput("name_query failed to find name VRNT3-X\n"), "");
    EXPECT_EQ(TSystemStationNetwork::ParseNameQueryOutput("querying X on 10.77.0.15\n"), "");
    EXPECT_EQ(TSystemStationNetwork::ParseNameQueryOutput(""), "");
}

// Without a cache of names, each network given is asked by its broadcast
// address, once, and nothing else is asked.
TEST(StationNetworkTest, NameListingAsksEachGivenNetworkByItsBroadcastAddress) {
    const struct {
        const char* Name;
        std::vector<TIPv4Interface> Networks;
        QStringList Commands;
    } cases[] = {
        {"no network", {}, {}},
        {"a /24 and a /16",
         {{"eth0", "192.168.10.37", "255.255.255.0"}, {"ll", "169.254.3.4", "255.255.0.0"}},
         {"nmblookup -B 192.168.10.255 -S *", "nmblookup -B 169.254.255.255 -S *"}},
        {"two addresses of one network",
         {{"eth0", "10.77.0.1", "255.255.255.240"}, {"eth1", "10.77.0.2", "255.255.255.240"}},
         {"nmblookup -B 10.77.0.15 -S *"}},
        {"no broadcast address",
         {{"p2p", "10.1.2.6", "255.255.255.254"},
          {"host", "10.1.2.7", "255.255.255.255"},
          {"odd mask", "172.16.0.1", "255.0.255.0"},
          {"no mask", "10.9.9.9", ""},
          {"no address", "", "255.255.255.0"}},
         {}},
    };
    TSystemStationNetwork network;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(network.NameCacheCommands(c.Networks), c.Commands);
    }
}

TEST(StationNetworkTest, RegisteredNetworkIsTheOneInUse) {
    const std::shared_ptr<TStationNetwork> system = StationNetwork();
    EXPECT_TRUE(dynamic_cast<TSystemStationNetwork*>(system.get()));
    auto mine = std::make_shared<TSystemStationNetwork>();
    {
        // The registration holds only for this block; its end must bring back the very object that
        // was in use before.
        TRegisteredStationNetwork registration(mine);
        EXPECT_EQ(StationNetwork(), mine);
    }
    EXPECT_EQ(StationNetwork(), system);
}

// The system's look-ups on a LAN of the test's own.
class PrivateLanTest : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running where the private LAN could not be set up.
    void SetUp() override {
        if (!FLan.Available())
            GTEST_SKIP() << FLan.Reason().toStdString();
    }
    PrivateLan FLan;
    TSystemStationNetwork FNet;
};

TEST_F(PrivateLanTest, InterfacesPingsAndNames) {
    const std::vector<TIPv4Interface> interfaces = FNet.Interfaces();
    // An assertion, since the lines below index the first element.
    ASSERT_EQ(interfaces.size(), 1u); // loopback left out
    EXPECT_EQ(interfaces[0].Name, PrivateLan::Interface());
    EXPECT_EQ(interfaces[0].Address, FLan.OwnAddress());
    EXPECT_EQ(interfaces[0].Netmask, FLan.Netmask());

    // The link takes a moment to come up.
    EXPECT_TRUE(testsupport::WaitUntil([this] { return IcmpEcho(FLan.StationAddress(), 200); }, 10000));
    EXPECT_TRUE(FNet.Ping(FLan.OwnAddress(), 200));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(FNet.Ping("10.77.0.6", 200));
    // A ping to an absent host has to wait for its answer; 150 rather than 200 leaves slack for
    // the timer.
    EXPECT_GE(timer.elapsed(), 150);
    EXPECT_FALSE(FNet.Ping("10.77.0.300", 200));

    // Names the name service does not know come from NetBIOS, both ways.
    EXPECT_EQ(FNet.ResolveAddress(FLan.StationAddress()), PrivateLan::StationName());
    EXPECT_EQ(FNet.ResolveName(PrivateLan::StationName()), QStringList{FLan.StationAddress()});
    EXPECT_EQ(FNet.ResolveAddress("10.77.0.6"), "");
    EXPECT_TRUE(FNet.ResolveName("VRNT3-NOWHERE").isEmpty());
    // The two successful look-ups, by address and by name, each need a reply from the LAN's
    // responder.
    EXPECT_GE(FLan.Answers(), 2);
}

} // namespace
