// orbelctl scan: one discovery scan, printed as the console's two lists or as JSON.
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "console_run.h"
#include "modes/device_text.h"
#include "net/console.h"
#include "protocol/discovery_request.h"
#include "protocol/value_text.h"
#include "subcommands.h"
#include "terminal.h"

namespace orbel {

namespace {

// Runs one discovery scan and prints the boxes it found. The subcommand callback hands the parsed
// options to runScan, which scans inside withConsole and copies the registry's contents into a
// ScanFindings value. Printing happens after withConsole returns and works from that copy. The
// lists or the JSON go to cliOut and the warnings to cliErr, so output that is piped on holds only
// the results.
struct ScanOptions {
    int seconds = 3;
    bool json = false;
    bool verbose = false;
};

// A flood claiming one MAC from thousands of addresses keeps each row short.
constexpr size_t kMaxSharedListed = 16;

// What one scan found.
struct ScanFindings {
    std::vector<DeviceInfo> tx, rx;
    std::vector<SharedMac> shared;
    bool full = false;  // the registry turned boxes away
};

// A row whose MAC other boxes answer with too gets "macSharedWith": their addresses (at most
// kMaxSharedListed), and "macSharedBy": how many boxes answer with it.
nlohmann::json jsonOf(const std::vector<DeviceInfo>& records, const char* type,
                      const std::vector<SharedMac>& shared) {
    // Holds pointers into shared, which must stay unchanged while the rows are built. Both the
    // keys and the lookups go through formatMac, so equal MACs meet as equal text.
    std::map<std::string, const SharedMac*> sharedByMac;
    for (const SharedMac& holders : shared) sharedByMac.emplace(formatMac(holders.mac), &holders);
    // Starts as an explicit array so that a scan without boxes prints [] and not null.
    nlohmann::json rows = nlohmann::json::array();
    for (const DeviceInfo& d : records) {
        nlohmann::json row;
        row["type"] = type;
        row["name"] = deviceNameText(d);
        row["ip"] = formatIpv4(addressOf(d));
        row["mac"] = formatMac(macOf(d));
        row["groupId"] = d.groupId;
        row["deviceId"] = d.deviceId;
        if (const auto holders = sharedByMac.find(formatMac(macOf(d)));
            holders != sharedByMac.end()) {
            nlohmann::json others = nlohmann::json::array();
            for (const Ipv4& address : holders->second->addresses) {
                // The cap counts addresses already listed, not addresses looked at, so the row's
                // own address uses up no place. With 20 holders and the own address third, 16
                // others are still listed.
                if (others.size() == kMaxSharedListed) break;
                if (address != addressOf(d)) others.push_back(formatIpv4(address));
            }
            row["macSharedWith"] = std::move(others);
            // Counts all holders, the row's own address included and without the cap: 20 holders
            // give 20 here beside 16 listed addresses.
            row["macSharedBy"] = holders->second->addresses.size();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The warnings of a scan, on stderr so that the lists and the JSON stay as they are.
void printWarnings(const ScanFindings& found) {
    for (size_t i = 0; i < found.shared.size() && i < kMaxSharedListed; ++i) {
        std::fprintf(cliErr(), "warning: %s; a command by this MAC is not sent\n",
                     describeSharedMac(found.shared[i]).c_str());
    }
    // Sums up what the loop left out: 20 shared MACs give 16 full warnings and then "and 4 more".
    if (found.shared.size() > kMaxSharedListed) {
        std::fprintf(cliErr(), "warning: and %zu more MACs are used by more than one box\n",
                     found.shared.size() - kMaxSharedListed);
    }
    if (found.full) {
        std::fprintf(cliErr(),
                     "warning: the scan stopped recording at %zu boxes; further boxes are not "
                     "listed\n",
                     kMaxRegisteredBoxes);
    }
}

// The visible columns of each list, with the address and the MAC the lists keep hidden.
void printTables(const std::vector<DeviceInfo>& tx, const std::vector<DeviceInfo>& rx) {
    std::fprintf(cliOut(), "Tx Device: %zu\n", tx.size());
    std::fprintf(cliOut(), "%-32s  %6s  %-15s  %s\n", "Name", "TX ID", "IP", "Mac");
    for (const DeviceInfo& d : tx) {
        // The width pads short names but cuts nothing, so a name over 32 bytes pushes the later
        // columns to the right.
        std::fprintf(cliOut(), "%-32s  %6d  %-15s  %s\n", terminalText(deviceNameText(d)).c_str(),
                     d.groupId, formatIpv4(addressOf(d)).c_str(), formatMac(macOf(d)).c_str());
    }
    std::fprintf(cliOut(), "\nRx Device: %zu\n", rx.size());
    std::fprintf(cliOut(), "%5s  %-32s  %12s  %-15s  %s\n", "RX ID", "Name", "TX Connected", "IP",
                 "Mac");
    for (const DeviceInfo& d : rx) {
        // groupId stands under "TX Connected" here and under "TX ID" in the first list, so the two
        // columns can be matched by number.
        std::fprintf(cliOut(), "%5d  %-32s  %12d  %-15s  %s\n", d.deviceId,
                     terminalText(deviceNameText(d)).c_str(), d.groupId,
                     formatIpv4(addressOf(d)).c_str(), formatMac(macOf(d)).c_str());
    }
}

int runScan(const CLI::App& command, const ScanOptions& options) {
    Logger log(options.verbose, kVerboseLevel);
    ScanFindings found;
    const ConsoleStart start = withConsole(log, interfaceOption(command), [&](Console& console) {
        // The option's upper limit of INT_MAX / 1000 keeps this product within int: 2147483 s
        // becomes 2147483000 ms.
        console.scanAfresh(kScanAll, options.seconds * 1000);
        const DeviceRegistry& registry = console.registry();
        found = {registry.snapshot(BoxKind::Tx), registry.snapshot(BoxKind::Rx),
                 registry.sharedMacs(), registry.full()};
    });
    // Only a console that fails to start gives exit code 1. A scan that finds nothing prints empty
    // lists and returns 0.
    if (!start) {
        std::fprintf(cliErr(), "orbelctl scan: %s\n", terminalText(startFailure(start)).c_str());
        return 1;
    }
    if (options.json) {
        nlohmann::json all = jsonOf(found.tx, "tx", found.shared);
        for (auto& row : jsonOf(found.rx, "rx", found.shared)) all.push_back(std::move(row));
        // Names may hold bytes that are not valid UTF-8. With the default strict handler dump
        // would throw on them, while replace puts a substitute character in their place.
        std::fprintf(cliOut(), "%s\n",
                     all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        printTables(found.tx, found.rx);
    }
    printWarnings(found);
    return 0;
}

}  // namespace

void addScanCommands(CLI::App& app, int& exitCode) {
    // CLI11 writes into these fields during parsing, after this function has returned. The
    // callback's copy of the pointer keeps them alive until then.
    auto options = std::make_shared<ScanOptions>();
    CLI::App* scan = app.add_subcommand("scan", "find the boxes on the local subnet and list them");
    scan->add_option("--time", options->seconds,
                     "scan time in seconds (one pass per second, plus one)")
        ->check(CLI::Range(1, INT_MAX / 1000))
        ->capture_default_str();
    scan->add_flag("--json", options->json, "print one JSON array: all Tx, then all Rx");
    scan->add_flag("-v,--verbose", options->verbose, "show the console's diagnostic lines");
    // exitCode is captured by reference, so the caller's variable must outlive the parsing of app.
    scan->callback([scan, options, &exitCode] { exitCode = runScan(*scan, *options); });
}

}  // namespace orbel
