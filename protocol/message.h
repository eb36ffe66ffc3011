#pragma once

#include <cstdint>

// Transport selector used by every operation of the network core.
enum IptvTransport : int {
    IPTV_UDP = 0,
    IPTV_TCP = 1,
};

// A request to encode: command code (low 16 bits go on the wire), payload (not owned), length.
struct IptvMessage {
    int32_t code;
    const uint8_t* payload;
    int32_t length;
};

// Reply status values set by the parser.
enum IptvReplyStatus : uint8_t {
    REPLY_OK = 0,
    REPLY_NO_PAYLOAD = 1,
    REPLY_BAD_HEADER_SUM = 2,
    REPLY_BAD_PAYLOAD_SUM = 3,
};

// A parsed reply. The payload (without its checksum byte) belongs to whoever holds the reply
// after a successful parse and is released with IptvFree.
struct IptvReply {
    int32_t code;
    uint8_t* payload;
    int32_t length;
    uint8_t status;
};

// Reply-code markers.
constexpr int32_t IPTV_CODE_NO_REPLY = 0xFFFD;
constexpr int32_t IPTV_CODE_RESERVED = 0xFFFE;
constexpr int32_t IPTV_CODE_BAD_HEADER = 0xFFFF;

// Releases a buffer handed out by the protocol module (reply payloads, read blocks).
void IptvFree(void* p);
