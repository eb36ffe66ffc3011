#include "protocol/device_record.h"

#include <algorithm>
#include <cstring>

#include "protocol/byte_order.h"

namespace orbel {

namespace {

int compareIp(const DeviceInfo& a, const DeviceInfo& b) {
    return std::memcmp(a.ipAddress, b.ipAddress, sizeof a.ipAddress);
}

bool txBefore(const DeviceInfo& j, const DeviceInfo& i) {
    if (j.groupId != i.groupId) return j.groupId < i.groupId;
    return compareIp(j, i) < 0;
}

bool rxBefore(const DeviceInfo& j, const DeviceInfo& i) {
    if (j.deviceId != i.deviceId) return j.deviceId < i.deviceId;
    if (j.groupId != i.groupId) return j.groupId < i.groupId;
    return compareIp(j, i) < 0;
}

}  // namespace

std::optional<DeviceInfo> decodeDeviceRecord(std::span<const uint8_t> payload) {
    if (payload.size() < static_cast<size_t>(kDeviceRecordSize)) return std::nullopt;
    const uint8_t* p = payload.data();
    // Zeroed first: records are copied as all 52 bytes, the unused high byte of deviceId too.
    DeviceInfo info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.name, p, 32);
    std::memcpy(info.ipAddress, p + 32, 4);
    info.auxWord = readBe16(p + 36);
    info.groupId = readBe16(p + 38);
    info.deviceType = p[40];
    std::memcpy(info.auxBytes, p + 41, 3);
    if (info.deviceType != 0 && info.deviceType != 1) return std::nullopt;
    std::memcpy(info.macAddress, p + 44, 6);
    info.deviceId = p[50];
    return info;
}

Ipv4 addressOf(const DeviceInfo& info) {
    Ipv4 ip;
    std::copy_n(info.ipAddress, 4, ip.octets.begin());
    return ip;
}

Mac macOf(const DeviceInfo& info) {
    Mac mac;
    std::copy_n(info.macAddress, 6, mac.bytes.begin());
    return mac;
}

void sortDevices(std::vector<DeviceInfo>& records) {
    if (records.size() < 2) return;
    // All records of one array share a type. A stable sort keeps records that are equal in
    // every key in the order they arrived in (the order of the discovery replies).
    if (records.front().deviceType == 1) {
        std::stable_sort(records.begin(), records.end(), txBefore);
    } else {
        std::stable_sort(records.begin(), records.end(), rxBefore);
    }
}

}  // namespace orbel
