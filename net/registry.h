#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/device_record.h"
#include "protocol/message.h"

namespace orbel {

class Logger;

// The boxes found by scans: one array of Tx records and one of Rx records, each without
// duplicates (records equal in all 52 bytes). Callers take snapshot copies and write a changed
// record back by index. Safe to use from any thread.
class DeviceRegistry {
public:
    // An empty registry that logs record updates to log.
    explicit DeviceRegistry(Logger& log);

    // Merges the record a discovery reply carries; a reply without a valid record changes nothing.
    void addScanned(const Reply& reply);
    // Adds one record to its kind's array unless an identical one is there.
    void add(const DeviceInfo& info);
    // A copy of one kind's records, in their current order.
    std::vector<DeviceInfo> snapshot(BoxKind kind) const;
    std::size_t count(BoxKind kind) const;
    // The address of the first record (Tx before Rx) with this MAC; none when no record has it.
    std::optional<Ipv4> addressOf(const Mac& mac) const;
    // Overwrites the record at index; an index out of range changes nothing.
    void update(BoxKind kind, int index, const DeviceInfo& info);
    void clear(BoxKind kind);
    void clear();
    // Sorts both arrays under one hold of the lock (the end of a scan).
    void sort();

private:
    struct Array {
        std::vector<DeviceInfo> records;
        std::unordered_map<std::string, int> contents;  // all 52 bytes -> how many
    };
    Array& arrayOf(BoxKind kind);
    const Array& arrayOf(BoxKind kind) const;

    Logger& m_log;
    mutable std::mutex m_mutex;
    Array m_tx;
    Array m_rx;
};

}  // namespace orbel
