#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "device/firmware.h"
#include "protocol/address.h"

namespace orbel {

class DeviceClient;

// A box a batch upload sends the image to, as a scan found it.
struct BatchTarget {
    Ipv4 ip;
    Mac mac;
    std::string name;
};

// Where one box of a batch stands.
enum class BatchPhase : int {
    Waiting,         // its turn has not come
    Uploading,       // the image is on its way, or the box is writing it (see the status)
    ReadingVersion,  // the box's version is read, before its upload or after its success
    Finished,        // its result is final
};

// How one box's upload ended.
enum class BatchOutcome {
    Done,        // the box reported success
    Failed,      // the box refused, failed the upgrade, or stopped answering (see reason)
    Stopped,     // the batch was stopped after the box had part of the image, before an outcome
    NotStarted,  // the batch was stopped before the box received a byte
};

// One box's result: what the single upload would report for it, the image bytes it acknowledged,
// and the version it ran before its upload and runs after a success (none when the box did not
// answer the reading).
struct BatchBoxResult {
    BatchOutcome outcome = BatchOutcome::NotStarted;
    int status = kUpgradeUploading;  // the transfer's last status
    std::string reason;              // "Upgrade Result" text of a failure, or how far it came
    uint32_t delivered = 0;
    std::optional<std::string> versionBefore;
    std::optional<std::string> version;
};

// How many boxes a batch serves at once unless told otherwise.
inline constexpr int kBatchWidth = 8;

// Counts of a batch's results.
struct BatchSummary {
    int done = 0;
    int failed = 0;
    int stopped = 0;
    int notStarted = 0;
};

// One image sent to many boxes of one kind: each box's version is read when its turn comes, its
// transfer is the single upload (DeviceClient::uploadFirmware) with its state polling, and a
// success is followed by a version reading. At most width boxes receive chunks at once; a box
// whose image is in waits for its outcome beside them. A box that fails does not stop the
// others. Each box's transfer is journaled once, when it has its result, with the words of
// stateText(); a box not started is journaled too. Progress and finished results may be read
// from any thread while run() works.
class BatchUpload {
public:
    BatchUpload(std::vector<BatchTarget> targets, FirmwareType type, std::vector<uint8_t> image,
                UploadOptions options = {}, int width = kBatchWidth);

    // Serves every box and returns when each has its result. Once stop is requested (here or by
    // externalStop), no further chunk, reading or box is started; boxes without an outcome end
    // as Stopped, or NotStarted when they had no byte of the image.
    void run(DeviceClient& client, const std::atomic<bool>* externalStop = nullptr);
    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }

    size_t size() const { return m_targets.size(); }
    const BatchTarget& target(size_t k) const { return m_targets[k]; }
    FirmwareType type() const { return m_type; }
    uint32_t imageSize() const { return static_cast<uint32_t>(m_image.size()); }

    // Box k's phase, position and status as its transfer last wrote them.
    BatchPhase phase(size_t k) const { return m_boxes[k].phase.load(std::memory_order_acquire); }
    uint32_t position(size_t k) const { return m_boxes[k].upload.position; }
    int status(size_t k) const { return m_boxes[k].upload.status; }
    // The image bytes box k has acknowledged so far, whatever its outcome.
    uint32_t bytesDelivered(size_t k) const;
    // The batch's progress: the bytes every box has acknowledged, out of plannedBytes(), every
    // box's whole image. The plan stays so after a stop: the bar then shows how much of the
    // batch arrived, and is full only when every box had its whole image.
    uint64_t overallBytes() const;
    uint64_t plannedBytes() const { return uint64_t{imageSize()} * size(); }
    // How many boxes have their result.
    size_t finishedCount() const;
    // Box k's result; valid once phase(k) is Finished.
    const BatchBoxResult& result(size_t k) const { return m_boxes[k].result; }
    BatchSummary summary() const;
    // What box k's line says now: "waiting", its transfer status text, "reading the version",
    // then "done, version BEFORE -> AFTER", "failed: REASON", "stopped after K of N bytes" (or
    // "stopped while the box was writing the image") or "not started: stopped before the upload
    // began".
    std::string stateText(size_t k) const;

private:
    struct Box {
        std::atomic<BatchPhase> phase{BatchPhase::Waiting};
        UpgradeProgress upload;
        BatchBoxResult result;  // written before phase becomes Finished
    };
    void serve(DeviceClient& client, size_t k, const std::atomic<bool>* externalStop,
               std::counting_semaphore<>& places);
    // Box's result from how its transfer ended.
    void settle(Box& box, bool stopped);

    std::vector<BatchTarget> m_targets;
    FirmwareType m_type;
    std::vector<uint8_t> m_image;
    UploadOptions m_options;
    int m_width;
    std::unique_ptr<Box[]> m_boxes;
    std::atomic<bool> m_stop{false};
};

// The version text a box reports for an image of type after an upgrade: a transmitter's own
// version for a package, its encoder's for an encoder image, a receiver's version.
std::optional<std::string> versionAfterUpgrade(DeviceClient& client, const Ipv4& box,
                                               FirmwareType type);

// "done", "failed", "stopped" and "not started" as the reports write them.
const char* batchOutcomeText(BatchOutcome outcome);

// E.g. "4 done, 1 failed" (", 2 stopped" and ", 12 not started" only when some were).
std::string batchSummaryText(const BatchSummary& summary);

}  // namespace orbel
