#include "device/command_core.h"

#include <cstring>

#include "protocol/byte_order.h"
#include "net/diag.h"
#include "net/exchange.h"

namespace {

constexpr int32_t kMacSize = 6;
// Room for the largest fixed request: a MAC and a 32-byte name.
constexpr int32_t kFixedPayloadSize = 64;

int32_t valueOffset(ReplyLayout layout) { return layout == ReplyLayout::FromByte0 ? 0 : 1; }

}  // namespace

int exchangePayload(int code, CommandForm form, const uint8_t target[4], const uint8_t* payload,
                    int32_t length, OwnedReply& reply) {
    if (target == nullptr) return -1;
    const IptvMessage request{code, payload, length};
    if (form == CommandForm::Direct) return IptvExchange(target, &request, reply.get(), code + 1);
    return IptvExchangeOn(target, &request, reply.get(), code + 1, IPTV_UDP);
}

int exchangeCommand(const Command& command, const uint8_t target[4], const uint8_t* value,
                    const uint8_t* mac, OwnedReply& reply) {
    uint8_t payload[kFixedPayloadSize] = {};
    int32_t length = 0;
    if (command.form == CommandForm::Broadcast) {
        if (mac == nullptr) return -1;
        std::memcpy(payload, mac, kMacSize);
        length = kMacSize;
    }
    if (command.requestSize > 0) {
        if (value == nullptr || length + command.requestSize > kFixedPayloadSize) return -1;
        std::memcpy(payload + length, value, command.requestSize);
        length += command.requestSize;
    } else if (command.form == CommandForm::Direct) {
        length = 1;  // a direct request without values still carries one zero byte
    }
    return exchangePayload(command.code, command.form, target, payload, length, reply);
}

bool replyHolds(int code, const OwnedReply& reply, int32_t needed) {
    if (reply.length() >= needed) return true;
    IptvLog("reply %d too short: %d bytes, %d expected\n", code + 1, reply.length(), needed);
    return false;
}

ReplyValue locateValue(const Command& command, const OwnedReply& reply, const uint8_t** value) {
    if (!reply.hasPayload()) return ReplyValue::Absent;
    const int32_t offset = valueOffset(command.layout);
    if (!replyHolds(command.code, reply, offset + command.replySize)) return ReplyValue::Refused;
    if (command.layout == ReplyLayout::StatusFirst && reply.bytes()[0] != 0) {
        return ReplyValue::Refused;
    }
    *value = reply.bytes() + offset;
    return ReplyValue::Present;
}

int setBytes(const Command& command, const uint8_t target[4], const uint8_t* value,
             const uint8_t* mac) {
    OwnedReply reply;
    return exchangeCommand(command, target, value, mac, reply);
}

int setByte(const Command& command, const uint8_t target[4], int value, const uint8_t* mac) {
    const uint8_t field = lowByte(value);
    return setBytes(command, target, &field, mac);
}

int setFlag(const Command& command, const uint8_t target[4], int value, const uint8_t* mac) {
    const uint8_t field = flagByte(value);
    return setBytes(command, target, &field, mac);
}

int setU16(const Command& command, const uint8_t target[4], int value, const uint8_t* mac) {
    uint8_t field[2];
    putBe16(field, static_cast<uint32_t>(value));
    return setBytes(command, target, field, mac);
}

int setU32(const Command& command, const uint8_t target[4], uint32_t value, const uint8_t* mac) {
    uint8_t field[4];
    putBe32(field, value);
    return setBytes(command, target, field, mac);
}

int getBytes(const Command& command, const uint8_t target[4], uint8_t* out, const uint8_t* mac) {
    return readCommand(command, target, nullptr, mac,
                       [&](const uint8_t* v) { std::memcpy(out, v, command.replySize); });
}

int getByte(const Command& command, const uint8_t target[4], int* out, const uint8_t* mac) {
    return readCommand(command, target, nullptr, mac, [&](const uint8_t* v) { *out = v[0]; });
}

int getByteAsU16(const Command& command, const uint8_t target[4], uint16_t* out,
                 const uint8_t* mac) {
    return readCommand(command, target, nullptr, mac, [&](const uint8_t* v) { *out = v[0]; });
}

int getU16(const Command& command, const uint8_t target[4], uint16_t* out, const uint8_t* mac) {
    return readCommand(command, target, nullptr, mac,
                       [&](const uint8_t* v) { *out = readBe16(v); });
}

int getU32(const Command& command, const uint8_t target[4], uint32_t* out, const uint8_t* mac) {
    return readCommand(command, target, nullptr, mac,
                       [&](const uint8_t* v) { *out = readBe32(v); });
}
