#pragma once

#include <string>

#include "protocol/address.h"

// The addresses of the network namespace the emulator runs in: a box that restarts on a new
// address takes it over from its old one on the same interface, as scripts/lan set them up.
namespace orbel::boxsim {

// Whether ip is an address of a local interface.
bool isLocalAddress(const Ipv4& ip);

// Adds `to` as a /32 on the interface that holds `from`, then removes `from`. Returns "" or
// what failed; nothing changes when it fails.
std::string moveLocalAddress(const Ipv4& from, const Ipv4& to);

}  // namespace orbel::boxsim
