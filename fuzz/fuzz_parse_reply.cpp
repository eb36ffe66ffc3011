// Feeds arbitrary bytes to a reply parser, split into calls at positions taken from the input,
// with elapsed values past the stale limit or not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::span<const uint8_t> input(data + 1, size - 1);
    // A parser per input, so that every run starts from the same state.
    orbel::ReplyParser parser(orbel::kParserStaleLimit);
    const size_t step = 1 + (control >> 1);  // every call takes up to this many bytes
    const int32_t elapsed = (control & 0x80) ? orbel::kParserStaleLimit : 0;
    for (size_t offset = 0; offset < input.size(); offset += step) {
        std::span<const uint8_t> chunk =
            input.subspan(offset, std::min(step, input.size() - offset));
        while (!chunk.empty()) {
            orbel::Reply reply;
            int32_t consumed = -1;
            const bool done = parser.feed(chunk, elapsed, reply, &consumed);
            if (consumed < 0 || static_cast<size_t>(consumed) > chunk.size()) __builtin_trap();
            if (!done) {
                if (static_cast<size_t>(consumed) != chunk.size()) __builtin_trap();
                break;
            }
            if ((reply.status == orbel::ReplyStatus::Ok) != reply.payload.has_value())
                __builtin_trap();
            if (reply.payload) {
                volatile uint8_t sink = 0;
                for (uint8_t b : *reply.payload) sink = sink + b;
                (void)sink;
            }
            if (consumed == 0) break;
            chunk = chunk.subspan(static_cast<size_t>(consumed));
        }
    }
    return 0;
}
