// orbelctl scan: one discovery scan, printed as the console's two lists or as JSON.
#include <climits>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "subcommands.h"
#include "protocol/value_text.h"
#include "net/console_session.h"
#include "net/diag.h"
#include "net/discovery.h"
#include "net/registry.h"
#include "modes/device_text.h"

namespace {

// The scan kind the Device Scan Page passes: every box answers.
constexpr int kScanAllDevices = 2;

struct ScanOptions {
    int seconds = 3;
    bool json = false;
};

nlohmann::json jsonOf(const DeviceArray& array, const char* type) {
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < array.entryCount; ++i) {
        const DeviceInfo& d = array.entries[i];
        nlohmann::json row;
        row["type"] = type;
        row["name"] = deviceNameText(d);
        row["ip"] = formatIpv4(d.ipAddress);
        row["mac"] = formatMac(d.macAddress);
        row["groupId"] = d.groupId;
        row["deviceId"] = d.deviceId;
        rows.push_back(std::move(row));
    }
    return rows;
}

// The visible columns of each list, with the address and the MAC the lists keep hidden.
void printTables(const DeviceArray& tx, const DeviceArray& rx) {
    std::printf("Tx Device: %d\n", tx.entryCount);
    std::printf("%-32s  %6s  %-15s  %s\n", "Name", "TX ID", "IP", "Mac");
    for (int i = 0; i < tx.entryCount; ++i) {
        const DeviceInfo& d = tx.entries[i];
        std::printf("%-32s  %6d  %-15s  %s\n", deviceNameText(d).c_str(), d.groupId,
                    formatIpv4(d.ipAddress).c_str(), formatMac(d.macAddress).c_str());
    }
    std::printf("\nRx Device: %d\n", rx.entryCount);
    std::printf("%5s  %-32s  %12s  %-15s  %s\n", "RX ID", "Name", "TX Connected", "IP", "Mac");
    for (int i = 0; i < rx.entryCount; ++i) {
        const DeviceInfo& d = rx.entries[i];
        std::printf("%5d  %-32s  %12d  %-15s  %s\n", d.deviceId, deviceNameText(d).c_str(),
                    d.groupId, formatIpv4(d.ipAddress).c_str(), formatMac(d.macAddress).c_str());
    }
}

int runScan(const ScanOptions& options) {
    // Standard output carries the result alone; the console's diagnostic lines go to stderr.
    IptvSetDiagSink([](const std::string& text) { std::fputs(text.c_str(), stderr); });
    LocalInterface chosen{};
    if (!IptvStartConsole(&chosen)) {
        std::fprintf(stderr, "orbelctl scan: the console's ports 9001/9002 could not be opened\n");
        IptvStopConsole();
        return 1;
    }
    IptvResetScanState();
    IptvScanDevices(kScanAllDevices, options.seconds * 1000);
    IptvStopConsole();

    DeviceArray tx{nullptr, 0}, rx{nullptr, 0};
    IptvGetDeviceArray(1, &tx);
    IptvGetDeviceArray(0, &rx);
    if (options.json) {
        nlohmann::json all = jsonOf(tx, "tx");
        for (auto& row : jsonOf(rx, "rx")) all.push_back(std::move(row));
        std::printf("%s\n",
                    all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        printTables(tx, rx);
    }
    DeviceArrayFree(&tx);
    DeviceArrayFree(&rx);
    return 0;
}

}  // namespace

void addScanCommands(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<ScanOptions>();
    CLI::App* scan = app.add_subcommand("scan", "find the boxes on the local subnet and list them");
    scan->add_option("--time", options->seconds,
                     "scan time in seconds (one pass per second, plus one)")
        ->check(CLI::Range(1, INT_MAX / 1000))
        ->capture_default_str();
    scan->add_flag("--json", options->json, "print one JSON array: all Tx, then all Rx");
    scan->callback([options, &exitCode] { exitCode = runScan(*options); });
}
