// The emulated boxes' command handlers, restarts and configuration, without sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "emulator/commands.h"
#include "emulator/config.h"
#include "emulator/restart.h"
#include "protocol/value_text.h"

namespace orbel::boxsim {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const Bytes kMac = {0x02, 0x4F, 10, 77, 1, 10};

// Takes a by value, so the caller's bytes stay as they were and a temporary can be extended in
// place.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Ipv4 ipv4(const std::string& text) { return parseIpv4(text).value_or(Ipv4{}); }

// Builds the box through the configuration parser, so the handlers run on the state a real config
// line yields. The line may override the starting address with ip=. A refused line is reported by
// the EXPECT; if it leaves no box, at(0) throws.
BoxState boxOf(BoxKind kind, const std::string& config = "") {
    std::vector<BoxState> boxes;
    Ipv4 next{{10, 77, 1, 10}};
    const std::string word = kind == BoxKind::Tx ? "tx " : "rx ";
    const ConfigResult r = loadBoxConfig(word + config + "\n", BoxFaults{}, next, &boxes);
    EXPECT_TRUE(r) << r.message;
    finishBoxes(1, &boxes);
    return boxes.at(0);
}

// Calls handlers straight from the command table, with no envelope, frame or choice of box in
// between. Each test gets a new fixture, hence its own table and its own clock value.
class Handlers : public ::testing::Test {
protected:
    Handlers() { registerAllCommands(m_table); }

    // The answer of box to code; the broadcast form for codes 80 to 103 (payload after the MAC).
    std::optional<BoxAnswer> run(BoxState& box, int code, const Bytes& values,
                                 const std::vector<BoxState>* boxes = nullptr) {
        // A code that is not registered gives nullopt, the same as a handler that declines to
        // answer, so tests using run() alone cannot tell the two apart.
        const BoxHandler* h = m_table.find(code);
        if (h == nullptr) return std::nullopt;
        const bool broadcast = code >= kFirstBroadcastCode && code <= kLastBroadcastCode;
        // In the broadcast form the handler expects the MAC before the values, so the tables below
        // list values only. Code 94 with no values, for example, still carries the six MAC bytes.
        BoxRequest request{code, broadcast ? cat(kMac, values) : values,
                           broadcast ? RequestForm::Broadcast : RequestForm::Direct, m_now, boxes};
        // The handler works on the caller's box itself: settings, notes and upload progress stay
        // there for the next run() on the same box.
        return (*h)(box, request);
    }

    // Also checks the rule that an answer's code is the request's plus one, so 25 is answered as
    // 26. No answer at all is reported as a failure and returned as an empty payload.
    Bytes payloadOf(BoxState& box, int code, const Bytes& values) {
        const auto a = run(box, code, values);
        EXPECT_TRUE(a.has_value()) << "code " << code;
        if (!a) return {};
        EXPECT_EQ(a->code, code + 1);
        return a->payload;
    }

    CommandTable m_table;
    // Read once and then moved by hand, so tests can step through restart and upgrade times
    // exactly, without sleeping.
    Clock::time_point m_now = Clock::now();
};

// Each row sends a setter and then reads the value back through a different code, which proves
// that both use the same stored field.
TEST_F(Handlers, SettersChangeWhatTheReadersReturn) {
    struct Row {
        BoxKind kind;
        int setCode;
        Bytes set;
        int getCode;
        Bytes get;
        Bytes expected;
    };
    const Bytes ipConfig = {192, 168, 1, 50, 255, 255, 255, 0, 192, 168, 1, 1};
    // Sixteen different bytes, A0 to AF, so a shifted or shortened copy cannot pass for the right
    // one.
    Bytes p16(16);
    for (size_t i = 0; i < 16; ++i) p16[i] = static_cast<uint8_t>(0xA0 + i);
    // Many readers put a status byte 0 before the value, but 41, 45, 49, 265 on a Tx and others
    // return the bare value. Code 41 returns 12 of the 16 bytes set by 11, A0 to AB. For 263 the
    // first value byte picks the slot: {1, 2} changes the second downscale target, so 269 reads
    // {0, 0, 2}. Codes 257, 261, 265 and 267 mean different things on a Tx and an Rx, so the kind
    // matters in those rows.
    const std::vector<Row> rows = {
        {BoxKind::Rx, 92, ipConfig, 94, {}, cat({0}, ipConfig)},
        {BoxKind::Tx, 3, ipConfig, 25, {0}, cat({0}, ipConfig)},
        {BoxKind::Tx, 98, {1}, 96, {}, {0, 1}},
        {BoxKind::Rx, 1, {2}, 21, {0}, {0, 2}},
        {BoxKind::Rx, 9, {1, 2, 3, 4, 5, 6}, 27, {0}, {0, 1, 2, 3, 4, 5, 6}},
        {BoxKind::Tx, 80, {0x12, 0x34}, 19, {0}, {0, 0x12, 0x34}},
        {BoxKind::Rx, 7, {0, 0, 0x25, 0x80}, 23, {0}, {0, 0, 0, 0x25, 0x80}},
        {BoxKind::Rx, 47, {1}, 49, {0}, {1}},
        {BoxKind::Tx, 11, p16, 41, {0}, Bytes(p16.begin(), p16.begin() + 12)},
        {BoxKind::Rx, 43, p16, 45, {0}, p16},
        {BoxKind::Tx, 498, {0, 0, 0, 3, 7, 8, 9}, 500, {0}, {0, 0, 0, 3, 7, 8, 9}},
        {BoxKind::Tx, 257, {1, 0x1F, 0x40}, 265, {1}, {1, 0x1F, 0x40}},
        {BoxKind::Tx, 261, {2}, 267, {0}, {0, 2}},
        {BoxKind::Tx, 263, {1, 2}, 269, {0}, {0, 0, 2}},
        {BoxKind::Rx, 257, {0}, 261, {0}, {0, 0}},
        {BoxKind::Rx, 265, {2}, 267, {0}, {2, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("set " + std::to_string(row.setCode) + ", read " +
                     std::to_string(row.getCode));
        // A new box for each row keeps one setter's effect out of the next row's reading.
        BoxState box = boxOf(row.kind);
        EXPECT_EQ(payloadOf(box, row.setCode, row.set), Bytes{0}) << "the setter's acknowledgement";
        EXPECT_EQ(payloadOf(box, row.getCode, row.get), row.expected);
    }
}

// Each request is short of what its setter needs: 92 takes twelve bytes, 7 four, 11 sixteen and 9
// six. In the 498 row the leading length says 9 while one byte follows.
TEST_F(Handlers, ASetterWithTooFewValueBytesIsNotAnswered) {
    for (const auto& [code, values] : std::vector<std::pair<int, Bytes>>{
             {92, {1, 2, 3}}, {7, {0, 1}}, {11, Bytes(15)}, {498, {0, 0, 0, 9, 1}}, {9, {1}}}) {
        BoxState box = boxOf(BoxKind::Rx);
        EXPECT_FALSE(run(box, code, values).has_value()) << code;
        // The refusal is silent towards the console but leaves one note on the box. The box is
        // new, so the count covers this request alone.
        EXPECT_EQ(box.notes.size(), 1u) << code;
    }
}

// The two kinds reuse the same numbers above 256: 269 reads the version on an Rx and the downscale
// targets on a Tx. A handler therefore has to look at the box's kind before it answers.
TEST_F(Handlers, CodesAbove256AreAnsweredByTheBoxOfTheirSet) {
    BoxState tx = boxOf(BoxKind::Tx, "version=T1 encoder-version=E1");
    BoxState rx = boxOf(BoxKind::Rx, "version=R1");
    const Bytes tx271 = payloadOf(tx, 271, {0});
    // Two text fields of 32 bytes each: the box's version at offset 0 and the encoder version at
    // offset 32.
    ASSERT_EQ(tx271.size(), 64u);
    EXPECT_EQ(std::string(tx271.begin(), tx271.begin() + 2), "T1");
    EXPECT_EQ(std::string(tx271.begin() + 32, tx271.begin() + 34), "E1");
    const Bytes rx269 = payloadOf(rx, 269, {0});
    ASSERT_EQ(rx269.size(), 32u);
    EXPECT_EQ(std::string(rx269.begin(), rx269.begin() + 2), "R1");
    EXPECT_EQ(payloadOf(tx, 269, {0}), (Bytes{0, 0, 1})) << "a Tx reads its downscale targets";
    EXPECT_FALSE(run(rx, 271, {0}).has_value()) << "271 exists in the Tx set only";
}

TEST_F(Handlers, AReceiverNamesTheTransmitterOfItsGroup) {
    // Code 263 needs the whole list, because the answer is the address of another box. The
    // receiver asked is itself an element of that list, so its changed group id is seen by the
    // next lookup.
    std::vector<BoxState> boxes = {boxOf(BoxKind::Tx, "ip=10.77.1.1 group=3"),
                                   boxOf(BoxKind::Tx, "ip=10.77.1.2 group=4"),
                                   boxOf(BoxKind::Rx, "ip=10.77.1.3 group=4")};
    EXPECT_EQ(run(boxes[2], 263, {0}, &boxes)->payload, (Bytes{10, 77, 1, 2}));
    // The group id travels as two bytes, high byte first, so {0, 3} is group 3. Setting it needs
    // no list of boxes.
    run(boxes[2], 5, {0, 3});
    EXPECT_EQ(run(boxes[2], 263, {0}, &boxes)->payload, (Bytes{10, 77, 1, 1}))
        << "a new group id names that group's transmitter";
    run(boxes[2], 5, {0, 9});
    // No transmitter is in group 9. The receiver still answers, with 0.0.0.0.
    EXPECT_EQ(run(boxes[2], 263, {0}, &boxes)->payload, (Bytes{0, 0, 0, 0}));
}

TEST_F(Handlers, ReadingsAndRecordsComeFromTheConfiguration) {
    BoxState tx = boxOf(BoxKind::Tx, "link=0 hdcp=1 video-lock=0 p259=0x01020304 p259-entries=2");
    EXPECT_EQ(payloadOf(tx, 13, {0}), (Bytes{0, 0}));
    EXPECT_EQ(payloadOf(tx, 15, {0}), (Bytes{0, 1}));
    EXPECT_EQ(payloadOf(tx, 17, {0}), (Bytes{0, 0}));
    const Bytes record = payloadOf(tx, 259, {0});
    // The header is a status byte, the four bytes of p259 high byte first, and the entry count: 1
    // + 4 + 1 = 6. Two entries of 128 bytes follow, 262 bytes in all.
    ASSERT_EQ(record.size(), 6u + 2 * 128);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 6), (Bytes{0, 1, 2, 3, 4, 2}));
    EXPECT_EQ(record[6], 1);
    EXPECT_EQ(record[6 + 128], 2) << "each entry is told apart by its fill byte";
    BoxState rx = boxOf(BoxKind::Rx, "p259=77");
    // On an Rx the same key fills a single byte after the status, with no entries behind it.
    EXPECT_EQ(payloadOf(rx, 259, {0}), (Bytes{0, 77}));
}

TEST_F(Handlers, TheStatusFaultReachesEveryStatusByte) {
    BoxState tx = boxOf(BoxKind::Tx, "status=7");
    EXPECT_EQ(payloadOf(tx, 25, {0})[0], 7);
    EXPECT_EQ(payloadOf(tx, 94, {})[0], 7);
    EXPECT_EQ(payloadOf(tx, 259, {0})[0], 7);
    // The chunk is all zeros, so its type 0 does not suit a Tx and would normally be refused with
    // 240. The configured status takes the place of that refusal.
    EXPECT_EQ(payloadOf(tx, 37, Bytes(13 + 10, 0)), Bytes{7});
}

// One firmware chunk request: type, total size, offset, length, and `carried` image bytes.
Bytes chunk(uint8_t type, uint32_t size, uint32_t offset, uint32_t length, size_t carried) {
    // The header is 13 bytes: one for the type, then three 32-bit numbers, high byte first.
    // Keeping carried apart from length lets a test send a body that contradicts its header.
    Bytes p{type};
    appendBe32(p, size);
    appendBe32(p, offset);
    appendBe32(p, length);
    p.resize(p.size() + carried, 0x5A);
    return p;
}

// The usual chunk, whose body is as long as its header says.
Bytes chunk(uint8_t type, uint32_t size, uint32_t offset, uint32_t length) {
    return chunk(type, size, offset, length, length);
}

// The rows tie each refusal to its cause: 240 for the image type, 241 for the total size, 242 for
// an offset out of sequence, 243 for a bad length or header, and 255 when memory does not suffice.
TEST_F(Handlers, FirmwareChunksAreCheckedOneByOne) {
    struct Row {
        const char* what;
        BoxKind kind;
        std::string config;
        std::vector<Bytes> chunks;
        Bytes statuses;  // the answer to each chunk
    };
    // A whole image of 20000 bytes goes as 8192 + 8192 + 3616, at offsets 0, 8192 and 16384.
    // Repeating the chunk just accepted is allowed, since the console may have missed its
    // acknowledgement. After a refusal, even the offset that was due before (8192) gets 242: only
    // a chunk at offset 0 opens an upload. refuse-chunk counts from 0, so 1:242 hits the second
    // chunk.
    const std::vector<Row> rows = {
        {"three chunks of 20000 bytes",
         BoxKind::Tx,
         "",
         {chunk(1, 20000, 0, 8192), chunk(1, 20000, 8192, 8192), chunk(1, 20000, 16384, 3616)},
         {0, 0, 0}},
        {"a chunk sent again after a lost acknowledgement",
         BoxKind::Rx,
         "",
         {chunk(0, 9000, 0, 8192), chunk(0, 9000, 0, 8192), chunk(0, 9000, 8192, 808)},
         {0, 0, 0}},
        {"a receiver given transmitter firmware", BoxKind::Rx, "", {chunk(1, 100, 0, 100)}, {240}},
        {"a transmitter given receiver firmware", BoxKind::Tx, "", {chunk(0, 100, 0, 100)}, {240}},
        {"an encoder image", BoxKind::Tx, "", {chunk(2, 100, 0, 100)}, {0}},
        {"the type changes",
         BoxKind::Tx,
         "",
         {chunk(1, 9000, 0, 8192), chunk(2, 9000, 8192, 808)},
         {0, 240}},
        {"size 0", BoxKind::Tx, "", {chunk(1, 0, 0, 1)}, {241}},
        {"an image above the box's limit",
         BoxKind::Tx,
         "max-image=1000",
         {chunk(1, 1001, 0, 1001)},
         {241}},
        {"the size changes",
         BoxKind::Rx,
         "",
         {chunk(0, 9000, 0, 8192), chunk(0, 9001, 8192, 808)},
         {0, 241}},
        {"no memory for the image", BoxKind::Rx, "memory=4096", {chunk(0, 5000, 0, 5000)}, {255}},
        {"a chunk skipped",
         BoxKind::Rx,
         "",
         {chunk(0, 20000, 0, 8192), chunk(0, 20000, 16384, 3616)},
         {0, 242}},
        {"a later chunk with no upload under way",
         BoxKind::Rx,
         "",
         {chunk(0, 20000, 8192, 8192)},
         {242}},
        {"after a refusal the upload must start again",
         BoxKind::Rx,
         "",
         {chunk(0, 20000, 0, 8192), chunk(0, 20000, 16384, 3616), chunk(0, 20000, 8192, 8192)},
         {0, 242, 242}},
        {"length 0", BoxKind::Rx, "", {chunk(0, 100, 0, 0)}, {243}},
        {"length above 8192", BoxKind::Rx, "", {chunk(0, 9000, 0, 8193)}, {243}},
        {"fewer bytes than the length", BoxKind::Rx, "", {chunk(0, 100, 0, 100, 99)}, {243}},
        {"a chunk past the image's end", BoxKind::Rx, "", {chunk(0, 100, 0, 101)}, {243}},
        {"no whole header", BoxKind::Rx, "", {Bytes(12, 0)}, {243}},
        {"the last chunk refused as told",
         BoxKind::Tx,
         "refuse-chunk=last:243",
         {chunk(1, 20000, 0, 8192), chunk(1, 20000, 8192, 8192), chunk(1, 20000, 16384, 3616)},
         {0, 0, 243}},
        {"chunk 1 refused as told",
         BoxKind::Rx,
         "refuse-chunk=1:242",
         {chunk(0, 20000, 0, 8192), chunk(0, 20000, 8192, 8192)},
         {0, 242}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // One box takes all the chunks of a row, because each check depends on the upload state
        // the earlier chunks left.
        BoxState box = boxOf(row.kind, row.config);
        Bytes statuses;
        for (const Bytes& c : row.chunks) {
            const Bytes answer = payloadOf(box, 37, c);
            // No row expects 0xEE, so an empty answer shows as a mismatch in the list instead of a
            // read past the end of the payload.
            statuses.push_back(answer.empty() ? 0xEE : answer[0]);
        }
        EXPECT_EQ(statuses, row.statuses);
    }
}

// Code 39 reads 0 before and during the upload, 1 while the image is being written, then 2 for
// success or 3 for failure.
TEST_F(Handlers, TheUpgradeStateRunsThroughWritingToItsOutcome) {
    for (const bool fails : {false, true}) {
        BoxState box =
            boxOf(BoxKind::Tx, fails ? "upgrade-ms=500 upgrade-fails" : "upgrade-ms=500");
        EXPECT_EQ(payloadOf(box, 39, {0}), Bytes{0}) << "no upload yet";
        payloadOf(box, 37, chunk(1, 9000, 0, 8192));
        EXPECT_EQ(payloadOf(box, 39, {0}), Bytes{0}) << "still receiving";
        // 8192 + 808 reaches the announced 9000 bytes. This completes the image, starts the 500 ms
        // of writing and adds the note with its checksum.
        payloadOf(box, 37, chunk(1, 9000, 8192, 808));
        EXPECT_EQ(payloadOf(box, 39, {0}), Bytes{1});
        ASSERT_EQ(box.notes.size(), 1u);
        EXPECT_NE(box.notes[0].find("firmware image type 1 size 9000 fnv1a "), std::string::npos);
        // One millisecond before the end the state is still 1; at exactly 500 ms it has changed,
        // so the limit itself counts as done.
        m_now += std::chrono::milliseconds(499);
        EXPECT_EQ(payloadOf(box, 39, {0}), Bytes{1});
        m_now += std::chrono::milliseconds(1);
        EXPECT_EQ(payloadOf(box, 39, {0}), Bytes{static_cast<uint8_t>(fails ? 3 : 2)});
    }
}

TEST_F(Handlers, RebootAndFactoryResetAcknowledgeThenSilenceTheBox) {
    BoxState box = boxOf(BoxKind::Rx, "name=Bar group=3 reboot-ms=1500 baud=9600");
    // The reboot exists as 240 in the direct form and 100 in the broadcast form. Both acknowledge
    // first, then keep the box silent until a restart falls due at exactly 1500 ms.
    for (const int code : {240, 100}) {
        EXPECT_EQ(payloadOf(box, code, code == 100 ? Bytes{} : Bytes{0}), Bytes{0});
        EXPECT_TRUE(box.restartPending);
        EXPECT_EQ(box.silentUntil, m_now + std::chrono::milliseconds(1500));
        EXPECT_FALSE(restartDue(box, m_now + std::chrono::milliseconds(1499)));
        EXPECT_TRUE(restartDue(box, m_now + std::chrono::milliseconds(1500)));
        // Clears the pending restart so that the second code starts from a running box. Passing
        // the box's own address leaves it unchanged.
        finishRestart(box, box.ip);
    }
    // Moves name, group, baud rate and network away from the configuration, so the reset has
    // something to undo. The baud bytes 0, 1, 0xC2, 0 are 115200.
    run(box, 84, Bytes(32, 'x'));
    run(box, 80, {0, 9});
    run(box, 7, {0, 1, 0xC2, 0});
    run(box, 92, {10, 77, 9, 9, 255, 255, 0, 0, 10, 77, 0, 1});
    EXPECT_EQ(payloadOf(box, 102, {}), Bytes{0});
    EXPECT_TRUE(box.restartPending);
    // The reset restores the values of the config line, not blank ones, and does so at once: the
    // restart is still pending when these are read.
    EXPECT_EQ(decodeNameField(box.name), "Bar");
    EXPECT_EQ(box.groupId, 3);
    EXPECT_EQ(box.settings.baud, 9600u);
    EXPECT_EQ(formatIpv4(box.settings.network.ip), "10.77.1.10");
}

// addressAfterRestart chooses the address and notes a problem; finishRestart then applies it. In
// both cases where the wanted address cannot be had, the box keeps its present one and gets one
// note.
TEST(Restart, TheBoxTakesItsStoredAddressOrADhcpLease) {
    DhcpPool pool;
    ASSERT_TRUE(parseDhcpPool("10.77.250.1-10.77.250.3", &pool));
    struct Row {
        const char* what;
        std::string config;
        std::string stored;  // set as the stored address before the restart ("" keeps it)
        std::vector<std::string> held;
        std::string after;
        size_t notes;
    };
    const std::vector<Row> rows = {
        {"a new fixed address", "ip=10.77.1.5", "10.77.7.7", {}, "10.77.7.7", 0},
        {"no change", "ip=10.77.1.5", "", {}, "10.77.1.5", 0},
        {"a fixed address another box holds",
         "ip=10.77.1.5",
         "10.77.1.6",
         {"10.77.1.6"},
         "10.77.1.5",
         1},
        {"DHCP takes the first free lease",
         "ip=10.77.1.5 dhcp=on",
         "",
         {"10.77.250.1"},
         "10.77.250.2",
         0},
        {"DHCP keeps a lease it holds",
         "ip=10.77.250.3 dhcp=on",
         "10.77.9.9",
         {},
         "10.77.250.3",
         0},
        {"DHCP with the pool used up",
         "ip=10.77.1.5 dhcp=on",
         "",
         {"10.77.250.1", "10.77.250.2", "10.77.250.3"},
         "10.77.1.5",
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BoxState box = boxOf(BoxKind::Rx, row.config);
        // Changes only the stored address, as a network setter would; box.ip remains the address
        // in use until the restart.
        if (!row.stored.empty()) box.settings.network.ip = ipv4(row.stored);
        // Stands in for the question whether another box holds an address. It knows only the row's
        // held list.
        const auto taken = [&row](const Ipv4& ip) {
            for (const std::string& h : row.held)
                if (formatIpv4(ip) == h) return true;
            return false;
        };
        const Ipv4 next = addressAfterRestart(box, pool, taken);
        EXPECT_EQ(formatIpv4(next), row.after);
        EXPECT_EQ(box.notes.size(), row.notes);
        finishRestart(box, next);
        EXPECT_EQ(formatIpv4(box.ip), row.after);
        EXPECT_FALSE(box.restartPending);
    }
}

TEST(Restart, ALeaseBecomesTheStoredAddressAndTheUploadStartsAfresh) {
    BoxState box = boxOf(BoxKind::Rx, "ip=10.77.1.5 dhcp=on");
    box.upgrade.state = 1;
    finishRestart(box, ipv4("10.77.250.1"));
    EXPECT_EQ(formatIpv4(box.settings.network.ip), "10.77.250.1");
    EXPECT_EQ(box.upgrade.state, 0);
}

TEST(BoxSettingsConfig, ReadsTheKeysOfSettingsReadingsAndTimings) {
    // One line mixes the forms a key can take: key=value, a quoted value containing a space, bare
    // flags such as short, and hex pairs for block.
    const BoxState tx = boxOf(BoxKind::Tx,
                              "ip=10.77.3.3 netmask=255.255.255.0 gateway=10.77.3.254 dhcp=on "
                              "baud=9600 streaming=1 bitrate-hd=8000 output-path=2 downscale-hd=2 "
                              "link=0 version=\"TX 9\" reboot-ms=250 upgrade-ms=0 upgrade-fails "
                              "memory=4096 max-image=8192 status=3 short block=0a0b");
    EXPECT_EQ(formatIpv4(tx.settings.network.ip), "10.77.3.3");
    EXPECT_EQ(formatIpv4(tx.settings.network.netmask), "255.255.255.0");
    EXPECT_EQ(formatIpv4(tx.settings.network.gateway), "10.77.3.254");
    EXPECT_EQ(tx.settings.network.dhcp, 1);
    EXPECT_EQ(tx.settings.baud, 9600u);
    EXPECT_EQ(tx.settings.streaming, 1);
    // The -hd keys fill index 1 of their arrays, for the bitrate and the downscale target alike.
    EXPECT_EQ(tx.settings.bitrate[1], 8000);
    EXPECT_EQ(tx.settings.outputPath, 2);
    EXPECT_EQ(tx.settings.downscale[1], 2);
    EXPECT_EQ(tx.readings.link, 0);
    EXPECT_EQ(decodeTextField(tx.readings.version.data(), 32), "TX 9");
    EXPECT_EQ(tx.behaviour.rebootMs, 250);
    EXPECT_EQ(tx.behaviour.upgradeMs, 0);
    EXPECT_TRUE(tx.behaviour.upgradeFails);
    EXPECT_EQ(tx.behaviour.memory, 4096u);
    EXPECT_EQ(tx.behaviour.maxImage, 8192u);
    EXPECT_EQ(tx.faults.statusByte, 3);
    EXPECT_TRUE(tx.faults.shortReplies);
    EXPECT_EQ(tx.settings.block, (Bytes{0x0a, 0x0b}));
    ASSERT_TRUE(tx.factory);
    EXPECT_EQ(tx.factory->settings.baud, 9600u) << "the factory settings are those configured";

    // A line with only an address shows the defaults for the gateway and the version text.
    const BoxState rx = boxOf(BoxKind::Rx, "ip=10.77.3.4");
    EXPECT_EQ(formatIpv4(rx.settings.network.gateway), "10.77.0.1");
    EXPECT_EQ(decodeTextField(rx.readings.version.data(), 32), "RX 2.4.1");
}

// A prototype box carries the defaults to generated boxes and to those of the file. Only the keys
// a line names differ from it: the Rx gets reboot-ms 100 but keeps status 9.
TEST(BoxSettingsConfig, TheCommandLineDefaultsApplyToEveryBox) {
    BoxState prototype;
    prototype.behaviour.rebootMs = 4000;
    prototype.faults.statusByte = 9;
    std::vector<BoxState> boxes;
    Ipv4 next{{10, 77, 1, 1}};
    addGeneratedBoxes(BoxKind::Tx, 1, 1, prototype, next, &boxes);
    ASSERT_TRUE(loadBoxConfig("rx reboot-ms=100\n", prototype, next, &boxes));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].behaviour.rebootMs, 4000);
    EXPECT_EQ(boxes[1].behaviour.rebootMs, 100) << "a line overrides the default";
    EXPECT_EQ(boxes[1].faults.statusByte, 9);
}

TEST(BoxSettingsConfig, ASecondAddressIsListedAfterTheBoxesOwn) {
    std::vector<BoxState> boxes;
    Ipv4 next{{10, 77, 1, 1}};
    addGeneratedBoxes(BoxKind::Tx, 1, 1, BoxState{}, next, &boxes);
    const ConfigResult r =
        loadBoxConfig("rx answer-from=10.77.3.2\nrx ip=10.77.2.9\n", BoxFaults{}, next, &boxes);
    ASSERT_TRUE(r) << r.message;
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(formatIpv4(boxes[1].ip), "10.77.1.2");
    EXPECT_EQ(formatIpv4(boxes[1].answerFrom), "10.77.3.2");
    // A zero address means the box has no second one, and boxAddresses then lists just its own.
    EXPECT_TRUE(boxes[2].answerFrom.isZero());
    std::vector<std::string> listed;
    for (const Ipv4& ip : boxAddresses(boxes)) listed.push_back(formatIpv4(ip));
    EXPECT_EQ(listed,
              (std::vector<std::string>{"10.77.1.1", "10.77.1.2", "10.77.3.2", "10.77.2.9"}));

    // A generated box's address is no second address for a box of the file.
    std::vector<BoxState> more;
    Ipv4 again{{10, 77, 1, 1}};
    addGeneratedBoxes(BoxKind::Tx, 1, 1, BoxState{}, again, &more);
    // The check covers boxes already in the list, not just those on the lines being read.
    EXPECT_EQ(loadBoxConfig("rx answer-from=10.77.1.1\n", BoxFaults{}, again, &more).message,
              "line 1: answer-from 10.77.1.1 is another box's address");
}

TEST(BoxSettingsConfig, NamesWhatIsWrongWithANewKey) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"rx dhcp=maybe", "line 1: dhcp must be on or off"},
        {"rx status=0", "line 1: status must be 1..255"},
        {"rx reboot-ms=-1", "line 1: reboot-ms must be 0..600000 ms"},
        {"rx netmask=255.255.0", "line 1: bad netmask '255.255.0'"},
        {"rx version=" + std::string(33, 'v'), "line 1: version longer than 32 bytes"},
        {"rx block=abc", "line 1: block must be at most 8975 bytes as hex pairs"},
        {"rx upgrade-fails=1", "line 1: flag 'upgrade-fails' takes no value"},
        {"rx p259-entries=17", "line 1: p259-entries must be 0..16"},
        {"rx chunk-delay-first=60001", "line 1: chunk-delay-first must be 0..60000 ms"},
        {"rx refuse-chunk=last",
         "line 1: refuse-chunk must be N:STATUS or last:STATUS (status 1..255)"},
        {"rx refuse-chunk=2:0",
         "line 1: refuse-chunk must be N:STATUS or last:STATUS (status 1..255)"},
        {"rx refuse-chunk=first:243",
         "line 1: refuse-chunk must be N:STATUS or last:STATUS (status 1..255)"},
        {"rx answer-from=10.77.300.1", "line 1: bad answer-from '10.77.300.1'"},
        {"rx answer-from=0.0.0.0", "line 1: bad answer-from '0.0.0.0'"},
        {"rx ip=10.77.1.5 answer-from=10.77.1.5",
         "line 1: answer-from 10.77.1.5 is the box's own address"},
        {"tx\nrx answer-from=10.77.1.1", "line 2: answer-from 10.77.1.1 is another box's address"},
        {"rx answer-from=10.77.1.2\ntx", "line 1: answer-from 10.77.1.2 is another box's address"},
        {"rx answer-from=10.77.3.3\n\ntx answer-from=10.77.3.3",
         "line 3: answer-from 10.77.3.3 is another box's address"},
    };
    for (const auto& [text, message] : rows) {
        std::vector<BoxState> boxes;
        Ipv4 next{{10, 77, 1, 1}};
        const ConfigResult r = loadBoxConfig(text + "\n", BoxFaults{}, next, &boxes);
        EXPECT_FALSE(r) << text;
        EXPECT_EQ(r.message, message) << text;
    }
    DhcpPool pool;
    // A pool must be a range running upwards: a reversed range and a single address are both
    // refused.
    EXPECT_FALSE(parseDhcpPool("10.77.250.9-10.77.250.1", &pool));
    EXPECT_FALSE(parseDhcpPool("10.77.250.9", &pool));
}

}  // namespace
}  // namespace orbel::boxsim
