/*
 * Records the boxes that answer, in one array for each of the two kinds, and looks them up by MAC
 * or address. Beside the records stand indexes: box key to position in an array, and address to
 * MAC. Any step that moves records or changes their MAC or address must rebuild these through
 * reindex before the lock is released. One non-recursive mutex guards all of it and the public
 * methods take it themselves, so calling one while holding it would deadlock. Lookups hand out
 * copies, which stay valid after the lock is gone.
 */
#include "net/registry.h"

#include <algorithm>
#include <map>

#include "log/logger.h"
#include "protocol/byte_order.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// A box is its MAC and its address.
std::string boxKeyOf(const DeviceInfo& info) {
    // The bytes are raw and may include zeros, hence the explicit lengths. Since the address is
    // part of the key, a box that turns up at a new address becomes a second record, and that is
    // how a shared MAC becomes visible.
    std::string key(reinterpret_cast<const char*>(info.macAddress), sizeof info.macAddress);
    key.append(reinterpret_cast<const char*>(info.ipAddress), sizeof info.ipAddress);
    return key;
}

uint32_t addressKey(const Ipv4& ip) { return readBe32(ip.octets.data()); }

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
            // holders.size() is the position the next push_back will fill. A new MAC is stored
            // with it; for a known MAC emplace changes nothing and returns the existing position.
            const auto [it, added] = indexOf.emplace(formatMac(record.macAddress), holders.size());
            if (added) holders.push_back({macOf(record), {}});
            addAddress(holders[it->second].addresses, addressOf(record));
        }
    }
    // Done after the walk, because erasing entries makes the positions in indexOf stale. A box
    // listed in both arrays at one address counts once and is removed here.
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
    // With 10 addresses, most at 3 and one skipped, 3 are listed and 10 - 3 - 1 leaves "and 6
    // more".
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

// A reply without a payload, or with one that doesn't decode to a record, is dropped silently.
void DeviceRegistry::addScanned(const Reply& reply) {
    if (!reply.payload) return;
    if (const std::optional<DeviceInfo> info = decodeDeviceRecord(*reply.payload)) add(*info);
}

void DeviceRegistry::add(const DeviceInfo& info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Array& array = arrayOf(kindOf(info));
    std::string key = boxKeyOf(info);
    if (const auto same = array.boxes.find(key); same != array.boxes.end()) {
        // The key is the same, so MAC, address and position are unchanged and the indexes stay
        // right without a rebuild.
        array.records[same->second] = info;
        return;
    }
    Array& other = arrayOf(kindOf(info) == BoxKind::Tx ? BoxKind::Rx : BoxKind::Tx);
    if (const auto moved = other.boxes.find(key); moved != other.boxes.end()) {
        // The box now says it is of the other kind.
        other.records.erase(other.records.begin() + static_cast<std::ptrdiff_t>(moved->second));
        array.records.push_back(info);
        // The erase shifted the positions of the records behind it. This path comes before the
        // limit check because the total number of boxes doesn't change.
        reindex();
        return;
    }
    // The limit covers both arrays together. Boxes already recorded were handled above, so they
    // are still refreshed when the list is full.
    if (m_tx.records.size() + m_rx.records.size() >= kMaxRegisteredBoxes) {
        // Warns for the first refused box and then stays quiet until a clear resets the flag.
        if (!m_full) {
            m_log.warning("The device list is full (%zu boxes): further boxes are not recorded\n",
                          kMaxRegisteredBoxes);
        }
        m_full = true;
        return;
    }
    array.records.push_back(info);
    array.boxes.emplace(std::move(key), array.records.size() - 1);
    // emplace keeps an existing entry, so when two boxes report one address the MAC recorded first
    // holds it. The orbel:: is needed because the member addressOf hides the free function.
    m_holders.emplace(addressKey(orbel::addressOf(info)), macOf(info));
}

// Needs the mutex held by the caller. Tx records are entered first, so they win over Rx records
// for an address that both hold.
void DeviceRegistry::reindex() {
    m_holders.clear();
    for (Array* array : {&m_tx, &m_rx}) {
        array->boxes.clear();
        for (std::size_t i = 0; i < array->records.size(); ++i) {
            array->boxes.emplace(boxKeyOf(array->records[i]), i);
            m_holders.emplace(addressKey(orbel::addressOf(array->records[i])),
                              macOf(array->records[i]));
        }
    }
}

// A record's own address takes precedence over one learnt from answers, which may have been noted
// before that record was added.
std::optional<Mac> DeviceRegistry::macAt(const Ipv4& address) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t key = addressKey(address);
    if (const auto holder = m_holders.find(key); holder != m_holders.end()) return holder->second;
    if (const auto other = m_answersFrom.find(key); other != m_answersFrom.end()) {
        return other->second;
    }
    return std::nullopt;
}

void DeviceRegistry::answeredFrom(const Mac& mac, const Ipv4& address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t key = addressKey(address);
    // A record's own address stays its box's.
    if (m_holders.count(key) != 0) return;
    // At the limit new addresses are refused, but a known one can still be given another MAC.
    if (m_answersFrom.size() >= kMaxRegisteredBoxes && m_answersFrom.count(key) == 0) return;
    const auto [it, added] = m_answersFrom.insert_or_assign(key, mac);
    if (added) {
        m_log.debug("Box %s answers from %s too\n", formatMac(mac).c_str(),
                    formatIpv4(address).c_str());
    }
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

// Takes no lock of its own: find locks the mutex, and locking it here as well would deadlock.
std::optional<Ipv4> DeviceRegistry::addressOf(const Mac& mac) const {
    const std::optional<DeviceInfo> record = find(mac);
    if (!record) return std::nullopt;
    return orbel::addressOf(*record);
}

// Returns the first match, Tx before Rx. For a MAC used by several boxes that is just one of them;
// sharedMac tells whether there are more.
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

// index is a position in the current order, so one obtained before a sort, removal or clear may
// name another box. An index out of range is ignored.
void DeviceRegistry::update(BoxKind kind, int index, const DeviceInfo& info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Array& array = arrayOf(kind);
    if (index < 0 || static_cast<std::size_t>(index) >= array.records.size()) return;
    m_log.debug("IptvUpdateDeviceInfo tx:%d, index:%d \n", kind == BoxKind::Tx ? 1 : 0, index);
    array.records[static_cast<std::size_t>(index)] = info;
    reindex();
}

// change runs with the mutex held and must not call back into the registry. It may alter the MAC
// or address, hence the rebuild afterwards. Each record with the MAC is changed, and 0 means there
// was none.
int DeviceRegistry::updateBox(const Mac& mac, const std::function<void(DeviceInfo&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int changed = 0;
    for (Array* array : {&m_tx, &m_rx}) {
        for (DeviceInfo& stored : array->records) {
            if (macOf(stored) != mac) continue;
            change(stored);
            ++changed;
        }
    }
    if (changed > 0) reindex();
    return changed;
}

void DeviceRegistry::clear(BoxKind kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    arrayOf(kind).records.clear();
    reindex();
    // Reset even if the other kind alone fills the list; the next refused box then sets it and
    // warns again.
    m_full = false;
}

// The two calls lock for themselves, so the mutex is taken only after them. Addresses learnt from
// answers are dropped here but survive clearing a single kind.
void DeviceRegistry::clear() {
    clear(BoxKind::Tx);
    clear(BoxKind::Rx);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answersFrom.clear();
}

void DeviceRegistry::sort() {
    std::lock_guard<std::mutex> lock(m_mutex);
    sortDevices(m_tx.records);
    sortDevices(m_rx.records);
    // Sorting moves records, so the stored positions have to be rebuilt before another thread can
    // use them.
    reindex();
}

}  // namespace orbel
