// The packet transport on POSIX sockets: the TCP listener on 9001, the UDP socket on 9002,
// one fresh socket per send, and the DataIo lock.
#include "net/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "net/diag.h"

namespace {

constexpr int kWaitMs = 1000;
// Asked for so that a burst of discovery replies from thousands of boxes is not dropped.
constexpr int kUdpReceiveBuffer = 4 * 1024 * 1024;

std::mutex g_dataIo;
// Guards the module's address and socket fields against a concurrent open or close.
std::mutex g_stateMutex;
uint8_t g_localIp[4] = {0, 0, 0, 0};
uint8_t g_broadcastIp[4] = {0, 0, 0, 0};
int g_tcpListener = -1;
int g_udpSocket = -1;
bool g_tcpBound = false;
bool g_udpBound = false;
uint8_t g_sendBuffer[IPTV_SEND_BUFFER_SIZE];
// The last TCP request's connection, kept open until its reply has arrived (under DataIo).
// By then the box has normally closed its side, so closing ours leaves no TIME_WAIT on one of
// the console's ephemeral ports: a large firmware upload opens one such connection per chunk,
// and tens of thousands of them within a minute slow every new connection of the console.
int g_requestConnection = -1;
// A box that answers only once the console has closed its request connection gets that close
// after this long without a reply.
constexpr int kRequestHoldMs = 200;

void closeSocket(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Closes the held request connection. Whatever the box sent on it is read first: closing
// with unread data would reset the connection instead of closing it.
void closeRequestConnection() {
    if (g_requestConnection < 0) return;
    uint8_t unread[256];
    while (::recv(g_requestConnection, unread, sizeof unread, MSG_DONTWAIT) > 0) {
    }
    closeSocket(g_requestConnection);
}

void enableReuse(int fd) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

sockaddr_in anyAddress(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    return addr;
}

sockaddr_in addressOf(const uint8_t ip[4], uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    std::memcpy(&addr.sin_addr.s_addr, ip, 4);
    addr.sin_port = htons(port);
    return addr;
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

// Creates a socket with address reuse and binds it to any local address on port; bound tells
// whether the bind succeeded. Failures are printed and the open goes on.
int openBound(int type, uint16_t port, const char* bindFailFormat, bool* bound) {
    *bound = false;
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        IptvLog("Could not create socket : %d", errno);
        return -1;
    }
    enableReuse(fd);
    if (type == SOCK_DGRAM) raiseReceiveBuffer(fd);
    const sockaddr_in addr = anyAddress(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        IptvLog(bindFailFormat, errno);
    } else {
        *bound = true;
    }
    return fd;
}

// Steps 3 to 6 of an open: both bound sockets. The local address is already stored.
void openSockets() {
    std::lock_guard<std::mutex> state(g_stateMutex);
    g_tcpListener = openBound(SOCK_STREAM, IPTV_TCP_PORT,
                              "TCP Socket Bind failed with error code : %d", &g_tcpBound);
    IptvLog("TCP Socket Bind done\n");
    if (g_tcpListener >= 0) ::listen(g_tcpListener, 1);
    IptvLog("Waiting for TCP incoming connections...\n");
    g_udpSocket = openBound(SOCK_DGRAM, IPTV_UDP_PORT,
                            "UDP Socket Bind failed with error code : %d", &g_udpBound);
    IptvLog("UDP Socket Bind done\n");
    IptvLog("Waiting for UDP incoming connections...\n");
    IptvLog("DataIoMutex Init is Done\n");
}

// An open on top of an open transport would leak both sockets and keep the ports busy.
void closeSocketsHeld() {
    std::lock_guard<std::mutex> state(g_stateMutex);
    closeSocket(g_tcpListener);
    closeSocket(g_udpSocket);
    g_tcpBound = g_udpBound = false;
}

void startLibrary() {
    IptvLog("\nInitialising Winsock...");
    IptvLog("Initialised.\n");
}

// Waits up to timeoutMs for fd to become readable: 1 ready, 0 nothing, -1 failed.
int waitReadable(int fd, int timeoutMs) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// Connects with the writability wait bounding the whole attempt; false when the peer is not
// reachable within it.
bool connectBounded(int fd, const sockaddr_in& dest) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, kWaitMs);
    } while (rc < 0 && errno == EINTR);
    int soError = 0;
    socklen_t len = sizeof soError;
    if (rc > 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    // A refused connection reads as writable here; it is no more reachable than a silent one.
    if (rc <= 0 || soError != 0) {
        IptvLog("connect error\n");
        return false;
    }
    IptvLog("result = %d\n", rc);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const timeval sendLimit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    return true;
}

int msLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Accepts the reply connection and takes its first receive, all within the one-second wait
// that began when the listener became readable. Connections from another address than
// `peer` (when given) are closed and the wait goes on.
int readTcp(uint8_t* buffer, int32_t size, const uint8_t* peer,
            std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const int conn =
            ::accept4(g_tcpListener, reinterpret_cast<sockaddr*>(&from), &fromLen, SOCK_CLOEXEC);
        if (conn < 0) return -1;
        const auto* ip = reinterpret_cast<const uint8_t*>(&from.sin_addr.s_addr);
        if (peer != nullptr && std::memcmp(ip, peer, 4) != 0) {
            IptvLog("Reply connection from %d.%d.%d.%d refused: expected %d.%d.%d.%d\n", ip[0],
                    ip[1], ip[2], ip[3], peer[0], peer[1], peer[2], peer[3]);
            ::close(conn);
            const int ready = waitReadable(g_tcpListener, msLeft(deadline));
            if (ready <= 0) {
                IptvLog("Select timeout\n");
                return 0;
            }
            continue;
        }
        // A peer that connects and sends nothing must not hold the console and DataIo.
        const int ready = waitReadable(conn, kWaitMs);
        int n = 0;
        if (ready > 0) {
            n = static_cast<int>(::recv(conn, buffer, static_cast<size_t>(size), 0));
        } else {
            IptvLog("Select timeout\n");
        }
        ::close(conn);
        return n;
    }
}

}  // namespace

void IptvNetOpen(const uint8_t pTargetIp[4]) {
    closeSocketsHeld();
    startLibrary();
    {
        std::lock_guard<std::mutex> state(g_stateMutex);
        std::memcpy(g_localIp, pTargetIp, 4);
    }
    IptvLog("pTargetIp IP:%d.%d.%d.%d \n", pTargetIp[0], pTargetIp[1], pTargetIp[2], pTargetIp[3]);
    openSockets();
}

void IptvNetOpenByHostName() {
    closeSocketsHeld();
    startLibrary();
    char name[255] = {0};
    ::gethostname(name, sizeof name - 1);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    uint8_t ip[4] = {0, 0, 0, 0};
    // No result leaves the local address 0.0.0.0: the envelopes then carry no address.
    if (::getaddrinfo(name, nullptr, &hints, &result) == 0 && result != nullptr) {
        std::memcpy(ip, &reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr, 4);
    }
    {
        std::lock_guard<std::mutex> state(g_stateMutex);
        std::memcpy(g_localIp, ip, 4);
    }
    IptvLog("IP:%d.%d.%d.%d \n", ip[0], ip[1], ip[2], ip[3]);
    int index = 0;
    for (const addrinfo* a = result; a != nullptr; a = a->ai_next, ++index) {
        char text[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, text,
                    sizeof text);
        IptvLog("name:%s, type:%d, Address %d : %s\n", name, a->ai_family, index, text);
    }
    if (result != nullptr) ::freeaddrinfo(result);
    openSockets();
}

void IptvNetClose() {
    std::lock_guard<std::mutex> io(g_dataIo);
    closeRequestConnection();
    closeSocketsHeld();
}

bool IptvNetIsOpen() {
    std::lock_guard<std::mutex> state(g_stateMutex);
    return g_tcpBound && g_udpBound;
}

void IptvSetBroadcastIp(const uint8_t broadcastIp[4]) {
    {
        std::lock_guard<std::mutex> state(g_stateMutex);
        std::memcpy(g_broadcastIp, broadcastIp, 4);
    }
    IptvLog("Broadcast IP:%d.%d.%d.%d \n", broadcastIp[0], broadcastIp[1], broadcastIp[2],
            broadcastIp[3]);
}

void IptvGetLocalIp(uint8_t out[4]) {
    std::lock_guard<std::mutex> io(g_dataIo);
    std::lock_guard<std::mutex> state(g_stateMutex);
    std::memcpy(out, g_localIp, 4);
}

void IptvResolveDestination(const uint8_t target[4], int transport, uint8_t out[4]) {
    std::lock_guard<std::mutex> state(g_stateMutex);
    const bool substitute = transport == IPTV_UDP && target[0] == 255 && g_broadcastIp[0] != 0;
    std::memcpy(out, substitute ? g_broadcastIp : target, 4);
}

int32_t IptvBuildEnvelope(int transport, const uint8_t* frame, int32_t length, uint8_t* out) {
    if (length < 0 || length > IPTV_SEND_BUFFER_SIZE - IPTV_ENVELOPE_SIZE) return -1;
    std::memcpy(out, "IPTV_CMD", 8);
    {
        std::lock_guard<std::mutex> state(g_stateMutex);
        std::memcpy(out + 8, g_localIp, 4);
    }
    const uint16_t port = transport == IPTV_TCP ? IPTV_TCP_PORT : IPTV_UDP_PORT;
    out[12] = static_cast<uint8_t>(port >> 8);
    out[13] = static_cast<uint8_t>(port & 0xFF);
    if (length > 0) std::memcpy(out + IPTV_ENVELOPE_SIZE, frame, static_cast<size_t>(length));
    return IPTV_ENVELOPE_SIZE + length;
}

void DataWrite(const uint8_t target[4], int transport, const uint8_t* frame, int32_t length) {
    closeRequestConnection();
    const bool tcp = transport == IPTV_TCP;
    const int fd = ::socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        IptvLog(tcp ? "Could not create TCP socket : %d" : "Could not create UDP socket : %d",
                errno);
        IptvLog("connect error\n");
        return;
    }
    uint8_t dest[4];
    IptvResolveDestination(target, transport, dest);
    const sockaddr_in destAddr = addressOf(dest, tcp ? IPTV_TCP_PORT : IPTV_UDP_PORT);
    if (tcp) {
        if (!connectBounded(fd, destAddr)) {
            ::close(fd);
            return;
        }
    } else {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&destAddr), sizeof destAddr) != 0) {
            IptvLog("connect error\n");
            ::close(fd);
            return;
        }
    }
    std::memset(g_sendBuffer, 0, sizeof g_sendBuffer);
    const int32_t total = IptvBuildEnvelope(transport, frame, length, g_sendBuffer);
    const bool sent =
        total >= 0 && ::send(fd, g_sendBuffer, static_cast<size_t>(total), MSG_NOSIGNAL) == total;
    if (!sent) IptvLog("Send failed\n");
    // The bytes are the kernel's once send has taken them; closing later loses none of them.
    if (sent && tcp) {
        g_requestConnection = fd;
    } else {
        ::close(fd);
    }
}

int DataReadFrom(int transport, uint8_t* buffer, int32_t size, const uint8_t peer[4]) {
    const bool tcp = transport == IPTV_TCP;
    const int fd = tcp ? g_tcpListener : g_udpSocket;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    int ready;
    if (tcp && g_requestConnection >= 0) {
        ready = waitReadable(fd, kRequestHoldMs);
        if (ready == 0) {
            closeRequestConnection();
            ready = waitReadable(fd, msLeft(deadline));
        }
    } else {
        ready = waitReadable(fd, kWaitMs);
    }
    if (ready < 0) {
        IptvLog("ERROR at %s[%d]\n", "DataRead", __LINE__);
        return 0;
    }
    if (ready == 0) {
        IptvLog("Select timeout\n");
        return 0;
    }
    if (tcp) {
        const int n = readTcp(buffer, size, peer, deadline);
        closeRequestConnection();
        return n;
    }
    const int n =
        static_cast<int>(::recvfrom(fd, buffer, static_cast<size_t>(size), 0, nullptr, nullptr));
    if (n < 0) IptvLog("recvfrom() failed with error code : %d", errno);
    return n;
}

int DataRead(int transport, uint8_t* buffer, int32_t size) {
    return DataReadFrom(transport, buffer, size, nullptr);
}

void DataIoLock() { g_dataIo.lock(); }

void DataIoUnlock() { g_dataIo.unlock(); }
