// Codes 257 to 271: the transmitter's encoder settings and the receiver's display settings, and
// each kind's version texts. The same code means a different command to each kind of box.
#include <algorithm>
#include <cstring>

#include "device/command_table.h"
#include "device/device_client.h"
#include "device/texts.h"
#include "protocol/byte_order.h"

namespace orbel {

namespace {

// Layout of the code-259 reply: byte 5 holds the number of entries, which follow from byte 6 on,
// 128 bytes each. The last constant limits the entries kept after the first one.
constexpr size_t kParam259EntrySize = 128;
constexpr size_t kParam259FirstEntry = 6;
constexpr uint32_t kParam259MaxFurther = 4;
constexpr BoxKind kTx = BoxKind::Tx;
constexpr BoxKind kRx = BoxKind::Rx;

std::string ofClass(const char* words, int resolutionClass) {
    return std::string(words) + " of " + resolutionClassText(resolutionClass) + " sources";
}

// The transmitter's code-259 record from its reply into value; the status of the whole reading.
DeviceStatus readParam259(const CommandContext& context, const Ipv4& tx,
                          std::optional<Param259Record>& value) {
    Reply reply;
    DeviceStatus status = exchangeCommand(context, cmd::kTxParam259, directTo(tx), {}, reply);
    if (status != DeviceStatus::Ok) return status;
    const uint8_t* head = nullptr;
    // head points into the reply's payload, so reply has to stay alive until the copy below is
    // done.
    status = locateValue(context, cmd::kTxParam259, reply, &head);
    if (status != DeviceStatus::Ok) return status;
    Param259Record record{};
    std::memcpy(record.value, head, sizeof record.value);
    const std::vector<uint8_t>& bytes = *reply.payload;
    const uint32_t announced = bytes[5];
    // With no entries the head is still handed over, together with Refused: a caller can find a
    // value although the status is a failure. The record's entries and count are zero here.
    // Returning now also keeps announced - 1 below from wrapping round.
    if (announced == 0) {
        value = record;
        return DeviceStatus::Refused;
    }
    // Every announced entry must be there, although only the first five are kept.
    const size_t needed = kParam259FirstEntry + announced * kParam259EntrySize;
    // Three announced entries need 6 + 3 * 128 = 390 bytes. The count is one byte, so the sum is
    // at most 32646 and cannot overflow. On a short reply value stays unset.
    if (!replyHolds(context, cmd::kTxParam259.code, reply, needed)) return DeviceStatus::BadReply;
    const uint8_t* entry = bytes.data() + kParam259FirstEntry;
    // Nine announced entries give min(8, 4) = 4 further ones; three give 2.
    const uint32_t further = std::min(announced - 1, kParam259MaxFurther);
    std::memcpy(record.firstEntry, entry, kParam259EntrySize);
    for (uint32_t k = 0; k < further; ++k) {
        // k + 1 skips the first entry, which has its own field.
        std::memcpy(record.entries[k], entry + (k + 1) * kParam259EntrySize, kParam259EntrySize);
    }
    // count leaves out firstEntry: three announced entries are stored as count 2.
    record.count = further;
    value = record;
    return DeviceStatus::Ok;
}

}  // namespace

// The value is the class byte followed by the bitrate in two bytes, high byte first: 8000 Kbps is
// 0x1F40, sent as 1F 40. Rates above 65535 do not fit the field.
Outcome DeviceClient::setVideoBitrate(const Ipv4& tx, int resolutionClass, int kbps) {
    std::array<uint8_t, 3> value = {lowByte(resolutionClass)};
    putBe16(value.data() + 1, static_cast<uint32_t>(kbps));
    return sendValue(context(ofClass("set video bitrate", resolutionClass) + " to " +
                                 std::to_string(kbps) + " Kbps",
                             kTx),
                     cmd::kTxSetVideoBitrate, directTo(tx), value);
}

// The class goes out with the request because it selects which bitrate is read; the reply is the
// bitrate alone.
Result<uint16_t> DeviceClient::videoBitrate(const Ipv4& tx, int resolutionClass) {
    const std::array<uint8_t, 1> request = {lowByte(resolutionClass)};
    return readCommand<uint16_t>(context(ofClass("read video bitrate", resolutionClass), kTx),
                                 cmd::kTxVideoBitrate, directTo(tx), request, readBe16);
}

Outcome DeviceClient::setOutputPath(const Ipv4& tx, int path) {
    const std::array<uint8_t, 1> value = {lowByte(path)};
    return sendValue(context(std::string("set output path ") + outputPathText(path), kTx),
                     cmd::kTxSetOutputPath, directTo(tx), value);
}

Result<int> DeviceClient::outputPath(const Ipv4& tx) {
    return readByte(context("read output path", kTx), cmd::kTxOutputPath, directTo(tx));
}

// The order of the two bytes matters: source class first, then the target it is scaled to.
Outcome DeviceClient::setDownscale(const Ipv4& tx, int sourceClass, int targetClass) {
    const std::array<uint8_t, 2> value = {lowByte(sourceClass), lowByte(targetClass)};
    return sendValue(context(ofClass("set downscale", sourceClass) + " to " +
                                 downscaleText(sourceClass, targetClass),
                             kTx),
                     cmd::kTxSetDownscale, directTo(tx), value);
}

// Both bytes come back in the order of the reply, with no check that they are known classes.
Result<std::array<int, 2>> DeviceClient::downscale(const Ipv4& tx) {
    return readCommand<std::array<int, 2>>(context("read downscale", kTx), cmd::kTxDownscale,
                                           directTo(tx), {}, [](const uint8_t* v) {
                                               return std::array<int, 2>{v[0], v[1]};
                                           });
}

// The reply varies in length and a refused one may still carry a head, so this reader does the
// exchange through readParam259 instead of readCommand. It must therefore call noteCommand itself,
// after the status is final, so that failures are noted too.
Result<Param259Record> DeviceClient::txParam259(const Ipv4& tx) {
    const CommandContext command = context("read parameter 259", kTx);
    Result<Param259Record> result;
    result.status = readParam259(command, tx, result.value);
    noteCommand(command, directTo(tx), result.status, true);
    return result;
}

Outcome DeviceClient::setScreenMode(const Ipv4& rx, int on) {
    const std::array<uint8_t, 1> value = {flagByte(on)};
    return sendValue(context(std::string("set ") + screenModeText(on), kRx), cmd::kRxSetScreenMode,
                     directTo(rx), value);
}

// The byte is passed on as read; any nonzero value means on, so do not compare it with 1.
Result<int> DeviceClient::screenMode(const Ipv4& rx) {
    return readByte(context("read screen mode", kRx), cmd::kRxScreenMode, directTo(rx));
}

Outcome DeviceClient::setOsdMode(const Ipv4& rx, int mode) {
    const std::array<uint8_t, 1> value = {lowByte(mode)};
    return sendValue(context(std::string("set ") + osdModeText(mode), kRx), cmd::kRxSetOsdMode,
                     directTo(rx), value);
}

// The mode is returned unmapped, so it can be given back to setOsdMode to restore the screen.
Result<int> DeviceClient::osdMode(const Ipv4& rx) {
    return readByte(context("read on-screen display mode", kRx), cmd::kRxOsdMode, directTo(rx));
}

// The four bytes are taken in reply order: 10, 77, 1, 20 is 10.77.1.20.
Result<Ipv4> DeviceClient::txAddress(const Ipv4& rx) {
    return readCommand<Ipv4>(context("read address of the Tx shown", kRx), cmd::kRxTxAddress,
                             directTo(rx), {}, [](const uint8_t* v) {
                                 return Ipv4{{v[0], v[1], v[2], v[3]}};
                             });
}

// Shares code 259 with txParam259, but a receiver's reply is read as one byte, so the kind of box
// must be known before calling.
Result<int> DeviceClient::rxParam259(const Ipv4& rx) {
    return readByte(context("read parameter 259", kRx), cmd::kRxParam259, directTo(rx));
}

// kind must match the box, since it selects both the command and the reply layout. The vector's
// length is the chosen command's replySize, and the bytes are copied out of the reply without
// being split into texts.
Result<std::vector<uint8_t>> DeviceClient::versions(const Ipv4& box, BoxKind kind) {
    const Command& command = kind == BoxKind::Tx ? cmd::kTxVersions : cmd::kRxVersion;
    return readCommand<std::vector<uint8_t>>(
        context("read versions", kind), command, directTo(box), {},
        [&command](const uint8_t* v) { return std::vector<uint8_t>(v, v + command.replySize); });
}

}  // namespace orbel
