#pragma once

#include <cstdint>

#include "protocol/address.h"
#include "protocol/message.h"

namespace orbel {

class Logger;
class Transport;

// How an exchange ended.
enum class ExchangeStatus {
    Ok,         // a reply with the expected code arrived
    NoReply,    // nothing within the reply wait (about 2.2 s)
    Reserved,   // a reply marked with the reserved code
    BadHeader,  // a frame with a bad header sum
    NotSent,    // the request could not be framed or the transport is interrupted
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

// The exchange over the console's transport: one request outstanding at a time, replies of
// other codes skipped, "command result: %d" logged on failure.
class NetworkExchanger : public Exchanger {
public:
    // Exchanges over transport, logging failures to log.
    NetworkExchanger(Transport& transport, Logger& log);
    ExchangeStatus exchange(const Ipv4& target, Channel channel, const Message& request,
                            int32_t expectedCode, Reply& reply) override;

    // Waits for one reply frame over the channel (two one-second polls at most); over TCP
    // only peer may connect back when given. Callers hold the transport's ioLock().
    void waitReply(Reply& reply, Channel channel, const Ipv4* peer = nullptr);

private:
    Transport& m_transport;
    Logger& m_log;
};

// Judges a reply: 0 expected code, -1 no reply, -2 reserved, -3 bad header, -4 another code.
int checkReply(const Reply& reply, int32_t expectedCode);

}  // namespace orbel
