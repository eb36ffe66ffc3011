#include <gtest/gtest.h>

#include <vector>

#include "protocol/frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode(int code, const Bytes& payload) {
    IptvMessage msg{code, payload.data(), static_cast<int32_t>(payload.size())};
    IptvFrame frame{nullptr, 0};
    EXPECT_EQ(IptvEncodeFrame(&msg, &frame), 0);
    Bytes out(frame.data, frame.data + frame.length);
    IptvFreeFrame(&frame);
    return out;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kEnvelope = {0x49, 0x50, 0x54, 0x56, 0x5F, 0x43, 0x4D, 0x44, 192, 168, 1, 20, 0x23, 0x29};
const Bytes kSample = {0x41, 0x23, 0x29, 0x74, 0x00, 0x02, 0x00, 0x02, 0x04, 0x05, 0x05};

class ParserTest : public ::testing::Test {
protected:
    void SetUp() override { IptvParserInit(2000); }
    void TearDown() override { release(); IptvParserInit(2000); }

    int feed(const Bytes& bytes, int32_t elapsed = 0, int transport = IPTV_UDP) {
        return IptvParseReply(transport, bytes.data(), static_cast<int32_t>(bytes.size()), elapsed,
                              &reply, &consumed);
    }
    void release() {
        IptvFree(reply.payload);
        reply = IptvReply{};
    }

    IptvReply reply{};
    int32_t consumed = -1;
};

}  // namespace

TEST(FrameCodec, EncodesTheDocumentedExamples) {
    EXPECT_EQ(encode(1, {0x01}), (Bytes{0x74, 0x00, 0x01, 0x00, 0x02, 0x03, 0x01, 0x01}));
    Bytes discover = {0x74, 0x00, 0xFE, 0x00, 0x0B, 0x09};
    discover.insert(discover.end(), 11, 0x00);
    EXPECT_EQ(encode(254, Bytes(10, 0)), discover);
    // Only the low 16 bits of the code travel; the payload sum wraps at 256.
    EXPECT_EQ(encode(0x10101, {0xFF, 0x02}),
              (Bytes{0x74, 0x01, 0x01, 0x00, 0x03, 0x05, 0xFF, 0x02, 0x01}));
    EXPECT_EQ(encode(7, {}), (Bytes{0x74, 0x00, 0x07, 0x00, 0x01, 0x08, 0x00}));
}

TEST(FrameCodec, FreeFrameEmptiesTheRecordAndToleratesRepeats) {
    IptvFrame frame{nullptr, 0};
    Bytes payload{1, 2, 3};
    IptvMessage msg{9, payload.data(), 3};
    ASSERT_EQ(IptvEncodeFrame(&msg, &frame), 0);
    EXPECT_EQ(frame.length, 10);
    IptvFreeFrame(&frame);
    EXPECT_EQ(frame.data, nullptr);
    EXPECT_EQ(frame.length, 0);
    IptvFreeFrame(&frame);
}

TEST(FrameCodec, ChecksumWraps) {
    const Bytes bytes = {0x80, 0x80, 0x05};
    EXPECT_EQ(IptvChecksum(bytes.data(), 3), 0x05);
    EXPECT_EQ(IptvChecksum(nullptr, 0), 0);
}

TEST_F(ParserTest, ParsesTheSampleInOneCall) {
    ASSERT_EQ(feed(kSample), 1);
    EXPECT_EQ(reply.status, REPLY_OK);
    EXPECT_EQ(reply.code, 2);
    ASSERT_EQ(reply.length, 1);
    ASSERT_NE(reply.payload, nullptr);
    EXPECT_EQ(reply.payload[0], 0x05);
    EXPECT_EQ(consumed, 11);
    EXPECT_EQ(IptvParserState(IPTV_UDP), PARSE_SEEK_MARKER);
}

TEST_F(ParserTest, SkipsAWholeEnvelope) {
    const Bytes frame(kSample.begin() + 3, kSample.end());
    ASSERT_EQ(feed(concat(kEnvelope, frame)), 1);
    EXPECT_EQ(reply.status, REPLY_OK);
    EXPECT_EQ(reply.code, 2);
    EXPECT_EQ(consumed, 22);
}

TEST_F(ParserTest, EverySplitOfAValidFrameGivesTheSameReply) {
    const Bytes input = concat(kEnvelope, encode(0x0123, {1, 2, 3, 250, 251}));
    // The marker must lie within one call, so splits start after the 't'.
    for (size_t split = 15; split < input.size(); ++split) {
        SCOPED_TRACE(split);
        IptvParserInit(2000);
        ASSERT_EQ(feed(Bytes(input.begin(), input.begin() + split)), 0);
        EXPECT_EQ(consumed, static_cast<int32_t>(split));
        ASSERT_EQ(feed(Bytes(input.begin() + split, input.end())), 1);
        EXPECT_EQ(reply.status, REPLY_OK);
        EXPECT_EQ(reply.code, 0x0123);
        ASSERT_EQ(reply.length, 5);
        EXPECT_EQ(reply.payload[3], 250);
        EXPECT_EQ(consumed, static_cast<int32_t>(input.size() - split));
        release();
    }
}

TEST_F(ParserTest, ByteByByteAfterTheMarker) {
    const Bytes input = concat(kEnvelope, encode(77, {9, 8}));
    ASSERT_EQ(feed(Bytes(input.begin(), input.begin() + 15)), 0);
    for (size_t i = 15; i + 1 < input.size(); ++i) ASSERT_EQ(feed({input[i]}), 0) << i;
    ASSERT_EQ(feed({input.back()}), 1);
    EXPECT_EQ(reply.code, 77);
    EXPECT_EQ(reply.length, 2);
}

TEST_F(ParserTest, SplitDocumentedExample) {
    ASSERT_EQ(feed({0x41, 0x23, 0x29, 0x74, 0x00}), 0);
    EXPECT_EQ(consumed, 5);
    ASSERT_EQ(feed({0x02, 0x00, 0x02, 0x04, 0x05, 0x05}), 1);
    EXPECT_EQ(reply.code, 2);
    EXPECT_EQ(reply.payload[0], 0x05);
}

TEST_F(ParserTest, MarkerMustLieInOneCallWithAByteBeforeIt) {
    // 23 29 at the end of one call and 74 at the start of the next is not a marker.
    EXPECT_EQ(feed({0x41, 0x23, 0x29}), 0);
    EXPECT_EQ(feed({0x74, 0x00, 0x02, 0x00, 0x02, 0x04, 0x05, 0x05}), 0);
    EXPECT_EQ(IptvParserState(IPTV_UDP), PARSE_SEEK_MARKER);
    // The 't' at position 2 of a call is not a marker either.
    EXPECT_EQ(feed({0x23, 0x29, 0x74, 0x00, 0x02, 0x00, 0x02, 0x04, 0x05, 0x05}), 0);
    EXPECT_EQ(consumed, 10);
    EXPECT_EQ(IptvParserState(IPTV_UDP), PARSE_SEEK_MARKER);
}

TEST_F(ParserTest, RejectedFrames) {
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t code;
        uint8_t status;
        int32_t consumed;
    };
    const std::vector<Case> cases = {
        // Rejected as soon as the fifth header byte is in; the rest is not looked at.
        {"bad header sum", {0x41, 0x23, 0x29, 0x74, 0x00, 0x02, 0x00, 0x02, 0x05, 0x05, 0x05}, 0xFFFF,
         REPLY_BAD_HEADER_SUM, 9},
        {"zero length", {0x41, 0x23, 0x29, 0x74, 0x00, 0x02, 0x00, 0x00, 0x02}, 1234, REPLY_NO_PAYLOAD, 9},
        {"bad payload sum", {0x41, 0x23, 0x29, 0x74, 0x00, 0x02, 0x00, 0x02, 0x04, 0x05, 0x06}, 1234,
         REPLY_BAD_PAYLOAD_SUM, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reply = IptvReply{};
        reply.code = 1234;  // the code survives the length and payload rejections
        ASSERT_EQ(feed(c.bytes), 1);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.payload, nullptr);
        EXPECT_EQ(reply.length, 0);
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(IptvParserState(IPTV_UDP), PARSE_SEEK_MARKER);
    }
}

TEST_F(ParserTest, EmptyPayloadIsAValidFrameWithABuffer) {
    ASSERT_EQ(feed(concat(kEnvelope, encode(40, {}))), 1);
    EXPECT_EQ(reply.status, REPLY_OK);
    EXPECT_EQ(reply.code, 40);
    EXPECT_EQ(reply.length, 0);
    EXPECT_NE(reply.payload, nullptr);
}

TEST_F(ParserTest, StaleLimitDropsAPartialFrame) {
    const Bytes frame = concat(kEnvelope, encode(2, {5}));
    ASSERT_EQ(feed(Bytes(frame.begin(), frame.begin() + 17)), 0);
    EXPECT_EQ(IptvParserState(IPTV_UDP), PARSE_HEADER);
    // Below the limit the partial frame is kept and completed.
    ASSERT_EQ(feed(Bytes(frame.begin() + 17, frame.end()), 1900), 1);
    EXPECT_EQ(reply.code, 2);
    release();

    ASSERT_EQ(feed(Bytes(frame.begin(), frame.begin() + 17)), 0);
    // At the limit it is dropped before the new bytes are examined: the tail alone is no frame.
    EXPECT_EQ(feed(Bytes(frame.begin() + 17, frame.end()), 2000), 0);
    EXPECT_EQ(IptvParserState(IPTV_UDP), PARSE_SEEK_MARKER);
    // A fresh, whole frame still parses.
    EXPECT_EQ(feed(frame, 2000), 1);
    EXPECT_EQ(reply.code, 2);
}

TEST_F(ParserTest, OnlyTheFirstOfTwoFramesInOneCall) {
    const Bytes first = concat(kEnvelope, encode(2, {5}));
    const Bytes second = concat(kEnvelope, encode(4, {6}));
    ASSERT_EQ(feed(concat(first, second)), 1);
    EXPECT_EQ(reply.code, 2);
    EXPECT_EQ(consumed, static_cast<int32_t>(first.size()));
    EXPECT_EQ(IptvParserState(IPTV_UDP), PARSE_SEEK_MARKER);
}

TEST_F(ParserTest, EmptyAndNegativeCountsNeedMoreBytes) {
    EXPECT_EQ(feed({}), 0);
    EXPECT_EQ(consumed, 0);
    const uint8_t b = 0x74;
    EXPECT_EQ(IptvParseReply(IPTV_UDP, &b, -5, 0, &reply, &consumed), 0);
    EXPECT_EQ(consumed, 0);
}

TEST_F(ParserTest, ContextsAreIndependentAndResetDropsPartialFrames) {
    const Bytes frame = concat(kEnvelope, encode(2, {5}));
    ASSERT_EQ(feed(Bytes(frame.begin(), frame.begin() + 20), 0, IPTV_TCP), 0);
    EXPECT_EQ(IptvParserState(IPTV_TCP), PARSE_PAYLOAD);
    EXPECT_EQ(IptvParserState(IPTV_UDP), PARSE_SEEK_MARKER);
    ASSERT_EQ(feed(frame, 0, IPTV_UDP), 1);
    release();
    IptvParserReset(IPTV_TCP);
    EXPECT_EQ(IptvParserState(IPTV_TCP), PARSE_SEEK_MARKER);
    EXPECT_EQ(feed(Bytes(frame.begin() + 20, frame.end()), 0, IPTV_TCP), 0);
}
