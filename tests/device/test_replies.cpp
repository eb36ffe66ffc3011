// How every reader decodes its reply, and that a reply shorter than its layout, a silent box
// or a reply with an empty payload never delivers a value.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <type_traits>

#include "command_fixtures.h"
#include "diag_capture.h"

namespace orbel {
namespace {

// Runs the client's readers against scripted replies and compares what they deliver as text. The
// readers return different types, so reader() wraps each call in one function type and turns its
// result into a Reading through show() and hex(), which lets a single table hold them all. Both
// parameterised tests walk that table: one feeds the exact reply and a longer one, the other feeds
// silence, an empty payload and each shorter prefix. A last test covers the status byte of the
// address readers.
std::string hex(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}
std::string hex(const Bytes& bytes) { return hex(bytes.data(), bytes.size()); }

// A delivered value as comparable text: numbers in decimal, everything else as hex bytes.
template <typename T>
std::string show(const T& value) {
    // Only the chosen branch is compiled for a given T, so types that std::to_string cannot take
    // do no harm here. A uint8_t is promoted to int and prints as a number, not as a character.
    if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else if constexpr (std::is_same_v<T, std::array<int, 2>>) {
        // Printed as numbers because the raw bytes of an int depend on the platform's size and
        // byte order.
        return std::to_string(value[0]) + "," + std::to_string(value[1]);
    } else if constexpr (std::is_same_v<T, Bytes>) {
        // Must come before the fallback, which would show the container object itself rather than
        // the bytes it holds.
        return hex(value);
    } else {
        // Reads the object's own memory, so it suits only types laid out as plain bytes; padding
        // or wider integers would make the text depend on the platform.
        return hex(reinterpret_cast<const uint8_t*>(&value), sizeof value);
    }
}

// What a reader ended with: its status and, when it delivered one, its value as text.
struct Reading {
    DeviceStatus status;
    std::optional<std::string> shown;
};
using Reader = std::function<Reading(DeviceClient&)>;

template <typename Op>
Reader reader(Op op) {
    // The operation is copied into the closure so that the Reader can outlive this call, as the
    // ones stored in the table do.
    return [op](DeviceClient& client) {
        const auto result = op(client);
        Reading reading{result.status, std::nullopt};
        // Filled whenever a value is present, whatever the status says, so a value delivered along
        // with a failure shows up in the tests.
        if (result.value) reading.shown = show(*result.value);
        return reading;
    };
}

struct ReplyCase {
    const char* name;
    Reader read;
    // Its size also bounds the prefix loop below: with a surplus byte here, one prefix would still
    // be a complete reply and the BadReply check would fail.
    Bytes reply;  // exactly the reader's layout
    std::string shown;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

const Bytes kConfigReply = {0x00, 0xC0, 0xA8, 0x01, 0x32, 0xFF, 0xFF,
                            0xFF, 0x00, 0xC0, 0xA8, 0x01, 0x01};
// Exactly 32 characters, so the name fills its field and leaves no room for a terminator.
const Bytes kName32 = field("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);

const std::vector<ReplyCase>& replyCases() {
    // Numbers arrive high byte first, mostly after a leading byte: {0xFF, 0x12, 0x34} reads as
    // 0x1234 = 4660 and {0x00, 0x00, 0x00, 0x25, 0x80} as 0x2580 = 9600. The 0xFF, 0x07, 0x99 and
    // 0x01 in first place show that those readers skip that byte without judging it. Streaming
    // mode, OSD mode, the transmitter address and the upgrade state start at byte 0 instead, and
    // any nonzero streaming mode is meant to read as 1, as 0x05 does.
    static const std::vector<ReplyCase> cases = {
        {"Name", reader([](DeviceClient& c) { return c.name(kMac); }), kName32, hex(kName32)},
        {"GroupId",
         reader([](DeviceClient& c) { return c.groupId(kMac); }),
         {0xFF, 0x12, 0x34},
         "4660"},
        {"DeviceId", reader([](DeviceClient& c) { return c.deviceId(kMac); }), {0x07, 0xC8}, "200"},
        {"DirectName", reader([](DeviceClient& c) { return c.name(kBox); }), field("Bob", 32),
         hex(field("Bob", 32))},
        {"DirectGroupId",
         reader([](DeviceClient& c) { return c.groupId(kBox); }),
         {0x00, 0x00, 0x05},
         "5"},
        {"DirectDeviceId",
         reader([](DeviceClient& c) { return c.deviceId(kBox); }),
         {0x00, 0xFF},
         "255"},
        {"IpConfig", reader([](DeviceClient& c) { return c.ipConfig(kMac); }), kConfigReply,
         hex(Bytes(kConfigReply.begin() + 1, kConfigReply.end()))},
        {"DhcpTwo", reader([](DeviceClient& c) { return c.dhcp(kMac); }), {0x00, 0x02}, "2"},
        {"DirectIpConfig", reader([](DeviceClient& c) { return c.ipConfig(kBox); }), kConfigReply,
         hex(Bytes(kConfigReply.begin() + 1, kConfigReply.end()))},
        {"DirectDhcp", reader([](DeviceClient& c) { return c.dhcp(kBox); }), {0x00, 0x01}, "1"},
        {"MacSkipsByte0",
         reader([](DeviceClient& c) { return c.mac(kBox); }),
         {0x99, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E},
         "001A2B3C4D5E"},
        {"BaudRate",
         reader([](DeviceClient& c) { return c.baudRate(kBox); }),
         {0x00, 0x00, 0x00, 0x25, 0x80},
         "9600"},
        {"StreamingModeNonzeroIsMulticast",
         reader([](DeviceClient& c) { return c.streamingMode(kBox); }),
         {0x05},
         "1"},
        {"StreamingModeUnicast",
         reader([](DeviceClient& c) { return c.streamingMode(kBox); }),
         {0x00},
         "0"},
        {"LinkStatus",
         reader([](DeviceClient& c) { return c.linkStatus(kBox); }),
         {0x00, 0x02},
         "2"},
        {"HdcpStatus",
         reader([](DeviceClient& c) { return c.hdcpStatus(kBox); }),
         {0x01, 0x00},
         "0"},
        {"VideoLock", reader([](DeviceClient& c) { return c.videoLock(kBox); }), {0x00, 0x01}, "1"},
        {"Param41", reader([](DeviceClient& c) { return c.param41(kBox); }), counting(12),
         hex(counting(12))},
        {"Param45", reader([](DeviceClient& c) { return c.param45(kBox); }), counting(16),
         hex(counting(16))},
        {"TxVideoBitrate",
         reader([](DeviceClient& c) { return c.videoBitrate(kBox, 2); }),
         {0x00, 0x03, 0xE8},
         "1000"},
        {"TxOutputPath",
         reader([](DeviceClient& c) { return c.outputPath(kBox); }),
         {0x00, 0x03},
         "3"},
        {"TxDownscale",
         reader([](DeviceClient& c) { return c.downscale(kBox); }),
         {0x00, 0x02, 0x01},
         "2,1"},
        {"TxVersions", reader([](DeviceClient& c) { return c.versions(kBox, BoxKind::Tx); }),
         concat(field("TX-1.2.3", 32), kName32), hex(concat(field("TX-1.2.3", 32), kName32))},
        {"RxScreenMode",
         reader([](DeviceClient& c) { return c.screenMode(kBox); }),
         {0x00, 0x03},
         "3"},
        {"RxOsdModeFromByte0",
         reader([](DeviceClient& c) { return c.osdMode(kBox); }),
         {0x02},
         "2"},
        {"RxTxAddress",
         reader([](DeviceClient& c) { return c.txAddress(kBox); }),
         {192, 168, 1, 10},
         "C0A8010A"},
        {"RxParam259",
         reader([](DeviceClient& c) { return c.rxParam259(kBox); }),
         {0x00, 0x7F},
         "127"},
        {"RxVersion", reader([](DeviceClient& c) { return c.versions(kBox, BoxKind::Rx); }),
         kName32, hex(kName32)},
        {"UpgradeStatus",
         reader([](DeviceClient& c) { return c.upgradeStatus(kBox); }),
         {0x01},
         "1"},
    };
    return cases;
}

// Runs a reader against one scripted answer.
Reading run(const Reader& read, const FakeBoxes::Answer& answer) {
    // A fresh client and box for each run keep one answer from affecting the next; the Reading
    // owns its text and so survives them.
    ClientOnBox on;
    on.box.then(answer);
    return read(on.client);
}

class ReplyDecoding : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyDecoding, DeliversTheValue) {
    const ReplyCase& c = GetParam();
    const Reading exact = run(c.read, FakeBoxes::reply(c.reply));
    EXPECT_EQ(exact.status, DeviceStatus::Ok);
    EXPECT_EQ(exact.shown, c.shown);
    // Bytes beyond the layout are not looked at.
    const Reading longer = run(c.read, FakeBoxes::reply(concat(c.reply, {0xEE})));
    EXPECT_EQ(longer.status, DeviceStatus::Ok);
    EXPECT_EQ(longer.shown, c.shown);
}

TEST_P(ReplyDecoding, DeliversNothingUnlessTheWholeLayoutArrived) {
    const ReplyCase& c = GetParam();
    const Reading silent = run(c.read, FakeBoxes::silent());
    EXPECT_EQ(silent.status, DeviceStatus::NoReply);
    EXPECT_EQ(silent.shown, std::nullopt);
    // An answer with the paired code and an empty payload has no value to deliver: the box
    // answered, but not what a reader needs.
    ClientOnBox empty;
    // run() keeps its log to itself, so this part builds its own client and attaches the capture
    // before the read.
    DiagCapture emptyDiag(empty.log);
    empty.box.then(FakeBoxes::noPayload());
    const Reading bare = c.read(empty.client);
    EXPECT_EQ(bare.status, DeviceStatus::NoValue);
    EXPECT_STREQ(statusText(bare.status), "the box answered without a value");
    EXPECT_EQ(bare.shown, std::nullopt);
    // An empty payload must stay distinct in the log from a truncated one, which is reported as
    // too short.
    EXPECT_FALSE(emptyDiag.contains("too short")) << emptyDiag.text();
    // A payload that is there but shorter than the layout is a reply that cannot be used.
    for (size_t n = 1; n < c.reply.size(); ++n) {
        const Bytes prefix(c.reply.begin(), c.reply.begin() + static_cast<long>(n));
        ClientOnBox on;
        // A new capture for each length, so a message from an earlier pass cannot satisfy the
        // check below.
        DiagCapture diag(on.log);
        on.box.then(FakeBoxes::reply(prefix));
        const Reading shorter = c.read(on.client);
        EXPECT_EQ(shorter.status, DeviceStatus::BadReply) << n << " bytes";
        EXPECT_EQ(shorter.shown, std::nullopt) << n << " bytes";
        // The colon before the number keeps 1 from matching a message about 11 bytes.
        EXPECT_TRUE(diag.contains("too short: " + std::to_string(n) + " bytes")) << diag.text();
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, ReplyDecoding, testing::ValuesIn(replyCases()),
                         [](const testing::TestParamInfo<ReplyCase>& param) {
                             // GoogleTest needs these names to be unique within the suite and made
                             // of letters, digits and underscores.
                             return std::string(param.param.name);
                         });

// The address readers refuse a reply whose status byte is not 0, and deliver nothing.
TEST(ReplyStatus, NonzeroStatusFailsTheAddressReaders) {
    Bytes refused = kConfigReply;
    // Only the status byte changes, so the rest is still a configuration that would decode and the
    // refusal can come from nothing else.
    refused[0] = 1;
    for (const BoxAddress& box : {BoxAddress{kMac}, BoxAddress{kBox}}) {
        // The lambda holds box by reference, which is fine because the reader runs and is dropped
        // before the loop moves on.
        const Reading reading = run(reader([&box](DeviceClient& c) { return c.ipConfig(box); }),
                                    FakeBoxes::reply(refused));
        EXPECT_EQ(reading.status, DeviceStatus::Refused);
        EXPECT_EQ(reading.shown, std::nullopt);
    }
}

}  // namespace
}  // namespace orbel
