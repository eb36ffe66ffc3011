#pragma once

#include "net/local_interface.h"

// The stale limit both reply parsers get at start-up and before each scan.
constexpr int IPTV_PARSER_STALE_LIMIT = 2000;

// Start-up's network steps, in order: selects the local interface (into chosen, which may be
// null), opens the transport on its address (or by host name when no Ethernet address was
// found), installs its broadcast address, initialises both reply parsers and the registry lock.
// Returns true when both sockets of the transport are open and bound.
bool IptvStartConsole(LocalInterface* chosen);

// Closes the transport (the window's close box).
void IptvStopConsole();

// Runs the interface selection again before a scan (into chosen, which may be null). An
// unchanged local address prints "---IP is no change---"; a new non-zero one closes and
// reopens the transport on it and installs its broadcast address; 0.0.0.0 changes nothing.
// Returns true when the transport was reopened.
bool IptvRefreshLocalInterface(LocalInterface* chosen);

// The state a scan starts from: both parsers re-initialised, both registry arrays emptied.
void IptvResetScanState();
