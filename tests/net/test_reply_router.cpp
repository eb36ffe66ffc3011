// How replies find their exchange: by the box they come from and the code they carry, each
// datagram on its own, one exchange per box, a bounded number in all; answers still due to an
// exchange that has ended are never credited to a later one.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "diag_capture.h"
#include "log/logger.h"
#include "net/reply_router.h"
#include "protocol/frame.h"

namespace orbel {
namespace {

using Clock = std::chrono::steady_clock;

const Ipv4 kBoxA{{10, 77, 1, 1}};
const Ipv4 kBoxB{{10, 77, 1, 2}};
const Ipv4 kBoxC{{10, 77, 1, 3}};

// A box's answer: its envelope (address, port 9001) and one frame.
std::vector<uint8_t> envelope(const Ipv4& box) {
    std::vector<uint8_t> packet;
    for (const char c : std::string("IPTV_CMD")) packet.push_back(static_cast<uint8_t>(c));
    for (const uint8_t o : box.octets) packet.push_back(o);
    packet.push_back(0x23);
    packet.push_back(0x29);
    return packet;
}

std::vector<uint8_t> answer(const Ipv4& box, int32_t code, std::vector<uint8_t> payload) {
    std::vector<uint8_t> packet = envelope(box);
    for (const uint8_t b : encodeFrame(Message{code, payload})) packet.push_back(b);
    return packet;
}

// Whatever has come in by now decides; nothing more is awaited.
bool judgedNow(ReplyRouter::Slot& slot) { return slot.waitUntil(Clock::now()); }

// Polls for a condition, with a generous bound.
bool eventually(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Far enough away that only an answer, never the time, can end a wait in these tests.
Clock::time_point later() { return Clock::now() + std::chrono::minutes(5); }

// Opens an exchange on its own thread, so a test can see whether it is held back.
class Opener {
public:
    Opener(ReplyRouter& router, const Ipv4& box, Channel channel, int32_t code)
        : m_thread([&router, box, channel, code, this] {
              m_slot = router.open(box, channel, code);
              m_done = true;
          }) {}
    ~Opener() {
        if (m_thread.joinable()) m_thread.join();
    }
    bool done() const { return m_done; }
    // The opened exchange, once open() has returned; null when interrupted.
    ReplyRouter::Slot* slot() {
        if (m_thread.joinable()) m_thread.join();
        return m_slot.get();
    }

private:
    std::unique_ptr<ReplyRouter::Slot> m_slot;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

class Router : public ::testing::Test {
protected:
    Logger m_log{false};
    ReplyRouter m_router{m_log, 4};
};

// The boxes a console knows: their own addresses, and where they were seen answering from.
class Book : public AddressBook {
public:
    void hold(const Ipv4& address, const Mac& mac) { m_at[address.octets] = mac; }
    std::optional<Mac> macAt(const Ipv4& address) const override {
        const auto it = m_at.find(address.octets);
        if (it == m_at.end()) return std::nullopt;
        return it->second;
    }
    void answeredFrom(const Mac& mac, const Ipv4& address) override { hold(address, mac); }

private:
    std::map<std::array<uint8_t, 4>, Mac> m_at;
};

const Mac kMacA{{0x02, 0x4F, 10, 77, 1, 1}};
const Mac kMacB{{0x02, 0x4F, 10, 77, 1, 2}};
const Ipv4 kUnknown{{10, 77, 9, 9}};

// A discovery record naming a box's address and MAC.
std::vector<uint8_t> recordOf(const Ipv4& box, const Mac& mac) {
    std::vector<uint8_t> record(51, 0);
    std::copy(box.octets.begin(), box.octets.end(), record.begin() + 32);
    std::copy(mac.bytes.begin(), mac.bytes.end(), record.begin() + 44);
    return record;
}

// Routers whose boxes A and B are known, as after a scan, and that record whom they ask.
class ByMacRouter : public Router {
protected:
    ByMacRouter() {
        m_book.hold(kBoxA, kMacA);
        m_book.hold(kBoxB, kMacB);
        m_router.setAddressBook(&m_book);
        m_router.setAsker([this](const Ipv4& address) { m_asked.push_back(address); });
    }
    ~ByMacRouter() override { m_router.setAddressBook(nullptr); }
    std::unique_ptr<ReplyRouter::Slot> openByMac(const Ipv4& box, const Mac& mac, int32_t code) {
        auto slot = m_router.open(box, Channel::Udp, code, mac);
        slot->sent(later());
        return slot;
    }

    Book m_book;
    std::vector<Ipv4> m_asked;
};

TEST_F(Router, AReplyIsCreditedOnlyToTheExchangeWithItsSender) {
    const auto b = m_router.open(kBoxB, Channel::Udp, 89);
    ASSERT_NE(b, nullptr);
    DiagCapture diag(m_log);
    // Box A's late acknowledgement carries the code B waits for.
    m_router.takeDatagram(kBoxA, answer(kBoxA, 89, {0, 0, 4}));
    EXPECT_FALSE(judgedNow(*b));
    EXPECT_TRUE(diag.contains("from 10.77.1.1 dropped")) << diag.text();
    m_router.takeDatagram(kBoxB, answer(kBoxB, 89, {0, 0, 7}));
    ASSERT_TRUE(judgedNow(*b));
    const Reply reply = b->takeReply();
    EXPECT_EQ(reply.code, 89);
    EXPECT_EQ(reply.payload, (std::vector<uint8_t>{0, 0, 7}));
}

TEST_F(Router, OnlyTheExpectedCodeOrABadHeaderFromTheBoxEndsItsExchange) {
    struct Row {
        const char* what;
        std::vector<uint8_t> datagram;
        bool ends;
    };
    std::vector<uint8_t> badHeader = answer(kBoxA, 83, {0});
    badHeader[14 + 5] ^= 0xFF;
    std::vector<uint8_t> badPayload = answer(kBoxA, 83, {0, 1});
    badPayload.back() ^= 0xFF;
    const std::vector<Row> rows = {
        {"another code", answer(kBoxA, 41, {0}), false},
        {"a payload with a bad sum", badPayload, false},
        {"no envelope", encodeFrame(Message{83, std::vector<uint8_t>{0}}), false},
        {"bad header sum", badHeader, true},
        {"the expected code", answer(kBoxA, 83, {0}), true},
    };
    for (const Row& row : rows) {
        const auto slot = m_router.open(kBoxA, Channel::Udp, 83);
        ASSERT_NE(slot, nullptr);
        m_router.takeDatagram(kBoxA, row.datagram);
        EXPECT_EQ(judgedNow(*slot), row.ends) << row.what;
    }
}

TEST_F(Router, EachDatagramIsParsedOnItsOwn) {
    const auto slot = m_router.open(kBoxA, Channel::Udp, 83);
    // 16 bytes whose header claims 65535 payload bytes: they must not swallow what follows.
    std::vector<uint8_t> claim = envelope(kBoxA);
    const std::vector<uint8_t> header = {0x00, 0x53, 0xFF, 0xFF};
    claim.push_back(0x74);
    for (const uint8_t b : header) claim.push_back(b);
    claim.push_back(checksum(header));
    m_router.takeDatagram(kBoxA, claim);
    EXPECT_FALSE(judgedNow(*slot));
    // A datagram that ends halfway through a frame, then a whole one.
    const std::vector<uint8_t> whole = answer(kBoxA, 83, {0});
    m_router.takeDatagram(kBoxA, std::vector<uint8_t>(whole.begin(), whole.end() - 2));
    EXPECT_FALSE(judgedNow(*slot));
    m_router.takeDatagram(kBoxA, whole);
    EXPECT_TRUE(judgedNow(*slot));
}

TEST_F(Router, ADirectFormReplyMayComeInTwoConnectionsOfItsBox) {
    const auto slot = m_router.open(kBoxA, Channel::Tcp, 20);
    EXPECT_TRUE(m_router.awaitsConnectionFrom(kBoxA));
    EXPECT_FALSE(m_router.awaitsConnectionFrom(kBoxB));
    const std::vector<uint8_t> whole = answer(kBoxA, 20, {0, 0, 5});
    const size_t half = whole.size() - 3;  // the marker and header in the first connection
    // The same bytes over UDP, or from another box, are not this exchange's.
    m_router.takeDatagram(kBoxA, whole);
    m_router.takeConnectionData(kBoxB, whole);
    EXPECT_FALSE(judgedNow(*slot));
    m_router.takeConnectionData(kBoxA, std::span<const uint8_t>(whole).first(half));
    EXPECT_FALSE(judgedNow(*slot));
    m_router.takeConnectionData(kBoxA, std::span<const uint8_t>(whole).subspan(half));
    ASSERT_TRUE(judgedNow(*slot));
    EXPECT_EQ(slot->takeReply().payload, (std::vector<uint8_t>{0, 0, 5}));
}

TEST_F(Router, OneExchangePerBoxAndAtMostTheWindowInAll) {
    auto a = m_router.open(kBoxA, Channel::Udp, 83);
    std::atomic<bool> secondOpen{false};
    std::thread second([&] {
        const auto again = m_router.open(kBoxA, Channel::Tcp, 20);
        secondOpen = again != nullptr;
    });
    // Other boxes open at once while A's exchange is open, up to the window of 4.
    std::vector<std::unique_ptr<ReplyRouter::Slot>> others;
    for (const Ipv4& box : {kBoxB, kBoxC, Ipv4{{10, 77, 1, 4}}}) {
        others.push_back(m_router.open(box, Channel::Udp, 83));
        ASSERT_NE(others.back(), nullptr);
    }
    EXPECT_FALSE(secondOpen);
    others.pop_back();  // room in the window, but A is still busy
    EXPECT_FALSE(secondOpen);
    a.reset();
    second.join();
    EXPECT_TRUE(secondOpen);
}

TEST_F(Router, AnInterruptEndsWaitsAndOpensNothingUntilLifted) {
    const auto a = m_router.open(kBoxA, Channel::Udp, 83);
    std::atomic<bool> waited{false};
    std::thread waiter([&] { waited = !a->waitUntil(Clock::now() + std::chrono::hours(1)); });
    m_router.setInterrupted(true);
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(m_router.open(kBoxB, Channel::Udp, 83), nullptr);
    m_router.setInterrupted(false);
    EXPECT_NE(m_router.open(kBoxB, Channel::Udp, 83), nullptr);
}

TEST_F(Router, DiscoveryRepliesGoToEveryListenerWhileItListens) {
    std::vector<Ipv4> scan;
    std::vector<Ipv4> lookup;
    const int scanning = m_router.addDiscoveryListener(
        [&](const Ipv4& from, const Reply&) { scan.push_back(from); });
    m_router.takeDatagram(kBoxA, answer(kBoxA, kDiscoverReplyCode, std::vector<uint8_t>(51, 1)));
    // A box looked up by its MAC meanwhile hears the same answers; the scan keeps hearing them.
    const int looking = m_router.addDiscoveryListener(
        [&](const Ipv4& from, const Reply&) { lookup.push_back(from); });
    m_router.takeDatagram(kBoxB, answer(kBoxB, kDiscoverReplyCode, std::vector<uint8_t>(51, 1)));
    m_router.takeDatagram(kBoxB, answer(kBoxB, 89, {0}));
    m_router.removeDiscoveryListener(looking);
    m_router.takeDatagram(kBoxC, answer(kBoxC, kDiscoverReplyCode, std::vector<uint8_t>(51, 1)));
    m_router.removeDiscoveryListener(scanning);
    m_router.takeDatagram(kBoxA, answer(kBoxA, kDiscoverReplyCode, std::vector<uint8_t>(51, 1)));
    EXPECT_EQ(scan, (std::vector<Ipv4>{kBoxA, kBoxB, kBoxC}));
    EXPECT_EQ(lookup, std::vector<Ipv4>{kBoxB});
}

TEST_F(Router, AnswersStillDueAreDroppedBeforeTheNextExchangeWithThatCodeOpens) {
    DiagCapture diag(m_log);
    {
        const auto first = m_router.open(kBoxA, Channel::Udp, 81);
        for (int i = 0; i < 3; ++i) first->sent(later());
        m_router.takeDatagram(kBoxA, answer(kBoxA, 81, {1}));
        ASSERT_TRUE(judgedNow(*first));
    }
    // Two sends are unanswered: the next request with code 81 waits for their answers.
    Opener next(m_router, kBoxA, Channel::Udp, 81);
    m_router.takeDatagram(kBoxA, answer(kBoxA, 81, {2}));
    EXPECT_FALSE(next.done());
    m_router.takeDatagram(kBoxA, answer(kBoxA, 81, {3}));
    ASSERT_TRUE(eventually([&] { return next.done(); }));
    ReplyRouter::Slot* slot = next.slot();
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(judgedNow(*slot)) << "a stray answer was credited to the next exchange";
    EXPECT_TRUE(diag.contains("a late answer to an earlier send")) << diag.text();
    slot->sent(later());
    m_router.takeDatagram(kBoxA, answer(kBoxA, 81, {4}));
    ASSERT_TRUE(judgedNow(*slot));
    EXPECT_EQ(slot->takeReply().payload, (std::vector<uint8_t>{4}));
}

TEST_F(Router, OtherCodesAndOtherBoxesDoNotWaitForAnswersStillDue) {
    {
        const auto first = m_router.open(kBoxA, Channel::Udp, 85);
        first->sent(later());
        first->sent(later());
        m_router.takeDatagram(kBoxA, answer(kBoxA, 85, {0}));
    }
    const auto otherCode = m_router.open(kBoxA, Channel::Udp, 81);
    otherCode->sent(later());
    // The stray arrives while the box's next exchange (another code) is open: not its answer,
    // and no longer due.
    m_router.takeDatagram(kBoxA, answer(kBoxA, 85, {0}));
    EXPECT_FALSE(judgedNow(*otherCode));
    const auto otherBox = m_router.open(kBoxB, Channel::Udp, 85);
    EXPECT_NE(otherBox, nullptr);
    otherCode->sent(later());
    m_router.takeDatagram(kBoxA, answer(kBoxA, 81, {0}));
    EXPECT_TRUE(judgedNow(*otherCode));
}

TEST_F(Router, AnswersStillDueAreAwaitedOnlyUntilTheLastSendsReplyWaitHasPassed) {
    {
        const auto first = m_router.open(kBoxA, Channel::Udp, 83);
        first->sent(Clock::now() + std::chrono::milliseconds(300));
        first->sent(Clock::now() + std::chrono::milliseconds(300));
        m_router.takeDatagram(kBoxA, answer(kBoxA, 83, {0}));
    }
    // Nothing more comes: the next exchange opens once the time has passed.
    Opener next(m_router, kBoxA, Channel::Udp, 83);
    ASSERT_TRUE(eventually([&] { return next.done(); }));
    EXPECT_NE(next.slot(), nullptr);
}

TEST_F(Router, AnExchangeThatEndedUnansweredLeavesNothingDue) {
    {
        const auto silent = m_router.open(kBoxA, Channel::Udp, 83);
        silent->sent(Clock::now());
        EXPECT_FALSE(silent->waitUntil(Clock::now()));
    }
    EXPECT_NE(m_router.open(kBoxA, Channel::Udp, 83), nullptr);
}

TEST_F(Router, AnInterruptEndsTheWaitForAnswersStillDue) {
    {
        const auto first = m_router.open(kBoxA, Channel::Udp, 83);
        first->sent(later());
        first->sent(later());
        m_router.takeDatagram(kBoxA, answer(kBoxA, 83, {0}));
    }
    Opener next(m_router, kBoxA, Channel::Udp, 83);
    m_router.setInterrupted(true);
    ASSERT_TRUE(eventually([&] { return next.done(); }));
    EXPECT_EQ(next.slot(), nullptr);
}

TEST_F(Router, EveryAnswerOfAnExchangeIsKeptInOrderUpToOnePerSend) {
    const auto slot = m_router.open(kBoxA, Channel::Tcp, 38);
    slot->sent(later());
    slot->sent(later());
    m_router.takeConnectionData(kBoxA, answer(kBoxA, 38, {0}));
    ASSERT_TRUE(judgedNow(*slot));
    EXPECT_FALSE(slot->waitForEveryAnswer(Clock::now()));
    m_router.takeConnectionData(kBoxA, answer(kBoxA, 38, {243}));
    EXPECT_TRUE(slot->waitForEveryAnswer(Clock::now()));
    m_router.takeConnectionData(kBoxA, answer(kBoxA, 38, {7}));
    EXPECT_EQ(slot->takeReply().payload, (std::vector<uint8_t>{0}));
    const std::vector<Reply> more = slot->takeLaterAnswers();
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].payload, (std::vector<uint8_t>{243}));
}

TEST_F(Router, ADirectFormAnswerStillDueIsTakenFromItsConnectionAndDropped) {
    {
        const auto chunk = m_router.open(kBoxA, Channel::Tcp, 38);
        chunk->sent(later());
        chunk->sent(later());
        m_router.takeConnectionData(kBoxA, answer(kBoxA, 38, {0}));
    }
    EXPECT_TRUE(m_router.awaitsConnectionFrom(kBoxA));
    Opener next(m_router, kBoxA, Channel::Tcp, 38);
    m_router.takeConnectionData(kBoxA, answer(kBoxA, 38, {0}));
    ASSERT_TRUE(eventually([&] { return next.done(); }));
    ReplyRouter::Slot* slot = next.slot();
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(judgedNow(*slot));
}

}  // namespace
}  // namespace orbel

namespace orbel {
namespace {

// A box may answer a by-MAC request from another address than its record names: the answer is
// still its own, wherever it comes from, and never another box's.
TEST_F(ByMacRouter, AnAnswerFromAnotherAddressOfItsBoxIsItsOwn) {
    m_book.hold(kUnknown, kMacB);  // B was seen answering from there
    const auto a = openByMac(kBoxA, kMacA, 81);
    const auto b = openByMac(kBoxB, kMacB, 81);
    m_router.takeDatagram(kUnknown, answer(kUnknown, 81, {0}));
    EXPECT_FALSE(judgedNow(*a));
    EXPECT_TRUE(judgedNow(*b));
    EXPECT_TRUE(m_asked.empty());
}

TEST_F(ByMacRouter, AnAnswerFromAnAddressAnotherKnownBoxHoldsIsThatBoxs) {
    const auto a = openByMac(kBoxA, kMacA, 81);
    // B has no exchange open: its answer is dropped, not credited to A.
    m_router.takeDatagram(kBoxB, answer(kBoxB, 81, {0}));
    EXPECT_FALSE(judgedNow(*a));
    EXPECT_TRUE(m_asked.empty());
}

TEST_F(ByMacRouter, FromAnUnknownAddressItGoesToTheOnlyExchangeAwaitingItsCode) {
    const auto a = openByMac(kBoxA, kMacA, 81);
    const auto direct = m_router.open(kBoxC, Channel::Tcp, 81);
    m_router.takeDatagram(kUnknown, answer(kUnknown, 83, {0}));  // nobody awaits 83
    EXPECT_FALSE(judgedNow(*a));
    m_router.takeDatagram(kUnknown, answer(kUnknown, 81, {0, 5}));
    ASSERT_TRUE(judgedNow(*a));
    EXPECT_EQ(a->takeReply().payload, (std::vector<uint8_t>{0, 5}));
    EXPECT_FALSE(judgedNow(*direct));
    // The address is A's from now on.
    EXPECT_EQ(m_book.macAt(kUnknown), kMacA);
    EXPECT_TRUE(m_asked.empty());
}

// Two exchanges await the code: the address is asked who it is, and the answer goes to the box
// its discovery record names; the other box is credited nothing.
TEST_F(ByMacRouter, WhenTwoMayAwaitItTheAddressIsAskedFirst) {
    const auto a = openByMac(kBoxA, kMacA, 81);
    const auto b = openByMac(kBoxB, kMacB, 81);
    m_router.takeDatagram(kUnknown, answer(kUnknown, 81, {0}));
    m_router.takeDatagram(kUnknown, answer(kUnknown, 81, {0}));  // asked once, not per answer
    EXPECT_FALSE(judgedNow(*a));
    EXPECT_FALSE(judgedNow(*b));
    EXPECT_EQ(m_asked, std::vector<Ipv4>{kUnknown});
    m_router.takeDatagram(kUnknown, answer(kUnknown, kDiscoverReplyCode, recordOf(kBoxB, kMacB)));
    EXPECT_FALSE(judgedNow(*a));
    EXPECT_TRUE(judgedNow(*b));
    EXPECT_EQ(m_book.macAt(kUnknown), kMacB);
}

// A silent box's exchange has ended, but its answer may still come: an answer from an unknown
// address is then not simply the next exchange's.
TEST_F(ByMacRouter, AnAnswerASilentBoxMayStillOweIsNotTakenForAnotherBoxs) {
    openByMac(kBoxA, kMacA, 81).reset();
    const auto b = openByMac(kBoxB, kMacB, 81);
    m_router.takeDatagram(kUnknown, answer(kUnknown, 81, {0}));
    EXPECT_FALSE(judgedNow(*b));
    EXPECT_EQ(m_asked, std::vector<Ipv4>{kUnknown});
    // The address names A: the answer was A's, late.
    m_router.takeDatagram(kUnknown, answer(kUnknown, kDiscoverReplyCode, recordOf(kBoxA, kMacA)));
    EXPECT_FALSE(judgedNow(*b));
    EXPECT_EQ(m_book.macAt(kUnknown), kMacA);
}

// Discovery replies are nobody's command answer: a scan hears a box also while an exchange with
// it is open.
TEST_F(ByMacRouter, DiscoveryRepliesReachTheScanWhileAnExchangeWithTheirBoxIsOpen) {
    const auto a = openByMac(kBoxA, kMacA, 81);
    std::vector<Ipv4> heard;
    const int scanning = m_router.addDiscoveryListener(
        [&](const Ipv4& from, const Reply&) { heard.push_back(from); });
    m_router.takeDatagram(kBoxA, answer(kBoxA, kDiscoverReplyCode, recordOf(kBoxA, kMacA)));
    m_router.removeDiscoveryListener(scanning);
    EXPECT_EQ(heard, std::vector<Ipv4>{kBoxA});
    EXPECT_FALSE(judgedNow(*a));
}

}  // namespace
}  // namespace orbel
