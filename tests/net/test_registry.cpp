#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/registry.h"
#include "diag_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Box {
    std::string name;
    Bytes ip;
    uint16_t group;
    uint8_t type;
    uint8_t mac0;
    uint8_t deviceId;
    uint8_t aux = 0;
};

Bytes payloadOf(const Box& b) {
    Bytes p(51, 0);
    std::memcpy(p.data(), b.name.data(), std::min<size_t>(b.name.size(), 32));
    std::memcpy(p.data() + 32, b.ip.data(), 4);
    p[36] = 0xAB;
    p[37] = 0xCD;
    p[38] = static_cast<uint8_t>(b.group >> 8);
    p[39] = static_cast<uint8_t>(b.group & 0xFF);
    p[40] = b.type;
    p[41] = b.aux;
    p[44] = 0x00;
    p[45] = 0x1C;
    p[49] = b.mac0;
    p[50] = b.deviceId;
    return p;
}

void add(Bytes payload) {
    IptvReply reply{255, payload.data(), static_cast<int32_t>(payload.size()), REPLY_OK};
    IptvAddScannedDevice(&reply);
}

void add(const Box& b) { add(payloadOf(b)); }

DeviceArray snapshot(int tx) {
    DeviceArray a{nullptr, 0};
    IptvGetDeviceArray(tx, &a);
    return a;
}

std::string ipText(const DeviceInfo& d) {
    return std::to_string(d.ipAddress[0]) + "." + std::to_string(d.ipAddress[1]) + "." +
           std::to_string(d.ipAddress[2]) + "." + std::to_string(d.ipAddress[3]);
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        IptvDeviceDbInit();
        IptvClearDeviceArray(1);
        IptvClearDeviceArray(0);
    }
    void TearDown() override {
        IptvClearDeviceArray(1);
        IptvClearDeviceArray(0);
    }
};

}  // namespace

TEST_F(RegistryTest, DecodesADiscoveryRecord) {
    add(Box{"Lobby", {192, 168, 1, 30}, 0x0102, 1, 7, 9, 0x55});
    DeviceArray tx = snapshot(1);
    ASSERT_EQ(tx.entryCount, 1);
    const DeviceInfo& d = tx.entries[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.name)), "Lobby");
    EXPECT_EQ(ipText(d), "192.168.1.30");
    EXPECT_EQ(d.auxWord, 0xABCD);
    EXPECT_EQ(d.groupId, 0x0102);
    EXPECT_EQ(d.deviceType, 1);
    EXPECT_EQ(d.auxBytes[0], 0x55);
    EXPECT_EQ(d.macAddress[1], 0x1C);
    EXPECT_EQ(d.macAddress[5], 7);
    EXPECT_EQ(d.deviceId, 9);
    DeviceArrayFree(&tx);
    EXPECT_EQ(tx.entries, nullptr);
    EXPECT_EQ(tx.entryCount, 0);
}

TEST_F(RegistryTest, DropsShortPayloadsAndUnknownTypes) {
    Bytes shortOne = payloadOf(Box{"A", {10, 0, 0, 1}, 1, 1, 1, 1});
    shortOne.resize(50);
    add(shortOne);
    add(Box{"B", {10, 0, 0, 2}, 1, 2, 2, 1});
    IptvReply noPayload{255, nullptr, 0, REPLY_OK};
    IptvAddScannedDevice(&noPayload);
    DeviceArray tx = snapshot(1), rx = snapshot(0);
    EXPECT_EQ(tx.entryCount, 0);
    EXPECT_EQ(rx.entryCount, 0);
    EXPECT_EQ(tx.entries, nullptr);
    EXPECT_EQ(rx.entries, nullptr);
}

TEST_F(RegistryTest, DeduplicatesIdenticalRepliesOnly) {
    const Box box{"Rx", {10, 0, 0, 5}, 4, 0, 5, 2};
    for (int i = 0; i < 3; ++i) add(box);
    Box changed = box;
    changed.aux = 1;  // differs only in the uninterpreted bytes
    add(changed);
    Bytes longer = payloadOf(box);
    longer.push_back(0xEE);  // bytes past the record do not make it different
    add(longer);
    DeviceArray rx = snapshot(0);
    EXPECT_EQ(rx.entryCount, 2);
    DeviceArrayFree(&rx);
}

TEST_F(RegistryTest, UpdatedRecordsTakePartInTheDuplicateCheck) {
    const Box a{"A", {10, 0, 0, 1}, 1, 1, 1, 1};
    const Box b{"B", {10, 0, 0, 2}, 2, 1, 2, 1};
    add(a);
    add(b);
    DeviceArray tx = snapshot(1);
    DeviceInfo bRecord = tx.entries[1];
    DeviceArrayFree(&tx);
    // Record 0 now holds B's content: a new A is no longer a duplicate, a new B is.
    IptvUpdateDeviceInfo(1, 0, &bRecord);
    add(a);
    add(b);
    tx = snapshot(1);
    EXPECT_EQ(tx.entryCount, 3);
    DeviceArrayFree(&tx);
}

TEST_F(RegistryTest, AppendKeepsRecordsAcrossBlockBoundaries) {
    DeviceArray a{nullptr, 0};
    DeviceInfo info{};
    for (int i = 0; i < 17; ++i) {
        info.deviceId = static_cast<uint16_t>(i);
        ASSERT_TRUE(DeviceArrayAppend(&a, &info));
    }
    EXPECT_EQ(a.entryCount, 17);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(a.entries[i].deviceId, i);
    DeviceArrayFree(&a);
}

TEST_F(RegistryTest, SortsTxByGroupThenAddress) {
    add(Box{"a", {192, 168, 1, 30}, 3, 1, 1, 0});
    add(Box{"b", {192, 168, 1, 40}, 1, 1, 2, 0});
    add(Box{"c", {192, 168, 1, 5}, 1, 1, 3, 0});
    IptvSortDeviceArrays();
    DeviceArray tx = snapshot(1);
    ASSERT_EQ(tx.entryCount, 3);
    EXPECT_EQ(tx.entries[0].groupId, 1);
    EXPECT_EQ(ipText(tx.entries[0]), "192.168.1.5");
    EXPECT_EQ(ipText(tx.entries[1]), "192.168.1.40");
    EXPECT_EQ(tx.entries[2].groupId, 3);
    DeviceArrayFree(&tx);
}

TEST_F(RegistryTest, SortsRxByDeviceIdGroupThenAddress) {
    add(Box{"a", {10, 0, 0, 9}, 1, 0, 1, 2});
    add(Box{"b", {10, 0, 0, 8}, 5, 0, 2, 1});
    add(Box{"c", {10, 0, 0, 7}, 2, 0, 3, 1});
    add(Box{"d", {10, 0, 0, 6}, 2, 0, 4, 1});
    IptvSortDeviceArrays();
    DeviceArray rx = snapshot(0);
    ASSERT_EQ(rx.entryCount, 4);
    const std::vector<std::pair<int, int>> want = {{1, 2}, {1, 2}, {1, 5}, {2, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rx.entries[i].deviceId, want[i].first) << i;
        EXPECT_EQ(rx.entries[i].groupId, want[i].second) << i;
    }
    EXPECT_EQ(ipText(rx.entries[0]), "10.0.0.6");
    DeviceArrayFree(&rx);
}

TEST_F(RegistryTest, KeysEqualKeepArrivalOrder) {
    // Same group and address, different names: equal in every key.
    for (const char* name : {"third", "first", "second"}) add(Box{name, {10, 0, 0, 1}, 7, 1, 1, 0});
    add(Box{"lower", {10, 0, 0, 1}, 2, 1, 1, 0});
    IptvSortDeviceArrays();
    DeviceArray tx = snapshot(1);
    ASSERT_EQ(tx.entryCount, 4);
    const char* want[] = {"lower", "third", "first", "second"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(reinterpret_cast<const char*>(tx.entries[i].name), want[i]);
    DeviceArrayFree(&tx);
}

TEST_F(RegistryTest, SnapshotsAreCopies) {
    add(Box{"a", {10, 0, 0, 1}, 1, 0, 1, 1});
    DeviceArray first = snapshot(0);
    first.entries[0].groupId = 99;
    DeviceArray second = snapshot(0);
    EXPECT_EQ(second.entries[0].groupId, 1);
    DeviceArrayFree(&first);
    DeviceArrayFree(&second);
    IptvGetDeviceArray(0, nullptr);  // ignored
}

TEST_F(RegistryTest, UpdateByIndex) {
    add(Box{"a", {10, 0, 0, 1}, 1, 0, 1, 1});
    DeviceArray rx = snapshot(0);
    DeviceInfo changed = rx.entries[0];
    changed.groupId = 42;
    {
        DiagCapture capture;
        IptvUpdateDeviceInfo(0, 1, &changed);  // index == entryCount
        IptvUpdateDeviceInfo(0, -1, &changed);
        IptvUpdateDeviceInfo(0, 0, nullptr);
        EXPECT_EQ(capture.text(), "");
        IptvUpdateDeviceInfo(0, 0, &changed);
        EXPECT_EQ(capture.text(), "IptvUpdateDeviceInfo tx:0, index:0 \n");
    }
    DeviceArray after = snapshot(0);
    EXPECT_EQ(after.entries[0].groupId, 42);
    DeviceArrayFree(&rx);
    DeviceArrayFree(&after);
}

TEST_F(RegistryTest, FullLengthNameHasNoTerminator) {
    const std::string name(32, 'N');
    add(Box{name, {10, 0, 0, 1}, 1, 1, 1, 0});
    DeviceArray tx = snapshot(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tx.entries[0].name), 32), name);
    EXPECT_EQ(tx.entries[0].ipAddress[0], 10);  // the byte after the name is the address
    DeviceArrayFree(&tx);
}
