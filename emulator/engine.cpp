// The emulator's sockets and threads: one UDP socket and one TCP listener serve every box;
// each answer leaves from the addressed box's own IPv4 address (a datagram from its second one
// when it has one).
#include "emulator/engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "emulator/commands.h"
#include "emulator/dispatch.h"
#include "emulator/event_log.h"
#include "emulator/host_address.h"
#include "emulator/packet.h"
#include "emulator/reply_sender.h"
#include "emulator/restart.h"
#include "protocol/message.h"
#include "protocol/value_text.h"

namespace orbel::boxsim {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds how long an idle socket loop waits before it looks at m_done again, and so how long
// shutdown waits for it.
constexpr int kIdlePollMs = 200;
// Covers the whole request on one connection, not each read. Connections are read one after
// another, so a slow peer holds up the next one for at most about this long.
constexpr int kTcpReadLimitMs = 2000;
// The receive buffers hold one byte more, so a packet of exactly 9000 bytes and a longer one give
// different sizes.
constexpr size_t kMaxPacket = 9000;

Ipv4 ipv4Of(const sockaddr_in& address) {
    Ipv4 ip;
    std::memcpy(ip.octets.data(), &address.sin_addr.s_addr, 4);
    return ip;
}

// A one-buffer message header with room for ancillary data.
msghdr messageOf(sockaddr_in* addr, iovec* iov, char* control, size_t controlSize) {
    // The header only points at the caller's buffers, which must outlive its use. recvmsg
    // overwrites its length fields, so every receive needs a fresh one.
    msghdr msg{};
    msg.msg_name = addr;
    msg.msg_namelen = sizeof *addr;
    msg.msg_iov = iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = controlSize;
    return msg;
}

// The running emulator: the boxes, the sockets that serve them all, and the threads.
class Sim {
public:
    // m_dispatch keeps references to m_log and m_table, so both must stay declared before it. The
    // commands are registered afterwards and reach it through that reference.
    Sim(SimOptions& options, const std::atomic<bool>& stop)
        : m_opt(options),
          m_stop(stop),
          m_log(options.logLevel),
          m_dispatch(m_opt.boxes, m_log, m_table) {
        registerAllCommands(m_table);
    }

    // Runs after run() has joined its threads, so no loop still uses the descriptors. A value of
    // -1 marks a socket that was not opened, as after a failed start.
    ~Sim() {
        if (m_udp >= 0) ::close(m_udp);
        if (m_tcp >= 0) ::close(m_tcp);
    }

    // Starts the three threads, then keeps the calling thread as supervisor, which watches the
    // stop conditions and finishes reboots. Returns 1 when the log or the sockets cannot be
    // opened, 0 after a normal stop.
    int run() {
        if (!m_log.open(m_opt.logPath)) {
            std::fprintf(stderr, "orbel-boxsim: cannot open log %s: %s\n", m_opt.logPath.c_str(),
                         std::strerror(errno));
            return 1;
        }
        // The sockets are bound before READY is logged and the ready file written. Packets sent on
        // that signal wait in the kernel even if the threads are not running yet.
        if (!openSockets()) return 1;
        m_log.note("READY %zu boxes", m_opt.boxes.size());
        if (!m_opt.readyFile.empty()) {
            FILE* f = std::fopen(m_opt.readyFile.c_str(), "w");
            if (f != nullptr) {
                std::fputs("ready\n", f);
                std::fclose(f);
            }
        }
        // Must come after openSockets, which sets m_udp, and before the threads start, because
        // serve() uses m_sender without checking that it exists.
        m_sender.emplace(m_udp, m_log);
        std::thread udp([this] { udpLoop(); });
        std::thread tcp([this] { tcpLoop(); });
        std::thread sender([this] { m_sender->run(m_done); });
        // A duration of 3 becomes 3000 ms from now. With 0 or less the loop below ignores this
        // time.
        const auto end =
            Clock::now() + std::chrono::milliseconds(static_cast<long>(m_opt.durationSec * 1000));
        // One turn takes about 50 ms, which is also how late a stop request, the end of the
        // watched process or a finished reboot may be noticed.
        while (!m_stop.load() && (m_opt.durationSec <= 0 || Clock::now() < end) && watchedAlive()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            completeRestarts();
        }
        // The flag is set before the wake so that the sender finds it when it wakes up; the socket
        // loops see it after their current poll or request. All three threads use this object and
        // must be joined before run() returns.
        m_done.store(true);
        m_sender->wake();
        udp.join();
        tcp.join();
        sender.join();
        m_log.note("STOP");
        return 0;
    }

private:
    // Signal 0 delivers nothing and only tests whether the process exists. A refusal such as EPERM
    // still means that it does, so ESRCH alone counts as ended. A pid of 0 or less turns the watch
    // off.
    bool watchedAlive() const {
        return m_opt.watchPid <= 0 || ::kill(m_opt.watchPid, 0) == 0 || errno != ESRCH;
    }

    // The descriptors go straight into the members, so after a failure at any step the destructor
    // closes what was opened.
    bool openSockets() {
        const int on = 1;
        m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        m_tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_udp < 0 || m_tcp < 0) {
            std::fprintf(stderr, "orbel-boxsim: socket: %s\n", std::strerror(errno));
            return false;
        }
        // A large receive buffer lets bursts for many boxes wait in the kernel. Forcing the size
        // needs CAP_NET_ADMIN; without it the socket keeps its default. IP_PKTINFO makes recvmsg
        // report each datagram's destination, which udpLoop needs to tell the boxes apart.
        int big = 4 * 1024 * 1024;
        ::setsockopt(m_udp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(m_udp, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        ::setsockopt(m_udp, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        ::setsockopt(m_udp, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
        ::setsockopt(m_tcp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Binding to the wildcard address covers every local address, also those added later, so a
        // box that moves needs no new socket.
        sockaddr_in u{};
        u.sin_family = AF_INET;
        u.sin_addr.s_addr = htonl(INADDR_ANY);
        u.sin_port = htons(kUdpPort);
        sockaddr_in t = u;
        t.sin_port = htons(kTcpPort);
        if (::bind(m_udp, reinterpret_cast<sockaddr*>(&u), sizeof u) != 0 ||
            ::bind(m_tcp, reinterpret_cast<sockaddr*>(&t), sizeof t) != 0 ||
            ::listen(m_tcp, 128) != 0) {
            std::fprintf(stderr, "orbel-boxsim: bind 9001/9002: %s\n", std::strerror(errno));
            return false;
        }
        return true;
    }

    // Lets the boxes handle one packet and sends or queues what they answer.
    void serve(std::span<const uint8_t> bytes, const Arrival& arrival) {
        Answers answers;
        {
            // The socket threads and the supervisor share the boxes, so the lock spans the whole
            // dispatch. It ends before anything is sent, so a send does not hold up the other
            // threads.
            std::lock_guard<std::mutex> lock(m_stateMutex);
            answers = m_dispatch.receive(bytes, arrival);
            // One broadcast may restart several boxes and still add just one here. That is enough,
            // because completeRestarts only tests for zero and then counts the waiting boxes
            // itself.
            if (m_dispatch.takeRestartStarted()) ++m_pendingRestarts;
        }
        for (const Outgoing& o : answers.now) m_sender->send(o);
        m_sender->queue(std::move(answers.later));
    }

    // Ends the reboots whose silence is over: each box takes the address its stored settings
    // give it, moved on the interface, and answers again.
    void completeRestarts() {
        // Held for the whole scan, address changes included, so no packet is dispatched while a
        // box is between two addresses.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_pendingRestarts == 0) return;
        // Counted afresh below: with two boxes rebooting and one of them due, the count ends at 1
        // and the next turn scans again.
        m_pendingRestarts = 0;
        const Clock::time_point now = Clock::now();
        for (BoxState& box : m_opt.boxes) {
            if (!box.restartPending) continue;
            if (!restartDue(box, now)) {
                ++m_pendingRestarts;
                continue;
            }
            // The box's own second address is no place to move to either.
            const auto taken = [this, &box](const Ipv4& ip) {
                // An address held by another box is taken, and so is a host address that belongs
                // to no box. The box's own main address is free, so it can keep it.
                const int holder = m_dispatch.boxAt(ip);
                return holder >= 0 ? holder != box.index || ip == box.answerFrom
                                   : isLocalAddress(ip);
            };
            Ipv4 next = addressAfterRestart(box, m_opt.dhcpPool, taken);
            // The interface changes first and the dispatch table only once that has worked, so a
            // box is never looked up under an address the host lacks. box.ip still holds the old
            // address here.
            if (next != box.ip) {
                const std::string error = moveLocalAddress(box.ip, next);
                if (error.empty()) {
                    m_log.note("box %s: moves to %s", formatIpv4(box.ip).c_str(),
                               formatIpv4(next).c_str());
                    m_dispatch.moveBox(box, next);
                } else {
                    m_log.note("box %s: cannot move to %s: %s", formatIpv4(box.ip).c_str(),
                               formatIpv4(next).c_str(), error.c_str());
                    // After a failed move the box finishes its reboot on the old address instead
                    // of staying silent.
                    next = box.ip;
                }
            }
            finishRestart(box, next);
            m_dispatch.takeNotes(box);
            m_log.note("box %s: restarted", formatIpv4(box.ip).c_str());
        }
    }

    void udpLoop() {
        std::vector<uint8_t> buffer(kMaxPacket + 1);
        while (!m_done.load()) {
            pollfd p{m_udp, POLLIN, 0};
            // A timeout or an interrupted poll leads back to the m_done check.
            if (::poll(&p, 1, kIdlePollMs) <= 0) continue;
            sockaddr_in src{};
            iovec iov{buffer.data(), buffer.size()};
            // The CMSG macros read cmsghdr structures in place, so the buffer needs their
            // alignment.
            alignas(cmsghdr) char control[256];
            msghdr msg = messageOf(&src, &iov, control, sizeof control);
            const ssize_t n = ::recvmsg(m_udp, &msg, 0);
            if (n < 0) continue;
            Ipv4 dst;
            bool broadcast = false;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info;
                    // Copied out because the control data need not be aligned for in_pktinfo.
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    std::memcpy(dst.octets.data(), &info.ipi_addr.s_addr, 4);
                    // The kernel names the local address it took the datagram on: the
                    // destination itself when that is one of ours, another one for a broadcast.
                    broadcast = info.ipi_spec_dst.s_addr != info.ipi_addr.s_addr;
                }
            }
            serve({buffer.data(), static_cast<size_t>(n)},
                  Arrival{false, dst, ipv4Of(src), ntohs(src.sin_port), Clock::now(), broadcast});
        }
    }

    // Takes one request per connection and closes it before serving, so the answers cannot travel
    // back on it; they leave through m_sender as for UDP.
    void tcpLoop() {
        std::vector<uint8_t> buffer(kMaxPacket + 1);
        while (!m_done.load()) {
            pollfd p{m_tcp, POLLIN, 0};
            if (::poll(&p, 1, kIdlePollMs) <= 0) continue;
            sockaddr_in peer{};
            socklen_t peerLen = sizeof peer;
            const int conn =
                ::accept4(m_tcp, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
            if (conn < 0) continue;
            // The listener is bound to the wildcard address, so only the accepted socket knows
            // which local address, and so which box, the peer connected to.
            sockaddr_in local{};
            socklen_t localLen = sizeof local;
            ::getsockname(conn, reinterpret_cast<sockaddr*>(&local), &localLen);
            const size_t n = readRequest(conn, buffer.data(), buffer.size());
            ::close(conn);
            serve({buffer.data(), n},
                  Arrival{true, ipv4Of(local), ipv4Of(peer), ntohs(peer.sin_port), Clock::now()});
        }
    }

    // Reads until the peer closes, a whole envelope and frame are in, or the time limit.
    static size_t readRequest(int fd, uint8_t* buffer, size_t size) {
        // Whatever has arrived is returned, even nothing or half a frame; judging it is left to
        // the decoder.
        size_t have = 0;
        const auto end = Clock::now() + std::chrono::milliseconds(kTcpReadLimitMs);
        while (have < size && !holdsWholeRequest({buffer, have})) {
            // Each wait gets only what remains of the one limit: if the first piece takes 500 ms,
            // the rest has 1500 ms.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            const ssize_t n = ::recv(fd, buffer + have, size - have, 0);
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        return have;
    }

    SimOptions& m_opt;
    const std::atomic<bool>& m_stop;
    // Set by run() for every reason to stop, while m_stop carries only the caller's request. The
    // threads watch this one.
    std::atomic<bool> m_done{false};
    // Guards the box states, m_dispatch and m_pendingRestarts.
    std::mutex m_stateMutex;
    int m_pendingRestarts = 0;  // an upper bound on the boxes that are rebooting
    EventLog m_log;
    CommandTable m_table;
    Dispatch m_dispatch;  // under m_stateMutex
    int m_udp = -1;
    int m_tcp = -1;
    std::optional<ReplySender> m_sender;  // once the sockets are open
};

}  // namespace

// Blocks the calling thread until the emulator stops; options and stop are used by reference
// throughout.
int runBoxSim(SimOptions& options, const std::atomic<bool>& stop) {
    Sim sim(options, stop);
    return sim.run();
}

}  // namespace orbel::boxsim
