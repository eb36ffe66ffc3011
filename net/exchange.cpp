// One request and its reply with one box, one request outstanding per transport.
#include "net/exchange.h"

#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "log/logger.h"
#include "net/transport.h"
#include "protocol/frame.h"

namespace orbel {

namespace {

constexpr int32_t kReceiveBufferSize = 1500;
constexpr int kPollPauseMs = 100;

ExchangeStatus statusOf(int check) {
    switch (check) {
        case 0:
            return ExchangeStatus::Ok;
        case -2:
            return ExchangeStatus::Reserved;
        case -3:
            return ExchangeStatus::BadHeader;
        default:
            return ExchangeStatus::NoReply;
    }
}

}  // namespace

int checkReply(const Reply& reply, int32_t expectedCode) {
    switch (reply.code) {
        case kCodeNoReply:
            return -1;
        case kCodeReserved:
            return -2;
        case kCodeBadHeader:
            return -3;
        default:
            return reply.code == expectedCode ? 0 : -4;
    }
}

NetworkExchanger::NetworkExchanger(Transport& transport, Logger& log)
    : m_transport(transport), m_log(log) {}

void NetworkExchanger::waitReply(Reply& reply, Channel channel, const Ipv4* peer) {
    std::array<uint8_t, kReceiveBufferSize> buffer{};
    ReplyParser& parser = m_transport.parser(channel);
    int tries = 3;
    int emptyPolls = 0;
    bool exhausted = false;
    for (;;) {
        if (--tries == 0) {
            exhausted = true;
            break;
        }
        const int n = m_transport.receive(channel, buffer.data(), kReceiveBufferSize, peer);
        if (n != 0) {
            if (n > 0 &&
                parser.feed(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)),
                            emptyPolls * kPollPauseMs, reply)) {
                break;
            }
            emptyPolls = 0;
        } else {
            ++emptyPolls;
        }
        // A stop request ends the wait now rather than after the second poll.
        if (m_transport.interrupted()) {
            exhausted = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollPauseMs));
    }
    if (exhausted) reply.code = kCodeNoReply;
    parser.reset();
}

ExchangeStatus NetworkExchanger::exchange(const Ipv4& target, Channel channel,
                                          const Message& request, int32_t expectedCode,
                                          Reply& reply) {
    reply = Reply{};
    std::lock_guard<std::mutex> io(m_transport.ioLock());
    const std::vector<uint8_t> frame = encodeFrame(request);
    if (frame.empty() || m_transport.interrupted()) return ExchangeStatus::NotSent;
    m_transport.send(target, channel, frame);
    // The direct form names the box it talks to, so only that box may connect back.
    const Ipv4* peer = channel == Channel::Tcp ? &target : nullptr;
    int check;
    for (;;) {
        waitReply(reply, channel, peer);
        check = checkReply(reply, expectedCode);
        if (check != -4) break;
        reply = Reply{};
    }
    if (check == 0) return ExchangeStatus::Ok;
    reply.payload.reset();
    if (m_transport.interrupted()) return ExchangeStatus::NotSent;
    m_log.warning("command result: %d\n", check);
    return statusOf(check);
}

}  // namespace orbel
