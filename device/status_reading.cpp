#include "device/status_reading.h"

#include <algorithm>
#include <array>

#include "device/device_client.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// One 32-byte version field of a versions reply; missing bytes read as zero.
std::string versionField(const std::vector<uint8_t>& bytes, size_t offset) {
    std::array<uint8_t, 32> field{};
    if (offset < bytes.size()) {
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min(field.size(), bytes.size() - offset), field.begin());
    }
    return decodeTextField(field.data(), field.size());
}

bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

}  // namespace

StatusReading readStatusOf(DeviceClient& client, const Ipv4& ip, BoxKind kind,
                      const std::atomic<bool>* stop) {
    StatusReading state;
    const Result<int> link = client.linkStatus(ip);
    // Silence costs a whole reply wait per reading: a box that did not answer the first is
    // not asked the rest. A refusal or a broken reply is an answer all the same.
    const DeviceStatus s = link.status;
    if (s != DeviceStatus::Ok && s != DeviceStatus::Refused && s != DeviceStatus::BadReply) {
        return state;
    }
    state.answered = true;
    state.link = link.value;
    if (stopped(stop)) return state;
    state.hdcp = client.hdcpStatus(ip).value;
    if (stopped(stop)) return state;
    state.videoLock = client.videoLock(ip).value;
    if (stopped(stop)) return state;
    const Result<std::vector<uint8_t>> versions = client.versions(ip, kind);
    if (versions.value) {
        state.firmware = versionField(*versions.value, 0);
        if (kind == BoxKind::Tx) state.firmware += " / " + versionField(*versions.value, 32);
    }
    return state;
}

}  // namespace orbel
