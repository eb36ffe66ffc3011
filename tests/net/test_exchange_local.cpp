// Transport, exchange and console behaviour that needs no network: destination choice, the
// envelope, reply judging, reads on a closed transport, interruption, and objects that share
// nothing.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "diag_capture.h"
#include "log/logger.h"
#include "net/console.h"
#include "net/exchange.h"
#include "net/transport.h"
#include "protocol/frame.h"

namespace orbel {
namespace {

const Ipv4 kLoopback{{127, 0, 0, 1}};

// m_log has to stay declared before m_transport, which receives it on construction; members are
// initialised in that order. The transport is never opened in these tests.
class TransportTest : public ::testing::Test {
protected:
    Logger m_log{false};
    Transport m_transport{m_log};
};

struct DestinationCase {
    Ipv4 broadcast;
    Ipv4 target;
    Channel channel;
    Ipv4 expected;
};

TEST_F(TransportTest, SubstitutesOnlyUdpTargetsWhoseFirstOctetIs255) {
    const std::vector<DestinationCase> cases = {
        {{{192, 168, 1, 255}}, {{255, 255, 255, 255}}, Channel::Udp, {{192, 168, 1, 255}}},
        {{{192, 168, 1, 255}}, {{255, 1, 2, 3}}, Channel::Udp, {{192, 168, 1, 255}}},
        {{{192, 168, 1, 255}}, {{192, 168, 1, 7}}, Channel::Udp, {{192, 168, 1, 7}}},
        {{{192, 168, 1, 255}}, {{255, 255, 255, 255}}, Channel::Tcp, {{255, 255, 255, 255}}},
        {{{0, 0, 0, 0}}, {{255, 255, 255, 255}}, Channel::Udp, {{255, 255, 255, 255}}},
        {{{0, 255, 255, 255}}, {{255, 255, 255, 255}}, Channel::Udp, {{255, 255, 255, 255}}},
    };
    for (const DestinationCase& c : cases) {
        m_transport.setBroadcastAddress(c.broadcast);
        EXPECT_EQ(m_transport.resolveDestination(c.target, c.channel), c.expected)
            << "target " << int(c.target.octets[0]) << " channel " << int(c.channel);
    }
}

// The text is compared exactly, including the space before the newline.
TEST_F(TransportTest, SettingTheBroadcastAddressIsLogged) {
    DiagCapture diag(m_log);
    m_transport.setBroadcastAddress(Ipv4{{10, 1, 255, 255}});
    EXPECT_EQ(diag.text(), "Broadcast IP:10.1.255.255 \n");
}

// The envelope is 14 bytes: 8 of marker, 4 of local address (zero here) and 2 of port, high byte
// first. With the 8-byte frame that makes 22. The port depends on the channel: 0x232A for UDP,
// 0x2329 for TCP.
TEST_F(TransportTest, EnvelopeCarriesMarkerLocalAddressAndReplyPort) {
    const std::vector<uint8_t> frame = {0x74, 0x00, 0x01, 0x00, 0x02, 0x03, 0x01, 0x01};
    std::vector<uint8_t> out(kSendBufferSize);
    struct Row {
        Channel channel;
        uint8_t portHigh;
        uint8_t portLow;
    };
    for (const Row& row : {Row{Channel::Udp, 0x23, 0x2A}, Row{Channel::Tcp, 0x23, 0x29}}) {
        const int32_t length = m_transport.buildEnvelope(row.channel, frame, out.data());
        ASSERT_EQ(length, 22);
        std::vector<uint8_t> expected = {'I', 'P', 'T', 'V', '_', 'C',          'M',
                                         'D', 0,   0,   0,   0,   row.portHigh, row.portLow};
        expected.insert(expected.end(), frame.begin(), frame.end());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length), expected);
    }
}

// The first frame is one byte too long once the envelope is added and gives -1. Without that byte
// it fills the buffer exactly, which is still allowed.
TEST_F(TransportTest, RefusesAFrameThatDoesNotFitTheSendBuffer) {
    std::vector<uint8_t> frame(kSendBufferSize - kEnvelopeSize + 1, 0x74);
    std::vector<uint8_t> out(kSendBufferSize);
    EXPECT_EQ(m_transport.buildEnvelope(Channel::Udp, frame, out.data()), -1);
    frame.pop_back();
    EXPECT_EQ(m_transport.buildEnvelope(Channel::Udp, frame, out.data()), kSendBufferSize);
}

// The last row fixes the order: the code equals the expected one, yet the result is -1, because
// the marker codes are judged first. Any other mismatch here gives -4, and a match 0.
TEST(CheckReply, JudgesMarkersBeforeTheExpectedCode) {
    struct Row {
        int32_t code;
        int32_t expected;
        int result;
    };
    const std::vector<Row> rows = {
        {kCodeNoReply, 2, -1},
        {kCodeReserved, 2, -2},
        {kCodeBadHeader, 2, -3},
        {40, 2, -4},
        {0, 2, -4},
        {2, 2, 0},
        {kCodeNoReply, kCodeNoReply, -1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(checkReply(Reply{r.code, std::nullopt, ReplyStatus::Ok}, r.expected), r.result)
            << "code " << r.code;
    }
}

// Interruption is a flag and not a counter: after two calls of interrupt a single resume clears
// it. Joining the thread first makes sure its call has taken effect before the check.
TEST_F(TransportTest, InterruptHoldsUntilResumeFromAnyThread) {
    EXPECT_FALSE(m_transport.interrupted());
    std::thread([this] { m_transport.interrupt(); }).join();
    EXPECT_TRUE(m_transport.interrupted());
    m_transport.interrupt();  // twice is still once
    m_transport.resume();
    EXPECT_FALSE(m_transport.interrupted());
}

TEST_F(TransportTest, AnInterruptedSendTouchesNoSocket) {
    // Never opened: a send that went ahead would log its connect or send failure.
    DiagCapture diag(m_log);
    // Comes after the capture has started, so the empty text below also shows that interrupting
    // logs nothing itself.
    m_transport.interrupt();
    const std::vector<uint8_t> frame = encodeFrame(Message{19, std::vector<uint8_t>{0}});
    m_transport.send(kLoopback, Channel::Tcp, frame);
    m_transport.send(kLoopback, Channel::Udp, frame);
    EXPECT_EQ(diag.text(), "");
}

TEST_F(TransportTest, AnInterruptedExchangeIsNotSent) {
    NetworkExchanger exchanger(m_transport, m_log, {});
    DiagCapture diag(m_log);
    m_transport.interrupt();
    // The reply starts out with a payload left over from an earlier use. The exchange has to clear
    // it even when nothing is sent, or a caller could take old bytes for an answer.
    Reply reply{kCodeReserved, std::vector<uint8_t>{1}, ReplyStatus::BadPayloadSum};
    const std::vector<uint8_t> zero = {0};
    EXPECT_EQ(exchanger.exchange(kLoopback, Channel::Tcp, Message{19, zero}, 20, reply),
              ExchangeStatus::NotSent);
    EXPECT_FALSE(reply.payload.has_value());
    EXPECT_EQ(diag.text(), "");
}

// The transport is not interrupted here, so the length alone (65536 payload bytes) causes the
// refusal. The empty log shows that it comes before any attempt to send.
TEST_F(TransportTest, AFrameTooLongIsNotSent) {
    NetworkExchanger exchanger(m_transport, m_log, {});
    DiagCapture diag(m_log);
    const std::vector<uint8_t> huge(0x10000, 0);
    Reply reply;
    EXPECT_EQ(exchanger.exchange(kLoopback, Channel::Udp, Message{19, huge}, 20, reply),
              ExchangeStatus::NotSent);
    EXPECT_EQ(diag.text(), "");
}

TEST_F(TransportTest, TwoTransportsShareNoState) {
    Transport other(m_log);
    m_transport.setBroadcastAddress(Ipv4{{10, 1, 255, 255}});
    const Ipv4 all{{255, 255, 255, 255}};
    // The address was set on m_transport only, so the other transport has nothing to substitute
    // and returns the target unchanged.
    EXPECT_EQ(other.resolveDestination(all, Channel::Udp), all);
    m_transport.interrupt();
    EXPECT_FALSE(other.interrupted());
    // Interrupting the transport reaches its router too: open returns null until resume, after
    // which the same call succeeds.
    const auto slot = m_transport.router().open(kLoopback, Channel::Tcp, 20);
    EXPECT_EQ(slot, nullptr) << "an interrupted router opens nothing";
    m_transport.resume();
    const auto open = m_transport.router().open(kLoopback, Channel::Tcp, 20);
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(m_transport.router().awaitsConnectionFrom(kLoopback));
    EXPECT_FALSE(other.router().awaitsConnectionFrom(kLoopback));
}

// The registry, the interrupt flag and the router each belong to one console. A record with
// deviceType 1 is counted under Tx.
TEST(ConsoleObjects, TwoConsolesShareNoState) {
    Logger log(false);
    Console first(log);
    Console second(log);
    DeviceInfo info{};
    info.deviceType = 1;
    first.registry().add(info);
    EXPECT_EQ(first.registry().count(BoxKind::Tx), 1u);
    EXPECT_EQ(second.registry().count(BoxKind::Tx), 0u);
    first.interrupt();
    EXPECT_TRUE(first.transport().interrupted());
    EXPECT_FALSE(second.transport().interrupted());
    EXPECT_NE(&first.transport().router(), &second.transport().router());
    first.resume();
    EXPECT_FALSE(first.transport().interrupted());
}

// The zeroed record has deviceType 0 and is filed under Rx, so that is the count to look at after
// the reset.
TEST(ConsoleObjects, ResetScanStateEmptiesTheRegistry) {
    Logger log(false);
    Console console(log);
    DeviceInfo info{};
    console.registry().add(info);
    console.resetScanState();
    EXPECT_EQ(console.registry().count(BoxKind::Rx), 0u);
}

}  // namespace
}  // namespace orbel
