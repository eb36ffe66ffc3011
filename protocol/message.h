#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orbel {

// Ports of the device protocol.
inline constexpr uint16_t kTcpPort = 9001;
inline constexpr uint16_t kUdpPort = 9002;

// A request to frame: the command code (its low 16 bits go on the wire) and the payload.
struct Message {
    int32_t code = 0;
    std::span<const uint8_t> payload;
};

// What the parser made of a frame.
enum class ReplyStatus : uint8_t {
    Ok = 0,             // a whole frame with both checksums right
    NoPayload = 1,      // the header announced no payload
    BadHeaderSum = 2,   // the header checksum was wrong
    BadPayloadSum = 3,  // the payload checksum was wrong
};

// Reply-code markers set when no frame with a code was received.
inline constexpr int32_t kCodeNoReply = 0xFFFD;
inline constexpr int32_t kCodeReserved = 0xFFFE;
inline constexpr int32_t kCodeBadHeader = 0xFFFF;

// A parsed reply: its code and its payload without the checksum byte. A frame always carries
// a payload (perhaps empty); an acknowledgement without one has none.
struct Reply {
    int32_t code = 0;
    std::optional<std::vector<uint8_t>> payload;
    ReplyStatus status = ReplyStatus::Ok;
};

}  // namespace orbel
