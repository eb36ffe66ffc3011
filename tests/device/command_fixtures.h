#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "scripted_box.h"

// Addresses the command tests use: a box's own address, the broadcast target and its MAC.
inline const uint8_t kBox[4] = {192, 168, 1, 50};
inline const uint8_t kAll[4] = {255, 255, 255, 255};
inline const uint8_t kMac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// The MAC followed by the values, as a broadcast-form payload starts.
inline Bytes withMac(const Bytes& values) {
    Bytes payload(6 + values.size());
    std::copy(kMac, kMac + 6, payload.begin());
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
