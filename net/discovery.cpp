#include "net/discovery.h"

#include <array>
#include <mutex>

#include "net/registry.h"
#include "net/transport.h"
#include "protocol/frame.h"

namespace orbel {

namespace {

constexpr int32_t kReceiveBufferSize = 1500;

}  // namespace

void sendDiscovery(Transport& transport, const Ipv4& target, const DiscoveryFilter& filter) {
    const std::array<uint8_t, 10> payload = encodeDiscoveryFilter(filter);
    const std::vector<uint8_t> frame = encodeFrame(Message{kDiscoverCode, payload});
    transport.send(target, Channel::Udp, frame);
}

void scanDevices(Transport& transport, DeviceRegistry& registry, int kind, int scanTimeMs) {
    const int passes = scanTimeMs / 1000 + 1;
    const DiscoveryFilter filter = discoveryFilterFor(kind);
    ReplyParser& parser = transport.parser(Channel::Udp);
    Reply reply;
    std::array<uint8_t, kReceiveBufferSize> buffer{};
    // Each pass sends one request and takes replies until a one-second wait brings none.
    for (int pass = 0; pass < passes && !transport.interrupted(); ++pass) {
        {
            std::lock_guard<std::mutex> io(transport.ioLock());
            sendDiscovery(transport, kBroadcastTarget, filter);
        }
        for (;;) {
            bool parsed = false;
            int n;
            {
                std::lock_guard<std::mutex> io(transport.ioLock());
                n = transport.receive(Channel::Udp, buffer.data(), kReceiveBufferSize);
                if (n > 0) {
                    parsed = parser.feed(
                        std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)), 0, reply);
                }
            }
            if (n <= 0) break;
            if (parsed && reply.status == ReplyStatus::Ok && reply.code == kDiscoverReplyCode) {
                registry.addScanned(reply);
            }
            reply.payload.reset();
        }
    }
    registry.sort();
    std::lock_guard<std::mutex> io(transport.ioLock());
    parser.reset();
}

}  // namespace orbel
