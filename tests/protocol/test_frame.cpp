/*
 * Checks that encodeFrame and checksum build the exact frame bytes, and that ReplyParser finds and
 * reads such frames in input cut at different places. A frame is 0x74, two code bytes, two length
 * bytes, a header sum, the payload and a payload sum; the length counts the payload and its sum.
 * Parser tests build input with encode, concat and slice, pass it through feed or feedTo, then
 * look at m_reply, m_consumed and the parser state. Feeding returns true once a frame is accepted
 * or rejected, and false while more bytes are needed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "protocol/frame.h"

namespace orbel {
namespace {

using Bytes = std::vector<uint8_t>;

// An empty result is how encodeFrame refuses a message, so it is reported here; the expectation is
// not fatal, and the calling test goes on.
Bytes encode(int32_t code, const Bytes& payload) {
    const Bytes out = encodeFrame(Message{code, payload});
    EXPECT_FALSE(out.empty());
    return out;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Takes the half-open range from..to, so two slices that share a bound split the bytes without
// loss or overlap. Needs from <= to <= bytes.size(), which is not checked.
Bytes slice(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Ends in 0x23 0x29, the two bytes that must stand right before a frame's 0x74. Being 14 bytes
// long, it puts that 0x74 at index 14 of the joined input.
const Bytes kEnvelope = {0x49, 0x50, 0x54, 0x56, 0x5F, 0x43, 0x4D,
                         0x44, 192,  168,  1,    20,   0x23, 0x29};
// One leading byte, 0x23 0x29, then a frame: code 2, length 2 for one payload byte and its sum,
// header sum 0+2+0+2 = 4, payload 5, payload sum 5.
const Bytes kSample = {0x41, 0x23, 0x29, 0x74, 0x00, 0x02, 0x00, 0x02, 0x04, 0x05, 0x05};

class ParserTest : public ::testing::Test {
protected:
    bool feed(const Bytes& bytes, int32_t elapsed = 0) { return feedTo(m_parser, bytes, elapsed); }
    // Results land in the fixture's m_reply and m_consumed whichever parser is used, so check them
    // before feeding another one.
    bool feedTo(ReplyParser& parser, const Bytes& bytes, int32_t elapsed = 0) {
        return parser.feed(bytes, elapsed, m_reply, &m_consumed);
    }
    // A missing payload reads as two 0xEE bytes, which match no payload expected here, so it
    // cannot pass for an empty one.
    Bytes payload() const { return m_reply.payload.value_or(Bytes{0xEE, 0xEE}); }

    ReplyParser m_parser{2000};
    Reply m_reply;
    int32_t m_consumed = -1;
};

}  // namespace

TEST(FrameCodec, EncodesKnownFrames) {
    EXPECT_EQ(encode(1, {0x01}), (Bytes{0x74, 0x00, 0x01, 0x00, 0x02, 0x03, 0x01, 0x01}));
    Bytes discover = {0x74, 0x00, 0xFE, 0x00, 0x0B, 0x09};
    // Ten zero payload bytes and their zero sum make the length 0x0B; the header sum 0xFE + 0x0B =
    // 0x109 keeps only 0x09.
    discover.insert(discover.end(), 11, 0x00);
    EXPECT_EQ(encode(254, Bytes(10, 0)), discover);
    // Only the low 16 bits of the code travel; the payload sum wraps at 256.
    EXPECT_EQ(encode(0x10101, {0xFF, 0x02}),
              (Bytes{0x74, 0x01, 0x01, 0x00, 0x03, 0x05, 0xFF, 0x02, 0x01}));
    EXPECT_EQ(encode(7, {}), (Bytes{0x74, 0x00, 0x07, 0x00, 0x01, 0x08, 0x00}));
}

// The length field holds payload size plus one, so 0xFFFE bytes give 0xFFFF, the largest 16-bit
// value, and one byte more would need 0x10000.
TEST(FrameCodec, RefusesAPayloadTooLongForTheLengthField) {
    const Bytes longest(0xFFFE, 0x01);
    const Bytes framed = encodeFrame(Message{9, longest});
    ASSERT_EQ(framed.size(), longest.size() + 7);
    EXPECT_EQ(framed[3], 0xFF);
    EXPECT_EQ(framed[4], 0xFF);
    EXPECT_TRUE(encodeFrame(Message{9, Bytes(0xFFFF, 0x01)}).empty());
}

TEST(FrameCodec, ChecksumWraps) {
    EXPECT_EQ(checksum(Bytes{0x80, 0x80, 0x05}), 0x05);
    EXPECT_EQ(checksum({}), 0);
}

TEST_F(ParserTest, ParsesTheSampleInOneCall) {
    ASSERT_TRUE(feed(kSample));
    EXPECT_EQ(m_reply.status, ReplyStatus::Ok);
    EXPECT_EQ(m_reply.code, 2);
    EXPECT_EQ(payload(), Bytes{0x05});
    EXPECT_EQ(m_consumed, 11);
    EXPECT_EQ(m_parser.state(), ReplyParser::State::SeekMarker);
}

TEST_F(ParserTest, SkipsAWholeEnvelope) {
    ASSERT_TRUE(feed(concat(kEnvelope, slice(kSample, 3, kSample.size()))));
    EXPECT_EQ(m_reply.status, ReplyStatus::Ok);
    EXPECT_EQ(m_reply.code, 2);
    EXPECT_EQ(m_consumed, 22);
}

// Even an unfinished prefix is consumed whole, so a caller need not keep bytes to feed again. Each
// length gets a new parser, as leftovers from a shorter prefix would spoil the next.
TEST_F(ParserTest, EveryPrefixNeedsMoreBytes) {
    const Bytes input = concat(kEnvelope, encode(0x0123, {1, 2, 3, 250, 251}));
    for (size_t length = 0; length < input.size(); ++length) {
        SCOPED_TRACE(length);
        ReplyParser parser;
        EXPECT_FALSE(feedTo(parser, slice(input, 0, length)));
        EXPECT_EQ(m_consumed, static_cast<int32_t>(length));
    }
}

TEST_F(ParserTest, EverySplitOfAValidFrameGivesTheSameReply) {
    const Bytes input = concat(kEnvelope, encode(0x0123, {1, 2, 3, 250, 251}));
    // The marker must lie within one call, so splits start after the 't'.
    for (size_t split = 15; split < input.size(); ++split) {
        SCOPED_TRACE(split);
        ReplyParser parser;
        // Cleared so that the reply of the previous split cannot satisfy the checks below.
        m_reply = Reply{};
        ASSERT_FALSE(feedTo(parser, slice(input, 0, split)));
        EXPECT_EQ(m_consumed, static_cast<int32_t>(split));
        ASSERT_TRUE(feedTo(parser, slice(input, split, input.size())));
        EXPECT_EQ(m_reply.status, ReplyStatus::Ok);
        EXPECT_EQ(m_reply.code, 0x0123);
        EXPECT_EQ(payload(), (Bytes{1, 2, 3, 250, 251}));
        EXPECT_EQ(m_consumed, static_cast<int32_t>(input.size() - split));
    }
}

TEST_F(ParserTest, ByteByByteAfterTheMarker) {
    const Bytes input = concat(kEnvelope, encode(77, {9, 8}));
    ASSERT_FALSE(feed(slice(input, 0, 15)));
    // Stops one short of the end: the last byte, the payload sum, is the one that must complete
    // the frame.
    for (size_t i = 15; i + 1 < input.size(); ++i) ASSERT_FALSE(feed({input[i]})) << i;
    ASSERT_TRUE(feed({input.back()}));
    EXPECT_EQ(m_reply.code, 77);
    EXPECT_EQ(payload(), (Bytes{9, 8}));
}

TEST_F(ParserTest, SplitSample) {
    ASSERT_FALSE(feed({0x41, 0x23, 0x29, 0x74, 0x00}));
    EXPECT_EQ(m_consumed, 5);
    ASSERT_TRUE(feed({0x02, 0x00, 0x02, 0x04, 0x05, 0x05}));
    EXPECT_EQ(m_reply.code, 2);
    EXPECT_EQ(payload(), Bytes{0x05});
}

TEST_F(ParserTest, MarkerMustLieInOneCallWithAByteBeforeIt) {
    // 23 29 at the end of one call and 74 at the start of the next is not a marker.
    EXPECT_FALSE(feed({0x41, 0x23, 0x29}));
    EXPECT_FALSE(feed({0x74, 0x00, 0x02, 0x00, 0x02, 0x04, 0x05, 0x05}));
    EXPECT_EQ(m_parser.state(), ReplyParser::State::SeekMarker);
    // The 't' at position 2 of a call is not a marker either.
    EXPECT_FALSE(feed({0x23, 0x29, 0x74, 0x00, 0x02, 0x00, 0x02, 0x04, 0x05, 0x05}));
    EXPECT_EQ(m_consumed, 10);
    EXPECT_EQ(m_parser.state(), ReplyParser::State::SeekMarker);
}

TEST_F(ParserTest, RejectedFrames) {
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t code;
        ReplyStatus status;
        int32_t consumed;
    };
    const std::vector<Case> cases = {
        // Rejected as soon as the fifth header byte is in; the rest is not looked at.
        {"bad header sum",
         {0x41, 0x23, 0x29, 0x74, 0x00, 0x02, 0x00, 0x02, 0x05, 0x05, 0x05},
         0xFFFF,
         ReplyStatus::BadHeaderSum,
         9},
        {"zero length",
         {0x41, 0x23, 0x29, 0x74, 0x00, 0x02, 0x00, 0x00, 0x02},
         1234,
         ReplyStatus::NoPayload,
         9},
        {"bad payload sum",
         {0x41, 0x23, 0x29, 0x74, 0x00, 0x02, 0x00, 0x02, 0x04, 0x05, 0x06},
         1234,
         ReplyStatus::BadPayloadSum,
         11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_reply = Reply{};
        // The stale code and payload show what a rejection overwrites: a bad header sum sets the
        // code to 0xFFFF, and all three cases clear the payload. The cases share m_parser, so each
        // must also leave it seeking a marker.
        m_reply.code = 1234;  // the code survives the length and payload rejections
        m_reply.payload = Bytes{1};
        ASSERT_TRUE(feed(c.bytes));
        EXPECT_EQ(m_reply.code, c.code);
        EXPECT_EQ(m_reply.status, c.status);
        EXPECT_FALSE(m_reply.payload.has_value());
        EXPECT_EQ(m_consumed, c.consumed);
        EXPECT_EQ(m_parser.state(), ReplyParser::State::SeekMarker);
    }
}

// The length is 1 here, counting just the payload sum, and yields a present but empty payload. A
// length of 0 is instead rejected as NoPayload.
TEST_F(ParserTest, EmptyPayloadIsAValidFrameWithAPayload) {
    ASSERT_TRUE(feed(concat(kEnvelope, encode(40, {}))));
    EXPECT_EQ(m_reply.status, ReplyStatus::Ok);
    EXPECT_EQ(m_reply.code, 40);
    ASSERT_TRUE(m_reply.payload.has_value());
    EXPECT_TRUE(m_reply.payload->empty());
}

TEST_F(ParserTest, StaleLimitDropsAPartialFrame) {
    const Bytes frame = concat(kEnvelope, encode(2, {5}));
    // These 17 bytes are the envelope, the 0x74 and both code bytes, so the parser stops inside
    // the header.
    ASSERT_FALSE(feed(slice(frame, 0, 17)));
    EXPECT_EQ(m_parser.state(), ReplyParser::State::Header);
    // Below the limit the partial frame is kept and completed.
    ASSERT_TRUE(feed(slice(frame, 17, frame.size()), 1999));
    EXPECT_EQ(m_reply.code, 2);

    m_reply = Reply{};
    ASSERT_FALSE(feed(slice(frame, 0, 17)));
    // At the limit it is dropped before the new bytes are examined: the tail alone is no frame.
    EXPECT_FALSE(feed(slice(frame, 17, frame.size()), 2000));
    EXPECT_EQ(m_parser.state(), ReplyParser::State::SeekMarker);
    // A fresh, whole frame still parses.
    EXPECT_TRUE(feed(frame, 2000));
    EXPECT_EQ(m_reply.code, 2);
}

// An elapsed value of 100 reaches the limit of strict but stays below the 2000 of m_parser, so the
// same tail is lost to one and completes the frame in the other.
TEST_F(ParserTest, TheStaleLimitIsTheParsersOwn) {
    ReplyParser strict(100);
    const Bytes frame = concat(kEnvelope, encode(2, {5}));
    ASSERT_FALSE(feedTo(strict, slice(frame, 0, 17)));
    EXPECT_FALSE(feedTo(strict, slice(frame, 17, frame.size()), 100));
    ASSERT_FALSE(feed(slice(frame, 0, 17)));
    EXPECT_TRUE(feed(slice(frame, 17, frame.size()), 100));
}

TEST_F(ParserTest, OnlyTheFirstOfTwoFramesInOneCall) {
    const Bytes first = concat(kEnvelope, encode(2, {5}));
    const Bytes second = concat(kEnvelope, encode(4, {6}));
    ASSERT_TRUE(feed(concat(first, second)));
    EXPECT_EQ(m_reply.code, 2);
    // Consumption stops at the end of the first frame, which tells the caller where the unread
    // second one starts.
    EXPECT_EQ(m_consumed, static_cast<int32_t>(first.size()));
    EXPECT_EQ(m_parser.state(), ReplyParser::State::SeekMarker);
}

TEST_F(ParserTest, AnEmptyCallNeedsMoreBytes) {
    EXPECT_FALSE(feed({}));
    EXPECT_EQ(m_consumed, 0);
    const Bytes frame = concat(kEnvelope, encode(2, {5}));
    // With 20 bytes the header is complete through its sum, and just the payload byte and its sum
    // are outstanding.
    ASSERT_FALSE(feed(slice(frame, 0, 20)));
    EXPECT_FALSE(feed({}));
    EXPECT_EQ(m_consumed, 0);
    EXPECT_EQ(m_parser.state(), ReplyParser::State::Payload);
}

TEST_F(ParserTest, ParsersAreIndependentAndResetDropsPartialFrames) {
    ReplyParser other;
    const Bytes frame = concat(kEnvelope, encode(2, {5}));
    ASSERT_FALSE(feedTo(other, slice(frame, 0, 20)));
    EXPECT_EQ(other.state(), ReplyParser::State::Payload);
    EXPECT_EQ(m_parser.state(), ReplyParser::State::SeekMarker);
    ASSERT_TRUE(feed(frame));
    other.reset();
    EXPECT_EQ(other.state(), ReplyParser::State::SeekMarker);
    // The last two bytes would have completed the frame if reset() had kept the header.
    EXPECT_FALSE(feedTo(other, slice(frame, 20, frame.size())));
}

}  // namespace orbel
