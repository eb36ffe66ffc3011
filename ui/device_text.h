#pragma once

#include <QString>

#include "core/registry.h"
#include "modes/row_list.h"

// A record's name as the lists show it: the bytes before the first zero byte, never more than
// 32, decoded from UTF-8 (an invalid sequence shows as U+FFFD).
QString deviceNameText(const DeviceInfo& info);

// A record's MAC as 12 upper-case hex digits.
std::string deviceMacText(const DeviceInfo& info);

// The four cells of a record in the device list layout: device id, name, group id, MAC.
DeviceRow deviceRowOf(const DeviceInfo& info);
