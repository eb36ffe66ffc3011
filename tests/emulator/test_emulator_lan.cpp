// The emulator in the virtual LAN (tests/emulator/lan_boxes.conf), driven with the protocol
// layer alone: requests framed by encodeFrame, answers read by the console's ReplyParser.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console_packet.h"
#include "protocol/device_record.h"
#include "protocol/discovery_request.h"
#include "protocol/frame.h"
#include "protocol/value_text.h"
#include "support/lan_support.h"

namespace orbel::boxsim {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const Ipv4 kConsole{{10, 77, 0, 1}};
const Ipv4 kSubnetBroadcast{{10, 77, 255, 255}};
const Ipv4 kLobby{{10, 77, 1, 1}};
const Ipv4 kBar{{10, 77, 1, 10}};
const Ipv4 kMover{{10, 77, 1, 11}};
const Ipv4 kQuiet{{10, 77, 2, 1}};
const Ipv4 kChatty{{10, 77, 2, 4}};
// Every wait for an answer ends by then; the boxes answer at once.
constexpr auto kAnswerLimit = std::chrono::seconds(10);

Bytes macOf(const Ipv4& box) {
    return {0x02, 0x4F, box.octets[0], box.octets[1], box.octets[2], box.octets[3]};
}

sockaddr_in socketAddress(const Ipv4& ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, ip.octets.data(), 4);
    a.sin_port = htons(port);
    return a;
}

Ipv4 addressOf(const sockaddr_in& a) {
    Ipv4 ip;
    std::memcpy(ip.octets.data(), &a.sin_addr.s_addr, 4);
    return ip;
}

// One answer as the console receives it: where it came from and what its parser made of it.
struct Answer {
    Ipv4 from;
    Reply reply;
};

// A bare console: the UDP socket on 9002 and the TCP listener on 9001 of the console address.
class BareConsole {
public:
    BareConsole() {
        const int on = 1;
        m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(m_udp, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in udp = socketAddress(kConsole, kUdpPort);
        const sockaddr_in tcp = socketAddress(kConsole, kTcpPort);
        m_open = ::bind(m_udp, reinterpret_cast<const sockaddr*>(&udp), sizeof udp) == 0 &&
                 ::bind(m_listener, reinterpret_cast<const sockaddr*>(&tcp), sizeof tcp) == 0 &&
                 ::listen(m_listener, 16) == 0;
    }
    ~BareConsole() {
        ::close(m_udp);
        ::close(m_listener);
    }
    BareConsole(const BareConsole&) = delete;
    BareConsole& operator=(const BareConsole&) = delete;

    bool isOpen() const { return m_open; }

    // The broadcast form (or discovery): one datagram to UDP 9002 of target.
    Bytes sendUdp(const Ipv4& target, int code, const Bytes& payload) {
        const Bytes bytes = consolePacket(code, payload, kConsole, kUdpPort);
        const sockaddr_in to = socketAddress(target, kUdpPort);
        EXPECT_EQ(::sendto(m_udp, bytes.data(), bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
        return bytes;
    }

    // The direct form: one connection to TCP 9001 of the box, closed once the request is out.
    Bytes sendTcp(const Ipv4& box, int code, const Bytes& payload) {
        const Bytes bytes = consolePacket(code, payload, kConsole, kTcpPort);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = socketAddress(box, kTcpPort);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        return bytes;
    }

    // The next datagram on the UDP socket, parsed; none when nothing came before the limit.
    std::optional<Answer> udpAnswer(std::chrono::milliseconds limit = kAnswerLimit) {
        if (!readable(m_udp, limit)) return std::nullopt;
        Bytes buffer(9000);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(m_udp, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<size_t>(n));
        return Answer{addressOf(from), parse(buffer)};
    }

    // The next box connection to the listener, read to its end and parsed.
    std::optional<Answer> tcpAnswer() {
        if (!readable(m_listener, kAnswerLimit)) return std::nullopt;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int fd =
            ::accept4(m_listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (fd < 0) return std::nullopt;
        ReplyParser parser;
        Reply reply;
        bool done = false;
        uint8_t buffer[4096];
        while (!done && readable(fd, kAnswerLimit)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            done = parser.feed({buffer, static_cast<size_t>(n)}, 0, reply);
        }
        ::close(fd);
        if (!done) return std::nullopt;
        return Answer{addressOf(from), reply};
    }

private:
    static bool readable(int fd, std::chrono::milliseconds limit) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
    }

    static Reply parse(const Bytes& bytes) {
        ReplyParser parser;
        Reply reply;
        if (!parser.feed(bytes, 0, reply)) reply.code = kCodeNoReply;
        return reply;
    }

    int m_udp = -1;
    int m_listener = -1;
    bool m_open = false;
};

class EmulatorLan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(lan::env("ORBEL_LAN_LOG").empty()) << "run through scripts/lan";
        ASSERT_TRUE(m_console.isOpen());
    }

    // Discovery answers to one request until every expected box has answered (or none came
    // within the limit).
    std::vector<DeviceInfo> discover(int scan, size_t expected,
                                     std::chrono::milliseconds limit = kAnswerLimit) {
        const std::array<uint8_t, 10> filter = encodeDiscoveryFilter(discoveryFilterFor(scan));
        m_console.sendUdp(kSubnetBroadcast, kDiscoverCode, Bytes(filter.begin(), filter.end()));
        std::vector<DeviceInfo> records;
        while (records.size() < expected) {
            const std::optional<Answer> answer = m_console.udpAnswer(limit);
            if (!answer) break;
            if (answer->reply.code != kDiscoverReplyCode || !answer->reply.payload) continue;
            if (auto record = decodeDeviceRecord(*answer->reply.payload)) {
                EXPECT_EQ(answer->from, addressOf(*record)) << "a box answers from its address";
                records.push_back(*record);
            }
        }
        return records;
    }

    // The UDP answers that arrive before Lobby answers a request sent now. The emulator takes
    // UDP requests one at a time and answers each before reading the next, so anything still
    // to come for an earlier request comes first.
    std::vector<Answer> answersBeforeBarrier() {
        m_console.sendUdp(kSubnetBroadcast, 82, macOf(kLobby));
        std::vector<Answer> before;
        while (std::optional<Answer> answer = m_console.udpAnswer()) {
            if (answer->from == kLobby && answer->reply.code == 83) return before;
            before.push_back(*answer);
        }
        ADD_FAILURE() << "Lobby did not answer";
        return before;
    }

    static std::vector<std::string> namesOf(const std::vector<DeviceInfo>& records) {
        std::vector<std::string> names;
        for (const DeviceInfo& r : records) names.push_back(decodeTextField(r.name, 32));
        std::sort(names.begin(), names.end());
        return names;
    }

    BareConsole m_console;
};

TEST_F(EmulatorLan, DiscoveryReachesEveryAnsweringBoxOfTheKindAskedFor) {
    struct Row {
        int scan;
        std::vector<std::string> names;
    };
    const std::vector<Row> rows = {
        {kScanAll, {"Bar", "Chatty", "Lobby", "Mover"}},
        {kScanTx, {"Lobby"}},
        {kScanRx, {"Bar", "Chatty", "Mover"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(namesOf(discover(row.scan, row.names.size())), row.names) << "scan " << row.scan;
        EXPECT_TRUE(answersBeforeBarrier().empty())
            << "scan " << row.scan << ": the silent box and the filtered ones stay quiet";
    }
}

TEST_F(EmulatorLan, TheBroadcastFormReachesTheBoxWithTheMacAndTheLogShowsBothPackets) {
    const lan::LogMark mark = lan::logMark();
    const Bytes sent = m_console.sendUdp(kSubnetBroadcast, 86, macOf(kBar));
    const std::optional<Answer> answer = m_console.udpAnswer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->from, kBar);
    EXPECT_EQ(answer->reply.status, ReplyStatus::Ok);
    EXPECT_EQ(answer->reply.code, 87);
    ASSERT_TRUE(answer->reply.payload.has_value());
    EXPECT_EQ(decodeTextField(answer->reply.payload->data(), answer->reply.payload->size()), "Bar");

    const auto packets = lan::requests(mark);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].protocol, "udp");
    EXPECT_EQ(packets[0].to, "10.77.255.255:9002");
    EXPECT_EQ(lan::hex(packets[0].bytes), lan::hex(sent));
    bool sendLogged = false;
    ASSERT_TRUE(lan::pollUntil(
        [&] {
            for (const auto& line : lan::logLines(mark)) {
                sendLogged = sendLogged || (line.words.size() >= 4 && line[1] == "SEND" &&
                                            line[3] == "10.77.1.10" && line[5] == "10.77.0.1:9002");
            }
            return sendLogged;
        },
        10));
}

TEST_F(EmulatorLan, TheDirectFormIsAnsweredOverAConnectionFromTheBoxAddress) {
    m_console.sendTcp(kLobby, 29, Bytes{'N', 'e', 'w'});
    const std::optional<Answer> ack = m_console.tcpAnswer();
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->from, kLobby);
    EXPECT_EQ(ack->reply.code, 30);
    EXPECT_EQ(ack->reply.payload, Bytes{0});

    m_console.sendTcp(kLobby, 31, Bytes{0});
    const std::optional<Answer> name = m_console.tcpAnswer();
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->reply.code, 32);
    ASSERT_TRUE(name->reply.payload.has_value());
    EXPECT_EQ(name->reply.payload->size(), 32u);
    EXPECT_EQ(decodeTextField(name->reply.payload->data(), 32), "New");
}

TEST_F(EmulatorLan, AnotherCodeGoesOutBeforeTheAnswerOfAChattyBox) {
    m_console.sendUdp(kSubnetBroadcast, 90, macOf(kChatty));
    std::vector<int> codes;
    while (codes.size() < 2) {
        const std::optional<Answer> answer = m_console.udpAnswer();
        if (!answer) break;
        codes.push_back(answer->reply.code);
    }
    EXPECT_EQ(codes, (std::vector<int>{191, 91}));
}

TEST_F(EmulatorLan, ASilentBoxLogsTheRequestAndNeverAnswers) {
    const lan::LogMark mark = lan::logMark();
    const Bytes sent = m_console.sendUdp(kSubnetBroadcast, 82, macOf(kQuiet));
    EXPECT_TRUE(answersBeforeBarrier().empty());
    const auto packets = lan::requests(mark);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(lan::hex(packets[0].bytes), lan::hex(sent));
}

TEST_F(EmulatorLan, ARebootMovesTheBoxToItsStoredAddress) {
    const Ipv4 moved{{10, 77, 5, 5}};
    Bytes values = macOf(kMover);
    for (const Ipv4& a : {moved, Ipv4{{255, 255, 0, 0}}, Ipv4{{10, 77, 0, 1}}})
        values.insert(values.end(), a.octets.begin(), a.octets.end());
    m_console.sendUdp(kSubnetBroadcast, 92, values);
    const std::optional<Answer> stored = m_console.udpAnswer();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->reply.payload, Bytes{0});

    m_console.sendTcp(kMover, 240, Bytes{0});
    const std::optional<Answer> ack = m_console.tcpAnswer();
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->reply.code, 241);

    // Once the box has restarted it answers discovery from its new address.
    bool answersThere = false;
    ASSERT_TRUE(lan::pollUntil(
        [&] {
            for (const DeviceInfo& r : discover(kScanRx, 3, std::chrono::milliseconds(500)))
                answersThere = answersThere || (addressOf(r) == moved &&
                                                macOf(r) == Mac{{0x02, 0x4F, 10, 77, 1, 11}});
            return answersThere;
        },
        60));
    m_console.sendTcp(moved, 53, Bytes{0});
    const std::optional<Answer> deviceId = m_console.tcpAnswer();
    ASSERT_TRUE(deviceId.has_value());
    EXPECT_EQ(deviceId->from, moved);
    EXPECT_EQ(deviceId->reply.payload, (Bytes{0, 3}));
}

}  // namespace
}  // namespace orbel::boxsim
