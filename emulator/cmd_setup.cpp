// Common configuration and status: baud rate, streaming mode, the live link, HDCP and video
// lock readings, the pass-through values and the block.
#include <cstring>
#include <string>

#include "emulator/commands.h"
#include "protocol/byte_order.h"

namespace orbel::boxsim {
namespace {

// The value is four big-endian bytes; a shorter request leaves the rate as it was and gets no
// answer.
std::optional<BoxAnswer> setBaud(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 4,
                      [&box](const uint8_t* v) { box.settings.baud = readBe32(v); });
}

// A zero status byte comes before the big-endian rate: 115200 is sent as 0, 0, 1, 194, 0.
std::optional<BoxAnswer> getBaud(BoxState& box, const BoxRequest& request) {
    std::vector<uint8_t> p{0};
    appendBe32(p, box.settings.baud);
    return answerTo(request, p);
}

// The streaming mode comes back without a status byte.
std::optional<BoxAnswer> getStreaming(BoxState& box, const BoxRequest& request) {
    return answerTo(request, {box.settings.streaming});
}

// The member pointer is captured by value, so the handler outlives this call and works on
// whichever box it is given.
BoxHandler setValue(uint8_t (BoxSettings::*field)[16]) {
    return [field](BoxState& box, const BoxRequest& request) {
        return withValues(box, request, 16, [&box, field](const uint8_t* v) {
            std::memcpy(box.settings.*field, v, 16);
        });
    };
}

// size must not exceed 16, because the copy reads that many bytes from the array unchecked. The
// values go out with no status byte in front.
BoxHandler getValue(uint8_t (BoxSettings::*field)[16], size_t size) {
    return [field, size](BoxState& box, const BoxRequest& request) -> std::optional<BoxAnswer> {
        const uint8_t* v = box.settings.*field;
        return answerTo(request, std::vector<uint8_t>(v, v + size));
    };
}

// The block leads with its length; a request that carries less than it announces is ignored.
std::optional<BoxAnswer> setBlock(BoxState& box, const BoxRequest& request) {
    const std::vector<uint8_t>& p = request.payload;
    const size_t announced = p.size() >= 4 ? readBe32(p.data()) : 0;
    // The length test comes first because p.size() - 4 would wrap around for a shorter payload.
    // With 10 bytes, an announced 6 is accepted and 7 is refused.
    if (p.size() < 4 || announced > p.size() - 4) {
        box.notes.push_back("block announces " + std::to_string(announced) + " bytes, carries " +
                            std::to_string(p.size() < 4 ? 0 : p.size() - 4) + ": not answered");
        return std::nullopt;
    }
    // Bytes beyond the announced length are dropped, and an announced 0 empties the block and is
    // still acknowledged.
    box.settings.block.assign(p.begin() + 4, p.begin() + 4 + static_cast<long>(announced));
    return acknowledge(request);
}

// The reply has the layout setBlock accepts, length first; an empty block reads as four zero
// bytes.
std::optional<BoxAnswer> getBlock(BoxState& box, const BoxRequest& request) {
    std::vector<uint8_t> p;
    appendBe32(p, static_cast<uint32_t>(box.settings.block.size()));
    p.insert(p.end(), box.settings.block.begin(), box.settings.block.end());
    return answerTo(request, p);
}

}  // namespace

void registerSetupCommands(CommandTable& table) {
    table.add(7, setBaud);
    table.add(23, getBaud);
    table.add(47, byteSetter(&BoxSettings::streaming));
    table.add(49, getStreaming);
    // The live readings get readers only, so no request handled here can change them.
    table.add(13, byteReader(&BoxReadings::link));
    table.add(15, byteReader(&BoxReadings::hdcp));
    table.add(17, byteReader(&BoxReadings::videoLock));
    table.add(11, setValue(&BoxSettings::param11));
    table.add(41, getValue(&BoxSettings::param11, 12));
    table.add(43, setValue(&BoxSettings::param43));
    table.add(45, getValue(&BoxSettings::param43, 16));
    table.add(498, setBlock);
    table.add(500, getBlock);
}

}  // namespace orbel::boxsim
