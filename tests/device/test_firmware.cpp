// The firmware transfer: chunking, retries, the box's error statuses and the state polling.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "command_fixtures.h"
#include "diag_capture.h"

namespace orbel {
namespace {

using Answer = FakeBoxes::Answer;

// A one-byte reply of 0 accepts a chunk. The scripts also use it with more bytes or extra answers,
// where any non-zero byte such as 243 turns it into a refusal.
const Answer kAck = FakeBoxes::reply({0});
const Answer kSilent = FakeBoxes::silent();
const Answer kDamaged = FakeBoxes::failure(ExchangeStatus::BadHeader);
// A state reading is answered with a single byte, so state(1) keeps the polling going, while
// state(2), state(3) and state(242) end it.
Answer state(uint8_t s) { return FakeBoxes::reply({s}); }

std::vector<Answer> times(int n, const Answer& answer) { return std::vector<Answer>(n, answer); }
// Joins partial scripts into one list, so that repeated and single answers can be mixed:
// seq({times(3, kAck), {state(1), state(3)}}) gives five answers in that order.
std::vector<Answer> seq(std::initializer_list<std::vector<Answer>> parts) {
    std::vector<Answer> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
// Builds the expected request codes: 37 for each chunk request, then 39 for each state reading.
// For example, codes(3, 2) is 37, 37, 37, 39, 39, so comparing it checks the order as well as the
// number of requests.
std::vector<int> codes(int chunks, int readings) {
    std::vector<int> all(chunks, 37);
    all.insert(all.end(), readings, 39);
    return all;
}

// The image type decides the kind of box, and with it how many failed readings it is allowed.
struct TransferCase {
    const char* name;
    FirmwareType type;
    uint32_t size;
    // With false the upload ends after the last accepted chunk with status 2 and sends no state
    // reading.
    bool wait;
    std::vector<Answer> script;  // then a silent box
    // Limits the polling, not the first reading: with a limit of 0 one reading still goes out
    // before the transfer ends with 239.
    int pollLimitMs;
    // Tells whether the chunks got an answer, not whether the box installed the image. It is true
    // even for a refusal (243), a failed upgrade (3) or lost readings (239), and false for 238 and
    // for an empty image, so a caller has to look at the status too.
    bool result;
    int status;
    std::vector<int> codes;  // request codes in order
};

// GoogleTest finds this by its name and signature and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

constexpr int kLimit = kUpgradePollLimitMs;
constexpr FirmwareType kRx = FirmwareType::Rx;
constexpr FirmwareType kTx = FirmwareType::Tx;

class FirmwareTransfer : public testing::TestWithParam<TransferCase> {};

TEST_P(FirmwareTransfer, EndsWithItsStatus) {
    const TransferCase& c = GetParam();
    const Bytes image = counting(c.size);
    ClientOnBox on;
    // Answers are used up in the order they are queued. Requests beyond the script meet silence,
    // which is how the short scripts produce their run of failed readings.
    for (const Answer& a : c.script) on.box.then(a);
    UpgradeProgress progress;
    EXPECT_EQ(on.client.uploadFirmware(kBox, c.type, image, {c.wait, c.pollLimitMs}, progress),
              c.result);
    EXPECT_EQ(progress.status.load(), c.status);
    // Counts exchanges, not sends: the silent chunk in SilentChunkGivesUp is one entry here
    // although the exchange may have sent it five times. A change in the retry rules shows up in
    // this list even when the result and status stay the same.
    EXPECT_EQ(on.box.codes(), c.codes);
}

// The counts follow from the limits on failures. A chunk survives four damaged answers and is
// given up at the fifth: one good chunk plus five damaged makes codes(6, 0). Once a reading has
// succeeded, Rx is given up at the tenth failed reading, 1 + 10 = 11 readings, and Tx and Encoder
// at the fifth, 1 + 5 = 6. If no reading has succeeded yet, even Rx ends after five.
// RxToleratesNineFailures also has 11 readings, but its last one, after nine failures, brings
// state 2.
INSTANTIATE_TEST_SUITE_P(
    Commands, FirmwareTransfer,
    testing::Values(
        TransferCase{"ThreeChunksNoWait", kRx, 20000, false, times(3, kAck), kLimit, true, 2,
                     codes(3, 0)},
        TransferCase{"StatesOneOneTwo", kRx, 20000, true,
                     seq({times(3, kAck), {state(1), state(1), state(2)}}), kLimit, true, 2,
                     codes(3, 3)},
        TransferCase{"StateThreeIsFailure", kTx, 20000, true,
                     seq({times(3, kAck), {state(1), state(3)}}), kLimit, true, 3, codes(3, 2)},
        // A damaged answer is an answer: nothing more is due, so the chunk goes out again.
        TransferCase{"FourDamagedAnswersThenAcknowledged", kRx, 20000, false,
                     seq({times(4, kDamaged), times(3, kAck)}), kLimit, true, 2, codes(7, 0)},
        TransferCase{"FiveDamagedAnswersGiveUp", kRx, 20000, true,
                     seq({{kAck}, times(5, kDamaged)}), kLimit, false, 238, codes(6, 0)},
        // No answer to any send of the chunk (the exchange sent it up to five times).
        TransferCase{"SilentChunkGivesUp",
                     kRx,
                     20000,
                     true,
                     {kAck, kSilent},
                     kLimit,
                     false,
                     238,
                     codes(2, 0)},
        // The chunk went out twice: the refusal in the answer to the other send counts.
        TransferCase{"RefusalInALaterAnswer",
                     kRx,
                     20000,
                     false,
                     {FakeBoxes::replies({0}, {{243}})},
                     kLimit,
                     true,
                     243,
                     codes(1, 0)},
        TransferCase{"RefusalInTheFirstOfTwoAnswers",
                     kRx,
                     20000,
                     false,
                     {kAck, FakeBoxes::replies({242}, {{0}})},
                     kLimit,
                     true,
                     242,
                     codes(2, 0)},
        TransferCase{"TwoAcceptingAnswersGoOn",
                     kRx,
                     20000,
                     false,
                     {FakeBoxes::replies({0}, {{0}}), kAck, kAck},
                     kLimit,
                     true,
                     2,
                     codes(3, 0)},
        TransferCase{"ChunkRefusedBySize",
                     kTx,
                     20000,
                     true,
                     {kAck, FakeBoxes::reply({241})},
                     kLimit,
                     true,
                     241,
                     codes(2, 0)},
        TransferCase{"EmptyChunkReplyAccepted",
                     kRx,
                     100,
                     false,
                     {FakeBoxes::reply({})},
                     kLimit,
                     true,
                     2,
                     codes(1, 0)},
        // An empty answer cannot show a refusal: the one in the answer to the other send does.
        TransferCase{"RefusalAfterAnEmptyAnswer",
                     kRx,
                     100,
                     false,
                     {FakeBoxes::replies({}, {{243}})},
                     kLimit,
                     true,
                     243,
                     codes(1, 0)},
        TransferCase{"EmptyAnswersToBothSendsAccepted",
                     kRx,
                     20000,
                     false,
                     {FakeBoxes::replies({}, {{}}), FakeBoxes::noPayload(), kAck},
                     kLimit,
                     true,
                     2,
                     codes(3, 0)},
        TransferCase{"SizeZeroNoWait", kRx, 0, false, {}, kLimit, false, 2, codes(0, 0)},
        TransferCase{
            "SizeZeroGoesToTheReadings", kRx, 0, true, {state(2)}, kLimit, false, 2, codes(0, 1)},
        TransferCase{
            "FirstReadingsFailFiveTimes", kRx, 100, true, {kAck}, kLimit, true, 239, codes(1, 5)},
        TransferCase{"RxToleratesNineFailures", kRx, 100, true,
                     seq({{kAck, state(1)}, times(9, kSilent), {state(2)}}), kLimit, true, 2,
                     codes(1, 11)},
        TransferCase{"RxGivesUpAtTheTenth",
                     kRx,
                     100,
                     true,
                     {kAck, state(1)},
                     kLimit,
                     true,
                     239,
                     codes(1, 11)},
        TransferCase{"TxToleratesFourFailures", kTx, 100, true,
                     seq({{kAck, state(1)}, times(4, kSilent), {state(2)}}), kLimit, true, 2,
                     codes(1, 6)},
        TransferCase{"TxGivesUpAtTheFifth",
                     kTx,
                     100,
                     true,
                     {kAck, state(1)},
                     kLimit,
                     true,
                     239,
                     codes(1, 6)},
        TransferCase{"EncoderImageHasTxPatience",
                     FirmwareType::Encoder,
                     100,
                     true,
                     {kAck, state(1)},
                     kLimit,
                     true,
                     239,
                     codes(1, 6)},
        TransferCase{"ReadingWithoutStateByteFails", kTx, 100, true,
                     seq({{kAck}, times(5, FakeBoxes::reply({}))}), kLimit, true, 239, codes(1, 5)},
        TransferCase{"BoxErrorStateEndsPolling",
                     kRx,
                     100,
                     true,
                     {kAck, state(1), state(242)},
                     kLimit,
                     true,
                     242,
                     codes(1, 2)},
        TransferCase{"UnknownStateKeepsPolling",
                     kRx,
                     100,
                     true,
                     {kAck, state(7), state(2)},
                     kLimit,
                     true,
                     2,
                     codes(1, 2)},
        TransferCase{"NoTimeLeftAfterOneReading",
                     kRx,
                     100,
                     true,
                     {kAck, state(1), state(2)},
                     0,
                     true,
                     239,
                     codes(1, 1)}),
    [](const testing::TestParamInfo<TransferCase>& param) {
        // GoogleTest appends this to the test name, so each case name must be unique within the
        // suite and use only letters, digits and underscores.
        return std::string(param.param.name);
    });

// What one chunk request looked like, and the progress while it was sent.
struct ChunkSeen {
    // The first 13 bytes of the payload; everything after them is image data.
    Bytes header;
    Bytes data;
    // Read while the request is being handled, so it shows what a watcher would see during this
    // chunk and not after it.
    uint32_t position;
    int32_t status;
};

TEST(FirmwareChunks, TwentyThousandBytesGoOutAsThreeChunks) {
    const Bytes image = counting(20000);
    ClientOnBox on;
    on.box.then(kAck, 3);
    UpgradeProgress progress;
    // A value the upload does not use itself, so that finding kUpgradeUploading at the first chunk
    // proves the upload set it rather than finding it there.
    progress.status = 99;
    std::vector<ChunkSeen> seen;
    on.box.observe([&](const FakeBoxes::Request& r) {
        // Relies on every request being a chunk with at least 13 bytes of payload. That holds
        // because waitResult is false below, so no state reading reaches this observer.
        seen.push_back({Bytes(r.payload.begin(), r.payload.begin() + 13),
                        Bytes(r.payload.begin() + 13, r.payload.end()), progress.position.load(),
                        progress.status.load()});
    });
    EXPECT_TRUE(on.client.uploadFirmware(kBox, FirmwareType::Encoder, image, {.waitResult = false},
                                         progress));
    // Stops the test here on a wrong count, since the loop below indexes three entries.
    ASSERT_EQ(seen.size(), 3u);
    const uint32_t offsets[] = {0, 8192, 16384};
    // Each header is the type byte followed by three 32-bit numbers, high byte first: image size,
    // offset and length of this chunk. 0x4E20 is 20000, the offsets 0x2000 and 0x4000 are 8192 and
    // 16384, and the last length 0x0E20 is 3616.
    const Bytes headers[] = {
        {2, 0x00, 0x00, 0x4E, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00},
        {2, 0x00, 0x00, 0x4E, 0x20, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00},
        {2, 0x00, 0x00, 0x4E, 0x20, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x0E, 0x20},
    };
    // Two full chunks and the rest: 20000 - 2 * 8192 = 3616. The last chunk is sent at its real
    // length, without padding.
    const size_t lengths[] = {8192, 8192, 3616};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].header, headers[i]) << "chunk " << i;
        EXPECT_EQ(seen[i].data,
                  Bytes(image.begin() + offsets[i], image.begin() + offsets[i] + lengths[i]));
        // The position during a chunk is the offset where that chunk starts, so it counts the
        // bytes already accepted and not those on their way.
        EXPECT_EQ(seen[i].position, offsets[i]);
        EXPECT_EQ(seen[i].status, kUpgradeUploading);
    }
    // Each chunk goes out again only after the whole reply wait, and every send's answer is
    // awaited before the next chunk.
    for (const FakeBoxes::Request& r : on.box.requests()) {
        EXPECT_EQ(r.resending.sends, 5);
        EXPECT_EQ(r.resending.gap, kReplyWait);
        EXPECT_TRUE(r.resending.everyAnswer);
    }
    // The position stays at the start of the last chunk and does not advance to 20000. Code that
    // shows progress must take the end of the transfer from the status.
    EXPECT_EQ(progress.position.load(), 16384u);
    EXPECT_EQ(progress.status.load(), kUpgradeSuccess);
}

TEST(FirmwareChunks, ReceiverChunksCarryTypeZero) {
    const Bytes image = counting(10);
    ClientOnBox on;
    on.box.then(kAck);
    UpgradeProgress progress;
    EXPECT_TRUE(
        on.client.uploadFirmware(kBox, FirmwareType::Rx, image, {.waitResult = false}, progress));
    ASSERT_EQ(on.box.requests().size(), 1u);
    // The image fits in one chunk, so size and length are both 10 and the offset is 0, after a
    // type byte of 0. The image follows the 13 header bytes directly.
    EXPECT_EQ(on.box.requests()[0].payload,
              concat({0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 10}, image));
    EXPECT_EQ(on.box.requests()[0].target, kBox);
    EXPECT_EQ(on.box.requests()[0].channel, Channel::Tcp);
}

// A box that keeps reporting "Upgrading" is given up once the caller's time limit has passed.
TEST(FirmwarePolling, TimeLimitEndsAnEndlessUpgrade) {
    const Bytes image = counting(100);
    ClientOnBox on;
    // Attached before the upload so that the message written when the limit passes is captured.
    DiagCapture diag(on.log);
    on.box.then(kAck);
    // The one queued acknowledgement goes to the chunk; after that every reading gets state 1, so
    // nothing but the time limit can end the polling.
    on.box.otherwise(state(1));
    UpgradeProgress progress;
    // Still true, because the chunk was accepted; the missed deadline shows only in the status.
    EXPECT_TRUE(on.client.uploadFirmware(kBox, FirmwareType::Rx, image, {true, 500}, progress));
    EXPECT_EQ(progress.status.load(), kUpgradeNoResponse);
    EXPECT_TRUE(diag.contains("upgrade state still 1 after 500 ms")) << diag.text();
    const std::vector<int> seen = on.box.codes();
    // Readings are at least 200 ms apart, so at most four fit before the limit ends them.
    ASSERT_GE(seen.size(), 2u);
    // One chunk request plus at most four readings.
    EXPECT_LE(seen.size(), 5u);
    EXPECT_EQ(seen[0], 37);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], 39);
}

// A watcher on another thread follows the transfer: positions only grow, and once the box is
// writing the image the status never returns to uploading.
TEST(FirmwareProgress, WatcherSeesTheTransferMoveForward) {
    // Five full chunks give the position several values to move through: 0, 8192, 16384, 24576 and
    // 32768.
    const Bytes image = counting(5 * 8192);
    ClientOnBox on;
    on.box.then(kAck, 5);
    on.box.then(state(1), 3);
    on.box.then(state(2));
    UpgradeProgress progress;
    // Both flags are atomic because two threads use them. The vector below is not: the watcher
    // alone touches it until it has been joined.
    std::atomic<bool> done{false};
    std::atomic<bool> sawWriting{false};
    std::vector<std::pair<uint32_t, int32_t>> seen;
    std::thread watcher([&] {
        while (!done) {
            // Two separate loads, not one snapshot, so the status may be newer than the position
            // beside it. The checks below therefore judge each value against earlier samples and
            // never as a pair.
            seen.emplace_back(progress.position.load(), progress.status.load());
            // Set after the sample has been stored, so once the box is released a writing sample
            // is certain to be in the list for the final check.
            if (seen.back().second == kUpgradeWriting) sawWriting = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The box's next answer waits while the box is writing until the watcher has seen it, so
    // that seeing the writing state does not depend on how the threads are scheduled.
    on.box.observe([&](const FakeBoxes::Request&) {
        // Chunk requests pass without delay, as the status is not yet writing while they are sent.
        if (progress.status.load() != kUpgradeWriting) return;
        // Bounded to 30000 pauses of at least 1 ms, about half a minute, so that a watcher that
        // misses the state makes the test fail instead of hang.
        for (int i = 0; i < 30000 && !sawWriting; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const bool result = on.client.uploadFirmware(kBox, FirmwareType::Rx, image, {}, progress);
    // The flag must be set before the join, or the watcher would loop forever. No ASSERT may come
    // before the join either: returning early would destroy a running thread object and terminate
    // the program.
    done = true;
    watcher.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(progress.status.load(), kUpgradeSuccess);
    ASSERT_FALSE(seen.empty());
    bool writing = false;
    for (size_t i = 0; i < seen.size(); ++i) {
        const auto [position, status] = seen[i];
        EXPECT_TRUE(status == kUpgradeUploading || status == kUpgradeWriting ||
                    status == kUpgradeSuccess)
            << status;
        // Equal positions are fine, since the watcher may sample the same chunk many times.
        if (i > 0) {
            EXPECT_GE(position, seen[i - 1].first);
        }
        if (writing) {
            EXPECT_NE(status, kUpgradeUploading);
        }
        // Updated after the check, so each sample is judged by those before it. The flag stays set
        // once raised, which forbids uploading for the rest of the list but still allows success.
        writing = writing || status == kUpgradeWriting;
    }
    // Without a writing sample the check on the order of states would have passed without testing
    // anything.
    EXPECT_TRUE(writing);
}

}  // namespace
}  // namespace orbel
