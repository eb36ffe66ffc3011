#include "emulator/commands.h"

BoxAnswer answerTo(const BoxRequest& request, std::vector<uint8_t> payload) {
    return BoxAnswer{request.code + 1, std::move(payload)};
}

void addBothForms(CommandTable& table, int broadcastCode, int directCode,
                  const BoxHandler& handler) {
    table.add(broadcastCode, handler);
    table.add(directCode, handler);
}

BoxAnswer acknowledge(const BoxRequest& request) { return answerTo(request, {0}); }

std::vector<uint8_t> requestValues(const BoxRequest& request) {
    const size_t skip = request.form == RequestForm::Broadcast ? 6 : 0;
    if (request.payload.size() <= skip) return {};
    return std::vector<uint8_t>(request.payload.begin() + static_cast<long>(skip),
                                request.payload.end());
}

std::optional<BoxAnswer> withValues(BoxState& box, const BoxRequest& request, size_t size,
                                    const std::function<void(const uint8_t* values)>& apply) {
    const std::vector<uint8_t> values = requestValues(request);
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
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void appendBe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t readBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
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
