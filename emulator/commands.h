#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "emulator/box.h"

// Request forms as the box sees them.
enum class RequestForm {
    Discovery,  // code 254 over UDP, every box
    Broadcast,  // codes 80 to 103 over UDP, the box whose MAC leads the payload
    Direct,     // every other code, over TCP to the box's own address
};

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
};

// A command handler: changes the box as the command asks and returns its answer, or nothing
// when the box does not answer this request.
using BoxHandler =
    std::function<std::optional<BoxAnswer>(BoxState& box, const BoxRequest& request)>;

// The dispatch table keyed by request code.
class CommandTable {
public:
    CommandTable() = default;
    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    // A command both kinds of box know.
    void add(int code, BoxHandler handler) { m_handlers[code] = std::move(handler); }
    // A command of one kind's set (codes 257 to 271 mean different things to Tx and Rx); a box
    // of the other kind does not answer it unless that kind has its own.
    void addFor(uint8_t deviceType, int code, BoxHandler handler) {
        m_kindHandlers[deviceType == 1 ? 1 : 0][code] = std::move(handler);
        m_handlers[code] = [this, code](BoxState& box,
                                        const BoxRequest& request) -> std::optional<BoxAnswer> {
            const auto& own = m_kindHandlers[box.deviceType == 1 ? 1 : 0];
            const auto it = own.find(code);
            if (it == own.end()) return std::nullopt;
            return it->second(box, request);
        };
    }
    const BoxHandler* find(int code) const {
        auto it = m_handlers.find(code);
        return it == m_handlers.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<int, BoxHandler> m_handlers;
    std::unordered_map<int, BoxHandler> m_kindHandlers[2];  // [0] Rx, [1] Tx
};

constexpr uint8_t BOX_TX = 1;
constexpr uint8_t BOX_RX = 0;

// The first broadcast-form code and the last; their payloads lead with the box's MAC.
constexpr int BOX_BROADCAST_FIRST = 80;
constexpr int BOX_BROADCAST_LAST = 103;

// The paired answer for request: code + 1 with the given payload.
BoxAnswer answerTo(const BoxRequest& request, std::vector<uint8_t> payload);

// Registers a command that exists in the broadcast form (by MAC) and the direct form.
void addBothForms(CommandTable& table, int broadcastCode, int directCode,
                  const BoxHandler& handler);

// The acknowledgement of a setter: the paired code and one zero byte.
BoxAnswer acknowledge(const BoxRequest& request);

// The values of a request: after the MAC in the broadcast form, from byte 0 in the direct form.
std::vector<uint8_t> requestValues(const BoxRequest& request);

// Runs a setter that needs at least `size` value bytes; a shorter request is noted and not
// answered, as a box ignores what it cannot read.
std::optional<BoxAnswer> withValues(BoxState& box, const BoxRequest& request, size_t size,
                                    const std::function<void(const uint8_t* values)>& apply);

// Big-endian fields.
void appendBe16(std::vector<uint8_t>& out, uint16_t value);
void appendBe32(std::vector<uint8_t>& out, uint32_t value);
uint32_t readBe32(const uint8_t* p);

// One registration function per command source file; registerAllCommands calls each.
void registerDiscoveryCommands(CommandTable& table);
void registerIdentityCommands(CommandTable& table);
void registerNetworkCommands(CommandTable& table);
void registerSetupCommands(CommandTable& table);
void registerVideoCommands(CommandTable& table);
void registerMaintenanceCommands(CommandTable& table);
void registerFirmwareCommands(CommandTable& table);
void registerAllCommands(CommandTable& table);
