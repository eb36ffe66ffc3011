// Transport and exchange behaviour that needs no network: destination choice, reply judging,
// the exchange seam, and reads on a closed transport.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "net/discovery.h"
#include "net/exchange.h"
#include "protocol/frame.h"
#include "net/transport.h"
#include "diag_capture.h"

namespace {

using Ip = std::array<uint8_t, 4>;

struct DestinationCase {
    Ip broadcast;
    Ip target;
    int transport;
    Ip expected;
};

TEST(Destination, SubstitutesOnlyUdpTargetsWhoseFirstOctetIs255) {
    const std::vector<DestinationCase> cases = {
        {{192, 168, 1, 255}, {255, 255, 255, 255}, IPTV_UDP, {192, 168, 1, 255}},
        {{192, 168, 1, 255}, {255, 1, 2, 3}, IPTV_UDP, {192, 168, 1, 255}},
        {{192, 168, 1, 255}, {192, 168, 1, 7}, IPTV_UDP, {192, 168, 1, 7}},
        {{192, 168, 1, 255}, {255, 255, 255, 255}, IPTV_TCP, {255, 255, 255, 255}},
        {{0, 0, 0, 0}, {255, 255, 255, 255}, IPTV_UDP, {255, 255, 255, 255}},
        {{0, 255, 255, 255}, {255, 255, 255, 255}, IPTV_UDP, {255, 255, 255, 255}},
    };
    for (const DestinationCase& c : cases) {
        IptvSetBroadcastIp(c.broadcast.data());
        Ip out{};
        IptvResolveDestination(c.target.data(), c.transport, out.data());
        EXPECT_EQ(out, c.expected) << "target " << int(c.target[0]) << " transport " << c.transport;
    }
    const Ip none{0, 0, 0, 0};
    IptvSetBroadcastIp(none.data());
}

TEST(Destination, SettingTheBroadcastAddressIsLogged) {
    DiagCapture diag;
    const Ip b{10, 1, 255, 255};
    IptvSetBroadcastIp(b.data());
    EXPECT_EQ(diag.text(), "Broadcast IP:10.1.255.255 \n");
    const Ip none{0, 0, 0, 0};
    IptvSetBroadcastIp(none.data());
}

TEST(Envelope, RefusesAFrameThatDoesNotFitTheSendBuffer) {
    std::vector<uint8_t> frame(IPTV_SEND_BUFFER_SIZE - IPTV_ENVELOPE_SIZE + 1, 0x74);
    std::vector<uint8_t> out(IPTV_SEND_BUFFER_SIZE);
    EXPECT_EQ(
        IptvBuildEnvelope(IPTV_UDP, frame.data(), static_cast<int32_t>(frame.size()), out.data()),
        -1);
    EXPECT_EQ(IptvBuildEnvelope(IPTV_UDP, frame.data(), static_cast<int32_t>(frame.size() - 1),
                                out.data()),
              IPTV_SEND_BUFFER_SIZE);
}

TEST(CheckReply, JudgesMarkersBeforeTheExpectedCode) {
    struct Row {
        int32_t code;
        int expected;
        int result;
    };
    const std::vector<Row> rows = {
        {IPTV_CODE_NO_REPLY, 2, -1},
        {IPTV_CODE_RESERVED, 2, -2},
        {IPTV_CODE_BAD_HEADER, 2, -3},
        {40, 2, -4},
        {0, 2, -4},
        {2, 2, 0},
        {IPTV_CODE_NO_REPLY, IPTV_CODE_NO_REPLY, -1},
    };
    for (const Row& r : rows) {
        IptvReply reply{r.code, nullptr, 0, 0};
        EXPECT_EQ(IptvCheckReply(&reply, r.expected), r.result) << "code " << r.code;
    }
}

TEST(ExchangeSeam, CarriesBothFormsWhileInstalled) {
    struct Seen {
        Ip target;
        int32_t code;
        int expected;
        int transport;
    };
    std::vector<Seen> seen;
    IptvSetExchangeHandler([&seen](const uint8_t target[4], const IptvMessage* request,
                                   IptvReply* reply, int expectedCode, int transport) {
        seen.push_back(
            {{target[0], target[1], target[2], target[3]}, request->code, expectedCode, transport});
        reply->code = expectedCode;
        reply->payload = static_cast<uint8_t*>(std::malloc(1));
        reply->payload[0] = 7;
        reply->length = 1;
        return transport == IPTV_TCP ? 0 : -1;
    });
    const Ip box{10, 0, 0, 9};
    const Ip all{255, 255, 255, 255};
    const uint8_t zero = 0;
    const IptvMessage direct{19, &zero, 1};
    const IptvMessage broadcast{82, &zero, 1};
    IptvReply r1{}, r2{};
    EXPECT_EQ(IptvExchange(box.data(), &direct, &r1, 20), 0);
    EXPECT_EQ(IptvExchangeOn(all.data(), &broadcast, &r2, 83, IPTV_UDP), -1);
    IptvSetExchangeHandler({});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, box);
    EXPECT_EQ(seen[0].code, 19);
    EXPECT_EQ(seen[0].expected, 20);
    EXPECT_EQ(seen[0].transport, IPTV_TCP);
    EXPECT_EQ(seen[1].target, all);
    EXPECT_EQ(seen[1].transport, IPTV_UDP);
    ASSERT_NE(r1.payload, nullptr);
    EXPECT_EQ(r1.payload[0], 7);
    IptvFree(r1.payload);
    IptvFree(r2.payload);
}

TEST(ClosedTransport, ReadReportsTheFailedWaitAndReturnsZero) {
    IptvNetClose();
    DiagCapture diag;
    uint8_t buffer[16];
    for (int transport : {IPTV_UDP, IPTV_TCP}) {
        EXPECT_EQ(DataRead(transport, buffer, sizeof buffer), 0);
    }
    EXPECT_TRUE(diag.contains("ERROR at DataRead["));
    EXPECT_FALSE(IptvNetIsOpen());
}

TEST(DiscoveryRequest, FilterOfEachScanKindFramesTo17Bytes) {
    struct Row {
        int kind;
        uint8_t flag;
        uint8_t type;
    };
    for (const Row& r : std::vector<Row>{{0, 1, 0}, {1, 1, 1}, {2, 0, 0}, {-1, 0, 0}, {7, 0, 0}}) {
        uint8_t payload[IPTV_DISCOVERY_PAYLOAD_SIZE];
        IptvEncodeDiscoveryFilter(IptvDiscoveryFilterFor(r.kind), payload);
        std::vector<uint8_t> expected(IPTV_DISCOVERY_PAYLOAD_SIZE, 0);
        expected[0] = r.flag;
        expected[1] = r.type;
        EXPECT_EQ(std::vector<uint8_t>(payload, payload + IPTV_DISCOVERY_PAYLOAD_SIZE), expected)
            << "kind " << r.kind;
        const IptvMessage request{IPTV_CMD_DISCOVER, payload, IPTV_DISCOVERY_PAYLOAD_SIZE};
        IptvFrame frame{nullptr, 0};
        ASSERT_EQ(IptvEncodeFrame(&request, &frame), 0);
        ASSERT_EQ(frame.length, 17);
        const std::vector<uint8_t> head(frame.data, frame.data + 6);
        EXPECT_EQ(head, (std::vector<uint8_t>{0x74, 0x00, 0xFE, 0x00, 0x0B, 0x09}));
        EXPECT_EQ(frame.data[16], static_cast<uint8_t>(r.flag + r.type));
        IptvFreeFrame(&frame);
    }
}

}  // namespace
