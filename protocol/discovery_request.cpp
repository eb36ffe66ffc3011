/*
 * Turns a scan kind into a filter and the filter into the ten payload bytes of a discovery
 * request; a kind other than 0 or 1 leaves the filter zeroed, which asks for every box.
 */
#include "protocol/discovery_request.h"

#include <algorithm>

#include "protocol/byte_order.h"

namespace orbel {

DiscoveryFilter discoveryFilterFor(int kind) {
    DiscoveryFilter filter{};
    if (kind == kScanRx || kind == kScanTx) {
        filter.typeFilter = 1;
        // The cast works because the scan kinds 0 and 1 equal the device type codes of Rx and Tx.
        filter.deviceType = static_cast<uint8_t>(kind);
    }
    return filter;
}

std::array<uint8_t, 10> encodeDiscoveryFilter(const DiscoveryFilter& filter) {
    std::array<uint8_t, 10> out{};
    out[0] = filter.typeFilter;
    out[1] = filter.deviceType;
    out[2] = filter.flag2;
    putBe16(out.data() + 3, filter.value3);
    out[5] = filter.flag5;
    std::copy_n(filter.bytes6, 4, out.begin() + 6);
    return out;
}

}  // namespace orbel
