#pragma once

#include <cstdint>
#include <functional>

#include "protocol/message.h"

// Direct form: request over TCP to the box's address, reply on the local TCP listener.
// Returns 0 when a reply with the expected code arrived, -1 otherwise.
int IptvExchange(const uint8_t target[4], const IptvMessage* request, IptvReply* reply,
                 int expectedCode);

// Exchange over the named transport (the broadcast form passes IPTV_UDP and 255.255.255.255).
int IptvExchangeOn(const uint8_t target[4], const IptvMessage* request, IptvReply* reply,
                   int expectedCode, int transport);

// Waits for one reply frame over the transport (two one-second polls at most).
int IptvWaitReply(IptvReply* reply, int transport);

// IptvWaitReply that takes a TCP reply connection only from peer (any sender when null).
int IptvWaitReplyFrom(IptvReply* reply, int transport, const uint8_t peer[4]);

// Judges a reply: 0 expected code, -1 no reply, -2 reserved, -3 bad header, -4 another code.
int IptvCheckReply(const IptvReply* reply, int expectedCode);

// Carries exchanges in place of the network while installed; an empty function restores the
// network. It receives what IptvExchangeOn receives and must leave the reply as an exchange
// would (a payload from malloc on success). Tests of the command set install a scripted box.
using IptvExchangeHandler = std::function<int(const uint8_t target[4], const IptvMessage* request,
                                              IptvReply* reply, int expectedCode, int transport)>;
void IptvSetExchangeHandler(IptvExchangeHandler handler);
