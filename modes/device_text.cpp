#include "modes/device_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "protocol/value_text.h"

namespace {

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string deviceNameText(const DeviceInfo& info) {
    return decodeTextField(info.name, sizeof info.name);
}

std::string_view cutUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    while (end > 0 && isContinuation(static_cast<uint8_t>(text[end]))) --end;
    return text.substr(0, end);
}

std::array<uint8_t, DEVICE_NAME_FIELD_SIZE> nameField(std::string_view name) {
    std::array<uint8_t, DEVICE_NAME_FIELD_SIZE> field{};
    const std::string_view cut = cutUtf8(name, field.size());
    std::memcpy(field.data(), cut.data(), cut.size());
    return field;
}

uint16_t cellNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Out-of-range numbers stop at the int limits, as the C library's reading does.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i] - '0'), kLimit);
    }
    value = negative ? -value : std::min(value, kLimit - 1);
    return static_cast<uint16_t>(value);
}

DeviceRow deviceRow(const DeviceInfo& info) {
    return {std::to_string(info.deviceId), deviceNameText(info), std::to_string(info.groupId),
            formatMac(info.macAddress)};
}
