#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "protocol/address.h"
#include "protocol/command_types.h"

namespace orbel {

class DeviceClient;

// What a box reports about itself at a glance: its live states and firmware version.
struct StatusReading {
    // The box answered the first reading; a box that did not is offline and nothing else is read.
    bool answered = false;
    std::optional<int> link;       // network link: 0 down, else up
    std::optional<int> hdcp;       // 0 off, else on
    std::optional<int> videoLock;  // 0 unlocked, else locked
    // The firmware version text: a transmitter's own and its encoder's ("1.2 / 3.4"), a
    // receiver's own; empty when it was not read.
    std::string firmware;
};

// The firmware text of a versions reply: "Tx version / encoder version" of a transmitter, the
// version of a receiver.
std::string firmwareText(const std::vector<uint8_t>& versions, BoxKind kind);

// Reads the box at ip (direct form): link first, then HDCP, video lock and the versions. Stops
// after a reading once stop is set, and after the first reading when the box did not answer.
StatusReading readStatusOf(DeviceClient& client, const Ipv4& ip, BoxKind kind,
                           const std::atomic<bool>* stop = nullptr);

}  // namespace orbel
