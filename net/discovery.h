#pragma once

#include <optional>

#include "protocol/address.h"
#include "protocol/discovery_request.h"

namespace orbel {

class DeviceRegistry;
class Transport;

// Sends one discovery request to the target over UDP; nothing is sent while the transport is
// interrupted.
void sendDiscovery(Transport& transport, const Ipv4& target, const DiscoveryFilter& filter);

// Scans for scanTimeMs / 1000 + 1 passes of one second each, each pass sending the discovery
// request several times, merging every valid reply into the registry, then sorts it. Ends early,
// sending nothing more, when the transport is interrupted.
void scanDevices(Transport& transport, DeviceRegistry& registry, int kind, int scanTimeMs);

// Finds the box with mac by discovery (at most passes passes, ending as soon as it answers),
// adding every box that answers to the registry; its address, or none.
std::optional<Ipv4> locateBox(Transport& transport, DeviceRegistry& registry, const Mac& mac,
                              int passes);

// Finds where the box with mac answers now, by discovery (at most passes passes, ending as soon
// as it answers); the registry is left as it is. Its address, or none.
std::optional<Ipv4> findBox(Transport& transport, const Mac& mac, int passes);

}  // namespace orbel
