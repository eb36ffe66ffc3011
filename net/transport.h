#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>

struct sockaddr_in;

#include "protocol/address.h"
#include "protocol/frame.h"

namespace orbel {

class Logger;

// Size of the send buffer: one envelope (14 bytes) and its frame.
inline constexpr int32_t kSendBufferSize = 9000;
inline constexpr int32_t kEnvelopeSize = 14;

// The console's sockets: the TCP listener on 9001 and the UDP socket on 9002, one fresh socket
// per send, the send buffer, one reply parser per channel, and the lock that keeps one request
// outstanding. Every receive wait ends at once when the transport is interrupted, and an
// interrupted transport sends nothing, so a stop request ends any running work at the next
// request boundary.
class Transport {
public:
    // A closed transport that logs to log.
    explicit Transport(Logger& log);
    // Closes both sockets.
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Opens both sockets on the given local address (closing open ones first). Waits for the
    // running exchange, as do the other open and close.
    void open(const Ipv4& local);
    // Closes both sockets and the held request connection.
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

    // Sends one envelope holding the frame to the target. Nothing is sent while interrupted or
    // closed.
    void send(const Ipv4& target, Channel channel, std::span<const uint8_t> frame);
    // Receives one TCP reply connection's data or one UDP datagram, waiting at most one second.
    // The console's own datagrams are dropped within that second, so they cost it nothing.
    // Over TCP only peer may connect back when given. The byte count, 0 when nothing arrived
    // (or the transport is interrupted), negative when the receive failed.
    int receive(Channel channel, uint8_t* buffer, int32_t size, const Ipv4* peer = nullptr);

    // The parser context of a channel; used under ioLock().
    ReplyParser& parser(Channel channel);
    // Serialises whole exchanges and each step of a scan: one request outstanding at a time.
    std::mutex& ioLock() { return m_io; }

    // Ends every wait at once and refuses sends until resume(); callable from any thread.
    void interrupt();
    // Lets the transport wait and send again.
    void resume();
    // True between interrupt() and resume().
    bool interrupted() const;

private:
    // How a wait for a readable or writable socket ended.
    enum class Wait { Ready, Timeout, Failed, Interrupted };
    Wait waitFor(int fd, short events, int timeoutMs) const;
    // Whether a receive wait found data; logs a failed wait and a timeout.
    bool readyToRead(Wait wait) const;
    int openBound(int type, uint16_t port, const char* bindFailFormat, bool* bound);
    void openSockets();
    void closeSockets();
    void closeRequestConnection();
    bool connectBounded(int fd, const Ipv4& dest);
    int readTcp(uint8_t* buffer, int32_t size, const Ipv4* peer, int listener,
                std::chrono::steady_clock::time_point deadline);
    // True for a datagram the console sent itself: from its own address and the port of its
    // last UDP send, or in its own request envelope.
    bool isOwnDatagram(const sockaddr_in& from, const uint8_t* data, int size) const;

    Logger& m_log;
    std::mutex m_io;
    // Guards the addresses and the socket fields against a concurrent open or close.
    mutable std::mutex m_state;
    Ipv4 m_localIp;
    Ipv4 m_broadcastIp;
    int m_tcpListener = -1;
    int m_udpSocket = -1;
    bool m_tcpBound = false;
    bool m_udpBound = false;
    // Under m_io: the send buffer, the parsers, and the last TCP request's connection, kept
    // open until its reply has arrived. By then the box has normally closed its side, so
    // closing ours leaves no TIME_WAIT on one of the console's ephemeral ports: a large firmware
    // upload opens one such connection per chunk, and tens of thousands of them within a minute
    // slow every new connection of the console.
    std::array<uint8_t, kSendBufferSize> m_sendBuffer{};
    ReplyParser m_parsers[2];
    int m_requestConnection = -1;
    std::atomic<uint16_t> m_lastUdpSourcePort{0};
    // Readable while interrupted: every wait polls it beside its socket.
    int m_wake = -1;
    std::mutex m_wakeLock;
    std::atomic<bool> m_interrupted{false};
};

}  // namespace orbel
