// Replies on a busy LAN (tests/net/reply_boxes.conf): a box that answers late but within the
// wait, a late answer that must not count for the next box, and peers flooding the console's
// port, none of which may hold a wait, hide a box or fail a box that answers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "diag_capture.h"
#include "lan_console.h"
#include "protocol/discovery_request.h"
#include "protocol/frame.h"
#include "support/lan_support.h"

namespace orbel {
namespace {

const Ipv4 kLobby = lan::ipv4("10.77.1.1");
const Ipv4 kLate = lan::ipv4("10.77.3.1");
const Ipv4 kTardy = lan::ipv4("10.77.3.2");
const Ipv4 kQuiet = lan::ipv4("10.77.3.3");
const Ipv4 kSteady = lan::ipv4("10.77.3.4");

// Reading a box's group id by MAC, and its reply.
constexpr int32_t kGetGroupByMac = 82;
// Requests repeated as the device commands repeat a reader while its box is silent: 3 sends,
// 1.25 s apart; the last one's reply wait ends 4.7 s after the first.
const Resending kLikeCommands{3, std::chrono::milliseconds(1250), std::chrono::milliseconds(3000),
                              false};

int groupOf(const std::vector<uint8_t>& payload) {
    return payload.size() == 3 ? (payload[1] << 8) | payload[2] : -1;
}

std::vector<uint8_t> envelopeFrom(const Ipv4& sender, uint8_t portLow) {
    std::vector<uint8_t> packet;
    for (const char c : std::string("IPTV_CMD")) packet.push_back(static_cast<uint8_t>(c));
    for (const uint8_t o : sender.octets) packet.push_back(o);
    packet.push_back(0x23);
    packet.push_back(portLow);
    return packet;
}

std::vector<uint8_t> withFrame(std::vector<uint8_t> packet, const std::vector<uint8_t>& frame) {
    for (const uint8_t b : frame) packet.push_back(b);
    return packet;
}

// A UDP socket in the box namespace bound to one of its addresses.
int boundSocket(const Ipv4& address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, address.octets.data(), 4);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Floods the console's UDP port from the box namespace until stopped (at most a minute): the
// silent box sending wrong codes and broken frames, the box at 10.77.1.1 sending 16-byte
// datagrams that claim 65535 payload bytes, and the namespace's own address sending another
// console's discovery requests.
class Flood {
public:
    Flood() {
        m_thread = std::thread([this] { run(); });
    }
    ~Flood() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    bool running() const { return m_running; }
    int rounds() const { return m_rounds; }

private:
    void run() {
        const int ns = ::open(lan::env("ORBEL_LAN_BOX_NETNS").c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) return;
        ::close(ns);
        const Ipv4 peer = lan::ipv4(lan::env("ORBEL_LAN_PEER_IP").c_str());
        struct Source {
            int fd;
            std::vector<uint8_t> packet;
        };
        std::vector<uint8_t> broken = encodeFrame(Message{83, std::vector<uint8_t>{0, 0, 9}});
        broken.back() ^= 0xFF;
        const std::vector<uint8_t> claim = {0x74, 0x00, 0x53, 0xFF, 0xFF, 0x51};
        const std::vector<uint8_t> discovery = encodeFrame(
            Message{kDiscoverCode, encodeDiscoveryFilter(discoveryFilterFor(kScanAll))});
        std::vector<Source> sources = {
            {boundSocket(kQuiet),
             withFrame(envelopeFrom(kQuiet, 0x29),
                       encodeFrame(Message{41, std::vector<uint8_t>{0, 0, 9}}))},
            {boundSocket(kQuiet), withFrame(envelopeFrom(kQuiet, 0x29), broken)},
            {boundSocket(kLobby), withFrame(envelopeFrom(kLobby, 0x29), claim)},
            {boundSocket(peer), withFrame(envelopeFrom(peer, 0x2A), discovery)},
        };
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kUdpPort);
        ::inet_pton(AF_INET, lan::env("ORBEL_LAN_CONSOLE_IP").c_str(), &to.sin_addr);
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        m_running = true;
        while (!m_stop && std::chrono::steady_clock::now() < end) {
            for (const Source& s : sources) {
                ::sendto(s.fd, s.packet.data(), s.packet.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            ++m_rounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_running = false;
        for (const Source& s : sources) ::close(s.fd);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_rounds{0};
    std::thread m_thread;
};

using Replies = LanConsole;

TEST_F(Replies, ABoxAnsweringAfterOneAndAHalfSecondsIsHeard) {
    const Outcome byMac = broadcastExchange(kGetGroupByMac, kLate);
    EXPECT_EQ(byMac.status, ExchangeStatus::Ok);
    EXPECT_EQ(groupOf(byMac.payload), 31);
    const Outcome byAddress = directExchange(19, kLate);
    EXPECT_EQ(byAddress.status, ExchangeStatus::Ok);
    EXPECT_EQ(groupOf(byAddress.payload), 31);
}

TEST_F(Replies, ALateAnswerIsNotCreditedToAnotherBox) {
    DiagCapture diag(m_log);
    // Tardy answers every send after the last one's reply wait has ended (5.2 s, the requests
    // repeated as the device commands repeat them); its answers arrive while the console waits
    // for Quiet.
    EXPECT_EQ(broadcastExchange(kGetGroupByMac, kTardy, {}, kLikeCommands).status,
              ExchangeStatus::NoReply);
    EXPECT_EQ(broadcastExchange(kGetGroupByMac, kQuiet, {}, kLikeCommands).status,
              ExchangeStatus::NoReply);
    EXPECT_TRUE(lan::pollUntil([&] { return diag.contains("from 10.77.3.2 dropped"); }))
        << diag.text();

    // Side by side, each box gets its own answer or none.
    Outcome tardy{ExchangeStatus::Ok, {}};
    std::thread slow([&] { tardy = broadcastExchange(kGetGroupByMac, kTardy, {}, kLikeCommands); });
    const Outcome steady = broadcastExchange(kGetGroupByMac, kSteady, {}, kLikeCommands);
    slow.join();
    EXPECT_EQ(tardy.status, ExchangeStatus::NoReply);
    EXPECT_EQ(steady.status, ExchangeStatus::Ok);
    EXPECT_EQ(groupOf(steady.payload), 34);
}

TEST_F(Replies, AFloodHoldsNoWaitHidesNoBoxAndFailsNoAnsweringBox) {
    Flood flood;
    ASSERT_TRUE(lan::pollUntil([&] { return flood.rounds() > 10; }));
    // The silent box's wrong codes and broken frames do not end or stretch its wait: the
    // command ends while the flood goes on.
    EXPECT_EQ(broadcastExchange(kGetGroupByMac, kQuiet).status, ExchangeStatus::NoReply);
    EXPECT_TRUE(flood.running());
    // A scan ends at its time and finds every answering box in spite of the claims.
    m_console.resetScanState();
    m_console.scan(kScanAll, 1000);
    EXPECT_TRUE(flood.running());
    std::vector<std::string> names;
    for (BoxKind kind : {BoxKind::Tx, BoxKind::Rx}) {
        for (const DeviceInfo& d : m_console.registry().snapshot(kind))
            names.emplace_back(reinterpret_cast<const char*>(d.name),
                               strnlen(reinterpret_cast<const char*>(d.name), sizeof d.name));
    }
    for (const char* name : {"Lobby", "Bar", "Steady"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // A box answering in 300 ms answers every command.
    for (int i = 0; i < 12; ++i) {
        const Outcome o = broadcastExchange(kGetGroupByMac, kSteady);
        EXPECT_EQ(o.status, ExchangeStatus::Ok) << "command " << i;
        EXPECT_EQ(groupOf(o.payload), 34);
    }
    EXPECT_TRUE(flood.running());
    flood.stop();
    std::printf("flood rounds sent: %d\n", flood.rounds());
}

}  // namespace
}  // namespace orbel
