// Waiting for a restarted box: which link readings end the wait, that only the box itself (by
// its MAC) ends it, the rounds' rhythm, the bound, cancelling, a box looked for by its MAC, and
// the registry's record of a moved box.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>

#include "command_fixtures.h"
#include "device/box_return.h"
#include "net/registry.h"
#include "protocol/device_record.h"

namespace orbel {
namespace {

using Answer = FakeBoxes::Answer;
using std::chrono::milliseconds;

// The state follows a leading zero byte, so link(1) sends 00 01 and an answer of 00 alone carries
// no state.
Answer link(uint8_t state) { return FakeBoxes::reply({0x00, state}); }

// The request codes by which the fixture tells the two kinds of reading apart: the scripted link
// answers are used up only by requests that are not MAC readings.
constexpr int kLinkReading = 13;
constexpr int kMacReading = 27;

// Puts the MAC's bytes behind the same leading zero byte that the link answer has.
Answer macAnswer(const Mac& mac) {
    return FakeBoxes::reply(concat({0x00}, Bytes(mac.bytes.begin(), mac.bytes.end())));
}

// Time that passes only when the wait pauses or a reading takes its time.
struct FakeClock {
    // Starts at the clock's epoch and moves only by additions, so elapsed times can be compared
    // exactly, to the millisecond, and a wait of a minute costs no real time.
    std::chrono::steady_clock::time_point t{};
    // Both functions keep a pointer to this clock. It has to outlive the options' use and stay
    // where it is, so an object holding both must not be copied or moved.
    void attach(ReturnWaitOptions& options) {
        options.now = [this] { return t; };
        options.sleep = [this](milliseconds pause) { t += pause; };
    }
    long long msSince(std::chrono::steady_clock::time_point start) const {
        return std::chrono::duration_cast<milliseconds>(t - start).count();
    }
};

// A wait on a scripted box at kBox: its link readings are answered from links (then silence),
// its MAC readings with answering; each reading takes readingMs of the fake clock.
struct ReturnFixture {
    ClientOnBox on;
    FakeClock clock;
    ReturnWaitOptions options;
    std::vector<ReturnProgress> rounds;
    std::deque<Answer> links;
    // Looked up at each MAC reading, so a test may change it in the middle of a wait and have a
    // different box answer from then on.
    Mac answering = kMac;

    // Sets up the default hooks before a test runs. A test that assigns options.progress or
    // options.sleep replaces the one set here and must itself record the rounds or advance the
    // clock.
    explicit ReturnFixture(int readingMs = 0) {
        clock.attach(options);
        options.progress = [this](const ReturnProgress& p) { rounds.push_back(p); };
        // Charges the reading's cost to the clock for link and MAC readings alike, which is why a
        // successful round costs it twice.
        on.box.observe(
            [this, readingMs](const FakeBoxes::Request&) { clock.t += milliseconds(readingMs); });
        // The MAC reading is sorted out first so that it takes no entry from links. With links
        // used up the box falls silent, so a script needs to list only the answers that matter.
        on.box.otherwise([this](const FakeBoxes::Request& request) {
            if (request.code == kMacReading) return macAnswer(answering);
            if (links.empty()) return FakeBoxes::silent();
            Answer next = links.front();
            links.pop_front();
            return next;
        });
    }
    // The link readings made, in order.
    std::vector<FakeBoxes::Request> linkReadings() const {
        std::vector<FakeBoxes::Request> out;
        for (const FakeBoxes::Request& r : on.box.requests()) {
            if (r.code == kLinkReading) out.push_back(r);
        }
        return out;
    }
    // The box waited for is kMac whatever the address. Passing nullopt leaves the wait without an
    // address, and options.find then has to supply one.
    BoxReturn wait(std::optional<Ipv4> address = kBox) {
        return waitForReturn(on.client, {address, kMac}, options);
    }
};

struct ReadingsCase {
    const char* name;
    std::vector<Answer> script;  // then a silent box
    int readingMs;               // what each reading costs
    int timeoutMs;
    ReturnStatus status;
    int attempts;
    long long elapsedMs;
};

// GoogleTest finds this by overload and prints the case's name in a failure message instead of the
// struct's raw bytes.
void PrintTo(const ReadingsCase& c, std::ostream* os) { *os << c.name; }

class ReturnReadings : public testing::TestWithParam<ReadingsCase> {};

// Runs one wait per case and checks both its result and the requests behind it, so a wait with the
// right outcome but an extra or missing reading fails too.
TEST_P(ReturnReadings, EndOnlyAtALinkReadingOfOne) {
    const ReadingsCase& c = GetParam();
    ReturnFixture f(c.readingMs);
    f.links.assign(c.script.begin(), c.script.end());
    f.options.timeout = milliseconds(c.timeoutMs);

    const BoxReturn result = f.wait();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.attempts, c.attempts);
    EXPECT_EQ(result.elapsed.count(), c.elapsedMs);
    EXPECT_EQ(static_cast<bool>(result), c.status == ReturnStatus::Back);
    if (c.status == ReturnStatus::Back) {
        EXPECT_EQ(result.address, kBox);
    }
    // Every round is one direct link reading at the box's address; the one that reads 1 is
    // followed by a MAC reading there.
    ASSERT_EQ(f.linkReadings().size(), size_t(c.attempts));
    for (const FakeBoxes::Request& r : f.linkReadings()) {
        EXPECT_EQ(r.expectedCode, 14);
        EXPECT_EQ(r.channel, Channel::Tcp);
        EXPECT_EQ(r.target, kBox);
        // The braces make a payload of one byte with value zero, not an empty one.
        EXPECT_EQ(r.payload, Bytes{0});
    }
    // Whatever is not a link reading counts here, so a stray request of another kind also fails. A
    // wait that never reads a 1 must not ask for the MAC at all.
    const size_t macReadings = f.on.box.requests().size() - f.linkReadings().size();
    EXPECT_EQ(macReadings, c.status == ReturnStatus::Back ? 1u : 0u);
    if (c.status == ReturnStatus::Back) {
        EXPECT_EQ(f.on.box.requests().back().code, kMacReading);
    }
}

const Answer kSilent = FakeBoxes::silent();

// The first round comes after a pause of one second, so a box that is up at once is back at 1000
// ms. With free readings a 5000 ms bound allows rounds at 1, 2, 3, 4 and 5 s; the round on the
// bound still counts, and the wait ends at 5001. With readings of 2200 ms, rounds start at 1000,
// 3200, 5400, 7600 and 9800. The last starts inside the 10000 ms bound and is allowed to finish,
// hence 12000.
INSTANTIATE_TEST_SUITE_P(
    Box, ReturnReadings,
    testing::Values(
        ReadingsCase{"UpAtOnce", {link(1)}, 0, 60000, ReturnStatus::Back, 1, 1000},
        ReadingsCase{
            "DownThenUp", {link(0), link(0), link(1)}, 0, 60000, ReturnStatus::Back, 3, 3000},
        ReadingsCase{"FailuresThenUp",
                     {kSilent, FakeBoxes::failure(ExchangeStatus::BadHeader),
                      FakeBoxes::reply({0x00}), FakeBoxes::noPayload(), link(1)},
                     0,
                     60000,
                     ReturnStatus::Back,
                     5,
                     5000},
        // Only 1 counts as back, although a 2 reads as "Link Up" elsewhere.
        ReadingsCase{
            "OtherNonzeroIsNotBack", {link(2), link(1)}, 0, 60000, ReturnStatus::Back, 2, 2000},
        ReadingsCase{"NeverTimesOut", {}, 0, 60000, ReturnStatus::TimedOut, 60, 60001},
        ReadingsCase{"DownUntilTheBound", {}, 0, 5000, ReturnStatus::TimedOut, 5, 5001},
        // A silent reading costs the reply wait; the next round follows at once.
        ReadingsCase{"SlowReadingsFollowAtOnce", {}, 2200, 10000, ReturnStatus::TimedOut, 5, 12000},
        ReadingsCase{"UpAfterSlowReadings",
                     {kSilent, kSilent, link(1)},
                     2200,
                     60000,
                     ReturnStatus::Back,
                     3,
                     9800}),  // the MAC reading after the link's takes its 2.2 s too
    [](const testing::TestParamInfo<ReadingsCase>& param) { return param.param.name; });

// Pins the order within a round: pause, report, then reading. The report of round 1 therefore
// already shows 1000 ms elapsed.
TEST(BoxReturn, RoundsAreReportedBeforeTheirReading) {
    ReturnFixture f;
    f.links = {link(0), link(0), link(1)};
    // Stays at -1 if a third round is never reported, so the check at the end cannot pass by
    // accident.
    int readBefore = -1;
    f.options.progress = [&f, &readBefore](const ReturnProgress& p) {
        if (p.attempt == 3) readBefore = static_cast<int>(f.on.box.requests().size());
        f.rounds.push_back(p);
    };
    ASSERT_TRUE(f.wait());
    ASSERT_EQ(f.rounds.size(), size_t(3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.rounds[size_t(i)].attempt, i + 1);
        EXPECT_EQ(f.rounds[size_t(i)].elapsed.count(), (i + 1) * 1000);
        EXPECT_EQ(f.rounds[size_t(i)].address, std::optional<Ipv4>(kBox));
    }
    // Two readings had been made when round 3 was reported: the link readings of rounds 1 and 2.
    // Both read 0, so no MAC reading adds to the number.
    EXPECT_EQ(readBefore, 2);
}

// Another box answering at the address (the restarted box kept its old one, or took one in
// use) is not taken for it: the wait goes on, and says so.
TEST(BoxReturn, AnotherBoxAtTheAddressIsNotTheBox) {
    ReturnFixture f;
    f.answering = Mac{{0x02, 0x4F, 0, 0, 0, 0x99}};
    f.links = {link(1), link(1), link(1)};
    f.options.timeout = milliseconds(5000);
    f.options.progress = [&f](const ReturnProgress& p) {
        f.rounds.push_back(p);
        // The report precedes the reading, so the change already applies to round 3's own MAC
        // reading and the wait ends in that round, at 3 s.
        if (p.attempt == 3) f.answering = kMac;  // the box itself from the third round
    };
    const BoxReturn result = f.wait();
    ASSERT_TRUE(result) << result.description();
    EXPECT_EQ(result.attempts, 3);
    ASSERT_EQ(f.rounds.size(), 3u);
    // A round's report can only tell what earlier rounds found. The foreign MAC read in round 1
    // shows up first in the report of round 2.
    EXPECT_EQ(f.rounds[0].otherBox, std::nullopt);
    EXPECT_EQ(f.rounds[1].otherBox, std::optional<Ipv4>(kBox));
    EXPECT_EQ(result.description(), "back at 192.168.1.50 after 3 s");

    ReturnFixture other;
    other.answering = Mac{{0x02, 0x4F, 0, 0, 0, 0x99}};
    // Two answers for three rounds: the foreign box answers at 1 s and 2 s, and the round at 3 s
    // is silent. The final description still names the other box seen earlier.
    other.links = {link(1), link(1)};
    other.options.timeout = milliseconds(3000);
    const BoxReturn never = other.wait();
    EXPECT_EQ(never.status, ReturnStatus::TimedOut);
    EXPECT_EQ(never.description(), "no answer within 3 s; another box answers at 192.168.1.50");
}

// The flag is looked at before any round is counted, so attempts stays at 0 and the box gets no
// request.
TEST(BoxReturn, CancelledBeforeTheFirstRoundReadsNothing) {
    ReturnFixture f;
    std::atomic<bool> cancel{true};
    f.options.cancel = &cancel;
    const BoxReturn result = f.wait();
    EXPECT_EQ(result.status, ReturnStatus::Cancelled);
    EXPECT_EQ(result.attempts, 0);
    EXPECT_TRUE(f.on.box.requests().empty());
    EXPECT_EQ(result.description(), "cancelled");
}

TEST(BoxReturn, CancelDuringAReadingEndsTheWaitAfterIt) {
    ReturnFixture f;
    std::atomic<bool> cancel{false};
    f.options.cancel = &cancel;
    // The list of requests already holds the one being observed, so the flag is set during the
    // second reading. That round still counts, and no third one follows.
    f.on.box.observe([&f, &cancel](const FakeBoxes::Request&) {
        if (f.on.box.requests().size() == 2) cancel = true;
    });
    const BoxReturn result = f.wait();
    EXPECT_EQ(result.status, ReturnStatus::Cancelled);
    EXPECT_EQ(result.attempts, 2);
    EXPECT_EQ(f.on.box.requests().size(), size_t(2));
}

TEST(BoxReturn, CancelDuringAPauseIsSeenWithinASecond) {
    ReturnFixture f;
    std::atomic<bool> cancel{false};
    f.options.cancel = &cancel;
    const auto start = f.clock.t;
    // Takes the place of the fixture's sleep, so it has to advance the clock itself; otherwise
    // neither the 1500 ms mark nor the timeout would come. The first round falls at 1000 ms, and
    // the flag is set in the pause after it.
    f.options.sleep = [&f, &cancel, start](milliseconds pause) {
        f.clock.t += pause;
        if (f.clock.msSince(start) >= 1500) cancel = true;
    };
    const BoxReturn result = f.wait();
    EXPECT_EQ(result.status, ReturnStatus::Cancelled);
    EXPECT_EQ(result.attempts, 1);
    // Bounds the reaction rather than the length of a single pause: the flag comes at 1500 ms or
    // later, and the wait must be over by 2000 ms without a second reading.
    EXPECT_LE(f.clock.msSince(start), 2000);
}

TEST(BoxReturn, BoxWithoutAKnownAddressIsLookedForByItsMac) {
    ReturnFixture f;
    const Ipv4 leased{{10, 77, 250, 1}};
    std::vector<Mac> lookedFor;
    // Fails twice and succeeds from the third call on. Rounds 1 and 2 have no address to read at,
    // so they count as attempts but send nothing.
    f.options.find = [&](const Mac& mac) -> std::optional<Ipv4> {
        lookedFor.push_back(mac);
        if (lookedFor.size() < 3) return std::nullopt;
        return leased;
    };
    f.links = {link(0), link(1)};
    const BoxReturn result = f.wait(std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.address, leased);
    EXPECT_EQ(result.attempts, 4);
    // The search is repeated in each of the four rounds, also in round 4, after round 3 had found
    // the box and read its link as 0.
    EXPECT_EQ(lookedFor, std::vector<Mac>(4, kMac));
    ASSERT_EQ(f.linkReadings().size(), size_t(2));
    for (const FakeBoxes::Request& r : f.on.box.requests()) EXPECT_EQ(r.target, leased);
    EXPECT_FALSE(f.rounds.front().address.has_value());
    EXPECT_EQ(result.description(), "back at 10.77.250.1 after 4 s");
}

TEST(BoxReturn, BoxNeverFoundTimesOut) {
    ReturnFixture f;
    f.options.timeout = milliseconds(3000);
    f.options.find = [](const Mac&) { return std::optional<Ipv4>(); };
    const BoxReturn result = f.wait(std::nullopt);
    EXPECT_EQ(result.status, ReturnStatus::TimedOut);
    EXPECT_EQ(result.attempts, 3);
    // A round without an address makes no reading, yet it still counts: three rounds at 1, 2 and 3
    // s, and no request.
    EXPECT_TRUE(f.on.box.requests().empty());
    EXPECT_EQ(result.description(), "no answer within 3 s");
}

// Where a box about to restart will answer again, from its readings: what a reading that goes
// unanswered, or is answered without a value, leaves unknown.
struct PlaceCase {
    const char* name;
    // Holds either the IPv4 address or the MAC the box is reached by. This decides whether the MAC
    // must be read or is already known.
    BoxAddress box;
    // False stands for a restart that drops the settings, as a factory reset does; the present
    // DHCP and address settings are then not read.
    bool keepsSettings;
    std::vector<Answer> script;  // then a silent box
    // Empty together with a known mac means that the box must be looked for by its MAC after the
    // restart.
    std::optional<Ipv4> address;
    std::optional<Mac> mac;  // when the place is known
    std::string failure;     // when it is not
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class RestartPlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(RestartPlace, ComesFromTheReadings) {
    const PlaceCase& c = GetParam();
    ClientOnBox on;
    // Answers are handed out in order, whatever is asked, so a case's script also fixes the order
    // of the readings.
    for (const Answer& answer : c.script) on.box.then(answer);
    std::string failure;
    const std::optional<ReturnPlace> place =
        restartPlace(on.client, c.box, c.keepsSettings, failure);
    EXPECT_EQ(failure, c.failure);
    // The MAC decides whether a place is known, not the address: with DHCP on, the place is valid
    // although its address is empty.
    ASSERT_EQ(place.has_value(), c.mac.has_value());
    if (!place) return;
    EXPECT_EQ(place->address, c.address);
    EXPECT_EQ(place->mac, *c.mac);
}

// Differs from kBox, so a place that merely repeated the address the box was reached at would
// fail.
const Ipv4 kGiven{{10, 77, 1, 60}};
const Answer kDhcpOff = FakeBoxes::reply({0x00, 0x00});
const Answer kDhcpOn = FakeBoxes::reply({0x00, 0x01});
const Answer kAddress = FakeBoxes::reply({0x00, 10, 77, 1, 60, 255, 255, 255, 0, 10, 77, 1, 1});
// An answer without a value gives no place, just as silence does, but the failure text tells the
// two apart.
const Answer kValueless = FakeBoxes::noPayload();
const std::string kUnknownPlace = ", so where it restarts is unknown";
const std::string kUnfound = ", by which it is found after the restart";
const Answer kMacRead = macAnswer(kMac);

// A box given by address that keeps its settings is asked for DHCP, then for its address if DHCP
// is off, then for its MAC. Given by MAC, it skips the last reading. Without kept settings only
// the MAC reading remains, and with the MAC already given nothing is read, so an empty script
// succeeds there.
INSTANTIATE_TEST_SUITE_P(
    Box, RestartPlace,
    testing::Values(
        // The MAC is read too: it tells the box from another one at its address later.
        PlaceCase{
            "DhcpOffKeepsTheAddress", kBox, true, {kDhcpOff, kAddress, kMacRead}, kGiven, kMac, ""},
        PlaceCase{
            "DhcpOnIsFoundByTheMacRead", kBox, true, {kDhcpOn, kMacRead}, std::nullopt, kMac, ""},
        PlaceCase{"ByMacKeepsTheAddress", kMac, true, {kDhcpOff, kAddress}, kGiven, kMac, ""},
        PlaceCase{"FactoryResetByMacReadsNothing", kMac, false, {}, std::nullopt, kMac, ""},
        PlaceCase{"SilentDhcpReading",
                  kBox,
                  true,
                  {},
                  std::nullopt,
                  std::nullopt,
                  "the box did not answer the DHCP reading" + kUnknownPlace},
        PlaceCase{"DhcpReadingWithoutValue",
                  kBox,
                  true,
                  {kValueless},
                  std::nullopt,
                  std::nullopt,
                  "the box answered the DHCP reading without a value" + kUnknownPlace},
        PlaceCase{"AddressReadingWithoutValue",
                  kMac,
                  true,
                  {kDhcpOff, kValueless},
                  std::nullopt,
                  std::nullopt,
                  "the box answered the address reading without a value" + kUnknownPlace},
        PlaceCase{"MacReadingWithoutValue",
                  kBox,
                  false,
                  {kValueless},
                  std::nullopt,
                  std::nullopt,
                  "the box answered the MAC reading without a value" + kUnfound}),
    [](const testing::TestParamInfo<PlaceCase>& param) { return std::string(param.param.name); });

// Registers a box of kind with mac's last byte and address's last byte.
DeviceInfo record(BoxKind kind, uint8_t macByte, uint8_t ipByte) {
    // Only builds the record; adding it to a registry is left to the caller. The zeroed struct
    // matters because the name is copied without a terminator and the bytes after it must be zero.
    DeviceInfo info{};
    std::memcpy(info.name, "Box", 3);
    info.deviceType = kind == BoxKind::Tx ? 1 : 0;
    const uint8_t ip[4] = {10, 77, 1, ipByte};
    std::memcpy(info.ipAddress, ip, 4);
    const uint8_t mac[6] = {0x02, 0x4F, 0, 0, 0, macByte};
    std::memcpy(info.macAddress, mac, 6);
    return info;
}

// A move must change one record in place: the moved box keeps its position in the snapshot, and
// its Rx neighbour and the Tx box keep their addresses.
TEST(BoxReturn, MovedBoxIsRecordedAtItsNewAddress) {
    Logger log(false);
    DeviceRegistry registry(log);
    registry.add(record(BoxKind::Tx, 1, 1));
    registry.add(record(BoxKind::Rx, 2, 2));
    registry.add(record(BoxKind::Rx, 3, 3));
    // Building the same record again gives the same MAC as the one registered as the second Rx
    // box.
    const Mac moved = macOf(record(BoxKind::Rx, 3, 3));
    const Ipv4 to{{10, 77, 5, 5}};

    ASSERT_TRUE(moveRegisteredBox(registry, moved, to));
    EXPECT_EQ(registry.addressOf(moved), std::optional<Ipv4>(to));
    const std::vector<DeviceInfo> rx = registry.snapshot(BoxKind::Rx);
    ASSERT_EQ(rx.size(), size_t(2));
    EXPECT_EQ(addressOf(rx[0]), (Ipv4{{10, 77, 1, 2}}));
    EXPECT_EQ(addressOf(rx[1]), to);
    EXPECT_EQ(addressOf(registry.snapshot(BoxKind::Tx)[0]), (Ipv4{{10, 77, 1, 1}}));

    // A MAC that was never registered makes the move fail and must not create a record, so the Rx
    // count stays at 2.
    const Mac unknown{{0x02, 0x4F, 0, 0, 0, 9}};
    EXPECT_FALSE(moveRegisteredBox(registry, unknown, to));
    EXPECT_FALSE(registry.addressOf(unknown).has_value());
    EXPECT_EQ(registry.count(BoxKind::Rx), size_t(2));
}

}  // namespace
}  // namespace orbel
