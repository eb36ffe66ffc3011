#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "device/change_check.h"
#include "device/device_client.h"
#include "device/value_checks.h"
#include "protocol/address.h"

// The frame every orbelctl device subcommand shares: how the box is addressed (--ip, --mac,
// --kind), the console around the operation, and how results and failures are shown.

namespace orbel {

class Console;

// How an operation may address its box.
enum class Addressing {
    ByIp,       // the direct form only: --ip
    ByIpOrMac,  // exactly one of --ip (direct form) and --mac (broadcast form)
};

// Whether an operation takes --kind.
enum class KindOption {
    None,      // one kind has it, or something else (the image type) decides
    Ignored,   // both kinds get the same bytes: old scripts' --kind is accepted and ignored
    Required,  // a Tx and an Rx get different bytes for it: --kind names the box's kind
};

// The box an operation addresses. kind is what --kind named, for KindOption::Required.
struct BoxTarget {
    BoxAddress address;
    BoxKind kind = BoxKind::Rx;

    // The address of a ByIp operation.
    const Ipv4& ip() const { return std::get<Ipv4>(address); }
};

// What a reading delivered: its JSON form and the text the operator reads.
struct Reading {
    nlohmann::json json;
    std::string text;
};

// How one operation ended: whether the box did it, what a reader read, and optionally a more
// precise one-line failure message than the default.
struct OperationResult {
    bool ok = false;
    Reading reading;
    std::string failure;
};

// One subcommand's frame.
struct OperationInfo {
    const char* name;
    const char* help;
    Addressing addressing = Addressing::ByIp;
    KindOption kind = KindOption::None;
    bool reading = false;  // adds --json and prints what was read
};

// Runs one operation with the console's device client.
using Operation = std::function<OperationResult(DeviceClient&, const BoxTarget&)>;
// One that also needs the console itself (its scan, its logger).
using ConsoleOperation = std::function<OperationResult(Console&, DeviceClient&, const BoxTarget&)>;
// Checks the subcommand's own arguments before anything is sent: "" or a usage error.
using Preparation = std::function<std::string()>;

// Adds one operation as a subcommand. Usage errors (exit 2) are found before the console's
// transport is opened; the operation then runs on a started console (exit 0 on success, 1 when
// the box did not answer or refused), each failure with one line on stderr. What a reader read
// is printed; so is the text of any other operation that has one. By --mac nothing is sent when
// boxes of more than one address answer a discovery pass with that MAC (exit 1, saying so).
CLI::App* addOperation(CLI::App& parent, int& exitCode, const OperationInfo& info, Operation run,
                       Preparation prepare = {});
CLI::App* addOperation(CLI::App& parent, int& exitCode, const OperationInfo& info,
                       ConsoleOperation run, Preparation prepare = {});

// The heading the device subcommands are listed under in --help.
inline constexpr const char* kDeviceGroup = "Device operations";

// The groups of device subcommands, each in its own file.
void addIdentityCommands(CLI::App& app, int& exitCode);
void addNetworkCommands(CLI::App& app, int& exitCode);
void addSetupCommands(CLI::App& app, int& exitCode);
void addStateReadings(CLI::App& app, int& exitCode);
void addPassThroughCommands(CLI::App& app, int& exitCode);
void addTxVideoCommands(CLI::App& app, int& exitCode);
void addRxDisplayCommands(CLI::App& app, int& exitCode);
void addMaintenanceCommands(CLI::App& app, int& exitCode);
void addStatusCommands(CLI::App& app, int& exitCode);
void addFirmwareCommands(CLI::App& app, int& exitCode);
void addIdentifyCommand(CLI::App& app, int& exitCode);

// The on/off arguments of the switch setters.
inline const std::map<std::string, int> kOnOff = {{"on", 1}, {"off", 0}};

// CLI11 checks for the value forms the operator types.
CLI::Validator macValidator();
CLI::Validator ipv4Validator();
CLI::Validator nameValidator();
CLI::Validator hexValidator(size_t size);
// The rule of device/value_checks.h for a number the operator typed (or a transformer gave):
// digits only, within the rule; or a check of its own such as baudRateProblem.
CLI::Validator numberValidator(const NumberRule& rule);
CLI::Validator numberValidator(std::optional<std::string> (*problem)(int64_t));

// The failure line of a status when it says more than the default one ("" otherwise).
std::string failureOf(DeviceStatus status);

// A setter's result: done when the box acknowledged.
OperationResult done(const Outcome& outcome);
// A setter's result after its read-back: done when the box took the value, saying so when only
// the read-back showed it; a failure says what the box reads, or that it did not answer.
OperationResult done(const CheckedChange& change);
// Sends the numeric setting a file calls key to the box at its address, read back when lost.
OperationResult sendSetting(DeviceClient& client, const BoxTarget& target, const char* key,
                            int64_t value);

// A reader's result: what show makes of the value, or a failure (a reader that succeeded
// holds its value).
template <typename T, typename Show>
OperationResult shown(const Result<T>& result, Show show) {
    if (!result || !result.value) return {false, {}, failureOf(result.status)};
    return {true, show(*result.value), {}};
}

// Readings of a coded value ({"value": n, "text": "..."} and the text alone), of a number
// ({key: n}) and of a text ({key: text}, its text shown with terminalText).
Reading codedReading(int value, const char* text);
Reading numberReading(const char* key, long long value);
Reading textReading(const char* key, const std::string& text);

}  // namespace orbel
