#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "device/journal.h"
#include "device/result.h"
#include "net/exchange.h"
#include "protocol/address.h"
#include "protocol/message.h"

namespace orbel {

class Logger;

// The common steps of every device command, internal to the device layer: build the request,
// run the exchange of the command's form, find the value in the reply. Each operation of
// DeviceClient is a short function over these, driven by its entry in command_table.h.

// How a command reaches its box.
enum class CommandForm : uint8_t {
    Direct,     // TCP to the box's own address; the payload holds values alone
    Broadcast,  // UDP to the subnet broadcast address; the payload starts with the box's MAC
};

// Where a reader finds its value in the reply payload.
enum class ReplyLayout : uint8_t {
    Ignored,      // setters: a reply with the paired code is the acknowledgement
    FromByte0,    // the value starts at byte 0
    FromByte1,    // byte 0 is present but not examined
    StatusFirst,  // byte 0 is a status that must be 0; the value follows from byte 1
};

// Whether a request may go out again while its box stays silent.
enum class Repeat : uint8_t {
    IfLost,  // again only once it looks lost: a reader after 1 s, a setter after a reply wait
    Once,    // a repeated restart is not harmless; polled readings repeat on their own
};

// One command: request code (the reply carries code + 1), form, the sizes of its values, and
// whether it may be repeated.
struct Command {
    uint16_t code;
    CommandForm form;
    uint8_t requestSize;  // value bytes of the request, after the MAC in the broadcast form
    ReplyLayout layout;
    uint8_t replySize;  // value bytes a reader takes from the reply
    Repeat repeat = Repeat::IfLost;
};

// What a command reports when it ends: where to (none for the steps of an operation that
// reports once as a whole), in the operator's words, the kind of box it is for when the command
// says, and when it was sent.
struct CommandNote {
    const JournalSink* sink = nullptr;
    std::string words;
    std::optional<BoxKind> kind;
    std::chrono::system_clock::time_point sent;
};

// What every command step needs: the exchange it runs over, the log for its complaints, and
// what the command reports.
struct CommandContext {
    Exchanger& exchanger;
    Logger& log;
    CommandNote note = {};
};

// Where one command goes: the box's address in the direct form; in the broadcast form the
// broadcast target, with the box's MAC at the head of the payload.
struct Destination {
    Ipv4 address;
    std::optional<Mac> mac;
};

// The direct form to an address, the broadcast form to a MAC.
Destination destinationOf(const BoxAddress& box);
inline Destination directTo(const Ipv4& box) { return {box, std::nullopt}; }

// The command of a direct/broadcast pair that matches how the box is addressed.
inline const Command& commandFor(const BoxAddress& box, const Command& direct,
                                 const Command& broadcast) {
    return std::holds_alternative<Mac>(box) ? broadcast : direct;
}

// Runs one exchange with a prepared payload, expecting code + 1, sending it as resending allows;
// with everyAnswer the answers after the first go to later.
DeviceStatus exchangePayload(CommandContext context, int code, CommandForm form, const Ipv4& target,
                             std::span<const uint8_t> payload, const Resending& resending,
                             Reply& reply, std::vector<Reply>* later = nullptr);

// Builds a fixed-size request (MAC first in the broadcast form; one zero byte for a direct
// request without values) and runs its exchange. NotSent, without sending, when the MAC or the
// value the command needs is missing.
DeviceStatus exchangeCommand(CommandContext context, const Command& command, const Destination& to,
                             std::span<const uint8_t> value, Reply& reply);

// Whether a payload holds at least needed bytes; a shorter one is reported.
bool replyHolds(CommandContext context, int code, const Reply& reply, size_t needed);

// Whether a reader's reply can hold its value of needed bytes: NoValue when the payload is empty
// (the box answered with nothing to read), BadReply when it is shorter (reported), else Ok.
DeviceStatus valueHeld(CommandContext context, int code, const Reply& reply, size_t needed);

// Finds a reader's value in its reply: Ok with value pointing at replySize bytes; NoValue when
// the payload is empty; BadReply when it is shorter than the layout; Refused when its status
// byte is nonzero. value stays null unless Ok.
DeviceStatus locateValue(CommandContext context, const Command& command, const Reply& reply,
                         const uint8_t** value);

// Reports a finished command to the context's journal, if it has one.
void noteCommand(const CommandContext& context, const Destination& to, DeviceStatus status,
                 bool reading);

// Sends a setter with its value bytes (requestSize of them).
Outcome sendValue(CommandContext context, const Command& command, const Destination& to,
                  std::span<const uint8_t> value = {});

// Runs a reader whose request carries the given value bytes. decode(value) makes the result's
// value, and is called only when the box answered with the paired code and a payload long
// enough for the layout.
template <typename T, typename Decode>
Result<T> readCommand(CommandContext context, const Command& command, const Destination& to,
                      std::span<const uint8_t> request, Decode&& decode) {
    Result<T> result;
    Reply reply;
    result.status = exchangeCommand(context, command, to, request, reply);
    const uint8_t* value = nullptr;
    if (result.status == DeviceStatus::Ok) {
        result.status = locateValue(context, command, reply, &value);
    }
    if (result.status == DeviceStatus::Ok) result.value = decode(value);
    noteCommand(context, to, result.status, true);
    return result;
}

// Typed readers over readCommand for commands whose request carries no value.
template <size_t N>
Result<std::array<uint8_t, N>> readBytes(CommandContext context, const Command& command,
                                         const Destination& to) {
    return readCommand<std::array<uint8_t, N>>(context, command, to, {}, [](const uint8_t* v) {
        std::array<uint8_t, N> bytes;
        std::copy(v, v + N, bytes.begin());
        return bytes;
    });
}
Result<int> readByte(CommandContext context, const Command& command, const Destination& to);
Result<uint16_t> readU16(CommandContext context, const Command& command, const Destination& to);
Result<uint32_t> readU32(CommandContext context, const Command& command, const Destination& to);

}  // namespace orbel
