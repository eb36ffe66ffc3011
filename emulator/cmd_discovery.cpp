// Discovery: every box answers with its device record unless the type filter excludes it.
#include <cstring>

#include "emulator/commands.h"

namespace {

std::vector<uint8_t> deviceRecord(const BoxState& box) {
    std::vector<uint8_t> p(51, 0);
    std::memcpy(p.data(), box.name, 32);
    std::memcpy(p.data() + 32, box.ip, 4);
    p[36] = static_cast<uint8_t>(box.auxWord >> 8);
    p[37] = static_cast<uint8_t>(box.auxWord);
    p[38] = static_cast<uint8_t>(box.groupId >> 8);
    p[39] = static_cast<uint8_t>(box.groupId);
    p[40] = box.deviceType;
    std::memcpy(p.data() + 41, box.auxBytes, 3);
    std::memcpy(p.data() + 44, box.mac, 6);
    p[50] = box.deviceId;
    return p;
}

}  // namespace

void registerDiscoveryCommands(CommandTable& table) {
    table.add(254, [](BoxState& box, const BoxRequest& request) -> std::optional<BoxAnswer> {
        const auto& f = request.payload;
        if (f.size() >= 2 && f[0] == 1 && f[1] != box.deviceType) return std::nullopt;
        if (box.faults.changingDiscovery) box.auxWord = static_cast<uint16_t>(box.discoveryAnswers);
        ++box.discoveryAnswers;
        return answerTo(request, deviceRecord(box));
    });
}
