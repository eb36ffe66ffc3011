#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reading and writing the byte fields of the device commands as text.

// 12 upper-case hex digits, the way the console shows a MAC.
std::string formatMac(const uint8_t mac[6]);
// 12 hex digits, either case, optionally with ':' or '-' between the pairs. false on anything else.
bool parseMac(std::string_view text, uint8_t mac[6]);

// Dotted quad, first octet first.
std::string formatIpv4(const uint8_t ip[4]);
// Exactly four decimal octets 0 to 255. false on anything else.
bool parseIpv4(std::string_view text, uint8_t ip[4]);

// A zero-padded text field from a box (device name, version): the bytes up to the first zero,
// at most size of them, decoded as UTF-8 with each invalid byte shown as U+FFFD.
std::string decodeTextField(const uint8_t* field, size_t size);
// Fills a 32-byte name field, zero-padded. false (field untouched) when the name is not valid
// UTF-8 or longer than 32 bytes.
bool encodeNameField(std::string_view utf8, uint8_t field[32]);
// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// Pass-through bytes as upper-case hex pairs separated by spaces, and back (spaces or colons
// between pairs allowed). false on anything else.
std::string formatHex(const uint8_t* bytes, size_t size);
bool parseHex(std::string_view text, std::vector<uint8_t>* bytes);
