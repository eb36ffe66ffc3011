#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_client.h"
#include "log/logger.h"
#include "support/fake_boxes.h"

namespace orbel {

// Addresses the command tests use: a box's own address and its MAC.
inline const Ipv4 kBox{{192, 168, 1, 50}};
inline const Mac kMac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};

// Keeps every entry it is given, from any thread.
class KeptEntries : public CommandJournal {
public:
    void record(const JournalEntry& entry) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
    }
    std::vector<JournalEntry> entries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::vector<JournalEntry> m_entries;
};

// A client over a box that stands in for the network, with a quiet logger of its own.
struct ClientOnBox {
    Logger log{false};
    FakeBoxes box;
    DeviceClient client{box, log};
};

// The MAC followed by the values, as a broadcast-form payload starts.
inline Bytes withMac(const Bytes& values) {
    Bytes payload(kMac.bytes.size() + values.size());
    std::copy(kMac.bytes.begin(), kMac.bytes.end(), payload.begin());
    std::copy(values.begin(), values.end(), payload.begin() + 6);
    return payload;
}

// n bytes counting up from first.
inline Bytes counting(size_t n, uint8_t first = 1) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// Text bytes padded with zeros to size.
inline Bytes field(const std::string& text, size_t size) {
    Bytes bytes(text.begin(), text.end());
    bytes.resize(size, 0);
    return bytes;
}

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first N bytes as a fixed-size array.
template <size_t N>
std::array<uint8_t, N> arrayOf(const Bytes& bytes) {
    std::array<uint8_t, N> out{};
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

}  // namespace orbel
