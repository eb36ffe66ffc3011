#pragma once
// The console of the networked core tests: a started console in the virtual LAN and the ways
// the tests talk to its emulated boxes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log/logger.h"
#include "net/console.h"
#include "support/lan_support.h"

namespace orbel {

class LanConsole : public ::testing::Test {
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
    // Makes the box known to the registry, as a scan would (the broadcast form's replies are
    // matched by the box's address).
    void know(const Ipv4& box) {
        DeviceInfo info{};
        std::copy(box.octets.begin(), box.octets.end(), info.ipAddress);
        const auto mac = lan::macOf(box.octets);
        std::copy(mac.begin(), mac.end(), info.macAddress);
        m_console.registry().add(info);
    }
    // A broadcast-form request to a known box: the box's MAC, then the values.
    Outcome broadcastExchange(int32_t code, const Ipv4& box, std::vector<uint8_t> values = {},
                              const Resending& resending = {}) {
        know(box);
        return unknownBoxExchange(code, box, std::move(values), resending);
    }
    // The same without making the box known first.
    Outcome unknownBoxExchange(int32_t code, const Ipv4& box, std::vector<uint8_t> values = {},
                               const Resending& resending = {}) {
        const auto mac = lan::macOf(box.octets);
        std::vector<uint8_t> payload(mac.begin(), mac.end());
        payload.insert(payload.end(), values.begin(), values.end());
        return exchange(kBroadcastTarget, code, payload, Channel::Udp, resending);
    }
    Outcome directExchange(int32_t code, const Ipv4& box, std::vector<uint8_t> payload = {0}) {
        return exchange(box, code, payload, Channel::Tcp);
    }
    // Sends the request once unless resending says otherwise.
    Outcome exchange(const Ipv4& target, int32_t code, const std::vector<uint8_t>& payload,
                     Channel channel, const Resending& resending = {}) {
        Reply reply;
        const ExchangeStatus status = m_console.exchanger().exchangeResending(
            target, channel, Message{code, payload}, code + 1, resending, reply, nullptr);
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
    static size_t awaitPackets(lan::LogMark mark, size_t count) {
        lan::pollUntil([&] { return lan::requests(mark).size() >= count; });
        return lan::requests(mark).size();
    }
    // Sends a direct-form request to the box at 10.77.1.1 (every LAN of these tests has one) and
    // waits until it is in the emulator's log, so that everything sent before it is logged too.
    void fence(lan::LogMark mark) {
        const size_t before = lan::requests(mark).size();
        ASSERT_EQ(directExchange(19, lan::ipv4("10.77.1.1")).status, ExchangeStatus::Ok);
        ASSERT_GT(awaitPackets(mark, before + 1), before);
    }

    Logger m_log{false};
    Console m_console{m_log};
};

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

}  // namespace orbel
