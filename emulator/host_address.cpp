/*
 * Finds and moves IPv4 addresses on the host's interfaces. Lookups walk the system's interface
 * list; changes go to the kernel as rtnetlink requests, one short-lived socket each. A move
 * combines both: it looks up the old address for its interface and prefix, adds the new one there
 * and then deletes the old. Changing addresses needs CAP_NET_ADMIN.
 */
#include "emulator/host_address.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orbel::boxsim {
namespace {

// The interface holding ip and the prefix length it has there; false when none does.
bool findAddress(const Ipv4& ip, unsigned* ifindex, int* prefix) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (std::memcmp(&in->sin_addr.s_addr, ip.octets.data(), 4) != 0) continue;
        const auto* mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask);
        *prefix = mask != nullptr ? __builtin_popcount(mask->sin_addr.s_addr) : 32;
        *ifindex = ::if_nametoindex(a->ifa_name);
        // An interface that vanished since the listing has index 0, and the search goes on.
        found = *ifindex != 0;
    }
    ::freeifaddrs(list);
    return found;
}

// Sends one address request over rtnetlink and waits for its acknowledgement: "" or the error.
std::string addressRequest(int type, int flags, unsigned ifindex, const Ipv4& ip, int prefix) {
    struct {
        nlmsghdr header;
        ifaddrmsg address;
        char attributes[64];
    } request{};
    // The length counts only what is filled in so far. It starts at 24 bytes, and each attribute
    // below adds 8 at the aligned end, giving 32 and then 40.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = static_cast<uint16_t>(type);
    request.header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
    request.header.nlmsg_seq = 1;
    request.address.ifa_family = AF_INET;
    request.address.ifa_prefixlen = static_cast<uint8_t>(prefix);
    request.address.ifa_index = ifindex;
    for (const uint16_t kind : {uint16_t{IFA_LOCAL}, uint16_t{IFA_ADDRESS}}) {
        auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                    NLMSG_ALIGN(request.header.nlmsg_len));
        attribute->rta_type = kind;
        attribute->rta_len = RTA_LENGTH(4);
        std::memcpy(RTA_DATA(attribute), ip.octets.data(), 4);
        request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_LENGTH(4);
    }
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return std::string("netlink socket: ") + std::strerror(errno);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::string error;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        error = std::string("netlink send: ") + std::strerror(errno);
    } else {
        char answer[1024];
        const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
        const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
        // The kernel acknowledges with the same message type it uses for errors: code 0 means
        // success, a failure is a negative errno value.
        if (n < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) ||
            h->nlmsg_type != NLMSG_ERROR) {
            error = "netlink: no acknowledgement";
        } else if (const int code = static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error; code != 0) {
            error = std::strerror(-code);
        }
    }
    ::close(fd);
    return error;
}

}  // namespace

bool isLocalAddress(const Ipv4& ip) {
    unsigned ifindex = 0;
    int prefix = 0;
    return findAddress(ip, &ifindex, &prefix);
}

std::string moveLocalAddress(const Ipv4& from, const Ipv4& to) {
    unsigned ifindex = 0;
    int prefix = 0;
    if (!findAddress(from, &ifindex, &prefix)) return "the old address is on no interface";
    // Added before the old one goes, so a failure here leaves the host as it was. NLM_F_EXCL turns
    // an address that is already there into an error.
    std::string error = addressRequest(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, ifindex, to, 32);
    if (!error.empty()) return "adding the new address: " + error;
    // Deleted with the prefix it was found with, which need not be 32.
    error = addressRequest(RTM_DELADDR, 0, ifindex, from, prefix);
    if (!error.empty()) {
        // Takes the new address off again so that the box stays on its old one.
        addressRequest(RTM_DELADDR, 0, ifindex, to, 32);
        return "removing the old address: " + error;
    }
    return "";
}

}  // namespace orbel::boxsim
