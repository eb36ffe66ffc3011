/*
 * Runs the network steps of start-up, interface refresh, scan reset and shutdown through free
 * functions. IptvStartConsole comes first, as it opens the transport and sets up the parsers and
 * registry.
 */
#include "net/console_session.h"

#include <cstring>

#include "net/diag.h"
#include "protocol/frame.h"
#include "net/registry.h"
#include "net/transport.h"

namespace {

bool isZero(const uint8_t ip[4]) { return ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] == 0; }

}  // namespace

bool IptvStartConsole(LocalInterface* chosen) {
    LocalInterface local{};
    // With a null chosen the selection goes into a local variable, so the steps below need no null
    // checks.
    LocalInterface* li = chosen != nullptr ? chosen : &local;
    IptvSelectLocalInterface(li);
    if (li->ethernetFound && !isZero(li->localIp)) {
        IptvNetOpen(li->localIp);
    } else {
        IptvNetOpenByHostName();
    }
    IptvSetBroadcastIp(li->mDeviceBroadcastIp);
    IptvParserInit(IPTV_PARSER_STALE_LIMIT);
    IptvDeviceDbInit();
    return IptvNetIsOpen();
}

void IptvStopConsole() { IptvNetClose(); }

bool IptvRefreshLocalInterface(LocalInterface* chosen) {
    LocalInterface local{};
    LocalInterface* li = chosen != nullptr ? chosen : &local;
    IptvSelectLocalInterface(li);
    uint8_t inUse[4];
    IptvGetLocalIp(inUse);
    if (std::memcmp(inUse, li->localIp, 4) == 0) {
        IptvLog("---IP is no change---\n");
        return false;
    }
    if (isZero(li->localIp)) return false;
    IptvNetClose();
    IptvNetOpen(li->localIp);
    IptvSetBroadcastIp(li->mDeviceBroadcastIp);
    return true;
}

void IptvResetScanState() {
    IptvParserInit(IPTV_PARSER_STALE_LIMIT);
    IptvClearDeviceArray(1);
    IptvClearDeviceArray(0);
}
