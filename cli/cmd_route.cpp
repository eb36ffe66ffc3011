// orbelctl route and routes: which Tx each Rx shows, and routing one Rx to a Tx.
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "console_run.h"
#include "device/change_check.h"
#include "device/device_client.h"
#include "modes/device_text.h"
#include "modes/routing.h"
#include "net/console.h"
#include "protocol/discovery_request.h"
#include "protocol/value_text.h"
#include "subcommands.h"
#include "terminal.h"

namespace orbel {

namespace {

// Finds the boxes with one scan, then either lists which Tx each Rx shows or routes one Rx by
// giving it a Tx's group id. An Rx shows the Tx that share its group number, so both commands work
// by comparing groupId values. scanThen copies the registry's records into a RouteRun before any
// further work. routeOne leaves its outcome there as text, and runRoute prints it and picks the
// exit code once the console is done. The callbacks keep the options alive through a shared_ptr.
struct RouteOptions {
    std::string rx;
    std::string tx;
    int seconds = 1;
    bool json = false;
    bool verbose = false;
};

// What the scan found, and for route what was sent.
struct RouteRun {
    // Copies of the registry's records. The lookups and txOnGroup give pointers to records, so
    // these vectors must not change while such pointers are in use.
    std::vector<DeviceInfo> tx, rx;
    std::string failure;  // the one line of a failed route
    std::string done;     // what a route did
};

// Always returns 1, so a caller can print the message and return the exit code in one statement.
int failWith(const char* command, const std::string& message) {
    std::fprintf(cliErr(), "orbelctl %s: %s\n", command, terminalText(message).c_str());
    return 1;
}

// Starts a console, finds the boxes with one scan and runs work on what it found.
ConsoleStart scanThen(const CLI::App& command, const RouteOptions& o, Logger& log, RouteRun& run,
                      const std::function<void(Console&)>& work) {
    return withConsole(log, interfaceOption(command), [&](Console& console) {
        console.resetScanState();
        // The upper bound on --time is INT_MAX / 1000, that is 2147483, so the product is at most
        // 2147483000 and does not overflow. A time of 0 is allowed.
        console.scan(kScanAll, o.seconds * 1000);
        // Taken before work runs, because routeOne looks its boxes up in run and not in the
        // registry.
        run.tx = console.registry().snapshot(BoxKind::Tx);
        run.rx = console.registry().snapshot(BoxKind::Rx);
        work(console);
    });
}

// The other Tx on the group of tx, as the route's line names them.
std::string sharers(const DeviceInfo& tx, const std::vector<DeviceInfo>& txRecords) {
    std::string others;
    for (const DeviceInfo* carrier : txOnGroup(tx.groupId, txRecords)) {
        // Compares addresses, not contents, so tx must be an element of txRecords. A copy would be
        // listed as sharing with itself.
        if (carrier == &tx) continue;
        others += (others.empty() ? "" : ", ") + boxLabel(*carrier);
    }
    return others.empty() ? "" : "; " + others + " carries it too";
}

// Every path sets exactly one of run.failure and run.done, and runRoute relies on that. The Rx is
// looked up first, so when both names are bad only the Rx is reported.
void routeOne(Console& console, Logger& log, const RouteOptions& o, RouteRun& run) {
    const BoxLookup rx = findBox(o.rx, run.rx);
    if (!rx) {
        run.failure = lookupFailure(rx, "Rx", o.rx);
        return;
    }
    const BoxLookup tx = findBox(o.tx, run.tx);
    if (!tx) {
        run.failure = lookupFailure(tx, "Tx", o.tx);
        return;
    }
    // With group 7 and one other Tx B on it, the label ends in "(group 7; B carries it too)".
    const std::string target = boxLabel(*tx.box) + " (group " + std::to_string(tx.box->groupId) +
                               sharers(*tx.box, run.tx) + ")";
    // Compares the group ids the scan read, so an Rx already on that group is left alone and the
    // command still succeeds.
    if (rx.box->groupId == tx.box->groupId) {
        run.done = boxLabel(*rx.box) + " already shows " + target + "; nothing was sent";
        return;
    }
    // By its address: a MAC that other boxes answer with too would reach them all.
    DeviceClient client = commandClient(console, log);
    const CheckedChange sent =
        setGroupIdChecked(client, BoxAddress{addressOf(*rx.box)}, tx.box->groupId);
    const std::string rxText = boxLabel(*rx.box) + " (MAC " + formatMac(macOf(*rx.box)) + ")";
    if (!sent) {
        run.failure = rxText + ": " + sent.text();
    } else {
        run.done = boxLabel(*rx.box) + " now shows " + target;
        // Still a success: the box was read back with the new group although its acknowledgement
        // never came.
        if (sent.fate == ChangeFate::ReadBack) run.done += " (acknowledgement lost; read back)";
    }
}

int runRoute(const CLI::App& command, const RouteOptions& o) {
    Logger log(o.verbose, kVerboseLevel);
    RouteRun run;
    const ConsoleStart start =
        scanThen(command, o, log, run, [&](Console& console) { routeOne(console, log, o, run); });
    if (!start) return failWith("route", startFailure(start));
    if (!run.failure.empty()) return failWith("route", run.failure);
    std::fprintf(cliOut(), "%s\n", terminalText(run.done).c_str());
    return 0;
}

// nlohmann::json sorts object keys, so the output order is ip, mac, name and not the order written
// here.
nlohmann::json boxJson(const DeviceInfo& box) {
    return {{"name", deviceNameText(box)},
            {"mac", formatMac(macOf(box))},
            {"ip", formatIpv4(addressOf(box))}};
}

int runRoutes(const CLI::App& command, const RouteOptions& o) {
    Logger log(o.verbose, kVerboseLevel);
    RouteRun run;
    // The work is empty because scanThen has already filled run with all that the listing needs.
    const ConsoleStart start = scanThen(command, o, log, run, [](Console&) {});
    if (!start) return failWith("routes", startFailure(start));
    if (o.json) {
        nlohmann::json all = nlohmann::json::array();
        for (const DeviceInfo& rx : run.rx) {
            nlohmann::json row = boxJson(rx);
            row["groupId"] = rx.groupId;
            // Set before the loop, so an Rx without a Tx gets an empty array and not a missing
            // key.
            row["shows"] = nlohmann::json::array();
            for (const DeviceInfo* tx : txOnGroup(rx.groupId, run.tx)) {
                row["shows"].push_back(boxJson(*tx));
            }
            all.push_back(std::move(row));
        }
        std::fprintf(cliOut(), "%s\n",
                     all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return 0;
    }
    // The widths must match the row format below. They are minimums counted in bytes: a longer
    // name is not cut, and a name with multi-byte characters shifts the columns after it.
    std::fprintf(cliOut(), "%-32s  %5s  %-12s  %s\n", "Rx", "Group", "Mac", "Shows");
    for (const DeviceInfo& rx : run.rx) {
        const std::vector<const DeviceInfo*> carriers = txOnGroup(rx.groupId, run.tx);
        // No Tx gives "none", one gives just its name, and two give "several: A, B".
        std::string shows = carriers.empty() ? "none" : carriers.size() > 1 ? "several: " : "";
        for (size_t i = 0; i < carriers.size(); ++i) {
            shows += (i > 0 ? ", " : "") + deviceNameText(*carriers[i]);
        }
        std::fprintf(cliOut(), "%-32s  %5d  %-12s  %s\n", terminalText(deviceNameText(rx)).c_str(),
                     rx.groupId, formatMac(macOf(rx)).c_str(), terminalText(shows).c_str());
    }
    return 0;
}

// The default is stored before add_option so that capture_default_str shows it: 1 for route, 3 for
// routes. The parser keeps a reference to options, which must therefore outlive parsing.
void addCommonOptions(CLI::App* command, RouteOptions& options, int seconds) {
    options.seconds = seconds;
    command
        ->add_option("--time", options.seconds,
                     "scan time in seconds (one pass per second, plus one)")
        ->check(CLI::Range(0, INT_MAX / 1000))
        ->capture_default_str();
    command->add_flag("-v,--verbose", options.verbose, "show the console's diagnostic lines");
}

}  // namespace

// Each command has its own options object. With a shared one, the second call to addCommonOptions
// would overwrite the first command's default time.
void addRouteCommands(CLI::App& app, int& exitCode) {
    auto route = std::make_shared<RouteOptions>();
    CLI::App* one = app.add_subcommand(
        "route", "route an Rx to a Tx: the Rx takes the Tx's group id (one scan finds both)");
    one->add_option("--rx", route->rx, "the Rx, by MAC or name")->required();
    one->add_option("--tx", route->tx, "the Tx, by MAC or name")->required();
    addCommonOptions(one, *route, 1);
    one->callback([one, route, &exitCode] { exitCode = runRoute(*one, *route); });

    auto routes = std::make_shared<RouteOptions>();
    CLI::App* all =
        app.add_subcommand("routes", "list every Rx with the Tx it shows (after a scan)");
    all->add_flag("--json", routes->json, "print one JSON array, an object per Rx");
    addCommonOptions(all, *routes, 3);
    all->callback([all, routes, &exitCode] { exitCode = runRoutes(*all, *routes); });
}

}  // namespace orbel
