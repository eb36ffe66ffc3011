// Restart, factory reset and firmware version texts. The MAC-addressed forms exist only in the
// Rx set and serve boxes of both kinds.
#include "device/command_table.h"
#include "device/rx_commands.h"
#include "device/tx_commands.h"

int IptvTxTcpReboot(const uint8_t address[4]) {
    return setBytes(cmd::kTcpReboot, address, nullptr);
}
int IptvRxTcpReboot(const uint8_t address[4]) {
    return setBytes(cmd::kTcpReboot, address, nullptr);
}

int IptvRxReboot(const uint8_t target[4], const uint8_t mac[6]) {
    return setBytes(cmd::kReboot, target, nullptr, mac);
}

int IptvTxTcpFactoryReset(const uint8_t address[4]) {
    return setBytes(cmd::kTcpFactoryReset, address, nullptr);
}
int IptvRxTcpFactoryReset(const uint8_t address[4]) {
    return setBytes(cmd::kTcpFactoryReset, address, nullptr);
}

int IptvRxFactoryReset(const uint8_t target[4], const uint8_t mac[6]) {
    return setBytes(cmd::kFactoryReset, target, nullptr, mac);
}

int IptvTxTcpGetVersions(const uint8_t address[4], uint8_t versions[64]) {
    return getBytes(cmd::kTxGetVersions, address, versions);
}

int IptvRxTcpGetVersion(const uint8_t address[4], uint8_t version[32]) {
    return getBytes(cmd::kRxGetVersion, address, version);
}
