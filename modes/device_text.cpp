/*
 * Turns registry records into the text cells of the device lists and reads number cells back.
 * Parsing is done by hand and has no failure result, so any text yields some 16-bit number.
 */
#include "modes/device_text.h"

#include <algorithm>
#include <limits>

namespace orbel {

std::string deviceNameText(const DeviceInfo& info) { return decodeNameField(info.name); }

uint16_t cellNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Out-of-range numbers stop at the int limits, as the C library's reading does.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Clamping at every digit keeps value * 10 within int64_t however long the cell is.
        value = std::min(value * 10 + (text[i] - '0'), kLimit);
    }
    value = negative ? -value : std::min(value, kLimit - 1);
    // Keeps the low 16 bits: 70000 gives 4464 and -1 gives 65535.
    return static_cast<uint16_t>(value);
}

DeviceRow deviceRow(const DeviceInfo& info) {
    return {std::to_string(info.deviceId), deviceNameText(info), std::to_string(info.groupId),
            formatMac(info.macAddress)};
}

}  // namespace orbel
