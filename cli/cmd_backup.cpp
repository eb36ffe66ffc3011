// orbelctl backup: the settings of every box saved to one file, restored from it, or copied from
// one box of it onto a replacement box.
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup_file.h"
#include "backup/restore_check.h"
#include "backup/restore_text.h"
#include "console_run.h"
#include "device_cli.h"
#include "net/console.h"
#include "protocol/discovery_request.h"
#include "protocol/value_text.h"
#include "subcommands.h"
#include "terminal.h"

namespace orbel {

namespace {

// Saves box settings to a file and puts them back, with both subcommands filling one shared set of
// options. Save scans, reads the boxes found and writes the file. Restore checks the file by
// itself, scans, checks it again against the boxes found, prints a plan and then applies it unless
// this is a dry run. A copy takes the same path with a single plan and is chosen by a non-empty
// from. Work inside withConsole leaves its results in captured locals, which are judged once it
// has returned.
struct BackupOptions {
    std::string file;
    int seconds = 3;
    bool dryRun = false;
    std::string from, to;
    bool withNetwork = false;
    bool verbose = false;
};

// Every box the scan found.
std::vector<FoundBox> scanBoxes(Console& console, int seconds) {
    console.resetScanState();
    // The product cannot overflow, because the option accepts at most INT_MAX / 1000 seconds.
    console.scan(kScanAll, seconds * 1000);
    return foundBoxes(console.registry());
}

// A function of one line, in the form planText and reportText are given to pass their lines
// through.
std::string terminalLine(std::string_view line) { return terminalText(line); }

// Only prints; the caller still has to return the failing exit code.
void fail(const char* command, const std::string& why) {
    std::fprintf(cliErr(), "orbelctl backup %s: %s\n", command, terminalText(why).c_str());
}

int runSave(const CLI::App& command, const BackupOptions& options) {
    Logger log(options.verbose, kVerboseLevel);
    SaveReport report;
    const ConsoleStart start = withConsole(log, interfaceOption(command), [&](Console& console) {
        DeviceClient client = commandClient(console, log);
        report = saveBoxes(client, scanBoxes(console, options.seconds), options.file);
    });
    // Tested before the report, which is still empty when the console did not start and would
    // otherwise pass for a save without problems.
    if (!start) {
        fail("save", startFailure(start));
        return 1;
    }
    for (const std::string& problem : report.problems) fail("save", problem);
    // A save can succeed in part: with nine boxes saved and one problem, both are printed and the
    // exit code is 1.
    if (report.saved > 0) {
        std::fprintf(cliOut(), "%zu boxes saved to %s\n", report.saved,
                     terminalText(options.file).c_str());
    }
    return report.problems.empty() ? 0 : 1;
}

// The refusals of the restore options ask for, against the boxes found (none: values only).
std::vector<std::string> refusalsOf(const Backup& backup, const BackupOptions& options,
                                    const std::vector<FoundBox>& found) {
    // The MACs are dereferenced unchecked below. That rests on the option setup, where
    // macValidator checks both values and neither option is accepted without the other.
    if (options.from.empty()) return restoreRefusals(backup, found);
    return copyRefusals(backup, *parseMac(options.from), *parseMac(options.to), found,
                        options.withNetwork);
}

// Names each refusal; true when there was one.
bool refused(const std::vector<std::string>& refusals) {
    for (const std::string& line : refusals) fail("restore", line);
    if (!refusals.empty()) fail("restore", "the file is refused; nothing sent");
    return !refusals.empty();
}

int runRestore(const CLI::App& command, const BackupOptions& options) {
    Backup backup;
    if (const BackupFileResult loaded = loadBackup(options.file, backup); !loaded) {
        fail("restore", loaded.error + "; nothing sent");
        return 1;
    }
    // Values no box can take are refused before the network is even opened.
    if (refused(refusalsOf(backup, options, {}))) return 1;
    const bool copy = !options.from.empty();
    std::vector<std::string> refusals;
    Logger log(options.verbose, kVerboseLevel);
    std::vector<BoxPlan> plans;
    std::vector<BoxReport> reports;
    std::string copyError;
    // A return inside this callback leaves only the callback. The reason stays in refusals or
    // copyError and is reported below, after withConsole is done.
    const ConsoleStart start = withConsole(log, interfaceOption(command), [&](Console& console) {
        DeviceClient client = commandClient(console, log);
        const std::vector<FoundBox> found = scanBoxes(console, options.seconds);
        // An address another box answers at: two boxes would then answer at one address.
        refusals = refusalsOf(backup, options, found);
        if (!refusals.empty()) return;
        if (copy) {
            BoxPlan plan;
            copyError = planCopy(client, backup, *parseMac(options.from), *parseMac(options.to),
                                 found, options.withNetwork, plan);
            // An empty text means the plan was made; otherwise nothing is added to plans and
            // nothing is sent.
            if (!copyError.empty()) return;
            plans.push_back(std::move(plan));
        } else {
            plans = planRestore(client, backup, found);
        }
        // Printed before anything is applied, so a dry run shows the same plan and stops right
        // after it.
        std::fputs(planText(plans, terminalLine).c_str(), cliOut());
        if (options.dryRun) return;
        ApplyOptions apply;
        // The finder works through this console, so the plans have to be applied inside the
        // callback, while the console is still running.
        apply.wait.find = scanningFinder(console);
        reports = applyPlans(client, plans, apply, &console.registry());
        std::fputs(reportText(reports, plans, terminalLine).c_str(), cliOut());
    });
    if (!start) {
        fail("restore", startFailure(start));
        return 1;
    }
    if (refused(refusals)) return 1;
    if (!copyError.empty()) {
        fail("restore", copyError + "; nothing sent");
        return 1;
    }
    // A dry run has no reports, so only the plans decide its exit code. Otherwise one box that is
    // not fully done is enough for 1.
    bool ok = allReady(plans);
    for (const BoxReport& report : reports) ok = ok && report.allDone();
    if (!ok) fail("restore", "not every box is as saved (see above)");
    return ok ? 0 : 1;
}

}  // namespace

void addBackupCommands(CLI::App& app, int& exitCode) {
    // The callbacks run during parsing, after this function has returned, so each holds a share of
    // the options. exitCode is captured by reference and must outlive the parsing.
    auto options = std::make_shared<BackupOptions>();
    CLI::App* backup =
        app.add_subcommand("backup", "save every box's settings to a file, or restore them");
    // Exactly one subcommand per call, so save and restore can share one options object without
    // mixing their values.
    backup->require_subcommand(1);
    auto common = [options](CLI::App* command) {
        command->add_option("FILE", options->file, "the backup file (JSON)")
            ->required()
            ->transform(pathArgument());
        command->add_option("--time", options->seconds, "scan time in seconds")
            ->check(CLI::Range(1, INT_MAX / 1000))
            ->capture_default_str();
        command->add_flag("-v,--verbose", options->verbose, "show the console's diagnostic lines");
    };
    CLI::App* save = backup->add_subcommand(
        "save", "scan, read every box's settings and versions, and write them to FILE");
    common(save);
    save->callback([save, options, &exitCode] { exitCode = runSave(*save, *options); });

    CLI::App* restore = backup->add_subcommand(
        "restore",
        "scan, show what differs from FILE on each box found by its MAC, and send it back "
        "(network settings last, then a restart)");
    common(restore);
    restore->add_flag("--dry-run", options->dryRun, "only show what would change");
    CLI::Option* from =
        restore->add_option("--from", options->from, "copy the settings of this box of FILE...")
            ->check(macValidator());
    CLI::Option* to = restore->add_option("--to", options->to, "...onto this box (same kind)")
                          ->check(macValidator());
    // Required in both directions, so giving only one of the two is a parse error and runRestore
    // can take a non-empty from as proof that to is set.
    from->needs(to);
    to->needs(from);
    restore
        ->add_flag("--with-network", options->withNetwork,
                   "a copy also gives the address, netmask, gateway and DHCP setting")
        ->needs(from);
    restore->callback([restore, options, &exitCode] { exitCode = runRestore(*restore, *options); });
}

}  // namespace orbel
