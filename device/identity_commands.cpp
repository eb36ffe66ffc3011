// Name, group id and device id of a box, in both sets and both forms. The two sets share
// codes and layouts here, so each Tx operation sits next to its Rx twin.
#include "device/command_table.h"
#include "device/rx_commands.h"
#include "device/tx_commands.h"

// The Tx and Rx forms pass the same table entry, so a change to kSetDeviceName reaches both sets.
// No length is passed: an array parameter is only a pointer in C++, so the compiler does not check
// that the caller really supplies 32 bytes.
int IptvTxSetDeviceName(const uint8_t target[4], const uint8_t name[32], const uint8_t mac[6]) {
    return setBytes(cmd::kSetDeviceName, target, name, mac);
}
int IptvRxSetDeviceName(const uint8_t target[4], const uint8_t name[32], const uint8_t mac[6]) {
    return setBytes(cmd::kSetDeviceName, target, name, mac);
}

// The buffer must have room for the whole 32-byte field, however short the name is.
int IptvTxGetDeviceName(const uint8_t target[4], uint8_t name[32], const uint8_t mac[6]) {
    return getBytes(cmd::kGetDeviceName, target, name, mac);
}
int IptvRxGetDeviceName(const uint8_t target[4], uint8_t name[32], const uint8_t mac[6]) {
    return getBytes(cmd::kGetDeviceName, target, name, mac);
}

// The id is an int here but a 16-bit field in the command, so 0 to 65535 is the range that fits.
// This function does not check it.
int IptvTxSetGroupId(const uint8_t target[4], int groupId, const uint8_t mac[6]) {
    return setU16(cmd::kSetGroupId, target, groupId, mac);
}
int IptvRxSetGroupId(const uint8_t target[4], int groupId, const uint8_t mac[6]) {
    return setU16(cmd::kSetGroupId, target, groupId, mac);
}

// The full 16 bits are read back, so the result needs a uint16_t and not a byte.
int IptvTxGetGroupId(const uint8_t target[4], uint16_t* groupId, const uint8_t mac[6]) {
    return getU16(cmd::kGetGroupId, target, groupId, mac);
}
int IptvRxGetGroupId(const uint8_t target[4], uint16_t* groupId, const uint8_t mac[6]) {
    return getU16(cmd::kGetGroupId, target, groupId, mac);
}

// Unlike the group id, the device id is a single byte: 0 to 255 fits, and 256 would already need a
// ninth bit.
int IptvTxSetDeviceId(const uint8_t target[4], int deviceId, const uint8_t mac[6]) {
    return setByte(cmd::kSetDeviceId, target, deviceId, mac);
}
int IptvRxSetDeviceId(const uint8_t target[4], int deviceId, const uint8_t mac[6]) {
    return setByte(cmd::kSetDeviceId, target, deviceId, mac);
}

// The one-byte id is delivered through a uint16_t, the type the group id reader uses. Plain
// getByte readers such as IptvRxGetDhcpMode take an int*, so the two helpers cannot be swapped
// without changing the signature.
int IptvTxGetDeviceId(const uint8_t target[4], uint16_t* deviceId, const uint8_t mac[6]) {
    return getByteAsU16(cmd::kGetDeviceId, target, deviceId, mac);
}
int IptvRxGetDeviceId(const uint8_t target[4], uint16_t* deviceId, const uint8_t mac[6]) {
    return getByteAsU16(cmd::kGetDeviceId, target, deviceId, mac);
}

// The direct forms name the box by its IPv4 address alone and use their own kTcp entries. A layout
// change to the name must therefore be made in both entries, kSetDeviceName and kTcpSetDeviceName.
int IptvTxTcpSetDeviceName(const uint8_t address[4], const uint8_t name[32]) {
    return setBytes(cmd::kTcpSetDeviceName, address, name);
}
int IptvRxTcpSetDeviceName(const uint8_t address[4], const uint8_t name[32]) {
    return setBytes(cmd::kTcpSetDeviceName, address, name);
}

int IptvTxTcpGetDeviceName(const uint8_t address[4], uint8_t name[32]) {
    return getBytes(cmd::kTcpGetDeviceName, address, name);
}
int IptvRxTcpGetDeviceName(const uint8_t address[4], uint8_t name[32]) {
    return getBytes(cmd::kTcpGetDeviceName, address, name);
}

// Same 16-bit range as the MAC form, 0 to 65535.
int IptvTxTcpSetGroupId(const uint8_t address[4], int groupId) {
    return setU16(cmd::kTcpSetGroupId, address, groupId);
}
int IptvRxTcpSetGroupId(const uint8_t address[4], int groupId) {
    return setU16(cmd::kTcpSetGroupId, address, groupId);
}

int IptvTxTcpGetGroupId(const uint8_t address[4], uint16_t* groupId) {
    return getU16(cmd::kTcpGetGroupId, address, groupId);
}
int IptvRxTcpGetGroupId(const uint8_t address[4], uint16_t* groupId) {
    return getU16(cmd::kTcpGetGroupId, address, groupId);
}

int IptvTxTcpSetDeviceId(const uint8_t address[4], int deviceId) {
    return setByte(cmd::kTcpSetDeviceId, address, deviceId);
}
int IptvRxTcpSetDeviceId(const uint8_t address[4], int deviceId) {
    return setByte(cmd::kTcpSetDeviceId, address, deviceId);
}

// Widened from one byte as in the MAC form, so callers can handle both forms alike.
int IptvTxTcpGetDeviceId(const uint8_t address[4], uint16_t* deviceId) {
    return getByteAsU16(cmd::kTcpGetDeviceId, address, deviceId);
}
int IptvRxTcpGetDeviceId(const uint8_t address[4], uint16_t* deviceId) {
    return getByteAsU16(cmd::kTcpGetDeviceId, address, deviceId);
}
