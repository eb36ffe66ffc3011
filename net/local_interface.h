#pragma once

#include <string>
#include <utility>
#include <vector>

#include "protocol/address.h"

namespace orbel {

class Logger;

// Result of the local interface selection.
struct LocalInterface {
    bool ethernetFound = false;
    Ipv4 localIp;
    Ipv4 netmask;
    Ipv4 broadcastIp;
};

// Adapter type codes of the adapter list.
enum AdapterType : int {
    ADAPTER_OTHER = 1,
    ADAPTER_ETHERNET = 6,
    ADAPTER_TOKENRING = 9,
    ADAPTER_FDDI = 15,
    ADAPTER_PPP = 23,
    ADAPTER_LOOPBACK = 24,
    ADAPTER_SLIP = 28,
    ADAPTER_IEEE80211 = 71,
};

// One adapter as the system lists it: its type and its (address, mask) texts in order.
struct AdapterEntry {
    std::string name;
    int type = ADAPTER_OTHER;
    std::vector<std::pair<std::string, std::string>> addresses;
};

// The walk over an adapter list, without touching the system.
LocalInterface selectFromAdapters(const std::vector<AdapterEntry>& adapters, Logger& log);
// The system's adapter list in system order; false when it cannot be read.
bool listAdapters(std::vector<AdapterEntry>* adapters);
// Chooses the local Ethernet interface and its subnet broadcast address.
LocalInterface selectLocalInterface(Logger& log);

}  // namespace orbel
