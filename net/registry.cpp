#include "net/registry.h"

#include <algorithm>
#include <map>

#include "log/logger.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// Records are compared as all 52 bytes; this is the key of the contents index.
std::string keyOf(const DeviceInfo& info) {
    return std::string(reinterpret_cast<const char*>(&info), sizeof info);
}

// Each address once, in the order first seen.
void addAddress(std::vector<Ipv4>& addresses, const Ipv4& address) {
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
        addresses.push_back(address);
    }
}

}  // namespace

std::vector<SharedMac> findSharedMacs(const std::vector<DeviceInfo>& txRecords,
                                      const std::vector<DeviceInfo>& rxRecords) {
    std::vector<SharedMac> holders;
    std::map<std::string, size_t> indexOf;  // MAC text -> its entry in holders
    for (const std::vector<DeviceInfo>* records : {&txRecords, &rxRecords}) {
        for (const DeviceInfo& record : *records) {
            const auto [it, added] = indexOf.emplace(formatMac(record.macAddress), holders.size());
            if (added) holders.push_back({macOf(record), {}});
            addAddress(holders[it->second].addresses, addressOf(record));
        }
    }
    std::erase_if(holders, [](const SharedMac& m) { return m.addresses.size() < 2; });
    return holders;
}

std::string addressList(const std::vector<Ipv4>& addresses, std::size_t most, const Ipv4* skip) {
    std::string text;
    std::size_t listed = 0;
    for (const Ipv4& address : addresses) {
        if (skip != nullptr && address == *skip) continue;
        if (listed == most) break;
        if (listed > 0) text += ", ";
        text += formatIpv4(address);
        ++listed;
    }
    // Each address is in the list once and skip is one of them, so the rest is counted, not
    // walked: a row of a flood of thousands costs a few steps.
    const std::size_t more = addresses.size() - listed - (skip != nullptr ? 1 : 0);
    if (more > 0) text += " and " + std::to_string(more) + " more";
    return text;
}

std::string describeSharedMac(const SharedMac& shared) {
    return "MAC " + formatMac(shared.mac) + " is used by " +
           std::to_string(shared.addresses.size()) + " boxes (" +
           addressList(shared.addresses, kListedAddresses) + ")";
}

std::string sharedMacRefusal(const SharedMac& shared) {
    return describeSharedMac(shared) + ": not sent; address the box by its address";
}

DeviceRegistry::DeviceRegistry(Logger& log) : m_log(log) {}

DeviceRegistry::Array& DeviceRegistry::arrayOf(BoxKind kind) {
    return kind == BoxKind::Tx ? m_tx : m_rx;
}

const DeviceRegistry::Array& DeviceRegistry::arrayOf(BoxKind kind) const {
    return kind == BoxKind::Tx ? m_tx : m_rx;
}

void DeviceRegistry::addScanned(const Reply& reply) {
    if (!reply.payload) return;
    if (const std::optional<DeviceInfo> info = decodeDeviceRecord(*reply.payload)) add(*info);
}

void DeviceRegistry::add(const DeviceInfo& info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Array& array = arrayOf(kindOf(info));
    std::string key = keyOf(info);
    if (array.contents.count(key) != 0) return;
    if (m_tx.records.size() + m_rx.records.size() >= kMaxRegisteredBoxes) {
        if (!m_full) {
            m_log.warning("The device list is full (%zu boxes): further boxes are not recorded\n",
                          kMaxRegisteredBoxes);
        }
        m_full = true;
        return;
    }
    array.records.push_back(info);
    array.contents.emplace(std::move(key), 1);
}

bool DeviceRegistry::full() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_full;
}

std::vector<DeviceInfo> DeviceRegistry::snapshot(BoxKind kind) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return arrayOf(kind).records;
}

std::size_t DeviceRegistry::count(BoxKind kind) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return arrayOf(kind).records.size();
}

std::optional<Ipv4> DeviceRegistry::addressOf(const Mac& mac) const {
    const std::optional<DeviceInfo> record = find(mac);
    if (!record) return std::nullopt;
    return orbel::addressOf(*record);
}

std::optional<DeviceInfo> DeviceRegistry::find(const BoxAddress& box) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Array* array : {&m_tx, &m_rx}) {
        for (const DeviceInfo& record : array->records) {
            const bool same = std::holds_alternative<Mac>(box)
                                  ? macOf(record) == std::get<Mac>(box)
                                  : orbel::addressOf(record) == std::get<Ipv4>(box);
            if (same) return record;
        }
    }
    return std::nullopt;
}

std::vector<SharedMac> DeviceRegistry::sharedMacs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return findSharedMacs(m_tx.records, m_rx.records);
}

std::optional<SharedMac> DeviceRegistry::sharedMac(const Mac& mac) const {
    SharedMac shared{mac, {}};
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Array* array : {&m_tx, &m_rx}) {
        for (const DeviceInfo& record : array->records) {
            if (macOf(record) == mac) addAddress(shared.addresses, orbel::addressOf(record));
        }
    }
    if (shared.addresses.size() < 2) return std::nullopt;
    return shared;
}

void DeviceRegistry::update(BoxKind kind, int index, const DeviceInfo& info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Array& array = arrayOf(kind);
    if (index < 0 || static_cast<std::size_t>(index) >= array.records.size()) return;
    m_log.debug("IptvUpdateDeviceInfo tx:%d, index:%d \n", kind == BoxKind::Tx ? 1 : 0, index);
    DeviceInfo& stored = array.records[static_cast<std::size_t>(index)];
    auto old = array.contents.find(keyOf(stored));
    if (old != array.contents.end() && --old->second == 0) array.contents.erase(old);
    stored = info;
    ++array.contents[keyOf(stored)];
}

int DeviceRegistry::updateBox(const Mac& mac, const std::function<void(DeviceInfo&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int changed = 0;
    for (Array* array : {&m_tx, &m_rx}) {
        for (DeviceInfo& stored : array->records) {
            if (macOf(stored) != mac) continue;
            auto old = array->contents.find(keyOf(stored));
            if (old != array->contents.end() && --old->second == 0) array->contents.erase(old);
            change(stored);
            ++array->contents[keyOf(stored)];
            ++changed;
        }
    }
    return changed;
}

void DeviceRegistry::clear(BoxKind kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Array& array = arrayOf(kind);
    array.records.clear();
    array.contents.clear();
    m_full = false;
}

void DeviceRegistry::clear() {
    clear(BoxKind::Tx);
    clear(BoxKind::Rx);
}

void DeviceRegistry::sort() {
    std::lock_guard<std::mutex> lock(m_mutex);
    sortDevices(m_tx.records);
    sortDevices(m_rx.records);
}

}  // namespace orbel
