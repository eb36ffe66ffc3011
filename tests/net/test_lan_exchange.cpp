// The transport, the scan and the exchange against emulated boxes in the virtual LAN
// (tests/net/lan_boxes.conf).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/console_session.h"
#include "net/discovery.h"
#include "net/exchange.h"
#include "protocol/frame.h"
#include "net/registry.h"
#include "net/transport.h"
#include "diag_capture.h"
#include "support/lan_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using lan::Ip;

const Ip kAll{255, 255, 255, 255};
const Ip kLobby = lan::ip("10.77.1.1");
const Ip kQuiet = lan::ip("10.77.2.1");
const Ip kGarbled = lan::ip("10.77.2.2");
const Ip kSmudged = lan::ip("10.77.2.3");
const Ip kChatty = lan::ip("10.77.2.4");
const Ip kBare = lan::ip("10.77.2.5");
const Ip kSlow = lan::ip("10.77.2.6");

std::string hexOf(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

class Lan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(lan::env("ORBEL_LAN_LOG").empty()) << "run through scripts/lan";
        ASSERT_TRUE(IptvStartConsole(&m_chosen));
    }
    void TearDown() override { IptvStopConsole(); }

    // A broadcast-form request: the box's MAC, then the values.
    struct Outcome {
        int result;
        std::vector<uint8_t> payload;
    };
    static Outcome broadcastExchange(int code, const Ip& box, std::vector<uint8_t> values = {}) {
        const auto mac = lan::macOf(box);
        std::vector<uint8_t> payload(mac.begin(), mac.end());
        payload.insert(payload.end(), values.begin(), values.end());
        return exchange(kAll, code, payload, IPTV_UDP);
    }
    static Outcome directExchange(int code, const Ip& box, std::vector<uint8_t> payload = {0}) {
        return exchange(box, code, payload, IPTV_TCP);
    }
    static Outcome exchange(const Ip& target, int code, const std::vector<uint8_t>& payload,
                            int transport) {
        const IptvMessage request{code, payload.data(), static_cast<int32_t>(payload.size())};
        IptvReply reply{};
        Outcome out{IptvExchangeOn(target.data(), &request, &reply, code + 1, transport), {}};
        if (reply.payload != nullptr) {
            out.payload.assign(reply.payload, reply.payload + reply.length);
            IptvFree(reply.payload);
        }
        return out;
    }

    LocalInterface m_chosen{};
};

TEST_F(Lan, StartUpTakesTheVethAsEthernetAndReopensOnlyOnANewAddress) {
    EXPECT_TRUE(m_chosen.ethernetFound);
    EXPECT_EQ(Ip(std::to_array(m_chosen.localIp)),
              lan::ip(lan::env("ORBEL_LAN_CONSOLE_IP").c_str()));
    EXPECT_EQ(Ip(std::to_array(m_chosen.mDeviceBroadcastIp)),
              lan::ip(lan::env("ORBEL_LAN_BROADCAST").c_str()));
    {
        DiagCapture diag;
        EXPECT_FALSE(IptvRefreshLocalInterface(nullptr));
        EXPECT_TRUE(diag.contains("---IP is no change---\n"));
    }
    IptvNetClose();
    const Ip loopback{127, 0, 0, 1};
    IptvNetOpen(loopback.data());
    DiagCapture diag;
    EXPECT_TRUE(IptvRefreshLocalInterface(nullptr));
    EXPECT_FALSE(diag.contains("---IP is no change---"));
    EXPECT_TRUE(diag.contains("pTargetIp IP:10.77.0.1 \n"));
    EXPECT_TRUE(diag.contains("Broadcast IP:10.77.255.255 \n"));
    EXPECT_TRUE(IptvNetIsOpen());
}

TEST_F(Lan, ScanFindsEachAnsweringBoxOnceAndSorted) {
    const size_t mark = lan::logLineCount();
    IptvResetScanState();
    const auto start = Clock::now();
    IptvScanDevices(2, 1000);
    EXPECT_GE(secondsSince(start), 2.0);
    DeviceArray tx{nullptr, 0}, rx{nullptr, 0};
    IptvGetDeviceArray(1, &tx);
    IptvGetDeviceArray(0, &rx);
    auto summary = [](const DeviceArray& a) {
        std::vector<std::string> rows;
        for (int i = 0; i < a.entryCount; ++i) {
            const DeviceInfo& d = a.entries[i];
            rows.push_back(std::string(reinterpret_cast<const char*>(d.name)) + "/" +
                           std::to_string(d.groupId) + "/" + std::to_string(d.deviceId) + "/" +
                           std::to_string(d.ipAddress[3]));
        }
        return rows;
    };
    // Tx by group then address; Rx by device id, group id, address. Silent and damaged boxes
    // are absent; the box that sends another code first still counts.
    EXPECT_EQ(summary(tx),
              (std::vector<std::string>{"Stage/1/2/2", "Side Door/1/3/3", "Lobby/3/1/1"}));
    EXPECT_EQ(summary(rx), (std::vector<std::string>{"Hall/1/1/11", "Foyer/5/1/12", "Bar/3/2/10",
                                                     "Slow/7/7/6", "Chatty/9/9/4"}));
    DeviceArrayFree(&tx);
    DeviceArrayFree(&rx);

    // Two passes: two discovery datagrams of 31 bytes to the subnet broadcast address.
    const std::vector<uint8_t> expected = {
        0x49, 0x50, 0x54, 0x56, 0x5F, 0x43, 0x4D, 0x44, 10, 77, 0, 1, 0x23, 0x2A, 0x74, 0x00,
        0xFE, 0x00, 0x0B, 0x09, 0,    0,    0,    0,    0,  0,  0, 0, 0,    0,    0};
    std::vector<lan::Received> discovery;
    for (const lan::Received& r : lan::received(mark)) {
        if (r.proto == "udp") discovery.push_back(r);
    }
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
        int txCount;
        int rxCount;
        uint8_t filterByte0;
        uint8_t filterByte1;
    };
    for (const Row& row : std::vector<Row>{{1, 3, 0, 1, 1}, {0, 0, 5, 1, 0}}) {
        const size_t mark = lan::logLineCount();
        IptvResetScanState();
        IptvScanDevices(row.kind, 0);
        DeviceArray tx{nullptr, 0}, rx{nullptr, 0};
        IptvGetDeviceArray(1, &tx);
        IptvGetDeviceArray(0, &rx);
        EXPECT_EQ(tx.entryCount, row.txCount) << "kind " << row.kind;
        EXPECT_EQ(rx.entryCount, row.rxCount) << "kind " << row.kind;
        DeviceArrayFree(&tx);
        DeviceArrayFree(&rx);
        const auto packets = lan::received(mark);
        ASSERT_EQ(packets.size(), 1u);
        // Payload bytes 0 and 1 of the request follow the 14-byte envelope and 6-byte header.
        EXPECT_EQ(packets[0].hex.substr(40, 4), hexOf({row.filterByte0, row.filterByte1}));
    }
}

TEST_F(Lan, BroadcastFormExchangeSendsItsEnvelopeAndTakesTheReplyOnUdp) {
    const size_t mark = lan::logLineCount();
    DiagCapture diag;
    const Outcome o = broadcastExchange(82, kLobby);
    EXPECT_EQ(o.result, 0);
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

TEST_F(Lan, DirectFormExchangeSendsItsEnvelopeAndTakesTheBoxConnection) {
    const size_t mark = lan::logLineCount();
    const std::vector<uint8_t> name = {'N', 'e', 'w'};
    std::vector<uint8_t> field(32, 0);
    std::copy(name.begin(), name.end(), field.begin());
    EXPECT_EQ(directExchange(29, kLobby, field).result, 0);
    const Outcome o = directExchange(31, kLobby);
    EXPECT_EQ(o.result, 0);
    ASSERT_EQ(o.payload.size(), 32u);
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

TEST_F(Lan, FailedExchangesReportTheirReasonAndReturnMinusOne) {
    struct Row {
        const char* what;
        bool direct;
        Ip box;
        const char* line;
    };
    const std::vector<Row> rows = {
        {"unknown MAC", false, lan::ip("10.77.9.9"), "command result: -1\n"},
        {"silent box, direct", true, kQuiet, "command result: -1\n"},
        {"bad header sum", false, kGarbled, "command result: -3\n"},
        {"bad header sum, direct", true, kGarbled, "command result: -3\n"},
        {"bad payload sum, then silence", false, kSmudged, "command result: -1\n"},
        {"no envelope", true, kBare, "command result: -1\n"},
    };
    for (const Row& row : rows) {
        DiagCapture diag;
        const Outcome o = row.direct ? directExchange(19, row.box) : broadcastExchange(82, row.box);
        EXPECT_EQ(o.result, -1) << row.what;
        EXPECT_TRUE(diag.contains(row.line)) << row.what << ": " << diag.text();
    }
}

TEST_F(Lan, AnotherCodeBeforeTheExpectedOneIsSkipped) {
    for (bool direct : {false, true}) {
        DiagCapture diag;
        const Outcome o = direct ? directExchange(53, kChatty) : broadcastExchange(90, kChatty);
        EXPECT_EQ(o.result, 0) << (direct ? "direct" : "broadcast");
        ASSERT_EQ(o.payload.size(), 2u);
        EXPECT_EQ(o.payload[1], 9);
        EXPECT_FALSE(diag.contains("command result"));
    }
}

TEST_F(Lan, ExchangesFromTwoThreadsRunOneAfterTheOther) {
    const size_t mark = lan::logLineCount();
    int slowResult = 1, quickResult = 1;
    std::thread slow([&] { slowResult = directExchange(19, kSlow).result; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread quick([&] { quickResult = directExchange(19, kLobby).result; });
    slow.join();
    quick.join();
    EXPECT_EQ(slowResult, 0);
    EXPECT_EQ(quickResult, 0);
    // The slow box answers 400 ms late; the second request reaches its box only after that.
    const auto packets = lan::received(mark);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].to, "10.77.2.6:9001");
    EXPECT_EQ(packets[1].to, "10.77.1.1:9001");
    const auto lines = lan::logLines(mark);
    std::vector<long> recvTimes;
    for (const auto& l : lines) {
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
int connectToConsole(const Ip& from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    std::memcpy(&src.sin_addr.s_addr, from.data(), 4);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(IPTV_TCP_PORT);
    const Ip console = lan::ip(lan::env("ORBEL_LAN_CONSOLE_IP").c_str());
    std::memcpy(&dst.sin_addr.s_addr, console.data(), 4);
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
        [&] { peer = connectToConsole(lan::ip(lan::env("ORBEL_LAN_PEER_IP").c_str())); });
    ASSERT_GE(peer, 0);
    DiagCapture diag;
    uint8_t buffer[64];
    const auto start = Clock::now();
    DataIoLock();
    const int n = DataRead(IPTV_TCP, buffer, sizeof buffer);
    DataIoUnlock();
    EXPECT_EQ(n, 0);
    EXPECT_LT(secondsSince(start), 10.0) << "the receive must be bounded";
    EXPECT_TRUE(diag.contains("Select timeout\n"));
    ::close(peer);
    // The transport still works afterwards.
    EXPECT_EQ(directExchange(19, kLobby).result, 0);
}

TEST_F(Lan, AReplyConnectionFromAnotherAddressIsNotTaken) {
    // The silent box never answers; a connection from another box's address carries a reply
    // that would otherwise complete the exchange.
    std::vector<uint8_t> reply = {0x49, 0x50, 0x54, 0x56, 0x5F, 0x43, 0x4D,
                                  0x44, 10,   77,   1,    1,    0x23, 0x29};
    const uint8_t value[3] = {0, 0, 5};
    const IptvMessage m{20, value, 3};
    IptvFrame f{nullptr, 0};
    ASSERT_EQ(IptvEncodeFrame(&m, &f), 0);
    reply.insert(reply.end(), f.data, f.data + f.length);
    IptvFreeFrame(&f);

    DiagCapture diag;
    Outcome o{1, {}};
    std::thread console([&] { o = directExchange(19, kQuiet); });
    inBoxNamespace([&] {
        // Send the forged reply while the console waits (its request reaches the box first).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int fd = connectToConsole(kLobby);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(reply.size()));
        ::close(fd);
    });
    console.join();
    EXPECT_EQ(o.result, -1);
    EXPECT_TRUE(diag.contains("Reply connection from 10.77.1.1 refused: expected 10.77.2.1\n"))
        << diag.text();
    EXPECT_TRUE(diag.contains("command result: -1\n"));
}

TEST_F(Lan, ATcpSendToAnAddressNobodyHasEndsWithinTheConnectWait) {
    DiagCapture diag;
    const Ip nobody = lan::ip(lan::env("ORBEL_LAN_UNUSED_IP").c_str());
    const uint8_t frame[8] = {0x74, 0, 1, 0, 2, 3, 1, 1};
    const auto start = Clock::now();
    DataIoLock();
    DataWrite(nobody.data(), IPTV_TCP, frame, sizeof frame);
    DataIoUnlock();
    EXPECT_LT(secondsSince(start), 10.0) << "the connect must be bounded";
    EXPECT_TRUE(diag.contains("connect error\n"));
    EXPECT_FALSE(diag.contains("result = "));
}

}  // namespace
