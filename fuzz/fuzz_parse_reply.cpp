// Feeds arbitrary bytes to the reply parser, split into calls at positions taken from the input,
// alternating contexts and elapsed values.
#include <cstddef>
#include <cstdint>

#include "protocol/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = false;
    if (!initialised) {
        IptvParserInit(2000);
        initialised = true;
    }
    if (size < 1) return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    const int transport = (control & 1) ? IPTV_TCP : IPTV_UDP;
    const size_t step = 1 + (control >> 1);  // every call takes up to this many bytes
    size_t offset = 0;
    while (offset < size) {
        const size_t n = size - offset < step ? size - offset : step;
        const int32_t elapsed = (control & 0x80) ? 2000 : 0;
        int32_t remainingCount = static_cast<int32_t>(n);
        const uint8_t* chunk = data + offset;
        while (remainingCount > 0) {
            IptvReply reply{};
            int32_t consumed = 0;
            const int done = IptvParseReply(transport, chunk, remainingCount, elapsed, &reply, &consumed);
            if (consumed < 0 || consumed > remainingCount) __builtin_trap();
            if (done == 1) {
                if (reply.status == REPLY_OK && reply.payload == nullptr) __builtin_trap();
                if (reply.payload != nullptr) {
                    volatile uint8_t sink = 0;
                    for (int32_t i = 0; i < reply.length; ++i) sink = sink + reply.payload[i];
                    (void)sink;
                }
                IptvFree(reply.payload);
                chunk += consumed;
                remainingCount -= consumed;
            } else {
                break;
            }
            if (consumed == 0) break;
        }
        offset += n;
    }
    IptvParserReset(transport);
    return 0;
}
