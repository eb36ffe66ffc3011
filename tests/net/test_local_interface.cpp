/*
 * Feeds hand-built adapter lists to the interface selection and checks which adapter it takes, or
 * which status explains that it takes none. One table of cases drives a parameterised test through
 * the ranking, the address rules and the choice by name. The tests after it check the description
 * text, the ranked list of usable interfaces, the warning for a missing carrier and the walk's
 * log. Their results do not depend on the machine, since each list is written out in the test. The
 * last test is the exception: it reads the system's own adapters and needs one named lo.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag_capture.h"
#include "log/logger.h"
#include "net/local_interface.h"
#include "protocol/value_text.h"

namespace orbel {
namespace {

using Status = LocalInterface::Status;
using Addresses = std::vector<std::pair<std::string, std::string>>;

// An adapter as listed: the type code follows from the kind of link, as on the system.
AdapterEntry adapter(const char* name, LinkKind link, bool carrier, Addresses addresses = {}) {
    // Wired, bridge and virtual links keep this default; tunnel and other links share one code.
    // The type therefore cannot tell those kinds apart, which is why the link kind is passed on
    // beside it.
    int type = ADAPTER_ETHERNET;
    if (link == LinkKind::Loopback) type = ADAPTER_LOOPBACK;
    if (link == LinkKind::Wireless) type = ADAPTER_IEEE80211;
    if (link == LinkKind::Tunnel || link == LinkKind::Other) type = ADAPTER_OTHER;
    return {name, type, link, carrier, std::move(addresses)};
}

// The address lists stand above the adapters built from them because objects at namespace scope
// are initialised in order of definition. An adapter defined before its list would copy a list
// that is not yet constructed.
const Addresses kLan = {{"192.168.1.20", "255.255.255.0"}};
const Addresses kDocker = {{"172.17.0.1", "255.255.0.0"}};
const AdapterEntry kLo = adapter("lo", LinkKind::Loopback, true, {{"127.0.0.1", "255.0.0.0"}});
const AdapterEntry kEth0 = adapter("eth0", LinkKind::Wired, true, kLan);

// One row of the table below. The rows are brace-initialised by position, so a field added or
// moved here changes the meaning of every row.
struct WalkCase {
    const char* what;
    std::vector<AdapterEntry> adapters;
    // Empty leaves the choice to the ranking. A name limits it to that adapter, and there is no
    // fallback to another one when the named adapter is missing or unusable.
    std::string wanted;
    Status status;
    // The chosen (or named) interface, then address, mask and broadcast address when chosen.
    const char* result;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WalkCase. It puts the row's label into the output, which matters because the generated test
// names carry only an index.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.what; }

class InterfaceWalk : public ::testing::TestWithParam<WalkCase> {};

// Has a good address but no carrier, so a row that uses it shows whether carrier or the kind of
// link decided.
const AdapterEntry kIdleBridge = adapter("docker0", LinkKind::Bridge, false, kDocker);
const AdapterEntry kWlan =
    adapter("wlan0", LinkKind::Wireless, true, {{"192.168.8.2", "255.255.255.0"}});

}  // namespace

TEST_P(InterfaceWalk, ChoosesTheInterfaceTheBoxesCanAnswer) {
    const WalkCase& c = GetParam();
    Logger log(false);
    const LocalInterface result = selectFromAdapters(c.adapters, log, c.wanted);
    EXPECT_EQ(result.status, c.status);
    // The conversion to bool has to agree with the status: true for Chosen and false for the other
    // outcomes in the table.
    EXPECT_EQ(static_cast<bool>(result), c.status == Status::Chosen);
    // The name is compared on failure too. A named interface that failed keeps the wanted name, as
    // in "eth9", while a failed automatic choice leaves it empty.
    std::string text = result.name;
    if (result) {
        text += " " + formatIpv4(result.localIp) + " " + formatIpv4(result.netmask) + " " +
                formatIpv4(result.broadcastIp);
    } else {
        // A failed selection must not leave a half-filled result: all three addresses stay zero,
        // even when the rejected adapter had an address, as the loopback does.
        EXPECT_TRUE(result.localIp.isZero() && result.netmask.isZero() &&
                    result.broadcastIp.isZero());
    }
    EXPECT_EQ(text, c.result);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Tables, InterfaceWalk,
    ::testing::Values(
        WalkCase{"one wired", {kLo, kEth0}, "", Status::Chosen,
                 "eth0 192.168.1.20 255.255.255.0 192.168.1.255"},
        WalkCase{"class B mask",
                 {adapter("eth0", LinkKind::Wired, true, {{"10.1.2.3", "255.255.0.0"}})}, "",
                 Status::Chosen, "eth0 10.1.2.3 255.255.0.0 10.1.255.255"},
        WalkCase{"an idle bridge listed first loses to the link with carrier",
                 {kLo, kIdleBridge,
                  adapter("veth1", LinkKind::Virtual, true, {{"10.77.0.1", "255.255.0.0"}})},
                 "", Status::Chosen, "veth1 10.77.0.1 255.255.0.0 10.77.255.255"},
        WalkCase{"carrier counts before the kind of link",
                 {adapter("eth0", LinkKind::Wired, false, kLan),
                  adapter("br0", LinkKind::Bridge, true, kDocker)},
                 "", Status::Chosen, "br0 172.17.0.1 255.255.0.0 172.17.255.255"},
        WalkCase{"wired before bridge, tunnel, tap, virtual and wireless",
                 {adapter("br0", LinkKind::Bridge, true, kDocker),
                  adapter("tun0", LinkKind::Tunnel, true, {{"10.8.0.2", "255.255.255.0"}}),
                  adapter("veth0", LinkKind::Virtual, true, {{"10.9.0.1", "255.255.255.0"}}),
                  kWlan, kEth0},
                 "", Status::Chosen, "eth0 192.168.1.20 255.255.255.0 192.168.1.255"},
        WalkCase{"wireless before bridge",
                 {adapter("docker0", LinkKind::Bridge, true, kDocker), kWlan}, "",
                 Status::Chosen, "wlan0 192.168.8.2 255.255.255.0 192.168.8.255"},
        WalkCase{"among equals the first listed",
                 {adapter("eth1", LinkKind::Wired, true, {{"10.0.0.5", "255.0.0.0"}}), kEth0},
                 "", Status::Chosen, "eth1 10.0.0.5 255.0.0.0 10.255.255.255"},
        WalkCase{"without any carrier the better kind of link",
                 {kIdleBridge, adapter("eth0", LinkKind::Wired, false, kLan)},
                 "", Status::Chosen, "eth0 192.168.1.20 255.255.255.0 192.168.1.255"},
        WalkCase{"an adapter without an address is skipped",
                 {adapter("eth0", LinkKind::Wired, true),
                  adapter("eth1", LinkKind::Wired, true, {{"172.16.5.9", "255.255.255.0"}})},
                 "", Status::Chosen, "eth1 172.16.5.9 255.255.255.0 172.16.5.255"},
        WalkCase{"0.0.0.0 is no address",
                 {adapter("eth0", LinkKind::Wired, true, {{"0.0.0.0", "0.0.0.0"}})}, "",
                 Status::NoneUsable, ""},
        WalkCase{"loopback never", {kLo}, "", Status::NoneUsable, ""},
        WalkCase{"nothing listed", {}, "", Status::NoneUsable, ""},
        WalkCase{"two addresses: the last wins",
                 {adapter("eth0", LinkKind::Wired, true,
                          {{"192.168.1.20", "255.255.255.0"}, {"10.9.8.7", "255.0.0.0"}})},
                 "", Status::Chosen, "eth0 10.9.8.7 255.0.0.0 10.255.255.255"},
        WalkCase{"a zero entry after a good one rejects the adapter",
                 {adapter("eth0", LinkKind::Wired, true,
                          {{"192.168.1.20", "255.255.255.0"}, {"0.0.0.0", "0.0.0.0"}})},
                 "", Status::NoneUsable, ""},
        WalkCase{"parts keep their low 8 bits",
                 {adapter("eth0", LinkKind::Wired, true, {{"300.2.3.4", "255.255.255.0"}})},
                 "", Status::Chosen, "eth0 44.2.3.4 255.255.255.0 44.2.3.255"},
        WalkCase{"a named interface wins over a better one", {kEth0, kIdleBridge}, "docker0",
                 Status::Chosen, "docker0 172.17.0.1 255.255.0.0 172.17.255.255"},
        WalkCase{"a named interface that does not exist", {kLo, kEth0}, "eth9", Status::NotFound,
                 "eth9"},
        WalkCase{"a named interface without an address",
                 {kEth0, adapter("eth1", LinkKind::Wired, true)}, "eth1", Status::NotUsable,
                 "eth1"},
        WalkCase{"a named interface with 0.0.0.0",
                 {adapter("eth1", LinkKind::Wired, true, {{"0.0.0.0", "255.0.0.0"}}), kEth0},
                 "eth1", Status::NotUsable, "eth1"},
        WalkCase{"a named loopback", {kLo, kEth0}, "lo", Status::NotUsable, "lo"}),
    [](const ::testing::TestParamInfo<WalkCase>& param) {
        // Test names may hold only letters, digits and underscores, and the labels contain spaces,
        // commas and dots, so the index is used. A row inserted in the middle renumbers the cases
        // after it.
        return "case" + std::to_string(param.index);
    });
// clang-format on

TEST(InterfaceChoice, DescribesTheChoiceOrWhatWasLookedAt) {
    // When nothing is chosen automatically, the text names each adapter in listing order with the
    // reason it was passed over. The eth0 of the second row lacks both carrier and address; the
    // address is the reason given, since a missing carrier alone does not rule an adapter out.
    const struct {
        std::vector<AdapterEntry> adapters;
        std::string wanted;
        const char* text;
    } cases[] = {
        {{kLo, kEth0}, "", "Interface eth0: 192.168.1.20, broadcast 192.168.1.255"},
        {{kLo, adapter("eth0", LinkKind::Wired, false)},
         "",
         "No usable network interface: looked at lo (loopback), eth0 (no IPv4 address)"},
        {{}, "", "No usable network interface: none is listed"},
        {{kLo, kEth0}, "eth9", "Network interface eth9 does not exist (there are: lo, eth0)"},
        {{adapter("eth1", LinkKind::Wired, true)},
         "eth1",
         "Network interface eth1 cannot be used: no IPv4 address"},
        {{kLo}, "lo", "Network interface lo cannot be used: loopback"},
    };
    Logger log(false);
    for (const auto& c : cases) {
        EXPECT_EQ(selectFromAdapters(c.adapters, log, c.wanted).description(), c.text);
    }
    // This status is set by hand because the selection is handed its list here and does not read
    // the system's.
    LocalInterface unreadable;
    unreadable.status = Status::ListFailed;
    EXPECT_EQ(unreadable.description(),
              "No usable network interface: the system's interface list could not be read");
}

// lo and eth1 drop out, one as loopback and the other for want of an address. Of the rest, eth0
// and tap0 have carrier and so come before docker0, although docker0 is listed ahead of both.
TEST(InterfaceChoice, ListsTheUsableInterfacesBestFirst) {
    Logger log(false);
    const std::vector<LocalInterface> usable = usableInterfaces(
        {kLo, adapter("docker0", LinkKind::Bridge, false, kDocker),
         adapter("eth1", LinkKind::Wired, true),
         adapter("tap0", LinkKind::Tunnel, true, {{"10.3.0.1", "255.0.0.0"}}), kEth0},
        log);
    std::vector<std::string> names;
    for (const LocalInterface& i : usable) names.push_back(i.name);
    EXPECT_EQ(names, (std::vector<std::string>{"eth0", "tap0", "docker0"}));
}

// Naming an interface overrides the ranking but not the need for an address. Missing carrier only
// causes a warning, and the result still reports it in its carrier field.
TEST(InterfaceChoice, ANamedInterfaceWithoutCarrierIsTakenWithAWarning) {
    Logger log(false);
    DiagCapture capture(log);
    const LocalInterface chosen =
        selectFromAdapters({adapter("eth0", LinkKind::Wired, false, kLan)}, log, "eth0");
    EXPECT_TRUE(chosen);
    EXPECT_FALSE(chosen.carrier);
    EXPECT_TRUE(capture.contains("interface eth0 has no carrier"));
}

TEST(InterfaceWalkLog, PrintsTypeAndParsedParts) {
    Logger log(false);
    DiagCapture capture(log);
    // The entries are written out because adapter() cannot produce the codes 23 and 131. ppp0 has
    // to come first, since its type line is expected at the very start of the log.
    selectFromAdapters({{"ppp0", 23, LinkKind::Other, true, {{"1.2.3.4", "255.0.0.0"}}},
                        {"odd", 131, LinkKind::Other, true, {{"1.2.3.4", "255.0.0.0"}}},
                        {"wlan0", 71, LinkKind::Wireless, true, {}},
                        {"eth0", 6, LinkKind::Wired, true, kLan}},
                       log);
    const std::string text = capture.text();
    // Position 0 also shows that nothing is logged ahead of the first adapter's type line.
    EXPECT_EQ(text.find("netstyle:PPP \n"), 0u);
    EXPECT_NE(text.find("IF_TYPE_IEEE80211 \n"), std::string::npos);
    // Each part of an address is logged twice, first between dashes and then between plus signs,
    // so 192.168 takes four lines. The match starts at the type line to tie these parts to eth0.
    EXPECT_NE(text.find("netstyle:ETHERNET \n--192--\n+++192+++\n--168--\n+++168+++\n"),
              std::string::npos);
    EXPECT_NE(text.find("--netmask : 255--\n+++255+++\n"), std::string::npos);
    EXPECT_NE(text.find("mDeviceBroadcastIp:192,168,1,255+++\n"), std::string::npos);
    // The unknown type 131 prints no type line.
    EXPECT_EQ(text.find("netstyle:OTHER"), std::string::npos);
}

TEST(SystemAdapters, ListsTheLoopbackInterfaceAsLoopback) {
    std::vector<AdapterEntry> adapters;
    ASSERT_TRUE(listAdapters(&adapters));
    // Without this flag the test would pass on a list that has no lo at all, because the checks in
    // the loop would never run.
    bool sawLoopback = false;
    for (const AdapterEntry& a : adapters) {
        if (a.name != "lo") continue;
        sawLoopback = true;
        EXPECT_EQ(a.type, ADAPTER_LOOPBACK);
        EXPECT_EQ(a.link, LinkKind::Loopback);
    }
    EXPECT_TRUE(sawLoopback);
}

}  // namespace orbel
