// One image to many boxes: each box's own outcome, the width, the version read after a success,
// and a stop.
#include <gtest/gtest.h>

#include "box_farm.h"
#include "command_fixtures.h"
#include "device/batch_upload.h"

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
    std::optional<std::string> version;
};

TEST(BatchUpload, EachBoxEndsWithItsOwnResultWithinTheWidth) {
    BoxFarm farm({{1, Behaviour::Accepts},
                  {2, Behaviour::RefusesLastChunk},
                  {3, Behaviour::Accepts},
                  {4, Behaviour::Silent},
                  {5, Behaviour::Accepts}});
    Logger log(false);
    DeviceClient client(farm, log);
    BatchUpload batch(boxes(5), FirmwareType::Rx, counting(20000), {}, 2);
    batch.run(client);

    const std::vector<Expected> expected = {
        {BatchOutcome::Done, "", "RX 9.1"},
        {BatchOutcome::Failed, "Invalid Write Size!", std::nullopt},
        {BatchOutcome::Done, "", "RX 9.3"},
        {BatchOutcome::Failed, "Firmware Upload Is Failed!", std::nullopt},
        {BatchOutcome::Done, "", "RX 9.5"},
    };
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k + 1);
        ASSERT_EQ(batch.phase(k), BatchPhase::Finished);
        EXPECT_EQ(batch.result(k).outcome, expected[k].outcome);
        EXPECT_EQ(batch.result(k).reason, expected[k].reason);
        EXPECT_EQ(batch.result(k).version, expected[k].version);
    }
    // A success is read again (269), a refusal ends that box's transfer with no reading.
    EXPECT_EQ(farm.codes(boxAt(1).ip), (std::vector<int>{37, 37, 37, 39, 269}));
    EXPECT_EQ(farm.codes(boxAt(2).ip), (std::vector<int>{37, 37, 37}));
    EXPECT_EQ(farm.codes(boxAt(4).ip), std::vector<int>{37});
    EXPECT_LE(farm.mostAtOnce(), 2);
    EXPECT_EQ(batch.bytesDelivered(0), 20000u);
    EXPECT_EQ(batchSummaryText(batch.summary()), "3 done, 2 failed");
}

TEST(BatchUpload, StopEndsTheRunningBoxAtItsNextChunkAndStartsNoOther) {
    BoxFarm farm({{1, Behaviour::Accepts}, {2, Behaviour::Accepts}, {3, Behaviour::Accepts}});
    Logger log(false);
    DeviceClient client(farm, log);
    std::atomic<bool> stop{false};
    farm.observe([&stop](const FakeBoxes::Request&) { stop = true; });
    BatchUpload batch(boxes(3), FirmwareType::Rx, counting(20000), {}, 1);
    batch.run(client, &stop);

    // Whichever box had the one place first received one chunk; the others received nothing.
    int running = 0;
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k + 1);
        const std::vector<int> codes = farm.codes(boxAt(static_cast<uint8_t>(k + 1)).ip);
        const bool sent = !codes.empty();
        running += sent ? 1 : 0;
        if (sent) {
            EXPECT_EQ(codes, std::vector<int>{37});
        }
        EXPECT_EQ(batch.result(k).outcome, BatchOutcome::Stopped);
        EXPECT_EQ(batch.result(k).reason,
                  sent ? "stopped during the upload" : "stopped before the upload began");
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(batchSummaryText(batch.summary()), "0 done, 0 failed, 3 stopped");
}

}  // namespace
}  // namespace orbel
