/*
 * Checks values before they go to a box and answers with the reason for a refusal, or nullopt when
 * there is none. Number, rate, downscale and name checks each stand alone. The network checks
 * build on one another: networkProblem runs netmask, address and gateway in that order, and the
 * last two share hostProblem, which in turn starts with unicastProblem. Addresses are compared as
 * 32-bit numbers with the first octet on top. Nothing is stored between calls.
 */
#include "device/value_checks.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace orbel {

namespace {

uint32_t bitsOf(const Ipv4& ip) {
    return uint32_t(ip.octets[0]) << 24 | uint32_t(ip.octets[1]) << 16 |
           uint32_t(ip.octets[2]) << 8 | uint32_t(ip.octets[3]);
}

Ipv4 ipv4Of(uint32_t bits) {
    return Ipv4{{uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)}};
}

// Counts the ones wherever they stand, so the result is a prefix length only for a contiguous
// mask. netmaskProblem tests that before it calls this.
int prefixLength(uint32_t mask) { return __builtin_popcount(mask); }

// "10.0.0.0/8", the subnet for the operator.
std::string subnetText(uint32_t address, uint32_t mask) {
    return formatIpv4(ipv4Of(address & mask)) + "/" + std::to_string(prefixLength(mask));
}

std::string codePointText(uint32_t code) {
    char text[16];
    // Pads to at least four hex digits, so 0x1B reads "U+001B"; longer code points keep all their
    // digits.
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

// Why a character cannot stand in a name: it moves the cursor, ends a line, turns the text
// around or is no character at all.
std::optional<std::string> characterProblem(uint32_t code) {
    // Works on decoded code points, not bytes: 0x80 to 0x9F also occur as continuation bytes
    // inside ordinary UTF-8 characters, and a byte-wise test would refuse those.
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) {
        return "it holds the control character " + codePointText(code);
    }
    if (code == 0x2028 || code == 0x2029) {
        return "it holds the separator " + codePointText(code);
    }
    if ((code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069)) {
        return "it holds the direction mark " + codePointText(code);
    }
    if (code == 0xFFFE || code == 0xFFFF)
        return "it holds the non-character " + codePointText(code);
    return std::nullopt;
}

// Why ip cannot be a host's address on any subnet; what names it ("address", "gateway").
std::optional<std::string> unicastProblem(const char* what, const Ipv4& ip) {
    const uint32_t bits = bitsOf(ip);
    const std::string text = std::string(what) + " " + formatIpv4(ip);
    if (bits == 0) return text + " is no address";
    if (bits == 0xFFFFFFFF) return text + " is the broadcast address";
    if ((bits >> 24) == 0) return text + " is not a host address (0.0.0.0/8)";
    if ((bits >> 24) == 127) return text + " is a loopback address (127.0.0.0/8)";
    // The top four bits decide: 0xE covers first octets 224 to 239, and 0xF covers 240 to 255.
    if ((bits >> 28) == 0xE) return text + " is a multicast address (224.0.0.0/4)";
    if ((bits >> 28) == 0xF) return text + " is a reserved address (240.0.0.0/4)";
    return std::nullopt;
}

// Why ip cannot be a host of the subnet address/mask.
std::optional<std::string> hostProblem(const char* what, const Ipv4& ip, uint32_t address,
                                       uint32_t mask) {
    if (auto problem = unicastProblem(what, ip)) return problem;
    const uint32_t bits = bitsOf(ip);
    const std::string text = std::string(what) + " " + formatIpv4(ip);
    if ((bits & mask) != (address & mask)) {
        return text + " is outside the subnet " + subnetText(address, mask);
    }
    if ((bits & ~mask) == 0) return text + " is the network address of " + subnetText(bits, mask);
    if ((bits | mask) == 0xFFFFFFFF) {
        return text + " is the broadcast address of " + subnetText(bits, mask);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> numberProblem(const NumberRule& rule, int64_t value) {
    if (value >= rule.min && value <= rule.max) return std::nullopt;
    return std::string(rule.label) + " " + std::to_string(value) + " is not a number from " +
           std::to_string(rule.min) + " to " + std::to_string(rule.max);
}

std::optional<std::string> numberTextProblem(const NumberRule& rule, std::string_view text) {
    // Digits only, no sign or space, and few of them: anything else would reach the box as
    // another value.
    const size_t most = std::max<size_t>(5, std::to_string(rule.max).size());
    // At least five digits are allowed even for a small range, so leading zeros pass: "00012" is
    // device id 12, but "000012" is refused.
    const bool digits =
        !text.empty() && text.size() <= most &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The digits test must come first: std::stoll throws on an empty or non-numeric text and on
    // one too long for its type.
    if (digits && !numberProblem(rule, std::stoll(std::string(text)))) return std::nullopt;
    return std::string(rule.label) + " \"" + std::string(text) + "\" is not a number from " +
           std::to_string(rule.min) + " to " + std::to_string(rule.max);
}

std::optional<std::string> baudRateProblem(int64_t baud) {
    static constexpr std::array<int64_t, 8> kRates = {115200, 57600, 38400, 28800,
                                                      19200,  9600,  4800,  2400};
    if (std::find(kRates.begin(), kRates.end(), baud) != kRates.end()) return std::nullopt;
    return "baud rate " + std::to_string(baud) +
           " is not 115200, 57600, 38400, 28800, 19200, 9600, 4800 or 2400";
}

std::optional<std::string> downscaleProblem(int64_t sourceClass, int64_t targetClass) {
    if (sourceClass < 0 || sourceClass > 1) {
        return "downscale source class " + std::to_string(sourceClass) +
               " is not 0 (Full HD) or 1 (HD)";
    }
    if (targetClass < 0 || targetClass > 2) {
        return "downscale target class " + std::to_string(targetClass) +
               " is not 0 (Full HD), 1 (HD) or 2 (SD)";
    }
    // A higher class number means a smaller picture, so a target below its source would scale up:
    // source 1 with target 0 is refused, 1 with 1 passes.
    if (targetClass < sourceClass) return std::string("a source class is scaled down, never up");
    return std::nullopt;
}

std::optional<std::string> nameProblem(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        uint32_t code = 0;
        const size_t length = utf8SequenceLength(utf8, i, &code);
        // A length of 0 has to leave here, since the loop would otherwise stay on the same byte
        // forever. The position in the message counts from 1.
        if (length == 0) return "it is not valid UTF-8 (byte " + std::to_string(i + 1) + ")";
        if (auto problem = characterProblem(code)) return problem;
        i += length;
    }
    // The limit is in bytes, not characters: eleven three-byte characters make 33 and are refused.
    // Testing it after the loop means a bad character is reported before excess length.
    if (utf8.size() > kDeviceNameFieldSize) {
        return "it is " + std::to_string(utf8.size()) + " bytes long, more than " +
               std::to_string(kDeviceNameFieldSize);
    }
    return std::nullopt;
}

std::optional<std::string> nameFieldProblem(const NameField& field) {
    // A completely filled field has no zero byte; end is then field.end(), the test below has
    // nothing to look at, and the whole field is taken as the name.
    const auto end = std::find(field.begin(), field.end(), uint8_t{0});
    if (std::any_of(end, field.end(), [](uint8_t b) { return b != 0; })) {
        return std::string("it holds bytes after its end");
    }
    return nameProblem(std::string_view(reinterpret_cast<const char*>(field.data()),
                                        static_cast<size_t>(end - field.begin())));
}

std::optional<std::string> netmaskProblem(const Ipv4& netmask) {
    const uint32_t mask = bitsOf(netmask);
    const std::string text = "netmask " + formatIpv4(netmask);
    // Contiguous: the zeros below the ones count up to a power of two.
    const uint32_t hosts = ~mask;
    if ((hosts & (hosts + 1)) != 0) return text + " is not ones followed by zeros";
    if (mask == 0) return text + " puts every address in one subnet";
    if (prefixLength(mask) > 30) {
        return text + " leaves no host address beside the network and broadcast address";
    }
    return std::nullopt;
}

std::optional<std::string> addressProblem(const Ipv4& address, const Ipv4& netmask) {
    const uint32_t bits = bitsOf(address);
    // The address serves as its own subnet reference, so the outside-the-subnet test cannot fire;
    // only the unicast, network and broadcast tests matter.
    return hostProblem("address", address, bits, bitsOf(netmask));
}

std::optional<std::string> gatewayProblem(const Ipv4& gateway, const Ipv4& address,
                                          const Ipv4& netmask) {
    if (gateway.isZero()) return std::nullopt;
    // hostProblem would let this case through, because the box's own address is a valid host of
    // its subnet.
    if (gateway == address) return "gateway " + formatIpv4(gateway) + " is the box's own address";
    return hostProblem("gateway", gateway, bitsOf(address), bitsOf(netmask));
}

std::optional<std::string> networkProblem(const Ipv4& address, const Ipv4& netmask,
                                          const Ipv4& gateway) {
    // The later checks rely on a contiguous mask for their network and broadcast tests and for the
    // prefix in their messages.
    if (auto problem = netmaskProblem(netmask)) return problem;
    if (auto problem = addressProblem(address, netmask)) return problem;
    return gatewayProblem(gateway, address, netmask);
}

}  // namespace orbel
