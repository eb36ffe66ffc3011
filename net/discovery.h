#pragma once

#include "protocol/address.h"
#include "protocol/discovery_request.h"

namespace orbel {

class DeviceRegistry;
class Transport;

// Sends one discovery request to the target over UDP; nothing is sent while the transport is
// interrupted. The caller holds the transport's ioLock().
void sendDiscovery(Transport& transport, const Ipv4& target, const DiscoveryFilter& filter);

// Scans for scanTimeMs / 1000 + 1 passes, merging every valid reply into the registry, then
// sorts it. Ends early, sending nothing more, when the transport is interrupted.
void scanDevices(Transport& transport, DeviceRegistry& registry, int kind, int scanTimeMs);

}  // namespace orbel
