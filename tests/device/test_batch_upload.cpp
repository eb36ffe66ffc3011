// One image to many boxes: each box's own outcome, the width, the version read after a success,
// and a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include "command_fixtures.h"
#include "device/batch_upload.h"

namespace orbel {
namespace {

// How a box of the farm answers.
enum class Behaviour { Accepts, RefusesLastChunk, Silent };

// Boxes by address that answer chunks, state readings and version readings side by side, and
// count how many chunks were under way at once.
class BoxFarm : public Exchanger {
public:
    explicit BoxFarm(std::map<uint8_t, Behaviour> boxes) : m_boxes(std::move(boxes)) {}

    // Called with the address's last byte and the code of every request as it arrives.
    std::function<void(uint8_t, int)> observer;

    ExchangeStatus exchange(const Ipv4& target, Channel, const Message& request,
                            int32_t expectedCode, Reply& reply) override {
        const uint8_t box = target.octets[3];
        const int chunk = request.code == 37 ? 1 : 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests[box].push_back(request.code);
            m_atOnce += chunk;
            m_mostAtOnce = std::max(m_mostAtOnce, m_atOnce);
        }
        if (observer) observer(box, request.code);
        const ExchangeStatus status = answer(box, request, expectedCode, reply);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_atOnce -= chunk;
        return status;
    }

    std::vector<int> requests(uint8_t box) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests[box];
    }
    int mostAtOnce() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mostAtOnce;
    }

private:
    ExchangeStatus answer(uint8_t box, const Message& request, int32_t expectedCode,
                          Reply& reply) const {
        reply = Reply{};
        const Behaviour behaviour = m_boxes.at(box);
        if (behaviour == Behaviour::Silent) {
            reply.code = kCodeNoReply;
            return ExchangeStatus::NoReply;
        }
        reply.code = expectedCode;
        reply.status = ReplyStatus::Ok;
        // Of a 20000-byte image, only the last chunk is short.
        const bool lastChunk = request.payload.size() < kFirmwareChunkSize;
        if (request.code == 37) {
            reply.payload =
                Bytes{uint8_t(behaviour == Behaviour::RefusesLastChunk && lastChunk ? 243 : 0)};
        } else if (request.code == 39) {
            reply.payload = Bytes{kUpgradeSuccess};
        } else {
            reply.payload = field("RX 9." + std::to_string(box), 32);
        }
        return ExchangeStatus::Ok;
    }

    const std::map<uint8_t, Behaviour> m_boxes;
    std::mutex m_mutex;
    std::map<uint8_t, std::vector<int>> m_requests;
    int m_atOnce = 0;
    int m_mostAtOnce = 0;
};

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
    EXPECT_EQ(farm.requests(1), (std::vector<int>{37, 37, 37, 39, 269}));
    EXPECT_EQ(farm.requests(2), (std::vector<int>{37, 37, 37}));
    EXPECT_EQ(farm.requests(4), std::vector<int>{37});
    EXPECT_LE(farm.mostAtOnce(), 2);
    EXPECT_EQ(batch.bytesDelivered(0), 20000u);
    EXPECT_EQ(batchSummaryText(batch.summary()), "3 done, 2 failed");
}

TEST(BatchUpload, StopEndsTheRunningBoxAtItsNextChunkAndStartsNoOther) {
    BoxFarm farm({{1, Behaviour::Accepts}, {2, Behaviour::Accepts}, {3, Behaviour::Accepts}});
    Logger log(false);
    DeviceClient client(farm, log);
    std::atomic<bool> stop{false};
    farm.observer = [&stop](uint8_t, int) { stop = true; };
    BatchUpload batch(boxes(3), FirmwareType::Rx, counting(20000), {}, 1);
    batch.run(client, &stop);

    EXPECT_EQ(farm.requests(1), std::vector<int>{37});
    EXPECT_TRUE(farm.requests(2).empty());
    EXPECT_TRUE(farm.requests(3).empty());
    const std::vector<std::string> reasons = {"stopped during the upload",
                                              "stopped before the upload began",
                                              "stopped before the upload began"};
    for (size_t k = 0; k < reasons.size(); ++k) {
        EXPECT_EQ(batch.result(k).outcome, BatchOutcome::Stopped);
        EXPECT_EQ(batch.result(k).reason, reasons[k]);
    }
    EXPECT_EQ(batchSummaryText(batch.summary()), "0 done, 0 failed, 3 stopped");
}

}  // namespace
}  // namespace orbel
