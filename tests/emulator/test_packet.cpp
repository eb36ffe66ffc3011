// The emulator's packets: requests as the console frames them, answers as the console's parser
// reads them, and the discovery record as the console's decoder reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "console_packet.h"
#include "emulator/commands.h"
#include "emulator/config.h"
#include "emulator/packet.h"
#include "protocol/byte_order.h"
#include "protocol/device_record.h"
#include "protocol/discovery_request.h"
#include "protocol/frame.h"
#include "protocol/value_text.h"

namespace orbel::boxsim {
namespace {

using Bytes = std::vector<uint8_t>;

const Ipv4 kConsole{{10, 77, 0, 1}};

// The defaults give the UDP form; rows for the direct form pass kTcpPort, which the decoder must
// hand back as the reply port.
Bytes requestPacket(int code, const Bytes& payload, const Ipv4& console = kConsole,
                    uint16_t port = kUdpPort) {
    return consolePacket(code, payload, console, port);
}

// Builds a box through the real configuration loader, so a test describes it as a line of the
// config file. A line that yields no box makes at(0) throw instead of returning an empty state.
BoxState boxOf(const std::string& line) {
    std::vector<BoxState> boxes;
    Ipv4 next{{10, 77, 1, 1}};
    EXPECT_TRUE(loadBoxConfig(line + "\n", BoxFaults{}, next, &boxes));
    finishBoxes(1, &boxes);
    return boxes.at(0);
}

// Feeds the bytes to the console's reply parser in one piece.
Reply parseAnswer(const Bytes& bytes) {
    ReplyParser parser;
    Reply reply;
    // If the parser is not satisfied the test is marked failed but goes on, and the caller gets a
    // reply that was never filled in.
    EXPECT_TRUE(parser.feed(bytes, 0, reply)) << "the parser wants more bytes";
    return reply;
}

TEST(RequestPacket, DecodesWhatTheConsoleSends) {
    struct Row {
        int code;
        Bytes payload;
        Ipv4 console;
        uint16_t port;
    };
    // The rows cover the edges: an empty payload, an all-zero console address, and a payload of
    // 8979 bytes, whose length needs both bytes of the length field.
    const std::vector<Row> rows = {
        {254, Bytes(10, 0), kConsole, kUdpPort},
        {82, {0x02, 0x4F, 10, 77, 1, 1}, kConsole, kUdpPort},
        {31, {0}, kConsole, kTcpPort},
        {29, {}, Ipv4{}, kTcpPort},
        {498, Bytes(8979, 0xA5), kConsole, kTcpPort},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("code " + std::to_string(row.code));
        const Bytes bytes = requestPacket(row.code, row.payload, row.console, row.port);
        const DecodedRequest decoded = decodeRequest(bytes);
        ASSERT_TRUE(decoded) << decoded.description();
        EXPECT_EQ(decoded.packet.code, row.code);
        EXPECT_EQ(decoded.packet.payload, row.payload);
        EXPECT_EQ(decoded.packet.consoleIp, row.console);
        EXPECT_EQ(decoded.packet.replyPort, row.port);
        EXPECT_TRUE(holdsWholeRequest(bytes));
    }
}

TEST(RequestPacket, NoPrefixOfARequestIsOne) {
    // This request is 28 bytes long: 14 of envelope, 6 of frame header, 7 of payload and 1 payload
    // sum.
    const Bytes whole = requestPacket(82, {0x02, 0x4F, 10, 77, 1, 1, 9});
    for (size_t n = 0; n < whole.size(); ++n) {
        const Bytes prefix(whole.begin(), whole.begin() + static_cast<long>(n));
        EXPECT_FALSE(holdsWholeRequest(prefix)) << n << " bytes";
        const DecodedRequest decoded = decodeRequest(prefix);
        EXPECT_FALSE(decoded) << n << " bytes";
        // The shortest possible request is 21 bytes: envelope, header and the sum of an empty
        // payload. Below that the decoder does not judge the length. From 21 to 27 bytes the
        // header can be read, and its length of 8 reaches past the end.
        EXPECT_EQ(decoded.error, n < 21 ? PacketError::TooShort : PacketError::LengthBeyondPacket)
            << n << " bytes";
    }
    Bytes longer = whole;
    longer.push_back(0xEE);
    // The end of the request comes from the length in its header, not from the size of the buffer,
    // so a trailing byte changes neither result.
    EXPECT_TRUE(holdsWholeRequest(longer));
    EXPECT_TRUE(decodeRequest(longer)) << "bytes after the frame are left alone";
}

TEST(RequestPacket, NamesWhatIsWrongWithABrokenOne) {
    // The frame starts at byte 14 and reads 74, 00 13 for the code, 00 02 for the length, 15 for
    // the header sum, then 00 for the payload and 00 for its sum. The length counts the payload
    // sum, so one payload byte gives 2.
    const Bytes good = requestPacket(19, {0});
    struct Row {
        const char* what;
        size_t at;  // the byte changed
        uint8_t value;
        PacketError error;
        const char* description;
    };
    const std::vector<Row> rows = {
        {"marker", 3, 'X', PacketError::NoMarker, "no IPTV_CMD marker"},
        {"start byte", 14, 0x75, PacketError::NoStartByte, "frame does not start with 74"},
        {"code", 16, 0x14, PacketError::BadHeaderSum, "bad header checksum"},
        {"header sum", 19, 0x00, PacketError::BadHeaderSum, "bad header checksum"},
        {"payload", 20, 0x01, PacketError::BadPayloadSum, "bad payload checksum"},
        {"payload sum", 21, 0x01, PacketError::BadPayloadSum, "bad payload checksum"},
    };
    for (const Row& row : rows) {
        // Each row starts from a fresh copy, so exactly one byte is wrong and the error can be
        // traced to it. Changing the code from 13 to 14, for instance, makes the header add up to
        // 16 while byte 19 still says 15.
        Bytes bytes = good;
        bytes.at(row.at) = row.value;
        const DecodedRequest decoded = decodeRequest(bytes);
        EXPECT_EQ(decoded.error, row.error) << row.what;
        EXPECT_EQ(decoded.description(), row.description) << row.what;
    }
    // A frame that announces no payload (length 0, header sum fixed to match).
    Bytes empty = good;
    empty[17] = 0;
    empty[18] = 0;
    // The sum covers the code and length, bytes 15 to 18, here 00 13 00 00, which gives 13.
    // Without this the decoder would report the header checksum and never reach the length.
    empty[19] = checksum(std::span<const uint8_t>(empty).subspan(15, 4));
    // A valid length is at least 1, for the payload sum, so 0 is refused with the same error as a
    // length that is too large.
    EXPECT_EQ(decodeRequest(empty).description(), "frame length beyond the packet");
}

// The envelope names the address the answer leaves from: the box's own, or its second one.
TEST(AnswerPacket, CarriesTheBoxEnvelopeAndAFrameTheConsoleParses) {
    const BoxState box = boxOf("rx ip=10.77.1.10 answer-from=10.77.3.10");
    const std::vector<std::pair<Ipv4, Bytes>> rows = {
        {box.ip, {'I', 'P', 'T', 'V', '_', 'C', 'M', 'D', 10, 77, 1, 10, 0x23, 0x29}},
        {box.answerFrom, {'I', 'P', 'T', 'V', '_', 'C', 'M', 'D', 10, 77, 3, 10, 0x23, 0x29}},
    };
    for (const auto& [from, envelope] : rows) {
        SCOPED_TRACE(formatIpv4(from));
        // The sender's address is passed in by the caller and goes into the envelope as it is; the
        // box's own address does not override it.
        const Bytes bytes = encodeAnswer(box, BoxAnswer{32, {'B', 'a', 'r'}}, from);
        // This must stop the test on failure, because the next line reads 14 bytes from the start.
        ASSERT_GT(bytes.size(), envelope.size());
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 14), envelope);
        const Reply reply = parseAnswer(bytes);
        EXPECT_EQ(reply.status, ReplyStatus::Ok);
        EXPECT_EQ(reply.code, 32);
        EXPECT_EQ(reply.payload, (Bytes{'B', 'a', 'r'}));
    }
}

TEST(AnswerPacket, FrameFaultsReachTheConsoleAsTheyShould) {
    struct Row {
        const char* fault;
        ReplyStatus status;
    };
    const std::vector<Row> rows = {
        {"bad-header", ReplyStatus::BadHeaderSum},
        {"bad-payload", ReplyStatus::BadPayloadSum},
    };
    for (const Row& row : rows) {
        // The fault is a word on the box's config line, so this covers the whole way from the
        // configuration to the status the console reports.
        const BoxState box = boxOf(std::string("rx ") + row.fault);
        EXPECT_EQ(parseAnswer(encodeAnswer(box, BoxAnswer{20, {0, 0, 3}}, box.ip)).status,
                  row.status)
            << row.fault;
    }
    const BoxState bare = boxOf("rx no-envelope");
    const Bytes bytes = encodeAnswer(bare, BoxAnswer{20, {0, 0, 3}}, bare.ip);
    EXPECT_EQ(bytes, encodeFrame(Message{20, Bytes{0, 0, 3}})) << "the bare frame";
}

TEST(AnswerPacket, APayloadTooLongForAFrameSendsNothing) {
    const BoxState box = boxOf("rx");
    // The 16-bit length counts the payload and its sum: 65534 + 1 is 65535 and just fits, while
    // 65535 + 1 does not. The encoder then returns no bytes at all rather than a cut or wrapped
    // frame.
    EXPECT_TRUE(encodeAnswer(box, BoxAnswer{501, Bytes(65535, 0)}, box.ip).empty());
    EXPECT_FALSE(encodeAnswer(box, BoxAnswer{501, Bytes(65534, 0)}, box.ip).empty());
}

TEST(DiscoveryAnswer, IsTheRecordTheConsoleDecodes) {
    CommandTable table;
    registerAllCommands(table);
    // Group 4660 is 0x1234 and aux word 513 is 0x0201, so their two bytes differ and a swapped
    // byte order would show.
    for (const char* line :
         {"tx name=\"Lobby TX\" ip=10.77.3.3 mac=02:4F:00:00:00:20 group=4660 device=7 "
          "aux-word=513",
          "rx name=Bar ip=10.77.1.10 group=3 device=255"}) {
        SCOPED_TRACE(line);
        BoxState box = boxOf(line);
        // Only the first and third aux bytes are set, to different values, so a shifted or
        // reversed copy would fail the last check.
        box.auxBytes[0] = 0xA1;
        box.auxBytes[2] = 0xA3;
        const std::array<uint8_t, 10> filter = encodeDiscoveryFilter(discoveryFilterFor(kScanAll));
        const auto answer = (*table.find(kDiscoverCode))(
            box,
            BoxRequest{kDiscoverCode, Bytes(filter.begin(), filter.end()), RequestForm::Discovery});
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->code, kDiscoverReplyCode);
        const std::optional<DeviceInfo> record = decodeDeviceRecord(answer->payload);
        ASSERT_TRUE(record.has_value());
        // Compares every byte that box.name holds, padding included, not just the readable text.
        EXPECT_TRUE(std::equal(box.name.begin(), box.name.end(), record->name));
        EXPECT_EQ(addressOf(*record), box.ip);
        EXPECT_EQ(macOf(*record), box.mac);
        EXPECT_EQ(kindOf(*record), box.kind);
        EXPECT_EQ(record->auxWord, box.auxWord);
        EXPECT_EQ(record->groupId, box.groupId);
        EXPECT_EQ(record->deviceId, box.deviceId);
        EXPECT_EQ(Bytes(record->auxBytes, record->auxBytes + 3), (Bytes{0xA1, 0, 0xA3}));
    }
}

// Each answer differs from the last in the record's unused fields, which count the answers, and
// nowhere else; past 255 answers the count carries into the next byte.
TEST(DiscoveryAnswer, AChangingOneCountsInItsUnusedFields) {
    CommandTable table;
    registerAllCommands(table);
    // One box and one table serve all the answers, because the count has to carry over from one
    // call to the next.
    BoxState box = boxOf(
        "rx name=Bar ip=10.77.1.10 group=3 device=2 aux-word=513 "
        "changing-discovery");
    const BoxRequest request{kDiscoverCode, Bytes(10, 0), RequestForm::Discovery};
    Bytes last;
    // 300 rounds go past the carry: answer 255 ends in 00 FF and answer 256 in 01 00.
    for (uint32_t count = 0; count < 300; ++count) {
        SCOPED_TRACE("answer " + std::to_string(count));
        const auto answer = (*table.find(kDiscoverCode))(box, request);
        ASSERT_TRUE(answer.has_value());
        const Bytes& record = answer->payload;
        // The checks below read fixed offsets, so a record of another size has to end the test
        // here.
        ASSERT_EQ(record.size(), 51u);
        // The count replaces the configured aux word: the first answer carries 00 00, not the 02
        // 01 that 513 would give.
        EXPECT_EQ(Bytes(record.begin() + 36, record.begin() + 38),
                  (Bytes{uint8_t(count >> 8), uint8_t(count)}))
            << "the aux word";
        EXPECT_EQ(Bytes(record.begin() + 41, record.begin() + 44),
                  (Bytes{0, uint8_t(count >> 8), uint8_t(count)}))
            << "the aux bytes";
        const std::optional<DeviceInfo> info = decodeDeviceRecord(record);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(decodeTextField(info->name, 32), "Bar");
        EXPECT_EQ(formatIpv4(addressOf(*info)), "10.77.1.10");
        EXPECT_EQ(info->groupId, 3);
        EXPECT_EQ(kindOf(*info), BoxKind::Rx);
        EXPECT_EQ(formatMac(macOf(*info)), "024F0A4D010A");
        EXPECT_EQ(info->deviceId, 2);
        if (!last.empty()) {
            EXPECT_NE(Bytes(record.begin() + 41, record.begin() + 44),
                      Bytes(last.begin() + 41, last.begin() + 44));
        }
        last = record;
    }
}

TEST(DiscoveryAnswer, HonoursTheConsolesScanKinds) {
    CommandTable table;
    registerAllCommands(table);
    struct Row {
        int scan;
        bool txAnswers;
        bool rxAnswers;
    };
    for (const Row& row :
         std::vector<Row>{{kScanAll, true, true}, {kScanTx, true, false}, {kScanRx, false, true}}) {
        const std::array<uint8_t, 10> filter = encodeDiscoveryFilter(discoveryFilterFor(row.scan));
        for (const auto& [line, answers] :
             {std::pair{"tx", row.txAnswers}, std::pair{"rx", row.rxAnswers}}) {
            // A fresh box for each pair keeps one scan's answer from affecting the next.
            BoxState box = boxOf(line);
            const auto answer = (*table.find(kDiscoverCode))(
                box, BoxRequest{kDiscoverCode, Bytes(filter.begin(), filter.end()),
                                RequestForm::Discovery});
            // A handler that returns no value means the box stays silent, which is how a filtered
            // box behaves; it does not send an empty answer.
            EXPECT_EQ(answer.has_value(), answers) << "scan " << row.scan << ", " << line;
        }
    }
}

}  // namespace
}  // namespace orbel::boxsim
