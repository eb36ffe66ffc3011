/*
 * Checks how the device registry decodes, merges, orders, bounds and reports the boxes it is
 * given. Most tests describe a box as a Box, which payloadOf turns into the bytes of a discovery
 * record; the fixture wraps these in a Reply and hands them to addScanned, and the test reads the
 * outcome back through snapshot and count. Tests that need no decoding pass a DeviceInfo straight
 * to add. The rule behind most expectations is that MAC and address together identify a box.
 * GoogleTest builds a new fixture for each test, so no records carry over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "diag_capture.h"
#include "log/logger.h"
#include "net/registry.h"
#include "protocol/value_text.h"

namespace orbel {
namespace {

using Bytes = std::vector<uint8_t>;

// The readable form of a discovery record, filled by position. Only aux may be left out, so most
// tests give six values.
struct Box {
    std::string name;
    // Must hold at least four bytes, because payloadOf copies four without checking the size.
    Bytes ip;
    uint16_t group;
    // 1 files the box under Tx and 0 under Rx; a record with type 2 is dropped.
    uint8_t type;
    // Ends up in the last byte of the MAC, not the first: 9 gives 001C00000009.
    uint8_t mac0;
    uint8_t deviceId;
    uint8_t aux = 0;
};

// Builds the record the registry decodes: name at 0 to 31, address at 32 to 35, auxiliary word at
// 36, group at 38, type at 40, auxiliary bytes from 41, MAC at 44 to 49 and device id at 50. A
// change to the record's layout has to be made here as well.
Bytes payloadOf(const Box& b) {
    // 51 bytes is the shortest payload the registry accepts. The zero fill supplies the name's
    // padding and the middle bytes of the MAC.
    Bytes p(51, 0);
    // The limit keeps a long name from running into the address at offset 32. A name of exactly 32
    // characters fills the field and leaves no terminator.
    std::memcpy(p.data(), b.name.data(), std::min<size_t>(b.name.size(), 32));
    std::memcpy(p.data() + 32, b.ip.data(), 4);
    p[36] = 0xAB;
    p[37] = 0xCD;
    // The high byte goes first, so group 0x0102 is stored as 01 02.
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

std::string ipText(const DeviceInfo& d) {
    return std::to_string(d.ipAddress[0]) + "." + std::to_string(d.ipAddress[1]) + "." +
           std::to_string(d.ipAddress[2]) + "." + std::to_string(d.ipAddress[3]);
}

// The length is bounded because a full 32-byte name has no terminator, and an unbounded read would
// run on into the address.
std::string nameOf(const DeviceInfo& d) {
    return std::string(reinterpret_cast<const char*>(d.name),
                       strnlen(reinterpret_cast<const char*>(d.name), 32));
}

// Gives each test an empty registry and two ways to feed it: raw bytes for malformed records, and
// a Box for the rest.
class RegistryTest : public ::testing::Test {
protected:
    void add(const Bytes& payload) { m_registry.addScanned(Reply{255, payload, ReplyStatus::Ok}); }
    void add(const Box& b) { add(payloadOf(b)); }

    // Declared before the registry, which takes it in its constructor; members are initialised in
    // order of declaration.
    Logger m_log{false};
    DeviceRegistry m_registry{m_log};
};

}  // namespace

TEST_F(RegistryTest, DecodesADiscoveryRecord) {
    // The two bytes of the group differ, so reading them in the wrong order would give 0x0201 and
    // fail.
    add(Box{"Lobby", {192, 168, 1, 30}, 0x0102, 1, 7, 9, 0x55});
    const std::vector<DeviceInfo> tx = m_registry.snapshot(BoxKind::Tx);
    ASSERT_EQ(tx.size(), 1u);
    const DeviceInfo& d = tx[0];
    EXPECT_EQ(nameOf(d), "Lobby");
    EXPECT_EQ(ipText(d), "192.168.1.30");
    EXPECT_EQ(d.auxWord, 0xABCD);
    EXPECT_EQ(d.groupId, 0x0102);
    EXPECT_EQ(d.deviceType, 1);
    EXPECT_EQ(d.auxBytes[0], 0x55);
    EXPECT_EQ(d.macAddress[1], 0x1C);
    EXPECT_EQ(d.macAddress[5], 7);
    EXPECT_EQ(d.deviceId, 9);
    EXPECT_EQ(m_registry.count(BoxKind::Tx), 1u);
    EXPECT_EQ(m_registry.count(BoxKind::Rx), 0u);
}

// Covers three separate reasons to ignore a reply: a record one byte too short, a type that is
// neither Tx nor Rx, and a reply whose status is Ok but which has no payload.
TEST_F(RegistryTest, DropsShortPayloadsAndUnknownTypes) {
    Bytes shortOne = payloadOf(Box{"A", {10, 0, 0, 1}, 1, 1, 1, 1});
    shortOne.resize(50);
    add(shortOne);
    add(Box{"B", {10, 0, 0, 2}, 1, 2, 2, 1});
    m_registry.addScanned(Reply{255, std::nullopt, ReplyStatus::Ok});
    EXPECT_TRUE(m_registry.snapshot(BoxKind::Tx).empty());
    EXPECT_TRUE(m_registry.snapshot(BoxKind::Rx).empty());
}

// A box answers every discovery request of a scan, and its unused fields may change between
// answers: it stays one record, and the newest answer is what the record holds.
TEST_F(RegistryTest, OneRecordPerBoxTheNewestAnswerWinning) {
    const Box box{"Rx", {10, 0, 0, 5}, 4, 0, 5, 2};
    for (int i = 0; i < 3; ++i) add(box);
    Box changed = box;
    changed.aux = 1;  // differs only in the uninterpreted bytes
    add(changed);
    Bytes longer = payloadOf(box);
    longer.push_back(0xEE);  // bytes past the record do not make it another box
    add(longer);
    Box renamed = box;
    renamed.name = "Bar";
    renamed.group = 9;
    add(renamed);
    const std::vector<DeviceInfo> rx = m_registry.snapshot(BoxKind::Rx);
    ASSERT_EQ(rx.size(), 1u);
    // The whole record is replaced, name and group included, since neither takes part in deciding
    // which box it is.
    EXPECT_EQ(nameOf(rx[0]), "Bar");
    EXPECT_EQ(rx[0].groupId, 9);
    // The same MAC at another address is another record (a MAC two boxes share).
    Box elsewhere = box;
    elsewhere.ip = {10, 0, 0, 6};
    add(elsewhere);
    EXPECT_EQ(m_registry.count(BoxKind::Rx), 2u);
}

TEST_F(RegistryTest, AddReplacesTheRecordOfTheSameBoxAlsoOfTheOtherKind) {
    // Address and MAC stay zero until the end, so each add up to then means the same box. Changing
    // its type moves the one record from Tx to Rx instead of leaving a copy in both.
    DeviceInfo info{};
    info.deviceType = 1;
    info.groupId = 3;
    m_registry.add(info);
    m_registry.add(info);
    info.groupId = 4;
    m_registry.add(info);
    ASSERT_EQ(m_registry.count(BoxKind::Tx), 1u);
    EXPECT_EQ(m_registry.snapshot(BoxKind::Tx)[0].groupId, 4);
    info.deviceType = 0;
    m_registry.add(info);
    EXPECT_EQ(m_registry.count(BoxKind::Tx), 0u);
    EXPECT_EQ(m_registry.count(BoxKind::Rx), 1u);
    // Another MAC at the same address is another box, the counterpart of one MAC at two addresses.
    info.macAddress[5] = 1;
    m_registry.add(info);
    EXPECT_EQ(m_registry.count(BoxKind::Rx), 2u);
}

// Where a box answers from: its record's address, or another address it was seen answering from;
// a record's own address is never taken for another box, and a new scan forgets the rest.
TEST_F(RegistryTest, KnowsWhichBoxAnAddressBelongsTo) {
    add(Box{"A", {10, 0, 0, 1}, 1, 1, 1, 1});
    add(Box{"B", {10, 0, 0, 2}, 2, 0, 2, 2});
    const Mac a = macOf(m_registry.snapshot(BoxKind::Tx)[0]);
    const Mac b = macOf(m_registry.snapshot(BoxKind::Rx)[0]);
    const Ipv4 second{{10, 0, 9, 9}};
    EXPECT_EQ(m_registry.macAt(Ipv4{{10, 0, 0, 2}}), b);
    EXPECT_EQ(m_registry.macAt(second), std::nullopt);
    m_registry.answeredFrom(a, second);
    EXPECT_EQ(m_registry.macAt(second), a);
    // This has no effect: the address belongs to B's own record, which takes precedence over any
    // sighting.
    m_registry.answeredFrom(a, Ipv4{{10, 0, 0, 2}});
    EXPECT_EQ(m_registry.macAt(Ipv4{{10, 0, 0, 2}}), b);
    m_registry.answeredFrom(b, second);  // the address moved on to another box
    EXPECT_EQ(m_registry.macAt(second), b);
    m_registry.clear();
    EXPECT_EQ(m_registry.macAt(second), std::nullopt);
    EXPECT_EQ(m_registry.macAt(Ipv4{{10, 0, 0, 2}}), std::nullopt);
}

TEST_F(RegistryTest, UpdatedRecordsTakePartInTheDuplicateCheck) {
    const Box a{"A", {10, 0, 0, 1}, 1, 1, 1, 1};
    const Box b{"B", {10, 0, 0, 2}, 2, 1, 2, 1};
    add(a);
    add(b);
    // Snapshots keep arrival order until sort() is called, so index 1 is B.
    const DeviceInfo bRecord = m_registry.snapshot(BoxKind::Tx)[1];
    // Record 0 now holds B's content: a new A is no longer a duplicate, a new B is.
    m_registry.update(BoxKind::Tx, 0, bRecord);
    // The list goes from B, B to B, B, A here. The next add finds B already known and changes no
    // count, which leaves three records.
    add(a);
    add(b);
    EXPECT_EQ(m_registry.count(BoxKind::Tx), 3u);
}

TEST_F(RegistryTest, KeepsRecordsPastManyAdds) {
    // All forty share one MAC and differ only in the last address byte, so each is a record of its
    // own, and record i must end in i.
    for (int i = 0; i < 40; ++i) add(Box{"n", {10, 0, 0, static_cast<uint8_t>(i)}, 1, 0, 1, 1});
    const std::vector<DeviceInfo> rx = m_registry.snapshot(BoxKind::Rx);
    ASSERT_EQ(rx.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(rx[static_cast<size_t>(i)].ipAddress[3], i);
}

// Group decides first, so the address ending in 30 comes last. Addresses compare as numbers: 5
// comes before 40, whereas as text "40" would come first.
TEST_F(RegistryTest, SortsTxByGroupThenAddress) {
    add(Box{"a", {192, 168, 1, 30}, 3, 1, 1, 0});
    add(Box{"b", {192, 168, 1, 40}, 1, 1, 2, 0});
    add(Box{"c", {192, 168, 1, 5}, 1, 1, 3, 0});
    m_registry.sort();
    const std::vector<DeviceInfo> tx = m_registry.snapshot(BoxKind::Tx);
    ASSERT_EQ(tx.size(), 3u);
    EXPECT_EQ(tx[0].groupId, 1);
    EXPECT_EQ(ipText(tx[0]), "192.168.1.5");
    EXPECT_EQ(ipText(tx[1]), "192.168.1.40");
    EXPECT_EQ(tx[2].groupId, 3);
}

// Rx boxes sort by device id before group. The result is d, c, b, a, the reverse of arrival; c and
// d tie on id 1 and group 2, and the lower address puts d first.
TEST_F(RegistryTest, SortsRxByDeviceIdGroupThenAddress) {
    add(Box{"a", {10, 0, 0, 9}, 1, 0, 1, 2});
    add(Box{"b", {10, 0, 0, 8}, 5, 0, 2, 1});
    add(Box{"c", {10, 0, 0, 7}, 2, 0, 3, 1});
    add(Box{"d", {10, 0, 0, 6}, 2, 0, 4, 1});
    m_registry.sort();
    const std::vector<DeviceInfo> rx = m_registry.snapshot(BoxKind::Rx);
    ASSERT_EQ(rx.size(), 4u);
    const std::vector<std::pair<int, int>> want = {{1, 2}, {1, 2}, {1, 5}, {2, 1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rx[i].deviceId, want[i].first) << i;
        EXPECT_EQ(rx[i].groupId, want[i].second) << i;
    }
    EXPECT_EQ(ipText(rx[0]), "10.0.0.6");
}

TEST_F(RegistryTest, KeysEqualKeepArrivalOrder) {
    // Same group and address, different names and MACs (boxes sharing an address): equal in
    // every key.
    uint8_t mac = 1;
    for (const char* name : {"third", "first", "second"}) {
        // Each box needs its own MAC: with the address shared, an equal MAC would make them one
        // record and leave nothing to order.
        add(Box{name, {10, 0, 0, 1}, 7, 1, mac++, 0});
    }
    // Arrives last but has the lowest group, so its move to the front proves that the sort really
    // ran.
    add(Box{"lower", {10, 0, 0, 1}, 2, 1, mac, 0});
    m_registry.sort();
    const std::vector<DeviceInfo> tx = m_registry.snapshot(BoxKind::Tx);
    ASSERT_EQ(tx.size(), 4u);
    const char* want[] = {"lower", "third", "first", "second"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(nameOf(tx[i]), want[i]);
}

// Editing a snapshot does not reach the registry; a change has to go back through update() or
// add().
TEST_F(RegistryTest, SnapshotsAreCopies) {
    add(Box{"a", {10, 0, 0, 1}, 1, 0, 1, 1});
    std::vector<DeviceInfo> first = m_registry.snapshot(BoxKind::Rx);
    first[0].groupId = 99;
    EXPECT_EQ(m_registry.snapshot(BoxKind::Rx)[0].groupId, 1);
}

TEST_F(RegistryTest, UpdateByIndex) {
    add(Box{"a", {10, 0, 0, 1}, 1, 0, 1, 1});
    DeviceInfo changed = m_registry.snapshot(BoxKind::Rx)[0];
    changed.groupId = 42;
    {
        // Opened after the add, so the exact comparisons below see only what the updates log.
        DiagCapture capture(m_log);
        // Valid indexes run from 0 to count - 1. Others are ignored without a log line, so a
        // caller gets no sign that nothing was changed.
        m_registry.update(BoxKind::Rx, 1, changed);  // index == count
        m_registry.update(BoxKind::Rx, -1, changed);
        EXPECT_EQ(capture.text(), "");
        m_registry.update(BoxKind::Rx, 0, changed);
        EXPECT_EQ(capture.text(), "IptvUpdateDeviceInfo tx:0, index:0 \n");
    }
    EXPECT_EQ(m_registry.snapshot(BoxKind::Rx)[0].groupId, 42);
}

TEST_F(RegistryTest, ClearEmptiesOneKindOrBoth) {
    add(Box{"t", {10, 0, 0, 1}, 1, 1, 1, 1});
    add(Box{"r", {10, 0, 0, 2}, 1, 0, 1, 1});
    m_registry.clear(BoxKind::Tx);
    EXPECT_EQ(m_registry.count(BoxKind::Tx), 0u);
    EXPECT_EQ(m_registry.count(BoxKind::Rx), 1u);
    // A cleared record is no longer a duplicate.
    add(Box{"t", {10, 0, 0, 1}, 1, 1, 1, 1});
    EXPECT_EQ(m_registry.count(BoxKind::Tx), 1u);
    m_registry.clear();
    EXPECT_EQ(m_registry.count(BoxKind::Tx), 0u);
    EXPECT_EQ(m_registry.count(BoxKind::Rx), 0u);
}

TEST_F(RegistryTest, TwoRegistriesShareNothing) {
    DeviceRegistry other(m_log);
    add(Box{"a", {10, 0, 0, 1}, 1, 0, 1, 1});
    EXPECT_EQ(other.count(BoxKind::Rx), 0u);
    // Called directly because the fixture's add() feeds only m_registry. The two registries share
    // the logger and no records.
    other.addScanned(Reply{255, payloadOf(Box{"b", {10, 0, 0, 2}, 1, 1, 1, 1}), ReplyStatus::Ok});
    EXPECT_EQ(m_registry.count(BoxKind::Tx), 0u);
    EXPECT_EQ(other.count(BoxKind::Tx), 1u);
}

TEST_F(RegistryTest, FullLengthNameHasNoTerminator) {
    const std::string name(32, 'N');
    add(Box{name, {10, 0, 0, 1}, 1, 1, 1, 0});
    const std::vector<DeviceInfo> tx = m_registry.snapshot(BoxKind::Tx);
    // The length is given explicitly because the field has no terminator to stop at.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tx[0].name), 32), name);
    EXPECT_EQ(tx[0].ipAddress[0], 10);  // the byte after the name is the address
}

}  // namespace orbel

namespace orbel {
namespace {

// Which records make a MAC shared: only records of different addresses.
struct SharingCase {
    // Also becomes the test's name once spaces are replaced, so it may hold only letters, digits,
    // spaces and underscores, and has to be unique in the table.
    const char* what;
    std::vector<Box> boxes;
    std::vector<std::string> shared;  // describeSharedMac of each shared MAC
};

void PrintTo(const SharingCase& c, std::ostream* os) { *os << c.what; }

// RegistryTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SharedMacs : public RegistryTest, public ::testing::WithParamInterface<SharingCase> {};

// Checks the full list of shared MACs against the table, then checks that the lookup of a single
// MAC agrees with that list for each box.
TEST_P(SharedMacs, AreRecordsOfDifferentAddressesWithOneMac) {
    for (const Box& box : GetParam().boxes) add(box);
    std::vector<std::string> shared;
    for (const SharedMac& mac : m_registry.sharedMacs()) shared.push_back(describeSharedMac(mac));
    EXPECT_EQ(shared, GetParam().shared);
    for (const Box& box : GetParam().boxes) {
        // Has to match the bytes payloadOf writes at offsets 44 to 49, or the lookup would ask for
        // a MAC no box has.
        Mac mac{{0x00, 0x1C, 0, 0, 0, box.mac0}};
        const std::optional<SharedMac> one = m_registry.sharedMac(mac);
        const bool listed = std::any_of(shared.begin(), shared.end(), [&](const std::string& s) {
            return s.find(formatMac(mac)) != std::string::npos;
        });
        EXPECT_EQ(one.has_value(), listed) << formatMac(mac);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Registry, SharedMacs,
    ::testing::Values(
        SharingCase{
            "distinct", {{"A", {10, 0, 0, 1}, 1, 0, 1, 1}, {"B", {10, 0, 0, 2}, 1, 0, 2, 1}}, {}},
        // One box whose answers changed between passes: two records, one address.
        SharingCase{"same address",
                    {{"A", {10, 0, 0, 1}, 1, 0, 1, 1}, {"A", {10, 0, 0, 1}, 1, 0, 1, 1, 7}},
                    {}},
        SharingCase{"two Rx",
                    {{"A", {10, 0, 0, 5}, 1, 0, 9, 1}, {"B", {10, 0, 0, 6}, 2, 0, 9, 2}},
                    {"MAC 001C00000009 is used by 2 boxes (10.0.0.5, 10.0.0.6)"}},
        SharingCase{"a Tx and an Rx",
                    {{"R", {10, 0, 0, 7}, 1, 0, 9, 1}, {"T", {10, 0, 0, 3}, 1, 1, 9, 1}},
                    {"MAC 001C00000009 is used by 2 boxes (10.0.0.3, 10.0.0.7)"}}),
    [](const auto& row) {
        std::string name = row.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(RegistryTest, ManyAddressesClaimingOneMacAreOneSharedMac) {
    for (int i = 1; i <= 200; ++i) add(Box{"F", {10, 1, 0, static_cast<uint8_t>(i)}, 1, 0, 4, 1});
    const std::vector<SharedMac> shared = m_registry.sharedMacs();
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].addresses.size(), 200u);
    // Messages stay short however many claim it.
    EXPECT_EQ(describeSharedMac(shared[0]),
              "MAC 001C00000004 is used by 200 boxes (10.1.0.1, 10.1.0.2, 10.1.0.3, 10.1.0.4, "
              "10.1.0.5 and 195 more)");
    // The last argument points at an address to leave out, here the first. Of the 199 that remain
    // two are printed, so 197 are counted as more.
    EXPECT_EQ(addressList(shared[0].addresses, 2, &shared[0].addresses[0]),
              "10.1.0.2, 10.1.0.3 and 197 more");
    EXPECT_EQ(addressList(shared[0].addresses, 2, &shared[0].addresses[2]),
              "10.1.0.1, 10.1.0.2 and 197 more");
    EXPECT_EQ(sharedMacRefusal({shared[0].mac, {shared[0].addresses[0], shared[0].addresses[1]}}),
              "MAC 001C00000004 is used by 2 boxes (10.1.0.1, 10.1.0.2): not sent; address the "
              "box by its address");
}

// Generated records up to the cap, Tx and Rx together: the next new one is turned away and the
// log says so once; answers already recorded are still taken as known.
TEST_F(RegistryTest, HoldsAtMostTheCapAndSaysSo) {
    DiagCapture diag(m_log);
    DeviceInfo info{};
    // Each n gives a box of its own, because it is written into both the address and the MAC; odd
    // numbers become Tx and even ones Rx. Calling it again with the same n repeats a known box.
    auto fill = [&](uint32_t n) {
        info.deviceType = static_cast<uint8_t>(n % 2);
        std::memcpy(info.ipAddress, &n, sizeof n);
        std::memcpy(info.macAddress, &n, sizeof n);
        m_registry.add(info);
    };
    for (uint32_t n = 0; n < kMaxRegisteredBoxes; ++n) fill(n);
    // Holding exactly the cap is not yet full; full() turns true only once a new box has been
    // turned away.
    EXPECT_FALSE(m_registry.full());
    EXPECT_EQ(m_registry.count(BoxKind::Tx) + m_registry.count(BoxKind::Rx), kMaxRegisteredBoxes);
    fill(0);
    EXPECT_FALSE(m_registry.full()) << "a known answer is no new box";
    for (uint32_t n = kMaxRegisteredBoxes; n < kMaxRegisteredBoxes + 1000; ++n) fill(n);
    EXPECT_TRUE(m_registry.full());
    EXPECT_EQ(m_registry.count(BoxKind::Tx) + m_registry.count(BoxKind::Rx), kMaxRegisteredBoxes);
    const std::string text = diag.text();
    const std::string line =
        "The device list is full (65536 boxes): further boxes are not recorded";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The first and last occurrence are the same, so the 1000 refused boxes produced one line
    // between them.
    EXPECT_EQ(text.find(line), text.rfind(line)) << "said once";
    m_registry.clear();
    EXPECT_FALSE(m_registry.full());
    // Clearing lifts the refusal as well as emptying the lists, so a new box is recorded again; 1
    // is odd and lands in Tx.
    fill(1);
    EXPECT_EQ(m_registry.count(BoxKind::Tx), 1u);
}

}  // namespace
}  // namespace orbel
