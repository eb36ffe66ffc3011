// orbelctl's identity and network operations: the ones a box also takes by MAC.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "backup/restore_check.h"
#include "backup/restore_plan.h"
#include "device/texts.h"
#include "device_cli.h"
#include "net/console.h"
#include "protocol/discovery_request.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// Builds the set- and get- subcommands for a box's name, group, device id, addresses, DHCP and MAC
// on a CLI11 app. The parser writes values into an options object that each add function shares
// with its setters' lambdas, so a lambda reads them only when its operation runs. Setters turn
// text that the option's check has already accepted into device values and hand the client's
// outcome to done(); getters hand the client's answer and a formatter to shown(). set-ip alone
// also takes the console, because it looks for another holder of the address before it writes.
constexpr Addressing ByIp = Addressing::ByIp;
constexpr Addressing ByIpOrMac = Addressing::ByIpOrMac;
// Every operation here once needed --kind.
constexpr KindOption Ignored = KindOption::Ignored;

// The values the identity setters send.
struct IdentityOptions {
    // Kept as typed; set-name encodes it into the box's name field when it runs.
    std::string name;
    int groupId = 0;
    int deviceId = 0;
};

// The values the network setters send.
struct NetworkOptions {
    std::vector<std::string> config;  // address, netmask, gateway
    // A number, not the typed word: set-dhcp's transform maps the word through kOnOff first.
    int dhcp = 0;
    std::string mac;
};

void copyOctets(const std::string& text, uint8_t* out) {
    const Ipv4 ip = *parseIpv4(text);
    std::copy(ip.octets.begin(), ip.octets.end(), out);
}

// The reverse of copyOctets. It reads exactly four bytes and has no length to check, so it fits
// only fields of that size.
std::string octetsText(const uint8_t* octets) {
    Ipv4 ip;
    std::copy(octets, octets + 4, ip.octets.begin());
    return formatIpv4(ip);
}

// Two boxes at one address would both be lost to the console until one is reset: an address
// a box of another MAC answers at in a discovery pass is not given. By --mac the pass has run;
// by --ip it runs here, and the box answering at --ip is the one changed.
std::string heldAddressProblem(Console& console, const BoxTarget& target, const Ipv4& address) {
    // A reference, so the lookups below see what the scan on the next line adds.
    const DeviceRegistry& registry = console.registry();
    if (std::holds_alternative<Ipv4>(target.address)) console.scan(kScanAll, 0);
    const std::vector<FoundBox> found = foundBoxes(registry);
    // Stays all zero when no record is found at the --ip address; the check below still runs with
    // it.
    Mac mac{};
    if (const Mac* byMac = std::get_if<Mac>(&target.address)) {
        mac = *byMac;
    } else if (const std::optional<DeviceInfo> box = registry.find(target.address)) {
        mac = macOf(*box);
    }
    // Several boxes may give several problems, but only the first is reported. An empty string
    // tells set-ip to go on.
    const std::vector<std::string> problems = heldAddressProblems(address, mac, found);
    return problems.empty() ? std::string() : problems.front();
}

}  // namespace

// The three setters share one options object, each using its own field. The lambdas copy the
// shared_ptr, which keeps the object alive after this function returns, while the parser still
// writes to it.
void addIdentityCommands(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<IdentityOptions>();
    addOperation(
        app, exitCode, {"set-name", "Set a box's name", ByIpOrMac, Ignored},
        [options](DeviceClient& client, const BoxTarget& t) {
            // The dereference relies on nameValidator having refused any name that cannot be
            // encoded.
            return done(setNameChecked(client, t.address, *encodeNameField(options->name)));
        })
        ->add_option("NAME", options->name, "UTF-8, at most 32 bytes")
        ->required()
        ->check(nameValidator());

    addOperation(app, exitCode, {"get-name", "Read a box's name", ByIpOrMac, Ignored, true},
                 [](DeviceClient& client, const BoxTarget& t) {
                     return shown(client.name(t.address), [](const auto& field) {
                         return textReading("name", decodeNameField(field));
                     });
                 });

    addOperation(app, exitCode,
                 {"set-group", "Set a box's group id (its channel)", ByIpOrMac, Ignored},
                 [options](DeviceClient& client, const BoxTarget& t) {
                     // groupId is an int so that the parser can hold an out-of-range number;
                     // numberValidator refuses it before this runs.
                     return done(setGroupIdChecked(client, t.address, options->groupId));
                 })
        ->add_option("GROUP", options->groupId, "0 to 65535")
        ->required()
        ->check(numberValidator(kGroupIdRule));

    addOperation(app, exitCode, {"get-group", "Read a box's group id", ByIpOrMac, Ignored, true},
                 [](DeviceClient& client, const BoxTarget& t) {
                     return shown(client.groupId(t.address),
                                  [](uint16_t value) { return numberReading("groupId", value); });
                 });

    addOperation(app, exitCode, {"set-device-id", "Set a box's device id", ByIpOrMac, Ignored},
                 [options](DeviceClient& client, const BoxTarget& t) {
                     return done(setDeviceIdChecked(client, t.address, options->deviceId));
                 })
        ->add_option("ID", options->deviceId, "0 to 255")
        ->required()
        ->check(numberValidator(kDeviceIdRule));

    addOperation(app, exitCode,
                 {"get-device-id", "Read a box's device id", ByIpOrMac, Ignored, true},
                 [](DeviceClient& client, const BoxTarget& t) {
                     return shown(client.deviceId(t.address),
                                  [](uint16_t value) { return numberReading("deviceId", value); });
                 });
}

// Works like addIdentityCommands, with its own options object for the three setters here.
void addNetworkCommands(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<NetworkOptions>();
    addOperation(
        app, exitCode, {"set-ip", "Set a box's address, netmask and gateway", ByIpOrMac, Ignored},
        ConsoleOperation([options](Console& console, DeviceClient& client, const BoxTarget& t) {
            // Indexes 0 to 2 exist because the option expects exactly three values, and each
            // parses because ipv4Validator is applied to each.
            const Ipv4 address = *parseIpv4(options->config[0]);
            // Runs before anything is sent, so a held address leaves the box unchanged and its
            // message becomes the operation's failure.
            if (std::string held = heldAddressProblem(console, t, address); !held.empty()) {
                return OperationResult{false, {}, std::move(held)};
            }
            // Value-initialised, so nothing in the struct is indeterminate when the three copies
            // have filled their fields.
            IpConfig config{};
            copyOctets(options->config[0], config.ip);
            copyOctets(options->config[1], config.netmask);
            copyOctets(options->config[2], config.gateway);
            return done(client.setIpConfig(t.address, config));
        }),
        [options] {
            // Judges the three values together, which ipv4Validator cannot do because it sees one
            // text at a time. An empty string means no problem.
            return networkProblem(*parseIpv4(options->config[0]), *parseIpv4(options->config[1]),
                                  *parseIpv4(options->config[2]))
                .value_or("");
        })
        ->add_option("ADDRESS NETMASK GATEWAY", options->config, "three IPv4 addresses")
        ->required()
        ->expected(3)
        ->check(ipv4Validator());

    addOperation(app, exitCode,
                 {"get-ip", "Read a box's address, netmask and gateway", ByIpOrMac, Ignored, true},
                 [](DeviceClient& client, const BoxTarget& t) {
                     return shown(client.ipConfig(t.address), [](const IpConfig& c) {
                         const std::string ip = octetsText(c.ip), mask = octetsText(c.netmask),
                                           gateway = octetsText(c.gateway);
                         // Carries the same three values twice: as named fields and as ready text
                         // with one line for each.
                         return Reading{
                             {{"ip", ip}, {"netmask", mask}, {"gateway", gateway}},
                             "IP: " + ip + "\nNetmask: " + mask + "\nGateway: " + gateway};
                     });
                 });

    // The transform accepts the word in any letter case and replaces it with its number from
    // kOnOff; numberValidator then sees that number, not the word.
    addOperation(app, exitCode, {"set-dhcp", "Turn a box's DHCP on or off", ByIpOrMac, Ignored},
                 [options](DeviceClient& client, const BoxTarget& t) {
                     return done(setDhcpChecked(client, t.address, options->dhcp));
                 })
        ->add_option("DHCP", options->dhcp, "on or off")
        ->required()
        ->transform(CLI::CheckedTransformer(kOnOff, CLI::ignore_case))
        ->check(numberValidator(kDhcpRule));

    addOperation(
        app, exitCode,
        {"get-dhcp", "Read whether a box takes its address by DHCP", ByIpOrMac, Ignored, true},
        [](DeviceClient& client, const BoxTarget& t) {
            // Passes on both the raw flag and its text, so the reading keeps the number the box
            // gave.
            return shown(client.dhcp(t.address),
                         [](int flag) { return codedReading(flag, dhcpText(flag)); });
        });

    addOperation(app, exitCode, {"set-mac", "Give a box a new MAC address", ByIp, Ignored},
                 [options](DeviceClient& client, const BoxTarget& t) {
                     // Uses t.ip() where the other setters use t.address, so this command must
                     // stay with ByIp: a target given by MAC has no address to return here.
                     // macValidator makes the parse dereference valid.
                     return done(client.setMac(t.ip(), *parseMac(options->mac)));
                 })
        ->add_option("NEWMAC", options->mac, "12 hex digits")
        ->required()
        ->check(macValidator());

    // ByIp for the same reason as set-mac, since the lambda asks for t.ip().
    addOperation(app, exitCode, {"get-mac", "Read a box's MAC address", ByIp, Ignored, true},
                 [](DeviceClient& client, const BoxTarget& t) {
                     return shown(client.mac(t.ip()), [](const Mac& mac) {
                         return textReading("mac", formatMac(mac));
                     });
                 });
}

}  // namespace orbel
