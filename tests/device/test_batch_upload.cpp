// One image to many boxes: each box's own outcome, the width, the versions read before the upload
// and after a success, and a stop.
#include <gtest/gtest.h>

#include <map>

#include "box_farm.h"
#include "command_fixtures.h"
#include "device/batch_upload.h"
#include "protocol/byte_order.h"
#include "protocol/value_text.h"

namespace orbel {
namespace {

BatchTarget boxAt(uint8_t last) {
    return {Ipv4{{10, 77, 1, last}}, Mac{{2, 0x4F, 10, 77, 1, last}}, ""};
}

std::vector<BatchTarget> boxes(uint8_t count) {
    std::vector<BatchTarget> targets;
    for (uint8_t k = 1; k <= count; ++k) targets.push_back(boxAt(k));
    return targets;
}

struct Expected {
    BatchOutcome outcome;
    std::string reason;
    std::optional<std::string> versionBefore;
    std::optional<std::string> version;
    uint32_t delivered;
};

// The image bytes of the chunks a box of the farm received; an accepting box acknowledges each.
uint32_t chunkBytes(const BoxFarm& farm, const Ipv4& box) {
    uint32_t bytes = 0;
    for (const FakeBoxes::Request& r : farm.requests(box)) {
        if (r.code == BoxFarm::kChunkCode) bytes += static_cast<uint32_t>(r.payload.size() - 13);
    }
    return bytes;
}

TEST(BatchUpload, EachBoxEndsWithItsOwnResultWithinTheWidth) {
    BoxFarm farm({{1, Behaviour::Accepts},
                  {2, Behaviour::RefusesLastChunk},
                  {3, Behaviour::Accepts},
                  {4, Behaviour::Silent},
                  {5, Behaviour::Accepts}});
    Logger log(false);
    DeviceClient client(farm, log);
    KeptEntries journal;
    client.setJournal(&journal);
    BatchUpload batch(boxes(5), FirmwareType::Rx, counting(20000), {}, 2);
    batch.run(client);

    const std::vector<Expected> expected = {
        {BatchOutcome::Done, "", "RX 8.1", "RX 9.1", 20000},
        {BatchOutcome::Failed, "Invalid Write Size!", "RX 8.2", std::nullopt, 16384},
        {BatchOutcome::Done, "", "RX 8.3", "RX 9.3", 20000},
        {BatchOutcome::Failed, "Firmware Upload Is Failed!", std::nullopt, std::nullopt, 0},
        {BatchOutcome::Done, "", "RX 8.5", "RX 9.5", 20000},
    };
    uint64_t delivered = 0;
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k + 1);
        ASSERT_EQ(batch.phase(k), BatchPhase::Finished);
        EXPECT_EQ(batch.result(k).outcome, expected[k].outcome);
        EXPECT_EQ(batch.result(k).reason, expected[k].reason);
        EXPECT_EQ(batch.result(k).versionBefore, expected[k].versionBefore);
        EXPECT_EQ(batch.result(k).version, expected[k].version);
        EXPECT_EQ(batch.bytesDelivered(k), expected[k].delivered);
        // A refused or unanswered chunk was received but not acknowledged: it does not count.
        if (expected[k].outcome == BatchOutcome::Done) {
            EXPECT_EQ(chunkBytes(farm, boxAt(static_cast<uint8_t>(k + 1)).ip), 20000u);
        }
        delivered += expected[k].delivered;
    }
    EXPECT_EQ(batch.stateText(0), "done, version RX 8.1 -> RX 9.1");
    // The version is read before the upload (269) and again after a success; a refusal ends
    // that box's transfer with no reading.
    EXPECT_EQ(farm.codes(boxAt(1).ip), (std::vector<int>{269, 37, 37, 37, 39, 269}));
    EXPECT_EQ(farm.codes(boxAt(2).ip), (std::vector<int>{269, 37, 37, 37}));
    EXPECT_EQ(farm.codes(boxAt(4).ip), (std::vector<int>{269, 37}));
    EXPECT_LE(farm.mostAtOnce(), 2);
    // A refused box counts only the bytes it acknowledged: the batch is not all delivered.
    EXPECT_EQ(batch.overallBytes(), delivered);
    EXPECT_LT(batch.overallBytes(), batch.plannedBytes());
    EXPECT_EQ(batchSummaryText(batch.summary()), "3 done, 2 failed");
}

// Whatever the box had when the stop came, its result, its journal entry and the batch's bytes
// say it: boxes that received no chunk are "not started", the others stopped after the bytes
// they acknowledged.
TEST(BatchUpload, StopLeavesEachBoxWithWhatItReceived) {
    struct Case {
        uint8_t boxes;
        int width;
        int mostStarted;  // no box releases its place before the stop
    };
    for (const Case c : {Case{3, 1, 1}, Case{20, 8, 8}}) {
        SCOPED_TRACE(c.boxes);
        std::map<uint8_t, Behaviour> behaviours;
        for (uint8_t n = 1; n <= c.boxes; ++n) behaviours[n] = Behaviour::Accepts;
        BoxFarm farm(behaviours);
        Logger log(false);
        DeviceClient client(farm, log);
        KeptEntries journal;
        client.setJournal(&journal);
        std::atomic<bool> stop{false};
        // The stop comes with the first chunk past the image's first 8192 bytes (that one is
        // still answered); a box leaves its place only once its whole image is in.
        farm.observe([&stop, c](const FakeBoxes::Request& r) {
            if (r.code != BoxFarm::kChunkCode || r.payload.size() < 9) return;
            if (c.width == 1 || readBe32(r.payload.data() + 5) >= kFirmwareChunkSize) stop = true;
        });
        BatchUpload batch(boxes(c.boxes), FirmwareType::Rx, counting(20000), {}, c.width);
        batch.run(client, &stop);

        BatchSummary expected;
        uint64_t delivered = 0;
        for (size_t k = 0; k < c.boxes; ++k) {
            SCOPED_TRACE(k + 1);
            const uint32_t received = chunkBytes(farm, boxAt(static_cast<uint8_t>(k + 1)).ip);
            delivered += received;
            ASSERT_EQ(batch.phase(k), BatchPhase::Finished);
            EXPECT_EQ(batch.bytesDelivered(k), received);
            if (received == 0) {
                ++expected.notStarted;
                EXPECT_EQ(batch.result(k).outcome, BatchOutcome::NotStarted);
                EXPECT_EQ(batch.stateText(k), "not started: stopped before the upload began");
            } else {
                ++expected.stopped;
                EXPECT_EQ(batch.result(k).outcome, BatchOutcome::Stopped);
                EXPECT_EQ(batch.stateText(k),
                          "stopped after " + std::to_string(received) + " of 20000 bytes");
            }
        }
        EXPECT_GE(expected.stopped, 1);
        EXPECT_LE(expected.stopped, c.mostStarted);
        EXPECT_EQ(batch.overallBytes(), delivered);
        EXPECT_EQ(batchSummaryText(batch.summary()), batchSummaryText(expected));
        EXPECT_EQ(batch.summary().notStarted, expected.notStarted);

        // One entry per box, in the words of its line.
        const std::vector<JournalEntry> entries = journal.entries();
        std::map<std::string, std::string> uploads;
        for (const JournalEntry& e : entries) {
            if (e.command == "upload firmware (Rx image, 20000 bytes)")
                uploads[formatIpv4(std::get<Ipv4>(e.addressed))] = e.result;
        }
        ASSERT_EQ(uploads.size(), c.boxes);
        for (size_t k = 0; k < c.boxes; ++k)
            EXPECT_EQ(uploads[formatIpv4(batch.target(k).ip)], batch.stateText(k));
    }
}

// A transfer stopped part way is journaled with the bytes the box had, not a progress text.
TEST(BatchUpload, SingleUploadStoppedPartWayIsJournaledWithItsBytes) {
    BoxFarm farm({{1, Behaviour::Accepts}});
    Logger log(false);
    DeviceClient client(farm, log);
    KeptEntries journal;
    client.setJournal(&journal);
    std::atomic<bool> stop{false};
    farm.observe([&stop](const FakeBoxes::Request&) { stop = true; });
    UploadOptions options;
    options.stopRequested = [&stop] { return stop.load(); };
    UpgradeProgress progress;
    client.uploadFirmware(boxAt(1).ip, FirmwareType::Rx, counting(20000), options, progress);
    const std::vector<JournalEntry> entries = journal.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].result, "stopped after 8192 of 20000 bytes");
    EXPECT_FALSE(entries[0].succeeded);
}

}  // namespace
}  // namespace orbel
