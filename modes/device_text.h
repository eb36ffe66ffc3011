#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "modes/row_list.h"
#include "protocol/device_record.h"
#include "protocol/value_text.h"

namespace orbel {

// A record's name as the lists show it: the bytes up to the first zero (at most 32) decoded
// from UTF-8, each invalid byte shown as U+FFFD.
std::string deviceNameText(const DeviceInfo& info);

// A number cell read as the device lists read it: leading white space and a sign allowed,
// reading stops at the first non-digit, no digits give 0; the result is the low 16 bits.
uint16_t cellNumber(std::string_view text);

// The row a list shows for a registry record: device id, name, group id, MAC (formatMac).
DeviceRow deviceRow(const DeviceInfo& info);

}  // namespace orbel
