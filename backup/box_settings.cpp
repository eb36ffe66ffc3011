/*
 * Holds the table that describes each numeric setting of a box (file key, label, range, and
 * functions to read and send it) and the code that reads a whole box through it. Each row's read
 * function passes the raw reading through a rule where the setting has one, so callers see the
 * value as the box acts on it. readSettings asks for the name first, then walks the table in
 * order, then fetches the network address and the versions. sendChecked uses the same rows for
 * writing, and the backup file code uses them for keys and ranges.
 */
#include "backup/box_settings.h"

#include <algorithm>

#include "device/texts.h"

namespace orbel {

namespace {

// A reading as a number, through the box's rule for values outside the named ones.
template <typename T>
Result<int64_t> numberOf(const Result<T>& read, int64_t (*rule)(int64_t) = nullptr) {
    // The status is passed on even without a value, so a caller can still tell silence from a
    // refusal. The rule runs only on a value that is there.
    Result<int64_t> number;
    number.status = read.status;
    if (read.value) number.value = rule ? rule(int64_t(*read.value)) : int64_t(*read.value);
    return number;
}

// Only 1 means on here, unlike onOffRule, where any value but 0 does: a reading of 2 gives 0 for
// DHCP but 1 for the streaming mode.
int64_t dhcpRule(int64_t v) { return v == 1 ? 1 : 0; }
// A rate the box does not know runs as 115200: saved so, a restore can send it back.
int64_t baudRule(int64_t v) { return effectiveBaudrate(uint32_t(v)); }
int64_t onOffRule(int64_t v) { return v != 0 ? 1 : 0; }
// A path outside 1 to 3 becomes 0, so the result stays within the 0 to 3 of its table row.
int64_t outputPathRule(int64_t v) { return v >= 1 && v <= 3 ? v : 0; }
int64_t osdRule(int64_t v) { return v == 1 || v == 2 ? v : 0; }
int64_t fullHdTargetRule(int64_t v) { return v == 1 || v == 2 ? v : 0; }
// Gives 1 or 2 and no 0, in step with the minimum of 1 in the "downscaleHd" row; the Full HD rule
// does allow 0.
int64_t hdTargetRule(int64_t v) { return v == 2 ? 2 : 1; }

// One request returns the targets of both source classes and sourceClass picks one, so the two
// downscale rows each send their own request. sourceClass is used as an index into two entries and
// must be valid as one.
Result<int64_t> downscaleOf(DeviceClient& client, const BoxPlace& place, int sourceClass) {
    const Result<std::array<int, 2>> read = client.downscale(place.address);
    Result<int64_t> number;
    number.status = read.status;
    if (read.value) {
        const int64_t target = (*read.value)[size_t(sourceClass)];
        number.value =
            sourceClass == kResolutionFullHd ? fullHdTargetRule(target) : hdTargetRule(target);
    }
    return number;
}

// The table stores plain function pointers, and a lambda that captures cannot become one. The
// class is therefore a template argument, which makes a separate function for each row.
template <int kClass>
Result<int64_t> readBitrate(DeviceClient& c, const BoxPlace& p) {
    return numberOf(c.videoBitrate(p.address, kClass));
}
template <int kClass>
Outcome sendBitrate(DeviceClient& c, const BoxPlace& p, int64_t v) {
    return c.setVideoBitrate(p.address, kClass, int(v));
}
template <int kSource>
Result<int64_t> readDownscale(DeviceClient& c, const BoxPlace& p) {
    return downscaleOf(c, p, kSource);
}
template <int kSource>
Outcome sendDownscale(DeviceClient& c, const BoxPlace& p, int64_t v) {
    return c.setDownscale(p.address, kSource, int(v));
}

// Rows are filled by position and must follow the member order of NumberSetting. Their order is
// also the order of reading. The keys are part of the file format: after a rename, parseBackup
// refuses older files for an unknown setting. The ranges also have to fit the casts in the send
// functions; 4294967295 is the largest value uint32_t holds.
std::vector<NumberSetting> makeSettings() {
    using B = BoxSettings;
    const SettingScope both = SettingScope::Both, tx = SettingScope::TxOnly,
                       rx = SettingScope::RxOnly;
    return {
        {"groupId", "group id", both, 0, 65535, &B::groupId, false, nullptr,
         [](DeviceClient& c, const BoxPlace& p) { return numberOf(c.groupId(p.mac)); },
         [](DeviceClient& c, const BoxPlace& p, int64_t v) { return c.setGroupId(p.mac, int(v)); }},
        {"deviceId", "device id", both, 0, 255, &B::deviceId, false, nullptr,
         [](DeviceClient& c, const BoxPlace& p) { return numberOf(c.deviceId(p.mac)); },
         [](DeviceClient& c, const BoxPlace& p, int64_t v) {
             return c.setDeviceId(p.mac, int(v));
         }},
        {"streamingMode", "streaming mode", both, 0, 1, &B::streamingMode, false,
         [](int64_t v) { return streamingModeText(int(v)); },
         [](DeviceClient& c, const BoxPlace& p) {
             return numberOf(c.streamingMode(p.address), onOffRule);
         },
         [](DeviceClient& c, const BoxPlace& p, int64_t v) {
             return c.setStreamingMode(p.address, int(v));
         }},
        {"baudRate", "baud rate", both, 0, 4294967295LL, &B::baudRate, false, nullptr,
         [](DeviceClient& c, const BoxPlace& p) {
             return numberOf(c.baudRate(p.address), baudRule);
         },
         [](DeviceClient& c, const BoxPlace& p, int64_t v) {
             return c.setBaudRate(p.address, uint32_t(v));
         }},
        {"bitrateFullHdKbps", "Full HD bitrate", tx, 0, 65535, &B::bitrateFullHd, false, nullptr,
         readBitrate<kResolutionFullHd>, sendBitrate<kResolutionFullHd>},
        {"bitrateHdKbps", "HD bitrate", tx, 0, 65535, &B::bitrateHd, false, nullptr,
         readBitrate<kResolutionHd>, sendBitrate<kResolutionHd>},
        {"bitrateSdKbps", "SD bitrate", tx, 0, 65535, &B::bitrateSd, false, nullptr,
         readBitrate<kResolutionSd>, sendBitrate<kResolutionSd>},
        {"outputPath", "output path", tx, 0, 3, &B::outputPath, false,
         [](int64_t v) { return outputPathText(int(v)); },
         [](DeviceClient& c, const BoxPlace& p) {
             return numberOf(c.outputPath(p.address), outputPathRule);
         },
         [](DeviceClient& c, const BoxPlace& p, int64_t v) {
             return c.setOutputPath(p.address, int(v));
         }},
        {"downscaleFullHd", "downscale of Full HD sources", tx, 0, 2, &B::downscaleFullHd, false,
         [](int64_t v) { return downscaleText(kResolutionFullHd, int(v)); },
         readDownscale<kResolutionFullHd>, sendDownscale<kResolutionFullHd>},
        {"downscaleHd", "downscale of HD sources", tx, 1, 2, &B::downscaleHd, false,
         [](int64_t v) { return downscaleText(kResolutionHd, int(v)); },
         readDownscale<kResolutionHd>, sendDownscale<kResolutionHd>},
        {"screenMode", "screen", rx, 0, 1, &B::screenMode, false,
         [](int64_t v) { return screenModeText(int(v)); },
         [](DeviceClient& c, const BoxPlace& p) {
             return numberOf(c.screenMode(p.address), onOffRule);
         },
         [](DeviceClient& c, const BoxPlace& p, int64_t v) {
             return c.setScreenMode(p.address, int(v));
         }},
        {"osdMode", "on-screen display", rx, 0, 2, &B::osdMode, false,
         [](int64_t v) { return osdModeText(int(v)); },
         [](DeviceClient& c, const BoxPlace& p) { return numberOf(c.osdMode(p.address), osdRule); },
         [](DeviceClient& c, const BoxPlace& p, int64_t v) {
             return c.setOsdMode(p.address, int(v));
         }},
        {"dhcp", "DHCP", both, 0, 1, &B::dhcp, true, [](int64_t v) { return dhcpText(int(v)); },
         [](DeviceClient& c, const BoxPlace& p) { return numberOf(c.dhcp(p.mac), dhcpRule); },
         [](DeviceClient& c, const BoxPlace& p, int64_t v) { return c.setDhcp(p.mac, int(v)); }},
    };
}

bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

}  // namespace

// Built once, on the first call, and constant from then on, so pointers and references to its rows
// stay valid until the program ends.
const std::vector<NumberSetting>& numberSettings() {
    static const std::vector<NumberSetting> settings = makeSettings();
    return settings;
}

const NumberSetting* findSetting(std::string_view key) {
    for (const NumberSetting& setting : numberSettings()) {
        if (key == setting.key) return &setting;
    }
    return nullptr;
}

// The read is wrapped in a lambda so that it costs a request only if checkChange calls it. It goes
// through setting.read, so the value handed on for comparison has already been through the rule: a
// DHCP flag of 2 arrives as 0.
CheckedChange sendChecked(const NumberSetting& setting, DeviceClient& client, const BoxPlace& place,
                          int64_t value) {
    return checkChange(setting.send(client, place, value), [&] {
        return readBackOf(setting.read(client, place), value,
                          [&](int64_t read) { return valueText(setting, read); });
    });
}

// For a setting of one kind the two comparisons must agree: TxOnly with a Tx is true == true,
// RxOnly with an Rx is false == false, and RxOnly with a Tx is false == true, so not available.
bool hasSetting(SettingScope scope, BoxKind kind) {
    return scope == SettingScope::Both || (scope == SettingScope::TxOnly) == (kind == BoxKind::Tx);
}

std::string valueText(const NumberSetting& setting, int64_t value) {
    return setting.text ? setting.text(value) : std::to_string(value);
}

SettingsReading readSettings(DeviceClient& client, const BoxPlace& place,
                             const std::atomic<bool>* stop) {
    SettingsReading reading;
    BoxSettings& s = reading.settings;
    // Set before the first request, so that even a reading without an answer says which box it
    // belongs to.
    s.mac = place.mac;
    s.kind = place.kind;
    const Result<NameField> name = client.name(place.mac);
    // Silence costs a reply wait per reading: a box that does not answer the first is not
    // asked the rest. A refusal, or an answer without a value, is an answer all the same.
    if (!answeredByBox(name.status)) return reading;
    reading.answered = true;
    auto unread = [&](const char* label) { reading.unread.emplace_back(label); };
    if (name.value) {
        s.name = *name.value;
    } else {
        unread("name");
    }
    for (const NumberSetting& setting : numberSettings()) {
        if (!hasSetting(setting.scope, place.kind)) continue;
        // A stop and a failed reading both fall through to unread below. After a stop the loop
        // keeps going without asking the box, so each remaining label is still listed.
        if (!stopped(stop)) {
            const Result<int64_t> value = setting.read(client, place);
            // Both tests are needed: a good status can come without a value.
            if (value && value.value) {
                s.*setting.field = *value.value;
                continue;
            }
        }
        unread(setting.label);
    }
    // After a stop an empty result stands in for the request, and the code below then reports the
    // address as unread.
    const Result<IpConfig> config = stopped(stop) ? Result<IpConfig>{} : client.ipConfig(place.mac);
    if (config && config.value) {
        s.network = NetworkAddress{Ipv4{std::to_array(config.value->ip)},
                                   Ipv4{std::to_array(config.value->netmask)},
                                   Ipv4{std::to_array(config.value->gateway)}};
    } else {
        unread("address");
    }
    const Result<std::vector<uint8_t>> versions =
        stopped(stop) ? Result<std::vector<uint8_t>>{} : client.versions(place.address, place.kind);
    if (versions && versions.value) {
        s.version = versionFieldText(*versions.value, 0);
        // Stays empty for an Rx, and boxJson leaves an empty version out of the file.
        if (place.kind == BoxKind::Tx) s.encoderVersion = versionFieldText(*versions.value, 32);
    } else {
        unread("versions");
    }
    return reading;
}

}  // namespace orbel
