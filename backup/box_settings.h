#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/change_check.h"
#include "device/device_client.h"
#include "protocol/address.h"
#include "protocol/value_text.h"

namespace orbel {

// A box's address, netmask and gateway as one setting: the box takes them together.
struct NetworkAddress {
    Ipv4 address, netmask, gateway;
    bool operator==(const NetworkAddress&) const = default;
};

// Every setting of one box that the console can read back, each missing when it was not read
// (or, in a file, not given). Coded values are kept as the box's rule reads them (a DHCP flag
// of 2 is kept as 0, "off"), so that what is sent back reads the same again.
struct BoxSettings {
    Mac mac;
    BoxKind kind = BoxKind::Rx;
    std::optional<NameField> name;
    std::optional<int64_t> groupId, deviceId;
    std::optional<NetworkAddress> network;
    std::optional<int64_t> dhcp;
    std::optional<int64_t> streamingMode, baudRate;
    // Transmitter video.
    std::optional<int64_t> bitrateFullHd, bitrateHd, bitrateSd, outputPath;
    std::optional<int64_t> downscaleFullHd, downscaleHd;
    // Receiver display.
    std::optional<int64_t> screenMode, osdMode;
    // Recorded for the operator, never sent: the firmware version texts.
    std::string version, encoderVersion;
};

// Where a box is reached: by MAC for its identity and network (as the scan page and Setup Ip
// reach it), at its address for the rest.
struct BoxPlace {
    Mac mac;
    Ipv4 address;
    BoxKind kind = BoxKind::Rx;
};

// A box the scan found.
struct FoundBox {
    Mac mac;
    BoxKind kind = BoxKind::Rx;
    Ipv4 address;
};

// Which kinds of box have a setting.
enum class SettingScope { Both, TxOnly, RxOnly };

// One numeric setting: how it is called in a file and for the operator, what values it takes,
// and how it is read from and sent to a box at its address.
struct NumberSetting {
    const char* key;    // in the backup file, e.g. "groupId"
    const char* label;  // for the operator, e.g. "group id"
    SettingScope scope;
    int64_t min, max;
    std::optional<int64_t> BoxSettings::*field;
    bool network;  // sent last, with the address: it takes effect at the next restart
    // A value for the operator ("Multicast"); the number itself when null.
    const char* (*text)(int64_t value);
    // Reads the value as the box's rule reads it; sends it.
    Result<int64_t> (*read)(DeviceClient& client, const BoxPlace& place);
    Outcome (*send)(DeviceClient& client, const BoxPlace& place, int64_t value);
};

// Every numeric setting, in the order they are read, compared and sent.
const std::vector<NumberSetting>& numberSettings();
// The setting a file calls key ("osdMode"); null when there is none.
const NumberSetting* findSetting(std::string_view key);
// Sends value; when the box does not acknowledge it, the setting is read back once.
CheckedChange sendChecked(const NumberSetting& setting, DeviceClient& client, const BoxPlace& place,
                          int64_t value);
// Whether a box of kind has the setting.
bool hasSetting(SettingScope scope, BoxKind kind);
// The operator's text for a value of the setting: "8000", "Multicast", "HD -> SD".
std::string valueText(const NumberSetting& setting, int64_t value);

// What reading a box found.
struct SettingsReading {
    bool answered = false;  // the box answered its first reading; nothing else is asked otherwise
    BoxSettings settings;
    std::vector<std::string> unread;  // labels of the settings it did not deliver
};

// Reads every setting of the box, the first (its name) deciding whether it answers at all.
// Stops between readings once stop is set (the rest then count as unread).
SettingsReading readSettings(DeviceClient& client, const BoxPlace& place,
                             const std::atomic<bool>* stop = nullptr);

}  // namespace orbel
