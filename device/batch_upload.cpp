// One image to many boxes: each box's transfer on one of a few threads, its result kept for
// the watcher.
#include "device/batch_upload.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "device/device_client.h"
#include "device/texts.h"

namespace orbel {

namespace {

// Boxes served at once at most: those past their transfer only wait for the box's state and do
// not take one of the width's places, so more boxes than the width are followed.
constexpr size_t kMostFollowed = 64;
// How often a box waiting for a place looks at the stop flag.
constexpr auto kStopCheck = std::chrono::milliseconds(100);

constexpr const char* kNotStartedReason = "stopped before the upload began";

}  // namespace

BatchUpload::BatchUpload(std::vector<BatchTarget> targets, FirmwareType type,
                         std::vector<uint8_t> image, UploadOptions options, int width)
    : m_targets(std::move(targets)),
      m_type(type),
      m_image(std::move(image)),
      m_options(std::move(options)),
      m_width(std::max(width, 1)),
      m_boxes(std::make_unique<Box[]>(m_targets.size())) {}

void BatchUpload::run(DeviceClient& client, const std::atomic<bool>* externalStop) {
    const size_t count = m_targets.size();
    const size_t threads = std::min(count, std::max(kMostFollowed, static_cast<size_t>(m_width)));
    std::counting_semaphore<> places(m_width);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k = next++; k < count; k = next++) serve(client, k, externalStop, places);
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
}

void BatchUpload::serve(DeviceClient& client, size_t k, const std::atomic<bool>* externalStop,
                        std::counting_semaphore<>& places) {
    Box& box = m_boxes[k];
    const Ipv4& ip = m_targets[k].ip;
    auto stopped = [this, externalStop] {
        return m_stop.load() || (externalStop != nullptr && externalStop->load());
    };
    const auto began = std::chrono::system_clock::now();
    bool holding = false;
    while (!holding && !stopped()) holding = places.try_acquire_for(kStopCheck);
    if (holding) {
        // What the box ran before, read when its turn has come: the report shows both versions.
        box.phase.store(BatchPhase::ReadingVersion, std::memory_order_release);
        box.result.versionBefore = versionAfterUpgrade(client, ip, m_type);
    }
    if (holding && !stopped()) {
        box.phase.store(BatchPhase::Uploading, std::memory_order_release);
        UploadOptions options = m_options;
        options.stopRequested = stopped;
        // A box writing its image only answers state readings: its place goes to the next box.
        auto leave = [&holding, &places] {
            if (!holding) return;
            holding = false;
            places.release();
        };
        options.imageSent = leave;
        // The transfer is journaled once below, in the words the batch's lines use.
        client.unjournaled().uploadFirmware(ip, m_type, m_image, options, box.upload);
    }
    if (holding) places.release();
    settle(box, stopped());
    if (box.result.outcome == BatchOutcome::Done) {
        box.phase.store(BatchPhase::ReadingVersion, std::memory_order_release);
        box.result.version = versionAfterUpgrade(client, ip, m_type);
    }
    box.phase.store(BatchPhase::Finished, std::memory_order_release);

    JournalEntry entry;
    entry.time = began;
    entry.addressed = ip;
    entry.kind = kindOf(m_type);
    entry.command = uploadCommandText(m_type, m_image.size());
    entry.result = stateText(k);
    entry.succeeded = box.result.outcome == BatchOutcome::Done;
    client.journal(std::move(entry));
}

void BatchUpload::settle(Box& box, bool stopped) {
    BatchBoxResult& result = box.result;
    const int status = box.upload.status;
    result.status = status;
    result.delivered = box.upload.delivered;
    if (status == kUpgradeSuccess) {
        result.outcome = BatchOutcome::Done;
    } else if (upgradeStateIsFinal(status) || status == kUpgradeUploadFailed ||
               status == kUpgradeNoResponse || !stopped) {
        // A state the box keeps reporting without an end is no success either.
        result.outcome = BatchOutcome::Failed;
        result.reason = upgradeStatusText(status, box.upload.position);
    } else if (result.delivered == 0) {
        // Whether the box acknowledged a byte, not whether it had a place when the stop came.
        result.outcome = BatchOutcome::NotStarted;
        result.reason = kNotStartedReason;
    } else {
        result.outcome = BatchOutcome::Stopped;
        result.reason = stoppedTransferText(status, result.delivered, imageSize());
    }
}

uint32_t BatchUpload::bytesDelivered(size_t k) const { return m_boxes[k].upload.delivered; }

uint64_t BatchUpload::overallBytes() const {
    uint64_t sum = 0;
    for (size_t k = 0; k < size(); ++k) sum += bytesDelivered(k);
    return sum;
}

size_t BatchUpload::finishedCount() const {
    size_t n = 0;
    for (size_t k = 0; k < size(); ++k) n += phase(k) == BatchPhase::Finished ? 1 : 0;
    return n;
}

BatchSummary BatchUpload::summary() const {
    BatchSummary s;
    for (size_t k = 0; k < size(); ++k) {
        if (phase(k) != BatchPhase::Finished) continue;
        switch (result(k).outcome) {
            case BatchOutcome::Done:
                ++s.done;
                break;
            case BatchOutcome::Failed:
                ++s.failed;
                break;
            case BatchOutcome::Stopped:
                ++s.stopped;
                break;
            case BatchOutcome::NotStarted:
                ++s.notStarted;
                break;
        }
    }
    return s;
}

std::string BatchUpload::stateText(size_t k) const {
    switch (phase(k)) {
        case BatchPhase::Waiting:
            return "waiting";
        case BatchPhase::Uploading:
            return upgradeStatusText(status(k), position(k));
        case BatchPhase::ReadingVersion:
            return "reading the version";
        case BatchPhase::Finished:
            break;
    }
    const BatchBoxResult& r = result(k);
    switch (r.outcome) {
        case BatchOutcome::Done:
            break;
        case BatchOutcome::Stopped:
            // The reason says it: "stopped after K of N bytes".
            return r.reason;
        case BatchOutcome::Failed:
        case BatchOutcome::NotStarted:
            return std::string(batchOutcomeText(r.outcome)) + ": " + r.reason;
    }
    const char* unread = "not read (no answer)";
    return "done, version " + r.versionBefore.value_or(unread) + " -> " +
           r.version.value_or(unread);
}

std::optional<std::string> versionAfterUpgrade(DeviceClient& client, const Ipv4& box,
                                               FirmwareType type) {
    const Result<std::vector<uint8_t>> versions = client.versions(box, kindOf(type));
    if (!versions) return std::nullopt;
    const size_t offset = type == FirmwareType::Encoder ? 32 : 0;
    return versionFieldText(versions.value.value_or(std::vector<uint8_t>{}), offset);
}

const char* batchOutcomeText(BatchOutcome outcome) {
    switch (outcome) {
        case BatchOutcome::Done:
            return "done";
        case BatchOutcome::Failed:
            return "failed";
        case BatchOutcome::Stopped:
            return "stopped";
        case BatchOutcome::NotStarted:
            return "not started";
    }
    return "failed";
}

std::string batchSummaryText(const BatchSummary& summary) {
    std::string text =
        std::to_string(summary.done) + " done, " + std::to_string(summary.failed) + " failed";
    if (summary.stopped > 0) text += ", " + std::to_string(summary.stopped) + " stopped";
    if (summary.notStarted > 0) text += ", " + std::to_string(summary.notStarted) + " not started";
    return text;
}

}  // namespace orbel
