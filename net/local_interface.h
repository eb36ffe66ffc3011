#pragma once

#include <string>
#include <utility>
#include <vector>

#include "protocol/address.h"

namespace orbel {

class Logger;

// How an interface is linked, in the order the automatic choice prefers them: the boxes sit
// on a wired LAN, and the other kinds mostly lead somewhere else (a container bridge, a VPN).
enum class LinkKind {
    Wired,     // an Ethernet port of the machine
    Wireless,  // a wireless adapter
    Bridge,    // a software bridge (docker0, virbr0, br0)
    Virtual,   // an Ethernet link without hardware (veth, macvlan, dummy)
    Tunnel,    // a tun or tap device, or an IP tunnel
    Other,     // PPP and whatever else carries IPv4
    Loopback,  // never chosen: boxes cannot answer there
};

// The words for a kind of link in messages ("wired", "bridge", ...).
const char* linkKindText(LinkKind kind);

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

// One adapter as the system lists it: its type, how it is linked, whether its link is up
// (carrier), and its (address, mask) texts in order. An adapter without an IPv4 address lists
// none.
struct AdapterEntry {
    std::string name;
    int type = ADAPTER_OTHER;
    LinkKind link = LinkKind::Wired;
    bool carrier = true;
    std::vector<std::pair<std::string, std::string>> addresses;
};

// Result of the local interface selection: the interface whose address goes into every
// envelope and whose subnet broadcast address replaces 255.x targets, or why there is none.
struct LocalInterface {
    // How the selection ended.
    enum class Status {
        Chosen,      // an interface was chosen
        NoneUsable,  // no interface is up with an IPv4 address (automatic choice)
        NotFound,    // the interface the operator named does not exist
        NotUsable,   // the interface the operator named is loopback or has no IPv4 address
        ListFailed,  // the system's interface list could not be read
    };

    Status status = Status::NoneUsable;
    // The chosen interface, or the one the operator named.
    std::string name;
    LinkKind link = LinkKind::Other;
    bool carrier = false;
    Ipv4 localIp;
    Ipv4 netmask;
    Ipv4 broadcastIp;
    // When nothing was chosen: each interface looked at and why it was not taken ("loopback",
    // "no IPv4 address"; empty for a usable one).
    std::vector<std::pair<std::string, std::string>> lookedAt;

    explicit operator bool() const { return status == Status::Chosen; }
    // One line for the operator: "Interface eth0: 192.168.1.20, broadcast 192.168.1.255", or
    // what went wrong ("No usable network interface: ...").
    std::string description() const;
};

// The usable adapters of a list, best first: one with carrier before one without, then by
// LinkKind, then in list order. Loopback and adapters without an IPv4 address (or with a 0.x
// one) are never usable; of several addresses the last one counts.
std::vector<LocalInterface> usableInterfaces(const std::vector<AdapterEntry>& adapters,
                                             Logger& log);
// The walk over an adapter list, without touching the system: with wanted empty the best
// usable adapter, otherwise exactly the adapter named wanted, or why there is none.
LocalInterface selectFromAdapters(const std::vector<AdapterEntry>& adapters, Logger& log,
                                  const std::string& wanted = {});
// The system's adapter list in system order; false when it cannot be read.
bool listAdapters(std::vector<AdapterEntry>* adapters);
// Chooses the local interface (wanted, or automatically when empty) from the system's list.
LocalInterface selectLocalInterface(Logger& log, const std::string& wanted = {});
// The system's usable interfaces, best first: what the operator may choose from.
std::vector<LocalInterface> usableLocalInterfaces(Logger& log);

}  // namespace orbel
