#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/firmware.h"
#include "device/journal.h"
#include "device/result.h"
#include "protocol/address.h"
#include "protocol/command_types.h"

namespace orbel {

class DeviceRegistry;
class Exchanger;
class Logger;
struct CommandContext;

// The one API for box operations. An operation that takes a BoxAddress uses the direct form for
// an Ipv4 and the broadcast form (MAC in the payload, sent to the subnet broadcast address) for
// a Mac; one that takes an Ipv4 exists only in the direct form. Where the same code means
// different commands to a Tx and an Rx (codes 257-271, firmware) the operation names the kind.
// Every operation sends exactly the bytes the box expects and waits for its reply.
class DeviceClient {
public:
    DeviceClient(Exchanger& exchanger, Logger& log);

    // Reports every command from now on to journal, and logs it; boxes, when given, completes
    // what an entry knows of its box. Set before operations run; nullptr stops the reports.
    void setJournal(CommandJournal* journal, const DeviceRegistry* boxes = nullptr);
    // For an operation of several commands that reports once as a whole: a client whose
    // commands are not reported, and the report of the whole (its box completed and logged).
    DeviceClient unjournaled() const;
    void journal(JournalEntry entry) const;

    // Identity: the 32-byte UTF-8 name field, the 16-bit group id, the one-byte device id.
    Outcome setName(const BoxAddress& box, const std::array<uint8_t, 32>& nameField);
    Result<std::array<uint8_t, 32>> name(const BoxAddress& box);
    Outcome setGroupId(const BoxAddress& box, int groupId);
    Result<uint16_t> groupId(const BoxAddress& box);
    Outcome setDeviceId(const BoxAddress& box, int deviceId);
    Result<uint16_t> deviceId(const BoxAddress& box);

    // Network configuration. DHCP flag: 1 on, anything else off.
    Outcome setIpConfig(const BoxAddress& box, const IpConfig& config);
    Result<IpConfig> ipConfig(const BoxAddress& box);
    Outcome setDhcp(const BoxAddress& box, int flag);
    Result<int> dhcp(const BoxAddress& box);
    Outcome setMac(const Ipv4& box, const Mac& mac);
    Result<Mac> mac(const Ipv4& box);

    // Serial baud rate, streaming mode (0 unicast, 1 multicast), the three live states
    // (network link, HDCP, video lock: zero or nonzero).
    Outcome setBaudRate(const Ipv4& box, uint32_t baud);
    Result<uint32_t> baudRate(const Ipv4& box);
    Outcome setStreamingMode(const Ipv4& box, int mode);
    Result<int> streamingMode(const Ipv4& box);
    Result<int> linkStatus(const Ipv4& box);
    Result<int> hdcpStatus(const Ipv4& box);
    Result<int> videoLock(const Ipv4& box);

    // Pass-through values, moved unchanged.
    Outcome setParam11(const Ipv4& box, const std::array<uint8_t, 16>& value);
    Result<std::array<uint8_t, 12>> param41(const Ipv4& box);
    Outcome setParam43(const Ipv4& box, const std::array<uint8_t, 16>& value);
    Result<std::array<uint8_t, 16>> param45(const Ipv4& box);
    // Block send: empty sends nothing and succeeds; more than kMaxBlockSize bytes sends nothing.
    Outcome setBlock(const Ipv4& box, std::span<const uint8_t> bytes);
    Result<std::vector<uint8_t>> block(const Ipv4& box);

    // Transmitter video: bitrate in Kbps per resolution class, output path (0 to 3), downscale
    // target per source class (targets[0] Full HD sources, targets[1] HD sources), code 259.
    Outcome setVideoBitrate(const Ipv4& tx, int resolutionClass, int kbps);
    Result<uint16_t> videoBitrate(const Ipv4& tx, int resolutionClass);
    Outcome setOutputPath(const Ipv4& tx, int path);
    Result<int> outputPath(const Ipv4& tx);
    Outcome setDownscale(const Ipv4& tx, int sourceClass, int targetClass);
    Result<std::array<int, 2>> downscale(const Ipv4& tx);
    // A reply announcing no entry fails (Refused), with the 4-byte value kept in value.
    Result<Param259Record> txParam259(const Ipv4& tx);

    // Receiver display: screen (1 on, 0 off), on-screen display (0 auto, 1 on, 2 off), the
    // address of the transmitter it shows, code 259.
    Outcome setScreenMode(const Ipv4& rx, int on);
    Result<int> screenMode(const Ipv4& rx);
    Outcome setOsdMode(const Ipv4& rx, int mode);
    Result<int> osdMode(const Ipv4& rx);
    Result<Ipv4> txAddress(const Ipv4& rx);
    Result<int> rxParam259(const Ipv4& rx);

    // Maintenance. Versions: a Tx answers 64 bytes (its version, then the encoder's), an Rx 32.
    Outcome reboot(const BoxAddress& box);
    Outcome factoryReset(const BoxAddress& box);
    Result<std::vector<uint8_t>> versions(const Ipv4& box, BoxKind kind);

    // Firmware: the box's upgrade state, and the whole transfer of one image (see firmware.h).
    Result<int> upgradeStatus(const Ipv4& box);
    // Returns false when a chunk was given up or none was sent; the outcome is progress.status.
    bool uploadFirmware(const Ipv4& box, FirmwareType type, std::span<const uint8_t> image,
                        const UploadOptions& options, UpgradeProgress& progress);

private:
    // The context of one command, reported in words (for a box of kind, when the command says).
    CommandContext context(std::string words, std::optional<BoxKind> kind = std::nullopt);
    // The context of the steps of an operation that reports once as a whole.
    CommandContext unreported();

    Exchanger& m_exchanger;
    Logger& m_log;
    JournalSink m_journal;
};

}  // namespace orbel
