#include "net/local_interface.h"

#include <cstdlib>

#include "log/logger.h"

namespace orbel {

namespace {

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
    for (int i = 0; i < 4 && start <= text.size(); ++i) {
        const size_t dot = text.find('.', start);
        const std::string part =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const int value = std::atoi(part.c_str());
        log.debug(labelFormat, part.c_str());
        log.debug("+++%d+++\n", value);
        out.octets[static_cast<size_t>(i)] = static_cast<uint8_t>(value & 0xFF);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
}

}  // namespace

LocalInterface selectFromAdapters(const std::vector<AdapterEntry>& adapters, Logger& log) {
    LocalInterface result;
    bool accepted = false;
    for (const AdapterEntry& adapter : adapters) {
        if (accepted) break;
        if (const char* line = typeLine(adapter.type)) log.debug("%s", line);
        accepted = adapter.type == ADAPTER_ETHERNET;
        if (!accepted) continue;
        for (const auto& [address, mask] : adapter.addresses) {
            if (!accepted) continue;
            parseDotted(address, result.localIp, "--%s--\n", log);
            // An unplugged adapter reports 0.0.0.0: it is not taken, but this entry's mask
            // and broadcast are still worked out so the last parsed entry decides them.
            if (result.localIp.octets[0] == 0) accepted = false;
            parseDotted(mask, result.netmask, "--netmask : %s--\n", log);
            for (size_t i = 0; i < 4; ++i) {
                result.broadcastIp.octets[i] = static_cast<uint8_t>(
                    result.localIp.octets[i] | static_cast<uint8_t>(~result.netmask.octets[i]));
            }
            const auto& b = result.broadcastIp.octets;
            log.debug("mDeviceBroadcastIp:%d,%d,%d,%d+++\n", b[0], b[1], b[2], b[3]);
        }
    }
    result.ethernetFound = accepted;
    return result;
}

LocalInterface selectLocalInterface(Logger& log) {
    std::vector<AdapterEntry> adapters;
    if (!listAdapters(&adapters)) return LocalInterface{};
    return selectFromAdapters(adapters, log);
}

}  // namespace orbel
