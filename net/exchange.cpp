// One request and its reply with one box.
#include "net/exchange.h"

#include <algorithm>
#include <chrono>

#include "log/logger.h"
#include "net/transport.h"
#include "protocol/frame.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

using Clock = std::chrono::steady_clock;

// A box that answers only once the console has closed its request connection gets that close
// after this long without a reply.
constexpr auto kRequestHold = std::chrono::milliseconds(200);

// Turns the verdict of checkReply into a status. Both -1 and -4 end in the default case, so a
// caller can't tell silence from a reply with an unexpected code; the number in the log line still
// shows which it was.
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

// The three special codes are tested before expectedCode, so a reply carrying one of them counts
// as a failure even if the caller named that code as the expected one.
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

NetworkExchanger::NetworkExchanger(Transport& transport, Logger& log, BoxLocator locate)
    : m_transport(transport), m_log(log), m_locate(std::move(locate)) {}

// A default Resending means one send, so this is the plain form: one request, then the full reply
// wait.
ExchangeStatus NetworkExchanger::exchange(const Ipv4& target, Channel channel,
                                          const Message& request, int32_t expectedCode,
                                          Reply& reply) {
    return exchangeResending(target, channel, request, expectedCode, Resending{}, reply, nullptr);
}

ExchangeStatus NetworkExchanger::exchangeResending(const Ipv4& target, Channel channel,
                                                   const Message& request, int32_t expectedCode,
                                                   const Resending& resending, Reply& reply,
                                                   std::vector<Reply>* later) {
    reply = Reply{};
    if (later != nullptr) later->clear();
    // Framing comes before any search or connection, so a request that can't be framed costs no
    // network traffic.
    const std::vector<uint8_t> frame = encodeFrame(request);
    if (frame.empty() || m_transport.interrupted()) return ExchangeStatus::NotSent;
    // The broadcast form reaches every box; only the one whose MAC leads the payload answers,
    // from its own address or another one it holds.
    Ipv4 box = target;
    std::optional<Mac> byMac;
    // The MAC is the first 6 payload bytes. A shorter payload or an empty locator leaves found
    // empty, and the exchange ends as UnknownBox without sending.
    if (channel == Channel::Udp && target.octets[0] == 255) {
        std::optional<Ipv4> found;
        if (request.payload.size() >= 6 && m_locate) {
            Mac mac;
            std::copy_n(request.payload.begin(), 6, mac.bytes.begin());
            byMac = mac;
            found = m_locate(mac);
            if (!found && !m_transport.interrupted()) {
                m_log.warning("No box with MAC %s answered the discovery request: nothing sent\n",
                              formatMac(mac).c_str());
            }
        }
        // The search may have ended because of an interruption. Testing that first reports NotSent
        // and keeps UnknownBox for a box that really could not be found.
        if (m_transport.interrupted()) return ExchangeStatus::NotSent;
        if (!found) {
            m_log.warning("command result: %d\n", -1);
            return ExchangeStatus::UnknownBox;
        }
        box = *found;
    }
    // The slot is opened before the first send so that a quick reply has somewhere to land. It
    // listens for the located box, while the frame itself still goes to target.
    const std::unique_ptr<ReplyRouter::Slot> slot =
        m_transport.router().open(box, channel, expectedCode, byMac);
    if (!slot) return ExchangeStatus::NotSent;
    const int sends = std::max(resending.sends, 1);
    const auto first = Clock::now();
    auto answersUntil = first + kReplyWait;
    bool judged = false;
    for (int made = 0; made < sends && !judged && !m_transport.interrupted(); ++made) {
        if (made > 0 && Clock::now() > first + resending.window) break;
        RequestConnection connection = m_transport.send(target, channel, frame);
        const auto sentAt = Clock::now();
        answersUntil = sentAt + kReplyWait;
        // A direct-form request whose connection failed never reached the box: no answer is due.
        if (channel == Channel::Udp || connection.isOpen()) slot->sent(answersUntil);
        // With 3 sends and a gap of 500 ms, the first two sends are each followed by 500 ms of
        // listening and the last by the full 2200 ms. A gap above 2200 ms is cut to the reply
        // wait.
        const auto next =
            made + 1 < sends ? std::min(sentAt + resending.gap, answersUntil) : answersUntil;
        if (connection.isOpen()) {
            // Listens on the open connection for at most 200 ms, then closes it; the wait below
            // uses up what is left until next.
            judged = slot->waitUntil(std::min(next, Clock::now() + kRequestHold));
            if (!judged) connection.close();
        }
        if (!judged) judged = slot->waitUntil(next);
    }
    // Once the sends stop, the last one still has its whole reply wait.
    if (!judged) judged = slot->waitUntil(answersUntil);
    if (judged && resending.everyAnswer) slot->waitForEveryAnswer(answersUntil);
    if (m_transport.interrupted() && !judged) return ExchangeStatus::NotSent;
    reply = judged ? slot->takeReply() : Reply{kCodeNoReply, std::nullopt, ReplyStatus::Ok};
    if (judged && later != nullptr) *later = slot->takeLaterAnswers();
    const int check = checkReply(reply, expectedCode);
    if (check == 0) return ExchangeStatus::Ok;
    // Callers may rely on a payload being present on Ok alone. The later answers were handed over
    // above, before this check, so they are not affected by it.
    reply.payload.reset();
    m_log.warning("command result: %d\n", check);
    return statusOf(check);
}

}  // namespace orbel
