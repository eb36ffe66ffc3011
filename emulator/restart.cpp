#include "emulator/restart.h"

#include <cstring>

namespace {

uint32_t hostOrder(const uint8_t ip[4]) {
    return (uint32_t{ip[0]} << 24) | (uint32_t{ip[1]} << 16) | (uint32_t{ip[2]} << 8) | ip[3];
}

std::array<uint8_t, 4> bytesOf(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

std::array<uint8_t, 4> current(const BoxState& box) {
    return {box.ip[0], box.ip[1], box.ip[2], box.ip[3]};
}

}  // namespace

void startRestart(BoxState& box, std::chrono::steady_clock::time_point now) {
    box.silentUntil = now + std::chrono::milliseconds(box.behaviour.rebootMs);
    box.restartPending = true;
}

bool restartDue(const BoxState& box, std::chrono::steady_clock::time_point now) {
    return box.restartPending && now >= box.silentUntil;
}

std::array<uint8_t, 4> addressAfterRestart(BoxState& box, const DhcpPool& pool,
                                           const std::function<bool(const uint8_t*)>& taken) {
    if (box.settings.network.dhcp != 1) {
        const uint8_t* stored = box.settings.network.ip;
        if (std::memcmp(stored, box.ip, 4) != 0 && taken(stored)) {
            box.notes.push_back("address " + boxIpText(stored) + " is held by another box: keeps " +
                                boxIpText(box.ip));
            return current(box);
        }
        return {stored[0], stored[1], stored[2], stored[3]};
    }
    const uint32_t first = hostOrder(pool.first), last = hostOrder(pool.last);
    const uint32_t now = hostOrder(box.ip);
    if (now >= first && now <= last) return current(box);
    for (uint32_t a = first; a <= last && a >= first; ++a) {
        const std::array<uint8_t, 4> lease = bytesOf(a);
        if (!taken(lease.data())) return lease;
    }
    box.notes.push_back("DHCP pool exhausted: keeps " + boxIpText(box.ip));
    return current(box);
}

void finishRestart(BoxState& box, const uint8_t ip[4]) {
    std::memcpy(box.ip, ip, 4);
    if (box.settings.network.dhcp == 1) std::memcpy(box.settings.network.ip, ip, 4);
    box.upgrade = UpgradeSession{};
    box.restartPending = false;
}

void restoreFactorySettings(BoxState& box) {
    if (!box.factory) return;
    const BoxState& f = *box.factory;
    std::memcpy(box.name, f.name, sizeof box.name);
    std::memcpy(box.mac, f.mac, sizeof box.mac);
    box.groupId = f.groupId;
    box.deviceId = f.deviceId;
    box.settings = f.settings;
}
