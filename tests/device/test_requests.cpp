// The bytes every operation puts on the wire: code, form, target and payload.
#include <gtest/gtest.h>

#include <functional>

#include "command_fixtures.h"
#include "device/rx_commands.h"
#include "device/tx_commands.h"

namespace {

const Bytes kZero = {0x00};
const std::string kName32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
const uint8_t kNameBob[32] = {'B', 'o', 'b'};
const IpConfig kConfig = {{192, 168, 1, 50}, {255, 255, 255, 0}, {192, 168, 1, 1}};
const Bytes kConfigBytes = {0xC0, 0xA8, 0x01, 0x32, 0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x01, 0x01};
const uint8_t kNewMac[6] = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5};

const uint8_t* name32() { return reinterpret_cast<const uint8_t*>(kName32.data()); }
const uint8_t* pass16() {
    static const Bytes bytes = counting(16, 0x10);
    return bytes.data();
}

using Op = std::function<int()>;

// One operation (its Tx and Rx forms where both exist) and the request it must send.
struct RequestCase {
    const char* name;
    Op tx;
    Op rx;
    int code;
    bool broadcast;
    Bytes payload;
    bool setter;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

const std::vector<RequestCase>& requestCases() {
    static const std::vector<RequestCase> cases = {
        // Identity by MAC.
        {"SetDeviceName32", [] { return IptvTxSetDeviceName(kAll, name32(), kMac); },
         [] { return IptvRxSetDeviceName(kAll, name32(), kMac); }, 84, true,
         withMac(field(kName32, 32)), true},
        {"SetDeviceNameShort", [] { return IptvTxSetDeviceName(kAll, kNameBob, kMac); },
         [] { return IptvRxSetDeviceName(kAll, kNameBob, kMac); }, 84, true,
         withMac(field("Bob", 32)), true},
        {"GetDeviceName",
         [] {
             uint8_t n[32];
             return IptvTxGetDeviceName(kAll, n, kMac);
         },
         [] {
             uint8_t n[32];
             return IptvRxGetDeviceName(kAll, n, kMac);
         },
         86, true, withMac({}), false},
        {"SetGroupId", [] { return IptvTxSetGroupId(kAll, 4660, kMac); },
         [] { return IptvRxSetGroupId(kAll, 4660, kMac); }, 80, true, withMac({0x12, 0x34}), true},
        {"SetGroupIdLow16", [] { return IptvTxSetGroupId(kAll, 0x12345, kMac); },
         [] { return IptvRxSetGroupId(kAll, 0x12345, kMac); }, 80, true, withMac({0x23, 0x45}),
         true},
        {"GetGroupId",
         [] {
             uint16_t v;
             return IptvTxGetGroupId(kAll, &v, kMac);
         },
         [] {
             uint16_t v;
             return IptvRxGetGroupId(kAll, &v, kMac);
         },
         82, true, withMac({}), false},
        {"SetDeviceId", [] { return IptvTxSetDeviceId(kAll, 300, kMac); },
         [] { return IptvRxSetDeviceId(kAll, 300, kMac); }, 88, true, withMac({44}), true},
        {"GetDeviceId",
         [] {
             uint16_t v;
             return IptvTxGetDeviceId(kAll, &v, kMac);
         },
         [] {
             uint16_t v;
             return IptvRxGetDeviceId(kAll, &v, kMac);
         },
         90, true, withMac({}), false},
        // Identity by IP.
        {"TcpSetDeviceName", [] { return IptvTxTcpSetDeviceName(kBox, kNameBob); },
         [] { return IptvRxTcpSetDeviceName(kBox, kNameBob); }, 29, false, field("Bob", 32), true},
        {"TcpGetDeviceName",
         [] {
             uint8_t n[32];
             return IptvTxTcpGetDeviceName(kBox, n);
         },
         [] {
             uint8_t n[32];
             return IptvRxTcpGetDeviceName(kBox, n);
         },
         31, false, kZero, false},
        {"TcpSetGroupId",
         [] { return IptvTxTcpSetGroupId(kBox, 4660); },
         [] { return IptvRxTcpSetGroupId(kBox, 4660); },
         5,
         false,
         {0x12, 0x34},
         true},
        {"TcpGetGroupId",
         [] {
             uint16_t v;
             return IptvTxTcpGetGroupId(kBox, &v);
         },
         [] {
             uint16_t v;
             return IptvRxTcpGetGroupId(kBox, &v);
         },
         19, false, kZero, false},
        {"TcpSetDeviceId",
         [] { return IptvTxTcpSetDeviceId(kBox, 300); },
         [] { return IptvRxTcpSetDeviceId(kBox, 300); },
         51,
         false,
         {44},
         true},
        {"TcpGetDeviceId",
         [] {
             uint16_t v;
             return IptvTxTcpGetDeviceId(kBox, &v);
         },
         [] {
             uint16_t v;
             return IptvRxTcpGetDeviceId(kBox, &v);
         },
         53, false, kZero, false},
        // Network configuration.
        {"SetIpAddress", nullptr, [] { return IptvRxSetIpAddress(kAll, &kConfig, kMac); }, 92, true,
         withMac(kConfigBytes), true},
        {"GetIpAddress", nullptr,
         [] {
             IpConfig c;
             return IptvRxGetIpAddress(kAll, &c, kMac);
         },
         94, true, withMac({}), false},
        {"GetDhcpMode", nullptr,
         [] {
             int f;
             return IptvRxGetDhcpMode(kAll, &f, kMac);
         },
         96, true, withMac({}), false},
        {"SetDhcpModeOn", nullptr, [] { return IptvRxSetDhcpMode(kAll, 1, kMac); }, 98, true,
         withMac({1}), true},
        {"SetDhcpModeTwoIsOff", nullptr, [] { return IptvRxSetDhcpMode(kAll, 2, kMac); }, 98, true,
         withMac({0}), true},
        {"TcpSetDhcpMode",
         [] { return IptvTxTcpSetDhcpMode(kBox, 1); },
         [] { return IptvRxTcpSetDhcpMode(kBox, 1); },
         1,
         false,
         {1},
         true},
        {"TcpSetDhcpModeTwoIsOff",
         [] { return IptvTxTcpSetDhcpMode(kBox, 2); },
         [] { return IptvRxTcpSetDhcpMode(kBox, 2); },
         1,
         false,
         {0},
         true},
        {"TcpSetIpAddress", [] { return IptvTxTcpSetIpAddress(kBox, &kConfig); },
         [] { return IptvRxTcpSetIpAddress(kBox, &kConfig); }, 3, false, kConfigBytes, true},
        {"TcpSetMacAddress", [] { return IptvTxTcpSetMacAddress(kBox, kNewMac); },
         [] { return IptvRxTcpSetMacAddress(kBox, kNewMac); }, 9, false,
         Bytes(kNewMac, kNewMac + 6), true},
        {"TcpGetDhcpMode",
         [] {
             int f;
             return IptvTxTcpGetDhcpMode(kBox, &f);
         },
         [] {
             int f;
             return IptvRxTcpGetDhcpMode(kBox, &f);
         },
         21, false, kZero, false},
        {"TcpGetIpAddress",
         [] {
             IpConfig c;
             return IptvTxTcpGetIpAddress(kBox, &c);
         },
         [] {
             IpConfig c;
             return IptvRxTcpGetIpAddress(kBox, &c);
         },
         25, false, kZero, false},
        {"TcpGetMacAddress",
         [] {
             uint8_t m[6];
             return IptvTxTcpGetMacAddress(kBox, m);
         },
         [] {
             uint8_t m[6];
             return IptvRxTcpGetMacAddress(kBox, m);
         },
         27, false, kZero, false},
        // Configuration, status, pass-through.
        {"SetUartBaudrate",
         [] { return IptvTxTcpSetUartBaudrate(kBox, 115200); },
         [] { return IptvRxTcpSetUartBaudrate(kBox, 115200); },
         7,
         false,
         {0x00, 0x01, 0xC2, 0x00},
         true},
        {"GetUartBaudrate",
         [] {
             uint32_t b;
             return IptvTxTcpGetUartBaudrate(kBox, &b);
         },
         [] {
             uint32_t b;
             return IptvRxTcpGetUartBaudrate(kBox, &b);
         },
         23, false, kZero, false},
        {"SetStreamingModeMulticast",
         [] { return IptvTxTcpSetStreamingMode(kBox, 1); },
         [] { return IptvRxTcpSetStreamingMode(kBox, 1); },
         47,
         false,
         {1},
         true},
        {"SetStreamingModeFiveIsUnicast",
         [] { return IptvTxTcpSetStreamingMode(kBox, 5); },
         [] { return IptvRxTcpSetStreamingMode(kBox, 5); },
         47,
         false,
         {0},
         true},
        {"GetStreamingMode",
         [] {
             int m;
             return IptvTxTcpGetStreamingMode(kBox, &m);
         },
         [] {
             int m;
             return IptvRxTcpGetStreamingMode(kBox, &m);
         },
         49, false, kZero, false},
        {"GetLanStatus",
         [] {
             int s;
             return IptvTxTcpGetLanStatus(kBox, &s);
         },
         [] {
             int s;
             return IptvRxTcpGetLanStatus(kBox, &s);
         },
         13, false, kZero, false},
        {"GetHdcpStatus",
         [] {
             int s;
             return IptvTxTcpGetHdcpStatus(kBox, &s);
         },
         [] {
             int s;
             return IptvRxTcpGetHdcpStatus(kBox, &s);
         },
         15, false, kZero, false},
        {"GetVideoLock",
         [] {
             int s;
             return IptvTxTcpGetVideoLock(kBox, &s);
         },
         [] {
             int s;
             return IptvRxTcpGetVideoLock(kBox, &s);
         },
         17, false, kZero, false},
        {"SetParam11", [] { return IptvTxTcpSetParam11(kBox, pass16()); },
         [] { return IptvRxTcpSetParam11(kBox, pass16()); }, 11, false, counting(16, 0x10), true},
        {"GetParam41",
         [] {
             uint8_t v[12];
             return IptvTxTcpGetParam41(kBox, v);
         },
         [] {
             uint8_t v[12];
             return IptvRxTcpGetParam41(kBox, v);
         },
         41, false, kZero, false},
        {"SetParam43", [] { return IptvTxTcpSetParam43(kBox, pass16()); },
         [] { return IptvRxTcpSetParam43(kBox, pass16()); }, 43, false, counting(16, 0x10), true},
        {"GetParam45",
         [] {
             uint8_t v[16];
             return IptvTxTcpGetParam45(kBox, v);
         },
         [] {
             uint8_t v[16];
             return IptvRxTcpGetParam45(kBox, v);
         },
         45, false, kZero, false},
        {"SetBlob",
         [] { return IptvTxTcpSetBlob(kBox, pass16(), 3); },
         [] { return IptvRxTcpSetBlob(kBox, pass16(), 3); },
         498,
         false,
         {0, 0, 0, 3, 0x10, 0x11, 0x12},
         true},
        {"GetBlob",
         [] {
             uint8_t* b = nullptr;
             int n = 0;
             return IptvTxTcpGetBlob(kBox, &b, &n);
         },
         [] {
             uint8_t* b = nullptr;
             int n = 0;
             return IptvRxTcpGetBlob(kBox, &b, &n);
         },
         500, false, kZero, false},
        // Transmitter video.
        {"TxSetVideoBitrateHd",
         [] { return IptvTxTcpSetVideoBitrate(kBox, RESOLUTION_HD, 8000); },
         nullptr,
         257,
         false,
         {0x01, 0x1F, 0x40},
         true},
        {"TxGetVideoBitrateSd",
         [] {
             uint16_t k;
             return IptvTxTcpGetVideoBitrate(kBox, RESOLUTION_SD, &k);
         },
         nullptr,
         265,
         false,
         {0x02},
         false},
        {"TxSetOutputPath",
         [] { return IptvTxTcpSetOutputPath(kBox, 3); },
         nullptr,
         261,
         false,
         {0x03},
         true},
        {"TxGetOutputPath",
         [] {
             int p;
             return IptvTxTcpGetOutputPath(kBox, &p);
         },
         nullptr, 267, false, kZero, false},
        {"TxSetDownscaleHdToSd",
         [] { return IptvTxTcpSetDownscale(kBox, 1, 2); },
         nullptr,
         263,
         false,
         {0x01, 0x02},
         true},
        {"TxSetDownscaleFullHd",
         [] { return IptvTxTcpSetDownscale(kBox, 0, 0); },
         nullptr,
         263,
         false,
         {0x00, 0x00},
         true},
        {"TxGetDownscale",
         [] {
             int t[2];
             return IptvTxTcpGetDownscale(kBox, t);
         },
         nullptr, 269, false, kZero, false},
        {"TxGetParam259",
         [] {
             Param259Record r;
             return IptvTxTcpGetParam259(kBox, &r);
         },
         nullptr, 259, false, kZero, false},
        {"TxGetVersions",
         [] {
             uint8_t v[64];
             return IptvTxTcpGetVersions(kBox, v);
         },
         nullptr, 271, false, kZero, false},
        // Receiver display.
        {"RxSetScreenModeOn",
         nullptr,
         [] { return IptvRxTcpSetScreenMode(kBox, 1); },
         257,
         false,
         {0x01},
         true},
        {"RxSetScreenModeThreeIsOff",
         nullptr,
         [] { return IptvRxTcpSetScreenMode(kBox, 3); },
         257,
         false,
         {0x00},
         true},
        {"RxGetParam259", nullptr,
         [] {
             int v;
             return IptvRxTcpGetParam259(kBox, &v);
         },
         259, false, kZero, false},
        {"RxGetScreenMode", nullptr,
         [] {
             int m;
             return IptvRxTcpGetScreenMode(kBox, &m);
         },
         261, false, kZero, false},
        {"RxGetTxIpAddress", nullptr,
         [] {
             uint8_t a[4];
             return IptvRxTcpGetTxIpAddress(kBox, a);
         },
         263, false, kZero, false},
        {"RxSetOsdMode",
         nullptr,
         [] { return IptvRxTcpSetOsdMode(kBox, 2); },
         265,
         false,
         {0x02},
         true},
        {"RxSetOsdModeLow8",
         nullptr,
         [] { return IptvRxTcpSetOsdMode(kBox, 0x101); },
         265,
         false,
         {0x01},
         true},
        {"RxGetOsdMode", nullptr,
         [] {
             int m;
             return IptvRxTcpGetOsdMode(kBox, &m);
         },
         267, false, kZero, false},
        {"RxGetVersion", nullptr,
         [] {
             uint8_t v[32];
             return IptvRxTcpGetVersion(kBox, v);
         },
         269, false, kZero, false},
        // Maintenance and upgrade state.
        {"TcpReboot", [] { return IptvTxTcpReboot(kBox); }, [] { return IptvRxTcpReboot(kBox); },
         240, false, kZero, true},
        {"Reboot", nullptr, [] { return IptvRxReboot(kAll, kMac); }, 100, true, withMac({}), true},
        {"TcpFactoryReset", [] { return IptvTxTcpFactoryReset(kBox); },
         [] { return IptvRxTcpFactoryReset(kBox); }, 35, false, kZero, true},
        {"FactoryReset", nullptr, [] { return IptvRxFactoryReset(kAll, kMac); }, 102, true,
         withMac({}), true},
        {"GetUpgradeStatus",
         [] {
             int s;
             return IptvTxTcpGetUpgradeStatus(kBox, &s);
         },
         [] {
             int s;
             return IptvRxTcpGetUpgradeStatus(kBox, &s);
         },
         39, false, kZero, false},
    };
    return cases;
}

class RequestBytes : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytes, GoesOutAsLaidDown) {
    const RequestCase& c = GetParam();
    for (const Op& op : {c.tx, c.rx}) {
        if (!op) continue;
        ScriptedBox box;
        box.then(ScriptedBox::noPayload());
        EXPECT_EQ(op(), 0);
        ASSERT_EQ(box.requests().size(), 1u);
        const ScriptedBox::Request& sent = box.requests()[0];
        EXPECT_EQ(sent.code, c.code);
        EXPECT_EQ(sent.expectedCode, c.code + 1);
        EXPECT_EQ(sent.transport, c.broadcast ? IPTV_UDP : IPTV_TCP);
        const uint8_t* target = c.broadcast ? kAll : kBox;
        EXPECT_EQ(sent.target,
                  (std::array<uint8_t, 4>{target[0], target[1], target[2], target[3]}));
        EXPECT_EQ(sent.payload, c.payload);
    }
}

// A box that does not answer makes every operation fail.
TEST_P(RequestBytes, SilentBoxFails) {
    const RequestCase& c = GetParam();
    for (const Op& op : {c.tx, c.rx}) {
        if (!op) continue;
        ScriptedBox box;
        EXPECT_EQ(op(), -1);
        EXPECT_EQ(box.requests().size(), 1u);
    }
}

std::vector<RequestCase> setterCases() {
    std::vector<RequestCase> setters;
    for (const RequestCase& c : requestCases()) {
        if (c.setter) setters.push_back(c);
    }
    return setters;
}

std::string caseName(const testing::TestParamInfo<RequestCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Commands, RequestBytes, testing::ValuesIn(requestCases()), caseName);

class SetterAcknowledgement : public testing::TestWithParam<RequestCase> {};

// A setter's acknowledgement is its reply code; whatever payload comes with it is not examined.
TEST_P(SetterAcknowledgement, AnyPayloadIsAccepted) {
    const RequestCase& c = GetParam();
    for (const Op& op : {c.tx, c.rx}) {
        if (!op) continue;
        ScriptedBox box;
        box.then(ScriptedBox::reply({0xFF, 0x01}));
        EXPECT_EQ(op(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, SetterAcknowledgement, testing::ValuesIn(setterCases()),
                         caseName);

}  // namespace
