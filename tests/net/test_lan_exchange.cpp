// The transport, the scan and the exchange against emulated boxes in the virtual LAN
// (tests/net/lan_boxes.conf).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diag_capture.h"
#include "lan_console.h"
#include "log/logger.h"
#include "net/console.h"
#include "net/discovery.h"
#include "protocol/frame.h"
#include "support/lan_support.h"

namespace orbel {
namespace {

// Drives a console against emulated boxes and judges it from three sides: the outcome a call
// returns, the diagnostic lines it writes, and the requests the boxes log. A test that reads the
// box log takes a mark first, so only requests after that mark count. Tests about waiting or
// interrupting run the exchange on a second thread and hold the next step until the box log or the
// registry shows that it is under way. Box settings outlast a single test, so a name changed by
// one test is either restored or left out of later checks.
const Ipv4 kLobby = lan::ipv4("10.77.1.1");
const Ipv4 kQuiet = lan::ipv4("10.77.2.1");
const Ipv4 kGarbled = lan::ipv4("10.77.2.2");
// Its replies carry a bad payload sum. Such a reply is dropped and the wait goes on, so the
// exchange ends as NoReply, while the bad header sum of kGarbled ends it at once as BadHeader.
const Ipv4 kSmudged = lan::ipv4("10.77.2.3");
const Ipv4 kChatty = lan::ipv4("10.77.2.4");
// Replies without the "IPTV_CMD" envelope, which counts as no reply at all.
const Ipv4 kBare = lan::ipv4("10.77.2.5");
const Ipv4 kSlow = lan::ipv4("10.77.2.6");

using Lan = LanConsole;

TEST_F(Lan, StartUpTakesTheVethAsEthernetAndReopensOnlyOnANewAddress) {
    const LocalInterface& chosen = m_console.localInterface();
    EXPECT_TRUE(chosen);
    EXPECT_EQ(chosen.localIp, lan::ipv4(lan::env("ORBEL_LAN_CONSOLE_IP").c_str()));
    EXPECT_EQ(chosen.broadcastIp, lan::ipv4(lan::env("ORBEL_LAN_BROADCAST").c_str()));
    {
        // The capture has its own scope, so the "no change" line logged here cannot reach the
        // second capture below, which must not contain it.
        DiagCapture diag(m_log);
        EXPECT_FALSE(m_console.refreshLocalInterface());
        EXPECT_TRUE(diag.contains("---IP is no change---\n"));
    }
    m_console.transport().close();
    // Reopening on loopback makes the address in use differ from the veth's. That difference is
    // what the next refresh must notice, and it must then return true and log both addresses.
    m_console.transport().open(Ipv4{{127, 0, 0, 1}});
    DiagCapture diag(m_log);
    EXPECT_TRUE(m_console.refreshLocalInterface());
    EXPECT_FALSE(diag.contains("---IP is no change---"));
    EXPECT_TRUE(diag.contains("pTargetIp IP:10.77.0.1 \n"));
    EXPECT_TRUE(diag.contains("Broadcast IP:10.77.255.255 \n"));
    EXPECT_TRUE(m_console.transport().isOpen());
}

TEST_F(Lan, ScanFindsEachAnsweringBoxOnceAndSorted) {
    const lan::LogMark mark = lan::logMark();
    m_console.resetScanState();
    // A duration of 1000 gives two passes, one at the start and one a second later. Boxes that
    // answer both must still be listed once.
    m_console.scan(kScanAll, 1000);
    // Tx by group then address; Rx by device id, group id, address. Silent and damaged boxes
    // are absent; the box that sends another code first still counts.
    EXPECT_EQ(summary(BoxKind::Tx),
              (std::vector<std::string>{"Stage/1/2/2", "Side Door/1/3/3", "Lobby/3/1/1"}));
    EXPECT_EQ(summary(BoxKind::Rx),
              (std::vector<std::string>{"Hall/1/1/11", "Foyer/5/1/12", "Bar/3/2/10", "Slow/7/7/6",
                                        "Chatty/9/9/4"}));

    // Two passes of four requests each: discovery datagrams of 31 bytes to the subnet
    // broadcast address.
    const std::vector<uint8_t> expected = {
        0x49, 0x50, 0x54, 0x56, 0x5F, 0x43, 0x4D, 0x44, 10, 77, 0, 1, 0x23, 0x2A, 0x74, 0x00,
        0xFE, 0x00, 0x0B, 0x09, 0,    0,    0,    0,    0,  0,  0, 0, 0,    0,    0};
    // Only UDP requests are of interest here, so anything logged over another protocol is left out
    // before counting.
    const std::vector<lan::Request> discovery = lan::over(lan::requests(mark), "udp");
    ASSERT_EQ(discovery.size(), 8u);
    for (const lan::Request& r : discovery) {
        EXPECT_EQ(r.to, "10.77.255.255:9002");
        // The 31 bytes are 14 of envelope (8 of text, 4 of address, 2 of port), 6 of frame header
        // and 11 of payload including its closing sum. The header's last byte is the low byte of
        // the sum of the four before it: 0x00 + 0xFE + 0x00 + 0x0B = 0x109, so 0x09.
        EXPECT_EQ(r.length, 31u);
        EXPECT_EQ(lan::hex(r.bytes), lan::hex(expected));
    }
}

TEST_F(Lan, ScanKindAsksForOneDeviceType) {
    struct Row {
        int kind;
        size_t txCount;
        size_t rxCount;
        uint8_t filterByte0;
        uint8_t filterByte1;
    };
    // A scan for all kinds sends 0 in both filter bytes. With byte 0 set to 1, byte 1 picks the
    // kind: 1 for Tx, 0 for Rx.
    for (const Row& row : std::vector<Row>{{kScanTx, 3, 0, 1, 1}, {kScanRx, 0, 5, 1, 0}}) {
        const lan::LogMark mark = lan::logMark();
        // Without the reset, the three Tx boxes found by the first row would still be counted in
        // the second, which expects none.
        m_console.resetScanState();
        // A duration of 0 still makes one full pass.
        m_console.scan(row.kind, 0);
        EXPECT_EQ(m_console.registry().count(BoxKind::Tx), row.txCount) << "kind " << row.kind;
        EXPECT_EQ(m_console.registry().count(BoxKind::Rx), row.rxCount) << "kind " << row.kind;
        const auto packets = lan::requests(mark);
        ASSERT_EQ(packets.size(), 4u) << "one pass of four requests";
        // The filter: payload bytes 0 and 1 of the request.
        for (const lan::Request& r : packets) {
            // Stops the test before the two index reads below if a payload is too short for them.
            ASSERT_GE(r.payload.size(), 2u);
            EXPECT_EQ(r.payload[0], row.filterByte0);
            EXPECT_EQ(r.payload[1], row.filterByte1);
        }
    }
}

TEST_F(Lan, BroadcastFormExchangeSendsItsEnvelopeAndTakesTheReplyOnUdp) {
    const lan::LogMark mark = lan::logMark();
    DiagCapture diag(m_log);
    const Outcome o = broadcastExchange(82, kLobby);
    EXPECT_EQ(o.status, ExchangeStatus::Ok);
    ASSERT_EQ(o.payload.size(), 3u);
    // The group id is the last two bytes, high byte first: 0, 3 gives 3, the group the scan lists
    // for Lobby.
    EXPECT_EQ((o.payload[1] << 8) | o.payload[2], 3);
    EXPECT_FALSE(diag.contains("command result"));
    const auto packets = lan::requests(mark);
    // One request is enough when the box answers: nothing is sent again after the reply.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].protocol, "udp");
    // The datagram goes to the whole subnet even though one box is meant. The MAC in the payload
    // is what singles it out.
    EXPECT_EQ(packets[0].to, "10.77.255.255:9002");
    // "IPTV_CMD", 10.77.0.1, port 9002, then the frame of code 82 with the MAC as payload.
    const std::vector<uint8_t> frame = {0x74, 0x00, 0x52, 0x00, 0x07, 0x59, 0x02,
                                        0x4F, 10,   77,   1,    1,    0xAA};
    std::vector<uint8_t> packet = {0x49, 0x50, 0x54, 0x56, 0x5F, 0x43, 0x4D,
                                   0x44, 10,   77,   0,    1,    0x23, 0x2A};
    packet.insert(packet.end(), frame.begin(), frame.end());
    // The MAC is 02 4F followed by the box's address. The frame length 7 is those 6 bytes plus
    // their sum: 02 + 4F + 0A + 4D + 01 + 01 = AA. The header sum is 52 + 07 = 59.
    EXPECT_EQ(lan::hex(packets[0].bytes), lan::hex(packet));
}

// The console's own broadcast comes back to its socket; a request whose payload holds the bytes
// a reply frame starts with ("#)t") must still wait for the box's answer, not parse its own copy.
TEST_F(Lan, TheConsolesOwnBroadcastIsNoAnswer) {
    std::vector<uint8_t> name(32, 0);
    // "#)" is 0x23 0x29, port 9001 as it ends a reply's envelope, and "t" is 0x74, the first byte
    // of a frame. Inside the name they look like the place where a reply frame begins.
    const std::string text = "Hall #)tv";
    std::copy(text.begin(), text.end(), name.begin());
    DiagCapture diag(m_log);
    EXPECT_EQ(broadcastExchange(84, kLobby, name).status, ExchangeStatus::Ok);
    // Code 86 reads back what code 84 wrote, so an Ok that came from the console's own datagram
    // would show up as a wrong payload.
    const Outcome read = broadcastExchange(86, kLobby);
    EXPECT_EQ(read.status, ExchangeStatus::Ok);
    EXPECT_EQ(read.payload, name);
    EXPECT_FALSE(diag.contains("command result")) << diag.text();
    // The box keeps its name for the other tests.
    std::vector<uint8_t> lobby(32, 0);
    std::copy_n("Lobby", 5, lobby.begin());
    EXPECT_EQ(broadcastExchange(84, kLobby, lobby).status, ExchangeStatus::Ok);
}

TEST_F(Lan, DirectFormExchangeSendsItsEnvelopeAndTakesTheBoxConnection) {
    const lan::LogMark mark = lan::logMark();
    // Names travel as a fixed field of 32 bytes padded with zeros, and the box returns the whole
    // field, so the comparison below covers the padding too.
    std::vector<uint8_t> field(32, 0);
    field[0] = 'N';
    field[1] = 'e';
    field[2] = 'w';
    EXPECT_EQ(directExchange(29, kLobby, field).status, ExchangeStatus::Ok);
    const Outcome o = directExchange(31, kLobby);
    EXPECT_EQ(o.status, ExchangeStatus::Ok);
    EXPECT_EQ(o.payload, field);
    const auto packets = lan::requests(mark);
    ASSERT_EQ(packets.size(), 2u);
    // Entry 0 is the write with code 29 and entry 1 is the read, because the first exchange is
    // complete before the second starts.
    EXPECT_EQ(packets[1].protocol, "tcp");
    EXPECT_EQ(packets[1].to, "10.77.1.1:9001");
    // "IPTV_CMD", 10.77.0.1, port 9001, then code 31 with one zero byte.
    const std::vector<uint8_t> packet = {0x49, 0x50, 0x54, 0x56, 0x5F, 0x43, 0x4D, 0x44,
                                         10,   77,   0,    1,    0x23, 0x29, 0x74, 0x00,
                                         0x1F, 0x00, 0x02, 0x21, 0,    0};
    // Port 9001 is 0x23 0x29. The length 2 covers the single zero byte and its sum, and the header
    // sum is 0x1F + 0x02 = 0x21.
    EXPECT_EQ(lan::hex(packets[1].bytes), lan::hex(packet));
}

TEST_F(Lan, FailedExchangesReportTheirReason) {
    struct Row {
        const char* what;
        bool direct;
        Ipv4 box;
        ExchangeStatus status;
        const char* line;
    };
    {
        DiagCapture diag(m_log);
        const Outcome o = unknownBoxExchange(82, lan::ipv4("10.77.9.9"));
        EXPECT_EQ(o.status, ExchangeStatus::UnknownBox);
        EXPECT_TRUE(diag.contains(
            "No box with MAC 024F0A4D0909 answered the discovery request: nothing sent\n"))
            << diag.text();
        EXPECT_TRUE(diag.contains("command result: -1\n"));
    }
    const std::vector<Row> rows = {
        {"silent box, direct", true, kQuiet, ExchangeStatus::NoReply, "command result: -1\n"},
        {"bad header sum", false, kGarbled, ExchangeStatus::BadHeader, "command result: -3\n"},
        {"bad header sum, direct", true, kGarbled, ExchangeStatus::BadHeader,
         "command result: -3\n"},
        {"bad payload sum, then silence", false, kSmudged, ExchangeStatus::NoReply,
         "command result: -1\n"},
        {"no envelope", true, kBare, ExchangeStatus::NoReply, "command result: -1\n"},
    };
    // Each row gets a fresh capture, since several rows expect the same "command result: -1" line
    // and an earlier one would satisfy a later check.
    for (const Row& row : rows) {
        DiagCapture diag(m_log);
        const Outcome o = row.direct ? directExchange(19, row.box) : broadcastExchange(82, row.box);
        EXPECT_EQ(o.status, row.status) << row.what;
        // A failed exchange hands back no bytes, not even those of the damaged reply.
        EXPECT_TRUE(o.payload.empty()) << row.what;
        EXPECT_TRUE(diag.contains(row.line)) << row.what << ": " << diag.text();
    }
}

TEST_F(Lan, AnotherCodeBeforeTheExpectedOneIsSkipped) {
    // Both forms must go on reading past the unexpected code: over TCP as well as over UDP.
    for (bool direct : {false, true}) {
        DiagCapture diag(m_log);
        const Outcome o = direct ? directExchange(53, kChatty) : broadcastExchange(90, kChatty);
        EXPECT_EQ(o.status, ExchangeStatus::Ok) << (direct ? "direct" : "broadcast");
        ASSERT_EQ(o.payload.size(), 2u);
        EXPECT_EQ(o.payload[1], 9);
        EXPECT_FALSE(diag.contains("command result"));
    }
}

TEST_F(Lan, ExchangesWithOneBoxRunOneAfterTheOtherAndWithOthersAlongside) {
    // Two requests to the slow box (it answers 400 ms late): the second reaches it only after
    // the first has its answer.
    const lan::LogMark mark = lan::logMark();
    // Both start as NotSent, so a thread that never stored its result cannot pass for Ok.
    ExchangeStatus first = ExchangeStatus::NotSent, second = ExchangeStatus::NotSent;
    std::thread a([&] { first = directExchange(19, kSlow).status; });
    // The second request may start only once the first has reached the box. Otherwise either
    // thread could get there first.
    ASSERT_EQ(awaitPackets(mark, 1), 1u);
    // The other form is used on purpose: the turn-taking is per box, so a broadcast exchange must
    // also wait for a direct one.
    std::thread b([&] { second = broadcastExchange(82, kSlow).status; });
    a.join();
    b.join();
    EXPECT_EQ(first, ExchangeStatus::Ok);
    EXPECT_EQ(second, ExchangeStatus::Ok);
    std::vector<long long> recvTimes;
    for (const lan::Request& r : lan::requests(mark)) recvTimes.push_back(r.time);
    ASSERT_EQ(recvTimes.size(), 2u);
    // The times are taken as the box receives the requests. It answers the first after 400 ms, so
    // a smaller gap would mean the second was sent before that answer.
    EXPECT_GE(recvTimes[1] - recvTimes[0], 400);

    // A request to another box is not held up by a box that never answers: it ends while the
    // silent box's reply wait is still running.
    std::atomic<bool> quietDone{false};
    ExchangeStatus quiet = ExchangeStatus::Ok;
    const lan::LogMark mark2 = lan::logMark();
    std::thread c([&] {
        quiet = directExchange(19, kQuiet).status;
        quietDone = true;
    });
    ASSERT_GE(awaitPackets(mark2, 1), 1u);
    EXPECT_EQ(broadcastExchange(82, kLobby).status, ExchangeStatus::Ok);
    EXPECT_EQ(directExchange(19, kLobby).status, ExchangeStatus::Ok);
    // Must be read before the join, after which the flag is set in any case.
    EXPECT_FALSE(quietDone.load()) << "the answering box waited for the silent one";
    c.join();
    EXPECT_EQ(quiet, ExchangeStatus::NoReply);
}

// Connects from `from` (an address of the box namespace) to the console's listener.
int connectToConsole(const Ipv4& from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    // The octets are already in network order, so they are copied as they are. The source port
    // stays 0, which lets the kernel choose one.
    std::memcpy(&src.sin_addr.s_addr, from.octets.data(), 4);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(kTcpPort);
    const Ipv4 console = lan::ipv4(lan::env("ORBEL_LAN_CONSOLE_IP").c_str());
    std::memcpy(&dst.sin_addr.s_addr, console.octets.data(), 4);
    // Binding comes before connecting because the console matches a reply connection to an
    // exchange by its source address.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(Lan, ASilentReplyConnectionHoldsNothing) {
    // While the console waits for the silent box, a connection from that box's address sends
    // nothing; other exchanges go on meanwhile and the connection is given up after a second.
    DiagCapture diag(m_log);
    const lan::LogMark mark = lan::logMark();
    Outcome quiet{ExchangeStatus::Ok, {}};
    std::thread waiting([&] { quiet = directExchange(19, kQuiet); });
    ASSERT_EQ(awaitPackets(mark, 1), 1u);
    int peer = -1;
    // A socket stays in the network namespace it was created in, so the connection remains open
    // after the lambda returns.
    inBoxNamespace([&] { peer = connectToConsole(kQuiet); });
    ASSERT_GE(peer, 0);
    // These run while the silent connection is still open, to show that it blocks neither the TCP
    // nor the UDP path.
    EXPECT_EQ(directExchange(19, kLobby).status, ExchangeStatus::Ok);
    EXPECT_EQ(broadcastExchange(82, kLobby).status, ExchangeStatus::Ok);
    waiting.join();
    EXPECT_EQ(quiet.status, ExchangeStatus::NoReply);
    // The line may be logged a little after the exchange has ended, so it is polled for instead of
    // checked once.
    EXPECT_TRUE(lan::pollUntil([&] { return diag.contains("Select timeout\n"); }));
    ::close(peer);
}

TEST_F(Lan, AReplyConnectionFromAnotherAddressIsNotTaken) {
    // The silent box never answers; a connection from another box's address carries a reply
    // that would otherwise complete the exchange.
    std::vector<uint8_t> reply = {0x49, 0x50, 0x54, 0x56, 0x5F, 0x43, 0x4D,
                                  0x44, 10,   77,   1,    1,    0x23, 0x29};
    // Code 20 is the answer to request 19, and the frame is well formed. The source address is
    // thus the one thing that can get it refused.
    const std::vector<uint8_t> frame = encodeFrame(Message{20, std::vector<uint8_t>{0, 0, 5}});
    reply.insert(reply.end(), frame.begin(), frame.end());

    const lan::LogMark mark = lan::logMark();
    DiagCapture diag(m_log);
    Outcome o{ExchangeStatus::Ok, {}};
    std::thread console([&] { o = directExchange(19, kQuiet); });
    // Send the forged reply while the console waits (its request has reached the box).
    ASSERT_EQ(awaitPackets(mark, 1), 1u);
    // A failed ASSERT in here leaves only the lambda, so the join below is still reached.
    inBoxNamespace([&] {
        const int fd = connectToConsole(kLobby);
        ASSERT_GE(fd, 0);
        // The console may already have closed the refused connection. MSG_NOSIGNAL turns that into
        // an error from send instead of a SIGPIPE that would end the test program.
        EXPECT_EQ(::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(reply.size()));
        ::close(fd);
    });
    console.join();
    EXPECT_EQ(o.status, ExchangeStatus::NoReply);
    EXPECT_TRUE(diag.contains(
        "Reply connection from 10.77.1.1 refused: no exchange with that box is open\n"))
        << diag.text();
    EXPECT_TRUE(diag.contains("command result: -1\n"));
}

TEST_F(Lan, ATcpSendToAnAddressNobodyHasEndsWithinTheConnectWait) {
    DiagCapture diag(m_log);
    const Ipv4 nobody = lan::ipv4(lan::env("ORBEL_LAN_UNUSED_IP").c_str());
    // A complete small frame: code 1, length 2, header sum 1 + 2 = 3, then the payload byte 1 and
    // its sum 1.
    const std::vector<uint8_t> frame = {0x74, 0, 1, 0, 2, 3, 1, 1};
    EXPECT_FALSE(m_console.transport().send(nobody, Channel::Tcp, frame).isOpen());
    EXPECT_TRUE(diag.contains("connect error\n"));
    EXPECT_FALSE(diag.contains("result = "));
}

// True while this namespace has a TCP connection to address:9001 sending its SYN.
bool connectingTo(const Ipv4& address) {
    const auto& a = address.octets;
    char remote[16];
    std::snprintf(remote, sizeof remote, "%02X%02X%02X%02X:%04X", a[3], a[2], a[1], a[0], kTcpPort);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string slot, local, peer, state;
        words >> slot >> local >> peer >> state;
        // State 02 is SYN_SENT. The table's heading line cannot match, as its words are column
        // titles.
        if (peer == remote && state == "02") return true;
    }
    return false;
}

TEST_F(Lan, AnInterruptEndsAConnectThatIsStillTrying) {
    DiagCapture diag(m_log);
    const Ipv4 nobody = lan::ipv4(lan::env("ORBEL_LAN_UNUSED_IP").c_str());
    const std::vector<uint8_t> frame = {0x74, 0, 1, 0, 2, 3, 1, 1};
    std::atomic<bool> done{false};
    // Starts as true so that the final check passes only if the send really returned a closed
    // connection.
    bool open = true;
    std::thread sender([&] {
        open = m_console.transport().send(nobody, Channel::Tcp, frame).isOpen();
        done = true;
    });
    // Interrupting before the connect has begun would test a refused send instead, so the kernel's
    // table is watched until the attempt shows.
    const bool connecting = lan::pollUntil([&] { return connectingTo(nobody) || done; });
    m_console.interrupt();
    ASSERT_TRUE(lan::pollUntil([&] { return done.load(); }));
    sender.join();
    m_console.resume();
    EXPECT_TRUE(connecting);
    EXPECT_FALSE(open);
    // Only a connect that ran to its end says so.
    EXPECT_FALSE(diag.contains("connect error")) << diag.text();
}

TEST_F(Lan, ASendWhileInterruptedSendsNothing) {
    const lan::LogMark mark = lan::logMark();
    m_console.interrupt();
    const std::vector<uint8_t> frame = encodeFrame(Message{19, std::vector<uint8_t>{0}});
    EXPECT_FALSE(m_console.transport().send(kLobby, Channel::Tcp, frame).isOpen());
    m_console.transport().send(kBroadcastTarget, Channel::Udp, frame);
    sendDiscovery(m_console.transport(), kBroadcastTarget, discoveryFilterFor(kScanAll));
    EXPECT_EQ(directExchange(19, kLobby).status, ExchangeStatus::NotSent);
    m_console.resume();
    // The fence puts one TCP request in the box log after resume(). Anything the calls above had
    // sent would be logged alongside it and raise the count.
    fence(mark);
    const auto packets = lan::requests(mark);
    ASSERT_EQ(packets.size(), 1u) << "only the request after resume()";
    EXPECT_EQ(packets[0].protocol, "tcp");
}

TEST_F(Lan, AScanOnAnInterruptedTransportSendsNoDiscoveryRequest) {
    const lan::LogMark mark = lan::logMark();
    m_console.interrupt();
    m_console.scan(kScanAll, 3000);
    m_console.resume();
    EXPECT_EQ(m_console.registry().count(BoxKind::Tx) + m_console.registry().count(BoxKind::Rx),
              0u);
    fence(mark);
    // Filtered to UDP because the fence's own TCP request is in the log too.
    EXPECT_TRUE(lan::over(lan::requests(mark), "udp").empty());
}

TEST_F(Lan, AnInterruptedScanEndsWithoutAnotherPassAndStillSorts) {
    const lan::LogMark mark = lan::logMark();
    m_console.resetScanState();
    constexpr int kPasses = 30;
    std::atomic<bool> done{false};
    std::thread scan([&] {
        // One pass at the start and one for each further second: 29 * 1000 gives 30 passes.
        m_console.scan(kScanAll, (kPasses - 1) * 1000);
        done = true;
    });
    // Interrupt once the first pass's replies are in.
    const bool found =
        lan::pollUntil([&] { return done || m_console.registry().count(BoxKind::Rx) >= 5; });
    m_console.interrupt();
    ASSERT_TRUE(lan::pollUntil([&] { return done.load(); }, 120));
    scan.join();
    ASSERT_TRUE(found);
    m_console.resume();
    fence(mark);
    // A pass sends four datagrams, so a full run would send 120. Fewer than 30 means at most seven
    // passes were made.
    EXPECT_LT(lan::over(lan::requests(mark), "udp").size(), static_cast<size_t>(kPasses));
    // Sorted by group then address (names left out: another test renames a box).
    std::vector<std::string> order;
    // Cuts each row at its first slash: "Lobby/3/1/1" becomes "/3/1/1".
    for (const std::string& row : summary(BoxKind::Tx)) order.push_back(row.substr(row.find('/')));
    EXPECT_EQ(order, (std::vector<std::string>{"/1/2/2", "/1/3/3", "/3/1/1"}));
}

TEST_F(Lan, AnInterruptEndsAnExchangeWaitingOnAnotherThread) {
    const lan::LogMark mark = lan::logMark();
    DiagCapture diag(m_log);
    ExchangeStatus status = ExchangeStatus::Ok;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        status = directExchange(19, kQuiet).status;
        done = true;
    });
    ASSERT_EQ(awaitPackets(mark, 1), 1u);
    m_console.interrupt();
    ASSERT_TRUE(lan::pollUntil([&] { return done.load(); }, 120));
    worker.join();
    // The request had already reached the box, yet an interrupted wait is reported as NotSent and
    // not as NoReply, and it logs no result line.
    EXPECT_EQ(status, ExchangeStatus::NotSent);
    EXPECT_FALSE(diag.contains("command result"));
}

}  // namespace
}  // namespace orbel
