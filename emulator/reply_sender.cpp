#include "emulator/reply_sender.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/value_text.h"

namespace orbel::boxsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIdlePollMs = 200;
constexpr int kConnectLimitMs = 2000;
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
    // The datagram leaves from the box's own address.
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

// The direct-form answer: a connection from the box's own address to the console's listener.
void ReplySender::sendTcp(const Outgoing& answer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in from = sockaddrOf(answer.from, 0);
    sockaddr_in to = sockaddrOf(answer.to, answer.port);
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // The port is chosen at connect time, unique per console address and port only.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    m_closing.reap();
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
    if (ok) {
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ok = rc == 0 || errno == EINPROGRESS;
    }
    if (ok) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        ok = ::poll(&p, 1, kConnectLimitMs) == 1 &&
             ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (ok) {
        ::fcntl(fd, F_SETFL, flags);
        ok = ::send(fd, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(answer.bytes.size());
    }
    if (!ok) {
        m_log.note("tcp answer from %s to %s failed: %s", formatIpv4(answer.from).c_str(),
                   formatIpv4(answer.to).c_str(), std::strerror(errno));
        ::close(fd);
        return;
    }
    m_closing.hold(fd, kReplyLinger);
}

}  // namespace orbel::boxsim
