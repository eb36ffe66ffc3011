// A box's further behaviours in the virtual LAN (tests/emulator/lan_behaviours.conf): which box
// a discovery reaches, a second address, empty answers and slow boxes, as the console receives
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bare_console.h"
#include "protocol/device_record.h"
#include "protocol/discovery_request.h"
#include "protocol/value_text.h"
#include "support/lan_support.h"

namespace orbel::boxsim {
namespace {

using Bytes = std::vector<uint8_t>;

// The boxes as lan_behaviours.conf gives them.
const Ipv4 kNear = lan::ipv4("10.77.1.1");
const Ipv4 kTwin = lan::ipv4("10.77.1.2");
const Ipv4 kTwinSecond = lan::ipv4("10.77.3.2");
const Ipv4 kMute = lan::ipv4("10.77.1.3");
const Ipv4 kSlow = lan::ipv4("10.77.1.4");
const Ipv4 kSlower = lan::ipv4("10.77.1.5");

class EmulatorLanBehaviours : public LanConsoleTest {
protected:
    // "name from address" of each discovery answer to a request sent to `to`, sorted; every
    // other answer fails the test.
    std::vector<std::string> discoveryAnswers(const Ipv4& to) {
        const std::array<uint8_t, 10> filter = encodeDiscoveryFilter(discoveryFilterFor(kScanAll));
        m_console.sendUdp(to, kDiscoverCode, Bytes(filter.begin(), filter.end()));
        std::vector<std::string> found;
        for (const Answer& answer : m_console.answersBefore(kSlower)) {
            EXPECT_EQ(answer.reply.code, kDiscoverReplyCode);
            const std::optional<DeviceInfo> record =
                answer.reply.payload ? decodeDeviceRecord(*answer.reply.payload) : std::nullopt;
            if (!record) {
                ADD_FAILURE() << "an answer without a record from " << formatIpv4(answer.from);
                continue;
            }
            EXPECT_EQ(envelopeAddress(answer.bytes), answer.from)
                << "the envelope names the sender";
            found.push_back(decodeTextField(record->name, 32) + " " +
                            formatIpv4(addressOf(*record)) + " from " + formatIpv4(answer.from));
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};

// A LAN hands a broadcast to every box and a datagram to one address to its holder alone.
TEST_F(EmulatorLanBehaviours, ADiscoveryReachesTheBoxesItsAddressReaches) {
    const std::vector<std::string> everyBox = {
        "Mute 10.77.1.3 from 10.77.1.3", "Near 10.77.1.1 from 10.77.1.1",
        "Slow 10.77.1.4 from 10.77.1.4", "Slower 10.77.1.5 from 10.77.1.5",
        "Twin 10.77.1.2 from 10.77.3.2"};
    struct Row {
        const char* what;
        Ipv4 to;
        std::vector<std::string> answers;
    };
    const std::vector<Row> rows = {
        {"one box", kNear, {"Near 10.77.1.1 from 10.77.1.1"}},
        {"a slow box", kSlow, {"Slow 10.77.1.4 from 10.77.1.4"}},
        {"the own address of a box with two", kTwin, {"Twin 10.77.1.2 from 10.77.3.2"}},
        {"the second address", kTwinSecond, {"Twin 10.77.1.2 from 10.77.3.2"}},
        {"the box namespace's own address", lan::ipv4(lan::env("ORBEL_LAN_PEER_IP").c_str()), {}},
        {"the subnet's broadcast address", kLanBroadcast, everyBox},
        {"255.255.255.255", Ipv4{{255, 255, 255, 255}}, everyBox},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(discoveryAnswers(row.to), row.answers);
    }
}

// Every datagram the box sends leaves from its second address and names it; requests reach the
// box at either address; its direct-form connections come from its own address.
TEST_F(EmulatorLanBehaviours, ABoxWithASecondAddressSendsItsDatagramsFromIt) {
    struct Row {
        const char* what;
        bool tcp;
        Ipv4 to;
        int code;
        Bytes payload;
        Ipv4 from;
    };
    const std::vector<Row> rows = {
        {"by MAC", false, kLanBroadcast, 86, macOf(kTwin), kTwinSecond},
        {"over UDP to its own address", false, kTwin, 31, {0}, kTwinSecond},
        {"over UDP to the second address", false, kTwinSecond, 31, {0}, kTwinSecond},
        {"over TCP to its own address", true, kTwin, 31, {0}, kTwin},
        {"over TCP to the second address", true, kTwinSecond, 31, {0}, kTwin},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<Answer> answer =
            row.tcp ? (m_console.sendTcp(row.to, row.code, row.payload), m_console.tcpAnswer())
                    : (m_console.sendUdp(row.to, row.code, row.payload), m_console.udpAnswer());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->from, row.from);
        EXPECT_EQ(envelopeAddress(answer->bytes), row.from);
        EXPECT_EQ(answer->reply.code, row.code + 1);
        ASSERT_TRUE(answer->reply.payload.has_value());
        EXPECT_EQ(decodeTextField(answer->reply.payload->data(), answer->reply.payload->size()),
                  "Twin");
    }
}

// The console receives the envelope and a frame of length 1, the payload sum alone.
TEST_F(EmulatorLanBehaviours, AnEmptyAnswerIsAFrameOfLengthOne) {
    const Bytes envelope = {'I', 'P', 'T', 'V', '_', 'C', 'M', 'D', 10, 77, 1, 3, 0x23, 0x29};
    Bytes byTcp = envelope;
    byTcp.insert(byTcp.end(), {0x74, 0x00, 0x20, 0x00, 0x01, 0x21, 0x00});
    Bytes byMac = envelope;
    byMac.insert(byMac.end(), {0x74, 0x00, 0x57, 0x00, 0x01, 0x58, 0x00});

    m_console.sendTcp(kMute, 31, Bytes{0});
    const std::optional<Answer> name = m_console.tcpAnswer();
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->bytes, byTcp);
    EXPECT_EQ(name->reply.status, ReplyStatus::Ok);

    m_console.sendUdp(kLanBroadcast, 86, macOf(kMute));
    const std::optional<Answer> named = m_console.udpAnswer();
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->bytes, byMac);
}

// Boxes that take 700 and 1500 ms still answer both forms whole.
TEST_F(EmulatorLanBehaviours, SlowBoxesAnswerBothForms) {
    for (const auto& [box, name] : {std::pair{kSlow, "Slow"}, std::pair{kSlower, "Slower"}}) {
        SCOPED_TRACE(name);
        m_console.sendTcp(box, 31, Bytes{0});
        const std::optional<Answer> direct = m_console.tcpAnswer();
        ASSERT_TRUE(direct.has_value());
        EXPECT_EQ(direct->from, box);
        ASSERT_TRUE(direct->reply.payload.has_value());
        EXPECT_EQ(decodeTextField(direct->reply.payload->data(), 32), name);

        m_console.sendUdp(kLanBroadcast, 86, macOf(box));
        const std::optional<Answer> byMac = m_console.udpAnswer();
        ASSERT_TRUE(byMac.has_value());
        EXPECT_EQ(byMac->from, box);
        EXPECT_EQ(byMac->reply.code, 87);
    }
}

}  // namespace
}  // namespace orbel::boxsim
