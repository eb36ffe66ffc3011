#pragma once

#include <cstdint>

// Discovery request and reply codes.
constexpr int32_t IPTV_CMD_DISCOVER = 254;
constexpr int32_t IPTV_CMD_DISCOVER_REPLY = 255;

// Size of a discovery request payload.
constexpr int32_t IPTV_DISCOVERY_PAYLOAD_SIZE = 10;

// What a discovery request asks for: every box, or only one device type.
struct DiscoveryFilter {
    uint8_t typeFilter;  // 1 when only deviceType is asked for
    uint8_t deviceType;  // 1 Tx, 0 Rx; 0 when typeFilter is 0
    uint8_t flag2;       // always 0 in this system
    uint16_t value3;     // always 0 in this system
    uint8_t flag5;       // always 0 in this system
    uint8_t bytes6[4];   // always 0 in this system
};

// The filter of a scan kind: 0 Rx only, 1 Tx only, any other value every box.
DiscoveryFilter IptvDiscoveryFilterFor(int kind);

// The 10-byte request payload of a filter.
void IptvEncodeDiscoveryFilter(const DiscoveryFilter& filter,
                               uint8_t out[IPTV_DISCOVERY_PAYLOAD_SIZE]);

// Sends one discovery request to the target over UDP. Returns 0, or -1 when the request could
// not be framed (nothing is sent then). The caller holds DataIo.
int IptvSendDiscovery(const uint8_t target[4], const DiscoveryFilter& filter);

// Scans for scanTimeMs / 1000 + 1 passes, merging every valid reply into the registry, then
// sorts both registry arrays.
void IptvScanDevices(int kind, int scanTimeMs);
