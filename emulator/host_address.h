#pragma once

#include <cstdint>
#include <string>

// The addresses of the network namespace the emulator runs in: a box that restarts on a new
// address takes it over from its old one on the same interface, as scripts/lan set them up.

// Whether ip is an address of a local interface.
bool isLocalAddress(const uint8_t ip[4]);

// Adds `to` as a /32 on the interface that holds `from`, then removes `from`. Returns "" or
// what failed; nothing changes when it fails.
std::string moveLocalAddress(const uint8_t from[4], const uint8_t to[4]);
