#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "emulator/box.h"
#include "emulator/commands.h"

// The packets between the console and the boxes: an envelope ("IPTV_CMD", the sender's
// address, the port to answer on) and one frame.
namespace orbel::boxsim {

// The envelope's size: the marker, an address and a port.
inline constexpr size_t kEnvelopeSize = 14;

// One request packet as received: the envelope's fields and the decoded frame.
struct RequestPacket {
    Ipv4 consoleIp;  // 0.0.0.0: answer to where the packet came from
    uint16_t replyPort = 0;
    int code = 0;
    std::vector<uint8_t> payload;
};

// Why a packet is not a request.
enum class PacketError {
    None,                // a whole request
    TooShort,            // shorter than an envelope and an empty frame
    NoMarker,            // does not start with "IPTV_CMD"
    NoStartByte,         // the frame does not start with 74
    BadHeaderSum,        // the frame header's checksum is wrong
    LengthBeyondPacket,  // the frame announces no payload or more than the packet holds
    BadPayloadSum,       // the payload's checksum is wrong
};

// What decodeRequest made of a packet.
struct DecodedRequest {
    PacketError error = PacketError::None;
    RequestPacket packet;  // filled when error is None
    explicit operator bool() const { return error == PacketError::None; }
    // The reason as the emulator's log gives it.
    std::string description() const;
};

// Decodes envelope + one frame. Bytes after the frame are ignored.
DecodedRequest decodeRequest(std::span<const uint8_t> bytes);

// Whether bytes read so far hold a whole request: the envelope, the frame header and the
// payload that header announces.
bool holdsWholeRequest(std::span<const uint8_t> bytes);

// What the box sends for answer: its envelope (the address `from` the answer leaves from, port
// 9001) and the frame, with the box's frame faults applied (wrong sums, no envelope). Empty when
// the payload is too long for a frame.
std::vector<uint8_t> encodeAnswer(const BoxState& box, const BoxAnswer& answer, const Ipv4& from);

}  // namespace orbel::boxsim
