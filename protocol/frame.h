#pragma once

#include <cstdint>

#include "protocol/message.h"

// An encoded frame; owned by the caller of IptvEncodeFrame until IptvFreeFrame.
struct IptvFrame {
    uint8_t* data;
    int32_t length;
};

// Parser states of one context.
enum IptvParseState : int {
    PARSE_SEEK_MARKER = 0,
    PARSE_HEADER = 1,
    PARSE_CHECK_HEADER = 2,
    PARSE_PAYLOAD = 3,
    PARSE_DONE = 4,
    PARSE_FAILED = 5,
};

// 8-bit wrap-around sum of count bytes.
uint8_t IptvChecksum(const uint8_t* bytes, int32_t count);

// Frames a request: 0 on success, 1 when no buffer could be obtained (out untouched).
int IptvEncodeFrame(const IptvMessage* message, IptvFrame* out);

// Releases the frame's buffer and empties the record.
void IptvFreeFrame(IptvFrame* frame);

// Clears both parser contexts and gives both the stale limit.
void IptvParserInit(int staleLimit);

// Returns one context to seeking a marker, dropping a partial frame.
void IptvParserReset(int transport);

// Feeds received bytes to the transport's context. Returns 1 when a frame was completed or
// rejected (reply holds the outcome), 0 when more bytes are needed; consumed tells how many
// of these bytes were used.
int IptvParseReply(int transport, const uint8_t* bytes, int32_t count, int32_t elapsed,
                   IptvReply* reply, int32_t* consumed);

// The state of a transport's context, for tests and diagnostics.
int IptvParserState(int transport);
