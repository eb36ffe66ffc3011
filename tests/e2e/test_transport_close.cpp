// How the console ends its direct-form request connections, against a box played by the test
// in the box namespace (the LAN runs no emulator): the box's close comes first, so no TIME_WAIT
// is left on the console's outgoing ports, and a box that reads its request to the end of the
// connection is still answered.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/logger.h"
#include "net/console.h"
#include "protocol/frame.h"
#include "support/lan_support.h"

namespace orbel {
namespace {

constexpr int kRounds = 20;

sockaddr_in addressOf(const lan::Ip& ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, ip.data(), 4);
    a.sin_port = htons(port);
    return a;
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// The answer to request code 19: envelope from the box's address, then the frame of code 20.
std::vector<uint8_t> answerPacket(const lan::Ip& box) {
    const std::vector<uint8_t> frame = encodeFrame(Message{20, std::vector<uint8_t>{0, 0, 5}});
    EXPECT_FALSE(frame.empty());
    std::vector<uint8_t> packet = {'I', 'P', 'T', 'V', '_', 'C', 'M', 'D'};
    packet.insert(packet.end(), box.begin(), box.end());
    packet.push_back(0x23);
    packet.push_back(0x29);
    packet.insert(packet.end(), frame.begin(), frame.end());
    return packet;
}

// A box on the box namespace's own address: takes rounds requests, each read either until its
// frame is whole or until the console closes the connection, then answers by connecting back.
void playBox(bool readToEnd, int rounds, std::atomic<bool>* ready) {
    const int ns = ::open(lan::env("ORBEL_LAN_BOX_NETNS").c_str(), O_RDONLY | O_CLOEXEC);
    const bool joined = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
    if (ns >= 0) ::close(ns);
    if (!joined) *ready = true;
    ASSERT_TRUE(joined);
    const lan::Ip box = lan::ip(lan::env("ORBEL_LAN_PEER_IP").c_str());
    const lan::Ip console = lan::ip(lan::env("ORBEL_LAN_CONSOLE_IP").c_str());
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in at = addressOf(box, 9001);
    const bool listening =
        ::bind(listener, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 &&
        ::listen(listener, 4) == 0;
    *ready = true;
    ASSERT_TRUE(listening);
    const std::vector<uint8_t> answer = answerPacket(box);
    for (int i = 0; i < rounds && readable(listener, 5000); ++i) {
        const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        uint8_t buffer[64];
        size_t have = 0;
        while (readable(c, 3000)) {
            const ssize_t n = ::recv(c, buffer + have, sizeof buffer - have, 0);
            if (n <= 0) break;
            have += static_cast<size_t>(n);
            // 14 envelope bytes, then the frame: 6 header bytes and a length that counts the sum.
            if (!readToEnd && have >= 20 && have >= 20u + ((buffer[17] << 8) | buffer[18])) break;
        }
        ::close(c);
        const int back = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in from = addressOf(box, 0), to = addressOf(console, 9001);
        ::bind(back, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        if (::connect(back, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            ::send(back, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        ::close(back);
    }
    ::close(listener);
}

// TIME_WAIT connections of this namespace on ephemeral (outgoing) ports.
int timeWaitOnEphemeralPorts() {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string slot, local, remote, state;
        words >> slot >> local >> remote >> state;
        const unsigned port = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
        if (state == "06" && port >= 32768) ++count;
    }
    return count;
}

// Runs rounds exchanges of code 19 with the played box; returns how many succeeded.
int exchangeWithBox(bool readToEnd, int rounds) {
    std::atomic<bool> ready{false};
    std::thread box(playBox, readToEnd, rounds, &ready);
    EXPECT_TRUE(lan::pollUntil([&] { return ready.load(); }));
    Logger log(false);
    Console console(log);
    EXPECT_TRUE(console.start());
    const Ipv4 target = lan::ipv4(lan::env("ORBEL_LAN_PEER_IP").c_str());
    const std::vector<uint8_t> zero = {0};
    int answered = 0;
    for (int i = 0; i < rounds; ++i) {
        Reply reply;
        if (console.exchanger().exchange(target, Channel::Tcp, Message{19, zero}, 20, reply) ==
            ExchangeStatus::Ok) {
            ++answered;
        }
    }
    console.stop();
    box.join();
    return answered;
}

TEST(RequestConnections, AnsweredExchangesLeaveNoTimeWaitOnTheConsolesOutgoingPorts) {
    EXPECT_EQ(exchangeWithBox(false, kRounds), kRounds);
    EXPECT_EQ(timeWaitOnEphemeralPorts(), 0);
}

TEST(RequestConnections, ABoxThatReadsToTheEndOfTheConnectionIsStillAnswered) {
    EXPECT_EQ(exchangeWithBox(true, 3), 3);
}

}  // namespace

}  // namespace orbel
