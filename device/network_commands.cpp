// Address, netmask, gateway, DHCP and MAC of a box. The MAC-addressed forms exist only in the
// Rx set and serve boxes of both kinds.
#include "device/command_table.h"
#include "device/rx_commands.h"
#include "device/tx_commands.h"

// The struct's memory is sent as it lies, so the order, size and padding of IpConfig's members are
// the command's layout. Adding or moving a member changes what the box receives.
int IptvRxSetIpAddress(const uint8_t target[4], const IpConfig* config, const uint8_t mac[6]) {
    return setBytes(cmd::kSetIpAddress, target, reinterpret_cast<const uint8_t*>(config), mac);
}

// The reply is written straight over the caller's struct, so the same layout rule holds for
// reading.
int IptvRxGetIpAddress(const uint8_t target[4], IpConfig* out, const uint8_t mac[6]) {
    return getBytes(cmd::kGetIpAddress, target, reinterpret_cast<uint8_t*>(out), mac);
}

// Only 1 switches DHCP on; any other flag, 2 for instance, means off.
int IptvRxSetDhcpMode(const uint8_t target[4], int flag, const uint8_t mac[6]) {
    return setFlag(cmd::kSetDhcpMode, target, flag, mac);
}

// The box's byte is delivered as an int without being reduced to 0 or 1.
int IptvRxGetDhcpMode(const uint8_t target[4], int* flag, const uint8_t mac[6]) {
    return getByte(cmd::kGetDhcpMode, target, flag, mac);
}

// The direct forms send the same IpConfig bytes; only the table entry and the way the box is named
// differ.
int IptvTxTcpSetIpAddress(const uint8_t address[4], const IpConfig* config) {
    return setBytes(cmd::kTcpSetIpAddress, address, reinterpret_cast<const uint8_t*>(config));
}
int IptvRxTcpSetIpAddress(const uint8_t address[4], const IpConfig* config) {
    return setBytes(cmd::kTcpSetIpAddress, address, reinterpret_cast<const uint8_t*>(config));
}

int IptvTxTcpGetIpAddress(const uint8_t address[4], IpConfig* config) {
    return getBytes(cmd::kTcpGetIpAddress, address, reinterpret_cast<uint8_t*>(config));
}
int IptvRxTcpGetIpAddress(const uint8_t address[4], IpConfig* config) {
    return getBytes(cmd::kTcpGetIpAddress, address, reinterpret_cast<uint8_t*>(config));
}

int IptvTxTcpSetDhcpMode(const uint8_t address[4], int flag) {
    return setFlag(cmd::kTcpSetDhcpMode, address, flag);
}
int IptvRxTcpSetDhcpMode(const uint8_t address[4], int flag) {
    return setFlag(cmd::kTcpSetDhcpMode, address, flag);
}

int IptvTxTcpGetDhcpMode(const uint8_t address[4], int* flag) {
    return getByte(cmd::kTcpGetDhcpMode, address, flag);
}
int IptvRxTcpGetDhcpMode(const uint8_t address[4], int* flag) {
    return getByte(cmd::kTcpGetDhcpMode, address, flag);
}

// Here the MAC is the value to store, passed where other setters pass their data. The box is found
// by address alone, unlike the forms whose last argument is a MAC that names it.
int IptvTxTcpSetMacAddress(const uint8_t address[4], const uint8_t mac[6]) {
    return setBytes(cmd::kTcpSetMacAddress, address, mac);
}
int IptvRxTcpSetMacAddress(const uint8_t address[4], const uint8_t mac[6]) {
    return setBytes(cmd::kTcpSetMacAddress, address, mac);
}

// The caller's buffer must hold six bytes.
int IptvTxTcpGetMacAddress(const uint8_t address[4], uint8_t mac[6]) {
    return getBytes(cmd::kTcpGetMacAddress, address, mac);
}
int IptvRxTcpGetMacAddress(const uint8_t address[4], uint8_t mac[6]) {
    return getBytes(cmd::kTcpGetMacAddress, address, mac);
}
