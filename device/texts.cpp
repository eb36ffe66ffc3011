/*
 * Maps the numbers and byte fields of box replies to the words an operator reads, without any
 * state shared between the functions. The functions returning const char* hand out string
 * literals, so a caller may keep the pointer and must not free it; the ones that build their text
 * return a std::string. Each switch has a default, so a number outside the named cases still
 * yields a usable result.
 */
#include "device/texts.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "device/firmware.h"
#include "protocol/value_text.h"

namespace orbel {

const char* lanStatusText(int state) { return state != 0 ? "Link Up" : "Link Down"; }

const char* hdcpStatusText(int state) { return state != 0 ? "On" : "Off"; }

const char* videoLockText(int state) { return state != 0 ? "Lock" : "Unlock"; }

const char* streamingModeText(int mode) { return mode != 0 ? "Multicast" : "Unicast"; }

// Tests for exactly 1, unlike the other two-state texts: a flag of 2 reads "Off" here, while
// lanStatusText(2) reads "Link Up".
const char* dhcpText(int flag) { return flag == 1 ? "On" : "Off"; }

const char* screenModeText(int mode) { return mode != 0 ? "Screen On" : "Screen Off"; }

const char* osdModeText(int mode) {
    switch (mode) {
        case 1:
            return "Info Display On Mode";
        case 2:
            return "Info Display Off Mode";
        default:
            return "Info Display Auto Mode";
    }
}

const char* outputPathText(int path) {
    switch (path) {
        case 1:
            return "Disable Network Output";
        case 2:
            return "Disable Loopthrough Output";
        case 3:
            return "Disable All Video Output";
        default:
            return "Loopthrough and Network Output";
    }
}

const char* resolutionClassText(int resolutionClass) {
    switch (resolutionClass) {
        case 0:
            return "Full HD";
        case 1:
            return "HD";
        case 2:
            return "SD";
        default:
            return "Unknown";
    }
}

// Only source class 0 counts as Full HD; every other class takes the HD branch. So (0, 2) gives
// "Full HD -> SD", while (1, 0) gives plain "HD".
const char* downscaleText(int sourceClass, int target) {
    if (sourceClass == 0) {
        if (target == 1) return "Full HD -> HD";
        if (target == 2) return "Full HD -> SD";
        return "Full HD";
    }
    return target == 2 ? "HD -> SD" : "HD";
}

// The same eight rates stand in baudRateProblem. A rate added only there would pass that check and
// still be turned into 115200 here.
uint32_t effectiveBaudrate(uint32_t baud) {
    switch (baud) {
        case 115200:
        case 57600:
        case 38400:
        case 28800:
        case 19200:
        case 9600:
        case 4800:
        case 2400:
            return baud;
        default:
            return 115200;
    }
}

std::string upgradeStatusText(int status, uint32_t position) {
    switch (status) {
        case kUpgradeUploading: {
            // The longest text is 29 characters, with a ten-digit position, so it fits with its
            // terminator. The return copies it into a string before the array goes out of scope.
            char text[48];
            std::snprintf(text, sizeof text, "Uploading - (%u Byte)", position);
            return text;
        }
        case kUpgradeWriting:
            return "Upgrading";
        case kUpgradeSuccess:
            return "Firmware Upgrade Is Success!";
        case kUpgradeFailed:
            return "Firmware Upgrade Is Failed!";
        case kUpgradeUploadFailed:
            return "Firmware Upload Is Failed!";
        case kUpgradeNoResponse:
            return "No Response From Target System!";
        case kUpgradeBadType:
            return "Invalid Firmware Type!";
        case kUpgradeBadSize:
            return "Invalid Firmware Size!";
        case kUpgradeBadPosition:
            return "Wrong Upload Position!";
        case kUpgradeBadWriteSize:
            return "Invalid Write Size!";
        case kUpgradeNoMemory:
            return "Target Device Memory Allocation Is Failed!";
        default:
            return "Unknown Upgrade State (" + std::to_string(status) + ")";
    }
}

std::string versionFieldText(const std::vector<uint8_t>& reply, size_t offset) {
    std::array<uint8_t, 32> field{};
    // Keeps the unsigned subtraction below from wrapping when the offset lies past the reply. With
    // 40 bytes and offset 32, eight bytes are copied and the other 24 stay zero.
    if (offset < reply.size()) {
        std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min(field.size(), reply.size() - offset), field.begin());
    }
    return decodeTextField(field.data(), field.size());
}

}  // namespace orbel
