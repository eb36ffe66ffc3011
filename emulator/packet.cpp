/*
 * Translates between raw packets and the requests and answers the boxes work with. A packet is an
 * envelope (marker, IPv4 address, port) followed by a frame with one checksum for its header and
 * one for its payload. TCP reading uses the length test to know when to stop, and the decoder then
 * does the real checking. Encoding runs the other way and applies the faults that damage bytes.
 */
#include "emulator/packet.h"

#include <algorithm>
#include <cstring>

#include "protocol/byte_order.h"
#include "protocol/frame.h"
#include "protocol/message.h"

namespace orbel::boxsim {
namespace {

constexpr char kMarker[] = "IPTV_CMD";
// Leaves out the string's closing zero: 9 - 1 = 8 bytes.
constexpr size_t kMarkerSize = sizeof kMarker - 1;
constexpr uint8_t kFrameStart = 0x74;
// Start byte, code, length and the header's checksum.
constexpr size_t kFrameHeaderSize = 6;

}  // namespace

std::string DecodedRequest::description() const {
    switch (error) {
        case PacketError::None:
            return "";
        case PacketError::TooShort:
            return "too short";
        case PacketError::NoMarker:
            return "no IPTV_CMD marker";
        case PacketError::NoStartByte:
            return "frame does not start with 74";
        case PacketError::BadHeaderSum:
            return "bad header checksum";
        case PacketError::LengthBeyondPacket:
            return "frame length beyond the packet";
        case PacketError::BadPayloadSum:
            return "bad payload checksum";
    }
    return "";
}

// Checks from the outside in and stops at the first error. The console's address and port are
// filled in once the marker fits, code and payload only on success.
DecodedRequest decodeRequest(std::span<const uint8_t> bytes) {
    DecodedRequest result;
    // The frame's payload length counts its checksum byte: at least one.
    if (bytes.size() < kEnvelopeSize + kFrameHeaderSize + 1) {
        result.error = PacketError::TooShort;
        return result;
    }
    if (std::memcmp(bytes.data(), kMarker, kMarkerSize) != 0) {
        result.error = PacketError::NoMarker;
        return result;
    }
    RequestPacket& packet = result.packet;
    std::copy_n(bytes.begin() + kMarkerSize, 4, packet.consoleIp.octets.begin());
    packet.replyPort = readBe16(&bytes[kMarkerSize + 4]);
    const std::span<const uint8_t> frame = bytes.subspan(kEnvelopeSize);
    if (frame[0] != kFrameStart) {
        result.error = PacketError::NoStartByte;
        return result;
    }
    if (checksum(frame.subspan(1, 4)) != frame[5]) {
        result.error = PacketError::BadHeaderSum;
        return result;
    }
    const size_t length = readBe16(&frame[3]);
    // A 3-byte payload has length 4, so the frame takes 6 + 4 = 10 bytes with the checksum in the
    // last. Length 0 must be refused before the subtraction below, which would wrap. Bytes after
    // the frame are ignored.
    if (length == 0 || kFrameHeaderSize + length > frame.size()) {
        result.error = PacketError::LengthBeyondPacket;
        return result;
    }
    const std::span<const uint8_t> payload = frame.subspan(kFrameHeaderSize, length - 1);
    if (checksum(payload) != frame[kFrameHeaderSize + length - 1]) {
        result.error = PacketError::BadPayloadSum;
        return result;
    }
    packet.code = readBe16(&frame[1]);
    packet.payload.assign(payload.begin(), payload.end());
    return result;
}

// Looks only at the length field, not at marker or checksums, so true does not mean the request is
// valid.
bool holdsWholeRequest(std::span<const uint8_t> bytes) {
    if (bytes.size() < kEnvelopeSize + kFrameHeaderSize) return false;
    const size_t length = readBe16(&bytes[kEnvelopeSize + 3]);
    return bytes.size() >= kEnvelopeSize + kFrameHeaderSize + length;
}

// Returns nothing when the frame cannot be encoded.
std::vector<uint8_t> encodeAnswer(const BoxState& box, const BoxAnswer& answer, const Ipv4& from) {
    std::vector<uint8_t> frame = encodeFrame(Message{answer.code, answer.payload});
    if (frame.empty()) return {};
    // Adding one always makes the sum wrong, since 255 wraps to 0.
    if (box.faults.badHeaderSum) frame[5] = static_cast<uint8_t>(frame[5] + 1);
    if (box.faults.badPayloadSum) frame.back() = static_cast<uint8_t>(frame.back() + 1);
    if (box.faults.noEnvelope) return frame;
    std::vector<uint8_t> out(kEnvelopeSize);
    std::memcpy(out.data(), kMarker, kMarkerSize);
    std::copy(from.octets.begin(), from.octets.end(), out.begin() + kMarkerSize);
    putBe16(&out[kMarkerSize + 4], kTcpPort);
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

}  // namespace orbel::boxsim
