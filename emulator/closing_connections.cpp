/*
 * Parks sockets until the peer hangs up or their deadline passes. hold adds one, and reap checks
 * them without waiting, so it has to be called repeatedly for sockets to be closed on time. One
 * mutex guards the list in hold, reap and closeAll.
 */
#include "emulator/closing_connections.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace orbel::boxsim {
namespace {

// True when the peer has closed (or reset) the connection; drains what it sent.
bool peerClosed(int fd) {
    char unread[256];
    for (;;) {
        // Unread bytes hide the end of the stream, so they are discarded until recv reports
        // something else.
        const ssize_t n = ::recv(fd, unread, sizeof unread, MSG_DONTWAIT);
        if (n > 0) continue;
        // An open connection with nothing left to read gives EAGAIN; 0 is an orderly close.
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

}  // namespace

void ClosingConnections::hold(int fd, std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.push_back({fd, std::chrono::steady_clock::now() + limit});
}

void ClosingConnections::reap() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_held.empty()) return;
    std::vector<pollfd> polls;
    // Built in list order, so polls[i] belongs to m_held[i] below.
    for (const Held& h : m_held) polls.push_back({h.fd, POLLIN | POLLRDHUP, 0});
    ::poll(polls.data(), polls.size(), 0);
    const auto now = std::chrono::steady_clock::now();
    std::vector<Held> kept;
    for (size_t i = 0; i < m_held.size(); ++i) {
        const bool closed = polls[i].revents != 0 && peerClosed(m_held[i].fd);
        if (closed || now >= m_held[i].until) {
            ::close(m_held[i].fd);
        } else {
            kept.push_back(m_held[i]);
        }
    }
    m_held.swap(kept);
}

void ClosingConnections::closeAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Held& h : m_held) ::close(h.fd);
    m_held.clear();
}

}  // namespace orbel::boxsim
