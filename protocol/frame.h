#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/message.h"

namespace orbel {

// 8-bit wrap-around sum.
uint8_t checksum(std::span<const uint8_t> bytes);

// Frames a request: start byte 0x74, code, length, header sum, payload, payload sum. Empty
// when the payload is too long for the 16-bit length field (more than 65534 bytes).
std::vector<uint8_t> encodeFrame(const Message& message);

// Stale limit the console gives its parsers.
inline constexpr int kParserStaleLimit = 2000;

// One reply parser context: finds the marker 23 29 74, reads the header and the payload, and
// checks both sums. Bytes may come in any split; "need more bytes" is a normal outcome.
class ReplyParser {
public:
    // States of the context.
    enum class State {
        SeekMarker,   // looking for 23 29 74
        Header,       // reading the five header bytes
        CheckHeader,  // header complete, sum not yet checked
        Payload,      // reading the announced payload
        Done,         // a frame is complete
        Failed,       // a frame was rejected
    };

    // A parser seeking a marker; partial frames older than staleLimitMs are dropped.
    explicit ReplyParser(int32_t staleLimitMs = kParserStaleLimit);

    // Feeds received bytes. True when a frame was completed or rejected (reply holds the
    // outcome: the code, the payload, the status), false when more bytes are needed. consumed
    // (when given) receives how many of these bytes were used. elapsedMs is the time since the
    // previous bytes; at or past the stale limit a partial frame is dropped first.
    bool feed(std::span<const uint8_t> bytes, int32_t elapsedMs, Reply& reply,
              int32_t* consumed = nullptr);
    // Back to seeking a marker, dropping a partial frame.
    void reset();
    // Where the parser is; for tests and diagnostics.
    State state() const { return m_state; }

private:
    State m_state = State::SeekMarker;
    uint8_t m_header[5] = {};
    int m_headerCount = 0;
    int32_t m_code = 0;
    std::vector<uint8_t> m_payload;
    int32_t m_payloadSize = 0;
    int32_t m_staleLimit;
};

}  // namespace orbel
