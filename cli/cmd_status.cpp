// orbelctl status, the live states, the version and code-259 readings, reboot and factory reset of
// one box.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "device/texts.h"
#include "device_cli.h"
#include "protocol/command_types.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// A text field of a version reply: the bytes from offset, at most 32, zero past the reply's end.
std::string versionText(const std::vector<uint8_t>& bytes, size_t offset) {
    std::array<uint8_t, 32> field{};
    if (offset < bytes.size()) {
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min(field.size(), bytes.size() - offset), field.begin());
    }
    return decodeTextField(field.data(), field.size());
}

// The version texts: Tx and encoder versions of a transmitter, the Rx version of a receiver.
OperationResult readVersions(DeviceClient& client, const BoxTarget& t) {
    return shown(client.versions(t.ip(), t.kind), [&t](const std::vector<uint8_t>& bytes) {
        if (t.kind == BoxKind::Tx) {
            const std::string tx = versionText(bytes, 0);
            const std::string encoder = versionText(bytes, 32);
            return Reading{{{"txVersion", tx}, {"encoderVersion", encoder}},
                           "Tx Version: " + tx + "\nEncoder Version: " + encoder};
        }
        const std::string rx = versionText(bytes, 0);
        return Reading{{{"rxVersion", rx}}, "Rx Version: " + rx};
    });
}

// One of the live states: its own reading and its line in the status.
struct LiveState {
    const char* command;
    const char* help;
    const char* key;
    const char* label;
    Result<int> (DeviceClient::*read)(const Ipv4&);
    const char* (*text)(int);
};

const LiveState kStates[] = {
    {"get-link", "Read a box's network link state", "link", "Link", &DeviceClient::linkStatus,
     lanStatusText},
    {"get-hdcp", "Read a box's HDCP state", "hdcp", "HDCP", &DeviceClient::hdcpStatus,
     hdcpStatusText},
    {"get-video-lock", "Read a box's video lock state", "videoLock", "Video Lock",
     &DeviceClient::videoLock, videoLockText},
};

OperationResult readStatus(DeviceClient& client, const BoxTarget& t) {
    OperationResult status{true, {nlohmann::json::object(), ""}, ""};
    for (const LiveState& s : kStates) {
        const Result<int> state = (client.*s.read)(t.ip());
        if (!state)
            return {false, {}, std::string("the box did not answer the ") + s.label + " reading"};
        const int value = state.value.value_or(0);
        status.reading.json[s.key] = codedReading(value, s.text(value)).json;
        status.reading.text += std::string(s.label) + ": " + s.text(value) + "\n";
    }
    const OperationResult versions = readVersions(client, t);
    if (!versions.ok) return {false, {}, "the box did not answer the version reading"};
    status.reading.json.update(versions.reading.json);
    status.reading.text += versions.reading.text;
    return status;
}

// A transmitter's code-259 record: its value and the entries it announced.
Reading param259Reading(const Param259Record& record) {
    nlohmann::json json = {{"value", formatHex(record.value, 4)},
                           {"entries", {formatHex(record.firstEntry, 128)}}};
    std::string text =
        "Value: " + formatHex(record.value, 4) + "\nEntry 0: " + formatHex(record.firstEntry, 128);
    for (uint32_t k = 0; k < record.count && k < 4; ++k) {
        json["entries"].push_back(formatHex(record.entries[k], 128));
        text += "\nEntry " + std::to_string(k + 1) + ": " + formatHex(record.entries[k], 128);
    }
    return {json, text};
}

}  // namespace

void addStateReadings(CLI::App& app, int& exitCode) {
    for (const LiveState& s : kStates) {
        addOperation(
            app, exitCode, {s.command, s.help, Addressing::ByIp, KindOption::Ignored, true},
            [s](DeviceClient& client, const BoxTarget& t) {
                return shown((client.*s.read)(t.ip()),
                             [s](int state) { return codedReading(state, s.text(state)); });
            });
    }
}

void addStatusCommands(CLI::App& app, int& exitCode) {
    addOperation(app, exitCode,
                 {"status", "Show a box's link, HDCP and video lock states and its versions",
                  Addressing::ByIp, KindOption::Required, true},
                 readStatus);
    addOperation(app, exitCode,
                 {"get-version", "Read a box's firmware version texts", Addressing::ByIp,
                  KindOption::Required, true},
                 readVersions);
}

void addMaintenanceCommands(CLI::App& app, int& exitCode) {
    addOperation(
        app, exitCode, {"reboot", "Restart a box", Addressing::ByIpOrMac, KindOption::Ignored},
        [](DeviceClient& client, const BoxTarget& t) { return done(client.reboot(t.address)); });
    addOperation(app, exitCode,
                 {"factory-reset", "Return a box to its factory settings", Addressing::ByIpOrMac,
                  KindOption::Ignored},
                 [](DeviceClient& client, const BoxTarget& t) {
                     return done(client.factoryReset(t.address));
                 });

    addOperation(app, exitCode,
                 {"get-param259", "Read a box's code-259 value", Addressing::ByIp,
                  KindOption::Required, true},
                 [](DeviceClient& client, const BoxTarget& t) {
                     if (t.kind == BoxKind::Rx) {
                         return shown(client.rxParam259(t.ip()),
                                      [](int value) { return numberReading("value", value); });
                     }
                     return shown(client.txParam259(t.ip()), param259Reading);
                 });
}

}  // namespace orbel
