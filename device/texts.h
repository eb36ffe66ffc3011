#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbel {

// What the operator reads for the values the device commands deliver. Each function accepts
// any value a box may send and applies the box's rule for values outside the named ones.

const char* lanStatusText(int state);                  // "Link Down" for 0, else "Link Up"
const char* hdcpStatusText(int state);                 // "Off" for 0, else "On"
const char* videoLockText(int state);                  // "Unlock" for 0, else "Lock"
const char* streamingModeText(int mode);               // "Unicast" for 0, else "Multicast"
const char* dhcpText(int flag);                        // "On" only for 1, else "Off"
const char* screenModeText(int mode);                  // "Screen Off" for 0, else "Screen On"
const char* osdModeText(int mode);                     // 1 on, 2 off, anything else auto
const char* outputPathText(int path);                  // 1 to 3 as named, anything else 0
const char* resolutionClassText(int resolutionClass);  // "Full HD", "HD", "SD"
// Downscale target of a source class: Full HD sources take 0, 1 or 2 (anything else 0); HD
// sources take 1 or 2 (anything else 1).
const char* downscaleText(int sourceClass, int target);

// The baud rate a reading stands for: one of the rates the boxes use, otherwise 115200.
uint32_t effectiveBaudrate(uint32_t baud);

// One 32-byte text field of a versions reply, from offset: a transmitter answers its version at
// 0 and its encoder's at 32, a receiver its version at 0. Bytes past the reply read as zero.
std::string versionFieldText(const std::vector<uint8_t>& reply, size_t offset);

// The "Upgrade Result" text of a transfer status; status 0 shows the byte position.
std::string upgradeStatusText(int status, uint32_t position);

}  // namespace orbel
