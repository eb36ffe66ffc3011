// How every reader decodes its reply, and that a reply shorter than its layout, a silent box
// or a reply without payload never writes the out-parameter.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <type_traits>

#include "command_fixtures.h"
#include "device/rx_commands.h"
#include "device/tx_commands.h"
#include "diag_capture.h"

namespace {

std::string hex(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}
std::string hex(const Bytes& bytes) { return hex(bytes.data(), bytes.size()); }

// A reader run against the scripted box: returns its result and shows its out-parameter, which
// starts out filled with 0xA5 bytes so that an untouched one is recognisable.
using Reader = std::function<int(std::string* shown)>;

template <typename T, typename Op>
Reader reader(Op op) {
    return [op](std::string* shown) {
        T value;
        std::memset(static_cast<void*>(&value), 0xA5, sizeof value);
        const int result = op(&value);
        if constexpr (std::is_integral_v<T>) {
            *shown = std::to_string(value);
        } else {
            *shown = hex(reinterpret_cast<const uint8_t*>(&value), sizeof value);
        }
        return result;
    };
}

// An out-parameter that is a byte array.
template <size_t N>
using Field = std::array<uint8_t, N>;

struct ReplyCase {
    const char* name;
    Reader tx;
    Reader rx;
    Bytes reply;  // exactly the reader's layout
    std::string shown;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

const Bytes kConfigReply = {0x00, 0xC0, 0xA8, 0x01, 0x32, 0xFF, 0xFF,
                            0xFF, 0x00, 0xC0, 0xA8, 0x01, 0x01};
const Bytes kName32 = field("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);

const std::vector<ReplyCase>& replyCases() {
    static const std::vector<ReplyCase> cases = {
        {"GetDeviceName",
         reader<Field<32>>([](auto* v) { return IptvTxGetDeviceName(kAll, v->data(), kMac); }),
         reader<Field<32>>([](auto* v) { return IptvRxGetDeviceName(kAll, v->data(), kMac); }),
         kName32, hex(kName32)},
        {"GetGroupId",
         reader<uint16_t>([](auto* v) { return IptvTxGetGroupId(kAll, v, kMac); }),
         reader<uint16_t>([](auto* v) { return IptvRxGetGroupId(kAll, v, kMac); }),
         {0xFF, 0x12, 0x34},
         "4660"},
        {"GetDeviceId",
         reader<uint16_t>([](auto* v) { return IptvTxGetDeviceId(kAll, v, kMac); }),
         reader<uint16_t>([](auto* v) { return IptvRxGetDeviceId(kAll, v, kMac); }),
         {0x07, 0xC8},
         "200"},
        {"TcpGetDeviceName",
         reader<Field<32>>([](auto* v) { return IptvTxTcpGetDeviceName(kBox, v->data()); }),
         reader<Field<32>>([](auto* v) { return IptvRxTcpGetDeviceName(kBox, v->data()); }),
         field("Bob", 32), hex(field("Bob", 32))},
        {"TcpGetGroupId",
         reader<uint16_t>([](auto* v) { return IptvTxTcpGetGroupId(kBox, v); }),
         reader<uint16_t>([](auto* v) { return IptvRxTcpGetGroupId(kBox, v); }),
         {0x00, 0x00, 0x05},
         "5"},
        {"TcpGetDeviceId",
         reader<uint16_t>([](auto* v) { return IptvTxTcpGetDeviceId(kBox, v); }),
         reader<uint16_t>([](auto* v) { return IptvRxTcpGetDeviceId(kBox, v); }),
         {0x00, 0xFF},
         "255"},
        {"GetIpAddress", nullptr,
         reader<IpConfig>([](auto* v) { return IptvRxGetIpAddress(kAll, v, kMac); }), kConfigReply,
         hex(Bytes(kConfigReply.begin() + 1, kConfigReply.end()))},
        {"GetDhcpModeTwo",
         nullptr,
         reader<int>([](auto* v) { return IptvRxGetDhcpMode(kAll, v, kMac); }),
         {0x00, 0x02},
         "2"},
        {"TcpGetIpAddress",
         reader<IpConfig>([](auto* v) { return IptvTxTcpGetIpAddress(kBox, v); }),
         reader<IpConfig>([](auto* v) { return IptvRxTcpGetIpAddress(kBox, v); }), kConfigReply,
         hex(Bytes(kConfigReply.begin() + 1, kConfigReply.end()))},
        {"TcpGetDhcpMode",
         reader<int>([](auto* v) { return IptvTxTcpGetDhcpMode(kBox, v); }),
         reader<int>([](auto* v) { return IptvRxTcpGetDhcpMode(kBox, v); }),
         {0x00, 0x01},
         "1"},
        {"TcpGetMacAddressSkipsByte0",
         reader<Field<6>>([](auto* v) { return IptvTxTcpGetMacAddress(kBox, v->data()); }),
         reader<Field<6>>([](auto* v) { return IptvRxTcpGetMacAddress(kBox, v->data()); }),
         {0x99, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E},
         "001A2B3C4D5E"},
        {"GetUartBaudrate",
         reader<uint32_t>([](auto* v) { return IptvTxTcpGetUartBaudrate(kBox, v); }),
         reader<uint32_t>([](auto* v) { return IptvRxTcpGetUartBaudrate(kBox, v); }),
         {0x00, 0x00, 0x00, 0x25, 0x80},
         "9600"},
        {"GetStreamingModeNonzeroIsMulticast",
         reader<int>([](auto* v) { return IptvTxTcpGetStreamingMode(kBox, v); }),
         reader<int>([](auto* v) { return IptvRxTcpGetStreamingMode(kBox, v); }),
         {0x05},
         "1"},
        {"GetStreamingModeUnicast",
         reader<int>([](auto* v) { return IptvTxTcpGetStreamingMode(kBox, v); }),
         reader<int>([](auto* v) { return IptvRxTcpGetStreamingMode(kBox, v); }),
         {0x00},
         "0"},
        {"GetLanStatus",
         reader<int>([](auto* v) { return IptvTxTcpGetLanStatus(kBox, v); }),
         reader<int>([](auto* v) { return IptvRxTcpGetLanStatus(kBox, v); }),
         {0x00, 0x02},
         "2"},
        {"GetHdcpStatus",
         reader<int>([](auto* v) { return IptvTxTcpGetHdcpStatus(kBox, v); }),
         reader<int>([](auto* v) { return IptvRxTcpGetHdcpStatus(kBox, v); }),
         {0x01, 0x00},
         "0"},
        {"GetVideoLock",
         reader<int>([](auto* v) { return IptvTxTcpGetVideoLock(kBox, v); }),
         reader<int>([](auto* v) { return IptvRxTcpGetVideoLock(kBox, v); }),
         {0x00, 0x01},
         "1"},
        {"GetParam41",
         reader<Field<12>>([](auto* v) { return IptvTxTcpGetParam41(kBox, v->data()); }),
         reader<Field<12>>([](auto* v) { return IptvRxTcpGetParam41(kBox, v->data()); }),
         counting(12), hex(counting(12))},
        {"GetParam45",
         reader<Field<16>>([](auto* v) { return IptvTxTcpGetParam45(kBox, v->data()); }),
         reader<Field<16>>([](auto* v) { return IptvRxTcpGetParam45(kBox, v->data()); }),
         counting(16), hex(counting(16))},
        {"TxGetVideoBitrate",
         reader<uint16_t>([](auto* v) { return IptvTxTcpGetVideoBitrate(kBox, 2, v); }),
         nullptr,
         {0x00, 0x03, 0xE8},
         "1000"},
        {"TxGetOutputPath",
         reader<int>([](auto* v) { return IptvTxTcpGetOutputPath(kBox, v); }),
         nullptr,
         {0x00, 0x03},
         "3"},
        {"TxGetDownscale",
         [](std::string* shown) {
             int targets[2] = {-7, -7};
             const int result = IptvTxTcpGetDownscale(kBox, targets);
             *shown = std::to_string(targets[0]) + "," + std::to_string(targets[1]);
             return result;
         },
         nullptr,
         {0x00, 0x02, 0x01},
         "2,1"},
        {"TxGetVersions",
         reader<Field<64>>([](auto* v) { return IptvTxTcpGetVersions(kBox, v->data()); }), nullptr,
         concat(field("TX-1.2.3", 32), kName32), hex(concat(field("TX-1.2.3", 32), kName32))},
        {"RxGetScreenMode",
         nullptr,
         reader<int>([](auto* v) { return IptvRxTcpGetScreenMode(kBox, v); }),
         {0x00, 0x03},
         "3"},
        {"RxGetOsdModeFromByte0",
         nullptr,
         reader<int>([](auto* v) { return IptvRxTcpGetOsdMode(kBox, v); }),
         {0x02},
         "2"},
        {"RxGetTxIpAddress",
         nullptr,
         reader<Field<4>>([](auto* v) { return IptvRxTcpGetTxIpAddress(kBox, v->data()); }),
         {192, 168, 1, 10},
         "C0A8010A"},
        {"RxGetParam259",
         nullptr,
         reader<int>([](auto* v) { return IptvRxTcpGetParam259(kBox, v); }),
         {0x00, 0x7F},
         "127"},
        {"RxGetVersion", nullptr,
         reader<Field<32>>([](auto* v) { return IptvRxTcpGetVersion(kBox, v->data()); }), kName32,
         hex(kName32)},
        {"GetUpgradeStatus",
         reader<int>([](auto* v) { return IptvTxTcpGetUpgradeStatus(kBox, v); }),
         reader<int>([](auto* v) { return IptvRxTcpGetUpgradeStatus(kBox, v); }),
         {0x01},
         "1"},
    };
    return cases;
}

class ReplyDecoding : public testing::TestWithParam<ReplyCase> {
protected:
    // Runs a reader against one scripted answer.
    static int run(const Reader& read, const ScriptedBox::Answer& answer, std::string* shown) {
        ScriptedBox box;
        box.then(answer);
        return read(shown);
    }
};

TEST_P(ReplyDecoding, DeliversTheValue) {
    const ReplyCase& c = GetParam();
    for (const Reader& read : {c.tx, c.rx}) {
        if (!read) continue;
        std::string shown;
        EXPECT_EQ(run(read, ScriptedBox::reply(c.reply), &shown), 0);
        EXPECT_EQ(shown, c.shown);
        // Bytes beyond the layout are not looked at.
        EXPECT_EQ(run(read, ScriptedBox::reply(concat(c.reply, {0xEE})), &shown), 0);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_P(ReplyDecoding, LeavesTheOutParameterUnlessTheWholeLayoutArrived) {
    const ReplyCase& c = GetParam();
    for (const Reader& read : {c.tx, c.rx}) {
        if (!read) continue;
        std::string untouched;
        EXPECT_EQ(run(read, ScriptedBox::silent(), &untouched), -1);
        ASSERT_NE(untouched, c.shown);
        std::string shown;
        EXPECT_EQ(run(read, ScriptedBox::noPayload(), &shown), 0);
        EXPECT_EQ(shown, untouched);
        for (size_t n = 0; n < c.reply.size(); ++n) {
            const Bytes prefix(c.reply.begin(), c.reply.begin() + static_cast<long>(n));
            DiagCapture diag;
            EXPECT_EQ(run(read, ScriptedBox::reply(prefix), &shown), -1) << n << " bytes";
            EXPECT_EQ(shown, untouched) << n << " bytes";
            EXPECT_TRUE(diag.contains("too short: " + std::to_string(n) + " bytes")) << diag.text();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, ReplyDecoding, testing::ValuesIn(replyCases()),
                         [](const testing::TestParamInfo<ReplyCase>& info) {
                             return std::string(info.param.name);
                         });

// The address readers refuse a reply whose status byte is not 0, and copy nothing.
TEST(ReplyStatus, NonzeroStatusFailsTheAddressReaders) {
    Bytes refused = kConfigReply;
    refused[0] = 1;
    const Reader readers[] = {
        reader<IpConfig>([](auto* v) { return IptvRxGetIpAddress(kAll, v, kMac); }),
        reader<IpConfig>([](auto* v) { return IptvTxTcpGetIpAddress(kBox, v); }),
        reader<IpConfig>([](auto* v) { return IptvRxTcpGetIpAddress(kBox, v); }),
    };
    for (const Reader& read : readers) {
        ScriptedBox box;
        box.then(ScriptedBox::reply(refused));
        std::string shown;
        EXPECT_EQ(read(&shown), -1);
        EXPECT_EQ(shown, hex(Bytes(12, 0xA5)));
    }
}

}  // namespace
