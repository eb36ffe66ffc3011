#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "net/exchange.h"

using Bytes = std::vector<uint8_t>;

// Stands in for the network while it lives: every exchange is recorded and answered from a
// script of prepared replies, as a box (or a silent one) would answer it.
class ScriptedBox {
public:
    struct Request {
        std::array<uint8_t, 4> target;
        int code;
        Bytes payload;
        int expectedCode;
        int transport;
    };

    // One scripted outcome of an exchange.
    struct Answer {
        enum Kind { Silent, Payload, NoPayload } kind;
        Bytes payload;
    };
    static Answer reply(Bytes payload) { return {Answer::Payload, std::move(payload)}; }
    static Answer noPayload() { return {Answer::NoPayload, {}}; }
    static Answer silent() { return {Answer::Silent, {}}; }

    ScriptedBox() {
        IptvSetExchangeHandler([this](const uint8_t target[4], const IptvMessage* request,
                                      IptvReply* reply, int expectedCode, int transport) {
            return answer(target, request, reply, expectedCode, transport);
        });
    }
    ~ScriptedBox() { IptvSetExchangeHandler({}); }
    ScriptedBox(const ScriptedBox&) = delete;
    ScriptedBox& operator=(const ScriptedBox&) = delete;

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

private:
    int answer(const uint8_t target[4], const IptvMessage* request, IptvReply* reply,
               int expectedCode, int transport) {
        Request seen{{target[0], target[1], target[2], target[3]},
                     request->code,
                     Bytes(request->payload, request->payload + request->length),
                     expectedCode,
                     transport};
        m_requests.push_back(seen);
        if (m_observer) m_observer(seen);
        Answer next = m_fallback;
        if (!m_script.empty()) {
            next = m_script.front();
            m_script.pop_front();
        }
        switch (next.kind) {
            case Answer::Silent:
                reply->code = IPTV_CODE_NO_REPLY;
                return -1;
            case Answer::NoPayload:
                reply->code = expectedCode;
                return 0;
            case Answer::Payload:
                break;
        }
        auto* copy = static_cast<uint8_t*>(std::malloc(next.payload.size() + 1));
        if (copy == nullptr) return -1;
        if (!next.payload.empty()) std::memcpy(copy, next.payload.data(), next.payload.size());
        reply->code = expectedCode;
        reply->payload = copy;
        reply->length = static_cast<int32_t>(next.payload.size());
        reply->status = REPLY_OK;
        return 0;
    }

    std::vector<Request> m_requests;
    std::deque<Answer> m_script;
    Answer m_fallback = silent();
    std::function<void(const Request&)> m_observer;
};
