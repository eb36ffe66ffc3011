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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diag_capture.h"
#include "log/logger.h"
#include "net/console.h"
#include "net/discovery.h"
#include "protocol/frame.h"
#include "support/lan_support.h"

namespace orbel {
namespace {

const Ipv4 kLobby = lan::ipv4("10.77.1.1");
const Ipv4 kQuiet = lan::ipv4("10.77.2.1");
const Ipv4 kGarbled = lan::ipv4("10.77.2.2");
const Ipv4 kSmudged = lan::ipv4("10.77.2.3");
const Ipv4 kChatty = lan::ipv4("10.77.2.4");
const Ipv4 kBare = lan::ipv4("10.77.2.5");
const Ipv4 kSlow = lan::ipv4("10.77.2.6");

std::string hexOf(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

// Packets the emulator received since mark, of one protocol ("udp", "tcp"; empty for both).
std::vector<lan::Received> packetsSince(size_t mark, const std::string& proto = "") {
    std::vector<lan::Received> out;
    for (const lan::Received& r : lan::received(mark)) {
        if (proto.empty() || r.proto == proto) out.push_back(r);
    }
    return out;
}

class Lan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(lan::env("ORBEL_LAN_LOG").empty()) << "run through scripts/lan";
        ASSERT_TRUE(m_console.start());
    }
    void TearDown() override { m_console.stop(); }

    struct Outcome {
        ExchangeStatus status;
        std::vector<uint8_t> payload;
    };
    // A broadcast-form request: the box's MAC, then the values.
    Outcome broadcastExchange(int32_t code, const Ipv4& box, std::vector<uint8_t> values = {}) {
        const auto mac = lan::macOf(box.octets);
        std::vector<uint8_t> payload(mac.begin(), mac.end());
        payload.insert(payload.end(), values.begin(), values.end());
        return exchange(kBroadcastTarget, code, payload, Channel::Udp);
    }
    Outcome directExchange(int32_t code, const Ipv4& box, std::vector<uint8_t> payload = {0}) {
        return exchange(box, code, payload, Channel::Tcp);
    }
    Outcome exchange(const Ipv4& target, int32_t code, const std::vector<uint8_t>& payload,
                     Channel channel) {
        Reply reply;
        const ExchangeStatus status = m_console.exchanger().exchange(
            target, channel, Message{code, payload}, code + 1, reply);
        return {status, reply.payload.value_or(std::vector<uint8_t>{})};
    }
    // Summary rows of one kind's records: name/group/device/last address byte.
    std::vector<std::string> summary(BoxKind kind) {
        std::vector<std::string> rows;
        for (const DeviceInfo& d : m_console.registry().snapshot(kind)) {
            rows.push_back(std::string(reinterpret_cast<const char*>(d.name)) + "/" +
                           std::to_string(d.groupId) + "/" + std::to_string(d.deviceId) + "/" +
                           std::to_string(d.ipAddress[3]));
        }
        return rows;
    }
    // Waits until the emulator has logged count packets since mark; the count it saw.
    static size_t awaitPackets(size_t mark, size_t count) {
        lan::pollUntil([&] { return lan::received(mark).size() >= count; });
        return lan::received(mark).size();
    }
    // Sends a direct-form request to the Lobby box and waits until it is in the emulator's log,
    // so that everything sent before it is logged too.
    void fence(size_t mark) {
        const size_t before = lan::received(mark).size();
        ASSERT_EQ(directExchange(19, kLobby).status, ExchangeStatus::Ok);
        ASSERT_GT(awaitPackets(mark, before + 1), before);
    }

    Logger m_log{false};
    Console m_console{m_log};
};

TEST_F(Lan, StartUpTakesTheVethAsEthernetAndReopensOnlyOnANewAddress) {
    const LocalInterface& chosen = m_console.localInterface();
    EXPECT_TRUE(chosen);
    EXPECT_EQ(chosen.localIp, lan::ipv4(lan::env("ORBEL_LAN_CONSOLE_IP").c_str()));
    EXPECT_EQ(chosen.broadcastIp, lan::ipv4(lan::env("ORBEL_LAN_BROADCAST").c_str()));
    {
        DiagCapture diag(m_log);
        EXPECT_FALSE(m_console.refreshLocalInterface());
        EXPECT_TRUE(diag.contains("---IP is no change---\n"));
    }
    m_console.transport().close();
    m_console.transport().open(Ipv4{{127, 0, 0, 1}});
    DiagCapture diag(m_log);
    EXPECT_TRUE(m_console.refreshLocalInterface());
    EXPECT_FALSE(diag.contains("---IP is no change---"));
    EXPECT_TRUE(diag.contains("pTargetIp IP:10.77.0.1 \n"));
    EXPECT_TRUE(diag.contains("Broadcast IP:10.77.255.255 \n"));
    EXPECT_TRUE(m_console.transport().isOpen());
}

TEST_F(Lan, ScanFindsEachAnsweringBoxOnceAndSorted) {
    const size_t mark = lan::logLineCount();
    m_console.resetScanState();
    m_console.scan(kScanAll, 1000);
    // Tx by group then address; Rx by device id, group id, address. Silent and damaged boxes
    // are absent; the box that sends another code first still counts.
    EXPECT_EQ(summary(BoxKind::Tx),
              (std::vector<std::string>{"Stage/1/2/2", "Side Door/1/3/3", "Lobby/3/1/1"}));
    EXPECT_EQ(summary(BoxKind::Rx),
              (std::vector<std::string>{"Hall/1/1/11", "Foyer/5/1/12", "Bar/3/2/10", "Slow/7/7/6",
                                        "Chatty/9/9/4"}));

    // Two passes: two discovery datagrams of 31 bytes to the subnet broadcast address.
    const std::vector<uint8_t> expected = {
        0x49, 0x50, 0x54, 0x56, 0x5F, 0x43, 0x4D, 0x44, 10, 77, 0, 1, 0x23, 0x2A, 0x74, 0x00,
        0xFE, 0x00, 0x0B, 0x09, 0,    0,    0,    0,    0,  0,  0, 0, 0,    0,    0};
    const std::vector<lan::Received> discovery = packetsSince(mark, "udp");
    ASSERT_EQ(discovery.size(), 2u);
    for (const lan::Received& r : discovery) {
        EXPECT_EQ(r.to, "10.77.255.255:9002");
        EXPECT_EQ(r.length, 31u);
        EXPECT_EQ(r.hex, hexOf(expected));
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
    for (const Row& row : std::vector<Row>{{kScanTx, 3, 0, 1, 1}, {kScanRx, 0, 5, 1, 0}}) {
        const size_t mark = lan::logLineCount();
        m_console.resetScanState();
        m_console.scan(row.kind, 0);
        EXPECT_EQ(m_console.registry().count(BoxKind::Tx), row.txCount) << "kind " << row.kind;
        EXPECT_EQ(m_console.registry().count(BoxKind::Rx), row.rxCount) << "kind " << row.kind;
        const auto packets = lan::received(mark);
        ASSERT_EQ(packets.size(), 1u);
        // Payload bytes 0 and 1 of the request follow the 14-byte envelope and 6-byte header.
        EXPECT_EQ(packets[0].hex.substr(40, 4), hexOf({row.filterByte0, row.filterByte1}));
    }
}

TEST_F(Lan, BroadcastFormExchangeSendsItsEnvelopeAndTakesTheReplyOnUdp) {
    const size_t mark = lan::logLineCount();
    DiagCapture diag(m_log);
    const Outcome o = broadcastExchange(82, kLobby);
    EXPECT_EQ(o.status, ExchangeStatus::Ok);
    ASSERT_EQ(o.payload.size(), 3u);
    EXPECT_EQ((o.payload[1] << 8) | o.payload[2], 3);
    EXPECT_FALSE(diag.contains("command result"));
    const auto packets = lan::received(mark);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].proto, "udp");
    EXPECT_EQ(packets[0].to, "10.77.255.255:9002");
    // "IPTV_CMD", 10.77.0.1, port 9002, then the frame of code 82 with the MAC as payload.
    const std::vector<uint8_t> frame = {0x74, 0x00, 0x52, 0x00, 0x07, 0x59, 0x02,
                                        0x4F, 10,   77,   1,    1,    0xAA};
    std::vector<uint8_t> packet = {0x49, 0x50, 0x54, 0x56, 0x5F, 0x43, 0x4D,
                                   0x44, 10,   77,   0,    1,    0x23, 0x2A};
    packet.insert(packet.end(), frame.begin(), frame.end());
    EXPECT_EQ(packets[0].hex, hexOf(packet));
}

// The console's own broadcast comes back to its socket; a request whose payload holds the bytes
// a reply frame starts with ("#)t") must still wait for the box's answer, not parse its own copy.
TEST_F(Lan, TheConsolesOwnBroadcastIsNoAnswer) {
    std::vector<uint8_t> name(32, 0);
    const std::string text = "Hall #)tv";
    std::copy(text.begin(), text.end(), name.begin());
    DiagCapture diag(m_log);
    EXPECT_EQ(broadcastExchange(84, kLobby, name).status, ExchangeStatus::Ok);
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
    const size_t mark = lan::logLineCount();
    std::vector<uint8_t> field(32, 0);
    field[0] = 'N';
    field[1] = 'e';
    field[2] = 'w';
    EXPECT_EQ(directExchange(29, kLobby, field).status, ExchangeStatus::Ok);
    const Outcome o = directExchange(31, kLobby);
    EXPECT_EQ(o.status, ExchangeStatus::Ok);
    EXPECT_EQ(o.payload, field);
    const auto packets = lan::received(mark);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].proto, "tcp");
    EXPECT_EQ(packets[1].to, "10.77.1.1:9001");
    // "IPTV_CMD", 10.77.0.1, port 9001, then code 31 with one zero byte.
    const std::vector<uint8_t> packet = {0x49, 0x50, 0x54, 0x56, 0x5F, 0x43, 0x4D, 0x44,
                                         10,   77,   0,    1,    0x23, 0x29, 0x74, 0x00,
                                         0x1F, 0x00, 0x02, 0x21, 0,    0};
    EXPECT_EQ(packets[1].hex, hexOf(packet));
}

TEST_F(Lan, FailedExchangesReportTheirReason) {
    struct Row {
        const char* what;
        bool direct;
        Ipv4 box;
        ExchangeStatus status;
        const char* line;
    };
    const std::vector<Row> rows = {
        {"unknown MAC", false, lan::ipv4("10.77.9.9"), ExchangeStatus::NoReply,
         "command result: -1\n"},
        {"silent box, direct", true, kQuiet, ExchangeStatus::NoReply, "command result: -1\n"},
        {"bad header sum", false, kGarbled, ExchangeStatus::BadHeader, "command result: -3\n"},
        {"bad header sum, direct", true, kGarbled, ExchangeStatus::BadHeader,
         "command result: -3\n"},
        {"bad payload sum, then silence", false, kSmudged, ExchangeStatus::NoReply,
         "command result: -1\n"},
        {"no envelope", true, kBare, ExchangeStatus::NoReply, "command result: -1\n"},
    };
    for (const Row& row : rows) {
        DiagCapture diag(m_log);
        const Outcome o = row.direct ? directExchange(19, row.box) : broadcastExchange(82, row.box);
        EXPECT_EQ(o.status, row.status) << row.what;
        EXPECT_TRUE(o.payload.empty()) << row.what;
        EXPECT_TRUE(diag.contains(row.line)) << row.what << ": " << diag.text();
    }
}

TEST_F(Lan, AnotherCodeBeforeTheExpectedOneIsSkipped) {
    for (bool direct : {false, true}) {
        DiagCapture diag(m_log);
        const Outcome o = direct ? directExchange(53, kChatty) : broadcastExchange(90, kChatty);
        EXPECT_EQ(o.status, ExchangeStatus::Ok) << (direct ? "direct" : "broadcast");
        ASSERT_EQ(o.payload.size(), 2u);
        EXPECT_EQ(o.payload[1], 9);
        EXPECT_FALSE(diag.contains("command result"));
    }
}

TEST_F(Lan, ExchangesFromTwoThreadsRunOneAfterTheOther) {
    const size_t mark = lan::logLineCount();
    ExchangeStatus slowResult = ExchangeStatus::NotSent, quickResult = ExchangeStatus::NotSent;
    std::thread slow([&] { slowResult = directExchange(19, kSlow).status; });
    ASSERT_EQ(awaitPackets(mark, 1), 1u);
    std::thread quick([&] { quickResult = directExchange(19, kLobby).status; });
    slow.join();
    quick.join();
    EXPECT_EQ(slowResult, ExchangeStatus::Ok);
    EXPECT_EQ(quickResult, ExchangeStatus::Ok);
    // The slow box answers 400 ms late; the second request reaches its box only after that.
    const auto packets = lan::received(mark);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].to, "10.77.2.6:9001");
    EXPECT_EQ(packets[1].to, "10.77.1.1:9001");
    std::vector<long> recvTimes;
    for (const auto& l : lan::logLines(mark)) {
        if (l[1] == "RECV") recvTimes.push_back(std::stol(l[0]));
    }
    ASSERT_EQ(recvTimes.size(), 2u);
    EXPECT_GE(recvTimes[1] - recvTimes[0], 400);
}

// Runs fn on a thread that lives in the box namespace (setns affects only that thread).
template <typename Fn>
void inBoxNamespace(Fn fn) {
    std::thread t([&] {
        const std::string path = lan::env("ORBEL_LAN_BOX_NETNS");
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::setns(fd, CLONE_NEWNET), 0);
        ::close(fd);
        fn();
    });
    t.join();
}

// Connects from `from` (an address of the box namespace) to the console's listener.
int connectToConsole(const Ipv4& from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    std::memcpy(&src.sin_addr.s_addr, from.octets.data(), 4);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(kTcpPort);
    const Ipv4 console = lan::ipv4(lan::env("ORBEL_LAN_CONSOLE_IP").c_str());
    std::memcpy(&dst.sin_addr.s_addr, console.octets.data(), 4);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(Lan, ASilentTcpPeerDoesNotHoldTheWait) {
    int peer = -1;
    inBoxNamespace(
        [&] { peer = connectToConsole(lan::ipv4(lan::env("ORBEL_LAN_PEER_IP").c_str())); });
    ASSERT_GE(peer, 0);
    DiagCapture diag(m_log);
    uint8_t buffer[64];
    int n;
    {
        std::lock_guard<std::mutex> io(m_console.transport().ioLock());
        n = m_console.transport().receive(Channel::Tcp, buffer, sizeof buffer);
    }
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(diag.contains("Select timeout\n"));
    ::close(peer);
    // The transport still works afterwards.
    EXPECT_EQ(directExchange(19, kLobby).status, ExchangeStatus::Ok);
}

TEST_F(Lan, AReplyConnectionFromAnotherAddressIsNotTaken) {
    // The silent box never answers; a connection from another box's address carries a reply
    // that would otherwise complete the exchange.
    std::vector<uint8_t> reply = {0x49, 0x50, 0x54, 0x56, 0x5F, 0x43, 0x4D,
                                  0x44, 10,   77,   1,    1,    0x23, 0x29};
    const std::vector<uint8_t> frame = encodeFrame(Message{20, std::vector<uint8_t>{0, 0, 5}});
    reply.insert(reply.end(), frame.begin(), frame.end());

    const size_t mark = lan::logLineCount();
    DiagCapture diag(m_log);
    Outcome o{ExchangeStatus::Ok, {}};
    std::thread console([&] { o = directExchange(19, kQuiet); });
    // Send the forged reply while the console waits (its request has reached the box).
    ASSERT_EQ(awaitPackets(mark, 1), 1u);
    inBoxNamespace([&] {
        const int fd = connectToConsole(kLobby);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(reply.size()));
        ::close(fd);
    });
    console.join();
    EXPECT_EQ(o.status, ExchangeStatus::NoReply);
    EXPECT_TRUE(diag.contains("Reply connection from 10.77.1.1 refused: expected 10.77.2.1\n"))
        << diag.text();
    EXPECT_TRUE(diag.contains("command result: -1\n"));
}

TEST_F(Lan, ATcpSendToAnAddressNobodyHasEndsWithinTheConnectWait) {
    DiagCapture diag(m_log);
    const Ipv4 nobody = lan::ipv4(lan::env("ORBEL_LAN_UNUSED_IP").c_str());
    const std::vector<uint8_t> frame = {0x74, 0, 1, 0, 2, 3, 1, 1};
    {
        std::lock_guard<std::mutex> io(m_console.transport().ioLock());
        m_console.transport().send(nobody, Channel::Tcp, frame);
    }
    EXPECT_TRUE(diag.contains("connect error\n"));
    EXPECT_FALSE(diag.contains("result = "));
}

TEST_F(Lan, AnInterruptEndsAReceiveBlockedOnAnotherThread) {
    Transport& transport = m_console.transport();
    DiagCapture diag(m_log);
    std::atomic<bool> waiting{false};
    std::atomic<int> receives{0};
    std::atomic<bool> ended{false};
    // Nothing arrives, so only the interrupt ends a receive without a "Select timeout": one that
    // ignored it would time out, again and again, up to the bound.
    std::thread worker([&] {
        uint8_t buffer[64];
        std::lock_guard<std::mutex> io(transport.ioLock());
        for (int i = 0; i < 60 && !ended; ++i) {
            const size_t before = diag.text().size();
            waiting = true;
            ++receives;
            const int n = transport.receive(Channel::Udp, buffer, sizeof buffer);
            ended = n == 0 && diag.text().size() == before;
        }
    });
    ASSERT_TRUE(lan::pollUntil([&] { return waiting.load(); }));
    transport.interrupt();
    ASSERT_TRUE(lan::pollUntil([&] { return ended || receives >= 60; }, 180));
    worker.join();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(diag.contains("ERROR at"));
    m_console.resume();
    EXPECT_EQ(directExchange(19, kLobby).status, ExchangeStatus::Ok);
}

TEST_F(Lan, ASendWhileInterruptedSendsNothing) {
    const size_t mark = lan::logLineCount();
    m_console.interrupt();
    const std::vector<uint8_t> frame = encodeFrame(Message{19, std::vector<uint8_t>{0}});
    {
        std::lock_guard<std::mutex> io(m_console.transport().ioLock());
        m_console.transport().send(kLobby, Channel::Tcp, frame);
        m_console.transport().send(kBroadcastTarget, Channel::Udp, frame);
        sendDiscovery(m_console.transport(), kBroadcastTarget, discoveryFilterFor(kScanAll));
    }
    EXPECT_EQ(directExchange(19, kLobby).status, ExchangeStatus::NotSent);
    m_console.resume();
    fence(mark);
    const auto packets = lan::received(mark);
    ASSERT_EQ(packets.size(), 1u) << "only the request after resume()";
    EXPECT_EQ(packets[0].proto, "tcp");
}

TEST_F(Lan, AScanOnAnInterruptedTransportSendsNoDiscoveryRequest) {
    const size_t mark = lan::logLineCount();
    m_console.interrupt();
    m_console.scan(kScanAll, 3000);
    m_console.resume();
    EXPECT_EQ(m_console.registry().count(BoxKind::Tx) + m_console.registry().count(BoxKind::Rx),
              0u);
    fence(mark);
    EXPECT_TRUE(packetsSince(mark, "udp").empty());
}

TEST_F(Lan, AnInterruptedScanEndsWithoutAnotherPassAndStillSorts) {
    const size_t mark = lan::logLineCount();
    m_console.resetScanState();
    constexpr int kPasses = 30;
    std::atomic<bool> done{false};
    std::thread scan([&] {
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
    EXPECT_LT(packetsSince(mark, "udp").size(), static_cast<size_t>(kPasses));
    // Sorted by group then address (names left out: another test renames a box).
    std::vector<std::string> order;
    for (const std::string& row : summary(BoxKind::Tx)) order.push_back(row.substr(row.find('/')));
    EXPECT_EQ(order, (std::vector<std::string>{"/1/2/2", "/1/3/3", "/3/1/1"}));
}

TEST_F(Lan, AnInterruptEndsAnExchangeWaitingOnAnotherThread) {
    const size_t mark = lan::logLineCount();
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
    EXPECT_EQ(status, ExchangeStatus::NotSent);
    EXPECT_FALSE(diag.contains("command result"));
}

}  // namespace
}  // namespace orbel
