// The bytes every operation puts on the wire: code, form, target and payload. The operations
// whose bytes are the same for both kinds of box exist once, so one row covers both kinds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

#include "command_fixtures.h"
#include "device/command_table.h"
#include "net/transport.h"

namespace orbel {
namespace {

// Checks each tabled operation against the request it should hand to the exchange layer. The rows
// of requestCases() drive the RequestBytes tests, which look at the request itself, at how
// failures are reported and at the resend plan; setterCases() filters the same rows for the
// acknowledgement test. Results of different types are reduced to an Outcome so that one function
// type fits every row. Two free-standing tests cover the time limit for a silent box and the
// status texts.
const Bytes kZero = {0x00};
// 32 characters, the full width of a name field, to pair with the short "Bob" rows.
const std::string kName32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
const IpConfig kConfig = {{192, 168, 1, 50}, {255, 255, 255, 0}, {192, 168, 1, 1}};
// The three addresses of kConfig in order, without separators; 0x32 is 50. The two constants have
// to change together.
const Bytes kConfigBytes = {0xC0, 0xA8, 0x01, 0x32, 0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x01, 0x01};
const Mac kNewMac{{0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}};

// setName takes a fixed 32-byte array, so the text is laid out in its field before the client sees
// it.
std::array<uint8_t, 32> nameOf(const std::string& text) { return arrayOf<32>(field(text, 32)); }
// Sixteen consecutive values from 0x10, so a dropped or swapped byte changes the payload.
std::array<uint8_t, 16> pass16() { return arrayOf<16>(counting(16, 0x10)); }

using Op = std::function<Outcome(DeviceClient&)>;

// One operation and the request it must send.
struct RequestCase {
    const char* name;
    Op op;
    // The request code; the reply is expected under code + 1. A code alone does not name an
    // operation: 257 sets the bitrate on a transmitter and the screen mode on a receiver.
    int code;
    // True for the forms addressed by MAC, which go by UDP to the broadcast target with the MAC in
    // the payload; false for those sent by TCP to the box's own address.
    bool broadcast;
    Bytes payload;
    // Decides three things: whether an empty payload counts as success, how long the gap between
    // sends must be, and whether the row also runs in SetterAcknowledgement.
    bool setter;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

// Readers are written with `-> Outcome` so that their typed result is converted and the value
// dropped, which lets them share the Op type with the setters. Operations by IP that have no
// argument still send one zero byte, kZero, while their MAC counterparts send withMac({}). A new
// operation needs a row here to be covered by the tests below.
const std::vector<RequestCase>& requestCases() {
    // Oversized arguments are cut to the field's low bits: group 0x12345 goes out as 23 45, device
    // id 300 (0x12C) as 44, OSD mode 0x101 as 01. Switches send 1 only for the argument 1, so DHCP
    // 2, streaming mode 5 and screen mode 3 all go out as 0. Wider numbers go high byte first:
    // 115200 is 00 01 C2 00, and the bitrate 8000 is 1F 40 behind its resolution byte.
    static const std::vector<RequestCase> cases = {
        // Identity by MAC.
        {"SetName32", [](DeviceClient& c) { return c.setName(kMac, nameOf(kName32)); }, 84, true,
         withMac(field(kName32, 32)), true},
        {"SetNameShort", [](DeviceClient& c) { return c.setName(kMac, nameOf("Bob")); }, 84, true,
         withMac(field("Bob", 32)), true},
        {"Name", [](DeviceClient& c) -> Outcome { return c.name(kMac); }, 86, true, withMac({}),
         false},
        {"SetGroupId", [](DeviceClient& c) { return c.setGroupId(kMac, 4660); }, 80, true,
         withMac({0x12, 0x34}), true},
        {"SetGroupIdLow16", [](DeviceClient& c) { return c.setGroupId(kMac, 0x12345); }, 80, true,
         withMac({0x23, 0x45}), true},
        {"GroupId", [](DeviceClient& c) -> Outcome { return c.groupId(kMac); }, 82, true,
         withMac({}), false},
        {"SetDeviceId", [](DeviceClient& c) { return c.setDeviceId(kMac, 300); }, 88, true,
         withMac({44}), true},
        {"DeviceId", [](DeviceClient& c) -> Outcome { return c.deviceId(kMac); }, 90, true,
         withMac({}), false},
        // Identity by IP.
        {"DirectSetName", [](DeviceClient& c) { return c.setName(kBox, nameOf("Bob")); }, 29, false,
         field("Bob", 32), true},
        {"DirectName", [](DeviceClient& c) -> Outcome { return c.name(kBox); }, 31, false, kZero,
         false},
        {"DirectSetGroupId",
         [](DeviceClient& c) { return c.setGroupId(kBox, 4660); },
         5,
         false,
         {0x12, 0x34},
         true},
        {"DirectGroupId", [](DeviceClient& c) -> Outcome { return c.groupId(kBox); }, 19, false,
         kZero, false},
        {"DirectSetDeviceId",
         [](DeviceClient& c) { return c.setDeviceId(kBox, 300); },
         51,
         false,
         {44},
         true},
        {"DirectDeviceId", [](DeviceClient& c) -> Outcome { return c.deviceId(kBox); }, 53, false,
         kZero, false},
        // Network configuration by MAC.
        {"SetIpConfig", [](DeviceClient& c) { return c.setIpConfig(kMac, kConfig); }, 92, true,
         withMac(kConfigBytes), true},
        {"IpConfig", [](DeviceClient& c) -> Outcome { return c.ipConfig(kMac); }, 94, true,
         withMac({}), false},
        {"Dhcp", [](DeviceClient& c) -> Outcome { return c.dhcp(kMac); }, 96, true, withMac({}),
         false},
        {"SetDhcpOn", [](DeviceClient& c) { return c.setDhcp(kMac, 1); }, 98, true, withMac({1}),
         true},
        {"SetDhcpTwoIsOff", [](DeviceClient& c) { return c.setDhcp(kMac, 2); }, 98, true,
         withMac({0}), true},
        // Network configuration by IP.
        {"DirectSetDhcp", [](DeviceClient& c) { return c.setDhcp(kBox, 1); }, 1, false, {1}, true},
        {"DirectSetDhcpTwoIsOff",
         [](DeviceClient& c) { return c.setDhcp(kBox, 2); },
         1,
         false,
         {0},
         true},
        {"DirectSetIpConfig", [](DeviceClient& c) { return c.setIpConfig(kBox, kConfig); }, 3,
         false, kConfigBytes, true},
        {"SetMac", [](DeviceClient& c) { return c.setMac(kBox, kNewMac); }, 9, false,
         Bytes(kNewMac.bytes.begin(), kNewMac.bytes.end()), true},
        {"DirectDhcp", [](DeviceClient& c) -> Outcome { return c.dhcp(kBox); }, 21, false, kZero,
         false},
        {"DirectIpConfig", [](DeviceClient& c) -> Outcome { return c.ipConfig(kBox); }, 25, false,
         kZero, false},
        {"Mac", [](DeviceClient& c) -> Outcome { return c.mac(kBox); }, 27, false, kZero, false},
        // Configuration, status, pass-through.
        {"SetBaudRate",
         [](DeviceClient& c) { return c.setBaudRate(kBox, 115200); },
         7,
         false,
         {0x00, 0x01, 0xC2, 0x00},
         true},
        {"BaudRate", [](DeviceClient& c) -> Outcome { return c.baudRate(kBox); }, 23, false, kZero,
         false},
        {"SetStreamingModeMulticast",
         [](DeviceClient& c) { return c.setStreamingMode(kBox, 1); },
         47,
         false,
         {1},
         true},
        {"SetStreamingModeFiveIsUnicast",
         [](DeviceClient& c) { return c.setStreamingMode(kBox, 5); },
         47,
         false,
         {0},
         true},
        {"StreamingMode", [](DeviceClient& c) -> Outcome { return c.streamingMode(kBox); }, 49,
         false, kZero, false},
        {"LinkStatus", [](DeviceClient& c) -> Outcome { return c.linkStatus(kBox); }, 13, false,
         kZero, false},
        {"HdcpStatus", [](DeviceClient& c) -> Outcome { return c.hdcpStatus(kBox); }, 15, false,
         kZero, false},
        {"VideoLock", [](DeviceClient& c) -> Outcome { return c.videoLock(kBox); }, 17, false,
         kZero, false},
        {"SetParam11", [](DeviceClient& c) { return c.setParam11(kBox, pass16()); }, 11, false,
         counting(16, 0x10), true},
        {"Param41", [](DeviceClient& c) -> Outcome { return c.param41(kBox); }, 41, false, kZero,
         false},
        {"SetParam43", [](DeviceClient& c) { return c.setParam43(kBox, pass16()); }, 43, false,
         counting(16, 0x10), true},
        {"Param45", [](DeviceClient& c) -> Outcome { return c.param45(kBox); }, 45, false, kZero,
         false},
        {"SetBlock",
         [](DeviceClient& c) {
             // Held in a named local so that the bytes live until setBlock returns; the payload
             // puts their count, 0 0 0 3, in front.
             const Bytes bytes = counting(3, 0x10);
             return c.setBlock(kBox, bytes);
         },
         498,
         false,
         {0, 0, 0, 3, 0x10, 0x11, 0x12},
         true},
        {"Block", [](DeviceClient& c) -> Outcome { return c.block(kBox); }, 500, false, kZero,
         false},
        // Transmitter video.
        {"TxSetVideoBitrateHd",
         [](DeviceClient& c) { return c.setVideoBitrate(kBox, kResolutionHd, 8000); },
         257,
         false,
         {0x01, 0x1F, 0x40},
         true},
        {"TxVideoBitrateSd",
         [](DeviceClient& c) -> Outcome { return c.videoBitrate(kBox, kResolutionSd); },
         265,
         false,
         {0x02},
         false},
        {"TxSetOutputPath",
         [](DeviceClient& c) { return c.setOutputPath(kBox, 3); },
         261,
         false,
         {0x03},
         true},
        {"TxOutputPath", [](DeviceClient& c) -> Outcome { return c.outputPath(kBox); }, 267, false,
         kZero, false},
        {"TxSetDownscaleHdToSd",
         [](DeviceClient& c) { return c.setDownscale(kBox, 1, 2); },
         263,
         false,
         {0x01, 0x02},
         true},
        {"TxSetDownscaleFullHd",
         [](DeviceClient& c) { return c.setDownscale(kBox, 0, 0); },
         263,
         false,
         {0x00, 0x00},
         true},
        {"TxDownscale", [](DeviceClient& c) -> Outcome { return c.downscale(kBox); }, 269, false,
         kZero, false},
        {"TxParam259", [](DeviceClient& c) -> Outcome { return c.txParam259(kBox); }, 259, false,
         kZero, false},
        {"TxVersions", [](DeviceClient& c) -> Outcome { return c.versions(kBox, BoxKind::Tx); },
         271, false, kZero, false},
        // Receiver display.
        {"RxSetScreenModeOn",
         [](DeviceClient& c) { return c.setScreenMode(kBox, 1); },
         257,
         false,
         {0x01},
         true},
        {"RxSetScreenModeThreeIsOff",
         [](DeviceClient& c) { return c.setScreenMode(kBox, 3); },
         257,
         false,
         {0x00},
         true},
        {"RxParam259", [](DeviceClient& c) -> Outcome { return c.rxParam259(kBox); }, 259, false,
         kZero, false},
        {"RxScreenMode", [](DeviceClient& c) -> Outcome { return c.screenMode(kBox); }, 261, false,
         kZero, false},
        {"RxTxAddress", [](DeviceClient& c) -> Outcome { return c.txAddress(kBox); }, 263, false,
         kZero, false},
        {"RxSetOsdMode",
         [](DeviceClient& c) { return c.setOsdMode(kBox, 2); },
         265,
         false,
         {0x02},
         true},
        {"RxSetOsdModeLow8",
         [](DeviceClient& c) { return c.setOsdMode(kBox, 0x101); },
         265,
         false,
         {0x01},
         true},
        {"RxOsdMode", [](DeviceClient& c) -> Outcome { return c.osdMode(kBox); }, 267, false, kZero,
         false},
        {"RxVersion", [](DeviceClient& c) -> Outcome { return c.versions(kBox, BoxKind::Rx); }, 269,
         false, kZero, false},
        // Maintenance and upgrade state.
        {"DirectReboot", [](DeviceClient& c) { return c.reboot(kBox); }, 240, false, kZero, true},
        {"Reboot", [](DeviceClient& c) { return c.reboot(kMac); }, 100, true, withMac({}), true},
        {"DirectFactoryReset", [](DeviceClient& c) { return c.factoryReset(kBox); }, 35, false,
         kZero, true},
        {"FactoryReset", [](DeviceClient& c) { return c.factoryReset(kMac); }, 102, true,
         withMac({}), true},
        {"UpgradeStatus", [](DeviceClient& c) -> Outcome { return c.upgradeStatus(kBox); }, 39,
         false, kZero, false},
    };
    return cases;
}

// Shared by both suites built from these rows, so a row keeps its name in each of them.
std::string caseName(const testing::TestParamInfo<RequestCase>& param) { return param.param.name; }

class RequestBytes : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytes, GoesOutAsLaidDown) {
    const RequestCase& c = GetParam();
    ClientOnBox on;
    // An answer with an empty payload acknowledges a setter; a reader finds no value in it.
    on.box.then(FakeBoxes::noPayload());
    // One and the same answer has to give two results, which is why the row must say whether it is
    // a setter.
    EXPECT_EQ(c.op(on.client).status, c.setter ? DeviceStatus::Ok : DeviceStatus::NoValue);
    // Exactly one exchange per operation; the check also guards the index below.
    ASSERT_EQ(on.box.requests().size(), 1u);
    const FakeBoxes::Request sent = on.box.requests()[0];
    EXPECT_EQ(sent.code, c.code);
    // For example, SetName32 sends 84 and waits for 85.
    EXPECT_EQ(sent.expectedCode, c.code + 1);
    EXPECT_EQ(sent.channel, c.broadcast ? Channel::Udp : Channel::Tcp);
    // A broadcast reaches more than one box, so the payload check below matters here too: the MAC
    // in it is what singles out the box.
    EXPECT_EQ(sent.target, c.broadcast ? kBroadcastTarget : kBox);
    EXPECT_EQ(sent.payload, c.payload);
}

// A box that does not answer makes every operation fail.
TEST_P(RequestBytes, SilentBoxFails) {
    // No answer is queued, which leaves the box silent.
    ClientOnBox on;
    const Outcome outcome = GetParam().op(on.client);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.status, DeviceStatus::NoReply);
    // A failed operation must not start a second exchange; repeated sends belong to the resend
    // plan carried by the single request.
    EXPECT_EQ(on.box.requests().size(), 1u);
}

// However the exchange ends without a reply, the operation says how.
TEST_P(RequestBytes, ExchangeFailuresKeepTheirMeaning) {
    // Reserved and BadHeader both become BadReply, since something did arrive but was unusable.
    // NotSent stays separate from NoReply, so the caller can tell that the box was never asked.
    const std::pair<ExchangeStatus, DeviceStatus> cases[] = {
        {ExchangeStatus::NoReply, DeviceStatus::NoReply},
        {ExchangeStatus::Reserved, DeviceStatus::BadReply},
        {ExchangeStatus::BadHeader, DeviceStatus::BadReply},
        {ExchangeStatus::NotSent, DeviceStatus::NotSent},
    };
    for (const auto& [exchange, device] : cases) {
        // A new box for each status, so the request of one pass is not counted in or answered by
        // the next.
        ClientOnBox on;
        on.box.then(FakeBoxes::failure(exchange));
        // The number printed on failure is the ExchangeStatus, which tells the four passes apart.
        EXPECT_EQ(GetParam().op(on.client).status, device) << static_cast<int>(exchange);
    }
}

// A request goes out again only once it looks lost, never while its box may still be answering:
// a setter only after a whole reply wait, a reader after at least a second; a restart (not
// harmless twice) and the upgrade state (polled with patience of its own) go out once.
TEST_P(RequestBytes, IsRepeatedOnlyOnceItLooksLost) {
    using std::chrono::milliseconds;
    const RequestCase& c = GetParam();
    ClientOnBox on;
    // The outcome is ignored; with a silent box the call still records its request, and the plan
    // attached to it is all this test reads.
    c.op(on.client);
    ASSERT_EQ(on.box.requests().size(), 1u);
    const Resending r = on.box.requests()[0].resending;
    // Request codes of the operations sent once: 100 and 240 reboot, 35 and 102 reset to factory
    // settings, 39 reads the upgrade state. Another operation that must not be repeated needs its
    // code here, or the checks below will demand more than one send.
    const std::set<int> once = {35, 39, 100, 102, 240};
    // Placed before the early return so that it holds for the operations sent once as well.
    EXPECT_FALSE(r.everyAnswer);
    if (once.count(c.code) != 0) {
        EXPECT_EQ(r.sends, 1);
        return;
    }
    EXPECT_GT(r.sends, 1);
    // A setter's gap covers the whole reply wait, so a second copy cannot overtake an answer still
    // on its way; readers change nothing and may repeat sooner, but not within a second.
    EXPECT_GE(r.gap, c.setter ? kReplyWait : milliseconds(1000));
    // Every send the count allows fits in the window.
    EXPECT_GE(r.window, r.gap * (r.sends - 1));
}

INSTANTIATE_TEST_SUITE_P(Commands, RequestBytes, testing::ValuesIn(requestCases()), caseName);

// A silent box is given up in bounded time: the sends fit in their window, and the last one may
// still wait the longest connect and then the whole reply wait.
TEST(Resending, ASilentBoxIsGivenUpWithinElevenSeconds) {
    // Takes the two shared plans directly instead of going through an operation, so no client or
    // box is needed.
    for (const Resending& r : {cmd::kReaderResending, cmd::kSetterResending}) {
        EXPECT_LE(r.gap * (r.sends - 1), r.window);
        // The worst case adds up in sequence: a last send at the very end of the window, a connect
        // that takes its full limit, then a full reply wait. Raising any one of these constants
        // uses up part of the eleven seconds.
        EXPECT_LE(r.window + std::chrono::milliseconds(kConnectWaitMs) + kReplyWait,
                  std::chrono::seconds(11));
    }
}

// Copies the matching rows in table order, so a new setter joins the acknowledgement test through
// its flag alone.
std::vector<RequestCase> setterCases() {
    std::vector<RequestCase> setters;
    for (const RequestCase& c : requestCases()) {
        if (c.setter) setters.push_back(c);
    }
    return setters;
}

class SetterAcknowledgement : public testing::TestWithParam<RequestCase> {};

// A setter's acknowledgement is its reply code; whatever payload comes with it, an empty one
// too, is not examined.
TEST_P(SetterAcknowledgement, AnyPayloadIsAccepted) {
    // Nothing, a zero byte and a nonzero first byte. The last would count as a refusal in an
    // address reader's reply, but a setter must still report Ok.
    for (const Bytes& payload : {Bytes{}, Bytes{0x00}, Bytes{0xFF, 0x01}}) {
        ClientOnBox on;
        on.box.then(FakeBoxes::reply(payload));
        const Outcome outcome = GetParam().op(on.client);
        // Checks the conversion to bool as well as the status, since callers may test either one.
        EXPECT_TRUE(outcome) << payload.size() << " bytes";
        EXPECT_EQ(outcome.status, DeviceStatus::Ok) << payload.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, SetterAcknowledgement, testing::ValuesIn(setterCases()),
                         caseName);

TEST(StatusText, EveryStatusReadsForTheOperator) {
    // Pins the exact wording, so a changed text has to be changed here too. The table is written
    // by hand: a new DeviceStatus is covered only once it gets a row.
    const std::pair<DeviceStatus, std::string> cases[] = {
        {DeviceStatus::Ok, "done"},
        {DeviceStatus::NoReply, "no reply from the box"},
        {DeviceStatus::BadReply, "the box's reply could not be used"},
        {DeviceStatus::Refused, "the box refused the command"},
        {DeviceStatus::NoValue, "the box answered without a value"},
        {DeviceStatus::NotSent, "not sent"},
        {DeviceStatus::UnknownBox, "no box with this MAC answered"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(statusText(status), text);
        const Outcome outcome{status};
        // The description has to match statusText() for the same status, so both routes show the
        // operator one wording.
        EXPECT_EQ(outcome.description(), text);
        // Ok alone converts to true; NoValue is a failure even though the box did answer.
        EXPECT_EQ(static_cast<bool>(outcome), status == DeviceStatus::Ok);
    }
}

}  // namespace
}  // namespace orbel
