#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "protocol/address.h"

namespace orbel {

// Progress of a firmware transfer, written by the transfer and read by a watcher on another
// thread without a lock (each field is read whole; the two may be from different moments).
struct UpgradeProgress {
    std::atomic<uint32_t> position{0};   // image offset of the chunk being sent
    std::atomic<int32_t> status{0};      // one of the UpgradeStatus values or a box's own state
    std::atomic<bool> begun{false};      // the first chunk has left for the box
    std::atomic<uint32_t> delivered{0};  // image bytes the box has acknowledged
};

// Statuses of a transfer. 0 and 1 are progress; every other known status is final and
// kUpgradeSuccess is the only success.
enum UpgradeStatus : int32_t {
    kUpgradeUploading = 0,       // the image is on its way
    kUpgradeWriting = 1,         // the box is writing the image to its flash
    kUpgradeSuccess = 2,         // the box runs the new image
    kUpgradeFailed = 3,          // the box could not write the image
    kUpgradeUploadFailed = 238,  // a chunk was not acknowledged after 5 attempts
    kUpgradeNoResponse = 239,    // state readings failed too often, or the time limit ran out
    kUpgradeBadType = 240,       // box errors from a chunk reply, 240 to 255
    kUpgradeBadSize = 241,
    kUpgradeBadPosition = 242,
    kUpgradeBadWriteSize = 243,
    kUpgradeNoMemory = 255,
};

// Firmware types, the first byte of every chunk.
enum class FirmwareType : uint8_t {
    Rx = 0,       // receiver image
    Tx = 1,       // transmitter package (.pkg)
    Encoder = 2,  // a transmitter's video encoder image (.bin)
};

// The kind of box an image is for: only a receiver image goes to a receiver.
constexpr BoxKind kindOf(FirmwareType type) {
    return type == FirmwareType::Rx ? BoxKind::Rx : BoxKind::Tx;
}

// Image bytes per chunk; a full chunk request is 13 header bytes and 8192 image bytes.
inline constexpr uint32_t kFirmwareChunkSize = 8192;

// The largest image a box takes: the image-size field is 32 bits, and a box answers a larger
// image than 1 GiB with kUpgradeBadSize. A larger file is refused before it is read.
inline constexpr uint32_t kMaxFirmwareImageBytes = uint32_t{1} << 30;

// How long a transfer keeps reading the upgrade state once the image is sent, unless the caller
// sets its own limit: ample for a box to write a large image to its flash, yet a box that never
// reports an outcome does not hold the caller for ever.
inline constexpr int kUpgradePollLimitMs = 300000;

// How a transfer ends: with waitResult false right after the last chunk (status
// kUpgradeSuccess); otherwise it reads the box's state every 200 ms until a final state or
// pollLimitMs (status kUpgradeNoResponse). When stopRequested says so before a chunk or a
// reading, the transfer ends there and leaves the status as it was. imageSent is called once
// the box has acknowledged the whole image, before its state is read.
struct UploadOptions {
    bool waitResult = true;
    int pollLimitMs = kUpgradePollLimitMs;
    std::function<bool()> stopRequested = {};
    std::function<void()> imageSent = {};
};

// "upload firmware (Rx image, 20000 bytes)": a transfer as the journal names it.
std::string uploadCommandText(FirmwareType type, size_t imageSize);
// What a transfer stopped before its outcome says: "stopped after 8192 of 20000 bytes" while the
// image was on its way, "stopped while the box was writing the image" once it was all in.
std::string stoppedTransferText(int status, uint32_t delivered, uint32_t imageSize);

// Whether a box's upgrade state ends the polling: success, failure and its error statuses.
constexpr bool upgradeStateIsFinal(int state) {
    return state == kUpgradeSuccess || state == kUpgradeFailed || (state >= 240 && state <= 255);
}

}  // namespace orbel
