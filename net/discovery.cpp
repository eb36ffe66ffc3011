#include "net/discovery.h"

#include <chrono>
#include <functional>

#include "net/registry.h"
#include "net/transport.h"
#include "protocol/frame.h"

namespace orbel {

namespace {

constexpr auto kPassTime = std::chrono::seconds(1);

// Runs up to passes discovery passes of kPassTime each, with every reply going into the
// registry, until done() holds or the transport is interrupted.
void discover(Transport& transport, DeviceRegistry& registry, int kind, int passes,
              const std::function<bool()>& done) {
    const DiscoveryFilter filter = discoveryFilterFor(kind);
    ReplyRouter& router = transport.router();
    router.setDiscoveryListener([&](const Ipv4&, const Reply& reply) {
        registry.addScanned(reply);
        router.wake();
    });
    // A pass lasts its time whatever arrives meanwhile: replies neither end nor lengthen it.
    for (int pass = 0; pass < passes && !transport.interrupted(); ++pass) {
        sendDiscovery(transport, kBroadcastTarget, filter);
        if (router.waitFor(std::chrono::steady_clock::now() + kPassTime, done)) break;
    }
    router.setDiscoveryListener({});
}

}  // namespace

void sendDiscovery(Transport& transport, const Ipv4& target, const DiscoveryFilter& filter) {
    const std::array<uint8_t, 10> payload = encodeDiscoveryFilter(filter);
    const std::vector<uint8_t> frame = encodeFrame(Message{kDiscoverCode, payload});
    transport.send(target, Channel::Udp, frame);
}

void scanDevices(Transport& transport, DeviceRegistry& registry, int kind, int scanTimeMs) {
    discover(transport, registry, kind, scanTimeMs / 1000 + 1, [] { return false; });
    registry.sort();
}

std::optional<Ipv4> locateBox(Transport& transport, DeviceRegistry& registry, const Mac& mac,
                              int passes) {
    if (const std::optional<Ipv4> known = registry.addressOf(mac)) return known;
    discover(transport, registry, kScanAll, passes,
             [&] { return registry.addressOf(mac).has_value(); });
    return registry.addressOf(mac);
}

}  // namespace orbel
