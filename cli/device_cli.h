#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

// The frame every orbelctl device subcommand shares: how the box is addressed (--ip, --mac,
// --kind), the console session around the operation, and how results and failures are shown.

// The command set an operation uses.
enum class BoxKind { Unset, Tx, Rx };

// How an operation may address its box: by IP (direct form) or by MAC (broadcast form).
enum class Addressing { ByIp, ByMac, ByEither };

// When --kind is needed.
enum class KindRule {
    Fixed,         // the operation belongs to one set only
    Required,      // both sets have it: --kind names the box's set
    RequiredByIp,  // by MAC only the Rx set has it, for boxes of both kinds; by IP both sets do
};

// The box an operation addresses.
struct BoxTarget {
    bool byMac = false;
    uint8_t ip[4] = {};
    uint8_t mac[6] = {};
    BoxKind kind = BoxKind::Unset;

    bool tx() const { return kind == BoxKind::Tx; }
};

// The target address of every MAC-addressed operation.
inline const uint8_t kBroadcastTarget[4] = {255, 255, 255, 255};

// What a reading delivered: its JSON form and the text the operator reads.
struct Reading {
    nlohmann::json json;
    std::string text;
};

// The outcome of one operation: its result (0 or -1), what a reader read, and optionally a
// more precise one-line failure message than the default.
struct Outcome {
    Outcome() = default;
    Outcome(int result, Reading reading = {}, std::string failure = {})
        : result(result), reading(std::move(reading)), failure(std::move(failure)) {}

    int result = -1;
    Reading reading;
    std::string failure;
};

// One subcommand's frame.
struct OperationInfo {
    OperationInfo(const char* name, const char* help, Addressing addressing, KindRule kindRule,
                  BoxKind fixedKind = BoxKind::Unset, bool reading = false)
        : name(name),
          help(help),
          addressing(addressing),
          kindRule(kindRule),
          fixedKind(fixedKind),
          reading(reading) {}

    const char* name;
    const char* help;
    Addressing addressing;
    KindRule kindRule;
    BoxKind fixedKind;  // with KindRule::Fixed
    bool reading;       // adds --json and prints what was read
};

using Operation = std::function<Outcome(const BoxTarget&)>;
// Checks the subcommand's own arguments before anything is sent: "" or a usage error.
using Preparation = std::function<std::string()>;

// Adds one operation as a subcommand. Usage errors (exit 2) are found before the console's
// transport is opened; the operation then runs inside a console session (exit 0 on success,
// 1 when the box did not answer or refused), each failure with one line on stderr.
CLI::App* addOperation(CLI::App& parent, int& exitCode, const OperationInfo& op, Operation run,
                       Preparation prepare = {});

// The heading the device subcommands are listed under in --help.
extern const char* const kDeviceGroup;

// The groups of device subcommands kept in their own files.
void addStatusCommands(CLI::App& app, int& exitCode);
void addFirmwareCommands(CLI::App& app, int& exitCode);

// CLI11 checks for the value forms the operator types.
CLI::Validator macValidator();
CLI::Validator ipv4Validator();
CLI::Validator nameValidator();
CLI::Validator hexValidator(size_t size);

// Readings of a coded value: {"value": n, "text": "..."} and the text alone.
Reading codedReading(int value, const char* text);
