/*
 * Maps request codes to handlers and supplies the helpers that build their answers.
 * registerAllCommands fills the table, find looks up a code, and the handler then works on the box
 * and returns an answer, or nullopt when the box is to stay quiet. Codes registered per box kind
 * are resolved when the request is handled, not when it is looked up.
 */
#include "emulator/commands.h"

#include <string>

#include "protocol/byte_order.h"

namespace orbel::boxsim {

// Adding a code again replaces its handler, including a per-kind dispatcher set by addFor.
void CommandTable::add(int code, BoxHandler handler) { m_handlers[code] = std::move(handler); }

void CommandTable::addBothForms(int broadcastCode, int directCode, const BoxHandler& handler) {
    add(broadcastCode, handler);
    add(directCode, handler);
}

void CommandTable::addFor(BoxKind kind, std::initializer_list<CommandEntry> entries) {
    for (const auto& [code, handler] : entries) {
        m_kindHandlers[slotOf(kind)][code] = handler;
        // The dispatcher looks up the box's kind on each call, so separate addFor calls may share
        // a code: 269 reads downscaling on a Tx and the version on an Rx. It captures this, so the
        // table must stay in place while its handlers are in use.
        m_handlers[code] = [this, code = code](
                               BoxState& box,
                               const BoxRequest& request) -> std::optional<BoxAnswer> {
            const auto& own = m_kindHandlers[slotOf(box.kind)];
            const auto it = own.find(code);
            // The code exists for the other kind only, as 271 does for an Rx.
            if (it == own.end()) return std::nullopt;
            return it->second(box, request);
        };
    }
}

const BoxHandler* CommandTable::find(int code) const {
    const auto it = m_handlers.find(code);
    return it == m_handlers.end() ? nullptr : &it->second;
}

// A reply carries the request's code plus one, so 7 is answered with 8.
BoxAnswer answerTo(const BoxRequest& request, std::vector<uint8_t> payload) {
    return BoxAnswer{request.code + 1, std::move(payload)};
}

BoxAnswer acknowledge(const BoxRequest& request) {
    BoxAnswer answer = answerTo(request, {0});
    answer.acknowledgement = true;
    return answer;
}

// The broadcast form starts with a 6-byte MAC, which is skipped so that handlers see the same
// values in both forms.
std::vector<uint8_t> requestValues(const BoxRequest& request) {
    const size_t skip = request.form == RequestForm::Broadcast ? 6 : 0;
    if (request.payload.size() <= skip) return {};
    return std::vector<uint8_t>(request.payload.begin() + static_cast<long>(skip),
                                request.payload.end());
}

std::optional<BoxAnswer> withValues(BoxState& box, const BoxRequest& request, size_t size,
                                    const std::function<void(const uint8_t* values)>& apply) {
    const std::vector<uint8_t> values = requestValues(request);
    // Checked before apply, which gets a bare pointer and relies on size readable bytes; surplus
    // bytes are accepted.
    if (values.size() < size) {
        box.notes.push_back("code " + std::to_string(request.code) + " needs " +
                            std::to_string(size) + " value bytes, got " +
                            std::to_string(values.size()) + ": not answered");
        return std::nullopt;
    }
    apply(values.data());
    return acknowledge(request);
}

void appendBe16(std::vector<uint8_t>& out, uint16_t value) {
    // Growing may move the buffer, so the write position is computed afterwards.
    out.resize(out.size() + 2);
    putBe16(out.data() + out.size() - 2, value);
}

void appendBe32(std::vector<uint8_t>& out, uint32_t value) {
    out.resize(out.size() + 4);
    putBe32(out.data() + out.size() - 4, value);
}

// Each further command source file adds its registration here.
void registerAllCommands(CommandTable& table) {
    registerDiscoveryCommands(table);
    registerIdentityCommands(table);
    registerNetworkCommands(table);
    registerSetupCommands(table);
    registerVideoCommands(table);
    registerMaintenanceCommands(table);
    registerFirmwareCommands(table);
}

}  // namespace orbel::boxsim
