// Reboot and factory reset (direct form, and by MAC for boxes of both kinds), and the version
// texts. The box acknowledges first, then stays silent for its reboot time.
#include "emulator/commands.h"
#include "emulator/restart.h"

namespace orbel::boxsim {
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

// The firmware version, and on a transmitter the encoder's after it.
std::optional<BoxAnswer> versions(BoxState& box, const BoxRequest& request) {
    const BoxReadings& r = box.readings;
    std::vector<uint8_t> p(r.version.begin(), r.version.end());
    if (box.kind == BoxKind::Tx)
        p.insert(p.end(), r.encoderVersion.begin(), r.encoderVersion.end());
    return answerTo(request, p);
}

}  // namespace

void registerMaintenanceCommands(CommandTable& table) {
    table.addBothForms(100, 240, reboot);
    table.addBothForms(102, 35, factoryReset);
    table.addFor(BoxKind::Tx, {{271, versions}});
    table.addFor(BoxKind::Rx, {{269, versions}});
}

}  // namespace orbel::boxsim
