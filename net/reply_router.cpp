#include "net/reply_router.h"

#include <algorithm>

#include "log/logger.h"

namespace orbel {

namespace {

uint32_t keyOf(const Ipv4& ip) {
    const auto& o = ip.octets;
    return (uint32_t{o[0]} << 24) | (uint32_t{o[1]} << 16) | (uint32_t{o[2]} << 8) | o[3];
}

}  // namespace

ReplyRouter::ReplyRouter(Logger& log, int window) : m_log(log), m_window(window) {}

std::unique_ptr<ReplyRouter::Slot> ReplyRouter::open(const Ipv4& box, Channel channel,
                                                     int32_t expectedCode) {
    const uint32_t key = keyOf(box);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] {
        return m_interrupted ||
               (m_open.count(key) == 0 && static_cast<int>(m_open.size()) < m_window);
    });
    if (m_interrupted) return nullptr;
    Awaiting& entry = m_open[key];
    entry.channel = channel;
    entry.expectedCode = expectedCode;
    return std::unique_ptr<Slot>(new Slot(*this, key));
}

void ReplyRouter::close(uint32_t key) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.erase(key);
    }
    m_changed.notify_all();
}

ReplyRouter::Slot::~Slot() { m_router.close(m_key); }

bool ReplyRouter::Slot::waitUntil(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_router.m_mutex);
    const Awaiting& entry = m_router.m_open.at(m_key);
    m_router.m_changed.wait_until(lock, deadline,
                                  [&] { return entry.judged || m_router.m_interrupted; });
    return entry.judged;
}

Reply ReplyRouter::Slot::takeReply() {
    std::lock_guard<std::mutex> lock(m_router.m_mutex);
    return std::move(m_router.m_open.at(m_key).reply);
}

bool ReplyRouter::judge(Awaiting& entry, const Ipv4& from, const Reply& frame) {
    if (entry.judged) {
        dropped(from, frame, "its exchange already has its reply");
        return false;
    }
    // A bad header hides the code; coming from the box itself it still ends the exchange.
    const bool whole = frame.status == ReplyStatus::Ok && frame.code == entry.expectedCode;
    if (!whole && frame.status != ReplyStatus::BadHeaderSum) {
        dropped(from, frame, "not the expected code or a broken frame");
        return false;
    }
    entry.reply = frame;
    entry.judged = true;
    return true;
}

void ReplyRouter::dropped(const Ipv4& from, const Reply& frame, const char* why) {
    const auto& f = from.octets;
    m_log.debug("Reply code %d (status %d) from %d.%d.%d.%d dropped: %s\n", frame.code,
                static_cast<int>(frame.status), f[0], f[1], f[2], f[3], why);
}

void ReplyRouter::takeDatagram(const Ipv4& from, std::span<const uint8_t> bytes) {
    ReplyParser parser;
    Reply frame;
    if (!parser.feed(bytes, 0, frame)) {
        const auto& f = from.octets;
        m_log.debug("Datagram of %zu bytes from %d.%d.%d.%d holds no whole frame: dropped\n",
                    bytes.size(), f[0], f[1], f[2], f[3]);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_open.find(keyOf(from));
        if (it != m_open.end() && it->second.channel == Channel::Udp) {
            if (judge(it->second, from, frame)) m_changed.notify_all();
            return;
        }
    }
    if (frame.status == ReplyStatus::Ok && frame.code == kDiscoverReplyCode) {
        std::lock_guard<std::mutex> lock(m_listenerLock);
        if (m_listener) {
            m_listener(from, frame);
            return;
        }
    }
    dropped(from, frame, "no open exchange with that box over udp");
}

bool ReplyRouter::awaitsConnectionFrom(const Ipv4& from) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_open.find(keyOf(from));
    return it != m_open.end() && it->second.channel == Channel::Tcp;
}

void ReplyRouter::takeConnectionData(const Ipv4& from, std::span<const uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_open.find(keyOf(from));
    if (it == m_open.end() || it->second.channel != Channel::Tcp) {
        const auto& f = from.octets;
        m_log.debug("Reply connection data from %d.%d.%d.%d dropped: no open exchange\n", f[0],
                    f[1], f[2], f[3]);
        return;
    }
    Awaiting& entry = it->second;
    const auto now = Clock::now();
    const auto elapsed =
        entry.lastBytes == Clock::time_point{}
            ? 0
            : std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.lastBytes).count();
    entry.lastBytes = now;
    // One connection may carry a wrong-code frame and then the awaited one.
    std::span<const uint8_t> rest = bytes;
    int32_t elapsedMs = static_cast<int32_t>(std::min<long long>(elapsed, 1 << 30));
    while (!rest.empty() && !entry.judged) {
        Reply frame;
        int32_t used = 0;
        if (!entry.parser.feed(rest, elapsedMs, frame, &used)) break;
        if (judge(entry, from, frame)) m_changed.notify_all();
        elapsedMs = 0;
        if (used <= 0) break;
        rest = rest.subspan(static_cast<size_t>(used));
    }
}

void ReplyRouter::setDiscoveryListener(DiscoveryListener listener) {
    std::lock_guard<std::mutex> lock(m_listenerLock);
    m_listener = std::move(listener);
}

bool ReplyRouter::waitFor(Clock::time_point deadline, const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_until(lock, deadline, [&] { return m_interrupted || done(); }) &&
           !m_interrupted;
}

void ReplyRouter::wake() {
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_changed.notify_all();
}

void ReplyRouter::setInterrupted(bool interrupted) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = interrupted;
    }
    m_changed.notify_all();
}

}  // namespace orbel
