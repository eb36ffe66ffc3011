/*
 * Checks how edited list rows become identity commands for boxes, and what is reported about them.
 * RecordingExecutor stands in for the network and the registry: commitRows gets copies of its
 * records, calls send for each difference, asks readBack when a command fails, and stores applied
 * values through writeBack. Commands are turned into text lines, so that whole sequences can be
 * compared exactly. Further tests cover refused rows, shared MACs, cancelling after each possible
 * number of commands, the report texts, the diagnostic log and the reading of number cells.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diag_capture.h"
#include "log/logger.h"
#include "modes/commit.h"
#include "modes/device_text.h"
#include "modes/row_list.h"
#include "protocol/value_text.h"

namespace orbel {
namespace {

using Rows = std::vector<DeviceRow>;
using Lines = std::vector<std::string>;

DeviceInfo box(const std::string& name, uint8_t macLast, uint16_t group, uint16_t deviceId,
               uint8_t type) {
    DeviceInfo info{};
    std::memcpy(info.name, name.data(), std::min(name.size(), sizeof info.name));
    info.groupId = group;
    info.deviceId = deviceId;
    info.deviceType = type;
    // The boxes differ only in the last MAC byte, so macLast is what identifies a box in these
    // tests; two boxes given the same one share a MAC.
    const uint8_t mac[6] = {0x00, 0xA1, 0xB2, 0xC3, 0xD4, macLast};
    std::memcpy(info.macAddress, mac, 6);
    return info;
}
DeviceInfo txBox(const std::string& name, uint8_t macLast, uint16_t group, uint16_t id = 0) {
    return box(name, macLast, group, id, 1);
}
DeviceInfo rxBox(const std::string& name, uint8_t macLast, uint16_t group, uint16_t id) {
    return box(name, macLast, group, id, 0);
}

std::string mac(uint8_t last) { return formatMac(Mac{{0x00, 0xA1, 0xB2, 0xC3, 0xD4, last}}); }

// A command or a write-back as one comparable line.
std::string line(const IdentityCommand& c) {
    // An example is "Tx 1 00A1B2C3D402 group 4": kind, index in the registry array, MAC, field and
    // value. The failing and readsBack prefixes are matched against this form, so a change here
    // has to be carried into them.
    std::string text = std::string(c.kind == BoxKind::Tx ? "Tx " : "Rx ") +
                       std::to_string(c.recordIndex) + " " + formatMac(c.mac) + " ";
    switch (c.field) {
        case IdentityField::Name:
            // The name is taken with its full length, zero bytes included, so expected lines must
            // build theirs with field32 unless the text already fills the field.
            return text + "name " +
                   std::string(reinterpret_cast<const char*>(c.name.data()), c.name.size());
        case IdentityField::GroupId:
            return text + "group " + std::to_string(c.value);
        case IdentityField::DeviceId:
            // The device id is handled after the switch, so that every path of the function ends
            // in a return.
            break;
    }
    return text + "id " + std::to_string(c.value);
}

std::string field32(const std::string& text) {
    // Cuts a long text to 32 bytes and pads a short one: "B2" becomes those two bytes followed by
    // 30 zeros.
    std::string field = text.substr(0, 32);
    field.resize(32, '\0');
    return field;
}

// A registry of two arrays that records every command and write-back; commands whose line
// starts with one of the failing prefixes are not acknowledged, and their read-back finds what
// readsBack holds for that prefix (nothing answered when it holds nothing).
class RecordingExecutor : public UpdateExecutor {
public:
    Logger log{false};
    // These arrays play the registry. They keep their contents between calls of update, which lets
    // a test run a second Update on the result of the first.
    std::vector<DeviceInfo> tx, rx;
    std::set<std::string> failing;
    std::map<std::string, ReadBack> readsBack;
    Lines sentLines, writeBacks, readLines;

    ReadBack readBack(const IdentityCommand& command) override {
        const std::string text = line(command);
        readLines.push_back(text);
        // The map is walked in sorted order and the first matching prefix decides, so overlapping
        // prefixes would hide one another.
        for (const auto& [prefix, back] : readsBack) {
            if (text.rfind(prefix, 0) == 0) return back;
        }
        return {};
    }

    Outcome send(const IdentityCommand& command) override {
        const std::string text = line(command);
        // The line is recorded before the outcome is chosen, so sentLines also holds the commands
        // that fail.
        sentLines.push_back(text);
        for (const std::string& prefix : failing) {
            // The length of the prefix sets how much goes silent: "Tx" every Tx box, "Rx 0 " one
            // box, and "Tx 0 ", its MAC and " name" a single field. The space after the index
            // keeps box 1 from also matching box 10.
            if (text.rfind(prefix, 0) == 0) return {DeviceStatus::NoReply};
        }
        return {DeviceStatus::Ok};
    }
    void writeBack(BoxKind kind, int index, const DeviceInfo& record) override {
        std::vector<DeviceInfo>& array = kind == BoxKind::Tx ? tx : rx;
        writeBacks.push_back(std::string(kind == BoxKind::Tx ? "Tx " : "Rx ") +
                             std::to_string(index));
        // at() throws for an index outside the array, so a wrong record index fails the test
        // instead of writing over other memory.
        array.at(static_cast<size_t>(index)) = record;
    }

    // One Update as the scan page runs it: on snapshots of the registry.
    UpdateResult update(const Rows& txRows, const Rows& rxRows, const UpdateControl& control = {}) {
        // commitRows works on copies while writeBack changes the real arrays, so a stored value
        // cannot alter the records being compared during the same Update. The next call copies the
        // arrays afresh and sees what was stored.
        std::vector<DeviceInfo> txSnapshot = tx, rxSnapshot = rx;
        return commitRows(VectorRowList(txRows), VectorRowList(rxRows), txSnapshot, rxSnapshot,
                          *this, log, control);
    }
};

// Turns records into the rows a list would show: device id, name, group id and MAC, in that order.
// It serves both as an unedited list and as a way to compare registries by these four values.
Rows rowsOf(const std::vector<DeviceInfo>& records) {
    Rows rows;
    for (const DeviceInfo& r : records) rows.push_back(deviceRow(r));
    return rows;
}

// The registry, the lists as the operator left them, the boxes that stay silent -> the exact
// commands, the failures and the registry afterwards.
struct UpdateCase {
    const char* label;
    std::vector<DeviceInfo> tx, rx;
    Rows txRows, rxRows;
    // Prefixes of command lines, as in RecordingExecutor, and not the names of boxes.
    std::set<std::string> failing;
    // Every command handed to the executor, in order, including those listed under failed.
    Lines sent;
    Lines failed;
    // The expected registry holds the acknowledged values only; a failed change leaves the old
    // value in its record.
    std::vector<DeviceInfo> txAfter, rxAfter;
    // What a second Update sends when every box answers: by default what failed the first time.
    std::optional<Lines> again = std::nullopt;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.label; }

class UpdateTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateTest, SendsExactlyTheDifferencesAndStoresTheAcknowledged) {
    const UpdateCase& c = GetParam();
    RecordingExecutor executor;
    executor.tx = c.tx;
    executor.rx = c.rx;
    executor.failing = c.failing;
    const UpdateResult result = executor.update(c.txRows, c.rxRows);

    // The commands are checked twice, as the executor received them and as the result reports
    // them, so neither can drop or reorder one unnoticed.
    EXPECT_EQ(executor.sentLines, c.sent);
    Lines sent, failed;
    for (const auto& command : result.sent) sent.push_back(line(command));
    for (const auto& command : result.failed) failed.push_back(line(command));
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(failed, c.failed);
    // No readsBack entry is set in these cases, so a failed command keeps the status NoReply.
    for (const auto& command : result.failed) EXPECT_EQ(command.result, DeviceStatus::NoReply);
    EXPECT_EQ(result.ok(), c.failed.empty());
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.skipped.empty());
    // Each acknowledged command is stored on its own. With three sent and one failed, as in the
    // case of the silent name, two write-backs are expected.
    EXPECT_EQ(executor.writeBacks.size(), c.sent.size() - c.failed.size());
    EXPECT_EQ(rowsOf(executor.tx), rowsOf(c.txAfter));
    EXPECT_EQ(rowsOf(executor.rx), rowsOf(c.rxAfter));

    // The values that went through are not sent again; the failed ones are.
    executor.failing.clear();
    // Only the recorded lines are cleared. The records keep what the first Update stored, and that
    // is why the same rows now give fewer differences.
    executor.sentLines.clear();
    const UpdateResult second = executor.update(c.txRows, c.rxRows);
    Lines again;
    for (const auto& command : second.sent) again.push_back(line(command));
    // A case without its own list expects exactly the earlier failures: after a silent name, only
    // the name goes out again.
    EXPECT_EQ(again, c.again.value_or(c.failed));
}

// Camera A has device id 0 by default and Camera B has 7. The accented name in kRx makes sure that
// text outside ASCII survives the comparison with a list row.
const std::vector<DeviceInfo> kTx = {txBox("Camera A", 0x01, 1), txBox("Camera B", 0x02, 2, 7)};
const std::vector<DeviceInfo> kRx = {rxBox("Screen 1", 0x11, 1, 1), rxBox("Écran 2", 0x12, 2, 2)};
// An accented é takes two bytes in UTF-8, so this text with one é is exactly 32 bytes long and
// with two it is 34, just over the limit.
const std::string kLong30 = std::string(30, 'n');

// Commands follow the order of the rows, not of the records, with Tx before Rx and name, group id,
// device id within a box. A row whose MAC is in no record sends nothing, nor does one with a
// lower-case MAC. In the last case two records share a MAC and also an address, so both get the
// command, unlike the boxes with different addresses in a later test. Labels become part of the
// test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateTest,
    ::testing::Values(
        UpdateCase{"no_edits_non_ascii_included_send_nothing",
                   kTx,
                   kRx,
                   rowsOf(kTx),
                   rowsOf(kRx),
                   {},
                   {},
                   {},
                   kTx,
                   kRx},
        UpdateCase{"one_tx_group",
                   kTx,
                   kRx,
                   {deviceRow(kTx[0]), {"7", "Camera B", "4", mac(0x02)}},
                   rowsOf(kRx),
                   {},
                   {"Tx 1 " + mac(0x02) + " group 4"},
                   {},
                   {kTx[0], txBox("Camera B", 0x02, 4, 7)},
                   kRx},
        UpdateCase{
            "rx_name_then_group",
            kTx,
            kRx,
            rowsOf(kTx),
            {{"1", "Lobby", "3", mac(0x11)}, deviceRow(kRx[1])},
            {},
            {"Rx 0 " + mac(0x11) + " name " + field32("Lobby"), "Rx 0 " + mac(0x11) + " group 3"},
            {},
            kTx,
            {rxBox("Lobby", 0x11, 3, 1), kRx[1]}},
        UpdateCase{
            "order_tx_first_then_rx_per_box_name_group_id",
            kTx,
            kRx,
            {{"7", "B2", "5", mac(0x02)}, {"9", "A2", "6", mac(0x01)}},
            {{"4", "S", "8", mac(0x12)}},
            {},
            {"Tx 1 " + mac(0x02) + " name " + field32("B2"), "Tx 1 " + mac(0x02) + " group 5",
             "Tx 0 " + mac(0x01) + " name " + field32("A2"), "Tx 0 " + mac(0x01) + " group 6",
             "Tx 0 " + mac(0x01) + " id 9", "Rx 1 " + mac(0x12) + " name " + field32("S"),
             "Rx 1 " + mac(0x12) + " group 8", "Rx 1 " + mac(0x12) + " id 4"},
            {},
            {txBox("A2", 0x01, 6, 9), txBox("B2", 0x02, 5, 7)},
            {kRx[0], rxBox("S", 0x12, 8, 4)}},
        UpdateCase{"silent_name_still_sends_the_rest",
                   kTx,
                   kRx,
                   {{"3", "New", "9", mac(0x01)}, deviceRow(kTx[1])},
                   rowsOf(kRx),
                   {"Tx 0 " + mac(0x01) + " name"},
                   {"Tx 0 " + mac(0x01) + " name " + field32("New"),
                    "Tx 0 " + mac(0x01) + " group 9", "Tx 0 " + mac(0x01) + " id 3"},
                   {"Tx 0 " + mac(0x01) + " name " + field32("New")},
                   {txBox("Camera A", 0x01, 9, 3), kTx[1]},
                   kRx},
        UpdateCase{"silent_box_fails_everything_and_keeps_its_record",
                   kTx,
                   kRx,
                   rowsOf(kTx),
                   {{"5", "X", "6", mac(0x11)}, {"2", "Écran 2", "7", mac(0x12)}},
                   {"Rx 0 "},
                   {"Rx 0 " + mac(0x11) + " name " + field32("X"), "Rx 0 " + mac(0x11) + " group 6",
                    "Rx 0 " + mac(0x11) + " id 5", "Rx 1 " + mac(0x12) + " group 7"},
                   {"Rx 0 " + mac(0x11) + " name " + field32("X"), "Rx 0 " + mac(0x11) + " group 6",
                    "Rx 0 " + mac(0x11) + " id 5"},
                   kTx,
                   {kRx[0], rxBox("Écran 2", 0x12, 7, 2)}},
        UpdateCase{"name_longer_than_32_bytes_not_sent",
                   kTx,
                   kRx,
                   {{"0", kLong30 + "éé", "1", mac(0x01)}, deviceRow(kTx[1])},
                   rowsOf(kRx),
                   {},
                   {},
                   {},
                   kTx,
                   kRx},
        UpdateCase{"name_of_exactly_32_bytes",
                   kTx,
                   kRx,
                   {{"0", kLong30 + "é", "1", mac(0x01)}, deviceRow(kTx[1])},
                   rowsOf(kRx),
                   {},
                   {"Tx 0 " + mac(0x01) + " name " + kLong30 + "é"},
                   {},
                   {txBox(kLong30 + "é", 0x01, 1), kTx[1]},
                   kRx},
        UpdateCase{"mode_rows_of_present_and_absent_boxes",
                   kTx,
                   kRx,
                   {{"0", "Camera A", "5", mac(0x01)},
                    {"0", "Ghost", "5", mac(0x77)},
                    {"7", "Camera B", "6", mac(0x02)}},
                   {{"9", "Ghost screen", "5", mac(0x78)}},
                   {},
                   {"Tx 0 " + mac(0x01) + " group 5", "Tx 1 " + mac(0x02) + " group 6"},
                   {},
                   {txBox("Camera A", 0x01, 5), txBox("Camera B", 0x02, 6, 7)},
                   kRx},
        UpdateCase{"mac_compared_as_text",
                   kTx,
                   kRx,
                   {{"0", "Camera A", "5", "00a1b2c3d401"}},
                   {},
                   {},
                   {},
                   {},
                   kTx,
                   kRx},
        UpdateCase{"bad_values_send_nothing_of_their_row",
                   kTx,
                   kRx,
                   {{"0", "Camera A", "12abc", mac(0x01)}, {"7", "", "9", mac(0x02)}},
                   {{"300", "Screen 1", "1", mac(0x11)}, {"2", "Écran 2", "70000", mac(0x12)}},
                   {},
                   {},
                   {},
                   kTx,
                   kRx},
        UpdateCase{"both_records_of_one_mac",
                   {txBox("Twin", 0x05, 1), txBox("Twin", 0x05, 2)},
                   {},
                   {{"0", "Twin", "3", mac(0x05)}},
                   {},
                   {},
                   {"Tx 0 " + mac(0x05) + " group 3", "Tx 1 " + mac(0x05) + " group 3"},
                   {},
                   {txBox("Twin", 0x05, 3), txBox("Twin", 0x05, 3)},
                   {}}),
    [](const auto& param) { return std::string(param.param.label); });

// A mode's rows are checked before anything is sent: a bad value keeps its whole row back and
// is reported, a box not in the registry is named once, and the good rows still go out.
TEST(UpdateTest, ReportsBadRowsAndAbsentBoxesAndSendsTheRest) {
    RecordingExecutor executor;
    executor.tx = kTx;
    executor.rx = kRx;
    // The first Tx row has a group id above 65535. The two Ghost rows ask for different groups but
    // have one MAC, so a single entry in absent is expected for them. Only Camera B is both valid
    // and present.
    const UpdateResult result = executor.update(
        {{"0", "Camera A", "70000", mac(0x01)},
         {"0", "Ghost", "5", mac(0x77)},
         {"0", "Ghost", "6", mac(0x77)},
         {"7", "Camera B", "4", mac(0x02)}},
        {{"1", "Screen 1", "-1", mac(0x11)}, {"2", "Écran 2", "2", "00a1b2c3d412"}});
    EXPECT_EQ(executor.sentLines, Lines{"Tx 1 " + mac(0x02) + " group 4"});
    Lines rejected, absent;
    for (const RowIssue& issue : result.rejected) rejected.push_back(describeRowIssue(issue));
    for (const RowIssue& issue : result.absent) absent.push_back(describeRowIssue(issue));
    EXPECT_EQ(rejected,
              (Lines{"Tx row 1 \"Camera A\" (" + mac(0x01) +
                         "): group id \"70000\" is not a number from 0 to 65535",
                     "Rx row 1 \"Screen 1\" (" + mac(0x11) +
                         "): group id \"-1\" is not a number from 0 to 65535",
                     "Rx row 2 \"Écran 2\" (00a1b2c3d412): MAC \"00a1b2c3d412\" is not 12 "
                     "upper-case hex digits"}));
    // Row numbers in the texts start at 1 and belong to the list. Ghost is reported with the first
    // of its rows, which is row 2.
    EXPECT_EQ(absent, Lines{"Tx row 2 \"Ghost\" (" + mac(0x77) + ")"});
    // Rows held back before sending do not make ok() false; it stays true because no command
    // failed and nothing was cancelled.
    EXPECT_TRUE(result.ok());
    // The second argument limits how many entries are spelled out: of the three bad rows one is
    // shown and the others become "and 2 more".
    EXPECT_EQ(updateSummaryText(result, 1),
              "Update: 1 applied, 3 rows with bad values, 1 box not found by the last scan.\n"
              "Bad values: Tx row 1 \"Camera A\" (" +
                  mac(0x01) +
                  "): group id \"70000\" is not a number from 0 to 65535; and 2 more\n"
                  "Not found: Tx \"Ghost\" (" +
                  mac(0x77) + ")");
}

// Two boxes from the factory with one MAC: a command by it would reach both, so neither the
// mode's row nor a routing that tells them apart is sent; the rest is, and the report says why.
TEST(UpdateTest, SendsNothingByAMacOfMoreThanOneBox) {
    RecordingExecutor executor;
    DeviceInfo first = rxBox("Screen 5", 0x05, 1, 1), second = rxBox("Screen 6", 0x05, 1, 2);
    first.ipAddress[0] = second.ipAddress[0] = 10;
    first.ipAddress[3] = 5;
    second.ipAddress[3] = 6;
    executor.tx = {txBox("Camera A", 0x01, 1)};
    executor.rx = {first, second};
    const UpdateResult result =
        executor.update({{"0", "Camera A", "2", mac(0x01)}},
                        {{"1", "Screen 5", "2", mac(0x05)}, {"2", "Screen 6", "3", mac(0x05)}});
    // Both Rx rows are held back although each names a known box, while the Tx row with a MAC of
    // its own still goes out.
    EXPECT_EQ(executor.sentLines, Lines{"Tx 0 " + mac(0x01) + " group 2"});
    const std::string refusal = "MAC " + mac(0x05) +
                                " is used by 2 boxes (10.0.0.5, 10.0.0.6): not sent; address the "
                                "box by its address";
    // Two rows carry the MAC, yet it is reported once, with the first of them.
    ASSERT_EQ(result.shared.size(), 1u);
    EXPECT_EQ(describeRowIssue(result.shared[0]),
              "Rx row 1 \"Screen 5\" (" + mac(0x05) + "): " + refusal);
    EXPECT_EQ(result.applied(), 1u);
    // complete() takes rows that were held back into account: the one command was applied, but the
    // Update did not do everything the rows asked for.
    EXPECT_FALSE(result.complete());
    EXPECT_EQ(updateSummaryText(result),
              "Update: 1 applied, 1 box with a shared MAC not sent.\nShared MAC: " + refusal);
    EXPECT_EQ(updateFailureText(result),
              "These rows were not sent (their MAC is used by more than one box):\nRx row 1 "
              "\"Screen 5\" (" +
                  mac(0x05) + "): " + refusal);
}

TEST(UpdateTest, RowProblemsOfEachCell) {
    const struct {
        DeviceRow row;
        std::string problem;  // empty: the row can be sent
    } cases[] = {
        {{"255", std::string(32, 'n'), "65535", "00A1B2C3D4E5"}, ""},
        {{"0", "a", "0", "00A1B2C3D4E5"}, ""},
        {{"256", "a", "0", "00A1B2C3D4E5"}, "device id \"256\" is not a number from 0 to 255"},
        {{" 1", "a", "0", "00A1B2C3D4E5"}, "device id \" 1\" is not a number from 0 to 255"},
        {{"1", "a", "", "00A1B2C3D4E5"}, "group id \"\" is not a number from 0 to 65535"},
        {{"1", "a", "+4", "00A1B2C3D4E5"}, "group id \"+4\" is not a number from 0 to 65535"},
        {{"1", "a", "4464", "00A1B2C3D4E5"}, ""},
        {{"1", "", "4", "00A1B2C3D4E5"}, "name is empty"},
        {{"1", std::string(33, 'n'), "4", "00A1B2C3D4E5"}, "name is 33 bytes long, more than 32"},
        {{"1", "a", "4", "00A1B2C3D4E"}, "MAC \"00A1B2C3D4E\" is not 12 upper-case hex digits"},
        {{"1", "a", "4", "00A1B2C3D4EG"}, "MAC \"00A1B2C3D4EG\" is not 12 upper-case hex digits"},
    };
    // The limits are tested from both sides, 255 and 256 for the device id, 32 and 33 bytes for
    // the name. A leading space or plus sign is refused here although cellNumber reads past both.
    // 4464 is accepted as typed, whereas 70000, which cellNumber would cut down to the same
    // number, is refused as a group id elsewhere in these tests.
    for (const auto& c : cases) {
        const VectorRowList rows({c.row});
        // No problem is turned into an empty text, so the good rows and the bad ones share one
        // comparison.
        EXPECT_EQ(rowProblem(rows, 0).value_or(""), c.problem) << c.row[0] << "|" << c.row[2];
    }
    // A box without a name may stay without one: nothing would be sent.
    const VectorRowList unnamed({{"1", "", "4", "00A1B2C3D4E5"}});
    const std::string none;
    const std::string named = "Lobby";
    // The last argument points to the name the box has now. An empty cell passes only if that name
    // is empty too; for a box called Lobby it would be a change to no name, which is refused.
    EXPECT_EQ(rowProblem(unnamed, 0, &none), std::nullopt);
    EXPECT_EQ(rowProblem(unnamed, 0, &named).value_or(""), "name is empty");
}

TEST(UpdateTest, SummaryCountsEachFateAndNothingToSend) {
    RecordingExecutor executor;
    executor.tx = kTx;
    executor.rx = kRx;
    // Unedited rows produce no command, and the summary says so instead of listing zeros.
    EXPECT_EQ(updateSummaryText(executor.update(rowsOf(kTx), rowsOf(kRx))),
              "Update: nothing to send.");
    // Neither group id is acknowledged; Rx 1 reads the new one back, Rx 0 answers no reading.
    executor.failing = {"Rx 0 ", "Rx 1 "};
    // An entry of this form, with both flags set, counts the change as applied. With the second
    // flag false, as in a later test, the box is reported as reading another value, and without
    // any entry the fate stays unknown.
    executor.readsBack = {{"Rx 1 ", ReadBack{true, true, "5"}}};
    UpdateResult result = executor.update(
        rowsOf(kTx), {{"1", "Screen 1", "5", mac(0x11)}, {"2", "Écran 2", "5", mac(0x12)}});
    // A read follows only for commands that were not acknowledged, which here are both of them.
    EXPECT_EQ(executor.readLines,
              Lines({"Rx 0 " + mac(0x11) + " group 5", "Rx 1 " + mac(0x12) + " group 5"}));
    // What was read back is taken as applied; what stays unknown is not.
    EXPECT_EQ(executor.rx[1].groupId, 5);
    EXPECT_EQ(executor.rx[0].groupId, 1);
    // Rx 1 counts as applied although its acknowledgement was lost, so only the command of Rx 0
    // remains in failed.
    EXPECT_EQ(result.applied(), 1u);
    // The same change, once read back as another value and once refused.
    IdentityCommand notApplied = result.failed.at(0);
    notApplied.fate = ChangeFate::NotApplied;
    notApplied.boxReads = "3";
    IdentityCommand refused = result.failed.at(0);
    refused.result = DeviceStatus::Refused;
    refused.fate = ChangeFate::Refused;
    // A failed command appears in sent as well, so the two made up here go into both lists. That
    // gives four sent and three failed, and the number applied stays at one.
    for (const IdentityCommand& command : {notApplied, refused}) {
        result.failed.push_back(command);
        result.sent.push_back(command);
    }
    // The commands made up above are copies of the one for Screen 1, so one text serves for all
    // three fates.
    const std::string screen = "Rx \"Screen 1\" (" + mac(0x11) + "): group id 5";
    EXPECT_EQ(updateSummaryText(result),
              "Update: 1 applied (acknowledgement lost; read back), 1 not applied, 1 unknown (no "
              "answer to the read either), 1 refused.\nNot applied: " +
                  screen + " (the box reads 3)\nUnknown: " + screen + "\nRefused: " + screen);
    EXPECT_EQ(updateFailureText(result),
              "These changes were not applied (the box reads another value):\n" + screen +
                  " (the box reads 3)\n"
                  "Whether these changes were applied is unknown (no answer to the change or to "
                  "the read):\n" +
                  screen + "\nThese changes were refused by the box:\n" + screen);
}

TEST(UpdateTest, InvalidUtf8NameShownWithReplacementIsNotSent) {
    RecordingExecutor executor;
    // 0xFF never occurs in UTF-8, and 0xC3 would need a second byte after it. Each of the two is
    // therefore shown as a replacement character of its own, the bytes EF BF BD.
    executor.rx = {rxBox("ok\xFF\xC3", 0x11, 1, 1)};
    EXPECT_EQ(deviceRow(executor.rx[0])[COL_NAME], "ok\xEF\xBF\xBD\xEF\xBF\xBD");
    // The row holds the replacement characters and the record the raw bytes. Comparing them
    // directly would find a difference and overwrite the box's name although nobody edited it.
    executor.update({}, rowsOf(executor.rx));
    EXPECT_TRUE(executor.sentLines.empty());
}

TEST(UpdateTest, PrintsTheDiagnosticLines) {
    RecordingExecutor executor;
    executor.tx = {txBox("A", 0x01, 1)};
    executor.rx = {rxBox("R", 0x11, 1, 1)};
    // One Tx and one Rx command fail in the middle and at the end of their boxes, so the text
    // shows that an error line comes right after its change line and that the following fields are
    // still sent.
    executor.failing = {"Tx 0 " + mac(0x01) + " group", "Rx 0 " + mac(0x11) + " id"};
    DiagCapture diag(executor.log);
    executor.update({{"2", "B", "3", mac(0x01)}}, {{"4", "S", "5", mac(0x11)}});
    // The text is compared to the letter, spelling and spacing included. A Tx name is logged twice
    // with different prefixes, an Rx name once.
    EXPECT_EQ(diag.text(),
              "000000 i :0, strTxNameItem:B change\n"
              "111111 i :0, strTxNameItem:B change\n"
              "i :0, strTxChanelItem:3 change\n"
              "IptvTxSetGroupId error!!!\n"
              "i :0, strTxDeviceIdItem:2 change\n"
              "i :0, strRxNameItem:S change\n"
              "i :0, strRxChanelItem:5 change\n"
              "i :0, strRxDeviceIdItem:4 change\n"
              "IptvRxSetDeviceId error!!!\n");
}

TEST(UpdateTest, PlanSendsNothingAndChangesNothing) {
    const std::vector<DeviceInfo> tx = kTx;
    Logger log(false);
    // The default list has no Rx rows and the empty braces stand for no Rx records. No executor is
    // passed, so planning has no means to send or store anything.
    const auto plan = planUpdate(VectorRowList({{"7", "Camera B", "4", mac(0x02)}}),
                                 VectorRowList(), tx, {}, log);
    ASSERT_EQ(plan.size(), 1u);
    // The row is the first in its list, but the command carries index 1, the place of the box's
    // record in the registry array.
    EXPECT_EQ(line(plan[0]), "Tx 1 " + mac(0x02) + " group 4");
    EXPECT_EQ(rowsOf(tx), rowsOf(kTx));
}

TEST(UpdateTest, FailureTextNamesEveryBoxAndValueNotApplied) {
    RecordingExecutor executor;
    executor.tx = {txBox("Camera A", 0x01, 1)};
    executor.rx = {rxBox("Écran", 0x11, 1, 1)};
    executor.failing = {"Tx", "Rx 0 " + mac(0x11) + " group"};
    // Every Rx read finds group id 1, a value other than the one sent, while the Tx has no entry
    // and so answers no read. This puts one change into each of the two sections below.
    executor.readsBack = {{"Rx", ReadBack{true, false, "1"}}};
    const UpdateResult result =
        executor.update({{"0", "Lobby cam", "1", mac(0x01)}}, {{"1", "Bar", "4", mac(0x11)}});
    // The Rx was renamed to Bar before its group id failed: it is named as it was called.
    EXPECT_EQ(updateFailureText(result),
              "These changes were not applied (the box reads another value):\n"
              "Rx \"Écran\" (" +
                  mac(0x11) +
                  "): group id 4 (the box reads 1)\n"
                  "Whether these changes were applied is unknown (no answer to the change or to "
                  "the read):\n"
                  "Tx \"Camera A\" (" +
                  mac(0x01) + "): name \"Lobby cam\"");
    // With nothing failed, held back or skipped the text is empty, so a caller can tell from it
    // that there is nothing to report.
    EXPECT_EQ(updateFailureText(UpdateResult{}), "");
}

// The rows of an Update that sends eight commands, and those commands in order.
const Rows kEightTxRows = {{"7", "B2", "5", mac(0x02)}, {"9", "A2", "6", mac(0x01)}};
// Camera B already has device id 7, so its row gives two commands; the other Tx and the Rx differ
// in all three fields. That makes 2 + 3 + 3 = 8.
const Rows kEightRxRows = {{"4", "S", "8", mac(0x12)}};
const Lines kEight = {"Tx 1 " + mac(0x02) + " name " + field32("B2"),
                      "Tx 1 " + mac(0x02) + " group 5",
                      "Tx 0 " + mac(0x01) + " name " + field32("A2"),
                      "Tx 0 " + mac(0x01) + " group 6",
                      "Tx 0 " + mac(0x01) + " id 9",
                      "Rx 1 " + mac(0x12) + " name " + field32("S"),
                      "Rx 1 " + mac(0x12) + " group 8",
                      "Rx 1 " + mac(0x12) + " id 4"};

Lines linesOf(const std::vector<IdentityCommand>& commands) {
    Lines lines;
    for (const auto& command : commands) lines.push_back(line(command));
    return lines;
}

// Cancelled after k commands: exactly k go out, the rest are reported as not sent.
class UpdateCancelTest : public ::testing::TestWithParam<int> {};

TEST_P(UpdateCancelTest, SendsNoFurtherCommand) {
    const int k = GetParam();
    const int total = static_cast<int>(kEight.size());
    RecordingExecutor executor;
    executor.tx = kTx;
    executor.rx = kRx;
    // Progress is first reported after a command has gone out, so stopping before the first one
    // needs the flag set from the start.
    std::atomic<bool> cancel{k == 0};
    std::vector<std::pair<int, int>> progress;
    UpdateControl control;
    control.cancel = &cancel;
    control.progress = [&](int done, int all) {
        progress.emplace_back(done, all);
        // The flag changes inside the report for command k, and it must be noticed before command
        // k + 1 is sent.
        if (done == k) cancel = true;
    };
    const UpdateResult result = executor.update(kEightTxRows, kEightRxRows, control);

    const Lines sent(kEight.begin(), kEight.begin() + k);
    // With k = 3, for example, the first three lines are expected as sent and the other five as
    // skipped, in their original order.
    const Lines skipped(kEight.begin() + k, kEight.end());
    EXPECT_EQ(executor.sentLines, sent);
    EXPECT_EQ(linesOf(result.sent), sent);
    EXPECT_EQ(linesOf(result.skipped), skipped);
    EXPECT_TRUE(result.failed.empty());
    // With k = 8 the flag is set as well, but nothing is left to hold back, so the Update counts
    // as finished.
    EXPECT_EQ(result.cancelled, k < total);
    EXPECT_EQ(result.ok(), k == total);
    for (const auto& command : result.skipped) EXPECT_EQ(command.result, DeviceStatus::NotSent);
    std::vector<std::pair<int, int>> expected;
    // Progress counts from 1 and always gives the planned total, even when the Update stops early.
    for (int i = 1; i <= k; ++i) expected.emplace_back(i, total);
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(executor.writeBacks.size(), static_cast<size_t>(k));

    // What was not sent goes out with the next Update.
    executor.sentLines.clear();
    // No control is passed, so nothing can cancel this run. The registry holds the first k values,
    // which leaves exactly the skipped commands as differences.
    const UpdateResult again = executor.update(kEightTxRows, kEightRxRows);
    EXPECT_EQ(linesOf(again.sent), skipped);
}

// The end of the range is not included, so k runs from 0 to 8: nothing sent, every point in
// between, and everything sent.
INSTANTIATE_TEST_SUITE_P(AfterEachCommand, UpdateCancelTest, ::testing::Range(0, 9),
                         [](const auto& param) { return "after_" + std::to_string(param.param); });

TEST(UpdateCancel, FailureTextListsWhatWasNotSent) {
    RecordingExecutor executor;
    executor.tx = {txBox("Camera A", 0x01, 1)};
    executor.failing = {"Tx 0 " + mac(0x01) + " name"};
    std::atomic<bool> cancel{false};
    UpdateControl control;
    control.cancel = &cancel;
    // The first command is the name, which fails. Progress is reported for it all the same, so the
    // cancellation takes effect before the group id.
    control.progress = [&](int done, int) { cancel = done == 1; };
    const UpdateResult result = executor.update({{"3", "Lobby", "4", mac(0x01)}}, {}, control);
    // A command that went out without an answer and commands never sent are different things for
    // the operator, so they stand in separate sections.
    EXPECT_EQ(updateFailureText(result),
              "Whether these changes were applied is unknown (no answer to the change or to "
              "the read):\n"
              "Tx \"Camera A\" (" +
                  mac(0x01) +
                  "): name \"Lobby\"\n"
                  "Not sent (the Update was cancelled):\n"
                  "Tx \"Camera A\" (" +
                  mac(0x01) +
                  "): group id 4\n"
                  "Tx \"Camera A\" (" +
                  mac(0x01) + "): device id 3");

    // Cancelled before anything failed: only what was not sent.
    RecordingExecutor quiet;
    // The first Update stored nothing, because its only command failed, so this copy still holds
    // the original Camera A in group 1.
    quiet.tx = executor.tx;
    // Set before the call, so no command goes out and the progress function, which could clear the
    // flag again, is not reached.
    cancel = true;
    const UpdateResult none = quiet.update({{"0", "Camera A", "4", mac(0x01)}}, {}, control);
    EXPECT_TRUE(quiet.sentLines.empty());
    EXPECT_EQ(updateFailureText(none),
              "Not sent (the Update was cancelled):\n"
              "Tx \"Camera A\" (" +
                  mac(0x01) + "): group id 4");
}

TEST(UpdateCancel, LogsNoChangeForWhatIsNotSent) {
    RecordingExecutor executor;
    executor.tx = {txBox("A", 0x01, 1)};
    std::atomic<bool> cancel{false};
    UpdateControl control;
    control.cancel = &cancel;
    control.progress = [&](int, int) { cancel = true; };
    DiagCapture diag(executor.log);
    executor.update({{"2", "B", "3", mac(0x01)}}, {}, control);
    // Three fields differ, but only the name has change lines. The group id and the device id are
    // the two commands counted in the last line, so the log claims no change that was not
    // attempted.
    EXPECT_EQ(diag.text(),
              "000000 i :0, strTxNameItem:B change\n"
              "111111 i :0, strTxNameItem:B change\n"
              "Update cancelled: 2 commands not sent\n");
}

// Cancelling once every command has gone out changes nothing.
TEST(UpdateCancel, CancelAfterTheLastCommandIsNoCancellation) {
    RecordingExecutor executor;
    executor.tx = kTx;
    executor.rx = kRx;
    std::atomic<bool> cancel{false};
    UpdateControl control;
    control.cancel = &cancel;
    // The flag turns true only in the report for the eighth of eight commands and is still set
    // when commitRows returns, so the result must depend on what was left over and not on the flag
    // alone.
    control.progress = [&](int done, int total) { cancel = done == total; };
    const UpdateResult result = executor.update(kEightTxRows, kEightRxRows, control);
    EXPECT_EQ(linesOf(result.sent), kEight);
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(updateFailureText(result), "");
}

// Rows walked after the last command, with nothing to send, do not make it a cancellation.
TEST(UpdateCancel, CancelWithNothingLeftToSendIsNoCancellation) {
    RecordingExecutor executor;
    executor.tx = kTx;
    std::atomic<bool> cancel{false};
    UpdateControl control;
    control.cancel = &cancel;
    control.progress = [&](int, int) { cancel = true; };
    // The first row gives one command, after which the flag is set. The second row equals its
    // record and is still to be walked, but it has nothing to send.
    const UpdateResult result =
        executor.update({{"0", "Camera A", "5", mac(0x01)}, deviceRow(kTx[1])}, {}, control);
    EXPECT_EQ(linesOf(result.sent), Lines{"Tx 0 " + mac(0x01) + " group 5"});
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.ok());
}

// Reading a number cell as the lists do.
TEST(CellNumberTest, ReadsLikeTheListCells) {
    // Leading white space and one sign are accepted, then digits up to the first other character;
    // without digits the value is 0. The low 16 bits are kept: 70000 - 65536 = 4464, and -1
    // becomes 65535. Numbers beyond 32 bits are first held at the nearest signed limit, so
    // 4294967296 ends as 0x7FFFFFFF and gives 0xFFFF, while -99999999999 ends as 0x80000000 and
    // gives 0.
    const std::vector<std::pair<std::string, uint16_t>> cases = {{"4", 4},
                                                                 {"12abc", 12},
                                                                 {"  7", 7},
                                                                 {"+8", 8},
                                                                 {"-1", 65535},
                                                                 {"", 0},
                                                                 {"abc", 0},
                                                                 {"70000", 4464},
                                                                 {"300", 300},
                                                                 {"\t\n 9x", 9},
                                                                 {"- 5", 0},
                                                                 {"0012", 12},
                                                                 {"65536", 0},
                                                                 {"99999999999999999999", 0xFFFF},
                                                                 {"4294967296", 0xFFFF},
                                                                 {"-99999999999", 0},
                                                                 {"-2147483647", 1}};
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(cellNumber(text), value) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace orbel
