#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/registry.h"
#include "modes/row_list.h"

// The size of a device name field on the wire and in a registry record.
constexpr size_t DEVICE_NAME_FIELD_SIZE = 32;

// A record's name as the lists show it: the bytes up to the first zero (at most 32) decoded
// from UTF-8, each invalid byte shown as U+FFFD.
std::string deviceNameText(const DeviceInfo& info);

// The longest prefix of UTF-8 text that fits in maxBytes without splitting a character.
std::string_view cutUtf8(std::string_view text, size_t maxBytes);

// A name as it is sent and stored: its first 32 UTF-8 bytes cut at a character boundary,
// zero-filled.
std::array<uint8_t, DEVICE_NAME_FIELD_SIZE> nameField(std::string_view name);

// A number cell read as the device lists read it: leading white space and a sign allowed,
// reading stops at the first non-digit, no digits give 0; the result is the low 16 bits.
uint16_t cellNumber(std::string_view text);

// The row a list shows for a registry record: device id, name, group id, MAC (formatMac).
DeviceRow deviceRow(const DeviceInfo& info);
