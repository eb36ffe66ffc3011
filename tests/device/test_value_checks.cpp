// The one rule for every value sent to a box: good values pass, each bad one is named.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "device/value_checks.h"

namespace orbel {
namespace {

// One value and the problem expected for it ("" when it passes).
struct CheckCase {
    // Names the case in test output. Only the pointer is kept, so it must refer to text that
    // outlives the test run.
    const char* what;
    // Wrapping the call with its arguments gives checks of different signatures one type, so
    // networks, names and numbers share a single test body. The check runs when the test does, not
    // when the table is built.
    std::function<std::optional<std::string>()> check;
    std::string expected;
};

// A std::function has no readable form, so a failing case is identified by its label alone.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class ValueChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(ValueChecks, NameWhatCannotBeSent) {
    const std::optional<std::string> problem = GetParam().check();
    // No problem is mapped to "", which would make a refusal with an empty message look like a
    // pass; the check that follows tells the two apart.
    EXPECT_EQ(problem.value_or(""), GetParam().expected);
    // A refusal always says something.
    if (problem) {
        EXPECT_FALSE(problem->empty());
    }
}

// Meant for well-formed literals: the optional is dereferenced without a test, so text that
// doesn't parse would be undefined behavior.
Ipv4 ip(const char* text) { return *parseIpv4(text); }

// The address doubles as the label. The closure copies the three pointers, not the characters, and
// parses them only when the test runs, so callers must pass string literals or other text that
// lasts.
CheckCase network(const char* a, const char* m, const char* g, std::string expected) {
    return {a, [=] { return networkProblem(ip(a), ip(m), ip(g)); }, std::move(expected)};
}

// The text is taken as std::string and copied into the closure, because cases such as
// std::string(32, 'n') are temporaries that are gone when the check runs.
CheckCase name(const char* what, std::string text, std::string expected) {
    return {what, [text] { return nameProblem(text); }, std::move(expected)};
}

// The rule is captured by reference and its label pointer is reused, so the rule must outlive the
// tests. The 64-bit value lets -1 and 65536 reach the check without wrapping into range.
CheckCase number(const NumberRule& rule, int64_t value, std::string expected) {
    return {rule.label, [&rule, value] { return numberProblem(rule, value); }, std::move(expected)};
}

// Covers the same rules for text as an operator types it. The typed text is also the label, which
// makes the empty input a case with an empty label.
CheckCase typed(const NumberRule& rule, const char* text, std::string expected) {
    return {text, [&rule, text] { return numberTextProblem(rule, text); }, std::move(expected)};
}

INSTANTIATE_TEST_SUITE_P(
    Networks, ValueChecks,
    testing::Values(network("192.168.1.20", "255.255.255.0", "192.168.1.1", ""),
                    network("192.168.1.20", "255.255.255.0", "0.0.0.0", ""),
                    network("10.0.0.1", "255.0.0.0", "10.255.255.254", ""),
                    network("169.254.3.4", "255.255.0.0", "0.0.0.0", ""),
                    network("10.0.0.1", "255.255.255.252", "10.0.0.2", ""),
                    network("0.0.0.0", "255.255.255.0", "0.0.0.0", "address 0.0.0.0 is no address"),
                    network("0.1.2.3", "255.0.0.0", "0.0.0.0",
                            "address 0.1.2.3 is not a host address (0.0.0.0/8)"),
                    network("10.0.0.5", "0.0.0.0", "0.0.0.0",
                            "netmask 0.0.0.0 puts every address in one subnet"),
                    network("10.0.0.0", "255.0.0.0", "0.0.0.0",
                            "address 10.0.0.0 is the network address of 10.0.0.0/8"),
                    network("10.255.255.255", "255.0.0.0", "0.0.0.0",
                            "address 10.255.255.255 is the broadcast address of 10.0.0.0/8"),
                    network("192.168.1.255", "255.255.255.0", "0.0.0.0",
                            "address 192.168.1.255 is the broadcast address of 192.168.1.0/24"),
                    network("10.1.2.3", "255.0.255.0", "0.0.0.0",
                            "netmask 255.0.255.0 is not ones followed by zeros"),
                    network("10.1.2.3", "0.255.255.255", "0.0.0.0",
                            "netmask 0.255.255.255 is not ones followed by zeros"),
                    network("255.255.255.254", "255.255.255.254", "0.0.0.0",
                            "netmask 255.255.255.254 leaves no host address beside the network and "
                            "broadcast address"),
                    network("10.0.0.1", "255.255.255.255", "0.0.0.0",
                            "netmask 255.255.255.255 leaves no host address beside the network and "
                            "broadcast address"),
                    network("127.0.0.1", "255.0.0.0", "0.0.0.0",
                            "address 127.0.0.1 is a loopback address (127.0.0.0/8)"),
                    network("224.0.0.5", "255.255.255.0", "0.0.0.0",
                            "address 224.0.0.5 is a multicast address (224.0.0.0/4)"),
                    network("239.255.1.1", "255.255.0.0", "0.0.0.0",
                            "address 239.255.1.1 is a multicast address (224.0.0.0/4)"),
                    network("240.0.0.1", "255.255.255.0", "0.0.0.0",
                            "address 240.0.0.1 is a reserved address (240.0.0.0/4)"),
                    network("255.255.255.255", "255.255.255.0", "0.0.0.0",
                            "address 255.255.255.255 is the broadcast address"),
                    network("192.168.1.20", "255.255.255.0", "192.168.2.1",
                            "gateway 192.168.2.1 is outside the subnet 192.168.1.0/24"),
                    network("192.168.1.20", "255.255.255.0", "192.168.1.20",
                            "gateway 192.168.1.20 is the box's own address"),
                    network("192.168.1.20", "255.255.255.0", "192.168.1.0",
                            "gateway 192.168.1.0 is the network address of 192.168.1.0/24"),
                    network("192.168.1.20", "255.255.255.0", "192.168.1.255",
                            "gateway 192.168.1.255 is the broadcast address of 192.168.1.0/24"),
                    network("126.0.0.1", "254.0.0.0", "127.0.0.1",
                            "gateway 127.0.0.1 is a loopback address (127.0.0.0/8)")));

// Stricter than what a mode file may store: tab, newline, DEL and C1 controls are refused here, as
// are separators and direction marks. An empty name passes, and the limit of 32 counts bytes. Only
// the first problem is named: "Cam\x1B]0;x\x07" holds two controls and reports U+001B. Positions
// count from 1, so the cut sequence in "Caf\xC3" is at byte 4.
INSTANTIATE_TEST_SUITE_P(
    Names, ValueChecks,
    testing::Values(name("plain", "Lobby", ""), name("empty", "", ""),
                    name("32 bytes", std::string(32, 'n'), ""),
                    name("accents", "Salle \xC3\xA9t\xC3\xA9", ""),
                    name("emoji", "Cam \xF0\x9F\x8E\xA5", ""),
                    name("33 bytes", std::string(33, 'n'), "it is 33 bytes long, more than 32"),
                    name("escape", "Cam\x1B]0;x\x07", "it holds the control character U+001B"),
                    name("newline", "Cam\nRow", "it holds the control character U+000A"),
                    name("bell", "Cam\x07", "it holds the control character U+0007"),
                    name("tab", "Cam\tA", "it holds the control character U+0009"),
                    name("delete", "Cam\x7F", "it holds the control character U+007F"),
                    name("C1", "Cam\xC2\x9B", "it holds the control character U+009B"),
                    name("line separator", "A\xE2\x80\xA8", "it holds the separator U+2028"),
                    name("right-to-left override", "A\xE2\x80\xAE",
                         "it holds the direction mark U+202E"),
                    name("U+FFFF", "A\xEF\xBF\xBF", "it holds the non-character U+FFFF"),
                    name("cut sequence", "Caf\xC3", "it is not valid UTF-8 (byte 4)"),
                    name("lone byte", "\xFF", "it is not valid UTF-8 (byte 1)"),
                    name("overlong", "A\xC0\xAF", "it is not valid UTF-8 (byte 2)"),
                    name("surrogate", "\xED\xA0\x80", "it is not valid UTF-8 (byte 1)"),
                    CheckCase{"field with bytes after its end",
                              [] {
                                  // The braces zero the field, which matters because the first
                                  // zero byte marks the end of the name.
                                  NameField field{};
                                  field[0] = 'A';
                                  // Indexes 1 to 4 stay zero, so the name ends after 'A' and this
                                  // byte lies beyond its end. Decoding would stop before it, which
                                  // is why the field form needs a check the text form doesn't
                                  // have.
                                  field[5] = 'B';
                                  return nameFieldProblem(field);
                              },
                              "it holds bytes after its end"},
                    CheckCase{"field of 32 bytes",
                              [] {
                                  NameField field{};
                                  // No zero byte is left, and the field still passes: a name may
                                  // use all 32 bytes without a terminator.
                                  field.fill('x');
                                  return nameFieldProblem(field);
                              },
                              ""},
                    CheckCase{"field with escape",
                              [] {
                                  NameField field{};
                                  // Shows that the field form applies the character rules as well,
                                  // with the same wording as for text.
                                  field[0] = 0x1B;
                                  return nameFieldProblem(field);
                              },
                              "it holds the control character U+001B"}));

// Most rules are probed at or just past a limit, such as 65535 and 65536 for the group id. Sending
// is stricter than reading: output path 4 and baud rate 1234 are refused here, although the
// display helpers fall back for unknown values. Typed text is refused for a sign, a space or too
// many digits, so "0000000000001" fails although its value is 1. Downscale classes run from large
// to small, 0 Full HD, 1 HD, 2 SD, so 0 to 2 passes while 1 to 0 would enlarge the picture.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ValueChecks,
    testing::Values(
        number(kGroupIdRule, 0, ""), number(kGroupIdRule, 65535, ""),
        number(kGroupIdRule, 65536, "group id 65536 is not a number from 0 to 65535"),
        number(kGroupIdRule, -1, "group id -1 is not a number from 0 to 65535"),
        number(kDeviceIdRule, 255, ""),
        number(kDeviceIdRule, 256, "device id 256 is not a number from 0 to 255"),
        number(kOutputPathRule, 4, "output path 4 is not a number from 0 to 3"),
        number(kOsdModeRule, 3, "on-screen display 3 is not a number from 0 to 2"),
        number(kBitrateRule, 70000, "bitrate 70000 is not a number from 0 to 65535"),
        number(kStreamingModeRule, 2, "streaming mode 2 is not a number from 0 to 1"),
        typed(kGroupIdRule, "65535", ""),
        typed(kGroupIdRule, "70000", "group id \"70000\" is not a number from 0 to 65535"),
        typed(kGroupIdRule, "+4", "group id \"+4\" is not a number from 0 to 65535"),
        typed(kGroupIdRule, "", "group id \"\" is not a number from 0 to 65535"),
        typed(kGroupIdRule, "0000000000001",
              "group id \"0000000000001\" is not a number from 0 to 65535"),
        typed(kDeviceIdRule, " 1", "device id \" 1\" is not a number from 0 to 255"),
        CheckCase{"baud 9600", [] { return baudRateProblem(9600); }, ""},
        CheckCase{"baud 1234", [] { return baudRateProblem(1234); },
                  "baud rate 1234 is not 115200, 57600, 38400, 28800, 19200, 9600, 4800 or 2400"},
        CheckCase{"downscale Full HD to SD", [] { return downscaleProblem(0, 2); }, ""},
        CheckCase{"downscale HD up", [] { return downscaleProblem(1, 0); },
                  "a source class is scaled down, never up"},
        CheckCase{"downscale from SD", [] { return downscaleProblem(2, 2); },
                  "downscale source class 2 is not 0 (Full HD) or 1 (HD)"},
        CheckCase{"downscale to 3", [] { return downscaleProblem(0, 3); },
                  "downscale target class 3 is not 0 (Full HD), 1 (HD) or 2 (SD)"}));

}  // namespace
}  // namespace orbel
