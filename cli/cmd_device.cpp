// orbelctl's device operations: one subcommand per operation of the Tx and Rx command sets.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "device_cli.h"
#include "subcommands.h"
#include "device/rx_commands.h"
#include "device/texts.h"
#include "device/tx_commands.h"
#include "protocol/value_text.h"
#include "protocol/message.h"

namespace {

// Target argument of the by-MAC calls in this file. Those calls aren't sent to one box's IP; the
// MAC passed beside this target tells which box is meant.
const uint8_t* const kAll = kBroadcastTarget;

constexpr Addressing ByIp = Addressing::ByIp;
constexpr Addressing ByEither = Addressing::ByEither;
constexpr KindRule Both = KindRule::Required;
// For operations whose by-MAC branch makes the same IptvRx call for either kind of box. t.tx() is
// read only in their by-IP branch, so the kind matters only there.
constexpr KindRule BothByIp = KindRule::RequiredByIp;
// For operations that exist for one kind of box. Their spec names that kind as BoxKind::Tx or
// BoxKind::Rx, and their lambdas don't look at t.tx().
constexpr KindRule Fixed = KindRule::Fixed;

// Builds a Reading in its two forms, a JSON object with one key and the plain text. The key
// "groupId" with 12 gives {"groupId": 12} and "12".
Reading numberReading(const char* key, long long value) {
    // The doubled braces matter: the inner pair is one key and value, and the pair around it makes
    // the object. With one pair fewer, the JSON library would build a two-element array of key and
    // value.
    return {{{key, value}}, std::to_string(value)};
}

Reading textReading(const char* key, const std::string& text) { return {{{key, text}}, text}; }

// Shared by set-dhcp and set-screen. set-osd has its own map because there off is 2 and 0 means
// auto.
const std::map<std::string, int> kOnOff = {{"on", 1}, {"off", 0}};
// The words a user types for a resolution class. CheckedTransformer replaces the word by its
// number before an operation runs, so the lambdas see only RESOLUTION_ values.
const std::map<std::string, int> kClasses = {
    {"fullhd", RESOLUTION_FULL_HD}, {"hd", RESOLUTION_HD}, {"sd", RESOLUTION_SD}};

// Registers the name, group id and device id pairs. Each operation picks one of four library
// calls: t.byMac chooses broadcast or direct, then t.tx() chooses the Tx or Rx variant. The two
// variants in one conditional must have the same signature, or the expression doesn't compile.
void addIdentityCommands(CLI::App& app, int& exitCode) {
    // CLI11 writes the parsed argument into this string after this function has returned, and the
    // lambda reads it later still. The shared pointer, copied into the lambda, keeps it alive; a
    // local variable would dangle.
    auto name = std::make_shared<std::string>();
    addOperation(
        app, exitCode, {"set-name", "Set a box's name", ByEither, Both},
        [name](const BoxTarget& t) {
            uint8_t field[32];
            // The set calls take the name as a bare 32-byte field with no length, so the text is
            // encoded into that form first. nameValidator has already turned away text that
            // doesn't fit.
            encodeNameField(*name, field);
            if (t.byMac) {
                return Outcome{
                    (t.tx() ? IptvTxSetDeviceName : IptvRxSetDeviceName)(kAll, field, t.mac)};
            }
            return Outcome{(t.tx() ? IptvTxTcpSetDeviceName : IptvRxTcpSetDeviceName)(t.ip, field)};
        })
        ->add_option("NAME", *name, "UTF-8, at most 32 bytes")
        ->required()
        ->check(nameValidator());

    // The last two values of the spec are the fixed kind, empty here because the operation serves
    // both kinds, and a flag that is set on the reading operations and left out on the setters.
    addOperation(
        app, exitCode, {"get-name", "Read a box's name", ByEither, Both, {}, true},
        [](const BoxTarget& t) {
            // Zeroed so that decodeTextField has defined bytes to work on even when the call fails
            // and leaves the field untouched. The readers below start their values at zero for the
            // same reason.
            uint8_t field[32] = {};
            const int result =
                t.byMac ? (t.tx() ? IptvTxGetDeviceName : IptvRxGetDeviceName)(kAll, field, t.mac)
                        : (t.tx() ? IptvTxTcpGetDeviceName : IptvRxTcpGetDeviceName)(t.ip, field);
            // The result code goes into the Outcome together with the reading, so a failed call
            // still carries a reading, built from the starting values. The code must be looked at
            // before the reading is believed.
            return Outcome{result, textReading("name", decodeTextField(field, 32))};
        });

    auto groupId = std::make_shared<int>();
    addOperation(
        app, exitCode, {"set-group", "Set a box's group id (its channel)", ByEither, Both},
        [groupId](const BoxTarget& t) {
            if (t.byMac) {
                return Outcome{
                    (t.tx() ? IptvTxSetGroupId : IptvRxSetGroupId)(kAll, *groupId, t.mac)};
            }
            return Outcome{(t.tx() ? IptvTxTcpSetGroupId : IptvRxTcpSetGroupId)(t.ip, *groupId)};
        })
        ->add_option("GROUP", *groupId, "0 to 65535")
        ->required()
        ->check(CLI::Range(0, 65535));

    addOperation(app, exitCode, {"get-group", "Read a box's group id", ByEither, Both, {}, true},
                 [](const BoxTarget& t) {
                     // The read calls fill a uint16_t, which covers the whole 0 to 65535 range
                     // that set-group accepts.
                     uint16_t value = 0;
                     const int result =
                         t.byMac
                             ? (t.tx() ? IptvTxGetGroupId : IptvRxGetGroupId)(kAll, &value, t.mac)
                             : (t.tx() ? IptvTxTcpGetGroupId : IptvRxTcpGetGroupId)(t.ip, &value);
                     return Outcome{result, numberReading("groupId", value)};
                 });

    auto deviceId = std::make_shared<int>();
    addOperation(
        app, exitCode, {"set-device-id", "Set a box's device id", ByEither, Both},
        [deviceId](const BoxTarget& t) {
            if (t.byMac) {
                return Outcome{
                    (t.tx() ? IptvTxSetDeviceId : IptvRxSetDeviceId)(kAll, *deviceId, t.mac)};
            }
            return Outcome{(t.tx() ? IptvTxTcpSetDeviceId : IptvRxTcpSetDeviceId)(t.ip, *deviceId)};
        })
        ->add_option("ID", *deviceId, "0 to 255")
        ->required()
        ->check(CLI::Range(0, 255));

    addOperation(
        app, exitCode, {"get-device-id", "Read a box's device id", ByEither, Both, {}, true},
        [](const BoxTarget& t) {
            // The read calls deliver the id in 16 bits, although set-device-id accepts only 0 to
            // 255. A larger value from a box is therefore shown as it is, not cut to a byte.
            uint16_t value = 0;
            const int result =
                t.byMac ? (t.tx() ? IptvTxGetDeviceId : IptvRxGetDeviceId)(kAll, &value, t.mac)
                        : (t.tx() ? IptvTxTcpGetDeviceId : IptvRxTcpGetDeviceId)(t.ip, &value);
            return Outcome{result, numberReading("deviceId", value)};
        });
}

// Registers address, DHCP and MAC operations. For address and DHCP, the by-MAC branch calls the
// IptvRx function whatever the kind, which is why they use BothByIp. The MAC address operations
// have only the direct form.
void addNetworkCommands(CLI::App& app, int& exitCode) {
    auto config = std::make_shared<std::vector<std::string>>();
    addOperation(
        app, exitCode, {"set-ip", "Set a box's address, netmask and gateway", ByEither, BothByIp},
        [config](const BoxTarget& t) {
            // The order of the words fixes their meaning: address, netmask, gateway. expected(3)
            // guarantees that the three indexes exist, and ipv4Validator has checked each word, so
            // the parse results aren't looked at again here.
            IpConfig c{};
            parseIpv4((*config)[0], c.ip);
            parseIpv4((*config)[1], c.netmask);
            parseIpv4((*config)[2], c.gateway);
            // Returning here keeps t.tx() out of the by-MAC path, where the user need not have
            // given a kind.
            if (t.byMac) return Outcome{IptvRxSetIpAddress(kAll, &c, t.mac)};
            return Outcome{(t.tx() ? IptvTxTcpSetIpAddress : IptvRxTcpSetIpAddress)(t.ip, &c)};
        })
        ->add_option("ADDRESS NETMASK GATEWAY", *config, "three IPv4 addresses")
        ->required()
        ->expected(3)
        ->check(ipv4Validator());

    addOperation(
        app, exitCode,
        {"get-ip", "Read a box's address, netmask and gateway", ByEither, BothByIp, {}, true},
        [](const BoxTarget& t) {
            IpConfig c{};
            const int result =
                t.byMac ? IptvRxGetIpAddress(kAll, &c, t.mac)
                        : (t.tx() ? IptvTxTcpGetIpAddress : IptvRxTcpGetIpAddress)(t.ip, &c);
            const std::string ip = formatIpv4(c.ip), mask = formatIpv4(c.netmask),
                              gateway = formatIpv4(c.gateway);
            // The JSON form keeps the three addresses under separate keys, while the text form is
            // one labelled line for each. A change to the text labels doesn't affect users of the
            // JSON.
            return Outcome{result,
                           {{{"ip", ip}, {"netmask", mask}, {"gateway", gateway}},
                            "IP: " + ip + "\nNetmask: " + mask + "\nGateway: " + gateway}};
        });

    auto dhcp = std::make_shared<int>();
    addOperation(
        app, exitCode, {"set-dhcp", "Turn a box's DHCP on or off", ByEither, BothByIp},
        [dhcp](const BoxTarget& t) {
            if (t.byMac) return Outcome{IptvRxSetDhcpMode(kAll, *dhcp, t.mac)};
            return Outcome{(t.tx() ? IptvTxTcpSetDhcpMode : IptvRxTcpSetDhcpMode)(t.ip, *dhcp)};
        })
        ->add_option("DHCP", *dhcp, "on or off")
        ->required()
        ->transform(CLI::CheckedTransformer(kOnOff, CLI::ignore_case));

    addOperation(
        app, exitCode,
        {"get-dhcp", "Read whether a box takes its address by DHCP", ByEither, BothByIp, {}, true},
        [](const BoxTarget& t) {
            // The flag is kept as the number the box gave. codedReading receives both that number
            // and the text dhcpText makes of it.
            int flag = 0;
            const int result =
                t.byMac ? IptvRxGetDhcpMode(kAll, &flag, t.mac)
                        : (t.tx() ? IptvTxTcpGetDhcpMode : IptvRxTcpGetDhcpMode)(t.ip, &flag);
            return Outcome{result, codedReading(flag, dhcpText(flag))};
        });

    auto newMac = std::make_shared<std::string>();
    addOperation(
        app, exitCode, {"set-mac", "Give a box a new MAC address", ByIp, Both},
        [newMac](const BoxTarget& t) {
            // macValidator has accepted the text before this runs, so parseMac fills all six
            // bytes. The new address is the payload here; the box itself is reached by t.ip.
            uint8_t mac[6];
            parseMac(*newMac, mac);
            return Outcome{(t.tx() ? IptvTxTcpSetMacAddress : IptvRxTcpSetMacAddress)(t.ip, mac)};
        })
        ->add_option("NEWMAC", *newMac, "12 hex digits")
        ->required()
        ->check(macValidator());

    addOperation(app, exitCode, {"get-mac", "Read a box's MAC address", ByIp, Both, {}, true},
                 [](const BoxTarget& t) {
                     uint8_t mac[6] = {};
                     const int result =
                         (t.tx() ? IptvTxTcpGetMacAddress : IptvRxTcpGetMacAddress)(t.ip, mac);
                     return Outcome{result, textReading("mac", formatMac(mac))};
                 });
}

// The readings of a live state: link, HDCP or video lock.
void addStateReading(CLI::App& app, int& exitCode, const char* name, const char* help,
                     int (*txRead)(const uint8_t*, int*), int (*rxRead)(const uint8_t*, int*),
                     const char* (*text)(int)) {
    // The two read functions and the text function are captured by value as plain pointers, so one
    // lambda body serves every state. A further state needs only a call with its two readers and
    // its text function, provided the readers fill an int.
    addOperation(app, exitCode, {name, help, ByIp, Both, {}, true},
                 [txRead, rxRead, text](const BoxTarget& t) {
                     int state = 0;
                     const int result = (t.tx() ? txRead : rxRead)(t.ip, &state);
                     return Outcome{result, codedReading(state, text(state))};
                 });
}

// Registers the serial, streaming and live state operations. All of them are by IP only, so each
// lambda has a single choice to make, between the Tx and the Rx call.
void addSetupCommands(CLI::App& app, int& exitCode) {
    auto baud = std::make_shared<uint32_t>();
    addOperation(app, exitCode, {"set-baud", "Set a box's serial baud rate", ByIp, Both},
                 [baud](const BoxTarget& t) {
                     return Outcome{(t.tx() ? IptvTxTcpSetUartBaudrate : IptvRxTcpSetUartBaudrate)(
                         t.ip, *baud)};
                 })
        ->add_option("RATE", *baud, "115200, 57600, 38400, 28800, 19200, 9600, 4800 or 2400")
        ->required()
        ->check(CLI::IsMember({115200u, 57600u, 38400u, 28800u, 19200u, 9600u, 4800u, 2400u}));

    addOperation(
        app, exitCode, {"get-baud", "Read a box's serial baud rate", ByIp, Both, {}, true},
        [](const BoxTarget& t) {
            uint32_t value = 0;
            const int result =
                (t.tx() ? IptvTxTcpGetUartBaudrate : IptvRxTcpGetUartBaudrate)(t.ip, &value);
            // The raw value and the rate in effect can differ, so the JSON reports both: "value"
            // is what the box returned and "baud" what effectiveBaudrate makes of it. The text
            // shows only the rate.
            const uint32_t rate = effectiveBaudrate(value);
            return Outcome{result, {{{"value", value}, {"baud", rate}}, std::to_string(rate)}};
        });

    // Holds the number after the transform: unicast is stored as 0 and multicast as 1, in upper or
    // lower case. Another word stops at parsing.
    auto mode = std::make_shared<int>();
    addOperation(app, exitCode, {"set-streaming", "Set a box's streaming mode", ByIp, Both},
                 [mode](const BoxTarget& t) {
                     return Outcome{(t.tx() ? IptvTxTcpSetStreamingMode
                                            : IptvRxTcpSetStreamingMode)(t.ip, *mode)};
                 })
        ->add_option("MODE", *mode, "unicast or multicast")
        ->required()
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, int>{{"unicast", 0}, {"multicast", 1}}, CLI::ignore_case));

    addOperation(
        app, exitCode, {"get-streaming", "Read a box's streaming mode", ByIp, Both, {}, true},
        [](const BoxTarget& t) {
            int value = 0;
            const int result =
                (t.tx() ? IptvTxTcpGetStreamingMode : IptvRxTcpGetStreamingMode)(t.ip, &value);
            return Outcome{result, codedReading(value, streamingModeText(value))};
        });

    addStateReading(app, exitCode, "get-link", "Read a box's network link state",
                    IptvTxTcpGetLanStatus, IptvRxTcpGetLanStatus, lanStatusText);
    addStateReading(app, exitCode, "get-hdcp", "Read a box's HDCP state", IptvTxTcpGetHdcpStatus,
                    IptvRxTcpGetHdcpStatus, hdcpStatusText);
    addStateReading(app, exitCode, "get-video-lock", "Read a box's video lock state",
                    IptvTxTcpGetVideoLock, IptvRxTcpGetVideoLock, videoLockText);
}

// The fixed-size pass-through values: two 16-byte setters, a 12- and a 16-byte reader.
void addPassThroughCommands(CLI::App& app, int& exitCode) {
    // One row for each setter. Both calls take the address and a data pointer but no length, so
    // nothing past this point can notice a value of the wrong size.
    struct Setter {
        const char* name;
        int (*tx)(const uint8_t*, const uint8_t*);
        int (*rx)(const uint8_t*, const uint8_t*);
    };
    for (const Setter& s : {Setter{"set-param11", IptvTxTcpSetParam11, IptvRxTcpSetParam11},
                            Setter{"set-param43", IptvTxTcpSetParam43, IptvRxTcpSetParam43}}) {
        // Made inside the loop so that each subcommand has its own storage. One string made
        // outside it would be bound to both options.
        auto hex = std::make_shared<std::string>();
        // The row is captured by value. The loop's list is gone by the time the operation runs, so
        // a captured reference to it would dangle.
        addOperation(app, exitCode, {s.name, "Send a 16-byte pass-through value", ByIp, Both},
                     [s, hex](const BoxTarget& t) {
                         std::vector<uint8_t> bytes;
                         parseHex(*hex, &bytes);
                         // The pointer is passed without a size, so the call relies on
                         // hexValidator(16) having let through exactly 16 bytes.
                         return Outcome{(t.tx() ? s.tx : s.rx)(t.ip, bytes.data())};
                     })
            ->add_option("HEX", *hex, "16 bytes as hex pairs")
            ->required()
            ->check(hexValidator(16));
    }
    struct Getter {
        const char* name;
        size_t size;
        int (*tx)(const uint8_t*, uint8_t*);
        int (*rx)(const uint8_t*, uint8_t*);
    };
    for (const Getter& g : {Getter{"get-param41", 12, IptvTxTcpGetParam41, IptvRxTcpGetParam41},
                            Getter{"get-param45", 16, IptvTxTcpGetParam45, IptvRxTcpGetParam45}}) {
        addOperation(app, exitCode, {g.name, "Read a pass-through value", ByIp, Both, {}, true},
                     [g](const BoxTarget& t) {
                         // Sized for the larger of the two values. A reader of more than 16 bytes
                         // needs a larger buffer here as well as a new row, because g.size limits
                         // only how much is printed.
                         uint8_t bytes[16] = {};
                         const int result = (t.tx() ? g.tx : g.rx)(t.ip, bytes);
                         // Only the first g.size bytes are shown: get-param41 prints 12 bytes and
                         // leaves out the last 4 of the buffer, while get-param45 prints all 16.
                         return Outcome{result, textReading("hex", formatHex(bytes, g.size))};
                     });
    }
}

void addBlockCommands(CLI::App& app, int& exitCode) {
    // Shared by the options, the argument check and the send. The options fill file or hex, the
    // check turns that into bytes, and the send reads only bytes, so the check has to run first.
    struct BlockSend {
        std::string file;
        std::string hex;
        std::vector<uint8_t> bytes;
    };
    auto send = std::make_shared<BlockSend>();
    CLI::App* sub = addOperation(
        app, exitCode, {"send-block", "Send a pass-through block", ByIp, Both},
        [send](const BoxTarget& t) {
            // The narrowing to int can't lose anything, because the check has limited the size to
            // IPTV_MAX_BLOCK_SIZE, itself compared as a small positive number.
            const int length = static_cast<int>(send->bytes.size());
            return Outcome{
                (t.tx() ? IptvTxTcpSetBlob : IptvRxTcpSetBlob)(t.ip, send->bytes.data(), length)};
        },
        [send]() -> std::string {
            // An empty string stands for an option that wasn't given. This covers the case of
            // neither; the case of both is refused by excludes below, so the order of the two
            // branches that follow decides nothing.
            if (send->file.empty() && send->hex.empty()) return "give --file or --hex";
            if (!send->file.empty()) {
                // Binary mode and the stream buffer iterator pass every byte on unchanged.
                // Formatted reading with >> would drop whitespace bytes.
                std::ifstream in(send->file, std::ios::binary);
                if (!in) return "cannot read " + send->file;
                send->bytes.assign(std::istreambuf_iterator<char>(in), {});
            } else if (!parseHex(send->hex, &send->bytes)) {
                return "--hex: expected hex pairs";
            }
            // Placed after both branches so that an empty file and hex text that yields no bytes
            // get the same answer. A block of exactly IPTV_MAX_BLOCK_SIZE bytes passes the next
            // test; one byte more doesn't.
            if (send->bytes.empty()) return "the block is empty";
            if (send->bytes.size() > static_cast<size_t>(IPTV_MAX_BLOCK_SIZE)) {
                return "a block holds at most " + std::to_string(IPTV_MAX_BLOCK_SIZE) + " bytes";
            }
            return "";
        });
    CLI::Option* file = sub->add_option("--file", send->file, "the block's bytes from a file");
    sub->add_option("--hex", send->hex, "the block's bytes as hex pairs")->excludes(file);

    addOperation(app, exitCode, {"read-block", "Read a pass-through block", ByIp, Both, {}, true},
                 [](const BoxTarget& t) {
                     uint8_t* buffer = nullptr;
                     int length = 0;
                     const int result =
                         (t.tx() ? IptvTxTcpGetBlob : IptvRxTcpGetBlob)(t.ip, &buffer, &length);
                     // The hex text is an independent copy of the data and has to be made before
                     // IptvFree, since the buffer belongs to the library's allocator and can't be
                     // read afterwards. The release happens whatever the result was.
                     const std::string hex = formatHex(buffer, static_cast<size_t>(length));
                     IptvFree(buffer);
                     return Outcome{result, {{{"length", length}, {"hex", hex}}, hex}};
                 });
}

void addTxVideoCommands(CLI::App& app, int& exitCode) {
    // Two arguments need to reach one operation, so they share one allocation. Each option is
    // bound to its own member, and the lambda's copy of the pointer keeps both alive.
    struct Bitrate {
        int resolutionClass = 0;
        int kbps = 0;
    };
    auto bitrate = std::make_shared<Bitrate>();
    CLI::App* sub = addOperation(
        app, exitCode,
        {"set-bitrate", "Set a transmitter's bitrate for a resolution class", ByIp, Fixed,
         BoxKind::Tx},
        [bitrate](const BoxTarget& t) {
            return Outcome{IptvTxTcpSetVideoBitrate(t.ip, bitrate->resolutionClass, bitrate->kbps)};
        });
    sub->add_option("CLASS", bitrate->resolutionClass, "fullhd, hd or sd")
        ->required()
        ->transform(CLI::CheckedTransformer(kClasses, CLI::ignore_case));
    sub->add_option("KBPS", bitrate->kbps, "0 to 65535")->required()->check(CLI::Range(0, 65535));

    auto readClass = std::make_shared<int>();
    addOperation(app, exitCode,
                 {"get-bitrate", "Read a transmitter's bitrate for a resolution class", ByIp, Fixed,
                  BoxKind::Tx, true},
                 [readClass](const BoxTarget& t) {
                     uint16_t kbps = 0;
                     const int result = IptvTxTcpGetVideoBitrate(t.ip, *readClass, &kbps);
                     // The class in the reading is the one the user asked for, not something the
                     // box reported; only kbps comes from the box.
                     return Outcome{result,
                                    {{{"class", resolutionClassText(*readClass)}, {"kbps", kbps}},
                                     std::to_string(kbps) + " Kbps"}};
                 })
        ->add_option("CLASS", *readClass, "fullhd, hd or sd")
        ->required()
        ->transform(CLI::CheckedTransformer(kClasses, CLI::ignore_case));

    // The argument is the number itself rather than a word, so the help text has to list the
    // meanings. Range(0, 3) turns away anything the list doesn't name.
    auto path = std::make_shared<int>();
    addOperation(
        app, exitCode,
        {"set-output-path", "Set where a transmitter's video goes", ByIp, Fixed, BoxKind::Tx},
        [path](const BoxTarget& t) { return Outcome{IptvTxTcpSetOutputPath(t.ip, *path)}; })
        ->add_option("PATH", *path,
                     "0 Loopthrough and Network Output, 1 Disable Network Output, "
                     "2 Disable Loopthrough Output, 3 Disable All Video Output")
        ->required()
        ->check(CLI::Range(0, 3));

    addOperation(app, exitCode,
                 {"get-output-path", "Read where a transmitter's video goes", ByIp, Fixed,
                  BoxKind::Tx, true},
                 [](const BoxTarget& t) {
                     int value = 0;
                     const int result = IptvTxTcpGetOutputPath(t.ip, &value);
                     return Outcome{result, codedReading(value, outputPathText(value))};
                 });

    struct Downscale {
        int source = 0;
        int target = 0;
    };
    auto downscale = std::make_shared<Downscale>();
    sub = addOperation(
        app, exitCode,
        {"set-downscale", "Set a transmitter's downscaling of a source class", ByIp, Fixed,
         BoxKind::Tx},
        [downscale](const BoxTarget& t) {
            return Outcome{IptvTxTcpSetDownscale(t.ip, downscale->source, downscale->target)};
        },
        [downscale]() -> std::string {
            // Compares class numbers, so it relies on RESOLUTION_FULL_HD, RESOLUTION_HD and
            // RESOLUTION_SD growing as the picture gets smaller. Source hd with target fullhd is
            // refused. Equal classes pass, which is how downscaling is turned off.
            if (downscale->target < downscale->source) {
                return "a source class is scaled down, never up";
            }
            return "";
        });
    // sd is left out of the source words because no smaller class exists to scale it to. The
    // target takes all three classes, since it may equal the source.
    sub->add_option("SOURCE", downscale->source, "fullhd or hd")
        ->required()
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, int>{{"fullhd", RESOLUTION_FULL_HD}, {"hd", RESOLUTION_HD}},
            CLI::ignore_case));
    sub->add_option("TARGET", downscale->target, "fullhd, hd or sd (the source itself: none)")
        ->required()
        ->transform(CLI::CheckedTransformer(kClasses, CLI::ignore_case));

    addOperation(
        app, exitCode,
        {"get-downscale", "Read a transmitter's downscaling", ByIp, Fixed, BoxKind::Tx, true},
        [](const BoxTarget& t) {
            // Slot 0 is the target for fullhd sources and slot 1 the one for hd sources. Each
            // starts as its own source class, which stands for no downscaling.
            int targets[2] = {RESOLUTION_FULL_HD, RESOLUTION_HD};
            const int result = IptvTxTcpGetDownscale(t.ip, targets);
            // The first argument of downscaleText is the slot, so the text can name the source
            // class as well as the target. It must match the index into targets.
            const Reading fullHd = codedReading(targets[0], downscaleText(0, targets[0]));
            const Reading hd = codedReading(targets[1], downscaleText(1, targets[1]));
            return Outcome{
                result, {{{"fullHd", fullHd.json}, {"hd", hd.json}}, fullHd.text + "\n" + hd.text}};
        });
}

// Registers the receiver-only operations. The kind is fixed to Rx in each spec, so the lambdas
// call the IptvRx function directly.
void addRxDisplayCommands(CLI::App& app, int& exitCode) {
    auto screen = std::make_shared<int>();
    addOperation(
        app, exitCode,
        {"set-screen", "Turn a receiver's screen output on or off", ByIp, Fixed, BoxKind::Rx},
        [screen](const BoxTarget& t) { return Outcome{IptvRxTcpSetScreenMode(t.ip, *screen)}; })
        ->add_option("SCREEN", *screen, "on or off")
        ->required()
        ->transform(CLI::CheckedTransformer(kOnOff, CLI::ignore_case));

    addOperation(app, exitCode,
                 {"get-screen", "Read a receiver's screen mode", ByIp, Fixed, BoxKind::Rx, true},
                 [](const BoxTarget& t) {
                     int value = 0;
                     const int result = IptvRxTcpGetScreenMode(t.ip, &value);
                     return Outcome{result, codedReading(value, screenModeText(value))};
                 });

    // Holds 0 for auto, 1 for on and 2 for off.
    auto osd = std::make_shared<int>();
    addOperation(
        app, exitCode,
        {"set-osd", "Set a receiver's on-screen information display", ByIp, Fixed, BoxKind::Rx},
        [osd](const BoxTarget& t) { return Outcome{IptvRxTcpSetOsdMode(t.ip, *osd)}; })
        ->add_option("MODE", *osd, "auto, on or off")
        ->required()
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, int>{{"auto", 0}, {"on", 1}, {"off", 2}}, CLI::ignore_case));

    addOperation(app, exitCode,
                 {"get-osd", "Read a receiver's on-screen information display mode", ByIp, Fixed,
                  BoxKind::Rx, true},
                 [](const BoxTarget& t) {
                     int value = 0;
                     const int result = IptvRxTcpGetOsdMode(t.ip, &value);
                     return Outcome{result, codedReading(value, osdModeText(value))};
                 });

    addOperation(app, exitCode,
                 {"get-tx-ip", "Read the address of the transmitter a receiver holds", ByIp, Fixed,
                  BoxKind::Rx, true},
                 [](const BoxTarget& t) {
                     uint8_t address[4] = {};
                     const int result = IptvRxTcpGetTxIpAddress(t.ip, address);
                     const std::string ip = formatIpv4(address);
                     // The label is only in the text form; the JSON carries the bare address, so a
                     // script needn't strip anything.
                     return Outcome{result, {{{"txIp", ip}}, "Tx Device IP: " + ip}};
                 });
}

// Registers restart and factory reset, then the reader of the code-259 value, which is the one
// operation here whose answer has a different shape for each kind of box.
void addMaintenanceCommands(CLI::App& app, int& exitCode) {
    addOperation(app, exitCode, {"reboot", "Restart a box", ByEither, BothByIp},
                 [](const BoxTarget& t) {
                     if (t.byMac) return Outcome{IptvRxReboot(kAll, t.mac)};
                     return Outcome{(t.tx() ? IptvTxTcpReboot : IptvRxTcpReboot)(t.ip)};
                 });
    addOperation(app, exitCode,
                 {"factory-reset", "Return a box to its factory settings", ByEither, BothByIp},
                 [](const BoxTarget& t) {
                     if (t.byMac) return Outcome{IptvRxFactoryReset(kAll, t.mac)};
                     return Outcome{(t.tx() ? IptvTxTcpFactoryReset : IptvRxTcpFactoryReset)(t.ip)};
                 });

    addOperation(app, exitCode,
                 {"get-param259", "Read a box's code-259 value", ByIp, Both, {}, true},
                 [](const BoxTarget& t) {
                     // A receiver gives a single int and a transmitter a whole record, so one
                     // conditional over two function pointers can't serve both. As a result
                     // "value" is a JSON number for a receiver and a hex string for a transmitter.
                     if (!t.tx()) {
                         int value = 0;
                         const int result = IptvRxTcpGetParam259(t.ip, &value);
                         return Outcome{result, numberReading("value", value)};
                     }
                     Param259Record record{};
                     const int result = IptvTxTcpGetParam259(t.ip, &record);
                     // The inner braces around the first entry make "entries" an array with one
                     // element, which the push_back in the loop needs. firstEntry is listed
                     // whatever record.count says.
                     nlohmann::json json = {{"value", formatHex(record.value, 4)},
                                            {"entries", {formatHex(record.firstEntry, 128)}}};
                     std::string text = "Value: " + formatHex(record.value, 4) +
                                        "\nEntry 0: " + formatHex(record.firstEntry, 128);
                     // record.count comes from the box, so the second test keeps the index within
                     // four entries. A count of 2 adds entries[0] and entries[1] as Entry 1 and
                     // Entry 2; a count of 9 stops after Entry 4. The printed number is k + 1
                     // because Entry 0 is firstEntry.
                     for (uint32_t k = 0; k < record.count && k < 4; ++k) {
                         json["entries"].push_back(formatHex(record.entries[k], 128));
                         text += "\nEntry " + std::to_string(k + 1) + ": " +
                                 formatHex(record.entries[k], 128);
                     }
                     return Outcome{result, {json, text}};
                 });
}

}  // namespace

// Registers everything on the app without running any of it. exitCode is handed on by reference
// and written when a chosen subcommand runs during parsing, so the caller's variable must outlive
// the parse.
void addDeviceCommands(CLI::App& app, int& exitCode) {
    addIdentityCommands(app, exitCode);
    addNetworkCommands(app, exitCode);
    addSetupCommands(app, exitCode);
    addPassThroughCommands(app, exitCode);
    addBlockCommands(app, exitCode);
    addTxVideoCommands(app, exitCode);
    addRxDisplayCommands(app, exitCode);
    addMaintenanceCommands(app, exitCode);
    addStatusCommands(app, exitCode);
    addFirmwareCommands(app, exitCode);
}
