#include "net/registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "net/diag.h"

namespace {

std::mutex DeviceInfoDbMutex;

// Registry state: index 1 is the Tx array, index 0 the Rx array. Each array has an index of
// record contents (all 52 bytes) to count duplicates in constant time; it always describes
// exactly the records in the array.
struct RegistryArray {
    DeviceArray array{nullptr, 0};
    std::unordered_map<std::string, int> contents;
};
RegistryArray g_registry[2];

std::string keyOf(const DeviceInfo& info) {
    return std::string(reinterpret_cast<const char*>(&info), sizeof info);
}

RegistryArray& select(int tx) { return g_registry[tx ? 1 : 0]; }

int compareIp(const DeviceInfo& a, const DeviceInfo& b) {
    return std::memcmp(a.ipAddress, b.ipAddress, sizeof a.ipAddress);
}

bool txBefore(const DeviceInfo& j, const DeviceInfo& i) {
    if (j.groupId != i.groupId) return j.groupId < i.groupId;
    return compareIp(j, i) < 0;
}

bool rxBefore(const DeviceInfo& j, const DeviceInfo& i) {
    if (j.deviceId != i.deviceId) return j.deviceId < i.deviceId;
    if (j.groupId != i.groupId) return j.groupId < i.groupId;
    return compareIp(j, i) < 0;
}

}  // namespace

bool DeviceArrayAppend(DeviceArray* array, const DeviceInfo* info) {
    if (array->entryCount % 16 == 0) {
        const size_t capacity = static_cast<size_t>(array->entryCount) + 16;
        void* grown = std::realloc(array->entries, capacity * sizeof(DeviceInfo));
        if (grown == nullptr) return false;
        array->entries = static_cast<DeviceInfo*>(grown);
    }
    array->entries[array->entryCount] = *info;
    ++array->entryCount;
    return true;
}

void IptvDeviceDbInit() {
    // The lock is a static mutex constructed before main; there is nothing left to create.
}

void IptvAddScannedDevice(const IptvReply* reply) {
    if (reply == nullptr || reply->payload == nullptr || reply->length < IPTV_DEVICE_RECORD_SIZE) {
        return;
    }
    const uint8_t* p = reply->payload;
    DeviceInfo info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.name, p, 32);
    std::memcpy(info.ipAddress, p + 32, 4);
    info.auxWord = static_cast<uint16_t>((p[36] << 8) | p[37]);
    info.groupId = static_cast<uint16_t>((p[38] << 8) | p[39]);
    info.deviceType = p[40];
    std::memcpy(info.auxBytes, p + 41, 3);
    if (info.deviceType != 0 && info.deviceType != 1) return;
    std::memcpy(info.macAddress, p + 44, 6);
    info.deviceId = p[50];

    std::lock_guard<std::mutex> lock(DeviceInfoDbMutex);
    RegistryArray& reg = select(info.deviceType);
    std::string key = keyOf(info);
    if (reg.contents.count(key) != 0) return;
    if (DeviceArrayAppend(&reg.array, &info)) reg.contents.emplace(std::move(key), 1);
}

void DeviceArraySort(DeviceArray* array) {
    if (array == nullptr || array->entryCount < 2 || array->entries == nullptr) return;
    DeviceInfo* begin = array->entries;
    DeviceInfo* end = begin + array->entryCount;
    // All records of one array share a type. A stable sort keeps records that are equal in
    // every key in the order they arrived in (the order of the discovery replies).
    if (begin->deviceType == 1) {
        std::stable_sort(begin, end, txBefore);
    } else {
        std::stable_sort(begin, end, rxBefore);
    }
}

void IptvSortDeviceArrays() {
    std::lock_guard<std::mutex> lock(DeviceInfoDbMutex);
    DeviceArraySort(&select(1).array);
    DeviceArraySort(&select(0).array);
}

void IptvGetDeviceArray(int tx, DeviceArray* out) {
    if (out == nullptr) return;
    std::lock_guard<std::mutex> lock(DeviceInfoDbMutex);
    const DeviceArray& src = select(tx).array;
    if (src.entryCount > 0) {
        auto* copy = static_cast<DeviceInfo*>(
            std::malloc(static_cast<size_t>(src.entryCount) * sizeof(DeviceInfo)));
        if (copy == nullptr) {
            out->entryCount = 0;
            return;
        }
        std::memcpy(copy, src.entries, static_cast<size_t>(src.entryCount) * sizeof(DeviceInfo));
        out->entries = copy;
    }
    out->entryCount = src.entryCount;
}

void DeviceArrayFree(DeviceArray* array) {
    if (array == nullptr) return;
    std::free(array->entries);
    array->entries = nullptr;
    array->entryCount = 0;
}

void IptvClearDeviceArray(int tx) {
    std::lock_guard<std::mutex> lock(DeviceInfoDbMutex);
    RegistryArray& reg = select(tx);
    DeviceArrayFree(&reg.array);
    reg.contents.clear();
}

void IptvUpdateDeviceInfo(int tx, int index, const DeviceInfo* info) {
    if (info == nullptr) return;
    std::lock_guard<std::mutex> lock(DeviceInfoDbMutex);
    RegistryArray& reg = select(tx);
    if (index < 0 || index >= reg.array.entryCount) return;
    IptvLog("IptvUpdateDeviceInfo tx:%d, index:%d \n", tx, index);
    DeviceInfo& stored = reg.array.entries[index];
    auto old = reg.contents.find(keyOf(stored));
    if (old != reg.contents.end() && --old->second == 0) reg.contents.erase(old);
    stored = *info;
    ++reg.contents[keyOf(stored)];
}
