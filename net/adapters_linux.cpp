// The system's adapter list on Linux: interface order and IPv4 addresses from getifaddrs,
// the kind of link and the carrier from sysfs.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "net/local_interface.h"

namespace orbel {

namespace {

// Link types of /sys/class/net/X/type (ARPHRD_*).
constexpr int kArpEther = 1;
constexpr int kArpPpp = 512;
constexpr int kArpLoopback = 772;
constexpr int kArpTunnels[] = {768, 769, 776, 778, 823, 65534};  // ipip, ip6, sit, gre, none

// Any stat failure counts as absent, so a path that cannot be reached reads like one that does not
// exist.
bool pathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int readNumber(const std::string& path, int fallback) {
    int value = fallback;
    std::ifstream file(path);
    if (file) file >> value;
    // The stream state decides, not value: a failed extraction can leave 0 there, which would pass
    // for a real reading.
    return file ? value : fallback;
}

// Wireless interfaces commonly report the Ethernet type as well, so the separate wireless flag is
// what tells the two apart.
int adapterType(unsigned flags, int arpType, bool wireless) {
    if ((flags & IFF_LOOPBACK) || arpType == kArpLoopback) return ADAPTER_LOOPBACK;
    if (arpType == kArpEther) return wireless ? ADAPTER_IEEE80211 : ADAPTER_ETHERNET;
    if (arpType == kArpPpp) return ADAPTER_PPP;
    return ADAPTER_OTHER;
}

// The order of the tests matters. Bridges and tap devices can report the Ethernet type, so their
// own sysfs entries are looked for before the type is consulted. A tap device of type 1 has
// tun_flags and ends as Tunnel; without that test it would fall through to the last line and,
// having no device entry, come out as Virtual.
LinkKind linkKind(const std::string& base, unsigned flags, int arpType, bool wireless) {
    if ((flags & IFF_LOOPBACK) || arpType == kArpLoopback) return LinkKind::Loopback;
    if (wireless) return LinkKind::Wireless;
    if (pathExists(base + "/bridge")) return LinkKind::Bridge;
    if (pathExists(base + "/tun_flags")) return LinkKind::Tunnel;
    if (std::find(std::begin(kArpTunnels), std::end(kArpTunnels), arpType) != std::end(kArpTunnels))
        return LinkKind::Tunnel;
    if (arpType != kArpEther) return LinkKind::Other;
    // Hardware has a device behind it; veth, macvlan and dummy links have none.
    return pathExists(base + "/device") ? LinkKind::Wired : LinkKind::Virtual;
}

// The link is up: sysfs says so where it can (it cannot for an interface that is down), the
// interface flags otherwise.
bool hasCarrier(const std::string& base, unsigned flags) {
    if (!(flags & IFF_UP)) return false;
    const int carrier = readNumber(base + "/carrier", -1);
    // The fallback of -1 marks a carrier file that gave no answer, which leaves the decision to
    // IFF_RUNNING.
    if (carrier >= 0) return carrier == 1;
    return (flags & IFF_RUNNING) != 0;
}

AdapterEntry describe(const ifaddrs& ifa) {
    const std::string base = std::string("/sys/class/net/") + ifa.ifa_name;
    // An unreadable type stays -1, which equals none of the link types above.
    const int arpType = readNumber(base + "/type", -1);
    const bool wireless = pathExists(base + "/wireless") || pathExists(base + "/phy80211");
    AdapterEntry entry;
    entry.name = ifa.ifa_name;
    entry.type = adapterType(ifa.ifa_flags, arpType, wireless);
    entry.link = linkKind(base, ifa.ifa_flags, arpType, wireless);
    entry.carrier = hasCarrier(base, ifa.ifa_flags);
    return entry;
}

std::string dotted(const sockaddr* addr) {
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    if (addr != nullptr && addr->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text,
                    sizeof text);
    }
    return text;
}

}  // namespace

// getifaddrs can list an interface several times, once per address, so entries are merged by name
// in order of first appearance. On failure the caller's vector is left as it was.
bool listAdapters(std::vector<AdapterEntry>* adapters) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    adapters->clear();
    // The reference holds only until the next push_back, so the loop fetches it anew for each
    // entry.
    auto findOrAdd = [adapters](const ifaddrs& ifa) -> AdapterEntry& {
        auto it = std::find_if(adapters->begin(), adapters->end(),
                               [&ifa](const AdapterEntry& a) { return a.name == ifa.ifa_name; });
        if (it != adapters->end()) return *it;
        adapters->push_back(describe(ifa));
        return adapters->back();
    };
    for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        AdapterEntry& entry = findOrAdd(*ifa);
        // ifa_addr may be null. Such entries and those of other families still add the adapter,
        // with no IPv4 address from them.
        if (ifa->ifa_addr != nullptr && ifa->ifa_addr->sa_family == AF_INET) {
            entry.addresses.emplace_back(dotted(ifa->ifa_addr), dotted(ifa->ifa_netmask));
        }
    }
    ::freeifaddrs(list);
    return true;
}

}  // namespace orbel
