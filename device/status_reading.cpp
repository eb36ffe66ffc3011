#include "device/status_reading.h"

#include "device/device_client.h"
#include "device/texts.h"

namespace orbel {

namespace {

bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

}  // namespace

std::string firmwareText(const std::vector<uint8_t>& versions, BoxKind kind) {
    std::string text = versionFieldText(versions, 0);
    if (kind == BoxKind::Tx) text += " / " + versionFieldText(versions, 32);
    return text;
}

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
    if (versions.value) state.firmware = firmwareText(*versions.value, kind);
    return state;
}

}  // namespace orbel
