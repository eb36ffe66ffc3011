#pragma once

#include <cstdint>

#include "protocol/command_types.h"
#include "device/firmware.h"

// The receiver command set. Every operation returns 0 when the box answered with the paired
// reply code (and a zero status byte where the reply has one) and -1 otherwise. Out-parameters
// are written only on success and only when the reply carries its whole layout; a reply shorter
// than its layout fails with -1. Direct-form operations (Tcp) take the box's IPv4 address;
// the others take the target 255.255.255.255 and the box's MAC last.

// Identity by MAC: the 32-byte UTF-8 name field, the 16-bit group id, the one-byte device id.
int IptvRxSetDeviceName(const uint8_t target[4], const uint8_t name[32], const uint8_t mac[6]);
int IptvRxGetDeviceName(const uint8_t target[4], uint8_t name[32], const uint8_t mac[6]);
int IptvRxSetGroupId(const uint8_t target[4], int groupId, const uint8_t mac[6]);
int IptvRxGetGroupId(const uint8_t target[4], uint16_t* groupId, const uint8_t mac[6]);
int IptvRxSetDeviceId(const uint8_t target[4], int deviceId, const uint8_t mac[6]);
int IptvRxGetDeviceId(const uint8_t target[4], uint16_t* deviceId, const uint8_t mac[6]);

// Identity by IP.
int IptvRxTcpSetDeviceName(const uint8_t address[4], const uint8_t name[32]);
int IptvRxTcpGetDeviceName(const uint8_t address[4], uint8_t name[32]);
int IptvRxTcpSetGroupId(const uint8_t address[4], int groupId);
int IptvRxTcpGetGroupId(const uint8_t address[4], uint16_t* groupId);
int IptvRxTcpSetDeviceId(const uint8_t address[4], int deviceId);
int IptvRxTcpGetDeviceId(const uint8_t address[4], uint16_t* deviceId);

// Network configuration by MAC, for boxes of both kinds. DHCP flag: 1 on, anything else off.
int IptvRxSetIpAddress(const uint8_t target[4], const IpConfig* config, const uint8_t mac[6]);
int IptvRxGetIpAddress(const uint8_t target[4], IpConfig* out, const uint8_t mac[6]);
int IptvRxSetDhcpMode(const uint8_t target[4], int flag, const uint8_t mac[6]);
int IptvRxGetDhcpMode(const uint8_t target[4], int* flag, const uint8_t mac[6]);

// Network configuration by IP.
int IptvRxTcpSetIpAddress(const uint8_t address[4], const IpConfig* config);
int IptvRxTcpGetIpAddress(const uint8_t address[4], IpConfig* config);
int IptvRxTcpSetDhcpMode(const uint8_t address[4], int flag);
int IptvRxTcpGetDhcpMode(const uint8_t address[4], int* flag);
int IptvRxTcpSetMacAddress(const uint8_t address[4], const uint8_t mac[6]);
int IptvRxTcpGetMacAddress(const uint8_t address[4], uint8_t mac[6]);

// Serial baud rate, streaming mode (0 unicast, 1 multicast) and the three live states
// (network link, HDCP, video lock: zero or nonzero).
int IptvRxTcpSetUartBaudrate(const uint8_t address[4], uint32_t baud);
int IptvRxTcpGetUartBaudrate(const uint8_t address[4], uint32_t* baud);
int IptvRxTcpSetStreamingMode(const uint8_t address[4], int mode);
int IptvRxTcpGetStreamingMode(const uint8_t address[4], int* mode);
int IptvRxTcpGetLanStatus(const uint8_t address[4], int* state);
int IptvRxTcpGetHdcpStatus(const uint8_t address[4], int* state);
int IptvRxTcpGetVideoLock(const uint8_t address[4], int* state);

// Pass-through values, moved unchanged.
int IptvRxTcpSetParam11(const uint8_t address[4], const uint8_t value[16]);
int IptvRxTcpGetParam41(const uint8_t address[4], uint8_t value[12]);
int IptvRxTcpSetParam43(const uint8_t address[4], const uint8_t value[16]);
int IptvRxTcpGetParam45(const uint8_t address[4], uint8_t value[16]);

// Block send: null or empty sends nothing and returns 0; more than IPTV_MAX_BLOCK_SIZE bytes
// (or a negative length) sends nothing and returns -1.
int IptvRxTcpSetBlob(const uint8_t address[4], const uint8_t* bytes, int length);
// Block read: hands over a new buffer (release with IptvFree) or null for an empty block;
// a failed exchange sets null and 0.
int IptvRxTcpGetBlob(const uint8_t address[4], uint8_t** buffer, int* length);

// Display: screen mode (1 on, 0 off; a nonzero reading is on), on-screen display mode (0 auto,
// 1 on, 2 off), the address of the transmitter the receiver holds, the code-259 byte.
int IptvRxTcpSetScreenMode(const uint8_t address[4], int on);
int IptvRxTcpGetScreenMode(const uint8_t address[4], int* mode);
int IptvRxTcpSetOsdMode(const uint8_t address[4], int mode);
int IptvRxTcpGetOsdMode(const uint8_t address[4], int* mode);
int IptvRxTcpGetTxIpAddress(const uint8_t address[4], uint8_t txAddress[4]);
int IptvRxTcpGetParam259(const uint8_t address[4], int* value);

// Maintenance, by IP and by MAC (the MAC forms serve boxes of both kinds).
int IptvRxTcpReboot(const uint8_t address[4]);
int IptvRxReboot(const uint8_t target[4], const uint8_t mac[6]);
int IptvRxTcpFactoryReset(const uint8_t address[4]);
int IptvRxFactoryReset(const uint8_t target[4], const uint8_t mac[6]);
int IptvRxTcpGetVersion(const uint8_t address[4], uint8_t version[32]);

// Firmware: the box's upgrade state, and the whole transfer of one receiver image. The transfer
// returns -1 when a chunk was given up or none was sent, otherwise 0; its outcome is
// progress->status. With waitResult 0 it ends after the last chunk with status 2; otherwise it
// reads the box's state every 200 ms until a final state or pollLimitMs (status 239).
int IptvRxTcpGetUpgradeStatus(const uint8_t address[4], int* status);
int IptvRxUpgradeFirmware(const uint8_t address[4], const uint8_t* image, uint32_t size,
                          int waitResult, UpgradeProgress* progress,
                          int pollLimitMs = IPTV_UPGRADE_POLL_LIMIT_MS);
