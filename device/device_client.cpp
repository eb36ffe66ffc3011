// The operations whose bytes are the same for both kinds of box: identity, network
// configuration, status, the fixed-size pass-through values and the restarts.
#include "device/device_client.h"

#include <cstring>

#include "device/command_table.h"
#include "device/texts.h"
#include "protocol/byte_order.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// One byte carries the value, so callers keep it within 0 to 255. The array is a temporary that
// lives until the whole sendValue call has finished.
std::array<uint8_t, 1> byteField(int value) { return {lowByte(value)}; }
std::array<uint8_t, 1> flagField(int value) { return {flagByte(value)}; }

// Wide enough to take both the int ids and a uint32_t baud rate without turning a large one
// negative: "set group id" and 7 give "set group id 7".
std::string numbered(const char* words, long long value) {
    return std::string(words) + " " + std::to_string(value);
}

// High byte first: 258 becomes the bytes 1, 2. The array starts uninitialised because putBe16
// fills both of its bytes.
std::array<uint8_t, 2> u16Field(int value) {
    std::array<uint8_t, 2> field;
    putBe16(field.data(), static_cast<uint32_t>(value));
    return field;
}

}  // namespace

// Both are kept as references, so the exchanger and the logger must outlive this client and every
// copy that unjournaled() makes of it.
DeviceClient::DeviceClient(Exchanger& exchanger, Logger& log)
    : m_exchanger(exchanger), m_log(log) {}

// Replaces the sink as a whole, without a lock. Notes of running commands point at this same
// member, which is why it must not change while operations run.
void DeviceClient::setJournal(CommandJournal* journal, const DeviceRegistry* boxes) {
    m_journal = {journal, boxes, &m_log};
}

// The copy shares the exchanger and the logger with this client, and only its own sink is cleared,
// so this client goes on reporting.
DeviceClient DeviceClient::unjournaled() const {
    DeviceClient client(*this);
    client.m_journal = {};
    return client;
}

// Counterpart of unreported(): uploadFirmware runs its steps without notes, then hands in one
// entry here for all of them.
void DeviceClient::journal(JournalEntry entry) const { m_journal.record(std::move(entry)); }

// The start time is taken here, before the exchange, so an entry is dated by when the command was
// begun and not by when its reply came.
CommandContext DeviceClient::context(std::string words, std::optional<BoxKind> kind) {
    if (!m_journal) return unreported();
    // The note holds the address of m_journal, not a copy of the sink, so this client must stay in
    // place until the command has ended.
    return {m_exchanger, m_log,
            CommandNote{&m_journal, std::move(words), kind, std::chrono::system_clock::now()}};
}

// Leaving out the note is what keeps a command from being reported. A transfer of 20000 bytes
// takes three chunks and further state readings, yet yields a single entry.
CommandContext DeviceClient::unreported() { return {m_exchanger, m_log}; }

// The decoded name serves only the journal words. The box gets the 32 bytes exactly as the caller
// laid them out.
Outcome DeviceClient::setName(const BoxAddress& box, const std::array<uint8_t, 32>& nameField) {
    return sendValue(context("set name \"" + terminalText(decodeNameField(nameField)) + "\""),
                     commandFor(box, cmd::kSetName, cmd::kSetNameByMac), destinationOf(box),
                     nameField);
}

Result<std::array<uint8_t, 32>> DeviceClient::name(const BoxAddress& box) {
    return readBytes<32>(context("read name"), commandFor(box, cmd::kName, cmd::kNameByMac),
                         destinationOf(box));
}

// The words show the number as given, while two bytes carry it, so 0 to 65535 is the range that
// arrives unchanged.
Outcome DeviceClient::setGroupId(const BoxAddress& box, int groupId) {
    return sendValue(context(numbered("set group id", groupId)),
                     commandFor(box, cmd::kSetGroupId, cmd::kSetGroupIdByMac), destinationOf(box),
                     u16Field(groupId));
}

Result<uint16_t> DeviceClient::groupId(const BoxAddress& box) {
    return readU16(context("read group id"), commandFor(box, cmd::kGroupId, cmd::kGroupIdByMac),
                   destinationOf(box));
}

Outcome DeviceClient::setDeviceId(const BoxAddress& box, int deviceId) {
    return sendValue(context(numbered("set device id", deviceId)),
                     commandFor(box, cmd::kSetDeviceId, cmd::kSetDeviceIdByMac), destinationOf(box),
                     byteField(deviceId));
}

Result<uint16_t> DeviceClient::deviceId(const BoxAddress& box) {
    // The box keeps this id in one byte. It is widened to match groupId, so a result lies between
    // 0 and 255.
    return readCommand<uint16_t>(context("read device id"),
                                 commandFor(box, cmd::kDeviceId, cmd::kDeviceIdByMac),
                                 destinationOf(box), {}, [](const uint8_t* v) { return v[0]; });
}

Outcome DeviceClient::setIpConfig(const BoxAddress& box, const IpConfig& config) {
    std::array<uint8_t, sizeof(IpConfig)> field;
    // The memory layout of IpConfig is the wire layout: reordering its members, adding one or
    // introducing padding would change the bytes the box receives.
    std::memcpy(field.data(), &config, field.size());
    return sendValue(
        context("set address " + formatIpv4(config.ip) + ", netmask " + formatIpv4(config.netmask) +
                ", gateway " + formatIpv4(config.gateway)),
        commandFor(box, cmd::kSetIpConfig, cmd::kSetIpConfigByMac), destinationOf(box), field);
}

Result<IpConfig> DeviceClient::ipConfig(const BoxAddress& box) {
    return readCommand<IpConfig>(context("read network settings"),
                                 commandFor(box, cmd::kIpConfig, cmd::kIpConfigByMac),
                                 destinationOf(box), {}, [](const uint8_t* v) {
                                     IpConfig config;
                                     // Mirror of setIpConfig. It needs a trivially copyable
                                     // IpConfig and at least sizeof(IpConfig) bytes behind v.
                                     std::memcpy(&config, v, sizeof config);
                                     return config;
                                 });
}

Outcome DeviceClient::setDhcp(const BoxAddress& box, int flag) {
    return sendValue(context(std::string("set DHCP ") + dhcpText(flag)),
                     commandFor(box, cmd::kSetDhcp, cmd::kSetDhcpByMac), destinationOf(box),
                     flagField(flag));
}

Result<int> DeviceClient::dhcp(const BoxAddress& box) {
    return readByte(context("read DHCP"), commandFor(box, cmd::kDhcp, cmd::kDhcpByMac),
                    destinationOf(box));
}

// The MAC is the value to store, not the address of the box. With only a direct form there is no
// second code to choose through commandFor.
Outcome DeviceClient::setMac(const Ipv4& box, const Mac& mac) {
    return sendValue(context("set MAC " + formatMac(mac)), cmd::kSetMac, directTo(box), mac.bytes);
}

Result<Mac> DeviceClient::mac(const Ipv4& box) {
    return readCommand<Mac>(context("read MAC"), cmd::kMac, directTo(box), {},
                            [](const uint8_t* v) {
                                Mac mac;
                                // The length comes from the destination array, so exactly as many
                                // bytes are read as setMac sends.
                                std::copy(v, v + mac.bytes.size(), mac.bytes.begin());
                                return mac;
                            });
}

Outcome DeviceClient::setBaudRate(const Ipv4& box, uint32_t baud) {
    std::array<uint8_t, 4> field;
    // Four bytes, high byte first: 115200 goes out as 00 01 C2 00.
    putBe32(field.data(), baud);
    return sendValue(context(numbered("set baud rate", baud)), cmd::kSetBaudRate, directTo(box),
                     field);
}

Result<uint32_t> DeviceClient::baudRate(const Ipv4& box) {
    return readU32(context("read baud rate"), cmd::kBaudRate, directTo(box));
}

// The mode is sent through the same flag encoding as DHCP, while the journal words are chosen from
// the caller's own number.
Outcome DeviceClient::setStreamingMode(const Ipv4& box, int mode) {
    return sendValue(context(std::string("set streaming mode ") + streamingModeText(mode)),
                     cmd::kSetStreamingMode, directTo(box), flagField(mode));
}

Result<int> DeviceClient::streamingMode(const Ipv4& box) {
    // Delivered as 0 or 1 whatever nonzero byte the box sends.
    return readCommand<int>(context("read streaming mode"), cmd::kStreamingMode, directTo(box), {},
                            [](const uint8_t* v) { return v[0] != 0 ? 1 : 0; });
}

// This and the next two readings are not reduced to 0 or 1 here as streamingMode is, so callers
// test them against zero and do not compare with 1.
Result<int> DeviceClient::linkStatus(const Ipv4& box) {
    return readByte(context("read network link"), cmd::kLinkStatus, directTo(box));
}

Result<int> DeviceClient::hdcpStatus(const Ipv4& box) {
    return readByte(context("read HDCP"), cmd::kHdcpStatus, directTo(box));
}

Result<int> DeviceClient::videoLock(const Ipv4& box) {
    return readByte(context("read video lock"), cmd::kVideoLock, directTo(box));
}

// All 16 bytes go into the journal words as hex, so an entry tells exactly what was written.
Outcome DeviceClient::setParam11(const Ipv4& box, const std::array<uint8_t, 16>& value) {
    return sendValue(context("set parameter 11 to " + formatHex(value.data(), value.size())),
                     cmd::kSetParam11, directTo(box), value);
}

Result<std::array<uint8_t, 12>> DeviceClient::param41(const Ipv4& box) {
    return readBytes<12>(context("read parameter 41"), cmd::kParam41, directTo(box));
}

Outcome DeviceClient::setParam43(const Ipv4& box, const std::array<uint8_t, 16>& value) {
    return sendValue(context("set parameter 43 to " + formatHex(value.data(), value.size())),
                     cmd::kSetParam43, directTo(box), value);
}

Result<std::array<uint8_t, 16>> DeviceClient::param45(const Ipv4& box) {
    return readBytes<16>(context("read parameter 45"), cmd::kParam45, directTo(box));
}

// There is no value to send. Success means that the box acknowledged the command, not that it is
// up again.
Outcome DeviceClient::reboot(const BoxAddress& box) {
    return sendValue(context("reboot"), commandFor(box, cmd::kReboot, cmd::kRebootByMac),
                     destinationOf(box));
}

Outcome DeviceClient::factoryReset(const BoxAddress& box) {
    return sendValue(context("factory reset"),
                     commandFor(box, cmd::kFactoryReset, cmd::kFactoryResetByMac),
                     destinationOf(box));
}

}  // namespace orbel
