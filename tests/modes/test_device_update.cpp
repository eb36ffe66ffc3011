// The console's Update executor: identity commands through the DeviceClient in the broadcast
// form, acknowledged records written back into the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_client.h"
#include "log/logger.h"
#include "modes/commit.h"
#include "modes/device_text.h"
#include "net/exchange.h"
#include "net/registry.h"
#include "protocol/discovery_request.h"
#include "protocol/value_text.h"

namespace orbel {
namespace {

using Bytes = std::vector<uint8_t>;

const Mac kTxMac{{0x00, 0x1C, 0x00, 0x00, 0x00, 0x01}};
const Mac kRxMac{{0x00, 0x1C, 0x00, 0x00, 0x00, 0x02}};

// The discovery reply of one box.
Reply scanReply(const std::string& name, uint16_t group, uint8_t type, const Mac& mac,
                uint8_t deviceId) {
    Bytes p(kDeviceRecordSize, 0);
    std::memcpy(p.data(), name.data(), name.size());
    p[38] = static_cast<uint8_t>(group >> 8);
    p[39] = static_cast<uint8_t>(group);
    p[40] = type;
    std::copy(mac.bytes.begin(), mac.bytes.end(), p.begin() + 44);
    p[50] = deviceId;
    return Reply{kDiscoverReplyCode, p, ReplyStatus::Ok};
}

struct Seen {
    int code;
    Ipv4 target;
    Bytes payload;
    Channel channel;
};

// Boxes that acknowledge every command, except the one with the silent MAC. The Update serves
// boxes side by side, so commands come from several threads.
class Boxes : public Exchanger {
public:
    std::mutex lock;
    std::vector<Seen> seen;
    Mac silentMac;

    // What the boxes received, grouped by box (the MAC leading each payload), each box's
    // commands in the order they came.
    std::vector<Seen> seenByBox() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Seen> sorted = seen;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Seen& a, const Seen& b) {
            return std::lexicographical_compare(a.payload.begin(), a.payload.begin() + 6,
                                                b.payload.begin(), b.payload.begin() + 6);
        });
        return sorted;
    }

    ExchangeStatus exchange(const Ipv4& target, Channel channel, const Message& request,
                            int32_t expectedCode, Reply& reply) override {
        const Bytes payload(request.payload.begin(), request.payload.end());
        {
            std::lock_guard<std::mutex> guard(lock);
            seen.push_back({request.code, target, payload, channel});
        }
        if (std::equal(silentMac.bytes.begin(), silentMac.bytes.end(), payload.begin())) {
            reply.code = kCodeNoReply;
            return ExchangeStatus::NoReply;
        }
        reply.code = expectedCode;
        reply.payload = Bytes{0};
        reply.status = ReplyStatus::Ok;
        return ExchangeStatus::Ok;
    }
};

// A registry with one Tx and one Rx, and a client over the boxes.
class DeviceUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_registry.addScanned(scanReply("Camera", 1, 1, kTxMac, 1));
        m_registry.addScanned(scanReply("Screen", 1, 0, kRxMac, 2));
    }

    DeviceRow registryRow(BoxKind kind) { return deviceRow(m_registry.snapshot(kind).at(0)); }

    Logger m_log{false};
    DeviceRegistry m_registry{m_log};
    Boxes m_boxes;
    DeviceClient m_client{m_boxes, m_log};
};

TEST_F(DeviceUpdateTest, SendsBroadcastIdentityCommandsAndWritesBackSuccesses) {
    m_boxes.silentMac = kRxMac;
    const std::string txMac = formatMac(kTxMac);
    const std::string rxMac = formatMac(kRxMac);
    DeviceUpdateExecutor executor(m_client, m_registry);
    const UpdateResult result = commitRowsToRegistry(VectorRowList({{"200", "Lobby", "4", txMac}}),
                                                     VectorRowList({{"2", "Screen", "7", rxMac}}),
                                                     m_registry, executor, m_log);

    Bytes tx(kTxMac.bytes.begin(), kTxMac.bytes.end());
    Bytes name = tx;
    name.insert(name.end(), {'L', 'o', 'b', 'b', 'y'});
    name.resize(38, 0);
    Bytes group = tx;
    group.insert(group.end(), {0x00, 0x04});
    Bytes deviceId = tx;
    deviceId.push_back(200);
    Bytes rxGroup(kRxMac.bytes.begin(), kRxMac.bytes.end());
    rxGroup.insert(rxGroup.end(), {0x00, 0x07});
    const std::vector<Seen> seen = m_boxes.seenByBox();
    ASSERT_EQ(seen.size(), 4u);
    std::vector<std::pair<int, Bytes>> expected = {
        {84, name}, {80, group}, {88, deviceId}, {80, rxGroup}};
    // The Rx's MAC sorts before the Tx's when it is the smaller one.
    if (std::lexicographical_compare(rxGroup.begin(), rxGroup.begin() + 6, tx.begin(), tx.end())) {
        std::rotate(expected.begin(), expected.begin() + 3, expected.end());
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].code, expected[i].first) << i;
        EXPECT_EQ(seen[i].payload, expected[i].second) << i;
        EXPECT_EQ(seen[i].target, kBroadcastTarget) << i;
        EXPECT_EQ(seen[i].channel, Channel::Udp) << i;
    }
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].result, DeviceStatus::NoReply);
    EXPECT_EQ(describeCommand(result.failed[0]), "Rx \"Screen\" (" + rxMac + "): group id 7");
    EXPECT_EQ(registryRow(BoxKind::Tx), DeviceRow({"200", "Lobby", "4", txMac}));
    EXPECT_EQ(registryRow(BoxKind::Rx), DeviceRow({"2", "Screen", "1", rxMac}));
}

}  // namespace
}  // namespace orbel
