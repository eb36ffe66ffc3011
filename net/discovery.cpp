#include "net/discovery.h"

#include <cstring>

#include "protocol/frame.h"
#include "net/registry.h"
#include "net/transport.h"

namespace {

constexpr int32_t kReceiveBufferSize = 1500;

}  // namespace

DiscoveryFilter IptvDiscoveryFilterFor(int kind) {
    DiscoveryFilter filter{};
    if (kind == 0 || kind == 1) {
        filter.typeFilter = 1;
        filter.deviceType = static_cast<uint8_t>(kind);
    }
    return filter;
}

void IptvEncodeDiscoveryFilter(const DiscoveryFilter& filter,
                               uint8_t out[IPTV_DISCOVERY_PAYLOAD_SIZE]) {
    out[0] = filter.typeFilter;
    out[1] = filter.deviceType;
    out[2] = filter.flag2;
    out[3] = static_cast<uint8_t>(filter.value3 >> 8);
    out[4] = static_cast<uint8_t>(filter.value3 & 0xFF);
    out[5] = filter.flag5;
    std::memcpy(out + 6, filter.bytes6, 4);
}

int IptvSendDiscovery(const uint8_t target[4], const DiscoveryFilter& filter) {
    uint8_t payload[IPTV_DISCOVERY_PAYLOAD_SIZE];
    IptvEncodeDiscoveryFilter(filter, payload);
    const IptvMessage request{IPTV_CMD_DISCOVER, payload, IPTV_DISCOVERY_PAYLOAD_SIZE};
    IptvFrame frame{nullptr, 0};
    if (IptvEncodeFrame(&request, &frame) != 0) return -1;
    DataWrite(target, IPTV_UDP, frame.data, frame.length);
    IptvFreeFrame(&frame);
    return 0;
}

void IptvScanDevices(int kind, int scanTimeMs) {
    const int passes = scanTimeMs / 1000 + 1;
    const uint8_t target[4] = {255, 255, 255, 255};
    const DiscoveryFilter filter = IptvDiscoveryFilterFor(kind);
    IptvReply reply{};
    uint8_t buffer[kReceiveBufferSize];
    std::memset(buffer, 0, sizeof buffer);
    for (int pass = 0; pass < passes; ++pass) {
        DataIoLock();
        IptvSendDiscovery(target, filter);
        DataIoUnlock();
        for (;;) {
            int parsed = 0;
            DataIoLock();
            const int n = DataRead(IPTV_UDP, buffer, kReceiveBufferSize);
            if (n > 0) {
                int32_t consumed = 0;
                parsed = IptvParseReply(IPTV_UDP, buffer, n, 0, &reply, &consumed);
            }
            DataIoUnlock();
            if (n <= 0) break;
            if (parsed == 1 && reply.status == REPLY_OK && reply.code == IPTV_CMD_DISCOVER_REPLY) {
                IptvAddScannedDevice(&reply);
            }
            if (reply.payload != nullptr) {
                IptvFree(reply.payload);
                reply.payload = nullptr;
            }
        }
    }
    IptvSortDeviceArrays();
    IptvParserReset(IPTV_UDP);
}
