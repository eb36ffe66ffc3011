#pragma once

#include <array>
#include <cstdint>
#include <variant>

namespace orbel {

// The two kinds of box.
enum class BoxKind : uint8_t {
    Rx = 0,  // receiver: drives a display
    Tx = 1,  // transmitter: encodes a source
};

// Which socket a request goes over and its reply comes back on.
enum class Channel : uint8_t {
    Udp = 0,  // the broadcast form: to port 9002, the reply on the console's UDP socket
    Tcp = 1,  // the direct form: to the box's port 9001, the reply on the console's listener
};

// An IPv4 address, first octet first (as on the wire).
struct Ipv4 {
    std::array<uint8_t, 4> octets{};
    bool isZero() const { return octets == std::array<uint8_t, 4>{}; }
    bool operator==(const Ipv4&) const = default;
};

// 255.255.255.255: the broadcast form's target, replaced by the subnet broadcast address.
inline constexpr Ipv4 kBroadcastTarget{{255, 255, 255, 255}};

// A box's MAC address.
struct Mac {
    std::array<uint8_t, 6> bytes{};
    bool operator==(const Mac&) const = default;
};

// How an operation reaches its box: by IPv4 address (the direct form) or by MAC (the
// broadcast form).
using BoxAddress = std::variant<Ipv4, Mac>;

}  // namespace orbel
