#include "emulator/commands.h"

BoxAnswer answerTo(const BoxRequest& request, std::vector<uint8_t> payload) {
    return BoxAnswer{request.code + 1, std::move(payload)};
}

// Each further command source file adds its registration here.
void registerAllCommands(CommandTable& table) {
    registerDiscoveryCommands(table);
    registerIdentityCommands(table);
}
