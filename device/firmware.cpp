// Firmware transfer: the image goes out in chunks over the direct form, then the box's upgrade
// state is read until it reports an outcome.
#include "device/firmware.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "device/command_table.h"
#include "device/device_client.h"
#include "device/texts.h"
#include "log/logger.h"
#include "protocol/byte_order.h"

namespace orbel {

namespace {

constexpr size_t kChunkHeaderSize = 13;
// A chunk whose answer comes damaged is sent again, up to this many exchanges in all.
constexpr int kChunkAttempts = 5;
constexpr int kFirstStateAttempts = 5;
// Once a reading has succeeded, a receiver is allowed more failed readings in a row.
constexpr int kRxStatePatience = 10;
constexpr int kTxStatePatience = 5;
constexpr auto kStatePause = std::chrono::milliseconds(200);

// Byte 0 of a chunk reply. An empty one counts as 0: the paired code acknowledges the chunk,
// and a reply without a status byte cannot show a refusal.
uint8_t statusByteOf(const Reply& reply) {
    return reply.payload && !reply.payload->empty() ? (*reply.payload)[0] : 0;
}

// Reads the upgrade state; for the transfer, a reply without the state byte (NoValue) is no
// reading.
std::optional<int> readUpgradeState(CommandContext context, const Ipv4& box) {
    const Result<int> state = readByte(context, cmd::kUpgradeStatus, directTo(box));
    if (!state) return std::nullopt;
    return state.value;
}

// Sends one chunk and awaits the answer to every send of it (kChunkSending), so that no answer
// to it can be taken for the next chunk's. The box's verdict: 0 when every answer accepted it
// (an empty answer counts as 0), else the first refusal, whichever send it answers. None when
// no send was answered.
std::optional<uint8_t> sendChunk(CommandContext context, const Ipv4& box,
                                 std::span<const uint8_t> chunk) {
    for (int attempt = 0; attempt < kChunkAttempts; ++attempt) {
        Reply reply;
        std::vector<Reply> later;
        const DeviceStatus status =
            exchangePayload(context, cmd::kFirmwareChunkCode, CommandForm::Direct, box, chunk,
                            cmd::kChunkSending, reply, &later);
        // A damaged answer is still an answer, so nothing more is due: send the chunk again.
        if (status == DeviceStatus::BadReply) continue;
        if (status != DeviceStatus::Ok) return std::nullopt;
        uint8_t verdict = statusByteOf(reply);
        for (const Reply& answer : later) {
            if (answer.status != ReplyStatus::Ok) {
                context.log.warning("a damaged answer to a chunk sent again was not read");
                continue;
            }
            if (verdict == 0) verdict = statusByteOf(answer);
        }
        return verdict;
    }
    return std::nullopt;
}

bool stopping(const UploadOptions& options) {
    return options.stopRequested && options.stopRequested();
}

// Sends the whole image. False when none was sent or one was given up; finished becomes true
// when a chunk or a stop ended the transfer.
bool sendImage(CommandContext context, const Ipv4& box, FirmwareType type,
               std::span<const uint8_t> image, const UploadOptions& options,
               UpgradeProgress& progress, bool& finished) {
    const uint32_t size = static_cast<uint32_t>(image.size());
    std::vector<uint8_t> buffer(kChunkHeaderSize + kFirmwareChunkSize);
    buffer[0] = static_cast<uint8_t>(type);
    putBe32(buffer.data() + 1, size);
    bool sent = false;
    for (uint32_t offset = 0; offset < size;) {
        if (stopping(options)) {
            finished = true;
            return sent;
        }
        const uint32_t n = std::min(size - offset, kFirmwareChunkSize);
        putBe32(buffer.data() + 5, offset);
        putBe32(buffer.data() + 9, n);
        progress.status = kUpgradeUploading;
        progress.position = offset;
        std::copy_n(image.begin() + offset, n, buffer.begin() + kChunkHeaderSize);
        offset += n;
        progress.begun = true;
        const std::optional<uint8_t> boxStatus =
            sendChunk(context, box, std::span(buffer.data(), kChunkHeaderSize + n));
        if (!boxStatus) {
            progress.status = kUpgradeUploadFailed;
            finished = true;
            return false;
        }
        sent = true;
        if (*boxStatus != 0) {
            progress.status = *boxStatus;
            finished = true;
            return true;
        }
        progress.delivered = offset;
    }
    return sent;
}

// Reads the box's state until it is final, the readings fail too often in a row, or the
// time limit runs out.
void pollUpgradeState(CommandContext context, const Ipv4& box, UpgradeProgress& progress,
                      int patience, const UploadOptions& options) {
    const int pollLimitMs = options.pollLimitMs;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(pollLimitMs, 0));
    int attempts = kFirstStateAttempts;
    while (!stopping(options)) {
        const std::optional<int> state = readUpgradeState(context, box);
        if (state) {
            progress.status = *state;
            attempts = patience;
            if (upgradeStateIsFinal(*state)) return;
        } else if (--attempts == 0) {
            progress.status = kUpgradeNoResponse;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            context.log.warning("upgrade state still %d after %d ms: giving up",
                                progress.status.load(), pollLimitMs);
            progress.status = kUpgradeNoResponse;
            return;
        }
        // Failed readings are repeated at once; each has already waited for the box.
        if (state) std::this_thread::sleep_for(kStatePause);
    }
}

const char* imageText(FirmwareType type) {
    switch (type) {
        case FirmwareType::Rx:
            return "Rx image";
        case FirmwareType::Tx:
            return "Tx package";
        case FirmwareType::Encoder:
            break;
    }
    return "encoder image";
}

// How a transfer ended, for the journal.
std::string transferResultText(int status, bool awaited, uint32_t delivered, uint32_t size) {
    // Stopped before an outcome: how far it came, not a progress text frozen at its start.
    if (status == kUpgradeUploading || status == kUpgradeWriting)
        return stoppedTransferText(status, delivered, size);
    if (status == kUpgradeSuccess) return awaited ? "installed" : "sent, outcome not awaited";
    if (status == kUpgradeFailed) return "the box could not write the image";
    if (status == kUpgradeUploadFailed) return "a chunk was not acknowledged";
    if (status == kUpgradeNoResponse) return "no answer";
    const std::string text = upgradeStatusText(status, 0);
    if (status >= kUpgradeBadType) {
        return "refused (status " + std::to_string(status) + "): " + text;
    }
    return text;
}

}  // namespace

std::string uploadCommandText(FirmwareType type, size_t imageSize) {
    return std::string("upload firmware (") + imageText(type) + ", " + std::to_string(imageSize) +
           " bytes)";
}

std::string stoppedTransferText(int status, uint32_t delivered, uint32_t imageSize) {
    if (status != kUpgradeUploading || delivered == imageSize)
        return "stopped while the box was writing the image";
    return "stopped after " + std::to_string(delivered) + " of " + std::to_string(imageSize) +
           " bytes";
}

Result<int> DeviceClient::upgradeStatus(const Ipv4& box) {
    return readByte(context("read upgrade state"), cmd::kUpgradeStatus, directTo(box));
}

bool DeviceClient::uploadFirmware(const Ipv4& box, FirmwareType type,
                                  std::span<const uint8_t> image, const UploadOptions& options,
                                  UpgradeProgress& progress) {
    // The image size travels in 32 bits.
    if (image.size() > std::numeric_limits<uint32_t>::max()) return false;
    JournalEntry entry;
    entry.time = std::chrono::system_clock::now();
    bool finished = false;
    const bool sent = sendImage(unreported(), box, type, image, options, progress, finished);
    // Stopped before its first chunk, the box was sent nothing: there is nothing to report.
    if (finished && !progress.begun) return false;
    if (!finished && options.imageSent) options.imageSent();
    if (!finished && !options.waitResult) progress.status = kUpgradeSuccess;
    if (!finished && options.waitResult) {
        const int patience = kindOf(type) == BoxKind::Rx ? kRxStatePatience : kTxStatePatience;
        pollUpgradeState(unreported(), box, progress, patience, options);
    }
    entry.addressed = box;
    entry.kind = kindOf(type);
    entry.command = uploadCommandText(type, image.size());
    entry.succeeded = progress.status == kUpgradeSuccess;
    entry.result = transferResultText(progress.status, options.waitResult, progress.delivered,
                                      static_cast<uint32_t>(image.size()));
    journal(std::move(entry));
    return sent;
}

}  // namespace orbel
