#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/address_book.h"
#include "protocol/device_record.h"
#include "protocol/message.h"

namespace orbel {

class Logger;

// The most records the registry holds, Tx and Rx together. No installation comes near it; a
// flood of forged or changing answers stops here instead of filling the memory.
inline constexpr std::size_t kMaxRegisteredBoxes = 65536;

// A MAC that records of more than one address carry: two boxes from the factory with one MAC,
// or answers forged in its name. A command by that MAC would reach every one of them.
struct SharedMac {
    Mac mac;
    std::vector<Ipv4> addresses;  // each address once, in record order (Tx records first)
};

// How many addresses a message names before it counts the rest: a flood of answers claiming
// one MAC from thousands of addresses still gives short lines.
inline constexpr std::size_t kListedAddresses = 5;

// "a, b, c" naming at most most of the addresses, then " and N more"; skip, when given, is one
// of them and is left out.
std::string addressList(const std::vector<Ipv4>& addresses, std::size_t most,
                        const Ipv4* skip = nullptr);

// The MACs records of different addresses carry, in order of their first record.
std::vector<SharedMac> findSharedMacs(const std::vector<DeviceInfo>& txRecords,
                                      const std::vector<DeviceInfo>& rxRecords);
// E.g. "MAC 024F0A4D0105 is used by 2 boxes (10.77.1.5, 10.77.1.6)", naming at most
// kListedAddresses of them.
std::string describeSharedMac(const SharedMac& shared);
// Why a command by a shared MAC is not sent, and what to do instead.
std::string sharedMacRefusal(const SharedMac& shared);

// The boxes found by scans: one array of Tx records and one of Rx records, one record per box (its
// MAC and address) however often and with whatever unused fields it answers, the newest record
// winning, and together at most kMaxRegisteredBoxes. Callers take snapshot copies and write a
// changed record back by index. It also remembers the addresses boxes have answered from besides
// their own. Safe to use from any thread.
class DeviceRegistry : public AddressBook {
public:
    // An empty registry that logs record updates to log.
    explicit DeviceRegistry(Logger& log);

    // Merges the record a discovery reply carries; a reply without a valid record changes nothing.
    void addScanned(const Reply& reply);
    // Adds one record to its kind's array, or replaces the record of the same box (MAC and
    // address), also one of the other kind; a new box is turned away when the registry is full:
    // the first one logs a warning and makes full() true.
    void add(const DeviceInfo& info);
    // Whether a record was turned away since the last clear because the registry was full.
    bool full() const;
    // A copy of one kind's records, in their current order.
    std::vector<DeviceInfo> snapshot(BoxKind kind) const;
    std::size_t count(BoxKind kind) const;
    // The address of the first record (Tx before Rx) with this MAC; none when no record has it.
    std::optional<Ipv4> addressOf(const Mac& mac) const;
    // The first record (Tx before Rx) with this address or MAC; none when no record has it.
    std::optional<DeviceInfo> find(const BoxAddress& box) const;
    // The MACs that records of more than one address carry (see findSharedMacs).
    std::vector<SharedMac> sharedMacs() const;
    // The addresses that carry mac when there is more than one; none otherwise.
    std::optional<SharedMac> sharedMac(const Mac& mac) const;
    // Overwrites the record at index; an index out of range changes nothing.
    void update(BoxKind kind, int index, const DeviceInfo& info);
    // Rewrites every record of mac, of both kinds, with change under one hold of the lock, so
    // that a scan running meanwhile cannot move them; returns how many there were.
    int updateBox(const Mac& mac, const std::function<void(DeviceInfo&)>& change);
    // Empties one kind's array, or both and the addresses boxes answered from.
    void clear(BoxKind kind);
    void clear();
    // Sorts both arrays under one hold of the lock (the end of a scan).
    void sort();

    // The address book over the records and the addresses boxes answered from.
    std::optional<Mac> macAt(const Ipv4& address) const override;
    void answeredFrom(const Mac& mac, const Ipv4& address) override;

private:
    struct Array {
        std::vector<DeviceInfo> records;
        std::unordered_map<std::string, std::size_t> boxes;  // MAC and address -> record
    };
    Array& arrayOf(BoxKind kind);
    const Array& arrayOf(BoxKind kind) const;
    // Rebuilds the lookups after records were rewritten or moved. Under m_mutex.
    void reindex();

    Logger& m_log;
    mutable std::mutex m_mutex;
    Array m_tx;
    Array m_rx;
    std::unordered_map<uint32_t, Mac> m_holders;      // address -> MAC of its first record
    std::unordered_map<uint32_t, Mac> m_answersFrom;  // other addresses boxes answered from
    bool m_full = false;
};

}  // namespace orbel
