// The discovery request and the record its reply carries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/device_record.h"
#include "protocol/discovery_request.h"
#include "protocol/frame.h"

namespace orbel {
namespace {

using Bytes = std::vector<uint8_t>;

// The scan kind to encode, and the values expected in bytes 0 and 1 of the encoded filter.
struct FilterRow {
    int kind;
    uint8_t flag;
    uint8_t type;
};

class DiscoveryRequest : public ::testing::TestWithParam<FilterRow> {};

// The payload stays 10 bytes for each kind, so the frame is 10 + 7 = 17 bytes and its first six
// never change. The other eight payload bytes are zero, so the closing sum is flag + type, for
// example 1 + 1 = 2 for kScanTx.
TEST_P(DiscoveryRequest, FilterOfEachScanKindFramesTo17Bytes) {
    const FilterRow& r = GetParam();
    const std::array<uint8_t, 10> payload = encodeDiscoveryFilter(discoveryFilterFor(r.kind));
    Bytes expected(10, 0);
    expected[0] = r.flag;
    expected[1] = r.type;
    EXPECT_EQ(Bytes(payload.begin(), payload.end()), expected);
    const Bytes frame = encodeFrame(Message{kDiscoverCode, payload});
    ASSERT_EQ(frame.size(), 17u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), (Bytes{0x74, 0x00, 0xFE, 0x00, 0x0B, 0x09}));
    EXPECT_EQ(frame[16], static_cast<uint8_t>(r.flag + r.type));
}

// The kinds -1 and 7 must give the same all-zero filter as kScanAll.
INSTANTIATE_TEST_SUITE_P(Kinds, DiscoveryRequest,
                         ::testing::Values(FilterRow{kScanRx, 1, 0}, FilterRow{kScanTx, 1, 1},
                                           FilterRow{kScanAll, 0, 0}, FilterRow{-1, 0, 0},
                                           FilterRow{7, 0, 0}),
                         [](const ::testing::TestParamInfo<FilterRow>& param) {
                             // Named by index because test names may hold only letters, digits and
                             // underscores, which rules out the minus sign of -1.
                             return "row" + std::to_string(param.index);
                         });

// Each output byte gets a different value, so swapped or shifted fields show up. value3 travels
// high byte first: 0x0405 becomes 4, 5.
TEST(DiscoveryFilterEncoding, EveryFieldHasItsPlace) {
    DiscoveryFilter filter;
    filter.typeFilter = 1;
    filter.deviceType = 2;
    filter.flag2 = 3;
    filter.value3 = 0x0405;
    filter.flag5 = 6;
    const uint8_t tail[4] = {7, 8, 9, 10};
    std::memcpy(filter.bytes6, tail, 4);
    const std::array<uint8_t, 10> payload = encodeDiscoveryFilter(filter);
    EXPECT_EQ(Bytes(payload.begin(), payload.end()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Builds a 51-byte record: the name from byte 0, padded with zeros, then 19 bytes of fields from
// 32 to 50. These are the address at 32, auxWord at 36, groupId at 38, the type at 40, auxBytes at
// 41, the MAC at 44 and deviceId at 50.
Bytes recordPayload() {
    Bytes p(51, 0);
    std::memcpy(p.data(), "Lobby", 5);
    const Bytes fields = {192,  168,  1,    30,   0xAB, 0xCD, 0x01, 0x02, 1, 0x55,
                          0x66, 0x77, 0x00, 0x1C, 3,    4,    5,    7,    9};
    std::copy(fields.begin(), fields.end(), p.begin() + 32);
    return p;
}

TEST(DeviceRecord, DecodesEveryField) {
    const std::optional<DeviceInfo> info = decodeDeviceRecord(recordPayload());
    ASSERT_TRUE(info.has_value());
    // Reading through a char pointer stops at the first zero, which the padding after the name
    // provides.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info->name)), "Lobby");
    EXPECT_EQ(addressOf(*info), (Ipv4{{192, 168, 1, 30}}));
    EXPECT_EQ(info->auxWord, 0xABCD);
    EXPECT_EQ(info->groupId, 0x0102);
    EXPECT_EQ(kindOf(*info), BoxKind::Tx);
    EXPECT_EQ(info->auxBytes[0], 0x55);
    EXPECT_EQ(info->auxBytes[2], 0x77);
    EXPECT_EQ(macOf(*info), (Mac{{0x00, 0x1C, 3, 4, 5, 7}}));
    EXPECT_EQ(info->deviceId, 9);
}

TEST(DeviceRecord, RefusesShortPayloadsAndUnknownTypes) {
    Bytes p = recordPayload();
    // One byte short, which cuts off deviceId.
    p.resize(50);
    EXPECT_FALSE(decodeDeviceRecord(p).has_value());
    // Rebuilt to full length, so that the next refusal can come only from the type byte.
    p = recordPayload();
    p[40] = 2;
    EXPECT_FALSE(decodeDeviceRecord(p).has_value());
    p[40] = 0;
    ASSERT_TRUE(decodeDeviceRecord(p).has_value());
    EXPECT_EQ(kindOf(*decodeDeviceRecord(p)), BoxKind::Rx);
}

}  // namespace
}  // namespace orbel
