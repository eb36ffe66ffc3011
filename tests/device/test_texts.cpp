// What the operator reads for box values, and the text forms of MACs, addresses and names.
#include <gtest/gtest.h>

#include <functional>

#include "command_fixtures.h"
#include "device/firmware.h"
#include "device/texts.h"
#include "protocol/value_text.h"

namespace orbel {
namespace {

// Pins down exact results of the text helpers by comparing them with tables of inputs and expected
// strings. Display texts are checked through one parameterized test that calls a stored function
// with a stored value, while the other tests loop over local tables or check single calls. For
// MACs, addresses and name fields, the form that fills a caller's buffer and the form that returns
// an optional must agree on what is valid. Buffers are filled with a marker before bad input is
// parsed or encoded, so a partial write on failure shows up.
struct TextCase {
    // Holds plain functions as well as lambdas, which lets the two-argument downscaleText join the
    // table with its source class already fixed.
    std::function<const char*(int)> text;
    int value;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints a case as "2 -> Link Up"; without
// it the struct would appear as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.value << " -> " << c.expected; }

class ValueTexts : public testing::TestWithParam<TextCase> {};

TEST_P(ValueTexts, NameTheValue) {
    // Compares characters; EXPECT_EQ on two const char* would compare addresses instead.
    EXPECT_STREQ(GetParam().text(GetParam().value), GetParam().expected);
}

// Odd values pin the fallbacks: HDCP 7 still reads "On", DHCP 2 reads "Off", on-screen display 9
// reads as auto mode and output path 4 as loopthrough and network. For downscaling, source 0 with
// target 2 gives "Full HD -> SD", while target 5 leaves just "Full HD" with no arrow.
INSTANTIATE_TEST_SUITE_P(
    Commands, ValueTexts,
    testing::Values(TextCase{lanStatusText, 0, "Link Down"}, TextCase{lanStatusText, 2, "Link Up"},
                    TextCase{hdcpStatusText, 0, "Off"}, TextCase{hdcpStatusText, 7, "On"},
                    TextCase{videoLockText, 0, "Unlock"}, TextCase{videoLockText, 1, "Lock"},
                    TextCase{streamingModeText, 5, "Multicast"},
                    TextCase{streamingModeText, 0, "Unicast"}, TextCase{dhcpText, 1, "On"},
                    TextCase{dhcpText, 2, "Off"}, TextCase{screenModeText, 3, "Screen On"},
                    TextCase{screenModeText, 0, "Screen Off"},
                    TextCase{osdModeText, 2, "Info Display Off Mode"},
                    TextCase{osdModeText, 9, "Info Display Auto Mode"},
                    TextCase{outputPathText, 3, "Disable All Video Output"},
                    TextCase{outputPathText, 4, "Loopthrough and Network Output"},
                    TextCase{[](int target) { return downscaleText(0, target); }, 2,
                             "Full HD -> SD"},
                    TextCase{[](int target) { return downscaleText(0, target); }, 5, "Full HD"},
                    TextCase{[](int target) { return downscaleText(1, target); }, 2, "HD -> SD"},
                    TextCase{[](int target) { return downscaleText(1, target); }, 0, "HD"}));

// 2400 is kept as it is, but 1200 and 0 both come back as 115200, so a caller gets a usable rate
// even for an unset value.
TEST(Baudrate, UnknownRatesCountAs115200) {
    EXPECT_EQ(effectiveBaudrate(9600), 9600u);
    EXPECT_EQ(effectiveBaudrate(2400), 2400u);
    EXPECT_EQ(effectiveBaudrate(1200), 115200u);
    EXPECT_EQ(effectiveBaudrate(0), 115200u);
}

TEST(UpgradeTexts, EveryStatusHasItsText) {
    const std::pair<int, const char*> cases[] = {
        {0, "Uploading - (16384 Byte)"},
        {1, "Upgrading"},
        {2, "Firmware Upgrade Is Success!"},
        {3, "Firmware Upgrade Is Failed!"},
        {238, "Firmware Upload Is Failed!"},
        {239, "No Response From Target System!"},
        {240, "Invalid Firmware Type!"},
        {241, "Invalid Firmware Size!"},
        {242, "Wrong Upload Position!"},
        {243, "Invalid Write Size!"},
        {255, "Target Device Memory Allocation Is Failed!"},
    };
    // The byte count 16384 is passed with each status, but only the text for status 0 shows it.
    for (const auto& [status, text] : cases) EXPECT_EQ(upgradeStatusText(status, 16384), text);
    // 7 lies in the gap between 3 and 238, so the fallback text has to carry the number itself.
    EXPECT_EQ(upgradeStatusText(7, 0), "Unknown Upgrade State (7)");
}

TEST(UpgradeStates, FinalStatesEndThePolling) {
    // 250 is final although the text table above has no entry for it, so finality doesn't depend
    // on a status having its own text.
    for (int s : {2, 3, 240, 243, 250, 255}) EXPECT_TRUE(upgradeStateIsFinal(s)) << s;
    // 238 and 239 read as failures in the text table, yet polling goes on after them.
    for (int s : {0, 1, 4, 238, 239}) EXPECT_FALSE(upgradeStateIsFinal(s)) << s;
}

TEST(MacText, ParsesTheShownFormAndSeparatedPairs) {
    // Twelve hex digits in either case pass, as do six pairs joined by one kind of separator.
    // Mixing ':' and '-' fails, and so do 11 digits, 13 digits and a non-hex last digit.
    const std::pair<const char*, bool> cases[] = {
        {"001A2B3C4D5E", true},      {"001a2b3c4d5e", true},       {"00:1A:2B:3C:4D:5E", true},
        {"00-1a-2b-3c-4d-5e", true}, {"00:1A-2B:3C:4D:5E", false}, {"001A2B3C4D5", false},
        {"001A2B3C4D5E0", false},    {"001A2B3C4D5G", false},      {"", false},
    };
    const Bytes macBytes(kMac.bytes.begin(), kMac.bytes.end());
    for (const auto& [text, valid] : cases) {
        // The 9s are a marker: "001A2B3C4D5G" goes wrong only at its last digit, so a parser that
        // stored bytes as it went would have overwritten some of them.
        uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(parseMac(text, mac), valid) << text;
        EXPECT_EQ(Bytes(mac, mac + 6), valid ? macBytes : Bytes(6, 9)) << text;
        // The explicit optional gives both branches of the conditional a common type; a bare Mac
        // and std::nullopt have none.
        EXPECT_EQ(parseMac(text), valid ? std::optional<Mac>(kMac) : std::nullopt) << text;
    }
    EXPECT_EQ(formatMac(kMac.bytes.data()), "001A2B3C4D5E");
    EXPECT_EQ(formatMac(kMac), "001A2B3C4D5E");
}

TEST(Ipv4Text, ParsesDottedQuads) {
    // Leading zeros don't switch to octal: "050" is 50, not 40. An octet of four digits such as
    // "0050" is refused even though its value would fit.
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.50", true},   {"192.168.1", false},     {"192.168.1.256", false},
        {"192.168.1.50.", false}, {"192.168.1.050", true},  {"192.168.1.0050", false},
        {"192.168..50", false},   {" 192.168.1.50", false}, {"a.b.c.d", false},
    };
    for (const auto& [text, valid] : cases) {
        uint8_t ip[4] = {7, 7, 7, 7};
        EXPECT_EQ(parseIpv4(text, ip), valid) << text;
        EXPECT_EQ(Bytes(ip, ip + 4), valid ? Bytes({192, 168, 1, 50}) : Bytes(4, 7)) << text;
        EXPECT_EQ(parseIpv4(text), valid ? std::optional<Ipv4>(kBox) : std::nullopt) << text;
    }
    EXPECT_EQ(formatIpv4(kBox.octets.data()), "192.168.1.50");
    EXPECT_EQ(formatIpv4(kBox), "192.168.1.50");
}

TEST(NameField, DecodesUpToTheFirstZeroOrAll32Bytes) {
    EXPECT_EQ(decodeTextField(field("Lobby", 32).data(), 32), "Lobby");
    // 26 letters and 6 digits fill all 32 bytes and leave no terminating zero, so decoding must
    // stop at the given length.
    const Bytes full = field("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);
    EXPECT_EQ(decodeTextField(full.data(), 32), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(decodeTextField(field("Caf\xC3\xA9", 32).data(), 32), "Caf\xC3\xA9");
    // A broken sequence is shown, not passed on: each bad byte becomes U+FFFD.
    EXPECT_EQ(decodeTextField(field("A\xC3(\xFF", 32).data(), 32), "A\xEF\xBF\xBD(\xEF\xBF\xBD");
    EXPECT_EQ(decodeNameField(arrayOf<32>(full)), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(decodeNameField(arrayOf<32>(field("Caf\xC3\xA9", 32))), "Caf\xC3\xA9");
}

TEST(NameField, EncodesAtMost32ValidBytes) {
    uint8_t out[32];
    ASSERT_TRUE(encodeNameField("Bob", out));
    EXPECT_EQ(Bytes(out, out + 32), field("Bob", 32));
    // Exactly 32 bytes is still accepted; the last character lands in out[31], with no zero after
    // it.
    ASSERT_TRUE(encodeNameField("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", out));
    EXPECT_EQ(out[31], '5');
    // One marker serves the three refusals that follow: the comparison after them fails if any of
    // these calls touched the buffer.
    std::fill(out, out + 32, 0xEE);
    EXPECT_FALSE(encodeNameField("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", out));
    EXPECT_FALSE(encodeNameField("bad \xC3", out));
    EXPECT_FALSE(encodeNameField("\xED\xA0\x80", out));  // a surrogate
    EXPECT_EQ(Bytes(out, out + 32), Bytes(32, 0xEE));
    EXPECT_EQ(encodeNameField("Bob"), arrayOf<32>(field("Bob", 32)));
    EXPECT_EQ(encodeNameField("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"), std::nullopt);
    EXPECT_EQ(encodeNameField("bad \xC3"), std::nullopt);
}

// The list rule: a name that does not fit is cut, never split inside a character.
TEST(NameField, CutsAtACharacterBoundary) {
    // The limit counts bytes, not characters. 31 letters plus the two-byte é make 33, so the whole
    // é goes and 31 bytes remain; 28 letters plus a four-byte emoji make exactly 32 and stay
    // whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"short", "short"},
        {std::string(32, 'a'), std::string(32, 'a')},
        {std::string(33, 'a'), std::string(32, 'a')},
        {std::string(31, 'a') + "é", std::string(31, 'a')},
        {std::string(29, 'a') + "😀", std::string(29, 'a')},
        {std::string(28, 'a') + "😀", std::string(28, 'a') + "😀"},
        {std::string(30, 'a') + "大", std::string(30, 'a')}};
    for (const auto& [text, cut] : cases) {
        EXPECT_EQ(cutUtf8(text, 32), cut) << text;
        EXPECT_EQ(cutNameField(text), arrayOf<32>(field(cut, 32))) << text;
    }
    // A limit of 0 yields an empty string, and an empty name yields a field of 32 zero bytes.
    EXPECT_EQ(cutUtf8("abc", 0), "");
    EXPECT_EQ(cutNameField(""), NameField{});
}

// What a mode file cannot hold: text -> the reason given ("" when it can be stored).
TEST(StorableText, RefusesWhatXmlCannotHold) {
    // Tab, newline and carriage return pass although they are control characters, because XML 1.0
    // allows them. Byte positions in the reasons count from 1: in "bad \xC3" the broken byte is
    // the fifth. The string with a NUL inside needs its explicit length, or it would end at "a".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Lobby", ""},
        {"tab\tnew\nline\r", ""},
        {"Salle \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", ""},
        {"\x7F\xC2\x85 \xEF\xBF\xBD \xF4\x8F\xBF\xBF", ""},  // DEL, NEL, U+FFFD, U+10FFFF
        {"Cam\x01", "it holds the control character U+0001"},
        {std::string("a\0b", 3), "it holds the control character U+0000"},
        {"\x1F", "it holds the control character U+001F"},
        {"x\xEF\xBF\xBE", "it holds the non-character U+FFFE"},
        {"\xEF\xBF\xBF", "it holds the non-character U+FFFF"},
        {"bad \xC3", "it is not valid UTF-8 (byte 5)"},
        {"\xED\xA0\x80", "it is not valid UTF-8 (byte 1)"},  // an encoded surrogate
        {"\xC0\xAF", "it is not valid UTF-8 (byte 1)"},      // overlong
    };
    for (const auto& [text, reason] : cases) EXPECT_EQ(unstorableTextReason(text), reason) << text;
    // The literal is split because a hex escape takes in every hex digit after it, so "\x01b"
    // would be read as one escape. U+0001 and the stray C3 each become one U+FFFD.
    EXPECT_EQ(storableText("a\x01"
                           "b\xC3"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(storableText("Caf\xC3\xA9\t"), "Caf\xC3\xA9\t");
}

TEST(StorableText, TypedTextMayHoldALoneSurrogate) {
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"Lobby \u00E9", ""},
        {u"\U0001F600", ""},
        {std::u16string(1, char16_t(0xD83D)), "it holds a lone surrogate (U+D83D)"},
        {std::u16string{u'a', char16_t(0xDE00)}, "it holds a lone surrogate (U+DE00)"},
        {u"a\u0001", "it holds the control character U+0001"},
        {u"\uFFFE", "it holds the non-character U+FFFE"},
    };
    for (const auto& [text, reason] : cases) EXPECT_EQ(unstorableTextReason(text), reason);
}

// What a terminal would obey is shown as an escape; what it would show stays as it is.
TEST(TerminalText, EscapesWhatATerminalWouldObey) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Lobby Camera", "Lobby Camera"},
        {"K\xC3\xBC"
         "che",
         "K\xC3\xBC"
         "che"},
        {"\xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4", "\xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4"},
        {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"a\r\n\tb", "a\\x0d\\x0a\\x09b"},
        {"Cam\nTx  Fake  1  10.77.9.9  024F0A4D0909",
         "Cam\\x0aTx  Fake  1  10.77.9.9  024F0A4D0909"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xC2\x9B"
         "2J \xC2\x80",
         "c1 \\u{9b}2J \\u{80}"},
        {"rtl \xE2\x80\xAE"
         "gpj \xE2\x80\xA8",
         "rtl \\u{202e}gpj \\u{2028}"},
        {"back\\x1b", "back\\\\x1b"},
        {"bad \xFF\xC3(", "bad \\xff\\xc3("},
        {std::string("nul\0!", 5), "nul\\x00!"},
        {"", ""}};
    // The failure message prints the escaped form, since streaming the raw text would let the
    // terminal running the tests obey it.
    for (const auto& [text, shown] : cases) EXPECT_EQ(terminalText(text), shown) << shown;
}

TEST(HexText, RoundTripsPassThroughValues) {
    Bytes parsed;
    ASSERT_TRUE(parseHex("00 1a:2B ff", &parsed));
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(parsed, (Bytes{0x00, 0x1A, 0x2B, 0xFF}));
    EXPECT_EQ(formatHex(parsed.data(), parsed.size()), "00 1A 2B FF");
    EXPECT_FALSE(parseHex("0", &parsed));
    EXPECT_FALSE(parseHex("0g", &parsed));
    // Still the bytes of the first call: neither the half byte "0" nor the bad digit in "0g"
    // changed the output.
    EXPECT_EQ(parsed, (Bytes{0x00, 0x1A, 0x2B, 0xFF}));
}

}  // namespace
}  // namespace orbel
