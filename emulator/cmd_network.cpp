// Network configuration: address, netmask and gateway, DHCP flag (both forms) and the MAC.
// A new address or DHCP setting is stored at once and takes effect when the box restarts.
#include <cstring>

#include "emulator/commands.h"

namespace {

std::optional<BoxAnswer> setIpConfig(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 12, [&box](const uint8_t* v) {
        BoxNetwork& n = box.settings.network;
        std::memcpy(n.ip, v, 4);
        std::memcpy(n.netmask, v + 4, 4);
        std::memcpy(n.gateway, v + 8, 4);
    });
}

std::optional<BoxAnswer> getIpConfig(BoxState& box, const BoxRequest& request) {
    const BoxNetwork& n = box.settings.network;
    std::vector<uint8_t> p{box.faults.statusByte};
    p.insert(p.end(), n.ip, n.ip + 4);
    p.insert(p.end(), n.netmask, n.netmask + 4);
    p.insert(p.end(), n.gateway, n.gateway + 4);
    return answerTo(request, p);
}

std::optional<BoxAnswer> setDhcp(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 1,
                      [&box](const uint8_t* v) { box.settings.network.dhcp = v[0]; });
}

std::optional<BoxAnswer> getDhcp(BoxState& box, const BoxRequest& request) {
    return answerTo(request, {0, box.settings.network.dhcp});
}

// The emulator routes MAC-addressed requests by the new MAC from the next request on.
std::optional<BoxAnswer> setMac(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 6, [&box](const uint8_t* v) { std::memcpy(box.mac, v, 6); });
}

std::optional<BoxAnswer> getMac(BoxState& box, const BoxRequest& request) {
    std::vector<uint8_t> p{0};
    p.insert(p.end(), box.mac, box.mac + 6);
    return answerTo(request, p);
}

}  // namespace

void registerNetworkCommands(CommandTable& table) {
    addBothForms(table, 92, 3, setIpConfig);
    addBothForms(table, 94, 25, getIpConfig);
    addBothForms(table, 98, 1, setDhcp);
    addBothForms(table, 96, 21, getDhcp);
    table.add(9, setMac);
    table.add(27, getMac);
}
