#pragma once

#include <atomic>
#include <cstdint>

// Progress of a firmware transfer, written by the transfer and read by a watcher on another
// thread without a lock (each field is read whole; the two may be from different moments).
struct UpgradeProgress {
    std::atomic<uint32_t> position{0};  // image offset of the chunk being sent
    std::atomic<int32_t> status{0};     // one of the UPGRADE_* values or a box's own state
};

// Statuses of a transfer. 0 and 1 are progress; every other known status is final and
// UPGRADE_SUCCESS is the only success.
enum UpgradeStatus : int32_t {
    UPGRADE_UPLOADING = 0,
    UPGRADE_WRITING = 1,
    UPGRADE_SUCCESS = 2,
    UPGRADE_FAILED = 3,
    UPGRADE_UPLOAD_FAILED = 238,  // a chunk was not acknowledged after 5 attempts
    UPGRADE_NO_RESPONSE = 239,    // state readings failed too often, or the time limit ran out
    UPGRADE_BAD_TYPE = 240,       // box errors from a chunk reply, 240 to 255
    UPGRADE_BAD_SIZE = 241,
    UPGRADE_BAD_POSITION = 242,
    UPGRADE_BAD_WRITE_SIZE = 243,
    UPGRADE_NO_MEMORY = 255,
};

// Firmware types, the first byte of every chunk.
enum FirmwareType : int {
    FIRMWARE_RX = 0,
    FIRMWARE_TX = 1,       // transmitter package (.pkg)
    FIRMWARE_ENCODER = 2,  // video encoder image (.bin)
};

// Image bytes per chunk; a full chunk request is 13 header bytes and 8192 image bytes.
constexpr uint32_t IPTV_FIRMWARE_CHUNK_SIZE = 8192;

// How long a transfer keeps reading the upgrade state once the image is sent, unless the caller
// sets its own limit: ample for a box to write a large image to its flash, yet a box that never
// reports an outcome does not hold the caller for ever.
constexpr int IPTV_UPGRADE_POLL_LIMIT_MS = 300000;

// Whether a box's upgrade state ends the polling: success, failure and its error statuses.
constexpr bool upgradeStateIsFinal(int state) {
    return state == UPGRADE_SUCCESS || state == UPGRADE_FAILED || (state >= 240 && state <= 255);
}
