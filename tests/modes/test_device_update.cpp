#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/value_text.h"
#include "net/exchange.h"
#include "net/registry.h"
#include "modes/commit.h"
#include "modes/device_text.h"
#include "modes/device_update.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kTxMac = {0x00, 0x1C, 0x00, 0x00, 0x00, 0x01};
const Bytes kRxMac = {0x00, 0x1C, 0x00, 0x00, 0x00, 0x02};

void addScanned(const std::string& name, uint16_t group, uint8_t type, const Bytes& mac,
                uint8_t deviceId) {
    Bytes p(IPTV_DEVICE_RECORD_SIZE, 0);
    std::memcpy(p.data(), name.data(), name.size());
    p[38] = static_cast<uint8_t>(group >> 8);
    p[39] = static_cast<uint8_t>(group);
    p[40] = type;
    std::memcpy(p.data() + 44, mac.data(), 6);
    p[50] = deviceId;
    IptvReply reply{255, p.data(), static_cast<int32_t>(p.size()), REPLY_OK};
    IptvAddScannedDevice(&reply);
}

DeviceRow registryRow(int tx) {
    DeviceArray array{nullptr, 0};
    IptvGetDeviceArray(tx, &array);
    DeviceRow row = deviceRow(array.entries[0]);
    DeviceArrayFree(&array);
    return row;
}

struct Seen {
    int code;
    Bytes target;
    Bytes payload;
    int transport;
};

// Registry with one Tx and one Rx; the exchange answers every box except the silent MAC.
class DeviceUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        IptvDeviceDbInit();
        IptvClearDeviceArray(1);
        IptvClearDeviceArray(0);
        addScanned("Camera", 1, 1, kTxMac, 1);
        addScanned("Screen", 1, 0, kRxMac, 2);
        IptvSetExchangeHandler([this](const uint8_t target[4], const IptvMessage* request,
                                      IptvReply* reply, int expectedCode, int transport) {
            Bytes payload(request->payload, request->payload + request->length);
            m_seen.push_back({request->code, Bytes(target, target + 4), payload, transport});
            if (Bytes(payload.begin(), payload.begin() + 6) == m_silentMac) {
                reply->code = IPTV_CODE_NO_REPLY;
                return -1;
            }
            reply->code = expectedCode;
            reply->payload = static_cast<uint8_t*>(std::malloc(1));
            reply->payload[0] = 0;
            reply->length = 1;
            reply->status = REPLY_OK;
            return 0;
        });
    }
    void TearDown() override {
        IptvSetExchangeHandler({});
        IptvClearDeviceArray(1);
        IptvClearDeviceArray(0);
    }

    std::vector<Seen> m_seen;
    Bytes m_silentMac;
};

TEST_F(DeviceUpdateTest, SendsBroadcastIdentityCommandsAndWritesBackSuccesses) {
    m_silentMac = kRxMac;
    const std::string txMac = formatMac(kTxMac.data());
    const std::string rxMac = formatMac(kRxMac.data());
    DeviceUpdateExecutor executor;
    const UpdateResult result =
        commitRowsToRegistry(VectorRowList({{"300", "Lobby", "4", txMac}}),
                             VectorRowList({{"2", "Screen", "7", rxMac}}), executor);

    Bytes name = kTxMac;
    name.insert(name.end(), {'L', 'o', 'b', 'b', 'y'});
    name.resize(38, 0);
    Bytes group = kTxMac;
    group.insert(group.end(), {0x00, 0x04});
    Bytes deviceId = kTxMac;
    deviceId.push_back(44);  // 300 travels as its low byte
    Bytes rxGroup = kRxMac;
    rxGroup.insert(rxGroup.end(), {0x00, 0x07});
    const Bytes broadcast = {255, 255, 255, 255};
    ASSERT_EQ(m_seen.size(), 4u);
    const std::vector<std::pair<int, Bytes>> expected = {
        {84, name}, {80, group}, {88, deviceId}, {80, rxGroup}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m_seen[i].code, expected[i].first) << i;
        EXPECT_EQ(m_seen[i].payload, expected[i].second) << i;
        EXPECT_EQ(m_seen[i].target, broadcast) << i;
        EXPECT_EQ(m_seen[i].transport, IPTV_UDP) << i;
    }
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(describeCommand(result.failed[0]), "Rx \"Screen\" (" + rxMac + "): group id 7");
    EXPECT_EQ(registryRow(1), DeviceRow({"300", "Lobby", "4", txMac}));
    EXPECT_EQ(registryRow(0), DeviceRow({"2", "Screen", "1", rxMac}));
}

}  // namespace
