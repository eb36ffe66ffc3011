#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/address.h"
#include "protocol/value_text.h"

namespace orbel {

// The one rule for every value the console sends to a box, whoever typed or stored it (the
// window's lists and dialogs, orbelctl and what the control socket hands it, the mode file, a
// backup file). Each check says why the value cannot be sent, for the operator, or nothing when
// it can. None of them talks to a box.

// A numeric setting's name for the operator and the values a box takes.
struct NumberRule {
    const char* label;
    int64_t min;
    int64_t max;
};

inline constexpr NumberRule kGroupIdRule{"group id", 0, 65535};
inline constexpr NumberRule kDeviceIdRule{"device id", 0, 255};
inline constexpr NumberRule kDhcpRule{"DHCP", 0, 1};
inline constexpr NumberRule kStreamingModeRule{"streaming mode", 0, 1};
inline constexpr NumberRule kBitrateRule{"bitrate", 0, 65535};
inline constexpr NumberRule kOutputPathRule{"output path", 0, 3};
inline constexpr NumberRule kScreenModeRule{"screen", 0, 1};
inline constexpr NumberRule kOsdModeRule{"on-screen display", 0, 2};

// `group id 70000 is not a number from 0 to 65535`, or none.
std::optional<std::string> numberProblem(const NumberRule& rule, int64_t value);
// The same for a typed text, which must be digits only (no sign, no space): `group id "+4" is
// not a number from 0 to 65535`.
std::optional<std::string> numberTextProblem(const NumberRule& rule, std::string_view text);

// The serial rates a box runs at; any other value would make it fall back to 115200.
std::optional<std::string> baudRateProblem(int64_t baud);
// A transmitter scales a Full HD (0) or HD (1) source down to a class at or below it (0 Full
// HD, 1 HD, 2 SD), never up.
std::optional<std::string> downscaleProblem(int64_t sourceClass, int64_t targetClass);

// A box name: valid UTF-8 of at most 32 bytes with no control character (C0, DEL, C1), no line
// or paragraph separator, no direction mark that turns text around, no non-character U+FFFE or
// U+FFFF. The reason reads on after "the name cannot be used: " ("it holds the control
// character U+001B", "it is 33 bytes long, more than 32"). An empty name is not refused here.
std::optional<std::string> nameProblem(std::string_view utf8);
// A name field as stored (a backup's "nameBytes"): the text before its first zero byte by
// nameProblem, and nothing but zeros after it.
std::optional<std::string> nameFieldProblem(const NameField& field);

// A netmask: ones then zeros, leaving the box a subnet with host addresses besides its network
// and broadcast address (so /1 to /30; /0, /31 and /32 are refused).
std::optional<std::string> netmaskProblem(const Ipv4& netmask);
// A box's own address: a unicast host address (not 0/8, loopback 127/8, multicast 224/4,
// reserved 240/4 or 255.255.255.255) and neither the network nor the broadcast address of its
// subnet. The netmask is assumed to have passed netmaskProblem.
std::optional<std::string> addressProblem(const Ipv4& address, const Ipv4& netmask);
// A gateway: 0.0.0.0 (none), or a host address of the box's subnet other than the box's own.
std::optional<std::string> gatewayProblem(const Ipv4& gateway, const Ipv4& address,
                                          const Ipv4& netmask);
// The three together, the first problem of netmask, address and gateway.
std::optional<std::string> networkProblem(const Ipv4& address, const Ipv4& netmask,
                                          const Ipv4& gateway);

}  // namespace orbel
