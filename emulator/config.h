#pragma once

#include <string>
#include <vector>

#include "emulator/box.h"
#include "emulator/restart.h"

namespace orbel::boxsim {

// Everything the emulator is told by its arguments and its configuration file.
struct SimOptions {
    std::vector<BoxState> boxes;
    std::string logPath;     // empty: standard output
    int logLevel = 1;        // 0 nothing, 1 received packets, 2 also sent packets
    std::string readyFile;   // written once both sockets are bound
    double durationSec = 0;  // stop by itself after this long; 0: until SIGTERM/SIGINT
    bool listAddresses = false;
    int watchPid = 0;  // stop once this process is gone; 0: no such watch
    unsigned seed = 1;
    DhcpPool dhcpPool;  // where boxes with DHCP on take their address when they restart
};

// The result of reading the options: ok, or a message naming what is wrong.
struct ConfigResult {
    bool ok = true;
    std::string message;
    explicit operator bool() const { return ok; }
};

// Parses one configuration file into boxes appended to boxes. Box addresses that are not given
// continue from nextIp; what a line does not give comes from prototype (the emulator's
// command-line defaults: faults, timings).
ConfigResult loadBoxConfig(const std::string& text, const BoxState& prototype, Ipv4& nextIp,
                           std::vector<BoxState>* boxes);
// The same with default boxes that have the given faults.
ConfigResult loadBoxConfig(const std::string& text, const BoxFaults& defaults, Ipv4& nextIp,
                           std::vector<BoxState>* boxes);

// Appends count generated boxes of one kind, made from prototype; each Rx joins the group of
// one of txCount transmitters.
void addGeneratedBoxes(BoxKind kind, int count, int txCount, const BoxState& prototype,
                       Ipv4& nextIp, std::vector<BoxState>* boxes);

// Parses "FIRST-LAST" (two addresses, FIRST not after LAST) into pool.
bool parseDhcpPool(const std::string& text, DhcpPool* pool);

// Parses "N:STATUS" or "last:STATUS" (chunk index from 0, status 1..255) into the chunk a box
// refuses; false when the text is not one of those.
bool parseChunkRefusal(const std::string& text, BoxBehaviour* behaviour);

// Every address the boxes hold, for the namespace's interface: each box's own, then its second
// one (answer-from) when it has one.
std::vector<Ipv4> boxAddresses(const std::vector<BoxState>& boxes);

// Gives every box its index, its own random source and its factory settings (as configured).
void finishBoxes(unsigned seed, std::vector<BoxState>* boxes);

}  // namespace orbel::boxsim
