// The variable-length pass-through block: a 4-byte big-endian length, then the bytes.
#include <vector>

#include "device/command_table.h"
#include "device/device_client.h"
#include "log/logger.h"
#include "protocol/byte_order.h"
#include "protocol/command_types.h"

namespace orbel {

namespace {

// The block a reply carries into value; the status of the whole reading.
DeviceStatus readBlock(const CommandContext& context, const Ipv4& box,
                       std::optional<std::vector<uint8_t>>& value) {
    Reply reply;
    const DeviceStatus status = exchangeCommand(context, cmd::kBlock, directTo(box), {}, reply);
    if (status != DeviceStatus::Ok) return status;
    const DeviceStatus held = valueHeld(context, cmd::kBlock.code, reply, 4);
    if (held != DeviceStatus::Ok) return held;
    const std::vector<uint8_t>& bytes = *reply.payload;
    const uint32_t announced = readBe32(bytes.data());
    // An announced length beyond the bytes that follow is a damaged reply, not a short block.
    if (announced > bytes.size() - 4) {
        context.log.warning("block reply announces %u bytes but carries %zu", announced,
                            bytes.size() - 4);
        return DeviceStatus::BadReply;
    }
    value.emplace(bytes.begin() + 4, bytes.begin() + 4 + announced);
    return DeviceStatus::Ok;
}

}  // namespace

Outcome DeviceClient::setBlock(const Ipv4& box, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return {DeviceStatus::Ok};
    // The request, length field included, must fit in one packet of the transport.
    if (bytes.size() > static_cast<size_t>(kMaxBlockSize)) {
        m_log.warning("block of %zu bytes refused: at most %d fit in one request", bytes.size(),
                      static_cast<int>(kMaxBlockSize));
        return {DeviceStatus::NotSent};
    }
    std::vector<uint8_t> payload(4 + bytes.size());
    putBe32(payload.data(), static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), payload.begin() + 4);
    const CommandContext command =
        context("set block of " + std::to_string(bytes.size()) + " bytes");
    Reply reply;
    const DeviceStatus status = exchangePayload(command, cmd::kSetBlockCode, CommandForm::Direct,
                                                box, payload, cmd::kSetterResending, reply);
    noteCommand(command, directTo(box), status, false);
    return {status};
}

Result<std::vector<uint8_t>> DeviceClient::block(const Ipv4& box) {
    const CommandContext command = context("read block");
    Result<std::vector<uint8_t>> result;
    result.status = readBlock(command, box, result.value);
    noteCommand(command, directTo(box), result.status, true);
    return result;
}

}  // namespace orbel
