// orbelctl mode: the stored routing presets from a shell (list, show, save, delete, apply).
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "console_run.h"
#include "device/device_client.h"
#include "modes/commit.h"
#include "modes/device_text.h"
#include "modes/mode_store.h"
#include "net/console.h"
#include "protocol/discovery_request.h"
#include "protocol/value_text.h"
#include "subcommands.h"

namespace orbel {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The Save Mode dialog takes names of at most this many characters.
constexpr size_t kMaxModeNameChars = 32;

struct ModeOptions {
    std::string file;
    std::string name;
    int scanSeconds = 3;
    bool json = false;
    bool replace = false;
    bool verbose = false;
    std::string interfaceName;  // --interface, for the commands that scan
};

void printError(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }

// Prints the store's message when the operation failed.
bool succeeded(const ModeStoreResult& result) {
    if (!result.ok()) printError(result.message);
    return result.ok();
}

std::string dumpJson(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

size_t utf8Chars(const std::string& text) {
    size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

nlohmann::ordered_json rowsJson(const VectorRowList& list) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const DeviceRow& row : list.rows()) {
        rows.push_back({{"id", row[COL_DEVICE_ID]},
                        {"name", row[COL_NAME]},
                        {"group", row[COL_GROUP_ID]},
                        {"mac", row[COL_MAC]}});
    }
    return rows;
}

void printRows(const char* kind, const VectorRowList& list) {
    for (const DeviceRow& row : list.rows()) {
        std::printf("%s\t%s\t%s\t%s\t%s\n", kind, row[COL_DEVICE_ID].c_str(), row[COL_NAME].c_str(),
                    row[COL_GROUP_ID].c_str(), row[COL_MAC].c_str());
    }
}

// The registry's records of one kind as the lists show them.
VectorRowList registryRows(const DeviceRegistry& registry, BoxKind kind) {
    VectorRowList rows;
    for (const DeviceInfo& record : registry.snapshot(kind)) rows.appendRow(deviceRow(record));
    return rows;
}

// Starts a console, finds the boxes with one scan and runs work on what it found.
bool withScan(Logger& log, const ModeOptions& o, const std::function<void(Console&)>& work) {
    const ConsoleStart start = withConsole(log, o.interfaceName, [&](Console& console) {
        console.resetScanState();
        console.scan(kScanAll, o.scanSeconds * 1000);
        work(console);
    });
    if (!start) printError(startFailure(start));
    return static_cast<bool>(start);
}

// Reports the rows of boxes that the scan did not find: "Update" leaves them alone.
int listModes(const ModeOptions& o, Logger& log) {
    std::vector<std::string> names;
    if (!succeeded(ModeStore(o.file, log).modeNames(names))) return kExitFailed;
    if (o.json) {
        std::printf("%s\n", dumpJson(names).c_str());
        return kExitOk;
    }
    if (names.empty()) printError("No modes are stored in " + o.file + ".");
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    return kExitOk;
}

int showMode(const ModeOptions& o, Logger& log) {
    VectorRowList tx, rx;
    if (!succeeded(ModeStore(o.file, log).readMode(o.name, tx, rx))) return kExitFailed;
    if (o.json) {
        const nlohmann::ordered_json mode = {
            {"name", o.name}, {"tx", rowsJson(tx)}, {"rx", rowsJson(rx)}};
        std::printf("%s\n", dumpJson(mode).c_str());
        return kExitOk;
    }
    std::printf("kind\tid\tname\tgroup\tmac\n");
    printRows("Tx", tx);
    printRows("Rx", rx);
    return kExitOk;
}

int deleteMode(const ModeOptions& o, Logger& log) {
    if (!succeeded(ModeStore(o.file, log).removeMode(o.name))) return kExitFailed;
    std::printf("Deleted mode \"%s\".\n", o.name.c_str());
    return kExitOk;
}

int saveMode(const ModeOptions& o, Logger& log) {
    if (const std::string reason = unstorableTextReason(o.name); !reason.empty()) {
        printError("The mode name cannot be used: " + reason + ".");
        return kExitUsage;
    }
    if (o.name.empty() || utf8Chars(o.name) > kMaxModeNameChars) {
        printError("A mode name has 1 to 32 characters.");
        return kExitUsage;
    }
    ModeStore store(o.file, log);
    std::vector<std::string> names;
    store.modeNames(names);
    bool stored = false;
    for (const std::string& n : names) stored = stored || n == o.name;
    if (stored && !o.replace) {
        printError("A mode named \"" + o.name + "\" is already stored; --replace replaces it.");
        return kExitFailed;
    }
    VectorRowList tx, rx;
    const bool scanned = withScan(log, o, [&](Console& console) {
        tx = registryRows(console.registry(), BoxKind::Tx);
        rx = registryRows(console.registry(), BoxKind::Rx);
    });
    if (!scanned) return kExitFailed;
    const ModeStoreResult result =
        o.replace ? store.replaceMode(o.name, tx, rx) : store.addMode(o.name, tx, rx);
    if (!succeeded(result)) return kExitFailed;
    if (!result.keptAs.empty()) printError("warning: " + result.message);
    std::printf("Saved mode \"%s\": %d Tx and %d Rx boxes, in %s.\n", o.name.c_str(), tx.rowCount(),
                rx.rowCount(), o.file.c_str());
    return kExitOk;
}

int applyMode(const ModeOptions& o, Logger& log) {
    VectorRowList tx, rx;
    if (!succeeded(ModeStore(o.file, log).readMode(o.name, tx, rx))) return kExitFailed;
    UpdateResult result;
    const bool scanned = withScan(log, o, [&](Console& console) {
        DeviceRegistry& registry = console.registry();
        DeviceClient client(console.exchanger(), log);
        DeviceUpdateExecutor executor(client, registry);
        result = commitRowsToRegistry(tx, rx, registry, executor, log);
    });
    if (!scanned) return kExitFailed;
    for (const RowIssue& box : result.absent) {
        std::printf("not present: %s \"%s\" (%s)\n", box.kind == BoxKind::Tx ? "Tx" : "Rx",
                    box.name.c_str(), box.mac.c_str());
    }
    // A hand-edited mode file can hold values no box can take: those rows are not sent.
    for (const RowIssue& row : result.rejected) {
        std::printf("not sent: %s\n", describeRowIssue(row).c_str());
    }
    for (const IdentityCommand& command : result.sent) {
        std::printf("%s: %s\n", command.result == DeviceStatus::Ok ? "applied" : "NOT applied",
                    describeCommand(command).c_str());
    }
    std::printf("Mode \"%s\": %zu of %zu changes applied; %zu of its boxes not present.\n",
                o.name.c_str(), result.sent.size() - result.failed.size(), result.sent.size(),
                result.absent.size());
    if (!result.ok() || !result.rejected.empty()) {
        printError(updateFailureText(result));
        return kExitFailed;
    }
    return kExitOk;
}

using ModeCommand = int (*)(const ModeOptions&, Logger&);

// Runs one mode command. Standard output carries only the command's own output; the
// diagnostic lines go to standard error with --verbose.
int runMode(ModeCommand command, const ModeOptions& options) {
    Logger log(options.verbose, kVerboseLevel);
    return command(options, log);
}

}  // namespace

void addModeCommands(CLI::App& app, int& exitCode) {
    // Shared by the subcommands: --file and --verbose may come before or after the subcommand.
    auto options = std::make_shared<ModeOptions>();
    options->file = defaultModeFilePath();
    CLI::App* mode = app.add_subcommand(
        "mode", "stored routing presets (modes): list, show, save, delete, apply");
    mode->require_subcommand(1);
    mode->add_option("--file", options->file, "the mode file")->capture_default_str();
    mode->add_flag("-v,--verbose", options->verbose, "show the console's diagnostic lines");

    auto command = [&](const char* name, const char* help, ModeCommand action) {
        CLI::App* sub = mode->add_subcommand(name, help);
        sub->fallthrough();
        sub->callback([sub, action, options, &exitCode] {
            options->interfaceName = interfaceOption(*sub);
            exitCode = runMode(action, *options);
        });
        return sub;
    };
    auto nameArgument = [&](CLI::App* sub) {
        sub->add_option("name", options->name, "the mode name")->required();
    };
    auto scanTime = [&](CLI::App* sub) {
        sub->add_option("--time", options->scanSeconds,
                        "scan time in seconds (one pass per second, plus one)")
            ->check(CLI::Range(1, 600))
            ->capture_default_str();
    };

    CLI::App* list = command("list", "list the stored mode names in file order", listModes);
    list->add_flag("--json", options->json, "print JSON");
    CLI::App* show = command("show", "show the Tx and Rx rows of a mode", showMode);
    nameArgument(show);
    show->add_flag("--json", options->json, "print JSON");
    CLI::App* save = command("save", "scan and store every box found as a mode", saveMode);
    nameArgument(save);
    scanTime(save);
    save->add_flag("--replace", options->replace, "replace a stored mode of that name");
    nameArgument(command("delete", "delete the first mode of that name", deleteMode));
    CLI::App* apply =
        command("apply", "scan, then send the mode's names, group ids and device ids that differ",
                applyMode);
    nameArgument(apply);
    scanTime(apply);
}

}  // namespace orbel
