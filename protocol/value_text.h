#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/address.h"

namespace orbel {

// Reading and writing the byte fields of the device commands as text: the one home of the MAC,
// IPv4, hex and name-field rules.

// 12 upper-case hex digits, the way the console shows a MAC.
std::string formatMac(const uint8_t mac[6]);
std::string formatMac(const Mac& mac);
// 12 hex digits, either case, optionally with ':' or '-' between the pairs. false (mac
// untouched) or none on anything else.
bool parseMac(std::string_view text, uint8_t mac[6]);
std::optional<Mac> parseMac(std::string_view text);

// Dotted quad, first octet first.
std::string formatIpv4(const uint8_t ip[4]);
std::string formatIpv4(const Ipv4& ip);
// Exactly four decimal octets 0 to 255. false (ip untouched) or none on anything else.
bool parseIpv4(std::string_view text, uint8_t ip[4]);
std::optional<Ipv4> parseIpv4(std::string_view text);

// Pass-through bytes as upper-case hex pairs separated by spaces, and back (spaces or colons
// between pairs allowed). false (bytes untouched) on anything else.
std::string formatHex(const uint8_t* bytes, size_t size);
bool parseHex(std::string_view text, std::vector<uint8_t>* bytes);

// The length of the well-formed UTF-8 sequence at text[i], or 0 when it is not one (overlong,
// a surrogate, cut short); its code point goes to *decoded when given.
size_t utf8SequenceLength(std::string_view text, size_t i, uint32_t* decoded = nullptr);
// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);
// Why text cannot be kept in an XML 1.0 file such as the mode file, or "" when it can: invalid
// UTF-8 (lone surrogates included), a C0 control other than tab, LF and CR, U+FFFE or U+FFFF.
// The reason reads on after "the name ...": "it holds the control character U+0001".
std::string unstorableTextReason(std::string_view utf8);
// The same rule over the UTF-16 of a typed text, where a lone surrogate can also appear.
std::string unstorableTextReason(std::u16string_view utf16);
// text with each invalid byte and each character of unstorableTextReason shown as U+FFFD.
std::string storableText(std::string_view utf8);

// The longest prefix of UTF-8 text that fits in maxBytes without splitting a character.
std::string_view cutUtf8(std::string_view text, size_t maxBytes);
// Text from a box or a file made safe to print on a terminal: control characters (C0, DEL) and
// invalid bytes as \xNN, C1 controls and the line, paragraph and direction marks as \u{NN},
// a backslash doubled; printable UTF-8 stays as it is. A name cannot then clear the screen,
// retitle the terminal or start a row of its own.
std::string terminalText(std::string_view text);

// A zero-padded text field from a box (device name, version): the bytes up to the first zero,
// at most size of them, decoded as UTF-8 with each invalid byte shown as U+FFFD.
std::string decodeTextField(const uint8_t* field, size_t size);

// The size of a device name field on the wire and in a registry record.
inline constexpr size_t kDeviceNameFieldSize = 32;
// A device name as it travels: UTF-8, zero-padded, no terminator when all 32 bytes are used.
using NameField = std::array<uint8_t, kDeviceNameFieldSize>;

// A name field as text (decodeTextField over its 32 bytes).
std::string decodeNameField(std::span<const uint8_t, kDeviceNameFieldSize> field);

// Two rules for turning a typed name into a field, each used where it fits: a name the operator
// gives on its own is refused when it does not fit, a name edited in a list is cut to fit.
// Fills a 32-byte name field, zero-padded. false (field untouched) or none when the name is not
// valid UTF-8 or longer than 32 bytes.
bool encodeNameField(std::string_view utf8, uint8_t field[32]);
std::optional<NameField> encodeNameField(std::string_view utf8);
// The name's first 32 bytes cut at a character boundary (cutUtf8), zero-filled.
NameField cutNameField(std::string_view utf8);

}  // namespace orbel
