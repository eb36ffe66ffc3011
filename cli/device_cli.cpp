#include "device_cli.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "protocol/value_text.h"
#include "net/console_session.h"
#include "net/diag.h"

namespace {

// The options every device subcommand may carry.
struct TargetOptions {
    std::string ip;
    std::string mac;
    std::string kind;
    bool json = false;
    bool verbose = false;
};

void fail(int& exitCode, int code, const char* name, const std::string& message) {
    std::fprintf(stderr, "orbelctl %s: %s\n", name, message.c_str());
    exitCode = code;
}

// Works out the target from the options; "" or a usage error.
std::string resolveTarget(const OperationInfo& op, const TargetOptions& o, BoxTarget* target) {
    const bool haveIp = !o.ip.empty();
    const bool haveMac = !o.mac.empty();
    if (haveIp == haveMac) {
        if (op.addressing == Addressing::ByEither) return "give either --ip or --mac";
        return op.addressing == Addressing::ByIp ? "--ip is required" : "--mac is required";
    }
    target->byMac = haveMac;
    if (haveMac && !parseMac(o.mac, target->mac)) return "--mac: not a MAC address";
    if (haveIp && !parseIpv4(o.ip, target->ip)) return "--ip: not an IPv4 address";

    const bool kindNeeded = op.kindRule == KindRule::Required ||
                            (op.kindRule == KindRule::RequiredByIp && !target->byMac);
    if (op.kindRule == KindRule::Fixed) {
        target->kind = op.fixedKind;
    } else if (!kindNeeded) {
        target->kind = BoxKind::Rx;  // the MAC-addressed form exists in the Rx set only
    } else if (o.kind.empty()) {
        return "--kind tx|rx is required: the box's own command set";
    } else {
        target->kind = o.kind == "tx" ? BoxKind::Tx : BoxKind::Rx;
    }
    return "";
}

// Opens the console's transport as the console does at start-up, runs work, closes it.
// Diagnostic lines go to stderr with --verbose and are dropped otherwise.
bool runInConsole(bool verbose, const std::function<void()>& work) {
    if (verbose) {
        IptvSetDiagSink([](const std::string& text) { std::fputs(text.c_str(), stderr); });
    } else {
        IptvSetDiagSink([](const std::string&) {});
    }
    LocalInterface chosen{};
    const bool open = IptvStartConsole(&chosen);
    if (open) work();
    IptvStopConsole();
    IptvSetDiagSink({});
    return open;
}

std::string dumpJson(const nlohmann::json& json) {
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

CLI::App* addOperation(CLI::App& parent, int& exitCode, const OperationInfo& op, Operation run,
                       Preparation prepare) {
    CLI::App* sub = parent.add_subcommand(op.name, op.help);
    sub->group(kDeviceGroup);
    auto options = std::make_shared<TargetOptions>();
    if (op.addressing != Addressing::ByMac) {
        CLI::Option* ip =
            sub->add_option("--ip", options->ip, "the box's IPv4 address (direct form)")
                ->check(ipv4Validator());
        if (op.addressing == Addressing::ByIp) ip->required();
    }
    if (op.addressing != Addressing::ByIp) {
        sub->add_option("--mac", options->mac, "the box's MAC, 12 hex digits (broadcast form)")
            ->check(macValidator());
    }
    if (op.kindRule != KindRule::Fixed) {
        const char* help = op.kindRule == KindRule::Required
                               ? "the box's kind, which picks its command set"
                               : "the box's kind, which picks its command set (with --ip only)";
        sub->add_option("--kind", options->kind, help)->check(CLI::IsMember({"tx", "rx"}));
    }
    if (op.reading) sub->add_flag("--json", options->json, "print the reading as JSON");
    sub->add_flag("-v,--verbose", options->verbose, "show the console's diagnostic lines");

    if (op.kindRule != KindRule::Fixed) {
        sub->footer(
            "--kind: the set of the box's own kind (as the scan lists it); both sets have this "
            "operation. By MAC, the network and maintenance operations exist only in the Rx set "
            "and serve boxes of both kinds, so --kind is not needed there.");
    }
    // "firmware upload" rather than "upload" in messages.
    const std::string name =
        parent.get_parent() != nullptr ? parent.get_name() + " " + op.name : op.name;
    sub->callback(
        [&exitCode, op, name, options, run = std::move(run), prepare = std::move(prepare)] {
            BoxTarget target;
            std::string problem = resolveTarget(op, *options, &target);
            if (problem.empty() && prepare) problem = prepare();
            if (!problem.empty()) return fail(exitCode, 2, name.c_str(), problem);

            Outcome outcome;
            if (!runInConsole(options->verbose, [&] { outcome = run(target); })) {
                return fail(exitCode, 1, name.c_str(),
                            "the console's ports 9001/9002 could not be opened");
            }
            if (outcome.result != 0) {
                return fail(exitCode, 1, name.c_str(),
                            outcome.failure.empty() ? "the box did not answer or refused"
                                                    : outcome.failure);
            }
            if (!op.reading) return;
            const std::string shown =
                options->json ? dumpJson(outcome.reading.json) : outcome.reading.text;
            std::printf("%s\n", shown.c_str());
        });
    return sub;
}

const char* const kDeviceGroup = "Device operations";

namespace {

// A CLI11 check that accepts the texts ok() accepts and names the problem otherwise.
CLI::Validator textCheck(std::function<bool(const std::string&)> ok, std::string problem,
                         std::string name) {
    return CLI::Validator(
        [ok = std::move(ok), problem = std::move(problem)](std::string& text) -> std::string {
            return ok(text) ? "" : problem + ": " + text;
        },
        std::move(name));
}

}  // namespace

CLI::Validator macValidator() {
    return textCheck(
        [](const std::string& t) {
            uint8_t mac[6];
            return parseMac(t, mac);
        },
        "not a MAC address (12 hex digits)", "MAC");
}

CLI::Validator ipv4Validator() {
    return textCheck(
        [](const std::string& t) {
            uint8_t ip[4];
            return parseIpv4(t, ip);
        },
        "not an IPv4 address", "IPV4");
}

CLI::Validator nameValidator() {
    return textCheck(
        [](const std::string& t) {
            uint8_t field[32];
            return encodeNameField(t, field);
        },
        "a name is UTF-8 text of at most 32 bytes", "NAME");
}

CLI::Validator hexValidator(size_t size) {
    return textCheck(
        [size](const std::string& t) {
            std::vector<uint8_t> bytes;
            return parseHex(t, &bytes) && bytes.size() == size;
        },
        "expected " + std::to_string(size) + " bytes as hex pairs", "HEX");
}
Reading codedReading(int value, const char* text) {
    return {{{"value", value}, {"text", text}}, text};
}
