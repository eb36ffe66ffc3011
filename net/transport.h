#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

struct pollfd;
struct sockaddr_in;

#include "net/reply_router.h"
#include "protocol/address.h"
#include "protocol/frame.h"

namespace orbel {

class Logger;

// Size of the send buffer: one envelope (14 bytes) and its frame.
inline constexpr int32_t kSendBufferSize = 9000;
inline constexpr int32_t kEnvelopeSize = 14;
// How long a direct-form connect may take. The kernel resends a lost SYN only after one second,
// so a one-second bound gave up on every request whose first SYN (or its answer) was lost; with
// tries started side by side a lost SYN costs far less, and their one-second resends fit too.
// The reply wait starts once the request is sent, so a box that does not answer costs this plus
// that wait.
inline constexpr int kConnectWaitMs = 1500;

// The request connection of a direct-form send. It stays open until the reply has come (or a
// short while without one): by then the box has normally closed its side, so closing ours
// leaves no TIME_WAIT on one of the console's ephemeral ports. A large firmware upload opens one
// such connection per chunk, and tens of thousands of them within a minute would slow every new
// connection of the console.
class RequestConnection {
public:
    explicit RequestConnection(int fd = -1) : m_fd(fd) {}
    ~RequestConnection() { close(); }
    RequestConnection(RequestConnection&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    RequestConnection& operator=(RequestConnection&& other) noexcept;
    RequestConnection(const RequestConnection&) = delete;
    RequestConnection& operator=(const RequestConnection&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Reads what the box sent on it (closing with unread data would reset the connection
    // instead of closing it), then closes it.
    void close();

private:
    int m_fd;
};

// The console's sockets: the TCP listener on 9001 and the UDP socket on 9002, read by one
// receiver thread that hands every reply to the ReplyRouter; one socket for every datagram sent
// and a fresh connection per TCP request.
// Sends may come from many threads at once. Every wait ends at once when the transport is
// interrupted, and an interrupted transport sends nothing, so a stop request ends any running
// work at the next request boundary.
class Transport {
public:
    // A closed transport that logs to log.
    explicit Transport(Logger& log);
    // Closes both sockets.
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Opens both sockets on the given local address (closing open ones first) and starts
    // receiving.
    void open(const Ipv4& local);
    // Stops receiving and closes both sockets.
    void close();
    // True when both the TCP listener and the UDP socket are open and bound.
    bool isOpen() const;

    // The subnet broadcast address that replaces 255.x targets of UDP sends.
    void setBroadcastAddress(const Ipv4& broadcast);
    // The local address written into every envelope.
    Ipv4 localAddress() const;
    // Where a send to target over the channel goes: over UDP a target whose first octet is 255
    // becomes the broadcast address when one is set.
    Ipv4 resolveDestination(const Ipv4& target, Channel channel) const;
    // Writes the envelope ("IPTV_CMD", local address, reply port) and the frame into out
    // (kSendBufferSize bytes). The packet length, or -1 when the frame does not fit.
    int32_t buildEnvelope(Channel channel, std::span<const uint8_t> frame, uint8_t* out) const;

    // Sends one envelope holding the frame to the target; over TCP the connection is handed
    // back, to be closed once the reply has come. Nothing is sent while interrupted or closed.
    RequestConnection send(const Ipv4& target, Channel channel, std::span<const uint8_t> frame);

    // Where every received reply goes.
    ReplyRouter& router() { return m_router; }

    // Ends every wait at once and refuses sends until resume(); callable from any thread.
    void interrupt();
    // Lets the transport wait and send again.
    void resume();
    // True between interrupt() and resume().
    bool interrupted() const;

private:
    // How a wait on sockets ended.
    enum class Wait { Ready, Timeout, Failed, Interrupted };
    // Polls fds (and the wake-up descriptor) for at most timeoutMs.
    Wait waitFor(std::vector<pollfd>& fds, int timeoutMs) const;
    int openBound(int type, uint16_t port, const char* bindFailFormat, bool* bound);
    void openSockets();
    void closeSockets();
    int startConnect(const sockaddr_in& dest);
    int connectBounded(const Ipv4& dest);
    void sendDatagram(const Ipv4& dest, const std::vector<uint8_t>& packet);
    void receiveLoop(int udp, int listener);
    void readDatagrams(int udp, std::vector<uint8_t>& buffer);
    // True for a datagram the console sent itself: its own request envelope.
    bool isOwnDatagram(const uint8_t* data, int size) const;

    Logger& m_log;
    ReplyRouter m_router;
    // Serialises open and close.
    std::mutex m_opening;
    // Guards the addresses and the socket fields against a concurrent open or close.
    mutable std::mutex m_state;
    Ipv4 m_localIp;
    Ipv4 m_broadcastIp;
    int m_tcpListener = -1;
    int m_udpSocket = -1;
    int m_udpSender = -1;
    bool m_tcpBound = false;
    bool m_udpBound = false;
    // The receiver thread and the descriptor that stops it.
    std::thread m_receiver;
    int m_stopReceiver = -1;
    // Readable while interrupted: every wait polls it beside its socket.
    int m_wake = -1;
    std::mutex m_wakeLock;
    std::atomic<bool> m_interrupted{false};
};

}  // namespace orbel
