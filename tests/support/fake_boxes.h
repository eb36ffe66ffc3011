#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "net/exchange.h"

namespace orbel {

using Bytes = std::vector<uint8_t>;

// Boxes that stand in for the network. Every exchange is recorded; the box it is for answers
// it from its script of prepared answers, then from its fallback (an answer or a handler), as a
// box or a silent one would. A box is found by its address (the direct form) or by the MAC
// leading the payload (the broadcast form); all others answer alike. Exchanges may come from
// many threads at once.
class FakeBoxes : public Exchanger {
public:
    // One request as the boxes received it.
    struct Request {
        Ipv4 target;
        int code;
        Bytes payload;
        int expectedCode;
        Channel channel;
        Resending resending;  // how often the request may go out while the box is silent
    };

    // One answer: Ok with a payload, or how the exchange failed. later holds the payloads of
    // further answers, as to other sends of the same request; an exchange that awaits every
    // answer gets them.
    struct Answer {
        ExchangeStatus status = ExchangeStatus::Ok;
        Bytes payload;
        std::vector<Bytes> later = {};
    };
    // A reply with the expected code and the payload.
    static Answer reply(Bytes payload) { return {ExchangeStatus::Ok, std::move(payload)}; }
    // A reply with the expected code and an empty payload, as a frame whose length field counts
    // only the payload checksum arrives: a setter's acknowledgement, a reader's answer without
    // a value.
    static Answer noPayload() { return reply({}); }
    // No reply within the reply wait.
    static Answer silent() { return failure(ExchangeStatus::NoReply); }
    // An exchange that ends without a usable reply in another way (reserved, bad header...).
    static Answer failure(ExchangeStatus status) { return {status, {}}; }
    // An answer followed by further ones to the other sends of the request.
    static Answer replies(Bytes first, std::vector<Bytes> later) {
        return {ExchangeStatus::Ok, std::move(first), std::move(later)};
    }

    // Makes a box's answer to a request. It runs under the boxes' lock, so the state it keeps
    // is read elsewhere through locked(); it must not call the boxes itself.
    using Handler = std::function<Answer(const Request&)>;

    // How one box answers: its queued answers in order, then its fallback (silent unless set).
    class Box {
    public:
        // A box guarded by the boxes' lock.
        explicit Box(std::mutex& lock) : m_lock(lock) {}
        // Queues the answers to the box's next requests.
        Box& then(const Answer& next, int times = 1) {
            std::lock_guard<std::mutex> lock(m_lock);
            for (int i = 0; i < times; ++i) m_script.push_back(next);
            return *this;
        }
        // What the box answers once its script is used up.
        Box& otherwise(Answer fallback) {
            return otherwise([fallback](const Request&) { return fallback; });
        }
        Box& otherwise(Handler fallback) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_fallback = std::move(fallback);
            return *this;
        }

    private:
        friend class FakeBoxes;
        // Called under the lock.
        Answer answer(const Request& request) {
            if (m_script.empty()) return m_fallback(request);
            Answer next = std::move(m_script.front());
            m_script.pop_front();
            return next;
        }

        std::mutex& m_lock;
        std::deque<Answer> m_script;
        Handler m_fallback = [](const Request&) { return silent(); };
    };

    // Any code, for hold().
    static constexpr int kAnyCode = -1;

    // The box at an address or with a MAC, made on first use; it answers only requests for it.
    Box& box(const BoxAddress& address) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& [at, made] : m_boxes) {
            if (at == address) return *made;
        }
        m_boxes.emplace_back(address, std::make_unique<Box>(m_lock));
        return *m_boxes.back().second;
    }
    // Queues the answers to the next requests for the boxes not made with box().
    FakeBoxes& then(const Answer& next, int times = 1) {
        m_others.then(next, times);
        return *this;
    }
    // What the boxes not made with box() answer once their script is used up.
    FakeBoxes& otherwise(Answer fallback) {
        m_others.otherwise(std::move(fallback));
        return *this;
    }
    FakeBoxes& otherwise(Handler fallback) {
        m_others.otherwise(std::move(fallback));
        return *this;
    }

    // Called with every request as it arrives, before it is held or answered, outside the lock.
    void observe(std::function<void(const Request&)> observer) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_observer = std::move(observer);
    }
    // Every request goes on to network once recorded (and released) instead of being answered
    // here.
    void passTo(Exchanger& network) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_network = &network;
    }

    // From now on, requests with the code (any with kAnyCode), after the first `passing` of
    // them, wait before they are answered until release(); bounded, so a failed test cannot
    // hang its caller.
    void hold(int code = kAnyCode, int passing = 0) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_holding = true;
        m_holdCode = code;
        m_toPass = passing;
    }
    // How many requests are held now.
    int held() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_held;
    }
    // Lets every held request go on and holds no more.
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_holding = false;
        }
        m_released.notify_all();
    }

    // Every request so far, in the order they came.
    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }
    // The requests for one box.
    std::vector<Request> requests(const BoxAddress& box) const {
        std::vector<Request> mine;
        for (const Request& r : requests()) {
            if (isFor(box, r)) mine.push_back(r);
        }
        return mine;
    }
    // The codes of every request so far, and of one box's.
    std::vector<int> codes() const { return codesOf(requests()); }
    std::vector<int> codes(const BoxAddress& box) const { return codesOf(requests(box)); }
    // The most requests with the code that were under way at one time.
    int mostUnderWay(int code) const {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto most = m_mostUnderWay.find(code);
        return most == m_mostUnderWay.end() ? 0 : most->second;
    }

    // Runs f under the boxes' lock: how a test reads or changes what its handlers keep.
    template <typename F>
    auto locked(F&& f) const {
        std::lock_guard<std::mutex> lock(m_lock);
        return f();
    }

    // The same as exchangeResending with a single send.
    ExchangeStatus exchange(const Ipv4& target, Channel channel, const Message& request,
                            int32_t expectedCode, Reply& reply) override {
        return exchangeResending(target, channel, request, expectedCode, Resending{}, reply,
                                 nullptr);
    }

    // One answer per request, whatever the resending allows: how often a request went out on
    // the wire is the network exchange's business; what it may do is recorded.
    ExchangeStatus exchangeResending(const Ipv4& target, Channel channel, const Message& request,
                                     int32_t expectedCode, const Resending& resending, Reply& reply,
                                     std::vector<Reply>* later) override {
        const Request seen{
            target,       request.code, Bytes(request.payload.begin(), request.payload.end()),
            expectedCode, channel,      resending};
        std::function<void(const Request&)> observer;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_requests.push_back(seen);
            int& underWay = m_underWay[seen.code];
            ++underWay;
            m_mostUnderWay[seen.code] = std::max(m_mostUnderWay[seen.code], underWay);
            observer = m_observer;
        }
        if (observer) observer(seen);
        std::unique_lock<std::mutex> lock(m_lock);
        waitWhileHeld(lock, seen.code);
        ExchangeStatus status;
        if (Exchanger* network = m_network) {
            lock.unlock();
            status = network->exchangeResending(target, channel, request, expectedCode, resending,
                                                reply, later);
            lock.lock();
        } else {
            status = answerWith(boxFor(seen).answer(seen), seen, reply, later);
        }
        --m_underWay[seen.code];
        return status;
    }

private:
    // Whether the request is for the box: at its address, or by its MAC in the broadcast form.
    static bool isFor(const BoxAddress& box, const Request& request) {
        if (const Ipv4* address = std::get_if<Ipv4>(&box)) return request.target == *address;
        const Mac& mac = std::get<Mac>(box);
        return request.target == kBroadcastTarget && request.payload.size() >= mac.bytes.size() &&
               std::equal(mac.bytes.begin(), mac.bytes.end(), request.payload.begin());
    }

    static std::vector<int> codesOf(const std::vector<Request>& requests) {
        std::vector<int> codes;
        for (const Request& r : requests) codes.push_back(r.code);
        return codes;
    }

    // Called under the lock.
    Box& boxFor(const Request& request) {
        for (const auto& [at, made] : m_boxes) {
            if (isFor(at, request)) return *made;
        }
        return m_others;
    }

    void waitWhileHeld(std::unique_lock<std::mutex>& lock, int code) {
        if (!m_holding || (m_holdCode != kAnyCode && code != m_holdCode)) return;
        if (m_toPass > 0) {
            --m_toPass;
            return;
        }
        ++m_held;
        m_released.wait_for(lock, std::chrono::seconds(60), [this] { return !m_holding; });
        --m_held;
    }

    // Fills in the reply as the network exchange would.
    static ExchangeStatus answerWith(const Answer& answer, const Request& request, Reply& reply,
                                     std::vector<Reply>* later) {
        reply = Reply{};
        if (later != nullptr) later->clear();
        switch (answer.status) {
            case ExchangeStatus::Ok:
                break;
            case ExchangeStatus::NoReply:
                reply.code = kCodeNoReply;
                return answer.status;
            case ExchangeStatus::Reserved:
                reply.code = kCodeReserved;
                return answer.status;
            case ExchangeStatus::BadHeader:
                reply.code = kCodeBadHeader;
                return answer.status;
            case ExchangeStatus::NotSent:
            case ExchangeStatus::UnknownBox:
                return answer.status;
        }
        reply.code = request.expectedCode;
        reply.payload = answer.payload;
        if (later != nullptr && request.resending.everyAnswer) {
            for (const Bytes& more : answer.later) {
                later->push_back({request.expectedCode, more, ReplyStatus::Ok});
            }
        }
        return ExchangeStatus::Ok;
    }

    mutable std::mutex m_lock;
    Box m_others{m_lock};
    std::vector<std::pair<BoxAddress, std::unique_ptr<Box>>> m_boxes;
    std::vector<Request> m_requests;
    std::function<void(const Request&)> m_observer;
    Exchanger* m_network = nullptr;
    std::map<int, int> m_underWay;
    std::map<int, int> m_mostUnderWay;
    std::condition_variable m_released;
    bool m_holding = false;
    int m_holdCode = kAnyCode;
    int m_toPass = 0;
    int m_held = 0;
};

}  // namespace orbel
