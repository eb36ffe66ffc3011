// Discovery: every box answers with its device record unless the type filter excludes it.
#include <algorithm>
#include <cstddef>

#include "emulator/commands.h"
#include "protocol/byte_order.h"
#include "protocol/device_record.h"
#include "protocol/discovery_request.h"

namespace orbel::boxsim {
namespace {

// The record a discovery reply carries: every field at its place in DeviceInfo, which is the
// wire layout, 16-bit fields big-endian and the device id as the one byte that remains.
std::vector<uint8_t> deviceRecord(const BoxState& box) {
    std::vector<uint8_t> p(kDeviceRecordSize, 0);
    std::copy(box.name.begin(), box.name.end(), p.begin() + offsetof(DeviceInfo, name));
    std::copy(box.ip.octets.begin(), box.ip.octets.end(),
              p.begin() + offsetof(DeviceInfo, ipAddress));
    putBe16(&p[offsetof(DeviceInfo, auxWord)], box.auxWord);
    putBe16(&p[offsetof(DeviceInfo, groupId)], box.groupId);
    p[offsetof(DeviceInfo, deviceType)] = static_cast<uint8_t>(box.kind);
    std::copy(std::begin(box.auxBytes), std::end(box.auxBytes),
              p.begin() + offsetof(DeviceInfo, auxBytes));
    std::copy(box.mac.bytes.begin(), box.mac.bytes.end(),
              p.begin() + offsetof(DeviceInfo, macAddress));
    p[offsetof(DeviceInfo, deviceId)] = box.deviceId;
    return p;
}

// The filter asks for one device type (its first two bytes, as encodeDiscoveryFilter lays them
// out) and it is not the box's. A request too short to carry them asks for every box.
bool filteredOut(const BoxState& box, const std::vector<uint8_t>& filter) {
    return filter.size() >= 2 && filter[0] == 1 && filter[1] != static_cast<uint8_t>(box.kind);
}

std::optional<BoxAnswer> discover(BoxState& box, const BoxRequest& request) {
    if (filteredOut(box, request.payload)) return std::nullopt;
    if (box.faults.changingDiscovery) {
        // The record's unused fields count the answers: the aux word the count's low 16 bits,
        // the three aux bytes its low 24 (big-endian), so each answer differs from the last in
        // both and in nothing else.
        const uint32_t count = box.discoveryAnswers;
        box.auxWord = static_cast<uint16_t>(count);
        box.auxBytes[0] = static_cast<uint8_t>(count >> 16);
        box.auxBytes[1] = static_cast<uint8_t>(count >> 8);
        box.auxBytes[2] = static_cast<uint8_t>(count);
    }
    ++box.discoveryAnswers;
    return BoxAnswer{kDiscoverReplyCode, deviceRecord(box)};
}

}  // namespace

void registerDiscoveryCommands(CommandTable& table) { table.add(kDiscoverCode, discover); }

}  // namespace orbel::boxsim
