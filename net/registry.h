#pragma once

#include <cstdint>

#include "protocol/message.h"

// One discovered box: a flat 52-byte record, copied and compared as a whole.
struct DeviceInfo {
    uint8_t name[32];  // UTF-8, zero-padded; no terminator when all 32 bytes are used
    uint8_t ipAddress[4];
    uint16_t auxWord;
    uint16_t groupId;
    uint8_t deviceType;  // 1 Tx, 0 Rx
    uint8_t auxBytes[3];
    uint8_t macAddress[6];
    uint16_t deviceId;
};
static_assert(sizeof(DeviceInfo) == 52, "DeviceInfo is a 52-byte record with no gaps");

// A growable array of records; entries is null while empty.
struct DeviceArray {
    DeviceInfo* entries;
    int32_t entryCount;
};

// The length of a discovery reply payload that carries one record.
constexpr int32_t IPTV_DEVICE_RECORD_SIZE = 51;

// Creates the registry lock; called once at start-up.
void IptvDeviceDbInit();

// Adds the record of a discovery reply to the array of its type unless an identical one is there.
void IptvAddScannedDevice(const IptvReply* reply);

// Orders Tx records by group id then address; Rx records by device id, group id, address.
void DeviceArraySort(DeviceArray* array);

// Copies the Tx (tx = 1) or Rx (tx = 0) array into a caller-owned array.
void IptvGetDeviceArray(int tx, DeviceArray* out);

// Releases an array's storage and empties it.
void DeviceArrayFree(DeviceArray* array);

// Empties the selected registry array.
void IptvClearDeviceArray(int tx);

// Overwrites the record at index in the selected array; out-of-range or null changes nothing.
void IptvUpdateDeviceInfo(int tx, int index, const DeviceInfo* info);

// Sorts both registry arrays under one hold of the lock (the end of a scan).
void IptvSortDeviceArrays();

// Appends a record to a registry-style array (16-record block growth). Returns false when
// the storage could not be grown.
bool DeviceArrayAppend(DeviceArray* array, const DeviceInfo* info);
