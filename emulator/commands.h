#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "emulator/box.h"

namespace orbel::boxsim {

// Request forms as the box sees them.
enum class RequestForm {
    Discovery,  // code 254 over UDP, every box
    Broadcast,  // codes 80 to 103 over UDP, the box whose MAC leads the payload
    Direct,     // every other code, over TCP to the box's own address
};

// The first broadcast-form code and the last; their payloads lead with the box's MAC.
inline constexpr int kFirstBroadcastCode = 80;
inline constexpr int kLastBroadcastCode = 103;

// One decoded request addressed to one box.
struct BoxRequest {
    int code = 0;
    std::vector<uint8_t> payload;
    RequestForm form = RequestForm::Direct;
    // When it arrived; the engine fills it, tests choose it.
    std::chrono::steady_clock::time_point now{};
    // Every box of the emulator (an Rx names the Tx of its group); null when there are no others.
    const std::vector<BoxState>* boxes = nullptr;
};

// What the box answers: the reply code (normally request code + 1) and its payload.
struct BoxAnswer {
    int code = 0;
    std::vector<uint8_t> payload;
    int delayMs = 0;               // the box takes this much longer than usual for this answer
    bool acknowledgement = false;  // a setter's answer (the change was made)
};

// A command handler: changes the box as the command asks and returns its answer, or nothing
// when the box does not answer this request.
using BoxHandler =
    std::function<std::optional<BoxAnswer>(BoxState& box, const BoxRequest& request)>;

// One code and the handler that answers it, for registering a group at once.
using CommandEntry = std::pair<int, BoxHandler>;

// The dispatch table keyed by request code.
class CommandTable {
public:
    CommandTable() = default;
    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    // A command both kinds of box know.
    void add(int code, BoxHandler handler);
    // A command that exists in the broadcast form (by MAC) and the direct form.
    void addBothForms(int broadcastCode, int directCode, const BoxHandler& handler);
    // Commands of one kind's set (codes 257 to 271 mean different things to Tx and Rx); a box
    // of the other kind does not answer them unless that kind has its own.
    void addFor(BoxKind kind, std::initializer_list<CommandEntry> entries);
    // The handler of a code; null when no box knows it.
    const BoxHandler* find(int code) const;

private:
    static size_t slotOf(BoxKind kind) { return kind == BoxKind::Tx ? 1 : 0; }

    std::unordered_map<int, BoxHandler> m_handlers;
    std::unordered_map<int, BoxHandler> m_kindHandlers[2];  // [0] Rx, [1] Tx
};

// The paired answer for request: code + 1 with the given payload.
BoxAnswer answerTo(const BoxRequest& request, std::vector<uint8_t> payload);

// The acknowledgement of a setter: the paired code and one zero byte.
BoxAnswer acknowledge(const BoxRequest& request);

// The values of a request: after the MAC in the broadcast form, from byte 0 in the direct form.
std::vector<uint8_t> requestValues(const BoxRequest& request);

// Runs a setter that needs at least `size` value bytes; a shorter request is noted and not
// answered, as a box ignores what it cannot read.
std::optional<BoxAnswer> withValues(BoxState& box, const BoxRequest& request, size_t size,
                                    const std::function<void(const uint8_t* values)>& apply);

// Big-endian fields appended to an answer.
void appendBe16(std::vector<uint8_t>& out, uint16_t value);
void appendBe32(std::vector<uint8_t>& out, uint32_t value);

// The part of a box a one-byte field belongs to: the box itself, its settings, its stored
// network settings or its readings.
template <typename Part>
Part& partOf(BoxState& box) {
    if constexpr (std::is_same_v<Part, BoxState>) {
        return box;
    } else if constexpr (std::is_same_v<Part, BoxSettings>) {
        return box.settings;
    } else if constexpr (std::is_same_v<Part, BoxNetwork>) {
        return box.settings.network;
    } else {
        static_assert(std::is_same_v<Part, BoxReadings>, "a byte field of a part of the box");
        return box.readings;
    }
}

// A setter of one byte: the first value byte becomes the field.
template <typename Part>
BoxHandler byteSetter(uint8_t Part::*field) {
    return [field](BoxState& box, const BoxRequest& request) {
        return withValues(box, request, 1,
                          [&box, field](const uint8_t* v) { partOf<Part>(box).*field = v[0]; });
    };
}

// A reader of one byte: status byte 0, then the field.
template <typename Part>
BoxHandler byteReader(uint8_t Part::*field) {
    return [field](BoxState& box, const BoxRequest& request) -> std::optional<BoxAnswer> {
        return answerTo(request, {0, partOf<Part>(box).*field});
    };
}

// One registration function per command source file; registerAllCommands calls each.
void registerDiscoveryCommands(CommandTable& table);
void registerIdentityCommands(CommandTable& table);
void registerNetworkCommands(CommandTable& table);
void registerSetupCommands(CommandTable& table);
void registerVideoCommands(CommandTable& table);
void registerMaintenanceCommands(CommandTable& table);
void registerFirmwareCommands(CommandTable& table);
void registerAllCommands(CommandTable& table);

}  // namespace orbel::boxsim
