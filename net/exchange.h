#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "protocol/address.h"
#include "protocol/message.h"

namespace orbel {

class Logger;
class Transport;

// How an exchange ended.
enum class ExchangeStatus {
    Ok,          // a reply with the expected code arrived
    NoReply,     // nothing within the reply wait (about 2.2 s)
    Reserved,    // a reply marked with the reserved code
    BadHeader,   // a frame with a bad header sum
    NotSent,     // the request could not be framed or the transport is interrupted
    UnknownBox,  // broadcast form: no box with the MAC is known or answered discovery; not sent
};

// How long a box has to answer one send: two one-second polls and two 100-ms pauses.
inline constexpr std::chrono::milliseconds kReplyWait{2200};

// How a request goes out while its box stays silent. An answer to any of the sends counts; the
// exchange waits until the reply wait after the last send.
struct Resending {
    int sends = 1;                        // the most times the request goes out
    std::chrono::milliseconds gap{0};     // silence after a send before the next one goes out
    std::chrono::milliseconds window{0};  // no further send starts later than this after the first
    bool everyAnswer = false;  // once answered, also await the answers of the other sends
};

// One request and its reply with one box. The device operations are given one; the console's
// goes over the network, tests give a scripted box.
class Exchanger {
public:
    virtual ~Exchanger() = default;
    // Sends request to target over the channel (the direct form: Tcp to the box's address; the
    // broadcast form: Udp to kBroadcastTarget) and waits for the reply with expectedCode, which
    // lands in reply (its payload only on Ok).
    virtual ExchangeStatus exchange(const Ipv4& target, Channel channel, const Message& request,
                                    int32_t expectedCode, Reply& reply) = 0;
    // The same, sending the request again as resending allows while no answer has come. reply
    // is the first answer; with everyAnswer the answers to the other sends that came before
    // their reply wait ended go to later (when given). One that stands in for the network
    // answers at once and may leave this as it is.
    virtual ExchangeStatus exchangeResending(const Ipv4& target, Channel channel,
                                             const Message& request, int32_t expectedCode,
                                             const Resending& resending, Reply& reply,
                                             std::vector<Reply>* later) {
        (void)resending;
        if (later != nullptr) later->clear();
        return exchange(target, channel, request, expectedCode, reply);
    }
};

// Where the broadcast form's replies come from: the address of the box with a MAC (none when
// no box with it is known or can be found).
using BoxLocator = std::function<std::optional<Ipv4>(const Mac& mac)>;

// The exchange over the console's transport: the reply is the one from the box the request is
// for, with the expected code, within the reply wait (about 2.2 s) from a send; exchanges with
// different boxes run at the same time, one per box. Answers still due to an earlier exchange
// with the same box and code are never taken for this one's (ReplyRouter). "command result: %d"
// is logged on failure.
class NetworkExchanger : public Exchanger {
public:
    // Exchanges over transport, finding broadcast-form boxes through locate, logging to log.
    NetworkExchanger(Transport& transport, Logger& log, BoxLocator locate);
    ExchangeStatus exchange(const Ipv4& target, Channel channel, const Message& request,
                            int32_t expectedCode, Reply& reply) override;
    ExchangeStatus exchangeResending(const Ipv4& target, Channel channel, const Message& request,
                                     int32_t expectedCode, const Resending& resending, Reply& reply,
                                     std::vector<Reply>* later) override;

private:
    Transport& m_transport;
    Logger& m_log;
    BoxLocator m_locate;
};

// Judges a reply: 0 expected code, -1 no reply, -2 reserved, -3 bad header, -4 another code.
int checkReply(const Reply& reply, int32_t expectedCode);

}  // namespace orbel
