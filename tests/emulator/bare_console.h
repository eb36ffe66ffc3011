#pragma once

// A bare console for the emulator's networked tests: its UDP socket and TCP listener in the
// console namespace of scripts/lan, requests framed by the protocol layer alone, answers read by
// the console's ReplyParser.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "console_packet.h"
#include "protocol/frame.h"
#include "support/lan_support.h"

namespace orbel::boxsim {

inline const Ipv4 kLanConsole{{10, 77, 0, 1}};
inline const Ipv4 kLanBroadcast{{10, 77, 255, 255}};
// Every wait for an answer ends by then; the boxes answer within two seconds.
inline constexpr auto kAnswerLimit = std::chrono::seconds(10);

// The MAC of a box whose address is given in its configuration: 02 4F + address.
inline std::vector<uint8_t> macOf(const Ipv4& box) {
    return {0x02, 0x4F, box.octets[0], box.octets[1], box.octets[2], box.octets[3]};
}

inline sockaddr_in socketAddress(const Ipv4& ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, ip.octets.data(), 4);
    a.sin_port = htons(port);
    return a;
}

inline Ipv4 addressOf(const sockaddr_in& a) {
    Ipv4 ip;
    std::memcpy(ip.octets.data(), &a.sin_addr.s_addr, 4);
    return ip;
}

// One answer as the console receives it: where it came from, its bytes and what its parser made
// of them.
struct Answer {
    Ipv4 from;
    Reply reply;
    std::vector<uint8_t> bytes;
};

// The console: the UDP socket on 9002 and the TCP listener on 9001 of the console address.
class BareConsole {
public:
    BareConsole() {
        const int on = 1;
        m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(m_udp, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in udp = socketAddress(kLanConsole, kUdpPort);
        const sockaddr_in tcp = socketAddress(kLanConsole, kTcpPort);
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
    std::vector<uint8_t> sendUdp(const Ipv4& target, int code,
                                 const std::vector<uint8_t>& payload) {
        const std::vector<uint8_t> bytes = consolePacket(code, payload, kLanConsole, kUdpPort);
        const sockaddr_in to = socketAddress(target, kUdpPort);
        EXPECT_EQ(::sendto(m_udp, bytes.data(), bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
        return bytes;
    }

    // The direct form: one connection to TCP 9001 of the box, closed once the request is out.
    std::vector<uint8_t> sendTcp(const Ipv4& box, int code, const std::vector<uint8_t>& payload) {
        const std::vector<uint8_t> bytes = consolePacket(code, payload, kLanConsole, kTcpPort);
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
        std::vector<uint8_t> buffer(9000);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(m_udp, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<size_t>(n));
        return Answer{addressOf(from), parse(buffer), buffer};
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
        std::vector<uint8_t> bytes;
        bool done = false;
        uint8_t buffer[4096];
        while (!done && readable(fd, kAnswerLimit)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + n);
            done = parser.feed({buffer, static_cast<size_t>(n)}, 0, reply);
        }
        ::close(fd);
        if (!done) return std::nullopt;
        return Answer{addressOf(from), reply, bytes};
    }

    // The UDP answers that arrive before `box` answers a request (code 82, by MAC) sent now.
    // The emulator sends the answers it delays in the order they fall due, so once the box with
    // the longest delay has answered, anything still to come for an earlier request has come.
    std::vector<Answer> answersBefore(const Ipv4& box) {
        sendUdp(kLanBroadcast, 82, macOf(box));
        std::vector<Answer> before;
        while (std::optional<Answer> answer = udpAnswer()) {
            if (answer->from == box && answer->reply.code == 83) return before;
            before.push_back(*answer);
        }
        ADD_FAILURE() << "the barrier box did not answer";
        return before;
    }

private:
    static bool readable(int fd, std::chrono::milliseconds limit) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
    }

    static Reply parse(const std::vector<uint8_t>& bytes) {
        ReplyParser parser;
        Reply reply;
        if (!parser.feed(bytes, 0, reply)) reply.code = kCodeNoReply;
        return reply;
    }

    int m_udp = -1;
    int m_listener = -1;
    bool m_open = false;
};

// A test in the virtual LAN with a console of its own.
class LanConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(lan::env("ORBEL_LAN_LOG").empty()) << "run through scripts/lan";
        ASSERT_TRUE(m_console.isOpen());
    }

    BareConsole m_console;
};

}  // namespace orbel::boxsim
