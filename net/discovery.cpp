#include "net/discovery.h"

#include <chrono>
#include <functional>
#include <mutex>

#include "net/registry.h"
#include "net/transport.h"
#include "protocol/frame.h"

namespace orbel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPassTime = std::chrono::milliseconds(1000);
// Requests sent in one pass. One lost broadcast, or one lost answer, would otherwise cost a box
// the whole pass: on a LAN losing 30 % each way a box misses a single request's round trip half
// of the time. They go out in the first half of the pass, spaced so that a short burst of loss
// does not take them all, and the last one still leaves a slow box more than half a second to
// answer within the pass.
constexpr int kRequestsPerPass = 4;
constexpr auto kRequestSpacing = std::chrono::milliseconds(150);

// Runs up to passes discovery passes of kPassTime each, every reply going to take, until
// done() holds or the transport is interrupted.
void discover(Transport& transport, int kind, int passes,
              const std::function<void(const Reply&)>& take, const std::function<bool()>& done) {
    const DiscoveryFilter filter = discoveryFilterFor(kind);
    ReplyRouter& router = transport.router();
    const int listener = router.addDiscoveryListener([&](const Ipv4&, const Reply& reply) {
        take(reply);
        router.wake();
    });
    // A pass lasts its time whatever arrives meanwhile: replies neither end nor lengthen it.
    // Every deadline is counted from the start, so late wake-ups do not add up.
    const Clock::time_point start = Clock::now();
    bool ended = false;
    for (int pass = 0; pass < passes && !ended && !transport.interrupted(); ++pass) {
        const Clock::time_point passStart = start + kPassTime * pass;
        for (int request = 1; request <= kRequestsPerPass && !ended && !transport.interrupted();
             ++request) {
            sendDiscovery(transport, kBroadcastTarget, filter);
            const bool last = request == kRequestsPerPass;
            ended =
                router.waitFor(passStart + (last ? kPassTime : kRequestSpacing * request), done);
        }
    }
    router.removeDiscoveryListener(listener);
}

}  // namespace

void sendDiscovery(Transport& transport, const Ipv4& target, const DiscoveryFilter& filter) {
    const std::array<uint8_t, 10> payload = encodeDiscoveryFilter(filter);
    const std::vector<uint8_t> frame = encodeFrame(Message{kDiscoverCode, payload});
    transport.send(target, Channel::Udp, frame);
}

void scanDevices(Transport& transport, DeviceRegistry& registry, int kind, int scanTimeMs) {
    discover(
        transport, kind, scanTimeMs / 1000 + 1,
        [&](const Reply& reply) { registry.addScanned(reply); }, [] { return false; });
    registry.sort();
}

std::optional<Ipv4> locateBox(Transport& transport, DeviceRegistry& registry, const Mac& mac,
                              int passes) {
    if (const std::optional<Ipv4> known = registry.addressOf(mac)) return known;
    discover(
        transport, kScanAll, passes, [&](const Reply& reply) { registry.addScanned(reply); },
        [&] { return registry.addressOf(mac).has_value(); });
    return registry.addressOf(mac);
}

std::optional<Ipv4> findBox(Transport& transport, const Mac& mac, int passes) {
    // Written by the receiver thread, read by the waiting one under the router's wait.
    std::mutex lock;
    std::optional<Ipv4> found;
    discover(
        transport, kScanAll, passes,
        [&](const Reply& reply) {
            if (!reply.payload) return;
            const std::optional<DeviceInfo> record = decodeDeviceRecord(*reply.payload);
            if (!record || macOf(*record) != mac) return;
            std::lock_guard<std::mutex> guard(lock);
            found = addressOf(*record);
        },
        [&] {
            std::lock_guard<std::mutex> guard(lock);
            return found.has_value();
        });
    std::lock_guard<std::mutex> guard(lock);
    return found;
}

}  // namespace orbel
