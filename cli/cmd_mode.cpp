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
#include "terminal.h"

namespace orbel {

namespace {

// Runs the mode subcommands on a file of named Tx and Rx row lists. The parser fills one shared
// ModeOptions, and the chosen subcommand's callback goes through runMode to a command function
// whose return value becomes the exit code. Listing, showing and deleting touch only the mode
// file. Saving scans and stores the registry's rows; applying reads the stored rows first, then
// scans and commits them to the boxes through an executor. Results go to standard output, while
// errors and warnings go to standard error.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
// Returned by saveMode for a name it refuses; the other failures here return kExitFailed.
constexpr int kExitUsage = 2;

// The Save Mode dialog takes names of at most this many characters.
constexpr size_t kMaxModeNameChars = 32;

// One instance serves all the subcommands, and each command reads only the fields it needs.
struct ModeOptions {
    std::string file;
    std::string name;
    int scanSeconds = 3;
    bool json = false;
    bool replace = false;
    bool verbose = false;
    std::string interfaceName;  // --interface, for the commands that scan
};

// Every text line orbelctl prints here may carry names from the mode file or from the boxes.
void printLine(std::FILE* to, const std::string& line) {
    // The line is an argument of %s and never the format itself, so a percent sign in a box name
    // prints as it is.
    std::fprintf(to, "%s\n", terminalText(line).c_str());
}

void printError(const std::string& message) { printLine(cliErr(), message); }

// Prints the store's message when the operation failed.
bool succeeded(const ModeStoreResult& result) {
    if (!result.ok()) printError(result.message);
    return result.ok();
}

// Indents by two spaces and leaves non-ASCII text unescaped. With the replace handler, bytes that
// are not valid UTF-8 become the replacement character; the default handler would throw on such a
// name.
std::string dumpJson(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Counts the bytes that do not have the form 10xxxxxx, which is one for each code point. "é" is C3
// A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so the result is 1. A combining mark
// counts separately.
size_t utf8Chars(const std::string& text) {
    size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// ordered_json keeps the keys in the order written here. Starting from array() makes an empty list
// print as [] and not null.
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

// Each cell goes through terminalText by itself and the tabs are added outside it. printLine would
// pass the separators through the filter too.
void printRows(const char* kind, const VectorRowList& list) {
    for (const DeviceRow& row : list.rows()) {
        std::string line = kind;
        for (int column : {COL_DEVICE_ID, COL_NAME, COL_GROUP_ID, COL_MAC}) {
            line += "\t" + terminalText(row[column]);
        }
        std::fprintf(cliOut(), "%s\n", line.c_str());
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
    // The console is only at hand inside the callback, so work must copy what it needs into the
    // caller's variables. A false return means the console did not start, and the error is already
    // printed; a true return says nothing about how many boxes were found.
    const ConsoleStart start = withConsole(log, o.interfaceName, [&](Console& console) {
        console.scanAfresh(kScanAll, o.scanSeconds * 1000);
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
        std::fprintf(cliOut(), "%s\n", dumpJson(names).c_str());
        return kExitOk;
    }
    // An empty store is not a failure: the notice goes to standard error, standard output stays
    // empty and the exit code is 0. With --json the branch above has already printed [].
    if (names.empty()) printError("No modes are stored in " + o.file + ".");
    for (const std::string& name : names) printLine(cliOut(), name);
    return kExitOk;
}

int showMode(const ModeOptions& o, Logger& log) {
    VectorRowList tx, rx;
    if (!succeeded(ModeStore(o.file, log).readMode(o.name, tx, rx))) return kExitFailed;
    if (o.json) {
        const nlohmann::ordered_json mode = {
            {"name", o.name}, {"tx", rowsJson(tx)}, {"rx", rowsJson(rx)}};
        std::fprintf(cliOut(), "%s\n", dumpJson(mode).c_str());
        return kExitOk;
    }
    // The column order must match the one in printRows, which puts the kind first, then id, name,
    // group and MAC.
    std::fprintf(cliOut(), "kind\tid\tname\tgroup\tmac\n");
    printRows("Tx", tx);
    printRows("Rx", rx);
    return kExitOk;
}

int deleteMode(const ModeOptions& o, Logger& log) {
    if (!succeeded(ModeStore(o.file, log).removeMode(o.name))) return kExitFailed;
    printLine(cliOut(), "Deleted mode \"" + o.name + "\".");
    return kExitOk;
}

// Checks run from cheapest to dearest: the name itself, then the stored names, then the scan. A
// refused name therefore costs no scan and leaves the file as it was.
int saveMode(const ModeOptions& o, Logger& log) {
    if (const std::string reason = unstorableTextReason(o.name); !reason.empty()) {
        printError("The mode name cannot be used: " + reason + ".");
        return kExitUsage;
    }
    // The limit is in characters, not bytes: 32 times "é" is 64 bytes and passes, while 33 letters
    // are refused.
    if (o.name.empty() || utf8Chars(o.name) > kMaxModeNameChars) {
        printError("A mode name has 1 to 32 characters.");
        return kExitUsage;
    }
    ModeStore store(o.file, log);
    std::vector<std::string> names;
    store.modeNames(names);
    bool stored = false;
    // An exact comparison, so names that differ only in letter case count as different modes.
    for (const std::string& n : names) stored = stored || n == o.name;
    if (stored && !o.replace) {
        printError("A mode named \"" + o.name + "\" is already stored; --replace replaces it.");
        return kExitFailed;
    }
    VectorRowList tx, rx;
    // tx and rx are declared outside because they are used after the console's callback has ended.
    const bool scanned = withScan(log, o, [&](Console& console) {
        tx = registryRows(console.registry(), BoxKind::Tx);
        rx = registryRows(console.registry(), BoxKind::Rx);
    });
    if (!scanned) return kExitFailed;
    // With --replace, replaceMode is called even when no mode of that name was found above.
    const ModeStoreResult result =
        o.replace ? store.replaceMode(o.name, tx, rx) : store.addMode(o.name, tx, rx);
    if (!succeeded(result)) return kExitFailed;
    // A save can succeed and still carry a message; keptAs marks that case. It is printed as a
    // warning and the exit code stays 0.
    if (!result.keptAs.empty()) printError("warning: " + result.message);
    printLine(cliOut(), "Saved mode \"" + o.name + "\": " + std::to_string(tx.rowCount()) +
                            " Tx and " + std::to_string(rx.rowCount()) + " Rx boxes, in " + o.file +
                            ".");
    return kExitOk;
}

// How a mode's command ended, leading its line; what was not applied in capitals, as before.
std::string fateLabel(const IdentityCommand& command) {
    const CheckedChange change{command.fate, command.result, command.boxReads};
    // An unknown outcome keeps its own wording, so the line does not claim that the change failed.
    if (change.applied() || command.fate == ChangeFate::Unknown) return change.text();
    // "not applied (the box reads 3)" -> "NOT applied (the box reads 3)"
    return command.fate == ChangeFate::NotApplied ? "NOT" + change.text().substr(3) : "NOT applied";
}

// The mode is read before the scan, so a name that cannot be read fails without starting a
// console. After the commit, the lines come in a fixed order: absent boxes, rows not sent,
// commands sent, summary.
int applyMode(const ModeOptions& o, Logger& log) {
    VectorRowList tx, rx;
    if (!succeeded(ModeStore(o.file, log).readMode(o.name, tx, rx))) return kExitFailed;
    UpdateResult result;
    const bool scanned = withScan(log, o, [&](Console& console) {
        DeviceRegistry& registry = console.registry();
        // The client and the executor live only inside the callback, along with the console they
        // work on; result is what outlives them.
        DeviceClient client = commandClient(console, log);
        DeviceUpdateExecutor executor(client, registry);
        result = commitRowsToRegistry(tx, rx, registry, executor, log);
    });
    if (!scanned) return kExitFailed;
    for (const RowIssue& box : result.absent) {
        printLine(cliOut(), std::string("not present: ") + (box.kind == BoxKind::Tx ? "Tx" : "Rx") +
                                " \"" + box.name + "\" (" + box.mac + ")");
    }
    // A hand-edited mode file can hold values no box can take, and two boxes can carry one MAC:
    // those rows are not sent.
    for (const std::vector<RowIssue>* held : {&result.rejected, &result.shared}) {
        for (const RowIssue& row : *held) printLine(cliOut(), "not sent: " + describeRowIssue(row));
    }
    // Holds the commands that failed as well as those that worked, so the label in front tells
    // them apart.
    for (const IdentityCommand& command : result.sent) {
        printLine(cliOut(), fateLabel(command) + ": " + describeCommand(command));
    }
    // With five commands sent, four of them applied and two boxes absent, this reads "4 of 5
    // changes applied; 2 of its boxes not present". When nothing differed it reads "0 of 0 changes
    // applied".
    std::string summary = "Mode \"" + o.name + "\": " + std::to_string(result.applied()) + " of " +
                          std::to_string(result.sent.size()) + " changes applied; " +
                          std::to_string(result.absent.size()) + " of its boxes not present";
    if (!result.shared.empty()) {
        summary += "; " + std::to_string(result.shared.size()) +
                   " of its boxes not sent (their MAC is used by more than one box)";
    }
    printLine(cliOut(), summary + ".");
    // The exit code follows complete(), not the counts above. terminalText is handed in to be used
    // while the text is built, so the result is printed directly and not through printLine.
    if (!result.complete()) {
        std::fprintf(cliErr(), "%s\n", updateFailureText(result, terminalText).c_str());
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
    // Must come before add_option, because capture_default_str records the value held at that
    // moment for the help text.
    options->file = cliModeFile();
    CLI::App* mode = app.add_subcommand(
        "mode", "stored routing presets (modes): list, show, save, delete, apply");
    mode->require_subcommand(1);
    mode->add_option("--file", options->file, "the mode file")
        ->capture_default_str()
        ->transform(pathArgument());
    mode->add_flag("-v,--verbose", options->verbose, "show the console's diagnostic lines");

    // This lambda captures by reference because it is used only during this function. The callback
    // inside runs later, so it copies the pointers and the shared options; exitCode stays a
    // reference and must outlive parsing.
    auto command = [&](const char* name, const char* help, ModeCommand action) {
        CLI::App* sub = mode->add_subcommand(name, help);
        // Lets an option the subcommand does not know be matched by its parent, as in "mode list
        // --file F".
        sub->fallthrough();
        sub->callback([sub, action, options, &exitCode] {
            // Read inside the callback because the parsed value is not there until parsing has
            // ended.
            options->interfaceName = interfaceOption(*sub);
            exitCode = runMode(action, *options);
        });
        return sub;
    };
    auto nameArgument = [&](CLI::App* sub) {
        sub->add_option("name", options->name, "the mode name")->required();
    };
    // Used by save and apply, the two commands that scan. The upper bound of 600 keeps the product
    // in withScan at 600000 milliseconds, well within an int.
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
