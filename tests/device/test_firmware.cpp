// The firmware transfer: chunking, retries, the box's error statuses and the state polling.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "command_fixtures.h"
#include "device/rx_commands.h"
#include "device/tx_commands.h"
#include "diag_capture.h"

namespace {

using Answer = ScriptedBox::Answer;

const Answer kAck = ScriptedBox::reply({0});
const Answer kSilent = ScriptedBox::silent();
Answer state(uint8_t s) { return ScriptedBox::reply({s}); }

std::vector<Answer> times(int n, const Answer& answer) { return std::vector<Answer>(n, answer); }
std::vector<Answer> seq(std::initializer_list<std::vector<Answer>> parts) {
    std::vector<Answer> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
std::vector<int> codes(int chunks, int readings) {
    std::vector<int> all(chunks, 37);
    all.insert(all.end(), readings, 39);
    return all;
}

enum class Kind { Rx, Tx };

struct TransferCase {
    const char* name;
    Kind kind;
    uint32_t size;
    int wait;
    std::vector<Answer> script;  // then a silent box
    int pollLimitMs;
    int result;
    int status;
    std::vector<int> codes;  // request codes in order
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

int transfer(const TransferCase& c, const Bytes& image, UpgradeProgress* progress) {
    if (c.kind == Kind::Rx) {
        return IptvRxUpgradeFirmware(kBox, image.data(), c.size, c.wait, progress, c.pollLimitMs);
    }
    return IptvTxUpgradeFirmware(kBox, FIRMWARE_TX, image.data(), c.size, c.wait, progress,
                                 c.pollLimitMs);
}

constexpr int kLimit = IPTV_UPGRADE_POLL_LIMIT_MS;

class FirmwareTransfer : public testing::TestWithParam<TransferCase> {};

TEST_P(FirmwareTransfer, EndsWithItsStatus) {
    const TransferCase& c = GetParam();
    const Bytes image = counting(c.size);
    DiagCapture quiet;
    ScriptedBox box;
    for (const Answer& a : c.script) box.then(a);
    UpgradeProgress progress;
    EXPECT_EQ(transfer(c, image, &progress), c.result);
    EXPECT_EQ(progress.status.load(), c.status);
    EXPECT_EQ(box.codes(), c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FirmwareTransfer,
    testing::Values(
        TransferCase{"ThreeChunksNoWait", Kind::Rx, 20000, 0, times(3, kAck), kLimit, 0, 2,
                     codes(3, 0)},
        TransferCase{"StatesOneOneTwo", Kind::Rx, 20000, 1,
                     seq({times(3, kAck), {state(1), state(1), state(2)}}), kLimit, 0, 2,
                     codes(3, 3)},
        TransferCase{"StateThreeIsFailure", Kind::Tx, 20000, 1,
                     seq({times(3, kAck), {state(1), state(3)}}), kLimit, 0, 3, codes(3, 2)},
        TransferCase{"FourFailuresThenAcknowledged", Kind::Rx, 20000, 0,
                     seq({times(4, kSilent), times(3, kAck)}), kLimit, 0, 2, codes(7, 0)},
        TransferCase{"FiveFailuresGiveUp", Kind::Rx, 20000, 1, seq({{kAck}, times(5, kSilent)}),
                     kLimit, -1, 238, codes(6, 0)},
        TransferCase{"ChunkRefusedBySize",
                     Kind::Tx,
                     20000,
                     1,
                     {kAck, ScriptedBox::reply({241})},
                     kLimit,
                     0,
                     241,
                     codes(2, 0)},
        TransferCase{"EmptyChunkReplyAccepted",
                     Kind::Rx,
                     100,
                     0,
                     {ScriptedBox::reply({})},
                     kLimit,
                     0,
                     2,
                     codes(1, 0)},
        TransferCase{"SizeZeroNoWait", Kind::Rx, 0, 0, {}, kLimit, -1, 2, codes(0, 0)},
        TransferCase{
            "SizeZeroGoesToTheReadings", Kind::Rx, 0, 1, {state(2)}, kLimit, -1, 2, codes(0, 1)},
        TransferCase{
            "FirstReadingsFailFiveTimes", Kind::Rx, 100, 1, {kAck}, kLimit, 0, 239, codes(1, 5)},
        TransferCase{"RxToleratesNineFailures", Kind::Rx, 100, 1,
                     seq({{kAck, state(1)}, times(9, kSilent), {state(2)}}), kLimit, 0, 2,
                     codes(1, 11)},
        TransferCase{"RxGivesUpAtTheTenth",
                     Kind::Rx,
                     100,
                     1,
                     {kAck, state(1)},
                     kLimit,
                     0,
                     239,
                     codes(1, 11)},
        TransferCase{"TxToleratesFourFailures", Kind::Tx, 100, 1,
                     seq({{kAck, state(1)}, times(4, kSilent), {state(2)}}), kLimit, 0, 2,
                     codes(1, 6)},
        TransferCase{
            "TxGivesUpAtTheFifth", Kind::Tx, 100, 1, {kAck, state(1)}, kLimit, 0, 239, codes(1, 6)},
        TransferCase{"ReadingWithoutStateByteFails", Kind::Tx, 100, 1,
                     seq({{kAck}, times(5, ScriptedBox::reply({}))}), kLimit, 0, 239, codes(1, 5)},
        TransferCase{"BoxErrorStateEndsPolling",
                     Kind::Rx,
                     100,
                     1,
                     {kAck, state(1), state(242)},
                     kLimit,
                     0,
                     242,
                     codes(1, 2)},
        TransferCase{"UnknownStateKeepsPolling",
                     Kind::Rx,
                     100,
                     1,
                     {kAck, state(7), state(2)},
                     kLimit,
                     0,
                     2,
                     codes(1, 2)},
        TransferCase{"NoTimeLeftAfterOneReading",
                     Kind::Rx,
                     100,
                     1,
                     {kAck, state(1), state(2)},
                     0,
                     0,
                     239,
                     codes(1, 1)}),
    [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

// What one chunk request looked like, and the progress while it was sent.
struct ChunkSeen {
    Bytes header;
    Bytes data;
    uint32_t position;
    int32_t status;
};

TEST(FirmwareChunks, TwentyThousandBytesGoOutAsThreeChunks) {
    const Bytes image = counting(20000);
    ScriptedBox box;
    box.then(kAck, 3);
    UpgradeProgress progress;
    progress.status = 99;
    std::vector<ChunkSeen> seen;
    box.observe([&](const ScriptedBox::Request& r) {
        seen.push_back({Bytes(r.payload.begin(), r.payload.begin() + 13),
                        Bytes(r.payload.begin() + 13, r.payload.end()), progress.position.load(),
                        progress.status.load()});
    });
    EXPECT_EQ(IptvTxUpgradeFirmware(kBox, FIRMWARE_ENCODER, image.data(), 20000, 0, &progress), 0);
    ASSERT_EQ(seen.size(), 3u);
    const uint32_t offsets[] = {0, 8192, 16384};
    const Bytes headers[] = {
        {2, 0x00, 0x00, 0x4E, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00},
        {2, 0x00, 0x00, 0x4E, 0x20, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00},
        {2, 0x00, 0x00, 0x4E, 0x20, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x0E, 0x20},
    };
    const size_t lengths[] = {8192, 8192, 3616};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].header, headers[i]) << "chunk " << i;
        EXPECT_EQ(seen[i].data,
                  Bytes(image.begin() + offsets[i], image.begin() + offsets[i] + lengths[i]));
        EXPECT_EQ(seen[i].position, offsets[i]);
        EXPECT_EQ(seen[i].status, UPGRADE_UPLOADING);
    }
    EXPECT_EQ(progress.position.load(), 16384u);
    EXPECT_EQ(progress.status.load(), UPGRADE_SUCCESS);
}

TEST(FirmwareChunks, ReceiverChunksCarryTypeZero) {
    const Bytes image = counting(10);
    ScriptedBox box;
    box.then(kAck);
    EXPECT_EQ(IptvRxUpgradeFirmware(kBox, image.data(), 10, 0, nullptr), 0);
    ASSERT_EQ(box.requests().size(), 1u);
    EXPECT_EQ(box.requests()[0].payload, concat({0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 10}, image));
    EXPECT_EQ(box.requests()[0].target, (std::array<uint8_t, 4>{192, 168, 1, 50}));
    EXPECT_EQ(box.requests()[0].transport, IPTV_TCP);
}

// A box that keeps reporting "Upgrading" is given up once the caller's time limit has passed.
TEST(FirmwarePolling, TimeLimitEndsAnEndlessUpgrade) {
    const Bytes image = counting(100);
    DiagCapture diag;
    ScriptedBox box;
    box.then(kAck);
    box.otherwise(state(1));
    UpgradeProgress progress;
    EXPECT_EQ(IptvRxUpgradeFirmware(kBox, image.data(), 100, 1, &progress, 500), 0);
    EXPECT_EQ(progress.status.load(), UPGRADE_NO_RESPONSE);
    EXPECT_TRUE(diag.contains("upgrade state still 1 after 500 ms")) << diag.text();
    const std::vector<int> seen = box.codes();
    // Readings are at least 200 ms apart, so at most four fit before the limit ends them.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_LE(seen.size(), 5u);
    EXPECT_EQ(seen[0], 37);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], 39);
}

// A watcher on another thread follows the transfer: positions only grow, and once the box is
// writing the image the status never returns to uploading.
TEST(FirmwareProgress, WatcherSeesTheTransferMoveForward) {
    const Bytes image = counting(5 * 8192);
    ScriptedBox box;
    box.then(kAck, 5);
    box.then(state(1), 3);
    box.then(state(2));
    UpgradeProgress progress;
    std::atomic<bool> done{false};
    std::vector<std::pair<uint32_t, int32_t>> seen;
    std::thread watcher([&] {
        while (!done) {
            seen.emplace_back(progress.position.load(), progress.status.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int result = IptvRxUpgradeFirmware(kBox, image.data(), 5 * 8192, 1, &progress);
    done = true;
    watcher.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(progress.status.load(), UPGRADE_SUCCESS);
    ASSERT_FALSE(seen.empty());
    bool writing = false;
    for (size_t i = 0; i < seen.size(); ++i) {
        const auto [position, status] = seen[i];
        EXPECT_TRUE(status == UPGRADE_UPLOADING || status == UPGRADE_WRITING ||
                    status == UPGRADE_SUCCESS)
            << status;
        if (i > 0) {
            EXPECT_GE(position, seen[i - 1].first);
        }
        if (writing) {
            EXPECT_NE(status, UPGRADE_UPLOADING);
        }
        writing = writing || status == UPGRADE_WRITING;
    }
    EXPECT_TRUE(writing);
}

}  // namespace
