// orbelctl's video operations: a transmitter's encoding and outputs, a receiver's display.
#include <map>
#include <memory>
#include <string>

#include "device/texts.h"
#include "device_cli.h"
#include "protocol/command_types.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// Registers the video subcommands, one group for transmitters and one for receivers. Words such as
// "fullhd" or "off" are turned into the protocol's numbers while the command line is parsed, so
// the operations handle numbers only. Setters pass a settings key and a number to sendSetting, and
// readers give the client's result to shown with a formatter. Each group shares one options object
// among its operations, which keeps the parsed values alive until an operation runs.
constexpr Addressing ByIp = Addressing::ByIp;

// The values the transmitter's video setters send and its bitrate reader asks for.
struct TxVideoOptions {
    int bitrateClass = kResolutionFullHd;
    int kbps = 0;
    // Separate from bitrateClass, so that get-bitrate and set-bitrate do not bind the same field.
    int readClass = kResolutionFullHd;
    int outputPath = 0;
    // The defaults of this pair are never sent, since set-downscale requires both arguments.
    int downscaleSource = kResolutionFullHd;
    int downscaleTarget = kResolutionFullHd;
};

// The values the receiver's display setters send.
struct RxDisplayOptions {
    int screen = 0;
    int osd = 0;
};

const std::map<std::string, int> kClasses = {
    {"fullhd", kResolutionFullHd}, {"hd", kResolutionHd}, {"sd", kResolutionSd}};

// Maps a class name to its number in any letter case and rejects words outside kClasses. It serves
// the options that accept all three classes.
CLI::CheckedTransformer classTransformer() {
    return CLI::CheckedTransformer(kClasses, CLI::ignore_case);
}

// The backup key of the bitrate of a resolution class.
const char* bitrateKey(int resolutionClass) {
    // Anything other than full HD and HD falls through to the SD key. The transformer on CLASS
    // lets only the three known classes get this far.
    return resolutionClass == kResolutionFullHd ? "bitrateFullHdKbps"
           : resolutionClass == kResolutionHd   ? "bitrateHdKbps"
                                                : "bitrateSdKbps";
}

}  // namespace

void addTxVideoCommands(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<TxVideoOptions>();
    CLI::App* sub = addOperation(
        app, exitCode, {"set-bitrate", "Set a transmitter's bitrate for a resolution class", ByIp},
        [options](DeviceClient& client, const BoxTarget& t) {
            // The class selects the key and does not travel as a value: "hd 8000" sends 8000 under
            // bitrateHdKbps.
            return sendSetting(client, t, bitrateKey(options->bitrateClass), options->kbps);
        });
    // Positional arguments are filled in the order they are added, so CLASS has to be registered
    // before KBPS.
    sub->add_option("CLASS", options->bitrateClass, "fullhd, hd or sd")
        ->required()
        ->transform(classTransformer());
    sub->add_option("KBPS", options->kbps, "0 to 65535")
        ->required()
        ->check(numberValidator(kBitrateRule));

    addOperation(app, exitCode,
                 {"get-bitrate", "Read a transmitter's bitrate for a resolution class", ByIp,
                  KindOption::None, true},
                 [options](DeviceClient& client, const BoxTarget& t) {
                     // Copied into a local so that the formatter can name the class. The box's
                     // answer carries only the rate.
                     const int resolutionClass = options->readClass;
                     return shown(client.videoBitrate(t.ip(), resolutionClass), [resolutionClass](
                                                                                    uint16_t kbps) {
                         return Reading{
                             {{"class", resolutionClassText(resolutionClass)}, {"kbps", kbps}},
                             std::to_string(kbps) + " Kbps"};
                     });
                 })
        ->add_option("CLASS", options->readClass, "fullhd, hd or sd")
        ->required()
        ->transform(classTransformer());

    // PATH is given as a number with no words mapped to it, so the validator alone decides what is
    // accepted.
    addOperation(app, exitCode, {"set-output-path", "Set where a transmitter's video goes", ByIp},
                 [options](DeviceClient& client, const BoxTarget& t) {
                     return sendSetting(client, t, "outputPath", options->outputPath);
                 })
        ->add_option("PATH", options->outputPath,
                     "0 Loopthrough and Network Output, 1 Disable Network Output, "
                     "2 Disable Loopthrough Output, 3 Disable All Video Output")
        ->required()
        ->check(numberValidator(kOutputPathRule));

    addOperation(
        app, exitCode,
        {"get-output-path", "Read where a transmitter's video goes", ByIp, KindOption::None, true},
        [](DeviceClient& client, const BoxTarget& t) {
            return shown(client.outputPath(t.ip()),
                         [](int path) { return codedReading(path, outputPathText(path)); });
        });

    sub = addOperation(
        app, exitCode, {"set-downscale", "Set a transmitter's downscaling of a source class", ByIp},
        [options](DeviceClient& client, const BoxTarget& t) {
            // The source picks the key and the target is the value: "fullhd hd" sends
            // kResolutionHd under downscaleFullHd. The other branch can only mean HD, because
            // SOURCE accepts no third class.
            return sendSetting(
                client, t,
                options->downscaleSource == kResolutionFullHd ? "downscaleFullHd" : "downscaleHd",
                options->downscaleTarget);
        },
        [options]() -> std::string {
            // A validator on one option sees only that option, so whether source and target fit
            // together is checked here, once both are parsed. No problem becomes an empty text.
            return downscaleProblem(options->downscaleSource, options->downscaleTarget)
                .value_or("");
        });
    // Uses its own map instead of classTransformer so that "sd" is refused as a source.
    sub->add_option("SOURCE", options->downscaleSource, "fullhd or hd")
        ->required()
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, int>{{"fullhd", kResolutionFullHd}, {"hd", kResolutionHd}},
            CLI::ignore_case));
    sub->add_option("TARGET", options->downscaleTarget,
                    "fullhd, hd or sd (the source itself: none)")
        ->required()
        ->transform(classTransformer());

    addOperation(
        app, exitCode,
        {"get-downscale", "Read a transmitter's downscaling", ByIp, KindOption::None, true},
        [](DeviceClient& client, const BoxTarget& t) {
            return shown(client.downscale(t.ip()), [](const std::array<int, 2>& targets) {
                // Index 0 holds the target for a full HD source and index 1 the one for an HD
                // source. downscaleText needs the same index, so both numbers in a line must
                // change together.
                const Reading fullHd = codedReading(targets[0], downscaleText(0, targets[0]));
                const Reading hd = codedReading(targets[1], downscaleText(1, targets[1]));
                return Reading{{{"fullHd", fullHd.json}, {"hd", hd.json}},
                               fullHd.text + "\n" + hd.text};
            });
        });
}

void addRxDisplayCommands(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<RxDisplayOptions>();
    // The transform runs before the check, so kScreenModeRule is applied to the number kOnOff
    // gives and not to the word typed.
    addOperation(app, exitCode, {"set-screen", "Turn a receiver's screen output on or off", ByIp},
                 [options](DeviceClient& client, const BoxTarget& t) {
                     return sendSetting(client, t, "screenMode", options->screen);
                 })
        ->add_option("SCREEN", options->screen, "on or off")
        ->required()
        ->transform(CLI::CheckedTransformer(kOnOff, CLI::ignore_case))
        ->check(numberValidator(kScreenModeRule));

    addOperation(app, exitCode,
                 {"get-screen", "Read a receiver's screen mode", ByIp, KindOption::None, true},
                 [](DeviceClient& client, const BoxTarget& t) {
                     return shown(client.screenMode(t.ip()), [](int mode) {
                         return codedReading(mode, screenModeText(mode));
                     });
                 });

    // This command has its own map because it knows three modes, and "off" is 2 here, with 0
    // standing for "auto". The on/off map of set-screen therefore cannot be reused.
    addOperation(app, exitCode, {"set-osd", "Set a receiver's on-screen information display", ByIp},
                 [options](DeviceClient& client, const BoxTarget& t) {
                     return sendSetting(client, t, "osdMode", options->osd);
                 })
        ->add_option("MODE", options->osd, "auto, on or off")
        ->required()
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, int>{{"auto", 0}, {"on", 1}, {"off", 2}}, CLI::ignore_case))
        ->check(numberValidator(kOsdModeRule));

    addOperation(app, exitCode,
                 {"get-osd", "Read a receiver's on-screen information display mode", ByIp,
                  KindOption::None, true},
                 [](DeviceClient& client, const BoxTarget& t) {
                     // The formatter passes on both the number and its wording, so a script can
                     // compare the number while a reader sees the text.
                     return shown(client.osdMode(t.ip()),
                                  [](int mode) { return codedReading(mode, osdModeText(mode)); });
                 });

    addOperation(app, exitCode,
                 {"get-tx-ip", "Read the address of the transmitter a receiver holds", ByIp,
                  KindOption::None, true},
                 [](DeviceClient& client, const BoxTarget& t) {
                     // The JSON holds the bare address under txIp, and only the printed text
                     // carries the label.
                     return shown(client.txAddress(t.ip()), [](const Ipv4& address) {
                         const std::string ip = formatIpv4(address);
                         return Reading{{{"txIp", ip}}, "Tx Device IP: " + ip};
                     });
                 });
}

}  // namespace orbel
