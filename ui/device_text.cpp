/*
 * Turns a raw device record into display text; deviceRowOf reuses the name and MAC functions, so a
 * row shows exactly what they return.
 */
#include "ui/device_text.h"

#include <cstdio>
#include <cstring>

QString deviceNameText(const DeviceInfo& info) {
    // A name that fills the whole array has no zero byte, so the search stops at the array's end
    // and its full size becomes the length.
    const void* zero = std::memchr(info.name, 0, sizeof info.name);
    const qsizetype length = zero != nullptr ? static_cast<const uint8_t*>(zero) - info.name
                                             : static_cast<qsizetype>(sizeof info.name);
    return QString::fromUtf8(reinterpret_cast<const char*>(info.name), length);
}

std::string deviceMacText(const DeviceInfo& info) {
    char text[64];
    const uint8_t* m = info.macAddress;
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return text;
}

DeviceRow deviceRowOf(const DeviceInfo& info) {
    return {std::to_string(info.deviceId), deviceNameText(info).toStdString(),
            std::to_string(info.groupId), deviceMacText(info)};
}
