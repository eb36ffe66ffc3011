// The variable-length replies: the transmitter's code-259 record and the pass-through block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "command_fixtures.h"
#include "device/rx_commands.h"
#include "device/tx_commands.h"
#include "diag_capture.h"

namespace {

constexpr size_t kEntry = 128;

// A code-259 reply: status, 4-byte value, announced entry count, then `carried` entries, entry
// k filled with 0x10 + k.
Bytes param259Reply(uint8_t status, uint8_t announced, size_t carried) {
    Bytes reply = {status, 0xDE, 0xAD, 0xBE, 0xEF, announced};
    for (size_t k = 0; k < carried; ++k) reply.resize(reply.size() + kEntry, uint8_t(0x10 + k));
    return reply;
}

Param259Record filledRecord() {
    Param259Record record;
    std::memset(&record, 0xA5, sizeof record);
    return record;
}

void expectValue(Param259Record& r) {
    const uint8_t value[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::memcpy(r.value, value, 4);
}

// The record after a successful read of `further` entries beyond the first.
std::function<void(Param259Record&)> delivered(uint32_t further) {
    return [further](Param259Record& r) {
        expectValue(r);
        std::memset(r.firstEntry, 0x10, kEntry);
        for (uint32_t k = 0; k < further; ++k) std::memset(r.entries[k], 0x11 + k, kEntry);
        r.count = further;
    };
}

struct Param259Case {
    const char* name;
    ScriptedBox::Answer answer;
    int result;
    std::function<void(Param259Record&)> change;  // from the filled record to the expected one
};

void PrintTo(const Param259Case& c, std::ostream* os) { *os << c.name; }

class TxParam259 : public testing::TestWithParam<Param259Case> {};

TEST_P(TxParam259, UnpacksTheRecord) {
    const Param259Case& c = GetParam();
    DiagCapture quiet;
    ScriptedBox box;
    box.then(c.answer);
    Param259Record record = filledRecord();
    EXPECT_EQ(IptvTxTcpGetParam259(kBox, &record), c.result);
    Param259Record expected = filledRecord();
    if (c.change) c.change(expected);
    EXPECT_EQ(0, std::memcmp(&record, &expected, sizeof record));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TxParam259,
    testing::Values(
        Param259Case{"NineEntriesKeepFive", ScriptedBox::reply(param259Reply(0, 9, 9)), 0,
                     delivered(4)},
        Param259Case{"OneEntryCountsZero", ScriptedBox::reply(param259Reply(0, 1, 1)), 0,
                     delivered(0)},
        Param259Case{"ThreeEntries", ScriptedBox::reply(param259Reply(0, 3, 3)), 0, delivered(2)},
        Param259Case{"NoEntryWritesOnlyTheValue", ScriptedBox::reply(param259Reply(0, 0, 0)), -1,
                     expectValue},
        Param259Case{"NonzeroStatus", ScriptedBox::reply(param259Reply(1, 1, 1)), -1, nullptr},
        Param259Case{"AnnouncesMoreThanItCarries", ScriptedBox::reply(param259Reply(0, 3, 2)), -1,
                     nullptr},
        Param259Case{"NineAnnouncedFiveCarried", ScriptedBox::reply(param259Reply(0, 9, 5)), -1,
                     nullptr},
        Param259Case{"ShorterThanTheCount", ScriptedBox::reply({0, 1, 2, 3, 4}), -1, nullptr},
        Param259Case{"NoPayload", ScriptedBox::noPayload(), 0, nullptr},
        Param259Case{"Silent", ScriptedBox::silent(), -1, nullptr}),
    [](const testing::TestParamInfo<Param259Case>& info) { return std::string(info.param.name); });

// Block reads: what the caller holds afterwards.
struct BlobReadCase {
    const char* name;
    ScriptedBox::Answer answer;
    int result;
    bool untouched;  // the caller's buffer and length are as they were
    Bytes block;     // otherwise: the block handed over (empty: a null buffer)
};

void PrintTo(const BlobReadCase& c, std::ostream* os) { *os << c.name; }

class BlobRead : public testing::TestWithParam<BlobReadCase> {};

TEST_P(BlobRead, HandsOverTheBlock) {
    const BlobReadCase& c = GetParam();
    for (auto read : {IptvTxTcpGetBlob, IptvRxTcpGetBlob}) {
        DiagCapture quiet;
        ScriptedBox box;
        box.then(c.answer);
        uint8_t marker = 0;
        uint8_t* buffer = &marker;
        int length = 77;
        EXPECT_EQ(read(kBox, &buffer, &length), c.result);
        if (c.untouched) {
            EXPECT_EQ(buffer, &marker);
            EXPECT_EQ(length, 77);
        } else if (c.block.empty()) {
            EXPECT_EQ(buffer, nullptr);
            EXPECT_EQ(length, 0);
        } else {
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(Bytes(buffer, buffer + length), c.block);
            IptvFree(buffer);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BlobRead,
    testing::Values(
        BlobReadCase{
            "Whole", ScriptedBox::reply({0, 0, 0, 3, 'a', 'b', 'c'}), 0, false, {'a', 'b', 'c'}},
        BlobReadCase{"TrailingBytesIgnored",
                     ScriptedBox::reply({0, 0, 0, 2, 'a', 'b', 'c'}),
                     0,
                     false,
                     {'a', 'b'}},
        BlobReadCase{"EmptyBlockIsNull", ScriptedBox::reply({0, 0, 0, 0}), 0, false, {}},
        BlobReadCase{"SilentBoxClears", ScriptedBox::silent(), -1, false, {}},
        BlobReadCase{"AnnouncesMoreThanFollows",
                     ScriptedBox::reply({0, 0, 0, 4, 'a', 'b', 'c'}),
                     -1,
                     true,
                     {}},
        BlobReadCase{"AnnouncesFourGigabytes",
                     ScriptedBox::reply({0xFF, 0xFF, 0xFF, 0xFF, 'a'}),
                     -1,
                     true,
                     {}},
        BlobReadCase{"ShorterThanTheLength", ScriptedBox::reply({0, 0, 0}), -1, true, {}},
        BlobReadCase{"NoPayload", ScriptedBox::noPayload(), 0, true, {}}),
    [](const testing::TestParamInfo<BlobReadCase>& info) { return std::string(info.param.name); });

// Block sends: what leaves the console for a block of a given size.
struct BlobSendCase {
    const char* name;
    int length;
    bool nullBytes;
    int result;
    bool sent;
};

void PrintTo(const BlobSendCase& c, std::ostream* os) { *os << c.name; }

class BlobSend : public testing::TestWithParam<BlobSendCase> {};

TEST_P(BlobSend, SendsOnlyWhatFitsInOneRequest) {
    const BlobSendCase& c = GetParam();
    const Bytes block = counting(9000);
    for (auto send : {IptvTxTcpSetBlob, IptvRxTcpSetBlob}) {
        DiagCapture diag;
        ScriptedBox box;
        box.then(ScriptedBox::reply({0}));
        EXPECT_EQ(send(kBox, c.nullBytes ? nullptr : block.data(), c.length), c.result);
        EXPECT_EQ(diag.contains("refused"), c.result == -1) << diag.text();
        ASSERT_EQ(box.requests().size(), c.sent ? 1u : 0u);
        if (!c.sent) continue;
        const Bytes& payload = box.requests()[0].payload;
        ASSERT_EQ(payload.size(), static_cast<size_t>(c.length) + 4);
        EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 4),
                  (Bytes{0, 0, uint8_t(c.length >> 8), uint8_t(c.length)}));
        EXPECT_TRUE(std::equal(payload.begin() + 4, payload.end(), block.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, BlobSend,
                         testing::Values(BlobSendCase{"Largest", 8975, false, 0, true},
                                         BlobSendCase{"OneByte", 1, false, 0, true},
                                         BlobSendCase{"OneTooMany", 8976, false, -1, false},
                                         BlobSendCase{"Negative", -1, false, -1, false},
                                         BlobSendCase{"Empty", 0, false, 0, false},
                                         BlobSendCase{"Null", 5, true, 0, false}),
                         [](const testing::TestParamInfo<BlobSendCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
