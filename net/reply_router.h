#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "net/address_book.h"
#include "protocol/address.h"
#include "protocol/discovery_request.h"
#include "protocol/frame.h"

namespace orbel {

class Logger;

// How many exchanges may be in flight at once, each with another box.
inline constexpr int kExchangeWindow = 64;

// Hands every frame that reaches the console to the exchange waiting for it: a reply belongs to
// the open exchange with the box it came from and must carry the code that exchange expects.
// Everything else is dropped and logged, never credited to another box.
// A box is known by its address; a broadcast-form (by-MAC) answer may leave a box from another
// address than its record names. Such an answer is the box's whose address it is (the address
// book); from an address no known box holds, it goes to the one by-MAC exchange waiting for its
// code, and when more than one may be waiting, the router first asks the address who it is (one
// discovery request) and holds the answer until the record names the box.
// At most one exchange per box is open, and at most a window of them in all.
// An exchange may send its request more than once. When it ends with sends still unanswered,
// the router remembers that that many answers of its code may still come from the box until
// the last send's reply wait has passed: they are dropped as they come, and a new exchange with
// that box and code is opened only once they have all come or that time has passed, so a stray
// answer is never taken for a later request's.
class ReplyRouter {
public:
    using Clock = std::chrono::steady_clock;
    // Receives discovery replies (whole, checked, code 255) and the address they came from.
    using DiscoveryListener = std::function<void(const Ipv4& from, const Reply& reply)>;
    // Sends one discovery request to an address, so that the box there names itself.
    using Asker = std::function<void(const Ipv4& address)>;

    // One open exchange: waits for its reply and closes the exchange when destroyed.
    class Slot {
    public:
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        // The request went out (once more); its answer may come until answerBy.
        void sent(Clock::time_point answerBy);
        // Waits until the reply has been judged, the deadline has passed or the router is
        // interrupted; true when judged.
        bool waitUntil(Clock::time_point deadline);
        // Waits until every send has its answer, the deadline has passed or the router is
        // interrupted; true when every send has one.
        bool waitForEveryAnswer(Clock::time_point deadline);
        // The judged reply, the first answer: the expected code with its payload, or
        // kCodeBadHeader.
        Reply takeReply();
        // The answers that came after the first, in order.
        std::vector<Reply> takeLaterAnswers();

    private:
        friend class ReplyRouter;
        Slot(ReplyRouter& router, uint32_t key) : m_router(router), m_key(key) {}
        ReplyRouter& m_router;
        uint32_t m_key;
    };

    explicit ReplyRouter(Logger& log, int window = kExchangeWindow);

    // Where the router learns which box an address belongs to, and teaches it where boxes
    // answer from; without one only a box's own address counts. Set before any exchange.
    void setAddressBook(AddressBook* book);
    // How the router asks an address who is there; without one, an answer that could be more
    // than one exchange's is dropped. Called without the router's lock held.
    void setAsker(Asker ask);

    // Opens the exchange with box over channel, awaiting expectedCode; mac names the box of a
    // broadcast-form exchange, whose answers may come from other addresses. Waits while another
    // exchange with the same box is open or the window is full; null when interrupted meanwhile.
    std::unique_ptr<Slot> open(const Ipv4& box, Channel channel, int32_t expectedCode,
                               std::optional<Mac> mac = std::nullopt);

    // One UDP datagram, parsed on its own: bytes it does not complete a frame with are dropped.
    void takeDatagram(const Ipv4& from, std::span<const uint8_t> bytes);
    // Whether a direct-form exchange with the box at from is open or still due answers, so its
    // connection is taken.
    bool awaitsConnectionFrom(const Ipv4& from) const;
    // The first receive of a reply connection from `from`, fed to that exchange's parser (a
    // reply may come in more than one connection).
    void takeConnectionData(const Ipv4& from, std::span<const uint8_t> bytes);

    // Discovery replies go to listener, beside any other listening, until it is removed by the
    // returned id: a box looked for by its MAC may be found while a scan runs.
    int addDiscoveryListener(DiscoveryListener listener);
    // Returns once a call to that listener has ended, so a listener may refer to the caller's
    // state.
    void removeDiscoveryListener(int id);
    // Waits until done() holds, the deadline passes or the router is interrupted; wake() makes
    // it look again. True when done() held.
    bool waitFor(Clock::time_point deadline, const std::function<bool()>& done);
    void wake();

    // While interrupted every wait ends at once and open() opens nothing.
    void setInterrupted(bool interrupted);

private:
    struct Awaiting {
        Channel channel;
        int32_t expectedCode;
        std::optional<Mac> mac;  // a broadcast-form exchange's box
        ReplyParser parser;      // the direct form's, across the box's connections
        Clock::time_point lastBytes{};
        int sends = 0;
        Clock::time_point answersDue{};  // the last send's reply wait ends
        std::vector<Reply> answers;      // the first judges the exchange
        // Its own wake-up: an answer wakes only the exchange it is for, not every waiting one.
        std::shared_ptr<std::condition_variable> answered =
            std::make_shared<std::condition_variable>();
    };
    // Answers a finished exchange with a box may still get: up to count of code until `until`.
    struct Stray {
        uint32_t key;
        Channel channel;
        int32_t code;
        int count;
        Clock::time_point until;
        std::optional<Mac> mac;

        // Whether answers may still come from this box over this channel at now.
        bool awaited(uint32_t box, Channel over, Clock::time_point now) const {
            return key == box && channel == over && count > 0 && until > now;
        }
    };

    // A broadcast-form exchange that ended with sends unanswered: an answer of its code from an
    // unknown address may still be its box's until `until`, so it cannot be credited to another
    // exchange without asking.
    struct Unanswered {
        Mac mac;
        int32_t code;
        Clock::time_point until;
    };
    // An answer from an unknown address that more than one exchange may be waiting for, held
    // until the address has named its box or `until` has passed.
    struct Held {
        Ipv4 from;
        Reply frame;
        Clock::time_point until;
    };

    void close(uint32_t key);
    // Credits or drops a datagram's frame from an address no open exchange is keyed by; sets
    // ask when the address must be asked who it is. Under m_mutex.
    void attribute(const Ipv4& from, const Reply& frame, std::optional<Ipv4>& ask);
    // The open exchange over channel with the box of mac; null when none. Under m_mutex.
    Awaiting* openWith(const Mac& mac, Channel channel);
    // A discovery reply from `from`: learns where its box answers from and settles the answers
    // held for that address. Under m_mutex.
    void settleHeld(const Ipv4& from, const Reply& discovery);
    // Forgets what has expired from the unanswered and held lists. Under m_mutex.
    void pruneAttribution(Clock::time_point now);
    // Judges a frame from the box of entry; true when it is an answer. Under m_mutex.
    bool judge(Awaiting& entry, const Ipv4& from, const Reply& frame);
    // Forgets the strays whose time has passed. Under m_mutex.
    void pruneStrays(Clock::time_point now);
    // The stray still due from box key with code over channel; null when none. Under m_mutex.
    const Stray* strayFor(uint32_t key, Channel channel, int32_t code) const;
    // Drops frame when a finished exchange with its box still awaited it; true then. Under
    // m_mutex.
    bool takeStray(uint32_t key, Channel channel, const Ipv4& from, const Reply& frame);
    void dropped(const Ipv4& from, const Reply& frame, const char* why);

    Logger& m_log;
    const int m_window;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;  // exchanges opened or closed, strays, discovery
    std::unordered_map<uint32_t, Awaiting> m_open;
    std::vector<Stray> m_strays;
    std::vector<Unanswered> m_unanswered;
    std::vector<Held> m_held;
    std::map<uint32_t, Clock::time_point> m_asked;  // address -> when it was last asked
    AddressBook* m_book = nullptr;
    Asker m_ask;
    bool m_interrupted = false;
    std::mutex m_listenerLock;
    std::map<int, DiscoveryListener> m_listeners;  // guarded by m_listenerLock
    int m_nextListener = 0;                        // guarded by m_listenerLock
};

}  // namespace orbel
