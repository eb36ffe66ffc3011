#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "net/exchange.h"

namespace orbel {

using Bytes = std::vector<uint8_t>;

// An exchanger that stands in for the network: every exchange is recorded and answered from a
// script of prepared replies, as a box (or a silent one) would answer it.
class ScriptedBox : public Exchanger {
public:
    struct Request {
        Ipv4 target;
        int code;
        Bytes payload;
        int expectedCode;
        Channel channel;
        Resending resending;  // how often the request may go out while the box is silent
    };

    // One scripted outcome of an exchange.
    // later: the payloads of further answers, as to other sends of the same request; an
    // exchange that awaits every answer gets them.
    struct Answer {
        enum Kind { Failure, Payload, NoPayload } kind;
        Bytes payload;
        ExchangeStatus failure = ExchangeStatus::NoReply;
        std::vector<Bytes> later = {};
    };
    static Answer reply(Bytes payload) { return {Answer::Payload, std::move(payload)}; }
    static Answer noPayload() { return {Answer::NoPayload, {}}; }
    static Answer silent() { return {Answer::Failure, {}, ExchangeStatus::NoReply}; }
    // An exchange that ends without a usable reply in another way (reserved, bad header...).
    static Answer failure(ExchangeStatus status) { return {Answer::Failure, {}, status}; }
    // An answer followed by further ones to the other sends of the request.
    static Answer replies(Bytes first, std::vector<Bytes> later) {
        return {Answer::Payload, std::move(first), ExchangeStatus::NoReply, std::move(later)};
    }

    // Queues the answers to the next exchanges, in order.
    void then(Answer next, int times = 1) {
        for (int i = 0; i < times; ++i) m_script.push_back(next);
    }
    // What the box does once the script is used up (silent unless set).
    void otherwise(Answer fallback) { m_fallback = std::move(fallback); }
    // Called with every request as it arrives, before it is answered.
    void observe(std::function<void(const Request&)> observer) { m_observer = std::move(observer); }

    const std::vector<Request>& requests() const { return m_requests; }
    std::vector<int> codes() const {
        std::vector<int> codes;
        for (const Request& r : m_requests) codes.push_back(r.code);
        return codes;
    }

    ExchangeStatus exchange(const Ipv4& target, Channel channel, const Message& request,
                            int32_t expectedCode, Reply& reply) override {
        return exchangeResending(target, channel, request, expectedCode, Resending{}, reply,
                                 nullptr);
    }

    // One scripted answer per request, whatever the resending allows: how often a request went
    // out on the wire is the network exchange's business; what it may do is recorded.
    ExchangeStatus exchangeResending(const Ipv4& target, Channel channel, const Message& request,
                                     int32_t expectedCode, const Resending& resending, Reply& reply,
                                     std::vector<Reply>* later) override {
        const Request seen{
            target,       request.code, Bytes(request.payload.begin(), request.payload.end()),
            expectedCode, channel,      resending};
        m_requests.push_back(seen);
        if (m_observer) m_observer(seen);
        Answer next = m_fallback;
        if (!m_script.empty()) {
            next = m_script.front();
            m_script.pop_front();
        }
        reply = Reply{};
        if (later != nullptr) later->clear();
        switch (next.kind) {
            case Answer::Failure:
                reply.code = kCodeNoReply;
                return next.failure;
            case Answer::NoPayload:
                // As the frame parser delivers a frame holding only its payload sum.
                reply.code = expectedCode;
                reply.payload = Bytes{};
                return ExchangeStatus::Ok;
            case Answer::Payload:
                break;
        }
        reply.code = expectedCode;
        reply.payload = next.payload;
        reply.status = ReplyStatus::Ok;
        if (later != nullptr && resending.everyAnswer) {
            for (const Bytes& more : next.later) later->push_back({expectedCode, more});
        }
        return ExchangeStatus::Ok;
    }

private:
    std::vector<Request> m_requests;
    std::deque<Answer> m_script;
    Answer m_fallback = silent();
    std::function<void(const Request&)> m_observer;
};

}  // namespace orbel
