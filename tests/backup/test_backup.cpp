/*
 * Tests backups of box settings: their text form, the differences between saved and current
 * settings, restore plans, the sending of a plan, and the refusal of bad files and values. savedTx
 * and savedRx supply the settings, which tests change in a copy and compare with exact texts or
 * verdicts. Table rows carry a description that names the test or is printed with it. Tests that
 * involve a client use ClientOnBox, whose fake box records the requests it gets. The last suite
 * parses 60 MB files in child processes to measure their peak memory.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <string>

#include "backup/backup_file.h"
#include "backup/restore_apply.h"
#include "backup/restore_check.h"
#include "backup/restore_plan.h"
#include "device/command_fixtures.h"

namespace orbel {
namespace {

BoxSettings savedTx() {
    BoxSettings tx;
    tx.mac = kMac;
    tx.kind = BoxKind::Tx;
    tx.name = encodeNameField("Bühne 1");
    tx.groupId = 4660;
    tx.deviceId = 7;
    tx.network = NetworkAddress{{{192, 168, 1, 50}}, {{255, 255, 255, 0}}, {{192, 168, 1, 1}}};
    // A set 0, shown as "Off" in the expected texts, is not the same as a setting that is absent.
    tx.dhcp = 0;
    tx.streamingMode = 1;
    tx.baudRate = 115200;
    tx.bitrateFullHd = 12000;
    tx.bitrateHd = 8000;
    tx.bitrateSd = 1000;
    tx.outputPath = 2;
    tx.downscaleFullHd = 1;
    tx.downscaleHd = 2;
    tx.version = "TX 3.0";
    tx.encoderVersion = "ENC 1.1";
    return tx;
}

// An Rx with few settings. Its group id is set to 0 while its device id and network are left
// unset, so a comparison after a round trip can tell a zero from a missing value.
BoxSettings savedRx() {
    BoxSettings rx;
    rx.mac = Mac{{0x02, 0x4F, 0, 0, 0, 9}};
    rx.kind = BoxKind::Rx;
    // The field is filled by hand because encodeNameField refuses invalid UTF-8. It must hold a
    // value before the next line writes into it.
    rx.name = NameField{};
    (*rx.name)[0] = 0xFF;  // no UTF-8 text can say it
    rx.groupId = 0;
    rx.screenMode = 0;
    rx.osdMode = 2;
    return rx;
}

bool sameSettings(const BoxSettings& a, const BoxSettings& b) {
    bool same = a.mac == b.mac && a.kind == b.kind && a.name == b.name && a.network == b.network &&
                a.version == b.version && a.encoderVersion == b.encoderVersion;
    // Goes through the table of number settings by member pointer, so a setting added to that
    // table is compared without a change here. The fields named above are compared one by one, and
    // a new one of that sort has to be added by hand.
    for (const NumberSetting& s : numberSettings()) same = same && a.*s.field == b.*s.field;
    return same;
}

// Covers both ways a name is written: the Tx name as readable text with its ü unescaped, the Rx
// name as "nameBytes" because its first byte, FF, fits no UTF-8 text. Both boxes must come back
// equal, in their order.
TEST(BackupFile, KeepsEverySettingThroughItsText) {
    const Backup saved{"2026-12-16T09:44:26Z", {savedTx(), savedRx()}};
    const std::string text = backupText(saved);
    EXPECT_NE(text.find("\"name\": \"Bühne 1\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"nameBytes\""), std::string::npos) << "the Rx name is not UTF-8";
    Backup read;
    const BackupFileResult parsed = parseBackup(text, read);
    ASSERT_TRUE(parsed) << parsed.description();
    EXPECT_EQ(read.savedAt, saved.savedAt);
    // Asserted rather than expected, because the lines below index into the list.
    ASSERT_EQ(read.boxes.size(), 2u);
    EXPECT_TRUE(sameSettings(read.boxes[0], saved.boxes[0]));
    EXPECT_TRUE(sameSettings(read.boxes[1], saved.boxes[1]));
}

TEST(BackupFile, SavesWholeAndLoadsBack) {
    const std::string path = ::testing::TempDir() + "backup_round_trip.json";
    const Backup saved{"now", {savedTx()}};
    ASSERT_TRUE(saveBackup(path, saved));
    Backup read;
    ASSERT_TRUE(loadBackup(path, read));
    ASSERT_EQ(read.boxes.size(), 1u);
    EXPECT_TRUE(sameSettings(read.boxes[0], saved.boxes[0]));
    // Nothing is written under this second path, so the load has to fail and say why.
    EXPECT_NE(loadBackup(path + ".missing", read).error.find("does not exist"), std::string::npos);
}

// A table row's name for the test's name: its description with _ for anything else.
template <typename Row>
std::string rowName(const ::testing::TestParamInfo<Row>& row) {
    // GoogleTest takes only letters, digits and underscores in these names and wants them unique
    // within a table, so two descriptions must still differ after the replacement: "bad MAC"
    // becomes "bad_MAC". The cast matters because isalnum is undefined for negative char values.
    std::string name = row.param.what;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Wraps the text of the box objects in an otherwise valid file, so that a row's fault lies in its
// boxes. An unclosed object in boxes leaves the whole file malformed, which the "cut short" row
// uses.
std::string fileWith(const std::string& boxes) {
    return R"({"format": "zelvan-orbel-backup", "version": 1, "boxes": [)" + boxes + "]}";
}

struct BrokenFile {
    const char* what;
    std::string text;
    const char* error;  // a part of the message
};

// GoogleTest calls this to print a parameter; without it a failing row would show as raw bytes.
void PrintTo(const BrokenFile& row, std::ostream* out) { *out << row.what; }

class BrokenBackupFile : public ::testing::TestWithParam<BrokenFile> {};

TEST_P(BrokenBackupFile, IsRefusedWithItsReason) {
    Backup read;
    // Filled beforehand, so the last check shows that parseBackup empties the list on failure
    // rather than merely adding nothing to it.
    read.boxes.push_back(savedTx());
    const BackupFileResult parsed = parseBackup(GetParam().text, read);
    EXPECT_FALSE(parsed);
    EXPECT_NE(parsed.error.find(GetParam().error), std::string::npos) << parsed.error;
    EXPECT_TRUE(read.boxes.empty()) << "nothing of a bad file is taken";
}

// Left without its closing brace so that a row can append settings and then close the object
// itself.
const std::string kTx = R"({"mac": "024F0A4D0101", "kind": "tx")";

// Several rows sit just past a limit: group id 65536 is one above the maximum, the long name has
// 33 digits for a 32-byte field, and "groupID" differs from the real key only in the case of one
// letter. The expected messages also fix how a box is named: by its number alone while its MAC is
// unreadable, by number and MAC afterwards. In the "twice" row the second entry is the one
// reported.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenBackupFile,
    ::testing::Values(
        BrokenFile{"empty", "", "parse error at line 1, column 1"},
        BrokenFile{"cut short", fileWith(kTx + ", \"groupId\": 3"), "parse error"},
        BrokenFile{"other JSON", R"({"boxes": []})", "\"format\""},
        BrokenFile{"a list", "[]", "\"format\""},
        BrokenFile{"newer", R"({"format": "zelvan-orbel-backup", "version": 2, "boxes": []})",
                   "format version 2"},
        BrokenFile{"no boxes", R"({"format": "zelvan-orbel-backup", "version": 1})",
                   "\"boxes\" must be a list"},
        BrokenFile{"bad MAC", fileWith(R"({"mac": "02:4F", "kind": "rx"})"), "box 1: \"mac\""},
        BrokenFile{"bad kind", fileWith(R"({"mac": "024F0A4D0101", "kind": "dvr"})"), "\"kind\""},
        BrokenFile{"group too big", fileWith(kTx + R"(, "groupId": 65536})"),
                   "box 1 (024F0A4D0101): \"groupId\" must be a whole number from 0 to 65535"},
        BrokenFile{"negative", fileWith(kTx + R"(, "deviceId": -1})"), "\"deviceId\""},
        BrokenFile{"fraction", fileWith(kTx + R"(, "bitrateHdKbps": 8000.5})"),
                   "\"bitrateHdKbps\""},
        BrokenFile{"text for a number", fileWith(kTx + R"(, "groupId": "3"})"), "\"groupId\""},
        BrokenFile{"Rx setting on a Tx", fileWith(kTx + R"(, "osdMode": 1})"),
                   "\"osdMode\" is not a setting of a Tx"},
        BrokenFile{"unknown key", fileWith(kTx + R"(, "groupID": 1})"),
                   "unknown setting \"groupID\""},
        BrokenFile{"long name", fileWith(kTx + R"(, "name": "123456789012345678901234567890123"})"),
                   "longer than 32 bytes"},
        BrokenFile{"short name bytes", fileWith(kTx + R"(, "nameBytes": "41 42"})"),
                   "\"nameBytes\""},
        BrokenFile{"half an address", fileWith(kTx + R"(, "address": "10.0.0.1"})"), "go together"},
        BrokenFile{"bad address",
                   fileWith(kTx + R"(, "address": "10.0.0.256", "netmask": "255.0.0.0", )"
                                  R"("gateway": "10.0.0.1"})"),
                   "\"address\" must be a dotted IPv4 address"},
        BrokenFile{"twice", fileWith(kTx + "}, " + kTx + "}"),
                   "box 2 (024F0A4D0101): listed twice"}),
    rowName<BrokenFile>);

// One way for a box to differ from its backup. change edits the box's current settings, not the
// saved ones, so in texts the edited value stands left of the arrow and the saved one right. As a
// plain function pointer, change accepts only lambdas without captures.
struct Difference {
    const char* what;
    void (*change)(BoxSettings& current);
    std::vector<std::string> texts;  // with the network settings
};

void PrintTo(const Difference& row, std::ostream* out) { *out << row.what; }

class Differences : public ::testing::TestWithParam<Difference> {};

TEST_P(Differences, ListEachChangeNetworkLast) {
    BoxSettings current = savedTx();
    GetParam().change(current);
    std::vector<std::string> texts;
    // The flag true asks for the network settings too. Comparing whole vectors checks the order of
    // the changes as well as their texts.
    for (const SettingChange& c : differences(savedTx(), current, true)) texts.push_back(c.text);
    EXPECT_EQ(texts, GetParam().texts);
    // The same pair without the network settings: other changes may still be listed, but none may
    // be a network one.
    for (const SettingChange& c : differences(savedTx(), current, false)) {
        EXPECT_FALSE(c.network()) << c.text;
    }
}

// The rows cover equal settings, plain numbers and names, values shown by label rather than by
// number, a setting that could not be read from the box, and the order of sending.
INSTANTIATE_TEST_SUITE_P(
    Table, Differences,
    ::testing::Values(Difference{"none", [](BoxSettings&) {}, {}},
                      Difference{"identity",
                                 [](BoxSettings& s) {
                                     s.groupId = 3;
                                     s.name = encodeNameField("A");
                                 },
                                 {"name \"A\" -> \"Bühne 1\"", "group id 3 -> 4660"}},
                      Difference{"coded values",
                                 [](BoxSettings& s) {
                                     s.streamingMode = 0;
                                     s.downscaleHd = 1;
                                 },
                                 {"streaming mode \"Unicast\" -> \"Multicast\"",
                                  "downscale of HD sources \"HD\" -> \"HD -> SD\""}},
                      Difference{"not read",
                                 [](BoxSettings& s) { s.bitrateSd.reset(); },
                                 {"SD bitrate (not read) -> 1000"}},
                      Difference{"network before the rest in the file, sent last",
                                 [](BoxSettings& s) {
                                     // DHCP is changed first here and the device id last, yet the
                                     // expected texts run the other way: the device id comes first
                                     // and the network settings follow.
                                     s.dhcp = 1;
                                     s.network->gateway = Ipv4{{192, 168, 1, 254}};
                                     s.deviceId = 1;
                                 },
                                 {"device id 1 -> 7", "gateway 192.168.1.254 -> 192.168.1.1",
                                  "DHCP \"On\" -> \"Off\""}}),
    rowName<Difference>);

// The saved side holds just a kind and a group id. The other settings the box has must produce no
// change, which leaves the single step from 4660 to 5.
TEST(Differences, LeaveAloneWhatTheFileDoesNotHold) {
    BoxSettings saved;
    saved.kind = BoxKind::Tx;
    saved.groupId = 5;
    BoxSettings current = savedTx();
    const auto changes = differences(saved, current, true);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].text, "group id 4660 -> 5");
}

// Both sides have DHCP on and differ only in the address, .50 saved and .77 now. That address is
// the server's to give, so no change may be listed even with network settings included.
TEST(Differences, LeaveTheAddressOfABoxUnderDhcpToTheServer) {
    BoxSettings saved = savedTx();
    saved.dhcp = 1;
    BoxSettings current = saved;
    current.network->address = Ipv4{{192, 168, 1, 77}};
    EXPECT_TRUE(differences(saved, current, true).empty());
}

TEST(RestorePlan, SendsNothingToBoxesMissingOrOfTheOtherKind) {
    ClientOnBox box;
    const Backup backup{"", {savedTx(), savedRx()}};
    // The saved Tx's MAC answers as an Rx; the saved Rx is not there.
    const std::vector<BoxPlan> plans = planRestore(box.client, backup, {{kMac, BoxKind::Rx, kBox}});
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].verdict, BoxPlan::Verdict::OtherKind);
    EXPECT_EQ(plans[0].verdictText(),
              "refused: the box with this MAC is an Rx, the saved one a Tx");
    EXPECT_EQ(plans[1].verdict, BoxPlan::Verdict::NotFound);
    // Both verdicts follow from the list of found boxes, so not even a reading request may go out.
    EXPECT_TRUE(box.box.requests().empty());
}

// Builds a ready plan by hand and checks the exact run of requests that applyPlans makes of it.
// The fake box needs its answers set before the plan is applied.
TEST(RestoreApply, SendsTheNetworkLastThenRestartsAndAwaitsTheBox) {
    ClientOnBox box;
    BoxPlan plan;
    plan.verdict = BoxPlan::Verdict::Ready;
    plan.box = {kMac, BoxKind::Tx, kBox};
    plan.wanted = savedTx();
    plan.current = savedTx();
    // Two settings differ from the wanted ones, the group id and the address, so the plan has one
    // change outside the network and one within it. Both edits must come before differences is
    // called, which works from current as it then stands.
    plan.current.groupId = 1;
    plan.current.network->address = Ipv4{{192, 168, 1, 60}};
    plan.changes = differences(plan.wanted, plan.current, true);
    // Every acknowledgement, "Link Up", and the box's own MAC where it is awaited.
    box.box.otherwise([](const FakeBoxes::Request& request) {
        return request.code == 27
                   ? FakeBoxes::reply(concat({0}, Bytes(kMac.bytes.begin(), kMac.bytes.end())))
                   : FakeBoxes::reply({0, 1});
    });
    ApplyOptions options;
    // A one-millisecond interval keeps the wait for the box short in the test.
    options.wait.interval = std::chrono::milliseconds(1);
    const std::vector<BoxReport> reports = applyPlans(box.client, {plan}, options);
    // Equality of the whole list fixes the number of requests as well as their order: a repeated
    // or additional one fails here.
    EXPECT_EQ(box.box.codes(), (std::vector<int>{80, 92, 100, 13, 27}));
    EXPECT_EQ(box.box.requests()[3].target, kBox) << "awaited at the address it was given";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].allDone());
    EXPECT_EQ(reports[0].groupIdSet, 4660);
}

// A restore whose file holds one value no box can take is refused whole, naming the box.
struct RefusedRestore {
    const char* what;
    // change edits the saved settings before the check, found lists the boxes a scan saw, and
    // refusals is the full expected list in order, empty when the restore may go ahead.
    std::function<void(BoxSettings&)> change;
    std::vector<FoundBox> found;
    std::vector<std::string> refusals;
};

void PrintTo(const RefusedRestore& c, std::ostream* os) { *os << c.what; }

class RestoreRefusals : public testing::TestWithParam<RefusedRestore> {};

const Mac kOther{{0x02, 0x4F, 0, 0, 0, 0x33}};
// How a refusal names a box: its name, then its MAC in brackets. Rows whose name is itself refused
// expect the MAC alone. The bytes C3 BC are ü, and the h after them is no hex digit, so the escape
// ends where it should.
const std::string kTitle = "B\xC3\xBChne 1 (" + formatMac(kMac) + "): ";

TEST_P(RestoreRefusals, NameEachBoxAndWhy) {
    BoxSettings tx = savedTx();
    GetParam().change(tx);
    const Backup backup{"", {tx}};
    EXPECT_EQ(restoreRefusals(backup, GetParam().found), GetParam().refusals);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RestoreRefusals,
    testing::Values(
        RefusedRestore{"as saved", [](BoxSettings&) {}, {}, {}},
        RefusedRestore{"its own address",
                       [](BoxSettings&) {},
                       {{kMac, BoxKind::Tx, Ipv4{{192, 168, 1, 50}}}},
                       {}},
        RefusedRestore{"escape",
                       [](BoxSettings& b) { b.name = encodeNameField("Cam\x1b]0;x"); },
                       {},
                       {formatMac(kMac) + ": name holds the control character U+001B"}},
        RefusedRestore{"newline",
                       [](BoxSettings& b) { b.name = encodeNameField("Cam\nRx 9"); },
                       {},
                       {formatMac(kMac) + ": name holds the control character U+000A"}},
        RefusedRestore{"bell",
                       [](BoxSettings& b) { b.name = encodeNameField("Cam\a"); },
                       {},
                       {formatMac(kMac) + ": name holds the control character U+0007"}},
        RefusedRestore{"no address",
                       [](BoxSettings& b) { b.network->address = Ipv4{}; },
                       {},
                       {kTitle + "address 0.0.0.0 is no address"}},
        RefusedRestore{"no netmask",
                       [](BoxSettings& b) { b.network->netmask = Ipv4{}; },
                       {},
                       {kTitle + "netmask 0.0.0.0 puts every address in one subnet"}},
        RefusedRestore{"no address, but DHCP gives it",
                       [](BoxSettings& b) {
                           b.network->address = Ipv4{};
                           // This alone separates the row from "no address": with DHCP on, the
                           // saved address is not judged.
                           b.dhcp = 1;
                       },
                       {},
                       {}},
        RefusedRestore{"another box's address",
                       [](BoxSettings&) {},
                       {{kOther, BoxKind::Rx, Ipv4{{192, 168, 1, 50}}}},
                       {kTitle + "address 192.168.1.50 is held by the box " + formatMac(kOther)}},
        RefusedRestore{
            "baud rate",
            [](BoxSettings& b) { b.baudRate = 1234; },
            {},
            {kTitle + "baud rate 1234 is not 115200, 57600, 38400, 28800, 19200, 9600, 4800 "
                      "or 2400"}},
        RefusedRestore{"two at once",
                       [](BoxSettings& b) {
                           b.groupId = 70000;
                           b.network->gateway = Ipv4{{10, 0, 0, 1}};
                       },
                       {},
                       {kTitle + "group id 70000 is not a number from 0 to 65535",
                        kTitle + "gateway 10.0.0.1 is outside the subnet 192.168.1.0/24"}}));

TEST(RestoreRefusals, SeeEveryBoxOfTheFileAndTheCopysTarget) {
    BoxSettings other = savedTx();
    other.mac = kOther;
    other.name = encodeNameField("Zweite");
    const Backup backup{"", {savedTx(), other, savedRx()}};
    // Two boxes of the file would take one address; the Rx's name is no UTF-8 text.
    EXPECT_EQ(restoreRefusals(backup, {}),
              (std::vector<std::string>{
                  kTitle + "address 192.168.1.50 is given to the box " + formatMac(kOther) + " too",
                  "Zweite (" + formatMac(kOther) + "): address 192.168.1.50 is given to the box " +
                      formatMac(kMac) + " too",
                  formatMac(savedRx().mac) + ": name is not valid UTF-8 (byte 1)"}));
    // A copy onto kOther: its address is that of the box copied, which the scan found.
    const std::vector<FoundBox> found = {{kMac, BoxKind::Tx, Ipv4{{192, 168, 1, 50}}}};
    // The expected title drops the closing colon and space of kTitle and adds the target's MAC.
    // With true as the last argument the copy clashes with kMac, which the scan found at that
    // address; with false the same copy has no refusal.
    EXPECT_EQ(
        copyRefusals(backup, kMac, kOther, found, true),
        (std::vector<std::string>{kTitle.substr(0, kTitle.size() - 2) + " -> " + formatMac(kOther) +
                                  ": address 192.168.1.50 is held by the box " + formatMac(kMac)}));
    EXPECT_TRUE(copyRefusals(backup, kMac, kOther, found, false).empty());
}

// A hostile file of 60 MB is refused or read with memory bounded to a small multiple of its size:
// each is parsed in a child process whose peak memory is measured.
struct HostileFile {
    const char* what;
    // A function rather than a string, so the 60 MB are built only when the row runs, inside its
    // child process.
    std::function<std::string()> text;
};

void PrintTo(const HostileFile& c, std::ostream* os) { *os << c.what; }

class HostileBackupFile : public testing::TestWithParam<HostileFile> {};

// 60 << 20 is 62,914,560 bytes. The memory limit of 300 MiB checked below is five times this, and
// it has to cover the text itself as well as what the parser builds from it.
constexpr size_t kHostileBytes = size_t{60} << 20;

TEST_P(HostileBackupFile, IsParsedInBoundedMemory) {
    // Peak memory belongs to a process and never goes down, so each file gets a child of its own;
    // measured in the test process, one large row would hide the figures of those after it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string text = GetParam().text();
        Backup backup;
        // The outcome can reach the parent only as an exit status, 0 for refused and 3 for
        // accepted. Leaving through _exit skips the exit handlers and buffered output the child
        // inherited from the test program.
        const BackupFileResult result = parseBackup(text, backup);
        ::_exit(result ? 3 : 0);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage would give the largest of all
    // children waited for so far.
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    // A child ended by a signal, for example after running out of stack, fails here, before its
    // exit status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a hostile file was taken as a backup";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow memory and quarantine say nothing of the parser's own.
    GTEST_SKIP() << "peak memory is not measured under a sanitizer";
#endif
    // ru_maxrss is in KiB.
    EXPECT_LT(usage.ru_maxrss, 300 * 1024) << "peak memory " << usage.ru_maxrss / 1024 << " MiB";
}

// The file's start, with room for the whole file so that building it costs no reallocations.
std::string header() {
    // Stops right after the "boxes" key, so each row supplies the value and the closing brackets,
    // or leaves them out. The 256 spare bytes are room for the short text a row puts around its
    // filler.
    std::string text = R"({"format": "zelvan-orbel-backup", "version": 1, "boxes": )";
    text.reserve(kHostileBytes + 256);
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileBackupFile,
    testing::Values(HostileFile{"arrays nested 60 million deep",
                                [] {
                                    // The brackets are never closed. A parser that called itself
                                    // once per level would exhaust its stack here, so this row
                                    // tests depth as well as memory.
                                    std::string text = header();
                                    text.append(kHostileBytes, '[');
                                    return text;
                                }},
                    HostileFile{"a million tiny boxes",
                                [] {
                                    // Appending to the temporary keeps its reserved space. Each
                                    // "{}," takes three bytes, so the loop writes about 21 million
                                    // empty boxes; the final "{}" avoids a trailing comma and
                                    // leaves the JSON well formed.
                                    std::string text = header() + "[";
                                    while (text.size() < kHostileBytes) text += "{},";
                                    return text + "{}]}";
                                }},
                    HostileFile{"millions of numbers in one box",
                                [] {
                                    // At two bytes for each "0," the list holds about 31 million
                                    // numbers under the key "x", in a box that has a MAC but no
                                    // kind.
                                    std::string text =
                                        header() + R"([{"mac": "024F00000001", "x": [)";
                                    while (text.size() < kHostileBytes) text += "0,";
                                    return text + "0]}]}";
                                }},
                    HostileFile{"one long text", [] {
                                    // The MAC, the kind and the JSON are well formed here, so the
                                    // length of the version text, 62,914,560 characters, is what
                                    // must get the file refused.
                                    std::string text =
                                        header() +
                                        R"([{"mac": "024F00000001", "kind": "tx", "version": ")";
                                    text.append(kHostileBytes, 'v');
                                    return text + R"("}]})";
                                }}));

}  // namespace
}  // namespace orbel
