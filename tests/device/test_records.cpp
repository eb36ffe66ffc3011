// The variable-length replies: the transmitter's code-259 record and the pass-through block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "command_fixtures.h"
#include "diag_capture.h"

namespace orbel {
namespace {

// Queues a scripted answer on a fake box, runs one client call and checks the status and value
// that come back, first for the code-259 record, then for block reads; the last group checks the
// request a block send produces. Each group is a case struct, a fixture, one test body and a
// table, so a new situation needs only a new row. The answer must be queued before the call that
// consumes it. The entry size is shared by the reply builder and the expected records.
constexpr size_t kEntry = 128;

// A code-259 reply: status, 4-byte value, announced entry count, then `carried` entries, entry
// k filled with 0x10 + k.
Bytes param259Reply(uint8_t status, uint8_t announced, size_t carried) {
    // The announced count at byte 5 is independent of `carried`, so a row can announce three
    // entries and carry two, which gives 6 + 2 * 128 = 262 bytes.
    Bytes reply = {status, 0xDE, 0xAD, 0xBE, 0xEF, announced};
    // resize fills only the bytes it adds, so earlier entries keep their own fill.
    for (size_t k = 0; k < carried; ++k) reply.resize(reply.size() + kEntry, uint8_t(0x10 + k));
    return reply;
}

// A record holding only the value.
Param259Record valueOnly() {
    // The braces initialise the fields not set below; the test compares whole records with memcmp,
    // so none may stay indeterminate.
    Param259Record r{};
    const uint8_t value[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::memcpy(r.value, value, 4);
    return r;
}

// The record after a successful read of `further` entries beyond the first.
Param259Record delivered(uint32_t further) {
    Param259Record r = valueOnly();
    std::memset(r.firstEntry, 0x10, kEntry);
    // The first entry has its own field, so entries[k] stands for the reply's entry k + 1:
    // delivered(4) fills entries with 0x11 to 0x14 and sets count to 4, not 5.
    for (uint32_t k = 0; k < further; ++k) std::memset(r.entries[k], 0x11 + k, kEntry);
    r.count = further;
    return r;
}

struct Param259Case {
    const char* name;
    FakeBoxes::Answer answer;
    DeviceStatus status;
    std::optional<Param259Record> value;
};

// GoogleTest finds this by argument type and prints the case name in failures instead of raw
// bytes.
void PrintTo(const Param259Case& c, std::ostream* os) { *os << c.name; }

class TxParam259 : public testing::TestWithParam<Param259Case> {};

TEST_P(TxParam259, UnpacksTheRecord) {
    const Param259Case& c = GetParam();
    ClientOnBox on;
    on.box.then(c.answer);
    const Result<Param259Record> result = on.client.txParam259(kBox);
    EXPECT_EQ(result.status, c.status);
    // Ends the test on a mismatch, because the comparison below dereferences result.value.
    ASSERT_EQ(result.value.has_value(), c.value.has_value());
    if (c.value) {
        // The comparison also covers entries beyond count, so those must equal what valueOnly()
        // leaves there.
        EXPECT_EQ(0, std::memcmp(&*result.value, &*c.value, sizeof *c.value));
    }
}

// Nine entries deliver the first plus four further ones and drop the rest, yet the reply must
// still carry all nine: nine announced with five carried is a BadReply. Refused comes in two
// forms, with the value when no entry is announced and without it when the status byte is nonzero.
INSTANTIATE_TEST_SUITE_P(
    Commands, TxParam259,
    testing::Values(
        Param259Case{"NineEntriesKeepFive", FakeBoxes::reply(param259Reply(0, 9, 9)),
                     DeviceStatus::Ok, delivered(4)},
        Param259Case{"OneEntryCountsZero", FakeBoxes::reply(param259Reply(0, 1, 1)),
                     DeviceStatus::Ok, delivered(0)},
        Param259Case{"ThreeEntries", FakeBoxes::reply(param259Reply(0, 3, 3)), DeviceStatus::Ok,
                     delivered(2)},
        Param259Case{"NoEntryFailsWithTheValue", FakeBoxes::reply(param259Reply(0, 0, 0)),
                     DeviceStatus::Refused, valueOnly()},
        Param259Case{"NonzeroStatus", FakeBoxes::reply(param259Reply(1, 1, 1)),
                     DeviceStatus::Refused, std::nullopt},
        Param259Case{"AnnouncesMoreThanItCarries", FakeBoxes::reply(param259Reply(0, 3, 2)),
                     DeviceStatus::BadReply, std::nullopt},
        Param259Case{"NineAnnouncedFiveCarried", FakeBoxes::reply(param259Reply(0, 9, 5)),
                     DeviceStatus::BadReply, std::nullopt},
        Param259Case{"ShorterThanTheCount", FakeBoxes::reply({0, 1, 2, 3, 4}),
                     DeviceStatus::BadReply, std::nullopt},
        Param259Case{"NoPayload", FakeBoxes::noPayload(), DeviceStatus::NoValue, std::nullopt},
        Param259Case{"Silent", FakeBoxes::silent(), DeviceStatus::NoReply, std::nullopt}),
    [](const testing::TestParamInfo<Param259Case>& param) {
        return std::string(param.param.name);
    });

// Block reads: what the caller is handed.
struct BlockReadCase {
    const char* name;
    FakeBoxes::Answer answer;
    DeviceStatus status;
    // An empty Bytes is a delivered block of length zero; nullopt means nothing was delivered.
    std::optional<Bytes> block;
};

void PrintTo(const BlockReadCase& c, std::ostream* os) { *os << c.name; }

class BlockRead : public testing::TestWithParam<BlockReadCase> {};

TEST_P(BlockRead, HandsOverTheBlock) {
    const BlockReadCase& c = GetParam();
    ClientOnBox on;
    on.box.then(c.answer);
    const Result<Bytes> result = on.client.block(kBox);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.value, c.block);
}

// The block follows a 4-byte length, high byte first. The length 0xFFFFFFFF guards the bounds
// check: adding the 4 header bytes in 32 bits would wrap to 3 and seem to fit the 5-byte reply.
INSTANTIATE_TEST_SUITE_P(
    Commands, BlockRead,
    testing::Values(
        BlockReadCase{"Whole", FakeBoxes::reply({0, 0, 0, 3, 'a', 'b', 'c'}), DeviceStatus::Ok,
                      Bytes{'a', 'b', 'c'}},
        BlockReadCase{"TrailingBytesIgnored", FakeBoxes::reply({0, 0, 0, 2, 'a', 'b', 'c'}),
                      DeviceStatus::Ok, Bytes{'a', 'b'}},
        BlockReadCase{"EmptyBlock", FakeBoxes::reply({0, 0, 0, 0}), DeviceStatus::Ok, Bytes{}},
        BlockReadCase{"Silent", FakeBoxes::silent(), DeviceStatus::NoReply, std::nullopt},
        BlockReadCase{"AnnouncesMoreThanFollows", FakeBoxes::reply({0, 0, 0, 4, 'a', 'b', 'c'}),
                      DeviceStatus::BadReply, std::nullopt},
        BlockReadCase{"AnnouncesFourGigabytes", FakeBoxes::reply({0xFF, 0xFF, 0xFF, 0xFF, 'a'}),
                      DeviceStatus::BadReply, std::nullopt},
        BlockReadCase{"ShorterThanTheLength", FakeBoxes::reply({0, 0, 0}), DeviceStatus::BadReply,
                      std::nullopt},
        BlockReadCase{"NoPayload", FakeBoxes::noPayload(), DeviceStatus::NoValue, std::nullopt}),
    [](const testing::TestParamInfo<BlockReadCase>& param) {
        return std::string(param.param.name);
    });

// Block sends: what leaves the console for a block of a given size.
struct BlockSendCase {
    const char* name;
    size_t length;
    DeviceStatus status;
    // Kept apart from status because an empty block reports Ok although nothing goes out.
    bool sent;
};

void PrintTo(const BlockSendCase& c, std::ostream* os) { *os << c.name; }

class BlockSend : public testing::TestWithParam<BlockSendCase> {};

TEST_P(BlockSend, SendsOnlyWhatFitsInOneRequest) {
    const BlockSendCase& c = GetParam();
    // Must stay longer than the largest length in the table, or the span below would run past its
    // end.
    const Bytes block = counting(9000);
    ClientOnBox on;
    DiagCapture diag(on.log);
    on.box.then(FakeBoxes::reply({0}));
    EXPECT_EQ(on.client.setBlock(kBox, std::span(block.data(), c.length)).status, c.status);
    // Checked in both directions: an oversized block must log the refusal, and the other cases,
    // the empty one included, must not.
    EXPECT_EQ(diag.contains("refused"), c.status == DeviceStatus::NotSent) << diag.text();
    ASSERT_EQ(on.box.requests().size(), c.sent ? 1u : 0u);
    if (!c.sent) return;
    const Bytes payload = on.box.requests()[0].payload;
    ASSERT_EQ(payload.size(), c.length + 4);
    // The two high bytes can be fixed at 0 only while lengths stay below 65536; 8975 is 0x230F and
    // gives 00 00 23 0F.
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 4),
              (Bytes{0, 0, uint8_t(c.length >> 8), uint8_t(c.length)}));
    EXPECT_TRUE(std::equal(payload.begin() + 4, payload.end(), block.begin()));
}

// The limit counts the length field: 8975 bytes make a payload of 8979, and one byte more is
// turned down before any request leaves.
INSTANTIATE_TEST_SUITE_P(Commands, BlockSend,
                         testing::Values(BlockSendCase{"Largest", 8975, DeviceStatus::Ok, true},
                                         BlockSendCase{"OneByte", 1, DeviceStatus::Ok, true},
                                         BlockSendCase{"OneTooMany", 8976, DeviceStatus::NotSent,
                                                       false},
                                         BlockSendCase{"Empty", 0, DeviceStatus::Ok, false}),
                         [](const testing::TestParamInfo<BlockSendCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace orbel
