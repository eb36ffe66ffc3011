// orbelctl status, the live states, the version and code-259 readings, reboot and factory reset of
// one box, and waiting for a restarted box to come back.
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "device/box_return.h"
#include "device/texts.h"
#include "device_cli.h"
#include "log/logger.h"
#include "net/console.h"
#include "protocol/command_types.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// The version texts: Tx and encoder versions of a transmitter, the Rx version of a receiver.
Reading versionsReading(const std::vector<uint8_t>& bytes, BoxKind kind) {
    // The kind decides how the bytes are read: a transmitter's answer holds two texts, at offsets
    // 0 and 32, and a receiver's holds one at offset 0. The JSON keeps the texts as decoded, while
    // the printed form passes them through terminalText.
    if (kind == BoxKind::Tx) {
        const std::string tx = versionFieldText(bytes, 0);
        const std::string encoder = versionFieldText(bytes, 32);
        return Reading{
            {{"txVersion", tx}, {"encoderVersion", encoder}},
            "Tx Version: " + terminalText(tx) + "\nEncoder Version: " + terminalText(encoder)};
    }
    const std::string rx = versionFieldText(bytes, 0);
    return Reading{{{"rxVersion", rx}}, "Rx Version: " + terminalText(rx)};
}

// The same kind goes into the request and into the formatter, so the bytes are read with the
// layout that was asked for.
OperationResult readVersions(DeviceClient& client, const BoxTarget& t) {
    return shown(client.versions(t.ip(), t.kind), [&t](const std::vector<uint8_t>& bytes) {
        return versionsReading(bytes, t.kind);
    });
}

// One of the live states: its own reading and its line in the status.
struct LiveState {
    const char* command;
    const char* help;
    // key names the state in the JSON of status, while label starts its text line and names it in
    // a failure.
    const char* key;
    const char* label;
    Result<int> (DeviceClient::*read)(const Ipv4&);
    const char* (*text)(int);
};

// The order of the rows is the order in which status asks for the states and prints them, and in
// which the single commands are registered.
const LiveState kStates[] = {
    {"get-link", "Read a box's network link state", "link", "Link", &DeviceClient::linkStatus,
     lanStatusText},
    {"get-hdcp", "Read a box's HDCP state", "hdcp", "HDCP", &DeviceClient::hdcpStatus,
     hdcpStatusText},
    {"get-video-lock", "Read a box's video lock state", "videoLock", "Video Lock",
     &DeviceClient::videoLock, videoLockText},
};

// Gathers the live states and then the versions into one result. The first reading that fails ends
// the whole status with its own message, and the states collected up to then are dropped.
OperationResult readStatus(DeviceClient& client, const BoxTarget& t) {
    OperationResult status{true, {nlohmann::json::object(), ""}, ""};
    for (const LiveState& s : kStates) {
        const Result<int> state = (client.*s.read)(t.ip());
        // An answer can succeed and still carry no value, so both are tested before the value is
        // dereferenced.
        if (!state || !state.value) return {false, {}, readingFailureText(state.status, s.label)};
        const int value = *state.value;
        status.reading.json[s.key] = codedReading(value, s.text(value)).json;
        status.reading.text += std::string(s.label) + ": " + s.text(value) + "\n";
    }
    const Result<std::vector<uint8_t>> versions = client.versions(t.ip(), t.kind);
    if (!versions || !versions.value) {
        return {false, {}, readingFailureText(versions.status, "version")};
    }
    const Reading versionsText = versionsReading(*versions.value, t.kind);
    // Merges the version keys into the same object as the states, so all of them sit side by side
    // at the top level.
    status.reading.json.update(versionsText.json);
    // Each state line ended with a newline, so the versions start on a fresh line. They come last
    // and add no newline of their own.
    status.reading.text += versionsText.text;
    return status;
}

// A transmitter's code-259 record: its value and the entries it announced.
Reading param259Reading(const Param259Record& record) {
    // The inner braces make "entries" an array that already holds the first entry, which the loop
    // below extends with push_back.
    nlohmann::json json = {{"value", formatHex(record.value, 4)},
                           {"entries", {formatHex(record.firstEntry, 128)}}};
    std::string text =
        "Value: " + formatHex(record.value, 4) + "\nEntry 0: " + formatHex(record.firstEntry, 128);
    // count covers the entries after the first. A count of 2 prints Entry 0, 1 and 2, and a count
    // of 9 stops after Entry 4, because the second condition keeps k inside the four entries read
    // here.
    for (uint32_t k = 0; k < record.count && k < 4; ++k) {
        json["entries"].push_back(formatHex(record.entries[k], 128));
        text += "\nEntry " + std::to_string(k + 1) + ": " + formatHex(record.entries[k], 128);
    }
    return {json, text};
}

// A restart command and where the box restarts: a reboot at the address it was given (or by
// DHCP), a factory reset with whatever settings the box comes from the factory with.
struct Restart {
    const char* name;
    const char* help;
    Outcome (DeviceClient::*send)(const BoxAddress&);
    // Handed to restartPlace, which uses it to settle where the box should be looked for after the
    // restart.
    bool keepsSettings;
};

const Restart kRestarts[] = {
    {"reboot", "Restart a box", &DeviceClient::reboot, true},
    {"factory-reset", "Return a box to its factory settings", &DeviceClient::factoryReset, false},
};

struct RestartOptions {
    bool wait = false;
    // The help text of --wait-timeout spells out this default, so the two have to change together.
    int timeoutSeconds = 60;
};

// The parameter is really a pointer, so the caller must supply at least four octets; the compiler
// does not check the length.
Ipv4 ipv4Of(const uint8_t octets[4]) {
    Ipv4 ip;
    std::copy_n(octets, 4, ip.octets.begin());
    return ip;
}

// What the box shows once back, read at its address; empty, with failure set, when it did not
// answer a reading or answered one without a value.
std::optional<Reading> settingsAt(DeviceClient& client, const Ipv4& ip, std::string& failure) {
    const auto name = client.name(ip);
    const auto group = client.groupId(ip);
    const auto config = client.ipConfig(ip);
    const auto dhcp = client.dhcp(ip);
    if (!name.value || !group.value || !config.value || !dhcp.value) {
        // All four readings are made before any is judged. One NoValue among them decides the
        // message, even if another reading got no answer at all.
        const std::array<DeviceStatus, 4> read = {name.status, group.status, config.status,
                                                  dhcp.status};
        const bool valueless =
            std::find(read.begin(), read.end(), DeviceStatus::NoValue) != read.end();
        failure = "the box is back at " + formatIpv4(ip) +
                  (valueless ? " but answered a reading without a value"
                             : " but did not answer its readings");
        return std::nullopt;
    }
    // The check above has returned unless all four values are present, so the dereferences from
    // here on need no further test.
    const std::string nameText = decodeNameField(*name.value);
    const int groupId = *group.value;
    const std::string address = formatIpv4(ipv4Of(config.value->ip));
    const std::string netmask = formatIpv4(ipv4Of(config.value->netmask));
    const std::string gateway = formatIpv4(ipv4Of(config.value->gateway));
    const int flag = *dhcp.value;
    // The JSON part stays empty: a restart with --wait reports its result as text only.
    return Reading{{},
                   "Name: " + terminalText(nameText) + "\nGroup Id: " + std::to_string(groupId) +
                       "\nIP: " + address + "\nNetmask: " + netmask + "\nGateway: " + gateway +
                       "\nDHCP: " + dhcpText(flag)};
}

// Sends the restart and then waits for the box. The order is fixed: settle the place to look, send
// the command, wait, then read the settings where the box turned up. A failure at any step ends
// the operation.
OperationResult restartAndWait(Console& console, DeviceClient& client, const BoxTarget& t,
                               const Restart& restart, const RestartOptions& options) {
    std::string failure;
    // Settled before the command goes out, so if no place can be determined the box has not been
    // told to restart.
    const std::optional<ReturnPlace> place =
        restartPlace(client, t.address, restart.keepsSettings, failure);
    if (!place) return {false, {}, failure};
    if (!(client.*restart.send)(t.address)) return {};

    Logger& log = console.log();
    ReturnWaitOptions wait;
    wait.timeout = std::chrono::seconds(options.timeoutSeconds);
    wait.find = scanningFinder(console);
    // Without a known address the box can only be recognised by its MAC. The same wording serves
    // the progress lines and the timeout message.
    const std::string where =
        place->address ? "at " + formatIpv4(*place->address) : "with MAC " + formatMac(place->mac);
    // log and where are captured by reference, which holds because waitForReturn runs within this
    // function's frame.
    wait.progress = [&log, &where](const ReturnProgress& p) {
        log.info("waiting for the box %s: round %d, %lld ms\n", where.c_str(), p.attempt,
                 static_cast<long long>(p.elapsed.count()));
    };
    const BoxReturn back = waitForReturn(client, *place, wait);
    if (!back) {
        std::string late = "the box did not come back " + where + " within " +
                           std::to_string(options.timeoutSeconds) + " s";
        // Tells the user that the awaited address is not silent but answered by a different box.
        if (back.otherBox) late += "; another box answers at " + formatIpv4(*back.otherBox);
        return {false, {}, late};
    }
    // Reads at the address where the box was found, which need not be the one the command was sent
    // to. A box that is back but does not give its settings still makes the operation fail.
    const std::optional<Reading> settings = settingsAt(client, back.address, failure);
    if (!settings) return {false, {}, failure};
    return {true, {{}, back.description() + "\n" + settings->text}, {}};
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

// Both commands require the kind because the version bytes are laid out differently for each. The
// single state readings above do without it.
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
    for (const Restart& restart : kRestarts) {
        // Created anew for each restart command, so the --wait flag of reboot and that of
        // factory-reset do not share storage.
        auto options = std::make_shared<RestartOptions>();
        CLI::App* sub = addOperation(
            app, exitCode, {restart.name, restart.help, Addressing::ByIpOrMac, KindOption::Ignored},
            [restart, options](Console& console, DeviceClient& client, const BoxTarget& t) {
                // Without --wait the command finishes with the outcome of the send and does not
                // look whether the box returns.
                if (!options->wait) return done((client.*restart.send)(t.address));
                return restartAndWait(console, client, t, restart, *options);
            });
        CLI::Option* wait = sub->add_flag(
            "--wait", options->wait,
            "wait until the box is back, then show its name, group id and address settings");
        // needs(wait) turns --wait-timeout without --wait into a parse error, as the number would
        // otherwise have no effect.
        sub->add_option("--wait-timeout", options->timeoutSeconds,
                        "how long --wait waits, in seconds (default 60)")
            ->check(CLI::Range(1, 3600))
            ->type_name("SECONDS")
            ->needs(wait);
    }

    addOperation(app, exitCode,
                 {"get-param259", "Read a box's code-259 value", Addressing::ByIp,
                  KindOption::Required, true},
                 [](DeviceClient& client, const BoxTarget& t) {
                     // The two kinds answer with different data, a plain number from a receiver
                     // and a record with entries from a transmitter, so the kind picks both the
                     // request and the formatter.
                     if (t.kind == BoxKind::Rx) {
                         return shown(client.rxParam259(t.ip()),
                                      [](int value) { return numberReading("value", value); });
                     }
                     return shown(client.txParam259(t.ip()), param259Reading);
                 });
}

}  // namespace orbel
