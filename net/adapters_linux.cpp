// The system's adapter list on Linux: interface order and IPv4 addresses from getifaddrs,
// the kind of link from sysfs.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "net/local_interface.h"

namespace orbel {

namespace {

bool pathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int adapterType(const std::string& name, unsigned flags) {
    if (flags & IFF_LOOPBACK) return ADAPTER_LOOPBACK;
    const std::string base = "/sys/class/net/" + name;
    int arpType = -1;
    std::ifstream typeFile(base + "/type");
    if (typeFile) typeFile >> arpType;
    if (arpType == 772) return ADAPTER_LOOPBACK;
    if (arpType == 1) {
        if (pathExists(base + "/wireless") || pathExists(base + "/phy80211"))
            return ADAPTER_IEEE80211;
        return ADAPTER_ETHERNET;
    }
    if (arpType == 512) return ADAPTER_PPP;
    return ADAPTER_OTHER;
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

bool listAdapters(std::vector<AdapterEntry>* adapters) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    adapters->clear();
    auto findOrAdd = [adapters](const ifaddrs* ifa) -> AdapterEntry& {
        auto it = std::find_if(adapters->begin(), adapters->end(),
                               [ifa](const AdapterEntry& a) { return a.name == ifa->ifa_name; });
        if (it != adapters->end()) return *it;
        adapters->push_back(
            AdapterEntry{ifa->ifa_name, adapterType(ifa->ifa_name, ifa->ifa_flags), {}});
        return adapters->back();
    };
    for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        AdapterEntry& entry = findOrAdd(ifa);
        if (ifa->ifa_addr != nullptr && ifa->ifa_addr->sa_family == AF_INET) {
            entry.addresses.emplace_back(dotted(ifa->ifa_addr), dotted(ifa->ifa_netmask));
        }
    }
    ::freeifaddrs(list);
    // An adapter with no IPv4 address is listed the way an unplugged one reports itself.
    for (AdapterEntry& entry : *adapters) {
        if (entry.addresses.empty()) entry.addresses.emplace_back("0.0.0.0", "0.0.0.0");
    }
    return true;
}

}  // namespace orbel
