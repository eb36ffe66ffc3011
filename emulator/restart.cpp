/*
 * Carries an emulated box through a reboot, with every step acting on the caller's BoxState.
 * Starting sets a deadline and a pending flag, and the due check reads both. Choosing the address
 * changes no address itself, so its result must be passed to the finishing step, which stores it
 * and clears the flag.
 */
#include "emulator/restart.h"

#include "protocol/byte_order.h"
#include "protocol/value_text.h"

namespace orbel::boxsim {
namespace {

// Addresses as numbers, so that a pool is a range.
uint32_t numberOf(const Ipv4& ip) { return readBe32(ip.octets.data()); }

Ipv4 addressOf(uint32_t number) {
    Ipv4 ip;
    putBe32(ip.octets.data(), number);
    return ip;
}

}  // namespace

void startRestart(BoxState& box, std::chrono::steady_clock::time_point now) {
    box.silentUntil = now + std::chrono::milliseconds(box.behaviour.rebootMs);
    box.restartPending = true;
}

bool restartDue(const BoxState& box, std::chrono::steady_clock::time_point now) {
    return box.restartPending && now >= box.silentUntil;
}

Ipv4 addressAfterRestart(BoxState& box, const DhcpPool& pool,
                         const std::function<bool(const Ipv4&)>& taken) {
    if (box.settings.network.dhcp != 1) {
        const Ipv4& stored = box.settings.network.ip;
        // The box's own current address skips the check, so only a move to a different address can
        // be refused.
        if (stored != box.ip && taken(stored)) {
            box.notes.push_back("address " + formatIpv4(stored) +
                                " is held by another box: keeps " + formatIpv4(box.ip));
            return box.ip;
        }
        return stored;
    }
    const uint32_t first = numberOf(pool.first), last = numberOf(pool.last);
    const uint32_t now = numberOf(box.ip);
    if (now >= first && now <= last) return box.ip;
    for (uint32_t a = first; a <= last && a >= first; ++a) {
        const Ipv4 lease = addressOf(a);
        if (!taken(lease)) return lease;
    }
    box.notes.push_back("DHCP pool exhausted: keeps " + formatIpv4(box.ip));
    return box.ip;
}

void finishRestart(BoxState& box, const Ipv4& ip) {
    box.ip = ip;
    // Without DHCP the stored address stays as it is, so one refused as taken is tried again at
    // the next restart.
    if (box.settings.network.dhcp == 1) box.settings.network.ip = ip;
    box.upgrade = UpgradeSession{};
    box.restartPending = false;
}

void restoreFactorySettings(BoxState& box) {
    if (!box.factory) return;
    const BoxState& f = *box.factory;
    box.name = f.name;
    box.mac = f.mac;
    box.groupId = f.groupId;
    box.deviceId = f.deviceId;
    box.settings = f.settings;
}

}  // namespace orbel::boxsim
