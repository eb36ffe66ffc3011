#pragma once

#include <cstdint>

#include "protocol/command_types.h"
#include "device/firmware.h"

// The transmitter command set. Every operation returns 0 when the box answered with the paired
// reply code (and a zero status byte where the reply has one) and -1 otherwise. Out-parameters
// are written only on success and only when the reply carries its whole layout; a reply shorter
// than its layout fails with -1. Direct-form operations (Tcp) take the box's IPv4 address;
// the others take the target 255.255.255.255 and the box's MAC last.

// Identity by MAC: the 32-byte UTF-8 name field, the 16-bit group id, the one-byte device id.
int IptvTxSetDeviceName(const uint8_t target[4], const uint8_t name[32], const uint8_t mac[6]);
int IptvTxGetDeviceName(const uint8_t target[4], uint8_t name[32], const uint8_t mac[6]);
int IptvTxSetGroupId(const uint8_t target[4], int groupId, const uint8_t mac[6]);
int IptvTxGetGroupId(const uint8_t target[4], uint16_t* groupId, const uint8_t mac[6]);
int IptvTxSetDeviceId(const uint8_t target[4], int deviceId, const uint8_t mac[6]);
int IptvTxGetDeviceId(const uint8_t target[4], uint16_t* deviceId, const uint8_t mac[6]);

// Identity by IP.
int IptvTxTcpSetDeviceName(const uint8_t address[4], const uint8_t name[32]);
int IptvTxTcpGetDeviceName(const uint8_t address[4], uint8_t name[32]);
int IptvTxTcpSetGroupId(const uint8_t address[4], int groupId);
int IptvTxTcpGetGroupId(const uint8_t address[4], uint16_t* groupId);
int IptvTxTcpSetDeviceId(const uint8_t address[4], int deviceId);
int IptvTxTcpGetDeviceId(const uint8_t address[4], uint16_t* deviceId);

// Network configuration by IP (by MAC, the Rx set's operations serve both kinds).
int IptvTxTcpSetIpAddress(const uint8_t address[4], const IpConfig* config);
int IptvTxTcpGetIpAddress(const uint8_t address[4], IpConfig* config);
int IptvTxTcpSetDhcpMode(const uint8_t address[4], int flag);
int IptvTxTcpGetDhcpMode(const uint8_t address[4], int* flag);
int IptvTxTcpSetMacAddress(const uint8_t address[4], const uint8_t mac[6]);
int IptvTxTcpGetMacAddress(const uint8_t address[4], uint8_t mac[6]);

// Serial baud rate, streaming mode (0 unicast, 1 multicast) and the three live states
// (network link, HDCP, video lock: zero or nonzero).
int IptvTxTcpSetUartBaudrate(const uint8_t address[4], uint32_t baud);
int IptvTxTcpGetUartBaudrate(const uint8_t address[4], uint32_t* baud);
int IptvTxTcpSetStreamingMode(const uint8_t address[4], int mode);
int IptvTxTcpGetStreamingMode(const uint8_t address[4], int* mode);
int IptvTxTcpGetLanStatus(const uint8_t address[4], int* state);
int IptvTxTcpGetHdcpStatus(const uint8_t address[4], int* state);
int IptvTxTcpGetVideoLock(const uint8_t address[4], int* state);

// Pass-through values, moved unchanged.
int IptvTxTcpSetParam11(const uint8_t address[4], const uint8_t value[16]);
int IptvTxTcpGetParam41(const uint8_t address[4], uint8_t value[12]);
int IptvTxTcpSetParam43(const uint8_t address[4], const uint8_t value[16]);
int IptvTxTcpGetParam45(const uint8_t address[4], uint8_t value[16]);

// Block send: null or empty sends nothing and returns 0; more than IPTV_MAX_BLOCK_SIZE bytes
// (or a negative length) sends nothing and returns -1.
int IptvTxTcpSetBlob(const uint8_t address[4], const uint8_t* bytes, int length);
// Block read: hands over a new buffer (release with IptvFree) or null for an empty block;
// a failed exchange sets null and 0.
int IptvTxTcpGetBlob(const uint8_t address[4], uint8_t** buffer, int* length);

// Video: bitrate in Kbps per resolution class, output path (0 to 3), downscale target per
// source class (targets[0] for Full HD sources, targets[1] for HD sources).
int IptvTxTcpSetVideoBitrate(const uint8_t address[4], int resolutionClass, int kbps);
int IptvTxTcpGetVideoBitrate(const uint8_t address[4], int resolutionClass, uint16_t* kbps);
int IptvTxTcpSetOutputPath(const uint8_t address[4], int path);
int IptvTxTcpGetOutputPath(const uint8_t address[4], int* path);
int IptvTxTcpSetDownscale(const uint8_t address[4], int sourceClass, int targetClass);
int IptvTxTcpGetDownscale(const uint8_t address[4], int targets[2]);
// Code-259 record. A reply announcing no entry writes the 4-byte value and returns -1.
int IptvTxTcpGetParam259(const uint8_t address[4], Param259Record* record);

// Maintenance. Versions: bytes 0-31 the Tx version, 32-63 the encoder version.
int IptvTxTcpReboot(const uint8_t address[4]);
int IptvTxTcpFactoryReset(const uint8_t address[4]);
int IptvTxTcpGetVersions(const uint8_t address[4], uint8_t versions[64]);

// Firmware: the box's upgrade state, and the whole transfer of one image of type
// FIRMWARE_TX or FIRMWARE_ENCODER. The transfer returns -1 when a chunk was given up or none
// was sent, otherwise 0; its outcome is progress->status. With waitResult 0 it ends after the
// last chunk with status 2; otherwise it reads the box's state every 200 ms until a final state
// or pollLimitMs (status 239).
int IptvTxTcpGetUpgradeStatus(const uint8_t address[4], int* status);
int IptvTxUpgradeFirmware(const uint8_t address[4], int firmwareType, const uint8_t* image,
                          uint32_t size, int waitResult, UpgradeProgress* progress,
                          int pollLimitMs = IPTV_UPGRADE_POLL_LIMIT_MS);
