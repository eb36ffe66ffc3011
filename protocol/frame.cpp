/*
 * Builds request frames and takes reply frames apart. encodeFrame lays out a whole request in one
 * buffer, while ReplyParser is a state machine that feed drives over whatever bytes arrive,
 * keeping its state, header and payload between calls. Both directions use the same 8-bit sum and
 * count the payload sum in the length field. A completed or rejected frame ends in reset, so a
 * caller with bytes left over feeds them again from consumed on.
 */
#include "protocol/frame.h"

#include <algorithm>

namespace orbel {

namespace {

constexpr uint8_t kStartByte = 0x74;
// The length field holds the payload size plus one for its sum, so 0xFFFE + 1 = 0xFFFF is the most
// its 16 bits can carry.
constexpr int32_t kMaxPayload = 0xFFFE;

}  // namespace

uint8_t checksum(std::span<const uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    return sum;
}

std::vector<uint8_t> encodeFrame(const Message& message) {
    if (message.payload.size() > static_cast<size_t>(kMaxPayload)) return {};
    const auto length = static_cast<uint32_t>(message.payload.size());
    // The length field counts the payload sum too.
    const uint32_t wireLength = length + 1;
    // Seven bytes surround the payload: start byte, two of code, two of length, header sum,
    // payload sum. A 3-byte payload makes a 10-byte frame whose length field says 4.
    std::vector<uint8_t> data(length + 7);
    data[0] = kStartByte;
    data[1] = static_cast<uint8_t>((message.code >> 8) & 0xFF);
    data[2] = static_cast<uint8_t>(message.code & 0xFF);
    data[3] = static_cast<uint8_t>((wireLength >> 8) & 0xFF);
    data[4] = static_cast<uint8_t>(wireLength & 0xFF);
    // The header sum covers code and length but not the start byte.
    data[5] = checksum(std::span<const uint8_t>(data).subspan(1, 4));
    std::copy(message.payload.begin(), message.payload.end(), data.begin() + 6);
    data[6 + length] = checksum(message.payload);
    return data;
}

ReplyParser::ReplyParser(int32_t staleLimitMs) : m_staleLimit(staleLimitMs) {}

// m_code and m_header may keep old values: both are written again before they are next read.
void ReplyParser::reset() {
    m_payload.clear();
    m_state = State::SeekMarker;
    m_headerCount = 0;
    m_payloadSize = 0;
}

bool ReplyParser::feed(std::span<const uint8_t> bytes, int32_t elapsedMs, Reply& reply,
                       int32_t* consumed) {
    int32_t ignored = 0;
    if (consumed == nullptr) consumed = &ignored;
    if (elapsedMs >= m_staleLimit) reset();

    // p: bytes used so far; r: bytes left, -1 once this call has nothing more to look at.
    int32_t p = 0;
    int32_t r = static_cast<int32_t>(bytes.size());
    for (;;) {
        // Only a negative r ends the call. At r == 0 the loop goes on, because CheckHeader, Done
        // and Failed need no further bytes and must still run when the last byte completed their
        // input.
        if (r < 0) {
            *consumed = p;
            return false;
        }
        switch (m_state) {
            case State::SeekMarker:
                // The marker 23 29 74 counts only within one call and after at least one byte.
                if (r > 0 && bytes[p] == kStartByte && p >= 3 && bytes[p - 2] == 0x23 &&
                    bytes[p - 1] == 0x29) {
                    m_state = State::Header;
                }
                if (r > 0) {
                    ++p;
                    --r;
                }
                if (r == 0) r = -1;
                break;
            case State::Header: {
                if (r == 0) {
                    r = -1;
                    break;
                }
                // Takes no more than the header lacks: with 3 bytes held and 10 left, t is min(10,
                // 2) = 2 and the other 8 stay for the payload.
                const int32_t t = std::min(r, 5 - m_headerCount);
                std::copy_n(bytes.begin() + p, t, m_header + m_headerCount);
                m_headerCount += t;
                p += t;
                r -= t;
                if (m_headerCount == 5) m_state = State::CheckHeader;
                break;
            }
            case State::CheckHeader:
                if (checksum(std::span<const uint8_t>(m_header, 4)) == m_header[4]) {
                    m_code = (m_header[0] << 8) | m_header[1];
                    m_payloadSize = (m_header[2] << 8) | m_header[3];
                    // An empty payload is announced as 1, its sum alone. Turning 0 away here also
                    // keeps n in the Payload state from becoming -1.
                    if (m_payloadSize != 0) {
                        m_payload.clear();
                        m_payload.reserve(static_cast<size_t>(m_payloadSize));
                        m_state = State::Payload;
                    } else {
                        // The code of a frame without even its payload sum is not reported.
                        reply.status = ReplyStatus::NoPayload;
                        m_state = State::Failed;
                    }
                } else {
                    reply.code = kCodeBadHeader;
                    reply.status = ReplyStatus::BadHeaderSum;
                    m_state = State::Failed;
                }
                break;
            case State::Payload: {
                if (r == 0) {
                    r = -1;
                    break;
                }
                const int32_t want = m_payloadSize - static_cast<int32_t>(m_payload.size());
                const int32_t t = std::min(r, want);
                m_payload.insert(m_payload.end(), bytes.begin() + p, bytes.begin() + p + t);
                p += t;
                r -= t;
                if (static_cast<int32_t>(m_payload.size()) == m_payloadSize) {
                    const int32_t n = m_payloadSize - 1;
                    if (checksum(std::span<const uint8_t>(m_payload).first(n)) == m_payload[n]) {
                        m_state = State::Done;
                    } else {
                        reply.status = ReplyStatus::BadPayloadSum;
                        m_state = State::Failed;
                    }
                }
                break;
            }
            case State::Done:
                m_payload.pop_back();  // the payload sum
                reply.code = m_code;
                reply.payload = std::move(m_payload);
                reply.status = ReplyStatus::Ok;
                *consumed = p;
                // Also clears m_payload, which was just moved from, before the next frame uses it.
                reset();
                return true;
            case State::Failed:
                // A payload left in reply from an earlier frame must not pass for this one's.
                reply.payload.reset();
                reset();
                *consumed = p;
                return true;
        }
    }
}

}  // namespace orbel
