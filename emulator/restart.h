#pragma once

#include <chrono>
#include <functional>

#include "emulator/box.h"

namespace orbel::boxsim {

// The addresses the virtual LAN's DHCP hands out, first to last.
struct DhcpPool {
    Ipv4 first{{10, 77, 250, 1}};
    Ipv4 last{{10, 77, 250, 16}};
};

// Starts a reboot: the box is silent for its reboot time, then restarts with its stored settings.
void startRestart(BoxState& box, std::chrono::steady_clock::time_point now);

// Whether a pending restart is due.
bool restartDue(const BoxState& box, std::chrono::steady_clock::time_point now);

// The address the box answers on after its restart: the stored one, or with DHCP on a lease
// from the pool (the address it holds when that is in the pool, else the first free one).
// `taken` tells whether another box holds an address. The box keeps its current address when
// the stored one is taken or the pool has none free, and says so in its notes.
Ipv4 addressAfterRestart(BoxState& box, const DhcpPool& pool,
                         const std::function<bool(const Ipv4&)>& taken);

// Ends the restart on address ip: the box answers there again, a DHCP lease becomes its stored
// address, and a firmware upload starts afresh.
void finishRestart(BoxState& box, const Ipv4& ip);

// Brings back the settings and identity the box was configured with.
void restoreFactorySettings(BoxState& box);

}  // namespace orbel::boxsim
