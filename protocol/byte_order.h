#pragma once

#include <cstdint>

// Big-endian fields of the device protocol and the one-byte encodings of values.
namespace orbel {

// Writes a 16-bit field, high byte first.
inline void putBe16(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

// Writes a 32-bit field, high byte first.
inline void putBe32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// Reads a 16-bit field, high byte first.
inline uint16_t readBe16(const uint8_t* in) { return static_cast<uint16_t>((in[0] << 8) | in[1]); }

// Reads a 32-bit field, high byte first.
inline uint32_t readBe32(const uint8_t* in) {
    return (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
           (static_cast<uint32_t>(in[2]) << 8) | in[3];
}

// An on/off argument travels as 1 only when it equals 1; anything else is off.
inline uint8_t flagByte(int value) { return value == 1 ? 1 : 0; }

// A one-byte field carries the low 8 bits of its argument.
inline uint8_t lowByte(int value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace orbel
