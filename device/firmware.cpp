// Firmware transfer: the image goes out in chunks over the direct form, then the box's upgrade
// state is read until it reports an outcome.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "protocol/byte_order.h"
#include "device/command_table.h"
#include "device/rx_commands.h"
#include "device/tx_commands.h"
#include "net/diag.h"

namespace {

constexpr int32_t kChunkHeaderSize = 13;
constexpr int kChunkAttempts = 5;
constexpr int kFirstStateAttempts = 5;
// Once a reading has succeeded, a receiver is allowed more failed readings in a row.
constexpr int kRxStatePatience = 10;
constexpr int kTxStatePatience = 5;
constexpr auto kStatePause = std::chrono::milliseconds(200);

// Reads the upgrade state; for the transfer, a reply without the state byte is no reading.
int readUpgradeState(const uint8_t address[4], int* state) {
    bool delivered = false;
    const int result =
        readCommand(cmd::kTcpGetUpgradeStatus, address, nullptr, nullptr, [&](const uint8_t* v) {
            *state = v[0];
            delivered = true;
        });
    return result == 0 && delivered ? 0 : -1;
}

// Sends one chunk, at most kChunkAttempts times. On acknowledgement boxStatus receives byte 0
// of the reply (0: accepted).
bool sendChunk(const uint8_t address[4], const uint8_t* payload, int32_t length,
               uint8_t* boxStatus) {
    for (int attempt = 0; attempt < kChunkAttempts; ++attempt) {
        OwnedReply reply;
        if (exchangePayload(cmd::kTcpFirmwareChunkCode, CommandForm::Direct, address, payload,
                            length, reply) != 0) {
            continue;
        }
        *boxStatus = reply.length() > 0 ? reply.bytes()[0] : 0;
        return true;
    }
    return false;
}

// Sends the whole image. Returns the result of the last chunk exchange (-1 when none was sent
// or one was given up); finished becomes true when a chunk ended the transfer.
int sendImage(const uint8_t address[4], uint8_t type, const uint8_t* image, uint32_t size,
              UpgradeProgress& progress, bool* finished) {
    uint8_t buffer[kChunkHeaderSize + IPTV_FIRMWARE_CHUNK_SIZE];
    buffer[0] = type;
    putBe32(buffer + 1, size);
    int result = -1;
    for (uint32_t offset = 0; offset < size;) {
        const uint32_t n = std::min(size - offset, IPTV_FIRMWARE_CHUNK_SIZE);
        putBe32(buffer + 5, offset);
        putBe32(buffer + 9, n);
        progress.status = UPGRADE_UPLOADING;
        progress.position = offset;
        std::memcpy(buffer + kChunkHeaderSize, image + offset, n);
        offset += n;
        uint8_t boxStatus = 0;
        if (!sendChunk(address, buffer, kChunkHeaderSize + static_cast<int32_t>(n), &boxStatus)) {
            progress.status = UPGRADE_UPLOAD_FAILED;
            *finished = true;
            return -1;
        }
        result = 0;
        if (boxStatus != 0) {
            progress.status = boxStatus;
            *finished = true;
            return result;
        }
    }
    return result;
}

// Reads the box's state until it is final, the readings fail too often in a row, or the
// time limit runs out.
void pollUpgradeState(const uint8_t address[4], UpgradeProgress& progress, int patience,
                      int pollLimitMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(pollLimitMs, 0));
    int attempts = kFirstStateAttempts;
    for (;;) {
        int state = 0;
        const bool read = readUpgradeState(address, &state) == 0;
        if (read) {
            progress.status = state;
            attempts = patience;
            if (upgradeStateIsFinal(state)) return;
        } else if (--attempts == 0) {
            progress.status = UPGRADE_NO_RESPONSE;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            IptvLog("upgrade state still %d after %d ms: giving up\n", progress.status.load(),
                    pollLimitMs);
            progress.status = UPGRADE_NO_RESPONSE;
            return;
        }
        // Failed readings are repeated at once; each has already waited for the box.
        if (read) std::this_thread::sleep_for(kStatePause);
    }
}

int upgradeFirmware(const uint8_t address[4], int type, const uint8_t* image, uint32_t size,
                    int waitResult, UpgradeProgress* progress, int patience, int pollLimitMs) {
    UpgradeProgress unwatched;
    if (progress == nullptr) progress = &unwatched;
    if (address == nullptr || (image == nullptr && size > 0)) return -1;
    bool finished = false;
    const int result = sendImage(address, lowByte(type), image, size, *progress, &finished);
    if (finished) return result;
    if (!waitResult) {
        progress->status = UPGRADE_SUCCESS;
        return result;
    }
    pollUpgradeState(address, *progress, patience, pollLimitMs);
    return result;
}

}  // namespace

int IptvTxTcpGetUpgradeStatus(const uint8_t address[4], int* status) {
    return getByte(cmd::kTcpGetUpgradeStatus, address, status);
}
int IptvRxTcpGetUpgradeStatus(const uint8_t address[4], int* status) {
    return getByte(cmd::kTcpGetUpgradeStatus, address, status);
}

int IptvTxUpgradeFirmware(const uint8_t address[4], int firmwareType, const uint8_t* image,
                          uint32_t size, int waitResult, UpgradeProgress* progress,
                          int pollLimitMs) {
    return upgradeFirmware(address, firmwareType, image, size, waitResult, progress,
                           kTxStatePatience, pollLimitMs);
}

int IptvRxUpgradeFirmware(const uint8_t address[4], const uint8_t* image, uint32_t size,
                          int waitResult, UpgradeProgress* progress, int pollLimitMs) {
    return upgradeFirmware(address, FIRMWARE_RX, image, size, waitResult, progress,
                           kRxStatePatience, pollLimitMs);
}
