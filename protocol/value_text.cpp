/*
 * Converts the byte fields of device commands to text and back, and checks, repairs or escapes
 * UTF-8 text. utf8SequenceLength carries the UTF-8 side: validation, refusal reasons, replacement
 * and terminal escaping step through the text by the length it returns and take 0 as a bad byte.
 * The MAC, IPv4 and hex parsers collect their result in a local and hand it over only once the
 * whole text has passed, so a failure leaves the caller's bytes alone.
 */
#include "protocol/value_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace orbel {

namespace {

// Returns -1 for anything but a hex digit, so callers test for a negative before combining two of
// them: 'F' and '3' give 15 * 16 + 3 = 243.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The characters an XML 1.0 document can hold (its Char production); surrogates never get here.
bool isXmlChar(uint32_t code) {
    if (code < 0x20) return code == 0x09 || code == 0x0A || code == 0x0D;
    // XML's Char production leaves out just these two non-characters; others, such as U+1FFFE, are
    // allowed.
    return code != 0xFFFE && code != 0xFFFF;
}

std::string codePointText(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

// Expects a code already refused: what is neither a surrogate nor a control character is reported
// as a non-character without a further test.
std::string refusedCharReason(uint32_t code) {
    if (code >= 0xD800 && code <= 0xDFFF)
        return "it holds a lone surrogate (" + codePointText(code) + ")";
    if (code < 0x20) return "it holds the control character " + codePointText(code);
    return "it holds the non-character " + codePointText(code);
}

// bytes with each invalid byte, and with xmlOnly each character XML cannot hold, as U+FFFD.
std::string withReplacements(std::string_view bytes, bool xmlOnly) {
    std::string text;
    for (size_t i = 0; i < bytes.size();) {
        uint32_t code = 0;
        const size_t length = utf8SequenceLength(bytes, i, &code);
        if (length == 0 || (xmlOnly && !isXmlChar(code))) {
            text += "\xEF\xBF\xBD";
            // An invalid sequence has length 0 and moves on by one byte, so the cut-off pair E2 82
            // becomes two marks; a refused but well-formed character is skipped whole and becomes
            // one.
            i += std::max<size_t>(length, 1);
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

// Characters that move the cursor, end a line or turn the text around rather than show.
bool isControlCharacter(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

// i must be below text.size(), since the lead byte is read without a check. *decoded is left alone
// when the result is 0.
size_t utf8SequenceLength(std::string_view text, size_t i, uint32_t* decoded) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
        if (decoded != nullptr) *decoded = lead;
        return 1;
    }
    size_t length = 0;
    uint32_t min = 0;
    uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this many bytes. C0 80 would decode to 0,
        // below 0x80, and is refused further down as overlong.
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 BC starts as 3 and becomes (3 << 6) | 0x3C =
        // 0xFC, the letter ü.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (decoded != nullptr) *decoded = code;
    return length;
}

std::string formatMac(const uint8_t mac[6]) {
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return text;
}

std::string formatMac(const Mac& mac) { return formatMac(mac.bytes.data()); }

bool parseMac(std::string_view text, uint8_t mac[6]) {
    // Either 12 digits, or six pairs with the same ':' or '-' between them.
    size_t step = 2;
    // Six pairs and five separators make 17 characters; the first separator sets the one the
    // others must match.
    if (text.size() == 17 && (text[2] == ':' || text[2] == '-')) {
        step = 3;
    } else if (text.size() != 12) {
        return false;
    }
    uint8_t bytes[6];
    for (size_t k = 0; k < 6; ++k) {
        // Pair k starts at k * step. With separators the last pair sits at 15 and 16, and text[i -
        // 1] is the separator before a pair.
        const size_t i = k * step;
        if (step == 3 && k > 0 && text[i - 1] != text[2]) return false;
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[k] = static_cast<uint8_t>(high * 16 + low);
    }
    std::memcpy(mac, bytes, sizeof bytes);
    return true;
}

std::optional<Mac> parseMac(std::string_view text) {
    Mac mac;
    if (!parseMac(text, mac.bytes.data())) return std::nullopt;
    return mac;
}

std::string formatIpv4(const uint8_t ip[4]) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
    return text;
}

std::string formatIpv4(const Ipv4& ip) { return formatIpv4(ip.octets.data()); }

bool parseIpv4(std::string_view text, uint8_t ip[4]) {
    uint8_t octets[4];
    size_t i = 0;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
        size_t digits = 0;
        unsigned value = 0;
        // Stopping after three digits keeps value at 999 or less. A fourth digit then stands where
        // a dot or the end is required, so "1234.0.0.1" fails there.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || value > 255) return false;
        octets[k] = static_cast<uint8_t>(value);
    }
    if (i != text.size()) return false;
    std::memcpy(ip, octets, sizeof octets);
    return true;
}

std::optional<Ipv4> parseIpv4(std::string_view text) {
    Ipv4 ip;
    if (!parseIpv4(text, ip.octets.data())) return std::nullopt;
    return ip;
}

bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string unstorableTextReason(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        uint32_t code = 0;
        const size_t length = utf8SequenceLength(utf8, i, &code);
        if (length == 0) return "it is not valid UTF-8 (byte " + std::to_string(i + 1) + ")";
        if (!isXmlChar(code)) return refusedCharReason(code);
        i += length;
    }
    return {};
}

std::string unstorableTextReason(std::u16string_view utf16) {
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t code = utf16[i];
        // A high surrogate followed by a low one is joined into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i steps over the low half.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00u);
            ++i;
        }
        // Surrogates are tested here because isXmlChar does not look for them.
        if ((code >= 0xD800 && code <= 0xDFFF) || !isXmlChar(code)) return refusedCharReason(code);
    }
    return {};
}

std::string storableText(std::string_view utf8) { return withReplacements(utf8, true); }

std::string terminalText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    char escape[16];
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t length = utf8SequenceLength(text, i, &code);
        if (length == 0) {
            // The mask undoes sign extension where char is signed; without it byte FF would print
            // as ffffffff.
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(text[i] & 0xFF));
            shown += escape;
            ++i;
            continue;
        }
        // Doubling keeps a backslash typed in the text apart from one that starts an escape made
        // here.
        if (code == '\\') {
            shown += "\\\\";
        } else if (code < 0x80 && isControlCharacter(code)) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(code));
            shown += escape;
        } else if (isControlCharacter(code)) {
            std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(code));
            shown += escape;
        } else {
            shown.append(text.substr(i, length));
        }
        i += length;
    }
    return shown;
}

// Control characters stay in the result, since only invalid bytes are replaced, so text for a
// terminal still has to go through terminalText.
std::string decodeTextField(const uint8_t* field, size_t size) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, size));
    return withReplacements(
        std::string_view(reinterpret_cast<const char*>(field),
                         end != nullptr ? static_cast<size_t>(end - field) : size),
        false);
}

std::string_view cutUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte left out. While it is a continuation byte the cut lies inside a
    // character, so end moves back to that character's lead byte, which is dropped too. "Bühne"
    // cut to 2 bytes gives "B", because ü takes bytes 1 and 2.
    size_t end = maxBytes;
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string decodeNameField(std::span<const uint8_t, kDeviceNameFieldSize> field) {
    return decodeTextField(field.data(), field.size());
}

bool encodeNameField(std::string_view utf8, uint8_t field[32]) {
    const std::optional<NameField> encoded = encodeNameField(utf8);
    if (!encoded) return false;
    std::memcpy(field, encoded->data(), encoded->size());
    return true;
}

std::optional<NameField> encodeNameField(std::string_view utf8) {
    if (utf8.size() > kDeviceNameFieldSize || !isValidUtf8(utf8)) return std::nullopt;
    NameField field{};
    std::copy(utf8.begin(), utf8.end(), field.begin());
    return field;
}

NameField cutNameField(std::string_view utf8) {
    NameField field{};
    const std::string_view cut = cutUtf8(utf8, field.size());
    std::copy(cut.begin(), cut.end(), field.begin());
    return field;
}

std::string formatHex(const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        if (i > 0) text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

bool parseHex(std::string_view text, std::vector<uint8_t>* bytes) {
    std::vector<uint8_t> parsed;
    for (size_t i = 0; i < text.size();) {
        // Separators may stand between pairs but not inside one: "41 42" gives two bytes, "4 1" is
        // refused. Text without any digits succeeds with an empty list.
        if (text[i] == ' ' || text[i] == ':') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return false;
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        parsed.push_back(static_cast<uint8_t>(high * 16 + low));
        i += 2;
    }
    *bytes = std::move(parsed);
    return true;
}

}  // namespace orbel
