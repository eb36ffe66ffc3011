// The packet transport on POSIX sockets: the TCP listener on 9001 and the UDP socket on 9002,
// read by one receiver thread, and one fresh socket per send.
#include "net/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log/logger.h"

namespace orbel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 1000;
// A new connect try starts beside the others every kConnectSpacingMs while none has connected
// (within kConnectWaitMs), so a lost SYN costs that long.
constexpr int kConnectSpacingMs = 200;
constexpr int kConnectTries = 4;
// Asked for so that a burst of discovery replies from thousands of boxes is not dropped.
constexpr int kUdpReceiveBuffer = 4 * 1024 * 1024;
// The largest datagram: read whole, so that a long one costs only itself.
constexpr size_t kDatagramBuffer = 65536;
// Datagrams read in one go before the receiver looks at its other sockets again.
constexpr int kDatagramBurst = 256;
// Reply connections waiting for their first bytes at one time; more are refused.
constexpr size_t kMaxReplyConnections = 256;
// The listener's backlog: the boxes of many direct-form exchanges may connect back at once.
constexpr int kListenBacklog = 128;

uint16_t portOf(Channel channel) { return channel == Channel::Tcp ? kTcpPort : kUdpPort; }

void closeSocket(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void enableReuse(int fd) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

sockaddr_in socketAddress(const Ipv4& ip, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    std::memcpy(&addr.sin_addr.s_addr, ip.octets.data(), 4);
    addr.sin_port = htons(port);
    return addr;
}

Ipv4 ipv4Of(const sockaddr_in& addr) {
    Ipv4 ip;
    std::memcpy(ip.octets.data(), &addr.sin_addr.s_addr, 4);
    return ip;
}

void raiseReceiveBuffer(int fd) {
    int size = kUdpReceiveBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    int granted = 0;
    socklen_t len = sizeof granted;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &len);
    // The kernel caps SO_RCVBUF at net.core.rmem_max; a privileged process may go past it.
    if (granted < kUdpReceiveBuffer)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
}

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

RequestConnection& RequestConnection::operator=(RequestConnection&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void RequestConnection::close() {
    if (m_fd < 0) return;
    uint8_t unread[256];
    while (::recv(m_fd, unread, sizeof unread, MSG_DONTWAIT) > 0) {
    }
    closeSocket(m_fd);
}

Transport::Transport(Logger& log)
    : m_log(log), m_router(log), m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_wake < 0) m_log.error("Could not create the wake-up descriptor : %d", errno);
}

Transport::~Transport() {
    close();
    closeSocket(m_wake);
}

Transport::Wait Transport::waitFor(std::vector<pollfd>& fds, int timeoutMs) const {
    // Without a wake-up descriptor a stop request still ends the next wait, if not this one.
    if (m_wake < 0 && interrupted()) return Wait::Interrupted;
    if (m_wake >= 0) fds.push_back({m_wake, POLLIN, 0});
    int rc;
    do {
        rc = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (rc < 0 && errno == EINTR);
    const bool woken = m_wake >= 0 && (fds.back().revents & POLLIN) != 0;
    if (m_wake >= 0) fds.pop_back();
    if (rc < 0) return Wait::Failed;
    if (woken) return Wait::Interrupted;
    if (rc == 0) return Wait::Timeout;
    return Wait::Ready;
}

// Creates a socket with address reuse and binds it to any local address on port; bound tells
// whether the bind succeeded. Failures are logged and the open goes on.
int Transport::openBound(int type, uint16_t port, const char* bindFailFormat, bool* bound) {
    *bound = false;
    // Non-blocking: the receiver drains each socket until it has nothing more.
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_log.error("Could not create socket : %d", errno);
        return -1;
    }
    enableReuse(fd);
    if (type == SOCK_DGRAM) raiseReceiveBuffer(fd);
    const sockaddr_in addr = socketAddress(Ipv4{}, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        m_log.error(bindFailFormat, errno);
    } else {
        *bound = true;
    }
    return fd;
}

// The second half of an open: both bound sockets. The local address is already stored.
void Transport::openSockets() {
    std::lock_guard<std::mutex> state(m_state);
    m_tcpListener = openBound(SOCK_STREAM, kTcpPort, "TCP Socket Bind failed with error code : %d",
                              &m_tcpBound);
    m_log.debug("TCP Socket Bind done\n");
    if (m_tcpListener >= 0) ::listen(m_tcpListener, kListenBacklog);
    m_log.debug("Waiting for TCP incoming connections...\n");
    m_udpSocket =
        openBound(SOCK_DGRAM, kUdpPort, "UDP Socket Bind failed with error code : %d", &m_udpBound);
    m_log.debug("UDP Socket Bind done\n");
    m_log.debug("Waiting for UDP incoming connections...\n");
    m_log.debug("DataIoMutex Init is Done\n");
    m_udpSender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_udpSender < 0) {
        m_log.error("Could not create UDP socket : %d", errno);
    } else {
        const int on = 1;
        ::setsockopt(m_udpSender, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    m_stopReceiver = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_stopReceiver < 0) {
        m_log.error("Could not create the receiver's stop descriptor : %d", errno);
        return;
    }
    m_receiver = std::thread(&Transport::receiveLoop, this, m_udpSocket, m_tcpListener);
}

// An open on top of an open transport would leak both sockets and keep the ports busy.
void Transport::closeSockets() {
    if (m_receiver.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopReceiver, &one, sizeof one);
        m_receiver.join();
    }
    std::lock_guard<std::mutex> state(m_state);
    closeSocket(m_stopReceiver);
    closeSocket(m_udpSender);
    closeSocket(m_tcpListener);
    closeSocket(m_udpSocket);
    m_tcpBound = m_udpBound = false;
}

void Transport::open(const Ipv4& local) {
    std::lock_guard<std::mutex> opening(m_opening);
    closeSockets();
    m_log.debug("\nInitialising Winsock...");
    m_log.debug("Initialised.\n");
    {
        std::lock_guard<std::mutex> state(m_state);
        m_localIp = local;
    }
    const auto& ip = local.octets;
    m_log.info("pTargetIp IP:%d.%d.%d.%d \n", ip[0], ip[1], ip[2], ip[3]);
    openSockets();
}

void Transport::close() {
    std::lock_guard<std::mutex> opening(m_opening);
    closeSockets();
}

bool Transport::isOpen() const {
    std::lock_guard<std::mutex> state(m_state);
    return m_tcpBound && m_udpBound;
}

void Transport::setBroadcastAddress(const Ipv4& broadcast) {
    {
        std::lock_guard<std::mutex> state(m_state);
        m_broadcastIp = broadcast;
    }
    const auto& ip = broadcast.octets;
    m_log.debug("Broadcast IP:%d.%d.%d.%d \n", ip[0], ip[1], ip[2], ip[3]);
}

Ipv4 Transport::localAddress() const {
    std::lock_guard<std::mutex> state(m_state);
    return m_localIp;
}

Ipv4 Transport::resolveDestination(const Ipv4& target, Channel channel) const {
    std::lock_guard<std::mutex> state(m_state);
    const bool substitute =
        channel == Channel::Udp && target.octets[0] == 255 && m_broadcastIp.octets[0] != 0;
    return substitute ? m_broadcastIp : target;
}

int32_t Transport::buildEnvelope(Channel channel, std::span<const uint8_t> frame,
                                 uint8_t* out) const {
    if (frame.size() > static_cast<size_t>(kSendBufferSize - kEnvelopeSize)) return -1;
    std::memcpy(out, "IPTV_CMD", 8);
    {
        std::lock_guard<std::mutex> state(m_state);
        std::memcpy(out + 8, m_localIp.octets.data(), 4);
    }
    const uint16_t port = portOf(channel);
    out[12] = static_cast<uint8_t>(port >> 8);
    out[13] = static_cast<uint8_t>(port & 0xFF);
    std::copy(frame.begin(), frame.end(), out + kEnvelopeSize);
    return kEnvelopeSize + static_cast<int32_t>(frame.size());
}

// Starts a connect without waiting for it; the socket, or -1 when it failed at once.
int Transport::startConnect(const sockaddr_in& dest) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_log.error("Could not create TCP socket : %d", errno);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&dest), sizeof dest) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connects within kConnectWaitMs, starting a new try every kConnectSpacingMs (at most
// kConnectTries) while none has connected; the first connection made, or -1 when none was made
// in time, the box refused, or the transport was interrupted meanwhile.
int Transport::connectBounded(const Ipv4& dest) {
    const sockaddr_in to = socketAddress(dest, kTcpPort);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectWaitMs);
    Clock::time_point nextTry = Clock::now();
    int started = 0;
    // A try that failed (refused, unreachable) is an answer: no further try starts after one.
    bool failed = false;
    int connected = -1;
    Wait wait = Wait::Timeout;
    std::vector<int> tries;
    std::vector<pollfd> fds;
    while (connected < 0 && msLeft(deadline) > 0) {
        const bool moreDue = started < kConnectTries && !failed;
        if (moreDue && msLeft(nextTry) == 0) {
            ++started;
            nextTry += std::chrono::milliseconds(kConnectSpacingMs);
            if (const int fd = startConnect(to); fd >= 0) tries.push_back(fd);
        }
        if (tries.empty()) break;
        fds.clear();
        for (const int fd : tries) fds.push_back({fd, POLLOUT, 0});
        wait = waitFor(fds, msLeft(moreDue ? std::min(nextTry, deadline) : deadline));
        if (wait == Wait::Interrupted || wait == Wait::Failed) break;
        std::vector<int> pending;
        for (size_t i = 0; i < tries.size(); ++i) {
            int soError = 0;
            socklen_t len = sizeof soError;
            if (fds[i].revents == 0) {
                pending.push_back(tries[i]);
            } else if (::getsockopt(tries[i], SOL_SOCKET, SO_ERROR, &soError, &len) == 0 &&
                       soError == 0 && connected < 0) {
                connected = tries[i];
            } else {
                failed = failed || soError != 0;
                ::close(tries[i]);
            }
        }
        tries.swap(pending);
    }
    // The slower tries are dropped: still connecting they send nothing more; one that connected
    // too is only closed, so the box reads an empty connection.
    for (const int fd : tries) ::close(fd);
    if (wait == Wait::Interrupted) return -1;
    if (connected < 0) {
        m_log.warning("connect error\n");
        return -1;
    }
    m_log.debug("result = %d\n", 1);
    ::fcntl(connected, F_SETFL, ::fcntl(connected, F_GETFL, 0) & ~O_NONBLOCK);
    const timeval sendLimit{1, 0};
    ::setsockopt(connected, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    return connected;
}

RequestConnection Transport::send(const Ipv4& target, Channel channel,
                                  std::span<const uint8_t> frame) {
    // Closed means no usable local address: no box could answer, so nothing goes out.
    if (interrupted() || !isOpen()) return RequestConnection{};
    std::vector<uint8_t> packet(kEnvelopeSize + frame.size());
    if (buildEnvelope(channel, frame, packet.data()) < 0) {
        m_log.warning("Send failed\n");
        return RequestConnection{};
    }
    const Ipv4 dest = resolveDestination(target, channel);
    if (channel == Channel::Udp) {
        sendDatagram(dest, packet);
        return RequestConnection{};
    }
    const int fd = connectBounded(dest);
    if (fd < 0) return RequestConnection{};
    // The last moment a stop request can keep the packet off the wire.
    const bool sent = !interrupted() && ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) ==
                                            static_cast<ssize_t>(packet.size());
    if (!sent) {
        if (!interrupted()) m_log.warning("Send failed\n");
        ::close(fd);
        return RequestConnection{};
    }
    // The bytes are the kernel's once send has taken them; closing later loses none of them.
    return RequestConnection{fd};
}

// Datagrams leave through one socket that lives as long as the transport is open: a fresh socket
// per datagram would cost more than the whole round trip with a box that answers at once.
void Transport::sendDatagram(const Ipv4& dest, const std::vector<uint8_t>& packet) {
    const sockaddr_in to = socketAddress(dest, kUdpPort);
    std::lock_guard<std::mutex> state(m_state);
    if (m_udpSender < 0) {
        m_log.warning("connect error\n");
        return;
    }
    // The last moment a stop request can keep the packet off the wire.
    if (interrupted()) return;
    const ssize_t sent = ::sendto(m_udpSender, packet.data(), packet.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent != static_cast<ssize_t>(packet.size()) && !interrupted()) {
        m_log.warning("Send failed\n");
    }
}

// Reads both sockets until close(): every datagram and every reply connection's first receive
// goes to the router. Reply connections are read without blocking, each within one second of
// its accept, so a peer that connects and sends nothing holds nothing.
void Transport::receiveLoop(int udp, int listener) {
    struct Pending {
        int fd;
        Ipv4 from;
        Clock::time_point deadline;
    };
    std::vector<Pending> pending;
    std::vector<uint8_t> buffer(kDatagramBuffer);
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign({{m_stopReceiver, POLLIN, 0}, {udp, POLLIN, 0}, {listener, POLLIN, 0}});
        int timeout = -1;
        for (const Pending& p : pending) {
            fds.push_back({p.fd, POLLIN, 0});
            const int left = msLeft(p.deadline);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        const int rc = ::poll(fds.data(), fds.size(), timeout);
        if (rc < 0 && errno != EINTR) {
            m_log.error("ERROR at %s[%d]\n", "DataRead", __LINE__);
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) break;
        if ((fds[1].revents & POLLIN) != 0) readDatagrams(udp, buffer);
        // Connections first: the list grows below and the poll results follow its old order.
        std::vector<Pending> still;
        for (size_t i = 0; i < pending.size(); ++i) {
            const Pending& p = pending[i];
            const short events = fds[3 + i].revents;
            if (events != 0) {
                const ssize_t n = ::recv(p.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0) {
                    m_router.takeConnectionData(
                        p.from, std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
                }
                ::close(p.fd);
            } else if (msLeft(p.deadline) == 0) {
                m_log.debug("Select timeout\n");
                ::close(p.fd);
            } else {
                still.push_back(p);
            }
        }
        pending.swap(still);
        if ((fds[2].revents & POLLIN) != 0) {
            for (int i = 0; i < kDatagramBurst; ++i) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                const int conn = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &fromLen,
                                           SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (conn < 0) break;
                const Ipv4 sender = ipv4Of(from);
                if (!m_router.awaitsConnectionFrom(sender) ||
                    pending.size() >= kMaxReplyConnections) {
                    const auto& s = sender.octets;
                    m_log.warning(
                        "Reply connection from %d.%d.%d.%d refused: no exchange with "
                        "that box is open\n",
                        s[0], s[1], s[2], s[3]);
                    ::close(conn);
                    continue;
                }
                pending.push_back(
                    {conn, sender, Clock::now() + std::chrono::milliseconds(kWaitMs)});
            }
        }
    }
    for (const Pending& p : pending) ::close(p.fd);
}

void Transport::readDatagrams(int udp, std::vector<uint8_t>& buffer) {
    for (int i = 0; i < kDatagramBurst; ++i) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(udp, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                m_log.error("recvfrom() failed with error code : %d", errno);
            return;
        }
        // Linux hands the console a copy of each broadcast it sends: that copy is no answer.
        if (isOwnDatagram(buffer.data(), static_cast<int>(n))) continue;
        m_router.takeDatagram(ipv4Of(from),
                              std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
    }
}

bool Transport::isOwnDatagram(const uint8_t* data, int size) const {
    Ipv4 local;
    {
        std::lock_guard<std::mutex> state(m_state);
        local = m_localIp;
    }
    // The console's own envelope: its marker, its address and its UDP reply port. A box's
    // answer carries the box's address and the port 9001.
    if (size < kEnvelopeSize || std::memcmp(data, "IPTV_CMD", 8) != 0) return false;
    const uint16_t port = static_cast<uint16_t>((data[12] << 8) | data[13]);
    return std::memcmp(data + 8, local.octets.data(), 4) == 0 && port == kUdpPort;
}

void Transport::interrupt() {
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        m_interrupted = true;
        if (m_wake >= 0) {
            // The counter only has to be non-zero; a failed write leaves it so already.
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        }
    }
    // Only now wake the waits: a wait that ends sees the transport interrupted, so it sends no
    // further request in the belief that its time ran out.
    m_router.setInterrupted(true);
}

void Transport::resume() {
    m_router.setInterrupted(false);
    std::lock_guard<std::mutex> lock(m_wakeLock);
    m_interrupted = false;
    if (m_wake < 0) return;
    // Reading an eventfd empties its counter; an empty one (EAGAIN) is already drained.
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = ::read(m_wake, &count, sizeof count);
}

bool Transport::interrupted() const { return m_interrupted; }

}  // namespace orbel
