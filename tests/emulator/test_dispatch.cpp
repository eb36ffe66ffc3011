// Which emulated boxes a packet reaches and what goes back, without sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_packet.h"
#include "emulator/commands.h"
#include "emulator/config.h"
#include "emulator/dispatch.h"
#include "protocol/device_record.h"
#include "protocol/frame.h"
#include "protocol/value_text.h"

namespace orbel::boxsim {
namespace {

using Bytes = std::vector<uint8_t>;

const Ipv4 kConsole{{10, 77, 0, 1}};
const Ipv4 kBroadcast{{10, 77, 255, 255}};
const Ipv4 kAllHosts{{255, 255, 255, 255}};
// The box namespace's own address: a datagram to it reaches the emulator but no box.
const Ipv4 kNamespace{{10, 77, 0, 2}};
const Ipv4 kTx{{10, 77, 1, 1}};
const Ipv4 kRx{{10, 77, 1, 2}};
const Bytes kRxMac = {0x02, 0x4F, 10, 77, 1, 2};

// Every command the boxes know, registered once.
const CommandTable& commands() {
    static CommandTable table;
    static const bool registered = (registerAllCommands(table), true);
    (void)registered;
    return table;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A Tx at kTx and an Rx at kRx, both named.
std::vector<BoxState> twoBoxes() {
    std::vector<BoxState> boxes;
    Ipv4 next = kTx;
    EXPECT_TRUE(loadBoxConfig("tx name=Lobby\nrx name=Hall\n", BoxFaults{}, next, &boxes));
    finishBoxes(1, &boxes);
    return boxes;
}

// A datagram to either broadcast address is one the kernel reports as broadcast, as the engine
// learns it; any other goes to one address.
Answers send(Dispatch& dispatch, bool tcp, const Ipv4& to, int code, const Bytes& payload) {
    const bool broadcast = !tcp && (to == kBroadcast || to == kAllHosts);
    const Arrival arrival{tcp, to, kConsole, 40000, std::chrono::steady_clock::now(), broadcast};
    return dispatch.receive(consolePacket(code, payload, kConsole, kUdpPort), arrival);
}

// One request as a test sends it: what it is, over which transport, where, and its frame.
struct Sent {
    const char* what;
    bool tcp;
    Ipv4 to;
    int code;
    Bytes payload;
};

class Dispatching : public ::testing::Test {
protected:
    Answers send(const Sent& sent) {
        return boxsim::send(m_dispatch, sent.tcp, sent.to, sent.code, sent.payload);
    }

    std::vector<BoxState> m_boxes = twoBoxes();
    EventLog m_log{0};
    Dispatch m_dispatch{m_boxes, m_log, commands()};
};

// The code and payload of an answer as the console reads them: the envelope ends in the port
// 9001, bytes 23 29, the reply's marker.
Reply replyIn(const Outgoing& answer) {
    EXPECT_GT(answer.bytes.size(), kEnvelopeSize);
    ReplyParser parser;
    Reply reply;
    EXPECT_TRUE(parser.feed(answer.bytes, 0, reply));
    return reply;
}

TEST_F(Dispatching, EachFormReachesItsBoxes) {
    struct Row {
        Sent sent;
        std::vector<Ipv4> answering;
    };
    Bytes byMac = kRxMac;
    byMac.push_back(0);
    const std::vector<Row> rows = {
        {{"discovery to the broadcast address", false, kBroadcast, 254, Bytes(10, 0)}, {kTx, kRx}},
        {{"discovery to 255.255.255.255", false, kAllHosts, 254, Bytes(10, 0)}, {kTx, kRx}},
        {{"discovery to one box", false, kRx, 254, Bytes(10, 0)}, {kRx}},
        {{"discovery to the other box", false, kTx, 254, Bytes(10, 0)}, {kTx}},
        {{"discovery to an address no box holds", false, kNamespace, 254, Bytes(10, 0)}, {}},
        {{"broadcast form by MAC", false, kBroadcast, 86, byMac}, {kRx}},
        {{"broadcast form, unknown MAC", false, kBroadcast, 86, {2, 0x4F, 0, 0, 0, 9, 0}}, {}},
        {{"broadcast form shorter than a MAC", false, kBroadcast, 86, {2, 0x4F}}, {}},
        {{"direct form over TCP", true, kTx, 31, {0}}, {kTx}},
        {{"direct form over UDP to a box", false, kRx, 31, {0}}, {kRx}},
        {{"direct form to no box", true, Ipv4{{10, 77, 9, 9}}, 31, {0}}, {}},
        {{"a code no box knows", true, kTx, 600, {0}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sent.what);
        const Answers answers = send(row.sent);
        EXPECT_TRUE(answers.later.empty());
        ASSERT_EQ(answers.now.size(), row.answering.size());
        for (size_t k = 0; k < row.answering.size(); ++k) {
            const Outgoing& answer = answers.now[k];
            EXPECT_EQ(answer.from, row.answering[k]);
            EXPECT_EQ(answer.tcp, row.sent.tcp);
            EXPECT_EQ(answer.to, kConsole);
            EXPECT_EQ(answer.port, kUdpPort) << "the port the envelope names";
            EXPECT_EQ(replyIn(answer).code, row.sent.code + 1);
        }
    }
}

// A box with a second address takes requests on both and sends every datagram from the second;
// it still connects back from its own.
TEST(DispatchSecondAddress, EveryDatagramLeavesFromTheSecondAddress) {
    const Ipv4 second{{10, 77, 3, 2}};
    std::vector<BoxState> boxes;
    Ipv4 next = kTx;
    ASSERT_TRUE(loadBoxConfig("tx\nrx answer-from=10.77.3.2\n", BoxFaults{}, next, &boxes));
    finishBoxes(1, &boxes);
    EventLog log(0);
    Dispatch dispatch(boxes, log, commands());
    struct Row {
        Sent sent;
        Ipv4 from;  // the Rx's answer leaves from there and its envelope names it
    };
    Bytes byMac = kRxMac;
    byMac.push_back(0);
    const std::vector<Row> rows = {
        {{"broadcast form by MAC", false, kBroadcast, 86, byMac}, second},
        {{"discovery to the second address", false, second, 254, Bytes(10, 0)}, second},
        {{"direct form over UDP to the own address", false, kRx, 31, {0}}, second},
        {{"direct form over UDP to the second address", false, second, 31, {0}}, second},
        {{"direct form over TCP to the own address", true, kRx, 31, {0}}, kRx},
        {{"direct form over TCP to the second address", true, second, 31, {0}}, kRx},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sent.what);
        const Answers answers =
            send(dispatch, row.sent.tcp, row.sent.to, row.sent.code, row.sent.payload);
        ASSERT_EQ(answers.now.size(), 1u) << "the Rx alone answers";
        const Outgoing& answer = answers.now[0];
        EXPECT_EQ(answer.tcp, row.sent.tcp);
        EXPECT_EQ(answer.from, row.from);
        EXPECT_EQ(envelopeAddress(answer.bytes), row.from);
        EXPECT_EQ(replyIn(answer).code, row.sent.code + 1);
    }
    EXPECT_EQ(dispatch.boxAt(second), 1);
    EXPECT_EQ(dispatch.boxAt(kRx), 1);

    // A broadcast discovery reaches both; the Rx's record still names its own address.
    const Answers found = send(dispatch, false, kBroadcast, 254, Bytes(10, 0));
    ASSERT_EQ(found.now.size(), 2u);
    EXPECT_EQ(found.now[0].from, kTx);
    EXPECT_EQ(envelopeAddress(found.now[0].bytes), kTx);
    EXPECT_EQ(found.now[1].from, second);
    EXPECT_EQ(envelopeAddress(found.now[1].bytes), second);
    const std::optional<Bytes> record = replyIn(found.now[1]).payload;
    ASSERT_TRUE(record.has_value());
    const std::optional<DeviceInfo> info = decodeDeviceRecord(*record);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(addressOf(*info), kRx);
}

// Every command answer of such a box is the envelope and a frame of length 1: the payload sum
// alone. A setter still acts; discovery keeps its record.
TEST(DispatchEmptyAnswers, EveryCommandAnswerCarriesNoPayload) {
    std::vector<BoxState> boxes;
    Ipv4 next = kTx;
    ASSERT_TRUE(
        loadBoxConfig("tx empty-answers\nrx name=Hall empty-answers\n", BoxFaults{}, next, &boxes));
    finishBoxes(1, &boxes);
    EventLog log(0);
    Dispatch dispatch(boxes, log, commands());
    const Bytes txEnvelope = {'I', 'P', 'T', 'V', '_', 'C', 'M', 'D', 10, 77, 1, 1, 0x23, 0x29};
    const Bytes rxEnvelope = {'I', 'P', 'T', 'V', '_', 'C', 'M', 'D', 10, 77, 1, 2, 0x23, 0x29};
    struct Row {
        Sent sent;
        Bytes answer;
    };
    Bytes nameByMac = kRxMac;
    nameByMac.insert(nameByMac.end(), {'N', 'e', 'w'});
    const std::vector<Row> rows = {
        {{"a setter, direct form", true, kTx, 29, {'N', 'e', 'w'}},
         cat(txEnvelope, {0x74, 0x00, 0x1E, 0x00, 0x01, 0x1F, 0x00})},
        {{"its reader", true, kTx, 31, {0}},
         cat(txEnvelope, {0x74, 0x00, 0x20, 0x00, 0x01, 0x21, 0x00})},
        {{"a setter by MAC", false, kBroadcast, 84, nameByMac},
         cat(rxEnvelope, {0x74, 0x00, 0x55, 0x00, 0x01, 0x56, 0x00})},
        {{"a reader by MAC", false, kBroadcast, 86, kRxMac},
         cat(rxEnvelope, {0x74, 0x00, 0x57, 0x00, 0x01, 0x58, 0x00})},
        {{"a reader over UDP", false, kRx, 19, {0}},
         cat(rxEnvelope, {0x74, 0x00, 0x14, 0x00, 0x01, 0x15, 0x00})},
        {{"a firmware chunk", true, kRx, 37, Bytes(13, 0)},
         cat(rxEnvelope, {0x74, 0x00, 0x26, 0x00, 0x01, 0x27, 0x00})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sent.what);
        const Answers answers =
            send(dispatch, row.sent.tcp, row.sent.to, row.sent.code, row.sent.payload);
        ASSERT_EQ(answers.now.size(), 1u);
        EXPECT_EQ(answers.now[0].bytes, row.answer);
        const Reply reply = replyIn(answers.now[0]);
        EXPECT_EQ(reply.status, ReplyStatus::Ok);
        EXPECT_EQ(reply.code, row.sent.code + 1);
    }
    EXPECT_EQ(decodeNameField(boxes[0].name), "New") << "the setter took effect";
    EXPECT_EQ(decodeNameField(boxes[1].name), "New");

    const Answers found = send(dispatch, false, kBroadcast, 254, Bytes(10, 0));
    ASSERT_EQ(found.now.size(), 2u);
    for (const Outgoing& answer : found.now) {
        const std::optional<Bytes> record = replyIn(answer).payload;
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->size(), 51u) << "discovery keeps its record";
    }
}

// A slow box's answers wait: discovery, the broadcast form and the direct form over TCP alike
// are due the box's delay after the request arrived.
TEST(DispatchDelay, ASlowBoxsAnswersAreDueItsDelayLater) {
    for (const int delay : {700, 1500}) {
        SCOPED_TRACE("delay=" + std::to_string(delay));
        std::vector<BoxState> boxes;
        Ipv4 next = kRx;
        const std::string line = "rx delay=" + std::to_string(delay) + "\n";
        ASSERT_TRUE(loadBoxConfig(line, BoxFaults{}, next, &boxes));
        finishBoxes(1, &boxes);
        EXPECT_EQ(boxes[0].faults.delayMs, delay);
        EventLog log(0);
        Dispatch dispatch(boxes, log, commands());
        const std::vector<Sent> requests = {
            {"discovery", false, kBroadcast, 254, Bytes(10, 0)},
            {"broadcast form", false, kBroadcast, 86, kRxMac},
            {"direct form", true, kRx, 31, {0}},
        };
        for (const Sent& sent : requests) {
            SCOPED_TRACE(sent.what);
            const Arrival arrival{
                sent.tcp, sent.to, kConsole, 40000, std::chrono::steady_clock::now(), !sent.tcp};
            const Answers answers = dispatch.receive(
                consolePacket(sent.code, sent.payload, kConsole, kUdpPort), arrival);
            EXPECT_TRUE(answers.now.empty());
            ASSERT_EQ(answers.later.size(), 1u);
            EXPECT_EQ(answers.later[0].at, arrival.at + std::chrono::milliseconds(delay));
            EXPECT_EQ(answers.later[0].tcp, sent.tcp);
            EXPECT_EQ(replyIn(answers.later[0]).code, sent.code + 1);
        }
    }
}

TEST_F(Dispatching, APacketThatIsNoRequestIsNotAnswered) {
    Bytes bytes = consolePacket(31, {0}, kConsole, kUdpPort);
    bytes.back() ^= 1;
    const Arrival arrival{true, kTx, kConsole, 40000, std::chrono::steady_clock::now()};
    const Answers answers = m_dispatch.receive(bytes, arrival);
    EXPECT_TRUE(answers.now.empty());
    EXPECT_TRUE(answers.later.empty());
}

// A name setter with no value bytes at all, in either form, empties the name.
TEST_F(Dispatching, ANameSetterWithoutValuesEmptiesTheName) {
    struct Row {
        Sent sent;
        size_t box;
    };
    const std::vector<Row> rows = {
        {{"direct form", true, kTx, 29, {}}, 0},
        {{"broadcast form", false, kBroadcast, 84, kRxMac}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sent.what);
        const Answers answers = send(row.sent);
        ASSERT_EQ(answers.now.size(), 1u);
        const Reply reply = replyIn(answers.now[0]);
        EXPECT_EQ(reply.code, row.sent.code + 1);
        EXPECT_EQ(reply.payload, Bytes{0});
        EXPECT_EQ(decodeNameField(m_boxes[row.box].name), "");
    }
}

// Every code to fresh boxes (a reboot silences its box), each kind in turn; the broadcast
// form carries the MAC only.
TEST(DispatchWithoutValues, EveryHandlerTakesARequestWithoutValues) {
    int answered = 0;
    for (int code = 0; code < 1024; ++code) {
        const bool broadcast = code >= kFirstBroadcastCode && code <= kLastBroadcastCode;
        for (const Ipv4& box : {kTx, kRx}) {
            SCOPED_TRACE("code " + std::to_string(code) + " to " + formatIpv4(box));
            std::vector<BoxState> boxes = twoBoxes();
            EventLog log(0);
            Dispatch dispatch(boxes, log, commands());
            const Bytes mac = {0x02,          0x4F,          box.octets[0],
                               box.octets[1], box.octets[2], box.octets[3]};
            const Answers answers = broadcast ? send(dispatch, false, kBroadcast, code, mac)
                                              : send(dispatch, true, box, code, {});
            for (const Outgoing& answer : answers.now) {
                EXPECT_EQ(replyIn(answer).code, code + 1);
                ++answered;
            }
        }
    }
    EXPECT_GT(answered, 40) << "the readers answer without values";
}

}  // namespace
}  // namespace orbel::boxsim
