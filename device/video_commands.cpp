// Codes 257 to 271: the transmitter's encoder settings and the receiver's display settings.
// The same code means a different command to each kind of box.
#include <algorithm>
#include <cstring>

#include "protocol/byte_order.h"
#include "device/command_table.h"
#include "device/rx_commands.h"
#include "device/tx_commands.h"

namespace {

constexpr int32_t kParam259EntrySize = 128;
constexpr int32_t kParam259FirstEntry = 6;
// Counts the entries kept beyond the first, which has its own place in the record; together that
// makes five.
constexpr uint32_t kParam259MaxFurther = 4;

}  // namespace

int IptvTxTcpSetVideoBitrate(const uint8_t address[4], int resolutionClass, int kbps) {
    // Byte 0 is the class and bytes 1 and 2 the bitrate, high byte first: 5000 Kbps travels as
    // 0x13 0x88.
    uint8_t value[3] = {lowByte(resolutionClass)};
    putBe16(value + 1, static_cast<uint32_t>(kbps));
    return setBytes(cmd::kTxSetVideoBitrate, address, value);
}

int IptvTxTcpGetVideoBitrate(const uint8_t address[4], int resolutionClass, uint16_t* kbps) {
    // The class goes out as the request's payload, since the box holds one bitrate per class; the
    // value read back starts with the bitrate itself.
    const uint8_t request = lowByte(resolutionClass);
    return readCommand(cmd::kTxGetVideoBitrate, address, &request, nullptr,
                       [&](const uint8_t* v) { *kbps = readBe16(v); });
}

int IptvTxTcpSetOutputPath(const uint8_t address[4], int path) {
    return setByte(cmd::kTxSetOutputPath, address, path);
}

int IptvTxTcpGetOutputPath(const uint8_t address[4], int* path) {
    return getByte(cmd::kTxGetOutputPath, address, path);
}

int IptvTxTcpSetDownscale(const uint8_t address[4], int sourceClass, int targetClass) {
    // The order is source, then target: Full HD down to SD is 0, 2. downscaleProblem holds the
    // rule for which pairs make sense.
    const uint8_t value[2] = {lowByte(sourceClass), lowByte(targetClass)};
    return setBytes(cmd::kTxSetDownscale, address, value);
}

int IptvTxTcpGetDownscale(const uint8_t address[4], int targets[2]) {
    return readCommand(cmd::kTxGetDownscale, address, nullptr, nullptr, [&](const uint8_t* v) {
        targets[0] = v[0];
        targets[1] = v[1];
    });
}

int IptvTxTcpGetParam259(const uint8_t address[4], Param259Record* record) {
    // value and entry below point into this reply's buffer, so it has to live until the last copy
    // is done.
    OwnedReply reply;
    if (exchangeCommand(cmd::kTxGetParam259, address, nullptr, nullptr, reply) != 0) return -1;
    const uint8_t* value = nullptr;
    const ReplyValue found = locateValue(cmd::kTxGetParam259, reply, &value);
    // A reply without a value counts as success but leaves the record untouched, so a caller
    // should initialise the record before the call.
    if (found != ReplyValue::Present) return found == ReplyValue::Absent ? 0 : -1;
    const uint32_t announced = reply.bytes()[5];
    // Byte 5 holds the number of entries that follow. Leaving at zero also keeps announced - 1
    // below from wrapping to a huge unsigned number.
    if (announced == 0) {
        std::memcpy(record->value, value, sizeof record->value);
        return -1;
    }
    // Every announced entry must be there, although only the first five are kept.
    const int32_t needed =
        kParam259FirstEntry + static_cast<int32_t>(announced) * kParam259EntrySize;
    // Three announced entries need 6 + 3 * 128 = 390 bytes. The test precedes the copies, so a
    // reply that is too short changes nothing in the record.
    if (!replyHolds(cmd::kTxGetParam259.code, reply, needed)) return -1;
    const uint8_t* entry = reply.bytes() + kParam259FirstEntry;
    // One announced entry gives 0 further ones, and seven give min(6, 4) = 4.
    const uint32_t further = std::min(announced - 1, kParam259MaxFurther);
    std::memcpy(record->value, value, sizeof record->value);
    std::memcpy(record->firstEntry, entry, kParam259EntrySize);
    for (uint32_t k = 0; k < further; ++k) {
        // The + 1 skips the first entry, already copied: k = 0 reads from 128 bytes past entry.
        // Slots from further onwards keep what the caller had in them.
        std::memcpy(record->entries[k], entry + (k + 1) * kParam259EntrySize, kParam259EntrySize);
    }
    // Leaves out firstEntry, so three announced entries give a count of 2.
    record->count = further;
    return 0;
}

int IptvRxTcpSetScreenMode(const uint8_t address[4], int on) {
    return setFlag(cmd::kRxSetScreenMode, address, on);
}

int IptvRxTcpGetScreenMode(const uint8_t address[4], int* mode) {
    return getByte(cmd::kRxGetScreenMode, address, mode);
}

// Takes a whole byte rather than a flag like the screen mode, because there are three modes, 0 to
// 2.
int IptvRxTcpSetOsdMode(const uint8_t address[4], int mode) {
    return setByte(cmd::kRxSetOsdMode, address, mode);
}

int IptvRxTcpGetOsdMode(const uint8_t address[4], int* mode) {
    return getByte(cmd::kRxGetOsdMode, address, mode);
}

// txAddress is a plain pointer here despite its [4], so the caller must supply room for all four
// bytes.
int IptvRxTcpGetTxIpAddress(const uint8_t address[4], uint8_t txAddress[4]) {
    return getBytes(cmd::kRxGetTxIpAddress, address, txAddress);
}

// The receiver's value is a single byte, so none of the entry handling of IptvTxTcpGetParam259
// applies.
int IptvRxTcpGetParam259(const uint8_t address[4], int* value) {
    return getByte(cmd::kRxGetParam259, address, value);
}
