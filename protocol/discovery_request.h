#pragma once

#include <array>
#include <cstdint>

namespace orbel {

// Discovery request and reply codes.
inline constexpr int32_t kDiscoverCode = 254;
inline constexpr int32_t kDiscoverReplyCode = 255;

// What a discovery request asks for: every box, or only one device type.
struct DiscoveryFilter {
    uint8_t typeFilter = 0;  // 1 when only deviceType is asked for
    uint8_t deviceType = 0;  // 1 Tx, 0 Rx; 0 when typeFilter is 0
    uint8_t flag2 = 0;       // always 0 in this system
    uint16_t value3 = 0;     // always 0 in this system
    uint8_t flag5 = 0;       // always 0 in this system
    uint8_t bytes6[4] = {};  // always 0 in this system
};

// The scan kinds: 0 Rx only, 1 Tx only, any other value every box.
inline constexpr int kScanRx = 0;
inline constexpr int kScanTx = 1;
inline constexpr int kScanAll = 2;
DiscoveryFilter discoveryFilterFor(int kind);

// The 10-byte request payload of a filter.
std::array<uint8_t, 10> encodeDiscoveryFilter(const DiscoveryFilter& filter);

}  // namespace orbel
