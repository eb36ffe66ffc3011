#pragma once

#include <cstdint>

namespace orbel {

// A box's IPv4 address, netmask and gateway, first octet first: the 12 bytes the network
// setters send and the readers return.
struct IpConfig {
    uint8_t ip[4];
    uint8_t netmask[4];
    uint8_t gateway[4];
};
static_assert(sizeof(IpConfig) == 12, "IpConfig travels as 12 bytes with no gaps");

// What a transmitter answers to code 259; the console moves the bytes without meaning.
struct Param259Record {
    uint8_t value[4];
    uint8_t firstEntry[128];
    uint32_t count;  // further entries, 0 to 4
    uint8_t entries[4][128];
};
static_assert(sizeof(Param259Record) == 648, "Param259Record keeps its fields in wire order");

// Resolution classes of a transmitter's bitrate and downscale commands.
enum ResolutionClass : int {
    kResolutionFullHd = 0,
    kResolutionHd = 1,
    kResolutionSd = 2,
};

// Largest block the block setter carries: its payload (length field included) must fit in one
// packet of the transport.
inline constexpr int32_t kMaxBlockSize = 8975;

}  // namespace orbel
