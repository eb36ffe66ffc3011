// The emulator in the virtual LAN (tests/emulator/lan_boxes.conf), driven with the protocol
// layer alone: requests framed by encodeFrame, answers read by the console's ReplyParser.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bare_console.h"
#include "protocol/device_record.h"
#include "protocol/discovery_request.h"
#include "protocol/frame.h"
#include "protocol/value_text.h"
#include "support/lan_support.h"

namespace orbel::boxsim {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const Ipv4 kSubnetBroadcast = kLanBroadcast;
const Ipv4 kLobby{{10, 77, 1, 1}};
const Ipv4 kBar{{10, 77, 1, 10}};
const Ipv4 kMover{{10, 77, 1, 11}};
const Ipv4 kQuiet{{10, 77, 2, 1}};
const Ipv4 kChatty{{10, 77, 2, 4}};

class EmulatorLan : public LanConsoleTest {
protected:
    // Discovery answers to one request until every expected box has answered (or none came
    // within the limit).
    std::vector<DeviceInfo> discover(int scan, size_t expected,
                                     std::chrono::milliseconds limit = kAnswerLimit) {
        const std::array<uint8_t, 10> filter = encodeDiscoveryFilter(discoveryFilterFor(scan));
        m_console.sendUdp(kSubnetBroadcast, kDiscoverCode, Bytes(filter.begin(), filter.end()));
        std::vector<DeviceInfo> records;
        while (records.size() < expected) {
            // The limit applies to each answer, not to the whole call: with four boxes expected, a
            // run can wait up to four limits. A timeout is no failure here; the caller sees it as
            // a short list.
            const std::optional<Answer> answer = m_console.udpAnswer(limit);
            if (!answer) break;
            // Answers with another code or without a payload are skipped and do not count towards
            // the expected number.
            if (answer->reply.code != kDiscoverReplyCode || !answer->reply.payload) continue;
            if (auto record = decodeDeviceRecord(*answer->reply.payload)) {
                EXPECT_EQ(answer->from, addressOf(*record)) << "a box answers from its address";
                records.push_back(*record);
            }
        }
        // The loop stops at the expected count, so a surplus answer is still waiting unread. A
        // caller that must rule one out calls answersBeforeBarrier() next.
        return records;
    }

    // The UDP answers that arrive before Lobby answers a request sent now. The emulator takes
    // UDP requests one at a time and answers each before reading the next (no box here delays
    // its answers), so anything still to come for an earlier request comes first.
    std::vector<Answer> answersBeforeBarrier() { return m_console.answersBefore(kLobby); }

    // Sorting removes the arrival order from the comparison, so expected lists must be written in
    // alphabetical order.
    static std::vector<std::string> namesOf(const std::vector<DeviceInfo>& records) {
        std::vector<std::string> names;
        for (const DeviceInfo& r : records) names.push_back(decodeTextField(r.name, 32));
        std::sort(names.begin(), names.end());
        return names;
    }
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
        // Discovery has already taken the expected records, so whatever arrives before Lobby's
        // barrier answer is an extra one, for example from Quiet, or from Lobby in the receiver
        // scan.
        EXPECT_TRUE(answersBeforeBarrier().empty())
            << "scan " << row.scan << ": the silent box and the filtered ones stay quiet";
    }
}

TEST_F(EmulatorLan, TheBroadcastFormReachesTheBoxWithTheMacAndTheLogShowsBothPackets) {
    // The mark is taken before sending, so that the log read below starts with this test's own
    // request and the count of exactly one holds.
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
    // The console can hold the answer before its SEND line can be read from the log, so the log is
    // polled rather than read once.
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
    // The name goes out as three bare bytes and comes back below as a 32-byte text field, so the
    // second request checks both that the name was stored and that it is padded. The order
    // matters: the read relies on this write.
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
    // The codes are kept in arrival order and not sorted, because the order is what is tested: 191
    // must come before 91, the normal answer to 90. On a timeout the shorter list fails the
    // comparison and shows what did arrive.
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
    // Lobby's barrier answer proves the silence without waiting for a timeout: an answer from
    // Quiet would have to come before it.
    EXPECT_TRUE(answersBeforeBarrier().empty());
    const auto packets = lan::requests(mark);
    // The barrier's own request may be logged too, so the test looks at the first packet instead
    // of requiring exactly one.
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

    // The reboot request still goes to the old address, because storing the new one does not move
    // the box until it restarts.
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
    // A direct connection to the new address checks that the box also takes TCP requests there,
    // not just that its discovery record names it.
    m_console.sendTcp(moved, 53, Bytes{0});
    const std::optional<Answer> deviceId = m_console.tcpAnswer();
    ASSERT_TRUE(deviceId.has_value());
    EXPECT_EQ(deviceId->from, moved);
    EXPECT_EQ(deviceId->reply.payload, (Bytes{0, 3}));
}

}  // namespace
}  // namespace orbel::boxsim
