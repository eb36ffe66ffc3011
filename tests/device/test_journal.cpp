// The journal of commands: one entry per command exchange, in the operator's words, with its
// box and result, each also logged; operations of many commands report once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>

#include "command_fixtures.h"
#include "device/status_reading.h"
#include "diag_capture.h"
#include "net/registry.h"

namespace orbel {
namespace {

using Answer = FakeBoxes::Answer;

// A client over a scripted box whose commands go to a journal of the test's.
struct Journaled : ClientOnBox {
    // Without a registry an entry can name the box only by the address the command was given. The
    // journal is handed over in the body, once the member has been constructed, because the client
    // is given its address.
    explicit Journaled(const DeviceRegistry* boxes = nullptr) {
        client.setJournal(&journal, boxes);
    }
    KeptEntries journal;
};

// One operation, the answers of its box, how many requests it sends, and its one entry.
struct JournalCase {
    const char* name;
    // Whatever the client call returns is dropped, so a case is judged only by the requests sent
    // and the entry made.
    std::function<void(DeviceClient&)> operation;
    std::vector<Answer> script;
    // Kept apart from the entry count, which is one in every case, to show that an operation of
    // four requests is still reported once.
    size_t requests;
    const char* line;  // what the entry reads as one line
    bool succeeded;
};

void PrintTo(const JournalCase& c, std::ostream* os) { *os << c.name; }

class CommandJournalTest : public testing::TestWithParam<JournalCase> {};

TEST_P(CommandJournalTest, RecordsOneEntryWithItsResult) {
    const JournalCase& c = GetParam();
    Journaled on;
    // Has to be attached before the operation runs, or the logged line would be missed.
    DiagCapture logged(on.log);
    for (const Answer& answer : c.script) on.box.then(answer);
    // Taken from the system clock before the operation, so that an entry stamped during it cannot
    // be earlier.
    const auto before = std::chrono::system_clock::now();

    c.operation(on.client);

    EXPECT_EQ(on.box.requests().size(), c.requests);
    const std::vector<JournalEntry> entries = on.journal.entries();
    // Stops the test when there is no entry, as the checks below read the first one.
    ASSERT_EQ(entries.size(), size_t(1));
    EXPECT_EQ(journalLine(entries[0]), c.line);
    EXPECT_EQ(entries[0].succeeded, c.succeeded);
    EXPECT_GE(entries[0].time, before);
    // The log carries the same text as the journal behind the prefix "command: ", so a change to
    // the wording affects both.
    EXPECT_TRUE(logged.contains(std::string("command: ") + c.line)) << logged.text();
}

// An answer without payload. It acknowledges a setting, but the same answer to a reading has no
// value to give and is recorded as a failure.
const Answer kAck = FakeBoxes::noPayload();
const Answer kSilent = FakeBoxes::silent();

// The wording depends on the command as well as the answer: the empty reply is "acknowledged" for
// a set group id and "answered without a value" for a read name. A first byte of 1 makes the
// network settings "refused", while {0, 1} carries a value after the 0. The line break in the name
// is written as \x0a, which keeps the entry on one line. A status reading takes four requests
// (link, HDCP, lock, firmware), leaves out a part without a value, and stops after the first
// request if that meets silence.
INSTANTIATE_TEST_SUITE_P(
    Results, CommandJournalTest,
    testing::Values(
        JournalCase{"acknowledged",
                    [](DeviceClient& c) { c.setGroupId(kMac, 5); },
                    {kAck},
                    1,
                    "set group id 5 to box 001A2B3C4D5E: acknowledged",
                    true},
        JournalCase{"unanswered",
                    [](DeviceClient& c) { c.reboot(kBox); },
                    {kSilent},
                    1,
                    "reboot to box 192.168.1.50: no answer",
                    false},
        JournalCase{"refused",
                    [](DeviceClient& c) { c.ipConfig(kBox); },
                    {FakeBoxes::reply(concat({1}, counting(12)))},
                    1,
                    "read network settings from box 192.168.1.50: refused",
                    false},
        JournalCase{"valueless_answer",
                    [](DeviceClient& c) { c.name(kMac); },
                    {kAck},
                    1,
                    "read name from box 001A2B3C4D5E: answered without a value",
                    false},
        JournalCase{"damaged_answer",
                    [](DeviceClient& c) { c.name(kMac); },
                    {FakeBoxes::failure(ExchangeStatus::BadHeader)},
                    1,
                    "read name from box 001A2B3C4D5E: unusable answer",
                    false},
        JournalCase{"named_kind",
                    [](DeviceClient& c) { c.setOsdMode(kBox, 2); },
                    {kAck},
                    1,
                    "set Info Display Off Mode to Rx 192.168.1.50: acknowledged",
                    true},
        JournalCase{"name",
                    [](DeviceClient& c) { c.setName(kBox, arrayOf<32>(field("Hall\n", 32))); },
                    {kAck},
                    1,
                    "set name \"Hall\\x0a\" to box 192.168.1.50: acknowledged",
                    true},
        // Operations of many commands make one entry for the whole.
        JournalCase{"firmware_upload",
                    [](DeviceClient& c) {
                        UpgradeProgress progress;
                        // One byte over two full chunks: 2 * 8192 + 1 = 16385 needs a third chunk.
                        // Three chunks and one state reading make the four requests, so the
                        // default options do wait for the result.
                        c.uploadFirmware(kBox, FirmwareType::Rx,
                                         counting(2 * kFirmwareChunkSize + 1), {}, progress);
                    },
                    {kAck, kAck, kAck, FakeBoxes::reply({kUpgradeSuccess})},
                    4,
                    "upload firmware (Rx image, 16385 bytes) to Rx 192.168.1.50: installed",
                    true},
        JournalCase{"refused_chunk",
                    [](DeviceClient& c) {
                        UpgradeProgress progress;
                        // The 100 bytes fit in one chunk, and its refusal ends the upload before
                        // any state reading. uploadFirmware returns true for such a refusal, so
                        // the failed entry has to come from the status and not from the return
                        // value.
                        c.uploadFirmware(kBox, FirmwareType::Tx, counting(100), {}, progress);
                    },
                    {FakeBoxes::reply({kUpgradeBadSize})},
                    1,
                    "upload firmware (Tx package, 100 bytes) to Tx 192.168.1.50: refused (status "
                    "241): Invalid Firmware Size!",
                    false},
        JournalCase{"status_reading",
                    [](DeviceClient& c) { readStatusOf(c, kBox, BoxKind::Rx); },
                    {FakeBoxes::reply({0, 1}), FakeBoxes::reply({0, 1}), FakeBoxes::reply({0, 0}),
                     FakeBoxes::reply(field("1.2", 32))},
                    4,
                    "read status from Rx 192.168.1.50: answered: Link Up, HDCP On, Unlock, "
                    "firmware 1.2",
                    true},
        // A link reading answered without a value is an answer: the rest is read.
        JournalCase{"valueless_link_reading",
                    [](DeviceClient& c) { readStatusOf(c, kBox, BoxKind::Rx); },
                    {kAck, FakeBoxes::reply({0, 1}), FakeBoxes::reply({0, 0}),
                     FakeBoxes::reply(field("1.2", 32))},
                    4,
                    "read status from Rx 192.168.1.50: answered: HDCP On, Unlock, firmware 1.2",
                    true},
        JournalCase{"silent_status_reading",
                    [](DeviceClient& c) { readStatusOf(c, kBox, BoxKind::Tx); },
                    {kSilent},
                    1,
                    "read status from Tx 192.168.1.50: no answer",
                    false}),
    [](const testing::TestParamInfo<JournalCase>& row) { return std::string(row.param.name); });

TEST(CommandJournal, BoxIsCompletedFromTheFoundBoxes) {
    Logger log(false);
    // Declared before the client that gets its address, so it is destroyed after it.
    DeviceRegistry boxes(log);
    DeviceInfo record{};
    record.deviceType = 0;
    const uint8_t ip[4] = {10, 77, 1, 20};
    std::memcpy(record.ipAddress, ip, 4);
    // The same address the command uses below; this match is what links the command to the record.
    std::memcpy(record.macAddress, kMac.bytes.data(), 6);
    boxes.add(record);
    Journaled on(&boxes);
    on.box.then(kAck);

    // Addressed by MAC alone, so the kind and the IP address in the entry can come only from the
    // registry.
    on.client.setGroupId(kMac, 5);

    ASSERT_EQ(on.journal.entries().size(), size_t(1));
    // Compare the "acknowledged" case above, where the same command without a registry reads "to
    // box 001A2B3C4D5E".
    EXPECT_EQ(journalLine(on.journal.entries()[0]),
              "set group id 5 to Rx 10.77.1.20 (001A2B3C4D5E): acknowledged");
}

TEST(CommandJournal, WithoutJournalNothingIsLogged) {
    // The plain client, on which setJournal is not called.
    ClientOnBox on;
    DiagCapture logged(on.log);
    on.box.then(kAck);

    // The command must work as usual without a journal. Its success also shows that the missing
    // log line is not due to a command that was never carried out.
    EXPECT_TRUE(on.client.setGroupId(kMac, 5));

    EXPECT_FALSE(logged.contains("command:")) << logged.text();
}

}  // namespace
}  // namespace orbel
