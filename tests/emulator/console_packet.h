#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/address.h"
#include "protocol/byte_order.h"
#include "protocol/frame.h"

namespace orbel::boxsim {

// A request as the console sends it, built from the protocol layer alone: the envelope
// ("IPTV_CMD", the console's address, the port it takes the reply on), then the frame.
inline std::vector<uint8_t> consolePacket(int code, const std::vector<uint8_t>& payload,
                                          const Ipv4& console, uint16_t replyPort) {
    const std::string marker = "IPTV_CMD";
    std::vector<uint8_t> packet(marker.size() + 6);
    std::copy(marker.begin(), marker.end(), packet.begin());
    std::copy(console.octets.begin(), console.octets.end(), packet.begin() + 8);
    putBe16(&packet[12], replyPort);
    const std::vector<uint8_t> frame = encodeFrame(Message{code, payload});
    packet.insert(packet.end(), frame.begin(), frame.end());
    return packet;
}

// The address an answer's envelope names (0.0.0.0 when the bytes are too short to hold one).
inline Ipv4 envelopeAddress(const std::vector<uint8_t>& answer) {
    Ipv4 ip;
    if (answer.size() >= 12) std::copy_n(answer.begin() + 8, 4, ip.octets.begin());
    return ip;
}

}  // namespace orbel::boxsim
