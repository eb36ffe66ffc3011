#include "emulator/reply_sender.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "protocol/value_text.h"

namespace orbel::boxsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIdlePollMs = 200;
// How long a connection back to the console may take: the kernel's first resend of a lost SYN
// (after one second) fits, for every try, within the console's two-second reply wait.
constexpr int kConnectLimitMs = 2000;
constexpr int kTrySpacingMs = 200;
constexpr int kConnectTries = 4;
// How long a reply connection waits for the console to close it before the box does.
constexpr std::chrono::milliseconds kReplyLinger{2000};

sockaddr_in sockaddrOf(const Ipv4& ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, ip.octets.data(), 4);
    a.sin_port = htons(port);
    return a;
}

}  // namespace

void ReplySender::send(const Outgoing& answer) {
    if (answer.bytes.empty()) return;
    if (m_log.level() >= 2) {
        m_log.line("SEND", "%s %s > %s:%u len %zu hex %s", answer.tcp ? "tcp" : "udp",
                   formatIpv4(answer.from).c_str(), formatIpv4(answer.to).c_str(), answer.port,
                   answer.bytes.size(), logHex(answer.bytes).c_str());
    }
    if (answer.tcp) {
        sendTcp(answer);
    } else {
        sendUdp(answer);
    }
}

void ReplySender::queue(std::vector<Outgoing> answers) {
    if (answers.empty()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Outgoing& answer : answers) m_queue.push(Queued{std::move(answer), m_seq++});
    }
    m_wake.notify_all();
}

void ReplySender::wake() {
    // Taking the lock orders the caller's change of `done` before run() waits again.
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_wake.notify_all();
}

void ReplySender::run(const std::atomic<bool>& done) {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!done.load()) {
        m_closing.reap();
        if (m_queue.empty()) {
            m_wake.wait_for(lock, std::chrono::milliseconds(kIdlePollMs));
            continue;
        }
        if (m_queue.top().answer.at > Clock::now()) {
            // A copy: the queue may reallocate while the wait has the lock released.
            const auto due = m_queue.top().answer.at;
            m_wake.wait_until(lock, due);
            continue;
        }
        const Outgoing answer = m_queue.top().answer;
        m_queue.pop();
        lock.unlock();
        send(answer);
        lock.lock();
    }
}

void ReplySender::sendUdp(const Outgoing& answer) {
    sockaddr_in to = sockaddrOf(answer.to, answer.port);
    iovec iov{const_cast<uint8_t*>(answer.bytes.data()), answer.bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // The datagram leaves from the box address the answer names.
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    std::memcpy(&info.ipi_spec_dst.s_addr, answer.from.octets.data(), 4);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    if (::sendmsg(m_udp, &msg, 0) < 0) {
        m_log.note("udp send from %s failed: %s", formatIpv4(answer.from).c_str(),
                   std::strerror(errno));
    }
}

// Starts a connection from the box's own address to the console without waiting; -1 when it
// failed at once.
int ReplySender::startConnect(const Outgoing& answer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in from = sockaddrOf(answer.from, 0);
    sockaddr_in to = sockaddrOf(answer.to, answer.port);
    // The port is chosen at connect time, unique per console address and port only.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The connection back to the console, within kConnectLimitMs; -1 when none was made. A new try
// starts beside the others every kTrySpacingMs (at most kConnectTries) while none has
// connected, so a lost SYN costs that long rather than the kernel's one-second resend.
int ReplySender::connectBack(const Outgoing& answer) {
    const auto start = Clock::now();
    std::vector<pollfd> tries;
    int started = 0;
    int connected = -1;
    int error = ETIMEDOUT;
    while (connected < 0) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (elapsed >= kConnectLimitMs) break;
        // No new try once one has failed: the console refused, or cannot be reached.
        const bool more = started < kConnectTries && error == ETIMEDOUT;
        if (more && elapsed >= started * kTrySpacingMs) {
            ++started;
            if (const int fd = startConnect(answer); fd >= 0) tries.push_back({fd, POLLOUT, 0});
            continue;
        }
        if (tries.empty()) break;
        const long until =
            more ? std::min(started * kTrySpacingMs, kConnectLimitMs) : kConnectLimitMs;
        const int waitMs = static_cast<int>(std::max(until - elapsed, 0L));
        if (::poll(tries.data(), tries.size(), waitMs) <= 0) continue;
        for (pollfd& t : tries) {
            if (t.revents == 0) continue;
            int err = 0;
            socklen_t len = sizeof err;
            const bool made = ::getsockopt(t.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            if (made && connected < 0) {
                connected = t.fd;
            } else {
                error = err != 0 ? err : error;
                ::close(t.fd);
            }
            t.fd = -1;
        }
        std::erase_if(tries, [](const pollfd& t) { return t.fd < 0; });
    }
    // The slower tries are closed unused: the console reads an empty connection, or none.
    for (const pollfd& t : tries) ::close(t.fd);
    if (connected < 0) errno = error;
    return connected;
}

// The direct-form answer: a connection from the box's own address to the console's listener.
void ReplySender::sendTcp(const Outgoing& answer) {
    m_closing.reap();
    const int fd = connectBack(answer);
    bool ok = fd >= 0;
    if (ok) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
        ok = ::send(fd, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(answer.bytes.size());
    }
    if (!ok) {
        m_log.note("tcp answer from %s to %s failed: %s", formatIpv4(answer.from).c_str(),
                   formatIpv4(answer.to).c_str(), std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return;
    }
    m_closing.hold(fd, kReplyLinger);
}

}  // namespace orbel::boxsim
