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

namespace {

// The readings of readStatusOf, which client does not report one by one.
StatusReading readEach(DeviceClient& client, const Ipv4& ip, BoxKind kind,
                       const std::atomic<bool>* stop) {
    StatusReading state;
    const Result<int> link = client.linkStatus(ip);
    // Silence costs a whole reply wait per reading: a box that did not answer the first is
    // not asked the rest. A refusal, a broken reply or one without a value is an answer all
    // the same.
    if (!answeredByBox(link.status)) return state;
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

// "answered: Link Up, HDCP On, Lock, firmware 1.2 / 3.4" with what was read.
std::string readingText(const StatusReading& state) {
    if (!state.answered) return "no answer";
    std::string text = "answered";
    const char* separator = ": ";
    auto add = [&](const std::string& part) {
        text += separator + part;
        separator = ", ";
    };
    if (state.link) add(lanStatusText(*state.link));
    if (state.hdcp) add(std::string("HDCP ") + hdcpStatusText(*state.hdcp));
    if (state.videoLock) add(videoLockText(*state.videoLock));
    if (!state.firmware.empty()) add("firmware " + state.firmware);
    return text;
}

}  // namespace

StatusReading readStatusOf(DeviceClient& client, const Ipv4& ip, BoxKind kind,
                           const std::atomic<bool>* stop) {
    JournalEntry entry;
    entry.time = std::chrono::system_clock::now();
    DeviceClient readings = client.unjournaled();
    const StatusReading state = readEach(readings, ip, kind, stop);
    entry.addressed = ip;
    entry.kind = kind;
    entry.command = "read status";
    entry.result = readingText(state);
    entry.succeeded = state.answered;
    entry.reading = true;
    client.journal(std::move(entry));
    return state;
}

}  // namespace orbel
