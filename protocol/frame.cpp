#include "protocol/frame.h"

#include <cstdlib>
#include <cstring>

namespace {

struct ReplyParser {
    int state = PARSE_SEEK_MARKER;
    uint8_t header[5] = {};
    int headerCount = 0;
    int32_t code = 0;
    uint8_t* payload = nullptr;
    int32_t payloadSize = 0;
    int32_t payloadCount = 0;
    int32_t staleLimit = 0;
};

ReplyParser g_parsers[2];

ReplyParser* contextOf(int transport) {
    return &g_parsers[transport == IPTV_TCP ? IPTV_TCP : IPTV_UDP];
}

void resetContext(ReplyParser* ctx) {
    std::free(ctx->payload);
    ctx->payload = nullptr;
    ctx->state = PARSE_SEEK_MARKER;
    ctx->headerCount = 0;
    ctx->payloadSize = 0;
    ctx->payloadCount = 0;
}

}  // namespace

void IptvFree(void* p) { std::free(p); }

uint8_t IptvChecksum(const uint8_t* bytes, int32_t count) {
    uint8_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}

int IptvEncodeFrame(const IptvMessage* message, IptvFrame* out) {
    if (message == nullptr || out == nullptr || message->length < 0 ||
        message->length > 0xFFFE || (message->length > 0 && message->payload == nullptr)) {
        return 1;
    }
    const int32_t total = message->length + 7;
    auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
    if (data == nullptr) return 1;
    const uint32_t wireLength = static_cast<uint32_t>(message->length) + 1;
    data[0] = 0x74;
    data[1] = static_cast<uint8_t>((message->code >> 8) & 0xFF);
    data[2] = static_cast<uint8_t>(message->code & 0xFF);
    data[3] = static_cast<uint8_t>((wireLength >> 8) & 0xFF);
    data[4] = static_cast<uint8_t>(wireLength & 0xFF);
    data[5] = IptvChecksum(data + 1, 4);
    if (message->length > 0) std::memcpy(data + 6, message->payload, static_cast<size_t>(message->length));
    data[6 + message->length] = IptvChecksum(message->payload, message->length);
    out->data = data;
    out->length = total;
    return 0;
}

void IptvFreeFrame(IptvFrame* frame) {
    if (frame == nullptr) return;
    std::free(frame->data);
    frame->data = nullptr;
    frame->length = 0;
}

void IptvParserInit(int staleLimit) {
    for (auto& ctx : g_parsers) {
        resetContext(&ctx);
        ctx.code = 0;
        std::memset(ctx.header, 0, sizeof ctx.header);
        ctx.staleLimit = staleLimit;
    }
}

void IptvParserReset(int transport) { resetContext(contextOf(transport)); }

int IptvParserState(int transport) { return contextOf(transport)->state; }

int IptvParseReply(int transport, const uint8_t* bytes, int32_t count, int32_t elapsed,
                   IptvReply* reply, int32_t* consumed) {
    ReplyParser* ctx = contextOf(transport);
    int32_t ignored = 0;
    if (consumed == nullptr) consumed = &ignored;
    if (elapsed >= ctx->staleLimit) resetContext(ctx);

    int32_t p = 0;
    int32_t r = count;
    if (bytes == nullptr && r > 0) r = 0;
    for (;;) {
        if (r < 0) {
            *consumed = p;
            return 0;
        }
        switch (ctx->state) {
            case PARSE_SEEK_MARKER:
                if (r > 0 && bytes[p] == 0x74 && p >= 3 && bytes[p - 2] == 0x23 &&
                    bytes[p - 1] == 0x29) {
                    ctx->state = PARSE_HEADER;
                }
                // An empty call has nothing to look at: treat it as exhausted.
                if (r > 0) {
                    ++p;
                    --r;
                }
                if (r == 0) r = -1;
                break;
            case PARSE_HEADER: {
                if (r == 0) {
                    r = -1;
                    break;
                }
                const int32_t t = r < 5 - ctx->headerCount ? r : 5 - ctx->headerCount;
                std::memcpy(ctx->header + ctx->headerCount, bytes + p, static_cast<size_t>(t));
                ctx->headerCount += t;
                p += t;
                r -= t;
                if (ctx->headerCount == 5) ctx->state = PARSE_CHECK_HEADER;
                break;
            }
            case PARSE_CHECK_HEADER:
                if (IptvChecksum(ctx->header, 4) == ctx->header[4]) {
                    ctx->code = (ctx->header[0] << 8) | ctx->header[1];
                    ctx->payloadSize = (ctx->header[2] << 8) | ctx->header[3];
                    if (ctx->payloadSize != 0) {
                        ctx->payload = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(ctx->payloadSize)));
                    }
                    if (ctx->payloadSize != 0 && ctx->payload != nullptr) {
                        ctx->payloadCount = 0;
                        ctx->state = PARSE_PAYLOAD;
                    } else {
                        reply->status = REPLY_NO_PAYLOAD;
                        ctx->state = PARSE_FAILED;
                    }
                } else {
                    reply->code = IPTV_CODE_BAD_HEADER;
                    reply->status = REPLY_BAD_HEADER_SUM;
                    ctx->state = PARSE_FAILED;
                }
                break;
            case PARSE_PAYLOAD: {
                if (r == 0) {
                    r = -1;
                    break;
                }
                const int32_t want = ctx->payloadSize - ctx->payloadCount;
                const int32_t t = r < want ? r : want;
                std::memcpy(ctx->payload + ctx->payloadCount, bytes + p, static_cast<size_t>(t));
                ctx->payloadCount += t;
                p += t;
                r -= t;
                if (ctx->payloadCount == ctx->payloadSize) {
                    const int32_t n = ctx->payloadSize - 1;
                    if (IptvChecksum(ctx->payload, n) == ctx->payload[n]) {
                        ctx->state = PARSE_DONE;
                    } else {
                        reply->status = REPLY_BAD_PAYLOAD_SUM;
                        ctx->state = PARSE_FAILED;
                    }
                }
                break;
            }
            case PARSE_DONE:
                reply->code = ctx->code;
                reply->payload = ctx->payload;
                reply->length = ctx->payloadSize - 1;
                reply->status = REPLY_OK;
                ctx->payload = nullptr;
                *consumed = p;
                resetContext(ctx);
                return 1;
            case PARSE_FAILED:
                reply->payload = nullptr;
                reply->length = 0;
                resetContext(ctx);
                *consumed = p;
                return 1;
            default:
                ++p;
                --r;
                break;
        }
    }
}
