#pragma once

#include <cstdint>
#include <functional>
#include <optional>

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
};

// Where the broadcast form's replies come from: the address of the box with a MAC (none when
// no box with it is known or can be found).
using BoxLocator = std::function<std::optional<Ipv4>(const Mac& mac)>;

// The exchange over the console's transport: the reply is the one from the box the request is
// for, with the expected code, within the reply wait (about 2.2 s) from the send; exchanges with
// different boxes run at the same time, one per box. "command result: %d" is logged on failure.
class NetworkExchanger : public Exchanger {
public:
    // Exchanges over transport, finding broadcast-form boxes through locate, logging to log.
    NetworkExchanger(Transport& transport, Logger& log, BoxLocator locate);
    ExchangeStatus exchange(const Ipv4& target, Channel channel, const Message& request,
                            int32_t expectedCode, Reply& reply) override;

private:
    Transport& m_transport;
    Logger& m_log;
    BoxLocator m_locate;
};

// Judges a reply: 0 expected code, -1 no reply, -2 reserved, -3 bad header, -4 another code.
int checkReply(const Reply& reply, int32_t expectedCode);

}  // namespace orbel
