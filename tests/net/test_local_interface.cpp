#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag_capture.h"
#include "log/logger.h"
#include "net/local_interface.h"

namespace orbel {
namespace {

std::string dotted(const Ipv4& ip) {
    const auto& b = ip.octets;
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

struct WalkCase {
    const char* what;
    std::vector<AdapterEntry> adapters;
    bool found;
    const char* ip;
    const char* mask;
    const char* broadcast;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.what; }

class InterfaceWalk : public ::testing::TestWithParam<WalkCase> {};

}  // namespace

TEST_P(InterfaceWalk, ChoosesAsTheWalkDoes) {
    const WalkCase& c = GetParam();
    Logger log(false);
    const LocalInterface result = selectFromAdapters(c.adapters, log);
    EXPECT_EQ(result.ethernetFound, c.found);
    EXPECT_EQ(dotted(result.localIp), c.ip);
    EXPECT_EQ(dotted(result.netmask), c.mask);
    EXPECT_EQ(dotted(result.broadcastIp), c.broadcast);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, InterfaceWalk,
    ::testing::Values(
        WalkCase{"one ethernet",
                 {{"eth0", 6, {{"192.168.1.20", "255.255.255.0"}}}},
                 true,
                 "192.168.1.20",
                 "255.255.255.0",
                 "192.168.1.255"},
        WalkCase{"class B mask",
                 {{"eth0", 6, {{"10.1.2.3", "255.255.0.0"}}}},
                 true,
                 "10.1.2.3",
                 "255.255.0.0",
                 "10.1.255.255"},
        WalkCase{
            "disconnected first",
            {{"eth0", 6, {{"0.0.0.0", "0.0.0.0"}}}, {"eth1", 6, {{"172.16.5.9", "255.255.255.0"}}}},
            true,
            "172.16.5.9",
            "255.255.255.0",
            "172.16.5.255"},
        WalkCase{"only disconnected",
                 {{"eth0", 6, {{"0.0.0.0", "0.0.0.0"}}}},
                 false,
                 "0.0.0.0",
                 "0.0.0.0",
                 "255.255.255.255"},
        WalkCase{"only wireless",
                 {{"wlan0", 71, {{"192.168.8.2", "255.255.255.0"}}}},
                 false,
                 "0.0.0.0",
                 "0.0.0.0",
                 "0.0.0.0"},
        WalkCase{"two addresses: the last wins",
                 {{"eth0", 6, {{"192.168.1.20", "255.255.255.0"}, {"10.9.8.7", "255.0.0.0"}}}},
                 true,
                 "10.9.8.7",
                 "255.0.0.0",
                 "10.255.255.255"},
        WalkCase{"a zero entry after a good one rejects the adapter",
                 {{"eth0", 6, {{"192.168.1.20", "255.255.255.0"}, {"0.0.0.0", "0.0.0.0"}}}},
                 false,
                 "0.0.0.0",
                 "0.0.0.0",
                 "255.255.255.255"},
        WalkCase{"first accepted adapter ends the walk",
                 {{"lo", 24, {{"127.0.0.1", "255.0.0.0"}}},
                  {"eth0", 6, {{"192.168.1.20", "255.255.255.0"}}},
                  {"eth1", 6, {{"10.0.0.1", "255.0.0.0"}}}},
                 true,
                 "192.168.1.20",
                 "255.255.255.0",
                 "192.168.1.255"},
        WalkCase{
            "rejected ethernet, then loopback: values of the last parsed entry stay",
            {{"eth0", 6, {{"0.0.0.0", "255.255.0.0"}}}, {"lo", 24, {{"127.0.0.1", "255.0.0.0"}}}},
            false,
            "0.0.0.0",
            "255.255.0.0",
            "0.0.255.255"},
        WalkCase{"parts keep their low 8 bits",
                 {{"eth0", 6, {{"300.2.3.4", "255.255.255.0"}}}},
                 true,
                 "44.2.3.4",
                 "255.255.255.0",
                 "44.2.3.255"},
        WalkCase{"nothing listed", {}, false, "0.0.0.0", "0.0.0.0", "0.0.0.0"}),
    [](const ::testing::TestParamInfo<WalkCase>& param) {
        return "case" + std::to_string(param.index);
    });

TEST(InterfaceWalkLog, PrintsTypeAndParsedParts) {
    Logger log(false);
    DiagCapture capture(log);
    selectFromAdapters({{"ppp0", 23, {{"1.2.3.4", "255.0.0.0"}}},
                        {"odd", 131, {{"1.2.3.4", "255.0.0.0"}}},
                        {"wlan0", 71, {}},
                        {"eth0", 6, {{"192.168.1.20", "255.255.255.0"}}}},
                       log);
    const std::string text = capture.text();
    EXPECT_EQ(text.find("netstyle:PPP \n"), 0u);
    EXPECT_NE(text.find("IF_TYPE_IEEE80211 \n"), std::string::npos);
    EXPECT_NE(text.find("netstyle:ETHERNET \n--192--\n+++192+++\n--168--\n+++168+++\n"),
              std::string::npos);
    EXPECT_NE(text.find("--netmask : 255--\n+++255+++\n"), std::string::npos);
    EXPECT_NE(text.find("mDeviceBroadcastIp:192,168,1,255+++\n"), std::string::npos);
    // The unknown type 131 prints no type line, so the lines are PPP, wireless, Ethernet.
    EXPECT_EQ(text.find("netstyle:OTHER"), std::string::npos);
}

TEST(SystemAdapters, ListsEveryInterfaceWithAnAddressPair) {
    std::vector<AdapterEntry> adapters;
    ASSERT_TRUE(listAdapters(&adapters));
    ASSERT_FALSE(adapters.empty());  // at least the loopback interface exists
    for (const AdapterEntry& a : adapters) {
        EXPECT_FALSE(a.addresses.empty()) << a.name;
        if (a.name == "lo") {
            EXPECT_EQ(a.type, ADAPTER_LOOPBACK);
        }
    }
}

}  // namespace orbel
