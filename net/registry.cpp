#include "net/registry.h"

#include "log/logger.h"

namespace orbel {

namespace {

// Records are compared as all 52 bytes; this is the key of the contents index.
std::string keyOf(const DeviceInfo& info) {
    return std::string(reinterpret_cast<const char*>(&info), sizeof info);
}

}  // namespace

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
    array.records.push_back(info);
    array.contents.emplace(std::move(key), 1);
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
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Array* array : {&m_tx, &m_rx}) {
        for (const DeviceInfo& record : array->records) {
            if (macOf(record) == mac) return orbel::addressOf(record);
        }
    }
    return std::nullopt;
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

void DeviceRegistry::clear(BoxKind kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Array& array = arrayOf(kind);
    array.records.clear();
    array.contents.clear();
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
