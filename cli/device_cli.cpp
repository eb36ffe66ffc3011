/*
 * Turns an OperationInfo and a function into a CLI11 subcommand, and supplies the argument checks
 * and result builders such functions share. While CLI11 parses, the option callbacks write into
 * one TargetOptions that the subcommand's own callback reads afterwards. That callback settles
 * usage errors first, then starts the console, looks for a shared MAC, runs the operation and
 * prints what came back. Failures pass through one helper that writes a line and sets the caller's
 * exit code; success leaves that code as it was.
 */
#include "device_cli.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "backup/box_settings.h"
#include "console_run.h"
#include "device/value_checks.h"
#include "net/console.h"
#include "protocol/discovery_request.h"
#include "protocol/value_text.h"
#include "subcommands.h"
#include "terminal.h"

namespace orbel {

namespace {

// The options every device subcommand may carry.
struct TargetOptions {
    // Empty until the --ip or --mac callback sets it. The CLI11 requirements set in
    // addTargetOptions make sure one of them ran before the subcommand's callback dereferences it.
    std::optional<BoxAddress> address;
    // Stays optional so that a missing --kind can be told from a given one: KindOption::Required
    // refuses the empty case, the others fall back to Rx.
    std::optional<BoxKind> kind;
    bool json = false;
    bool verbose = false;
};

// By number: CLI11 would show and read a one-byte enum as a character.
const std::map<std::string, int> kKinds = {{"tx", static_cast<int>(BoxKind::Tx)},
                                           {"rx", static_cast<int>(BoxKind::Rx)}};

// The message passes through terminalText because it may quote text that came from outside.
// Returning void lets a callback write "return fail(...)" and stop there.
void fail(int& exitCode, int code, const std::string& name, const std::string& message) {
    std::fprintf(cliErr(), "orbelctl %s: %s\n", name.c_str(), terminalText(message).c_str());
    exitCode = code;
}

// A box addressed by MAC is looked for by one discovery pass first: when boxes of more than one
// address answer with that MAC, a command by it would reach them all, so none is sent and the
// result says why. Empty for a box addressed by its address, or a MAC of one box.
std::string sharedMacProblem(Console& console, const BoxTarget& target) {
    // Null when the target holds an IPv4 address; such a command then costs no discovery pass.
    const Mac* mac = std::get_if<Mac>(&target.address);
    if (mac == nullptr) return {};
    // The scan has to come before the registry is asked, so that the answers of this pass count.
    console.scan(kScanAll, 0);
    const std::optional<SharedMac> shared = console.registry().sharedMac(*mac);
    return shared ? sharedMacRefusal(*shared) : std::string();
}

// With the library's default handler dump throws on bytes that are not UTF-8, which a box's text
// may hold; replace writes a substitute character instead. The false leaves non-ASCII letters
// unescaped.
std::string dumpJson(const nlohmann::json& json) {
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// --ip, and for the operations that have a broadcast form --mac, exactly one of the two.
void addTargetOptions(CLI::App& sub, const OperationInfo& info,
                      const std::shared_ptr<TargetOptions>& options) {
    // Points at the subcommand itself for ByIp and at an option group for ByIpOrMac, whose
    // require_option(1) refuses both none and two.
    CLI::App* box = &sub;
    if (info.addressing == Addressing::ByIpOrMac) {
        box = sub.add_option_group("box", "the box, by exactly one of");
        box->require_option(1);
    }
    CLI::Option* ip = box->add_option_function<std::string>(
                             "--ip",
                             [options](const std::string& text) {
                                 // The dereference relies on the check attached below: CLI11
                                 // validates the text before it calls this, with the same parser.
                                 // Without that check a bad address would dereference an empty
                                 // optional.
                                 options->address = BoxAddress{*parseIpv4(text)};
                             },
                             "the box's IPv4 address (direct form)")
                          ->check(ipv4Validator());
    if (info.addressing == Addressing::ByIp) {
        ip->required();
        return;
    }
    box->add_option_function<std::string>(
           "--mac",
           [options](const std::string& text) { options->address = BoxAddress{*parseMac(text)}; },
           "the box's MAC, 12 hex digits (broadcast form)")
        ->check(macValidator());
}

void addKindOption(CLI::App& sub, const OperationInfo& info,
                   const std::shared_ptr<TargetOptions>& options) {
    if (info.kind == KindOption::None) return;
    // The transformer swaps the word for the enum's number before CLI11 converts to int, so "TX"
    // and "tx" both arrive as BoxKind::Tx.
    CLI::Option* kind =
        sub.add_option_function<int>(
               "--kind", [options](int k) { options->kind = static_cast<BoxKind>(k); },
               "the box's kind (tx or rx), as the scan lists it")
            ->transform(CLI::CheckedTransformer(kKinds, CLI::ignore_case));
    // An empty group name hides the option from --help while it is still parsed.
    if (info.kind == KindOption::Ignored) {
        // The same bytes go to either kind now; scripts written when --kind was needed still run.
        kind->group("");
        return;
    }
    // Only KindOption::Required gets this far. The option is not marked required in CLI11; the
    // subcommand's callback checks it and exits with 2.
    sub.footer(
        "--kind: a transmitter and a receiver answer this operation in different layouts, so "
        "it needs the box's own kind (as the scan lists it).");
}

}  // namespace

CLI::App* addOperation(CLI::App& parent, int& exitCode, const OperationInfo& info, Operation run,
                       Preparation prepare) {
    // Wraps the operation so that the console argument is dropped; naming ConsoleOperation selects
    // the overload below, which does all the work.
    return addOperation(parent, exitCode, info,
                        ConsoleOperation([run = std::move(run)](Console&, DeviceClient& client,
                                                                const BoxTarget& target) {
                            return run(client, target);
                        }),
                        std::move(prepare));
}

CLI::App* addOperation(CLI::App& parent, int& exitCode, const OperationInfo& info,
                       ConsoleOperation run, Preparation prepare) {
    CLI::App* sub = parent.add_subcommand(info.name, info.help);
    sub->group(kDeviceGroup);
    // Shared ownership, because the option callbacks and the subcommand's callback run long after
    // this function has returned.
    auto options = std::make_shared<TargetOptions>();
    addTargetOptions(*sub, info, options);
    addKindOption(*sub, info, options);
    if (info.reading) sub->add_flag("--json", options->json, "print the reading as JSON");
    sub->add_flag("-v,--verbose", options->verbose, "show the console's diagnostic lines");

    // "firmware upload" rather than "upload" in messages.
    const std::string name =
        parent.get_parent() != nullptr ? parent.get_name() + " " + info.name : info.name;
    // Captures info by value, as the caller's object may be gone when CLI11 parses. exitCode is
    // held by reference and must outlive the parse.
    sub->callback([sub, &exitCode, info, name, options, run = std::move(run),
                   prepare = std::move(prepare)] {
        if (info.kind == KindOption::Required && !options->kind) {
            return fail(exitCode, 2, name, "--kind tx|rx is required: the box's own command set");
        }
        // An empty Preparation tests false and counts as no problem.
        const std::string problem = prepare ? prepare() : "";
        if (!problem.empty()) return fail(exitCode, 2, name, problem);

        const BoxTarget target{*options->address, options->kind.value_or(BoxKind::Rx)};
        OperationResult result;
        Logger log(options->verbose, kVerboseLevel);
        // The lambda fills result by reference, while the return value tells only whether the
        // console started. So start is tested first: without a console, result still has its
        // defaults and says nothing about the box.
        const ConsoleStart start = withConsole(log, interfaceOption(*sub), [&](Console& console) {
            if (std::string shared = sharedMacProblem(console, target); !shared.empty()) {
                result = {false, {}, std::move(shared)};
                return;
            }
            DeviceClient client = commandClient(console, log);
            result = run(console, client, target);
        });
        if (!start) return fail(exitCode, 1, name, startFailure(start));
        // An empty failure is how failureOf asks for the general wording here.
        if (!result.ok) {
            return fail(
                exitCode, 1, name,
                result.failure.empty() ? "the box did not answer or refused" : result.failure);
        }
        // A setter without text ends silently; one whose value was confirmed by read-back has text
        // and prints it. Setters have no --json flag, so they take the text branch.
        if (!info.reading && result.reading.text.empty()) return;
        const std::string text =
            options->json ? dumpJson(result.reading.json) : result.reading.text;
        std::fprintf(cliOut(), "%s\n", text.c_str());
    });
    return sub;
}

namespace {

// A CLI11 check that accepts the texts ok() accepts and names the problem otherwise.
CLI::Validator textCheck(std::function<bool(const std::string&)> ok, std::string problem,
                         std::string name) {
    // CLI11 takes an empty string as accepted and anything else as the error to show.
    return CLI::Validator(
        [ok = std::move(ok), problem = std::move(problem)](std::string& text) -> std::string {
            return ok(text) ? "" : problem + ": " + text;
        },
        std::move(name));
}

}  // namespace

CLI::Validator macValidator() {
    return textCheck([](const std::string& t) { return parseMac(t).has_value(); },
                     "not a MAC address (12 hex digits)", "MAC");
}

CLI::Validator ipv4Validator() {
    return textCheck([](const std::string& t) { return parseIpv4(t).has_value(); },
                     "not an IPv4 address", "IPV4");
}

CLI::Validator nameValidator() {
    // A name that is no printable text is refused here, before it reaches a box and the lists.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // nameProblem alone decides; the length test below only picks the wording. size()
            // counts bytes, not letters: 20 letters of two bytes each make 40 and are too long.
            // Text that is not valid UTF-8 is not echoed.
            const auto problem = nameProblem(text);
            if (!problem) return "";
            if (isValidUtf8(text) && text.size() > kDeviceNameFieldSize) {
                return "a name is UTF-8 text of at most 32 bytes: " + text;
            }
            return "the name cannot be used: " + *problem;
        },
        "NAME");
}

// The validator keeps a reference, so the rule must live as long as the options that use it; a
// temporary would not do.
CLI::Validator numberValidator(const NumberRule& rule) {
    return CLI::Validator(
        [&rule](std::string& text) -> std::string {
            return numberTextProblem(rule, text).value_or("");
        },
        "NUMBER");
}

CLI::Validator numberValidator(std::optional<std::string> (*problem)(int64_t)) {
    return CLI::Validator(
        [problem](std::string& text) -> std::string {
            // Ten digits at most keep std::stoll from overflowing: 9999999999 fits in 64 bits. A
            // sign or a space is no digit, so "-5" is refused here and problem never sees a
            // negative number.
            const bool digits = !text.empty() && text.size() <= 10 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            if (!digits) return "not a whole number: " + text;
            return problem(std::stoll(text)).value_or("");
        },
        "NUMBER");
}

CLI::Validator hexValidator(size_t size) {
    return textCheck(
        [size](const std::string& t) {
            // Compares the decoded bytes, not the characters typed, so a size of 6 needs six hex
            // pairs.
            std::vector<uint8_t> bytes;
            return parseHex(t, &bytes) && bytes.size() == size;
        },
        "expected " + std::to_string(size) + " bytes as hex pairs", "HEX");
}

std::string failureOf(DeviceStatus status) {
    const bool saysMore = status == DeviceStatus::UnknownBox || status == DeviceStatus::NoValue;
    return saysMore ? statusText(status) : "";
}

OperationResult done(const Outcome& outcome) {
    return {static_cast<bool>(outcome), {}, failureOf(outcome.status)};
}

OperationResult done(const CheckedChange& change) {
    // ReadBack is a success that carries text, which addOperation prints. Any fate not named here
    // is judged by the send's own outcome.
    switch (change.fate) {
        case ChangeFate::ReadBack:
            return {true, {{}, change.text()}, {}};
        case ChangeFate::NotApplied:
        case ChangeFate::Unknown:
            return {false, {}, change.text()};
        default:
            return done(change.outcome());
    }
}

OperationResult sendSetting(DeviceClient& client, const BoxTarget& target, const char* key,
                            int64_t value) {
    // An unknown key fails before anything is sent. Past this point target.ip() throws if the
    // target holds a MAC, so only ByIp operations may call this.
    const NumberSetting* setting = findSetting(key);
    if (setting == nullptr) return {false, {}, std::string("no setting ") + key};
    return done(sendChecked(*setting, client, BoxPlace{{}, target.ip(), target.kind}, value));
}

Reading codedReading(int value, const char* text) {
    // The JSON library reads a list of pairs that each begin with a string as an object, not an
    // array.
    return {{{"value", value}, {"text", text}}, text};
}

Reading numberReading(const char* key, long long value) {
    return {{{key, value}}, std::to_string(value)};
}

Reading textReading(const char* key, const std::string& text) {
    // The JSON keeps the text as it came, since dumpJson copes with bad bytes; only the form shown
    // to the operator is passed through terminalText.
    return {{{key, text}}, terminalText(text)};
}

void addDeviceCommands(CLI::App& app, int& exitCode) {
    addIdentityCommands(app, exitCode);
    addNetworkCommands(app, exitCode);
    addSetupCommands(app, exitCode);
    addStateReadings(app, exitCode);
    addPassThroughCommands(app, exitCode);
    addTxVideoCommands(app, exitCode);
    addRxDisplayCommands(app, exitCode);
    addMaintenanceCommands(app, exitCode);
    addStatusCommands(app, exitCode);
    addFirmwareCommands(app, exitCode);
    addIdentifyCommand(app, exitCode);
}

}  // namespace orbel
