/*
 * Carries one device command from its value bytes to a status or a decoded value. The command's
 * table entry steers each step: exchangeCommand lays out the payload, exchangePayload picks the
 * channel and runs the exchange, and locateValue finds the value in the reply. sendValue and the
 * readers chain these steps and note the end in the journal, whether it succeeded or not. Nothing
 * is kept between calls; what a step needs comes in the context.
 */
#include "device/command_core.h"

#include "device/command_table.h"
#include "log/logger.h"
#include "protocol/byte_order.h"

namespace orbel {

namespace {

constexpr size_t kMacSize = 6;
// Room for the largest fixed request: a MAC and a 32-byte name.
constexpr size_t kFixedPayloadSize = 64;

size_t valueOffset(ReplyLayout layout) { return layout == ReplyLayout::FromByte0 ? 0 : 1; }

// Reserved and BadHeader become BadReply, not NoReply: something arrived but cannot be used.
// NotSent leaves the switch and is returned at the end.
DeviceStatus statusOf(ExchangeStatus status) {
    switch (status) {
        case ExchangeStatus::Ok:
            return DeviceStatus::Ok;
        case ExchangeStatus::NoReply:
            return DeviceStatus::NoReply;
        case ExchangeStatus::Reserved:
        case ExchangeStatus::BadHeader:
            return DeviceStatus::BadReply;
        case ExchangeStatus::UnknownBox:
            return DeviceStatus::UnknownBox;
        case ExchangeStatus::NotSent:
            break;
    }
    return DeviceStatus::NotSent;
}

// A missing payload and an empty one both count as 0 bytes, so callers need not tell them apart.
size_t payloadSize(const Reply& reply) { return reply.payload ? reply.payload->size() : 0; }

}  // namespace

// The MAC travels along because the broadcast target alone does not say which box is meant;
// exchangeCommand writes it into the payload.
Destination destinationOf(const BoxAddress& box) {
    if (const Mac* mac = std::get_if<Mac>(&box)) return {kBroadcastTarget, *mac};
    return directTo(std::get<Ipv4>(box));
}

DeviceStatus exchangePayload(CommandContext context, int code, CommandForm form, const Ipv4& target,
                             std::span<const uint8_t> payload, const Resending& resending,
                             Reply& reply, std::vector<Reply>* later) {
    const Message request{code, payload};
    const Channel channel = form == CommandForm::Direct ? Channel::Tcp : Channel::Udp;
    // Replies are paired by code: request 19 waits for 20.
    return statusOf(context.exchanger.exchangeResending(target, channel, request, code + 1,
                                                        resending, reply, later));
}

DeviceStatus exchangeCommand(CommandContext context, const Command& command, const Destination& to,
                             std::span<const uint8_t> value, Reply& reply) {
    // Zero-filled on purpose: the single byte of a direct request without values is taken from
    // here.
    std::array<uint8_t, kFixedPayloadSize> payload{};
    size_t length = 0;
    if (command.form == CommandForm::Broadcast) {
        if (!to.mac) return DeviceStatus::NotSent;
        std::copy(to.mac->bytes.begin(), to.mac->bytes.end(), payload.begin());
        length = kMacSize;
    }
    if (command.requestSize > 0) {
        // The size must match exactly, as the box gets no length from this step. The second test
        // keeps the copy inside the buffer; a MAC and a 32-byte name take 38 of its 64 bytes.
        if (value.size() != command.requestSize || length + value.size() > payload.size()) {
            return DeviceStatus::NotSent;
        }
        std::copy(value.begin(), value.end(), payload.begin() + static_cast<ptrdiff_t>(length));
        length += value.size();
    } else if (command.form == CommandForm::Direct) {
        length = 1;  // a direct request without values still carries one zero byte
    }
    return exchangePayload(context, command.code, command.form, to.address,
                           std::span(payload.data(), length), cmd::resendingOf(command), reply);
}

bool replyHolds(CommandContext context, int code, const Reply& reply, size_t needed) {
    const size_t size = payloadSize(reply);
    // Extra bytes are accepted; only a shorter reply is reported.
    if (size >= needed) return true;
    context.log.warning("reply %d too short: %zu bytes, %zu expected", code + 1, size, needed);
    return false;
}

DeviceStatus valueHeld(CommandContext context, int code, const Reply& reply, size_t needed) {
    // Tested before the length, so an empty reply is not logged as too short.
    if (payloadSize(reply) == 0) return DeviceStatus::NoValue;
    return replyHolds(context, code, reply, needed) ? DeviceStatus::Ok : DeviceStatus::BadReply;
}

DeviceStatus locateValue(CommandContext context, const Command& command, const Reply& reply,
                         const uint8_t** value) {
    *value = nullptr;
    const size_t offset = valueOffset(command.layout);
    // The skipped byte counts too: a 12-byte value behind a status byte needs a payload of 13.
    const DeviceStatus held = valueHeld(context, command.code, reply, offset + command.replySize);
    if (held != DeviceStatus::Ok) return held;
    // Ok from valueHeld means the payload exists and is not empty, so both this dereference and
    // bytes[0] are in range. The pointer handed out points into the reply, which must outlive its
    // use; readCommand decodes while its reply is still in scope.
    const std::vector<uint8_t>& bytes = *reply.payload;
    if (command.layout == ReplyLayout::StatusFirst && bytes[0] != 0) return DeviceStatus::Refused;
    *value = bytes.data() + offset;
    return DeviceStatus::Ok;
}

void noteCommand(const CommandContext& context, const Destination& to, DeviceStatus status,
                 bool reading) {
    const CommandNote& note = context.note;
    if (note.sink == nullptr) return;
    JournalEntry entry;
    // The time of sending, not of this call, which comes after any waiting and resending.
    entry.time = note.sent;
    // The MAC goes first, since in the broadcast form the address is the shared target and would
    // not identify the box.
    entry.addressed = to.mac ? BoxAddress{*to.mac} : BoxAddress{to.address};
    entry.kind = note.kind;
    entry.command = note.words;
    entry.result = journalResultText(status, reading);
    // Only Ok succeeds; a NoValue reading is recorded as failed although the box answered.
    entry.succeeded = status == DeviceStatus::Ok;
    entry.reading = reading;
    note.sink->record(std::move(entry));
}

// The reply's content is dropped: for a setter, the status of the exchange is the whole result.
Outcome sendValue(CommandContext context, const Command& command, const Destination& to,
                  std::span<const uint8_t> value) {
    Reply reply;
    const DeviceStatus status = exchangeCommand(context, command, to, value, reply);
    noteCommand(context, to, status, false);
    return {status};
}

Result<int> readByte(CommandContext context, const Command& command, const Destination& to) {
    return readCommand<int>(context, command, to, {}, [](const uint8_t* v) { return int{v[0]}; });
}

// The decoder gets a bare pointer, and only replySize bytes behind it were checked, so the table
// entry must promise at least 2.
Result<uint16_t> readU16(CommandContext context, const Command& command, const Destination& to) {
    return readCommand<uint16_t>(context, command, to, {}, readBe16);
}

// Likewise needs a replySize of 4 or more; kBaudRate, whose value starts at byte 1, thus needs a
// 5-byte payload.
Result<uint32_t> readU32(CommandContext context, const Command& command, const Destination& to) {
    return readCommand<uint32_t>(context, command, to, {}, readBe32);
}

}  // namespace orbel
