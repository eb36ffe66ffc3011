#include "net/local_interface.h"

#include <cstdlib>
#include <cstring>

#include "net/diag.h"

namespace {

const char* typeLine(int type) {
    switch (type) {
        case ADAPTER_OTHER: return "netstyle:OTHER \n";
        case ADAPTER_ETHERNET: return "netstyle:ETHERNET \n";
        case ADAPTER_TOKENRING: return "netstyle:TOKENRING \n";
        case ADAPTER_FDDI: return "netstyle:FDDI \n";
        case ADAPTER_PPP: return "netstyle:PPP \n";
        case ADAPTER_LOOPBACK: return "netstyle:LOOPBACK \n";
        case ADAPTER_SLIP: return "netstyle:SLIP \n";
        case ADAPTER_IEEE80211: return "IF_TYPE_IEEE80211 \n";
        default: return nullptr;
    }
}

// Splits dotted text into up to four bytes (low 8 bits of each decimal part), logging each
// part with the given label format.
void parseDotted(const std::string& text, uint8_t out[4], const char* labelFormat) {
    size_t start = 0;
    for (int i = 0; i < 4 && start <= text.size(); ++i) {
        size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const int value = std::atoi(part.c_str());
        IptvLog(labelFormat, part.c_str());
        IptvLog("+++%d+++\n", value);
        out[i] = static_cast<uint8_t>(value & 0xFF);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
}

}  // namespace

void IptvSelectFromAdapters(const std::vector<AdapterEntry>& adapters, LocalInterface* result) {
    std::memset(result, 0, sizeof *result);
    bool accepted = false;
    for (const AdapterEntry& adapter : adapters) {
        if (accepted) break;
        if (const char* line = typeLine(adapter.type)) IptvLog("%s", line);
        accepted = adapter.type == ADAPTER_ETHERNET;
        if (!accepted) continue;
        for (const auto& [address, mask] : adapter.addresses) {
            if (!accepted) continue;
            parseDotted(address, result->localIp, "--%s--\n");
            // An unplugged adapter reports 0.0.0.0: it is not taken, but this entry's mask
            // and broadcast are still worked out so the last parsed entry decides them.
            if (result->localIp[0] == 0) accepted = false;
            parseDotted(mask, result->netmask, "--netmask : %s--\n");
            for (int i = 0; i < 4; ++i) {
                result->mDeviceBroadcastIp[i] =
                    static_cast<uint8_t>(result->localIp[i] | static_cast<uint8_t>(~result->netmask[i]));
            }
            IptvLog("mDeviceBroadcastIp:%d,%d,%d,%d+++\n", result->mDeviceBroadcastIp[0],
                    result->mDeviceBroadcastIp[1], result->mDeviceBroadcastIp[2],
                    result->mDeviceBroadcastIp[3]);
        }
    }
    result->ethernetFound = accepted;
}

void IptvSelectLocalInterface(LocalInterface* result) {
    std::vector<AdapterEntry> adapters;
    if (!IptvListAdapters(&adapters)) {
        std::memset(result, 0, sizeof *result);
        return;
    }
    IptvSelectFromAdapters(adapters, result);
}
