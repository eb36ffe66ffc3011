// The console's Update executor: identity commands through the DeviceClient in the broadcast
// form, acknowledged records written back into the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/device_client.h"
#include "log/logger.h"
#include "modes/commit.h"
#include "modes/device_text.h"
#include "net/registry.h"
#include "protocol/discovery_request.h"
#include "protocol/value_text.h"
#include "support/fake_boxes.h"

namespace orbel {
namespace {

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

// A registry with one Tx and one Rx, and a client over the boxes.
class DeviceUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Boxes that acknowledge every command. The Update serves boxes side by side, so
        // commands come from several threads.
        m_boxes.otherwise(FakeBoxes::reply({0}));
        m_registry.addScanned(scanReply("Camera", 1, 1, kTxMac, 1));
        m_registry.addScanned(scanReply("Screen", 1, 0, kRxMac, 2));
    }

    DeviceRow registryRow(BoxKind kind) { return deviceRow(m_registry.snapshot(kind).at(0)); }

    Logger m_log{false};
    DeviceRegistry m_registry{m_log};
    FakeBoxes m_boxes;
    DeviceClient m_client{m_boxes, m_log};
};

TEST_F(DeviceUpdateTest, SendsBroadcastIdentityCommandsAndWritesBackSuccesses) {
    m_boxes.box(kRxMac).otherwise(FakeBoxes::silent());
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
    const Bytes rxMacBytes(kRxMac.bytes.begin(), kRxMac.bytes.end());
    Bytes rxGroup = rxMacBytes;
    rxGroup.insert(rxGroup.end(), {0x00, 0x07});
    // What the boxes received, box by box, each box's commands in the order they came.
    std::vector<FakeBoxes::Request> seen = m_boxes.requests(kTxMac);
    for (const FakeBoxes::Request& r : m_boxes.requests(kRxMac)) seen.push_back(r);
    // The silent Rx's group id is read back once before it is reported.
    ASSERT_EQ(seen.size(), 5u);
    ASSERT_EQ(m_boxes.requests().size(), seen.size()) << "no other box was addressed";
    const std::vector<std::pair<int, Bytes>> expected = {
        {84, name}, {80, group}, {88, deviceId}, {80, rxGroup}, {82, rxMacBytes}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].code, expected[i].first) << i;
        EXPECT_EQ(seen[i].payload, expected[i].second) << i;
        EXPECT_EQ(seen[i].target, kBroadcastTarget) << i;
        EXPECT_EQ(seen[i].channel, Channel::Udp) << i;
    }
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].result, DeviceStatus::NoReply);
    EXPECT_EQ(result.failed[0].fate, ChangeFate::Unknown);
    EXPECT_EQ(describeCommand(result.failed[0]), "Rx \"Screen\" (" + rxMac + "): group id 7");
    EXPECT_EQ(registryRow(BoxKind::Tx), DeviceRow({"200", "Lobby", "4", txMac}));
    EXPECT_EQ(registryRow(BoxKind::Rx), DeviceRow({"2", "Screen", "1", rxMac}));
}

}  // namespace
}  // namespace orbel
