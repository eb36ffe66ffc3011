// Reboot and factory reset (direct form, and by MAC for boxes of both kinds), and the version
// texts. The box acknowledges first, then stays silent for its reboot time.
#include "emulator/commands.h"
#include "emulator/restart.h"

namespace {

std::optional<BoxAnswer> reboot(BoxState& box, const BoxRequest& request) {
    startRestart(box, request.now);
    return acknowledge(request);
}

std::optional<BoxAnswer> factoryReset(BoxState& box, const BoxRequest& request) {
    restoreFactorySettings(box);
    startRestart(box, request.now);
    return acknowledge(request);
}

std::optional<BoxAnswer> txVersions(BoxState& box, const BoxRequest& request) {
    std::vector<uint8_t> p(box.readings.version, box.readings.version + 32);
    p.insert(p.end(), box.readings.encoderVersion, box.readings.encoderVersion + 32);
    return answerTo(request, p);
}

std::optional<BoxAnswer> rxVersion(BoxState& box, const BoxRequest& request) {
    return answerTo(request, std::vector<uint8_t>(box.readings.version, box.readings.version + 32));
}

}  // namespace

void registerMaintenanceCommands(CommandTable& table) {
    table.add(240, reboot);
    table.add(100, reboot);
    table.add(35, factoryReset);
    table.add(102, factoryReset);
    table.addFor(BOX_TX, 271, txVersions);
    table.addFor(BOX_RX, 269, rxVersion);
}
