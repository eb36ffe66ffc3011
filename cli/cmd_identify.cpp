// orbelctl identify: a receiver's on-screen information for a few seconds, or that of every
// receiver showing a transmitter, then each receiver's own mode again.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "device/identify.h"
#include "device_cli.h"
#include "net/console.h"
#include "protocol/value_text.h"
#include "terminal.h"

namespace orbel {

namespace {

struct IdentifyCliOptions {
    int seconds = 5;
};

bool addresses(const DeviceInfo& info, const BoxAddress& box) {
    if (const Mac* mac = std::get_if<Mac>(&box)) return macOf(info) == *mac;
    return addressOf(info) == std::get<Ipv4>(box);
}

// The record of the box the scan found at box; none when no box answered there.
std::optional<DeviceInfo> findRecord(const DeviceRegistry& registry, const BoxAddress& box) {
    for (const BoxKind kind : {BoxKind::Tx, BoxKind::Rx}) {
        for (const DeviceInfo& info : registry.snapshot(kind)) {
            if (addresses(info, box)) return info;
        }
    }
    return std::nullopt;
}

std::string whereText(const BoxAddress& box) {
    if (const Mac* mac = std::get_if<Mac>(&box)) return "with MAC " + formatMac(*mac);
    return "at " + formatIpv4(std::get<Ipv4>(box));
}

// The kind decides what identify does (a transmitter is shown by its receivers) and which bytes
// a box can take, so it comes from the box's own discovery answer, never from a guess.
OperationResult identify(Console& console, DeviceClient& client, const BoxTarget& t,
                         const IdentifyCliOptions& options) {
    DeviceRegistry& registry = console.registry();
    std::optional<DeviceInfo> box = findRecord(registry, t.address);
    if (!box) {
        console.scan(kScanAll, 0);
        box = findRecord(registry, t.address);
    }
    if (!box) return {false, {}, "no box answered the scan " + whereText(t.address)};

    const std::vector<IdentifyTarget> targets =
        identifyTargetsFor(*box, registry.snapshot(BoxKind::Rx));
    const std::string name = terminalText(decodeNameField(std::span<const uint8_t, 32>(box->name)));
    if (targets.empty()) {
        return {false,
                {},
                "the transmitter " + name + " (group " + std::to_string(box->groupId) +
                    ") is shown by no receiver"};
    }

    IdentifyOptions identify;
    identify.show = std::chrono::seconds(options.seconds);
    // A console that closes ends the showing; the modes are still set back if it can send.
    identify.stop = cliStop();
    const std::vector<IdentifyReport> reports = identifyReceivers(client, targets, identify);
    int left = 0;
    for (const IdentifyReport& report : reports) {
        std::fprintf(cliOut(), "%s %s: %s\n", terminalText(report.box.name).c_str(),
                     formatIpv4(report.box.ip).c_str(), report.description().c_str());
        if (report.leftShowing()) ++left;
    }
    if (left > 0) {
        return {false,
                {},
                std::to_string(left) + (left == 1 ? " receiver was" : " receivers were") +
                    " not set back to its own display mode"};
    }
    if (identifyFailed(reports)) return {false, {}, "no receiver showed its information"};
    return {true, {}, {}};
}

}  // namespace

void addIdentifyCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<IdentifyCliOptions>();
    CLI::App* sub = addOperation(
        app, exitCode,
        {"identify",
         "Show a receiver's on-screen information for a few seconds (for a transmitter: on "
         "every receiver on its group), then its own display mode again",
         Addressing::ByIpOrMac, KindOption::None},
        [options](Console& console, DeviceClient& client, const BoxTarget& t) {
            return identify(console, client, t, *options);
        });
    sub->add_option("--seconds", options->seconds,
                    "how long the information is shown, in seconds (default 5)")
        ->check(CLI::Range(1, 600))
        ->type_name("SECONDS");
    sub->footer(
        "The box's kind comes from one discovery scan: a transmitter is identified on the "
        "receivers that show it.");
}

}  // namespace orbel
