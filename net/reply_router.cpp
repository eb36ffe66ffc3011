/*
 * Matches incoming reply frames to the exchanges that sent the requests. An exchange begins with
 * open(), counts its requests through sent() and waits on its slot; destroying the slot closes it
 * and turns missing answers into strays and, for a by-MAC exchange, also into a longer-lived
 * unanswered entry. Apart from discovery replies, a frame is tried against the strays first, then
 * against the exchange open with the sender's address, and a datagram that fits neither is
 * attributed by MAC. m_mutex guards the exchange state, while the listeners have a lock of their
 * own so that they run without it.
 */
#include "net/reply_router.h"

#include <algorithm>
#include <iterator>

#include "log/logger.h"
#include "protocol/device_record.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// How long after its reply wait an unanswered broadcast-form exchange's answer may still be
// about: well past the wait a box should keep, so a slow box's answer is not credited to
// another box's exchange that opened meanwhile.
constexpr auto kUnansweredHorizon = std::chrono::seconds(5);
// How long an answer waits for its address to name its box, and how often one address is asked.
constexpr auto kHoldTime = std::chrono::milliseconds(1000);
// Answers held at once: a flood from unknown addresses is dropped beyond this.
constexpr size_t kMostHeld = 256;

uint32_t keyOf(const Ipv4& ip) {
    const auto& o = ip.octets;
    return (uint32_t{o[0]} << 24) | (uint32_t{o[1]} << 16) | (uint32_t{o[2]} << 8) | o[3];
}

}  // namespace

ReplyRouter::ReplyRouter(Logger& log, int window) : m_log(log), m_window(window) {}

// The router keeps a plain pointer, so the book must outlive its use here. Its methods are called
// with m_mutex held and must not call back into the router.
void ReplyRouter::setAddressBook(AddressBook* book) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_book = book;
}

void ReplyRouter::setAsker(Asker ask) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ask = std::move(ask);
}

// Returns only once three conditions hold under one hold of the lock: no stray with this address,
// channel and code, no open exchange with the address, and room in the window. A stray with
// another code does not block, since the code alone tells the answers apart.
std::unique_ptr<ReplyRouter::Slot> ReplyRouter::open(const Ipv4& box, Channel channel,
                                                     int32_t expectedCode, std::optional<Mac> mac) {
    const uint32_t key = keyOf(box);
    std::unique_lock<std::mutex> lock(m_mutex);
    bool told = false;
    // Waiting releases the lock, so each turn looks at the interruption, the strays and the window
    // afresh.
    for (;;) {
        if (m_interrupted) return nullptr;
        pruneStrays(Clock::now());
        const Stray* stray = strayFor(key, channel, expectedCode);
        if (stray == nullptr && m_open.count(key) == 0 &&
            static_cast<int>(m_open.size()) < m_window) {
            break;
        }
        // Only another exchange stands in the way here, and no time is known for its end: close()
        // or setInterrupted() has to wake this wait.
        if (stray == nullptr) {
            m_changed.wait(lock);
            continue;
        }
        if (!told) {
            const auto& o = box.octets;
            m_log.debug("Exchange with %d.%d.%d.%d for code %d waits for %d late answers\n", o[0],
                        o[1], o[2], o[3], expectedCode, stray->count);
            told = true;
        }
        // A stray lapses by itself, with nobody to signal it, so this wait needs an end time; an
        // earlier wake-up comes when its last answer arrives.
        m_changed.wait_until(lock, stray->until);
    }
    // close() erases entries, so this creates a new one with no sends, no answers and an empty
    // parser.
    Awaiting& entry = m_open[key];
    entry.channel = channel;
    entry.expectedCode = expectedCode;
    entry.mac = mac;
    return std::unique_ptr<Slot>(new Slot(*this, key));
}

// Runs when the slot is destroyed. With three sends and one answer, two are unanswered: they
// become a stray of count 2 if the last reply wait is still running, and a by-MAC exchange also
// leaves an unanswered entry that lasts kUnansweredHorizon longer.
void ReplyRouter::close(uint32_t key) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_open.find(key);
        const Awaiting& entry = it->second;
        const int unanswered = entry.sends - static_cast<int>(entry.answers.size());
        if (unanswered > 0 && entry.answersDue > Clock::now()) {
            m_strays.push_back(
                {key, entry.channel, entry.expectedCode, unanswered, entry.answersDue, entry.mac});
        }
        if (unanswered > 0 && entry.mac) {
            m_unanswered.push_back(
                {*entry.mac, entry.expectedCode, entry.answersDue + kUnansweredHorizon});
        }
        m_open.erase(it);
    }
    // Wakes every waiter, because those in open() wait for different boxes and a single wake-up
    // could reach one that still cannot go on.
    m_changed.notify_all();
}

void ReplyRouter::pruneStrays(Clock::time_point now) {
    // Each stray is tested against its own key and channel, which leaves just its count and its
    // time to decide.
    std::erase_if(m_strays, [now](const Stray& s) { return !s.awaited(s.key, s.channel, now); });
}

const ReplyRouter::Stray* ReplyRouter::strayFor(uint32_t key, Channel channel, int32_t code) const {
    const auto now = Clock::now();
    for (const Stray& s : m_strays) {
        if (s.code == code && s.awaited(key, channel, now)) return &s;
    }
    return nullptr;
}

// Uses up one expected late answer. Broken frames are refused because their code cannot be relied
// on. On true the caller must notify m_changed, since open() may be waiting for this stray to go.
bool ReplyRouter::takeStray(uint32_t key, Channel channel, const Ipv4& from, const Reply& frame) {
    if (frame.status != ReplyStatus::Ok) return false;
    const Stray* found = strayFor(key, channel, frame.code);
    if (found == nullptr) return false;
    // strayFor() gives a const pointer; its position in the vector yields the element that can be
    // changed.
    Stray& stray = m_strays[static_cast<size_t>(found - m_strays.data())];
    --stray.count;
    dropped(from, frame, "a late answer to an earlier send of an exchange that has ended");
    pruneStrays(Clock::now());
    return true;
}

ReplyRouter::Slot::~Slot() { m_router.close(m_key); }

// Reply waits may end out of order: after sends due at 400 ms and then 300 ms, answersDue stays at
// 400 ms, so a later but shorter wait does not cut off the earlier send.
void ReplyRouter::Slot::sent(Clock::time_point answerBy) {
    std::lock_guard<std::mutex> lock(m_router.m_mutex);
    Awaiting& entry = m_router.m_open.at(m_key);
    ++entry.sends;
    entry.answersDue = std::max(entry.answersDue, answerBy);
}

bool ReplyRouter::Slot::waitUntil(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_router.m_mutex);
    // The reference stays good while the lock is released: an unordered_map does not move its
    // elements when others come or go, and this entry is erased only by its own slot's close().
    const Awaiting& entry = m_router.m_open.at(m_key);
    entry.answered->wait_until(lock, deadline,
                               [&] { return !entry.answers.empty() || m_router.m_interrupted; });
    return !entry.answers.empty();
}

// An exchange with no sends recorded is satisfied at once, as zero answers are enough for zero
// sends.
bool ReplyRouter::Slot::waitForEveryAnswer(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_router.m_mutex);
    const Awaiting& entry = m_router.m_open.at(m_key);
    const auto every = [&] { return static_cast<int>(entry.answers.size()) >= entry.sends; };
    entry.answered->wait_until(lock, deadline, [&] { return every() || m_router.m_interrupted; });
    return every();
}

// Moves the first answer out but leaves its element in the vector, because close() still counts
// the elements to learn how many sends went unanswered. Call it once; with no answer it gives a
// default Reply.
Reply ReplyRouter::Slot::takeReply() {
    std::lock_guard<std::mutex> lock(m_router.m_mutex);
    std::vector<Reply>& answers = m_router.m_open.at(m_key).answers;
    return answers.empty() ? Reply{} : std::move(answers.front());
}

std::vector<Reply> ReplyRouter::Slot::takeLaterAnswers() {
    std::lock_guard<std::mutex> lock(m_router.m_mutex);
    std::vector<Reply>& answers = m_router.m_open.at(m_key).answers;
    if (answers.size() <= 1) return {};
    return std::vector<Reply>(std::make_move_iterator(answers.begin() + 1),
                              std::make_move_iterator(answers.end()));
}

// Accepts at most one answer per send: with two sends, a third frame is dropped. The code is
// compared only for an intact frame, so an intact frame with another code is refused while one
// with a bad header sum is taken.
bool ReplyRouter::judge(Awaiting& entry, const Ipv4& from, const Reply& frame) {
    // The first answer is let in even at zero sends, since it can arrive before the sender has
    // called sent().
    if (!entry.answers.empty() && static_cast<int>(entry.answers.size()) >= entry.sends) {
        dropped(from, frame, "every send of its exchange already has its answer");
        return false;
    }
    // A bad header hides the code; coming from the box itself it still ends the exchange.
    const bool whole = frame.status == ReplyStatus::Ok && frame.code == entry.expectedCode;
    if (!whole && frame.status != ReplyStatus::BadHeaderSum) {
        dropped(from, frame, "not the expected code or a broken frame");
        return false;
    }
    entry.answers.push_back(frame);
    return true;
}

// Only writes the log line and touches no router state, so it needs no lock; the caller is the one
// that leaves the frame unused.
void ReplyRouter::dropped(const Ipv4& from, const Reply& frame, const char* why) {
    const auto& f = from.octets;
    m_log.debug("Reply code %d (status %d) from %d.%d.%d.%d dropped: %s\n", frame.code,
                static_cast<int>(frame.status), f[0], f[1], f[2], f[3], why);
}

void ReplyRouter::takeDatagram(const Ipv4& from, std::span<const uint8_t> bytes) {
    ReplyParser parser;
    Reply frame;
    if (!parser.feed(bytes, 0, frame)) {
        const auto& f = from.octets;
        m_log.debug("Datagram of %zu bytes from %d.%d.%d.%d holds no whole frame: dropped\n",
                    bytes.size(), f[0], f[1], f[2], f[3]);
        return;
    }
    // No exchange awaits a discovery reply: it goes to the listeners, whoever else talks with
    // its box meanwhile.
    if (frame.status == ReplyStatus::Ok && frame.code == kDiscoverReplyCode) {
        {
            // Held answers are settled before the listeners run, and the lock is released in
            // between, so a listener may call router methods that take m_mutex, such as wake().
            std::lock_guard<std::mutex> lock(m_mutex);
            settleHeld(from, frame);
        }
        // Stays locked during the calls, which is what makes removeDiscoveryListener() wait for
        // them. A listener must therefore not add or remove listeners itself.
        std::lock_guard<std::mutex> lock(m_listenerLock);
        if (!m_listeners.empty()) {
            for (const auto& [id, listener] : m_listeners) listener(from, frame);
            return;
        }
        dropped(from, frame, "no scan or search is listening");
        return;
    }
    std::optional<Ipv4> ask;
    Asker asker;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Strays come before the open exchange: open() admits none with this address, channel and
        // code while a stray lasts, so the frame cannot be the newer exchange's answer.
        if (takeStray(keyOf(from), Channel::Udp, from, frame)) {
            m_changed.notify_all();
            return;
        }
        const auto it = m_open.find(keyOf(from));
        if (it != m_open.end() && it->second.channel == Channel::Udp) {
            if (judge(it->second, from, frame)) it->second.answered->notify_all();
            return;
        }
        attribute(from, frame, ask);
        // Copied under the lock, because the call below happens after it is released and
        // setAsker() could replace the member meanwhile.
        if (ask) asker = m_ask;
    }
    if (ask && asker) asker(*ask);
}

// Searches by MAC, as m_open is keyed by address. An exchange opened without a MAC does not match,
// because an empty optional differs from any value.
ReplyRouter::Awaiting* ReplyRouter::openWith(const Mac& mac, Channel channel) {
    for (auto& [key, entry] : m_open) {
        if (entry.channel == channel && entry.mac == mac) return &entry;
    }
    return nullptr;
}

// Tries the surest evidence first: the address book's owner of the address, then a sole candidate
// by code, and finally holding the frame while the address is asked. When the book names an owner,
// the frame is credited to that box or dropped, and no other exchange is considered.
void ReplyRouter::attribute(const Ipv4& from, const Reply& frame, std::optional<Ipv4>& ask) {
    const auto now = Clock::now();
    pruneAttribution(now);
    const std::optional<Mac> owner = m_book != nullptr ? m_book->macAt(from) : std::nullopt;
    if (owner) {
        // A known box's answer from another of its addresses.
        if (Awaiting* entry = openWith(*owner, Channel::Udp)) {
            if (judge(*entry, from, frame)) entry->answered->notify_all();
            return;
        }
        // Answers still due to the box's by-MAC exchanges are kept under the address they were
        // opened with.
        const auto due = std::find_if(m_strays.begin(), m_strays.end(),
                                      [&](const Stray& s) { return s.mac == owner; });
        if (due != m_strays.end() && takeStray(due->key, Channel::Udp, from, frame)) {
            m_changed.notify_all();
            return;
        }
        dropped(from, frame, "no open exchange with that box over udp");
        return;
    }
    // A bad header hides the code: from an unknown address it cannot be anybody's.
    if (frame.status != ReplyStatus::Ok) {
        dropped(from, frame, "a broken frame from an address no known box holds");
        return;
    }
    std::vector<Awaiting*> waiting;
    for (auto& [key, entry] : m_open) {
        // Counts at least one send, so an exchange whose sent() has not run yet still qualifies: 0
        // answers against 0 sends passes as 0 < 1, while 2 answers against 2 sends does not.
        if (entry.channel == Channel::Udp && entry.mac && entry.expectedCode == frame.code &&
            static_cast<int>(entry.answers.size()) < std::max(entry.sends, 1)) {
            waiting.push_back(&entry);
        }
    }
    // A recently ended exchange makes the owner doubtful only if its box is not among those
    // waiting. If box A waits and A also has an unanswered entry, the answer is A's either way; if
    // the entry is box B's, it could be B's.
    const bool lateAnswerPossible =
        std::any_of(m_unanswered.begin(), m_unanswered.end(), [&](const Unanswered& u) {
            return u.code == frame.code &&
                   std::none_of(waiting.begin(), waiting.end(),
                                [&](const Awaiting* w) { return w->mac == u.mac; });
        });
    if (waiting.empty()) {
        dropped(from, frame, "no open exchange awaits that code from an unknown address");
        return;
    }
    if (waiting.size() == 1 && !lateAnswerPossible) {
        Awaiting& entry = *waiting.front();
        const auto& f = from.octets;
        m_log.debug("Reply code %d from %d.%d.%d.%d is box %s's: the only exchange awaiting it\n",
                    frame.code, f[0], f[1], f[2], f[3], formatMac(*entry.mac).c_str());
        // Tells the book about the address, so that it can name the box when more answers come
        // from there.
        if (m_book != nullptr) m_book->answeredFrom(*entry.mac, from);
        if (judge(entry, from, frame)) entry.answered->notify_all();
        return;
    }
    if (m_held.size() >= kMostHeld) {
        dropped(from, frame, "too many answers wait for their address to name its box");
        return;
    }
    m_held.push_back({from, frame, now + kHoldTime});
    const auto& f = from.octets;
    m_log.debug(
        "Reply code %d from %d.%d.%d.%d held: %zu exchanges may await it, asking who is "
        "there\n",
        frame.code, f[0], f[1], f[2], f[3], waiting.size() + (lateAnswerPossible ? 1 : 0));
    // m_asked holds the time from which the address may be asked again. Answers from one address
    // at 0 ms and 300 ms are both held but cause one request; another may go out from 1000 ms on.
    const auto asked = m_asked.find(keyOf(from));
    if (asked == m_asked.end() || asked->second <= now) {
        m_asked[keyOf(from)] = now + kHoldTime;
        ask = from;
    }
}

// Matches held answers sent from either the reply's source address or the address in its record,
// since the box may use both. A reply without a readable record leaves them waiting.
void ReplyRouter::settleHeld(const Ipv4& from, const Reply& discovery) {
    if (!discovery.payload) return;
    const std::optional<DeviceInfo> record = decodeDeviceRecord(*discovery.payload);
    if (!record) return;
    const Mac mac = macOf(*record);
    const Ipv4 named = addressOf(*record);
    if (m_book != nullptr && !(from == named)) m_book->answeredFrom(mac, from);
    // Expired answers go first, so that a late discovery reply cannot credit them to an exchange.
    pruneAttribution(Clock::now());
    std::erase_if(m_held, [&](Held& held) {
        if (!(held.from == from) && !(held.from == named)) return false;
        if (Awaiting* entry = openWith(mac, Channel::Udp)) {
            if (judge(*entry, held.from, held.frame)) entry->answered->notify_all();
        } else {
            dropped(held.from, held.frame, "its box has no open exchange");
        }
        return true;
    });
}

// Has no timer behind it: it runs when an answer is attributed or a discovery reply is settled, so
// an expired answer stays in the list, and its drop unlogged, until then.
void ReplyRouter::pruneAttribution(Clock::time_point now) {
    std::erase_if(m_unanswered, [now](const Unanswered& u) { return u.until <= now; });
    std::erase_if(m_held, [&](const Held& held) {
        if (held.until > now) return false;
        dropped(held.from, held.frame, "its address did not name its box in time");
        return true;
    });
    std::erase_if(m_asked, [now](const auto& asked) { return asked.second <= now; });
}

// Strays count too, so that a late answer over TCP is read and uses up its stray instead of
// blocking open() until the time runs out. The code plays no part, as it is unknown before the
// bytes are read.
bool ReplyRouter::awaitsConnectionFrom(const Ipv4& from) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t key = keyOf(from);
    const auto it = m_open.find(key);
    if (it != m_open.end() && it->second.channel == Channel::Tcp) return true;
    const auto now = Clock::now();
    return std::any_of(m_strays.begin(), m_strays.end(),
                       [&](const Stray& s) { return s.awaited(key, Channel::Tcp, now); });
}

void ReplyRouter::takeConnectionData(const Ipv4& from, std::span<const uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t key = keyOf(from);
    const auto it = m_open.find(key);
    const bool open = it != m_open.end() && it->second.channel == Channel::Tcp;
    // A connection that only brings a late answer to a finished exchange is parsed on its own.
    ReplyParser own;
    ReplyParser& parser = open ? it->second.parser : own;
    int32_t elapsedMs = 0;
    if (open) {
        Awaiting& entry = it->second;
        const auto now = Clock::now();
        // A zero lastBytes marks the exchange's first data, for which there is no gap to report
        // and elapsedMs stays 0.
        if (entry.lastBytes != Clock::time_point{}) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.lastBytes)
                    .count();
            // Capped before narrowing to 32 bits: 1 << 30 ms is about 12 days, and a longer gap is
            // passed on as that value.
            elapsedMs = static_cast<int32_t>(std::min<long long>(elapsed, 1 << 30));
        }
        entry.lastBytes = now;
    }
    // One connection may carry a wrong-code frame and then the awaited one.
    std::span<const uint8_t> rest = bytes;
    bool any = false;
    while (!rest.empty()) {
        Reply frame;
        int32_t used = 0;
        // Without a whole frame the loop ends; an open exchange's parser lives in its entry, so
        // the next connection's bytes go to the same parser.
        if (!parser.feed(rest, elapsedMs, frame, &used)) break;
        any = true;
        if (takeStray(key, Channel::Tcp, from, frame)) {
            m_changed.notify_all();
        } else if (open && judge(it->second, from, frame)) {
            // A frame that judge() refuses for an open exchange matches neither this branch nor
            // the next, because judge() has already logged it.
            it->second.answered->notify_all();
        } else if (!open) {
            dropped(from, frame, "no open exchange with that box over tcp");
        }
        // The remaining bytes came in the same receive, so no time lies between them and the frame
        // just read.
        elapsedMs = 0;
        // Without progress the same bytes would be fed again forever.
        if (used <= 0) break;
        rest = rest.subspan(static_cast<size_t>(used));
    }
    if (!open && !any) {
        const auto& f = from.octets;
        m_log.debug("Reply connection data from %d.%d.%d.%d dropped: no open exchange\n", f[0],
                    f[1], f[2], f[3]);
    }
}

int ReplyRouter::addDiscoveryListener(DiscoveryListener listener) {
    std::lock_guard<std::mutex> lock(m_listenerLock);
    // Ids count upward and are not handed out again after a removal, so an old id cannot remove a
    // newer listener.
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void ReplyRouter::removeDiscoveryListener(int id) {
    std::lock_guard<std::mutex> lock(m_listenerLock);
    m_listeners.erase(id);
}

// done() runs with m_mutex held, so it must not call router methods that lock it. An interruption
// wins: the result is false even if done() holds at that moment.
bool ReplyRouter::waitFor(Clock::time_point deadline, const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_until(lock, deadline, [&] { return m_interrupted || done(); }) &&
           !m_interrupted;
}

void ReplyRouter::wake() {
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_changed.notify_all();
}

void ReplyRouter::setInterrupted(bool interrupted) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = interrupted;
        // Slots sleep on their own condition variables, which m_changed does not reach. The loop
        // needs the lock because close() may erase entries from m_open.
        for (auto& waiting : m_open) waiting.second.answered->notify_all();
    }
    m_changed.notify_all();
}

}  // namespace orbel
