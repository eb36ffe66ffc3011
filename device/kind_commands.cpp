// Codes 257 to 271: the transmitter's encoder settings and the receiver's display settings, and
// each kind's version texts. The same code means a different command to each kind of box.
#include <algorithm>
#include <cstring>

#include "device/command_table.h"
#include "device/device_client.h"
#include "protocol/byte_order.h"

namespace orbel {

namespace {

constexpr size_t kParam259EntrySize = 128;
constexpr size_t kParam259FirstEntry = 6;
constexpr uint32_t kParam259MaxFurther = 4;

}  // namespace

Outcome DeviceClient::setVideoBitrate(const Ipv4& tx, int resolutionClass, int kbps) {
    std::array<uint8_t, 3> value = {lowByte(resolutionClass)};
    putBe16(value.data() + 1, static_cast<uint32_t>(kbps));
    return sendValue(context(), cmd::kTxSetVideoBitrate, directTo(tx), value);
}

Result<uint16_t> DeviceClient::videoBitrate(const Ipv4& tx, int resolutionClass) {
    const std::array<uint8_t, 1> request = {lowByte(resolutionClass)};
    return readCommand<uint16_t>(context(), cmd::kTxVideoBitrate, directTo(tx), request, readBe16);
}

Outcome DeviceClient::setOutputPath(const Ipv4& tx, int path) {
    const std::array<uint8_t, 1> value = {lowByte(path)};
    return sendValue(context(), cmd::kTxSetOutputPath, directTo(tx), value);
}

Result<int> DeviceClient::outputPath(const Ipv4& tx) {
    return readByte(context(), cmd::kTxOutputPath, directTo(tx));
}

Outcome DeviceClient::setDownscale(const Ipv4& tx, int sourceClass, int targetClass) {
    const std::array<uint8_t, 2> value = {lowByte(sourceClass), lowByte(targetClass)};
    return sendValue(context(), cmd::kTxSetDownscale, directTo(tx), value);
}

Result<std::array<int, 2>> DeviceClient::downscale(const Ipv4& tx) {
    return readCommand<std::array<int, 2>>(context(), cmd::kTxDownscale, directTo(tx), {},
                                           [](const uint8_t* v) {
                                               return std::array<int, 2>{v[0], v[1]};
                                           });
}

Result<Param259Record> DeviceClient::txParam259(const Ipv4& tx) {
    Result<Param259Record> result;
    Reply reply;
    result.status = exchangeCommand(context(), cmd::kTxParam259, directTo(tx), {}, reply);
    if (result.status != DeviceStatus::Ok) return result;
    const uint8_t* value = nullptr;
    result.status = locateValue(context(), cmd::kTxParam259, reply, &value);
    if (result.status != DeviceStatus::Ok || value == nullptr) return result;
    Param259Record record{};
    std::memcpy(record.value, value, sizeof record.value);
    const std::vector<uint8_t>& bytes = *reply.payload;
    const uint32_t announced = bytes[5];
    if (announced == 0) {
        result.status = DeviceStatus::Refused;
        result.value = record;
        return result;
    }
    // Every announced entry must be there, although only the first five are kept.
    const size_t needed = kParam259FirstEntry + announced * kParam259EntrySize;
    if (!replyHolds(context(), cmd::kTxParam259.code, reply, needed)) {
        result.status = DeviceStatus::BadReply;
        return result;
    }
    const uint8_t* entry = bytes.data() + kParam259FirstEntry;
    const uint32_t further = std::min(announced - 1, kParam259MaxFurther);
    std::memcpy(record.firstEntry, entry, kParam259EntrySize);
    for (uint32_t k = 0; k < further; ++k) {
        std::memcpy(record.entries[k], entry + (k + 1) * kParam259EntrySize, kParam259EntrySize);
    }
    record.count = further;
    result.value = record;
    return result;
}

Outcome DeviceClient::setScreenMode(const Ipv4& rx, int on) {
    const std::array<uint8_t, 1> value = {flagByte(on)};
    return sendValue(context(), cmd::kRxSetScreenMode, directTo(rx), value);
}

Result<int> DeviceClient::screenMode(const Ipv4& rx) {
    return readByte(context(), cmd::kRxScreenMode, directTo(rx));
}

Outcome DeviceClient::setOsdMode(const Ipv4& rx, int mode) {
    const std::array<uint8_t, 1> value = {lowByte(mode)};
    return sendValue(context(), cmd::kRxSetOsdMode, directTo(rx), value);
}

Result<int> DeviceClient::osdMode(const Ipv4& rx) {
    return readByte(context(), cmd::kRxOsdMode, directTo(rx));
}

Result<Ipv4> DeviceClient::txAddress(const Ipv4& rx) {
    return readCommand<Ipv4>(context(), cmd::kRxTxAddress, directTo(rx), {}, [](const uint8_t* v) {
        return Ipv4{{v[0], v[1], v[2], v[3]}};
    });
}

Result<int> DeviceClient::rxParam259(const Ipv4& rx) {
    return readByte(context(), cmd::kRxParam259, directTo(rx));
}

Result<std::vector<uint8_t>> DeviceClient::versions(const Ipv4& box, BoxKind kind) {
    const Command& command = kind == BoxKind::Tx ? cmd::kTxVersions : cmd::kRxVersion;
    return readCommand<std::vector<uint8_t>>(
        context(), command, directTo(box), {},
        [&command](const uint8_t* v) { return std::vector<uint8_t>(v, v + command.replySize); });
}

}  // namespace orbel
