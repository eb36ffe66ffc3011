#pragma once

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
    void add(int code, BoxHandler handler) { m_handlers[code] = std::move(handler); }
    const BoxHandler* find(int code) const {
        auto it = m_handlers.find(code);
        return it == m_handlers.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<int, BoxHandler> m_handlers;
};

// The first broadcast-form code and the last; their payloads lead with the box's MAC.
constexpr int BOX_BROADCAST_FIRST = 80;
constexpr int BOX_BROADCAST_LAST = 103;

// The paired answer for request: code + 1 with the given payload.
BoxAnswer answerTo(const BoxRequest& request, std::vector<uint8_t> payload);

// One registration function per command source file; registerAllCommands calls each.
void registerDiscoveryCommands(CommandTable& table);
void registerIdentityCommands(CommandTable& table);
void registerAllCommands(CommandTable& table);
