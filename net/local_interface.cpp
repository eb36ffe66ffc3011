/*
 * Chooses the network interface to work through, and derives its broadcast address from address
 * and mask. The entry points that read the system's list pass it on to functions that work on a
 * given list alone, so the choice can be run on any list. Each adapter is first judged by itself;
 * the automatic choice then sorts the usable ones, while a named adapter is taken or refused
 * without comparison. A refusal travels back as a status with the adapters looked at, from which
 * the message for the operator is built. Nothing is kept between calls.
 */
#include "net/local_interface.h"

#include <algorithm>
#include <cstdlib>

#include "log/logger.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// Gives a null pointer for a type without a text of its own, so the result has to be tested before
// it is logged.
const char* typeLine(int type) {
    switch (type) {
        case ADAPTER_OTHER:
            return "netstyle:OTHER \n";
        case ADAPTER_ETHERNET:
            return "netstyle:ETHERNET \n";
        case ADAPTER_TOKENRING:
            return "netstyle:TOKENRING \n";
        case ADAPTER_FDDI:
            return "netstyle:FDDI \n";
        case ADAPTER_PPP:
            return "netstyle:PPP \n";
        case ADAPTER_LOOPBACK:
            return "netstyle:LOOPBACK \n";
        case ADAPTER_SLIP:
            return "netstyle:SLIP \n";
        case ADAPTER_IEEE80211:
            return "IF_TYPE_IEEE80211 \n";
        default:
            return nullptr;
    }
}

// Splits dotted text into up to four bytes (low 8 bits of each decimal part), logging each
// part with the given label format.
void parseDotted(const std::string& text, Ipv4& out, const char* labelFormat, Logger& log) {
    size_t start = 0;
    // Text with fewer than four parts leaves the remaining octets of out as they were; anything
    // after the fourth part is ignored. The <= lets text that ends in a dot, such as "10.", yield
    // one last empty part, which atoi reads as 0.
    for (int i = 0; i < 4 && start <= text.size(); ++i) {
        const size_t dot = text.find('.', start);
        const std::string part =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const int value = std::atoi(part.c_str());
        log.debug(labelFormat, part.c_str());
        log.debug("+++%d+++\n", value);
        // No range check is made: a part of 300 is stored as 44, its low 8 bits.
        out.octets[static_cast<size_t>(i)] = static_cast<uint8_t>(value & 0xFF);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
}

// Looks at one adapter: its address, mask and broadcast address when it is usable, otherwise
// why it is not (in *whyNot).
LocalInterface examine(const AdapterEntry& adapter, Logger& log, std::string* whyNot) {
    if (const char* line = typeLine(adapter.type)) log.debug("%s", line);
    LocalInterface result;
    result.status = LocalInterface::Status::Chosen;
    result.name = adapter.name;
    result.link = adapter.link;
    result.carrier = adapter.carrier;
    whyNot->clear();
    if (adapter.link == LinkKind::Loopback || adapter.type == ADAPTER_LOOPBACK) {
        *whyNot = "loopback";
    } else if (adapter.addresses.empty()) {
        *whyNot = "no IPv4 address";
    }
    // Each pass overwrites the addresses in result, which is how the last entry wins. A reason set
    // above stops the loop before anything is parsed.
    for (const auto& [address, mask] : adapter.addresses) {
        if (!whyNot->empty()) break;
        parseDotted(address, result.localIp, "--%s--\n", log);
        // An unplugged adapter may report 0.0.0.0; such an entry rules the adapter out.
        if (result.localIp.octets[0] == 0) {
            *whyNot = "no IPv4 address";
            // Leaving here also discards earlier good entries and skips later ones. result may
            // still hold their values, so its addresses mean nothing once whyNot is set.
            break;
        }
        parseDotted(mask, result.netmask, "--netmask : %s--\n", log);
        for (size_t i = 0; i < 4; ++i) {
            result.broadcastIp.octets[i] = static_cast<uint8_t>(
                result.localIp.octets[i] | static_cast<uint8_t>(~result.netmask.octets[i]));
        }
        const auto& b = result.broadcastIp.octets;
        log.debug("mDeviceBroadcastIp:%d,%d,%d,%d+++\n", b[0], b[1], b[2], b[3]);
    }
    // The status started as Chosen, so this is the one place where a refused adapter loses it; the
    // bool conversion that callers test depends on that.
    if (!whyNot->empty()) {
        log.debug("interface %s: not usable (%s)\n", adapter.name.c_str(), whyNot->c_str());
        result.status = LocalInterface::Status::NotUsable;
    } else {
        log.debug("interface %s: %s, %s\n", adapter.name.c_str(), linkKindText(adapter.link),
                  adapter.carrier ? "carrier" : "no carrier");
    }
    return result;
}

std::string joined(const std::vector<std::pair<std::string, std::string>>& looked,
                   bool withReasons) {
    std::string text;
    for (const auto& [name, why] : looked) {
        if (!text.empty()) text += ", ";
        text += name;
        if (withReasons && !why.empty()) text += " (" + why + ")";
    }
    return text;
}

}  // namespace

const char* linkKindText(LinkKind kind) {
    switch (kind) {
        case LinkKind::Wired:
            return "wired";
        case LinkKind::Wireless:
            return "wireless";
        case LinkKind::Bridge:
            return "bridge";
        case LinkKind::Virtual:
            return "virtual link";
        case LinkKind::Tunnel:
            return "tunnel";
        case LinkKind::Other:
            return "other link";
        case LinkKind::Loopback:
            return "loopback";
    }
    // Reached when kind holds a value outside the enumerators, so that the function still returns
    // a text.
    return "other link";
}

std::string LocalInterface::description() const {
    switch (status) {
        case Status::Chosen:
            return "Interface " + name + ": " + formatIpv4(localIp) + ", broadcast " +
                   formatIpv4(broadcastIp);
        case Status::NoneUsable:
            return "No usable network interface: " + (lookedAt.empty()
                                                          ? std::string("none is listed")
                                                          : "looked at " + joined(lookedAt, true));
        case Status::NotFound:
            return "Network interface " + name +
                   " does not exist (there are: " + joined(lookedAt, false) + ")";
        case Status::NotUsable:
            // A refused named adapter has a single entry in lookedAt, and its second half is the
            // reason. The fixed text covers a result that was filled in without one.
            return "Network interface " + name + " cannot be used: " +
                   (lookedAt.empty() ? std::string("no IPv4 address") : lookedAt.front().second);
        case Status::ListFailed:
            return "No usable network interface: the system's interface list could not be read";
    }
    return {};
}

namespace {

// The usable adapters, best first; every adapter looked at and why it is not usable ("" when it
// is) go to lookedAt when given.
std::vector<LocalInterface> rankAdapters(
    const std::vector<AdapterEntry>& adapters, Logger& log,
    std::vector<std::pair<std::string, std::string>>* lookedAt) {
    std::vector<LocalInterface> usable;
    std::string whyNot;
    for (const AdapterEntry& adapter : adapters) {
        LocalInterface candidate = examine(adapter, log, &whyNot);
        // Recorded in list order, before the sort, so the operator sees the adapters as the system
        // lists them. whyNot is reused, and examine clears it for each adapter.
        if (lookedAt != nullptr) lookedAt->emplace_back(adapter.name, whyNot);
        if (candidate) usable.push_back(std::move(candidate));
    }
    std::stable_sort(usable.begin(), usable.end(),
                     [](const LocalInterface& a, const LocalInterface& b) {
                         // Carrier outweighs the kind of link: a wireless adapter with carrier
                         // comes before a wired one without.
                         if (a.carrier != b.carrier) return a.carrier;
                         // Compares the enumerator values, so reordering LinkKind changes which
                         // interface is chosen. Equal entries keep their list order through the
                         // stable sort.
                         return a.link < b.link;
                     });
    return usable;
}

}  // namespace

std::vector<LocalInterface> usableInterfaces(const std::vector<AdapterEntry>& adapters,
                                             Logger& log) {
    return rankAdapters(adapters, log, nullptr);
}

LocalInterface selectFromAdapters(const std::vector<AdapterEntry>& adapters, Logger& log,
                                  const std::string& wanted) {
    LocalInterface result;
    std::string whyNot;
    if (wanted.empty()) {
        std::vector<LocalInterface> usable = rankAdapters(adapters, log, &result.lookedAt);
        // The winner is an object of its own with an empty lookedAt; the reasons gathered in
        // result are dropped unless nothing was usable.
        if (!usable.empty()) return std::move(usable.front());
        // Nothing usable: the adapters looked at say why.
        result.status = LocalInterface::Status::NoneUsable;
        return result;
    }
    const auto named = std::find_if(adapters.begin(), adapters.end(),
                                    [&](const AdapterEntry& a) { return a.name == wanted; });
    if (named == adapters.end()) {
        result.status = LocalInterface::Status::NotFound;
        result.name = wanted;
        // The adapters are not examined here, so the reasons stay empty; the message for this
        // status lists names only.
        for (const AdapterEntry& a : adapters) result.lookedAt.emplace_back(a.name, "");
        return result;
    }
    result = examine(*named, log, &whyNot);
    if (!result) {
        // examine may have stopped after parsing some entries, so the half-filled addresses are
        // reset before the caller sees them. Name and link stay, to tell which adapter was
        // refused.
        result.localIp = result.netmask = result.broadcastIp = Ipv4{};
        result.lookedAt.emplace_back(named->name, whyNot);
    } else if (!result.carrier) {
        log.warning("interface %s has no carrier: the boxes may not hear the console\n",
                    wanted.c_str());
    }
    return result;
}

// A failed read gets its own status, so it isn't mistaken for a machine that lists no adapters.
LocalInterface selectLocalInterface(Logger& log, const std::string& wanted) {
    std::vector<AdapterEntry> adapters;
    if (!listAdapters(&adapters)) {
        LocalInterface failed;
        failed.status = LocalInterface::Status::ListFailed;
        return failed;
    }
    return selectFromAdapters(adapters, log, wanted);
}

std::vector<LocalInterface> usableLocalInterfaces(Logger& log) {
    std::vector<AdapterEntry> adapters;
    // Here a failed read and a list without usable adapters both give an empty result.
    if (!listAdapters(&adapters)) return {};
    return usableInterfaces(adapters, log);
}

}  // namespace orbel
