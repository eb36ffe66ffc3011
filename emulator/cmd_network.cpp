// Network configuration: address, netmask and gateway, DHCP flag (both forms) and the MAC.
// A new address or DHCP setting is stored at once and takes effect when the box restarts.
#include <algorithm>

#include "emulator/commands.h"

namespace orbel::boxsim {
namespace {

std::optional<BoxAnswer> setIpConfig(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 12, [&box](const uint8_t* v) {
        BoxNetwork& n = box.settings.network;
        std::copy(v, v + 4, n.ip.octets.begin());
        std::copy(v + 4, v + 8, n.netmask.octets.begin());
        std::copy(v + 8, v + 12, n.gateway.octets.begin());
    });
}

std::optional<BoxAnswer> getIpConfig(BoxState& box, const BoxRequest& request) {
    const BoxNetwork& n = box.settings.network;
    std::vector<uint8_t> p{box.faults.statusByte};
    for (const Ipv4* address : {&n.ip, &n.netmask, &n.gateway})
        p.insert(p.end(), address->octets.begin(), address->octets.end());
    return answerTo(request, p);
}

// The emulator routes MAC-addressed requests by the new MAC from the next request on.
std::optional<BoxAnswer> setMac(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 6,
                      [&box](const uint8_t* v) { std::copy(v, v + 6, box.mac.bytes.begin()); });
}

std::optional<BoxAnswer> getMac(BoxState& box, const BoxRequest& request) {
    std::vector<uint8_t> p{0};
    p.insert(p.end(), box.mac.bytes.begin(), box.mac.bytes.end());
    return answerTo(request, p);
}

}  // namespace

void registerNetworkCommands(CommandTable& table) {
    table.addBothForms(92, 3, setIpConfig);
    table.addBothForms(94, 25, getIpConfig);
    table.addBothForms(98, 1, byteSetter(&BoxNetwork::dhcp));
    table.addBothForms(96, 21, byteReader(&BoxNetwork::dhcp));
    table.add(9, setMac);
    table.add(27, getMac);
}

}  // namespace orbel::boxsim
