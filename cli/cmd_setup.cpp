// orbelctl's setup operations of both kinds: serial rate, streaming, the live states and the
// pass-through values and blocks.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console_run.h"
#include "device/texts.h"
#include "device_cli.h"
#include "modes/file_access.h"
#include "protocol/command_types.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// Registers the setup and pass-through subcommands, each pairing a description with a function
// that runs against one addressed box. Parsing fills an options struct that the subcommand's
// function shares through a shared_ptr, so the values are in place when it runs. Setters go
// through sendSetting with a settings key, or call the client directly and wrap the outcome with
// done. Readers hand the client's result to shown together with a formatter that builds the JSON
// and the text. Sending a block takes one more step, which loads and checks the bytes first.
constexpr Addressing ByIp = Addressing::ByIp;
// Every operation here once needed --kind.
constexpr KindOption Ignored = KindOption::Ignored;

// The values the setup setters send.
struct SetupOptions {
    uint32_t baud = 0;
    int streaming = 0;
};

// The pass-through values and the block to send.
struct PassThroughOptions {
    std::string param11;
    std::string param43;
    std::string blockFile;
    std::string blockHex;
    // Filled by loadBlock from either blockFile or blockHex, and read by the send-block operation
    // afterwards.
    std::vector<uint8_t> block;
};

// A setter of a 16-byte pass-through value and the option holding its hex text.
struct ValueSetter {
    const char* name;
    // A pointer to member, so one table row can name both the field the command line fills and the
    // field the operation reads.
    std::string PassThroughOptions::*hex;
    Outcome (DeviceClient::*set)(const Ipv4&, const std::array<uint8_t, 16>&);
};

const ValueSetter kValueSetters[] = {
    {"set-param11", &PassThroughOptions::param11, &DeviceClient::setParam11},
    {"set-param43", &PassThroughOptions::param43, &DeviceClient::setParam43},
};

// Relies on its input having passed hexValidator(16), since the result of parseHex is not looked
// at here. The copy is bounded in both directions: two decoded bytes would be followed by 14
// zeros, and bytes after the sixteenth would be dropped.
std::array<uint8_t, 16> hexValue(const std::string& text) {
    std::vector<uint8_t> bytes;
    parseHex(text, &bytes);
    std::array<uint8_t, 16> value{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), value.size()), value.begin());
    return value;
}

// Reads the block to send before anything is sent; "" or a usage error.
std::string loadBlock(PassThroughOptions& o) {
    // The option group lets exactly one source through, so a missing file name means the block
    // comes from --hex.
    if (!o.blockFile.empty()) {
        // A regular file only, never larger than a block: a device or a named pipe would be
        // read for ever.
        std::string bytes;
        const FileReadResult read =
            readRegularFile(o.blockFile, static_cast<size_t>(kMaxBlockSize), bytes);
        // A missing file is reported without a reason, while the other read failures below append
        // the one readRegularFile gives.
        if (read.code == FileReadCode::Missing) return "cannot read " + o.blockFile;
        if (read.code == FileReadCode::TooLarge) {
            return "a block holds at most " + std::to_string(kMaxBlockSize) + " bytes";
        }
        if (!read) return "cannot read " + o.blockFile + ": " + read.reason;
        o.block.assign(bytes.begin(), bytes.end());
    } else if (!parseHex(o.blockHex, &o.block)) {
        return "--hex: expected hex pairs";
    }
    // Covers both sources: an empty file reads without error but gives no block to send.
    if (o.block.empty()) return "the block is empty";
    // This is the size limit for --hex input. A file has already been held to the same limit while
    // it was read.
    if (o.block.size() > static_cast<size_t>(kMaxBlockSize)) {
        return "a block holds at most " + std::to_string(kMaxBlockSize) + " bytes";
    }
    return "";
}

}  // namespace

void addSetupCommands(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<SetupOptions>();
    // addOperation returns the new subcommand, so its positional argument can be chained on. The
    // captured shared_ptr keeps options->baud alive for as long as the operation exists.
    addOperation(app, exitCode, {"set-baud", "Set a box's serial baud rate", ByIp, Ignored},
                 [options](DeviceClient& client, const BoxTarget& t) {
                     return sendSetting(client, t, "baudRate", options->baud);
                 })
        ->add_option("RATE", options->baud,
                     "115200, 57600, 38400, 28800, 19200, 9600, 4800 or 2400")
        ->required()
        ->check(numberValidator(baudRateProblem));

    addOperation(app, exitCode, {"get-baud", "Read a box's serial baud rate", ByIp, Ignored, true},
                 [](DeviceClient& client, const BoxTarget& t) {
                     // The JSON keeps both the number the box reported and the rate
                     // effectiveBaudrate derives from it. The text shows only the rate.
                     return shown(client.baudRate(t.ip()), [](uint32_t value) {
                         const uint32_t rate = effectiveBaudrate(value);
                         return Reading{{{"value", value}, {"baud", rate}}, std::to_string(rate)};
                     });
                 });

    // CLI11 runs a transform ahead of the checks, so the number validator sees the mapped value:
    // "Multicast" becomes 1 first, as case is ignored.
    addOperation(app, exitCode, {"set-streaming", "Set a box's streaming mode", ByIp, Ignored},
                 [options](DeviceClient& client, const BoxTarget& t) {
                     return sendSetting(client, t, "streamingMode", options->streaming);
                 })
        ->add_option("MODE", options->streaming, "unicast or multicast")
        ->required()
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, int>{{"unicast", 0}, {"multicast", 1}}, CLI::ignore_case))
        ->check(numberValidator(kStreamingModeRule));

    addOperation(
        app, exitCode, {"get-streaming", "Read a box's streaming mode", ByIp, Ignored, true},
        [](DeviceClient& client, const BoxTarget& t) {
            return shown(client.streamingMode(t.ip()),
                         [](int value) { return codedReading(value, streamingModeText(value)); });
        });
}

void addPassThroughCommands(CLI::App& app, int& exitCode) {
    // One object serves all the commands below that take input. They do not disturb each other
    // because each binds its own fields.
    auto options = std::make_shared<PassThroughOptions>();
    for (const ValueSetter& setter : kValueSetters) {
        addOperation(app, exitCode,
                     {setter.name, "Send a 16-byte pass-through value", ByIp, Ignored},
                     [options, setter](DeviceClient& client, const BoxTarget& t) {
                         // The hex text is decoded when the operation runs, because at
                         // registration the field is still empty.
                         const auto value = hexValue((*options).*setter.hex);
                         return done((client.*setter.set)(t.ip(), value));
                     })
            ->add_option("HEX", (*options).*setter.hex, "16 bytes as hex pairs")
            ->required()
            ->check(hexValidator(16));
    }

    // A generic lambda, so it accepts whatever byte container param41 and param45 yield, provided
    // it has data() and size().
    auto hexReading = [](const auto& bytes) {
        return textReading("hex", formatHex(bytes.data(), bytes.size()));
    };
    const char* getHelp = "Read a pass-through value";
    addOperation(app, exitCode, {"get-param41", getHelp, ByIp, Ignored, true},
                 [hexReading](DeviceClient& client, const BoxTarget& t) {
                     return shown(client.param41(t.ip()), hexReading);
                 });
    addOperation(app, exitCode, {"get-param45", getHelp, ByIp, Ignored, true},
                 [hexReading](DeviceClient& client, const BoxTarget& t) {
                     return shown(client.param45(t.ip()), hexReading);
                 });

    // The last argument runs loadBlock, whose text is a usage error unless empty. It must come
    // before the send function, which reads the options->block it fills.
    CLI::App* send = addOperation(
        app, exitCode, {"send-block", "Send a pass-through block", ByIp, Ignored},
        [options](DeviceClient& client, const BoxTarget& t) {
            return done(client.setBlock(t.ip(), options->block));
        },
        [options] { return loadBlock(*options); });
    CLI::Option_group* source = send->add_option_group("block", "the block, from exactly one of");
    source->add_option("--file", options->blockFile, "the block's bytes from a file")
        ->transform(pathArgument());
    // No validator is attached here. loadBlock parses this text and reports bad hex itself.
    source->add_option("--hex", options->blockHex, "the block's bytes as hex pairs");
    // Giving neither --file nor --hex, or both of them, is a parse error, so loadBlock never has
    // to choose between two sources.
    source->require_option(1);

    addOperation(app, exitCode, {"read-block", "Read a pass-through block", ByIp, Ignored, true},
                 [](DeviceClient& client, const BoxTarget& t) {
                     return shown(client.block(t.ip()), [](const std::vector<uint8_t>& bytes) {
                         const std::string hex = formatHex(bytes.data(), bytes.size());
                         return Reading{{{"length", bytes.size()}, {"hex", hex}}, hex};
                     });
                 });
}

}  // namespace orbel
