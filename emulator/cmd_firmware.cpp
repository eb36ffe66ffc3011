// Firmware upload: chunks are checked one by one (type, size, offset, length) and answered with
// 0 or an error status; once the whole image is in, the box reports state 1 while it writes,
// then 2, or 3 when it is told to fail. A box may be told to answer the first chunk late and to
// refuse one chunk.
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "emulator/commands.h"
#include "protocol/byte_order.h"

namespace orbel::boxsim {
namespace {

constexpr size_t kHeader = 13;
constexpr uint32_t kMaxChunk = 8192;
constexpr uint8_t kBadType = 240;
constexpr uint8_t kBadSize = 241;
constexpr uint8_t kBadPosition = 242;
constexpr uint8_t kBadLength = 243;
constexpr uint8_t kNoMemory = 255;
constexpr uint64_t kFnvBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// An answer held back until the erase under way has ended, after the answers queued before it.
BoxAnswer afterErasing(const UpgradeSession& s, const BoxRequest& request, BoxAnswer answer) {
    if (request.now < s.busyUntil) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(s.busyUntil - request.now);
        answer.delayMs = static_cast<int>(wait.count()) + 1;
    }
    return answer;
}

bool typeFits(const BoxState& box, uint8_t type) {
    return box.kind == BoxKind::Tx ? (type == 1 || type == 2) : type == 0;
}

std::optional<BoxAnswer> chunk(BoxState& box, const BoxRequest& request) {
    UpgradeSession& s = box.upgrade;
    auto reject = [&](uint8_t status, const std::string& why) {
        box.notes.push_back("firmware chunk refused with " + std::to_string(status) + ": " + why);
        s = UpgradeSession{};
        return answerTo(request, {status});
    };
    if (box.faults.statusByte != 0) return reject(box.faults.statusByte, "status fault");
    const std::vector<uint8_t>& p = request.payload;
    if (p.size() < kHeader) return reject(kBadLength, "no whole chunk header");
    const uint8_t type = p[0];
    const uint32_t size = readBe32(&p[1]);
    const uint32_t offset = readBe32(&p[5]);
    const uint32_t length = readBe32(&p[9]);
    // The console sends a chunk again when its acknowledgement was lost: acknowledge it again.
    const bool again = s.type == type && s.size == size && s.lastLength == length &&
                       s.lastOffset == offset && s.lastLength != 0 && s.state <= 1 &&
                       p.size() == kHeader + length;
    if (again) return afterErasing(s, request, acknowledge(request));

    if (!typeFits(box, type)) return reject(kBadType, "type " + std::to_string(type));
    if (size == 0 || size > box.behaviour.maxImage)
        return reject(kBadSize, "image size " + std::to_string(size));
    if (offset == 0) {
        if (box.behaviour.memory != 0 && size > box.behaviour.memory)
            return reject(kNoMemory, "no memory for " + std::to_string(size) + " bytes");
        s = UpgradeSession{};
        s.type = type;
        s.size = size;
        s.hash = kFnvBasis;
    } else if (s.type < 0 || s.state != 0) {
        return reject(kBadPosition, "offset " + std::to_string(offset) + " with no upload");
    } else if (type != s.type) {
        return reject(kBadType, "type changed to " + std::to_string(type));
    } else if (size != s.size) {
        return reject(kBadSize, "image size changed to " + std::to_string(size));
    } else if (offset != s.next) {
        return reject(kBadPosition,
                      "offset " + std::to_string(offset) + ", expected " + std::to_string(s.next));
    }
    if (length == 0 || length > kMaxChunk || p.size() != kHeader + length ||
        uint64_t{offset} + length > size) {
        return reject(kBadLength, "length " + std::to_string(length) + " with " +
                                      std::to_string(p.size() - kHeader) + " bytes");
    }
    const BoxBehaviour& b = box.behaviour;
    const bool last = uint64_t{offset} + length == size;
    if (b.refusedChunk == static_cast<int>(offset / kMaxChunk) ||
        (b.refusedChunk == kLastChunk && last)) {
        return reject(b.refusedChunkStatus, "chunk at " + std::to_string(offset) + " refused");
    }
    for (size_t i = kHeader; i < p.size(); ++i) s.hash = (s.hash ^ p[i]) * kFnvPrime;
    s.lastOffset = offset;
    s.lastLength = length;
    s.next = offset + length;
    if (s.next == size) {
        s.state = 1;
        s.writtenAt = request.now + std::chrono::milliseconds(box.behaviour.upgradeMs);
        char text[128];
        std::snprintf(text, sizeof text, "firmware image type %d size %u fnv1a %016" PRIx64, type,
                      size, s.hash);
        box.notes.push_back(text);
    }
    // The box erases its flash before it writes the first chunk, and answers nothing meanwhile.
    if (offset == 0) s.busyUntil = request.now + std::chrono::milliseconds(b.firstChunkDelayMs);
    return afterErasing(s, request, acknowledge(request));
}

std::optional<BoxAnswer> upgradeState(BoxState& box, const BoxRequest& request) {
    UpgradeSession& s = box.upgrade;
    if (s.state == 1 && request.now >= s.writtenAt) {
        s.state = box.behaviour.upgradeFails ? 3 : 2;
        box.notes.push_back("upgrade finished with state " + std::to_string(s.state));
    }
    return answerTo(request, {static_cast<uint8_t>(s.state)});
}

}  // namespace

void registerFirmwareCommands(CommandTable& table) {
    table.add(37, chunk);
    table.add(39, upgradeState);
}

}  // namespace orbel::boxsim
