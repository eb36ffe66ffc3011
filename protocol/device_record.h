#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/address.h"

namespace orbel {

// One discovered box: a flat 52-byte record, copied and compared as a whole.
struct DeviceInfo {
    uint8_t name[32];  // UTF-8, zero-padded; no terminator when all 32 bytes are used
    uint8_t ipAddress[4];
    uint16_t auxWord;
    uint16_t groupId;
    uint8_t deviceType;  // 1 Tx, 0 Rx
    uint8_t auxBytes[3];
    uint8_t macAddress[6];
    uint16_t deviceId;
};
static_assert(sizeof(DeviceInfo) == 52, "DeviceInfo is a 52-byte record with no gaps");

// The length of a discovery reply payload that carries one record.
inline constexpr int32_t kDeviceRecordSize = 51;

// The record a discovery reply payload carries; none when it is shorter than a record or its
// device type is neither 0 nor 1.
std::optional<DeviceInfo> decodeDeviceRecord(std::span<const uint8_t> payload);

// The kind, address and MAC of a record as typed values.
inline BoxKind kindOf(const DeviceInfo& info) {
    return info.deviceType == 1 ? BoxKind::Tx : BoxKind::Rx;
}
Ipv4 addressOf(const DeviceInfo& info);
Mac macOf(const DeviceInfo& info);

// Orders Tx records by group id then address; Rx records by device id, group id, address.
// Stable: records equal in every key keep their order.
void sortDevices(std::vector<DeviceInfo>& records);

}  // namespace orbel
