// The emulator's sockets and threads: one UDP socket and one TCP listener serve every box;
// each answer leaves from the addressed box's own IPv4 address.
#include "emulator/engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>

#include "protocol/frame.h"
#include "emulator/closing_connections.h"
#include "emulator/commands.h"
#include "emulator/host_address.h"
#include "emulator/restart.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kTcpPort = 9001;
constexpr uint16_t kUdpPort = 9002;
constexpr int kIdlePollMs = 200;
constexpr int kTcpReadLimitMs = 2000;
constexpr int kConnectLimitMs = 2000;
// How long a reply connection waits for the console to close it before the box does.
constexpr std::chrono::milliseconds kReplyLinger{2000};
constexpr size_t kMaxPacket = 9000;

uint32_t key4(const uint8_t ip[4]) {
    uint32_t k;
    std::memcpy(&k, ip, 4);
    return k;
}

uint64_t key6(const uint8_t mac[6]) {
    uint64_t k = 0;
    std::memcpy(&k, mac, 6);
    return k;
}

std::string hexOf(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

// One request packet as received: envelope fields and the decoded frame.
struct Packet {
    uint8_t consoleIp[4];
    uint16_t replyPort;
    int code;
    std::vector<uint8_t> payload;
};

// Decodes "IPTV_CMD" + address + port + one frame; an error text when it is not one.
std::string decodePacket(const uint8_t* p, size_t n, Packet* out) {
    if (n < 14 + 7) return "too short";
    if (std::memcmp(p, "IPTV_CMD", 8) != 0) return "no IPTV_CMD marker";
    std::memcpy(out->consoleIp, p + 8, 4);
    out->replyPort = static_cast<uint16_t>((p[12] << 8) | p[13]);
    const uint8_t* f = p + 14;
    if (f[0] != 0x74) return "frame does not start with 74";
    if (IptvChecksum(f + 1, 4) != f[5]) return "bad header checksum";
    const size_t length = static_cast<size_t>((f[3] << 8) | f[4]);
    if (length == 0 || 14 + 6 + length > n) return "frame length beyond the packet";
    if (IptvChecksum(f + 6, static_cast<int32_t>(length - 1)) != f[6 + length - 1])
        return "bad payload checksum";
    out->code = (f[1] << 8) | f[2];
    out->payload.assign(f + 6, f + 6 + length - 1);
    return "";
}

sockaddr_in sockaddrOf(const uint8_t ip[4], uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, ip, 4);
    a.sin_port = htons(port);
    return a;
}

// A one-buffer message header with room for ancillary data.
msghdr messageOf(sockaddr_in* addr, iovec* iov, char* control, size_t controlSize) {
    msghdr msg{};
    msg.msg_name = addr;
    msg.msg_namelen = sizeof *addr;
    msg.msg_iov = iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = controlSize;
    return msg;
}

struct Outgoing {
    Clock::time_point at;
    uint64_t seq;
    bool tcp;
    uint8_t from[4];
    uint8_t to[4];
    uint16_t port;
    std::vector<uint8_t> bytes;
    bool operator>(const Outgoing& o) const { return at != o.at ? at > o.at : seq > o.seq; }
};

class Sim {
public:
    Sim(SimOptions& options, const std::atomic<bool>& stop) : m_opt(options), m_stop(stop) {
        registerAllCommands(m_table);
        for (const BoxState& b : m_opt.boxes) {
            m_byIp[key4(b.ip)] = b.index;
            m_byMac[key6(b.mac)] = b.index;
        }
    }

    ~Sim() {
        if (m_udp >= 0) ::close(m_udp);
        if (m_tcp >= 0) ::close(m_tcp);
        if (m_log != nullptr && m_log != stdout) std::fclose(m_log);
    }

    int run() {
        m_log = m_opt.logPath.empty() ? stdout : std::fopen(m_opt.logPath.c_str(), "a");
        if (m_log == nullptr) {
            std::fprintf(stderr, "orbel-boxsim: cannot open log %s: %s\n", m_opt.logPath.c_str(),
                         std::strerror(errno));
            return 1;
        }
        if (!openSockets()) return 1;
        note("READY %zu boxes", m_opt.boxes.size());
        if (!m_opt.readyFile.empty()) {
            FILE* f = std::fopen(m_opt.readyFile.c_str(), "w");
            if (f != nullptr) {
                std::fputs("ready\n", f);
                std::fclose(f);
            }
        }
        std::thread udp([this] { udpLoop(); });
        std::thread tcp([this] { tcpLoop(); });
        std::thread sender([this] { senderLoop(); });
        const auto end =
            Clock::now() + std::chrono::milliseconds(static_cast<long>(m_opt.durationSec * 1000));
        while (!m_stop.load() && (m_opt.durationSec <= 0 || Clock::now() < end) && watchedAlive()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            completeRestarts();
        }
        m_done.store(true);
        m_queueCv.notify_all();
        udp.join();
        tcp.join();
        sender.join();
        note("STOP");
        return 0;
    }

private:
    bool watchedAlive() const {
        return m_opt.watchPid <= 0 || ::kill(m_opt.watchPid, 0) == 0 || errno != ESRCH;
    }

    void logLine(const char* kind, const char* fmt, va_list args) {
        if (m_opt.logLevel <= 0) return;
        char text[20000];
        std::vsnprintf(text, sizeof text, fmt, args);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
        std::lock_guard<std::mutex> lock(m_logMutex);
        std::fprintf(m_log, "%lld %s %s\n", static_cast<long long>(ms), kind, text);
        std::fflush(m_log);
    }

    void note(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list a;
        va_start(a, fmt);
        logLine("NOTE", fmt, a);
        va_end(a);
    }

    void logPacket(const char* kind, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
        va_list a;
        va_start(a, fmt);
        logLine(kind, fmt, a);
        va_end(a);
    }

    bool openSockets() {
        const int on = 1;
        m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        m_tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_udp < 0 || m_tcp < 0) {
            std::fprintf(stderr, "orbel-boxsim: socket: %s\n", std::strerror(errno));
            return false;
        }
        int big = 4 * 1024 * 1024;
        ::setsockopt(m_udp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(m_udp, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        ::setsockopt(m_udp, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        ::setsockopt(m_udp, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
        ::setsockopt(m_tcp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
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

    // Runs the box's handler and queues what it answers, faults applied. Called with no lock held.
    void handle(int boxIndex, const Packet& packet, RequestForm form, bool tcp,
                const uint8_t fallbackIp[4], uint16_t fallbackPort) {
        std::vector<Outgoing> now;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            BoxState& box = m_opt.boxes[static_cast<size_t>(boxIndex)];
            const BoxHandler* handler = m_table.find(packet.code);
            const Clock::time_point arrived = Clock::now();
            if (box.faults.silent || box.restartPending || arrived < box.silentUntil) return;
            if (handler == nullptr) {
                note("box %s: no handler for code %d", boxIpText(box.ip).c_str(), packet.code);
                return;
            }
            uint8_t macBefore[6];
            std::memcpy(macBefore, box.mac, 6);
            std::optional<BoxAnswer> answer = (*handler)(
                box, BoxRequest{packet.code, packet.payload, form, arrived, &m_opt.boxes});
            takeNotes(box);
            if (box.restartPending) ++m_pendingRestarts;
            if (std::memcmp(macBefore, box.mac, 6) != 0) remapMac(box, macBefore);
            if (!answer) return;
            if (box.faults.shortReplies && form != RequestForm::Discovery &&
                !answer->payload.empty()) {
                answer->payload.pop_back();
            }
            if (box.faults.dropRate > 0 &&
                std::uniform_real_distribution<double>(0, 1)(box.rng) < box.faults.dropRate) {
                note("box %s: answer to code %d dropped", boxIpText(box.ip).c_str(), packet.code);
                return;
            }
            int delay = box.faults.delayMs;
            if (box.faults.jitterMs > 0)
                delay += std::uniform_int_distribution<int>(0, box.faults.jitterMs)(box.rng);
            Outgoing base{};
            base.at = Clock::now() + std::chrono::milliseconds(delay);
            base.tcp = tcp;
            std::memcpy(base.from, box.ip, 4);
            const bool noAddress = key4(packet.consoleIp) == 0;
            std::memcpy(base.to, noAddress ? fallbackIp : packet.consoleIp, 4);
            base.port = packet.replyPort != 0 ? packet.replyPort : fallbackPort;
            if (box.faults.wrongCodeFirst) {
                Outgoing wrong = base;
                wrong.bytes =
                    encodeAnswer(box, BoxAnswer{(answer->code + 100) & 0xFFFF, answer->payload});
                wrong.seq = m_seq++;
                (delay > 0 ? m_later : now).push_back(std::move(wrong));
            }
            base.bytes = encodeAnswer(box, *answer);
            base.seq = m_seq++;
            (delay > 0 ? m_later : now).push_back(std::move(base));
        }
        for (const Outgoing& o : now) send(o);
        flushLater();
    }

    void takeNotes(BoxState& box) {
        for (const std::string& text : box.notes)
            note("box %s: %s", boxIpText(box.ip).c_str(), text.c_str());
        box.notes.clear();
    }

    void remapMac(const BoxState& box, const uint8_t before[6]) {
        const auto old = m_byMac.find(key6(before));
        if (old != m_byMac.end() && old->second == box.index) m_byMac.erase(old);
        m_byMac[key6(box.mac)] = box.index;
    }

    // The box at an address or with a MAC; -1 when none.
    int boxAt(const uint8_t ip[4]) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        const auto it = m_byIp.find(key4(ip));
        return it == m_byIp.end() ? -1 : it->second;
    }
    int boxWithMac(const uint8_t mac[6]) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        const auto it = m_byMac.find(key6(mac));
        return it == m_byMac.end() ? -1 : it->second;
    }

    // Ends the reboots whose silence is over: each box takes the address its stored settings
    // give it, moved on the interface, and answers again.
    void completeRestarts() {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_pendingRestarts == 0) return;
        m_pendingRestarts = 0;
        const Clock::time_point now = Clock::now();
        for (BoxState& box : m_opt.boxes) {
            if (!box.restartPending) continue;
            if (!restartDue(box, now)) {
                ++m_pendingRestarts;
                continue;
            }
            const auto taken = [this, &box](const uint8_t* ip) {
                const auto it = m_byIp.find(key4(ip));
                return it != m_byIp.end() ? it->second != box.index : isLocalAddress(ip);
            };
            std::array<uint8_t, 4> next = addressAfterRestart(box, m_opt.dhcpPool, taken);
            if (std::memcmp(next.data(), box.ip, 4) != 0) {
                const std::string error = moveLocalAddress(box.ip, next.data());
                if (error.empty()) {
                    note("box %s: moves to %s", boxIpText(box.ip).c_str(),
                         boxIpText(next.data()).c_str());
                    m_byIp.erase(key4(box.ip));
                    m_byIp[key4(next.data())] = box.index;
                } else {
                    note("box %s: cannot move to %s: %s", boxIpText(box.ip).c_str(),
                         boxIpText(next.data()).c_str(), error.c_str());
                    std::memcpy(next.data(), box.ip, 4);
                }
            }
            finishRestart(box, next.data());
            takeNotes(box);
            note("box %s: restarted", boxIpText(box.ip).c_str());
        }
    }

    std::vector<uint8_t> encodeAnswer(const BoxState& box, const BoxAnswer& answer) {
        const IptvMessage message{answer.code, answer.payload.data(),
                                  static_cast<int32_t>(answer.payload.size())};
        IptvFrame frame{nullptr, 0};
        if (IptvEncodeFrame(&message, &frame) != 0) return {};
        std::vector<uint8_t> frameBytes(frame.data, frame.data + frame.length);
        IptvFreeFrame(&frame);
        if (box.faults.badHeaderSum) frameBytes[5] = static_cast<uint8_t>(frameBytes[5] + 1);
        if (box.faults.badPayloadSum)
            frameBytes.back() = static_cast<uint8_t>(frameBytes.back() + 1);
        if (box.faults.noEnvelope) return frameBytes;
        std::vector<uint8_t> out(14);
        std::memcpy(out.data(), "IPTV_CMD", 8);
        std::memcpy(out.data() + 8, box.ip, 4);
        out[12] = static_cast<uint8_t>(kTcpPort >> 8);
        out[13] = static_cast<uint8_t>(kTcpPort & 0xFF);
        out.insert(out.end(), frameBytes.begin(), frameBytes.end());
        return out;
    }

    void flushLater() {
        std::vector<Outgoing> later;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            later.swap(m_later);
        }
        if (later.empty()) return;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            for (Outgoing& o : later) m_queue.push(std::move(o));
        }
        m_queueCv.notify_all();
    }

    void send(const Outgoing& o) {
        if (o.bytes.empty()) return;
        if (m_opt.logLevel >= 2) {
            logPacket("SEND", "%s %s > %s:%u len %zu hex %s", o.tcp ? "tcp" : "udp",
                      boxIpText(o.from).c_str(), boxIpText(o.to).c_str(), o.port, o.bytes.size(),
                      hexOf(o.bytes.data(), o.bytes.size()).c_str());
        }
        if (o.tcp) {
            sendTcp(o);
        } else {
            sendUdp(o);
        }
    }

    void sendUdp(const Outgoing& o) {
        sockaddr_in to = sockaddrOf(o.to, o.port);
        iovec iov{const_cast<uint8_t*>(o.bytes.data()), o.bytes.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr msg = messageOf(&to, &iov, control, sizeof control);
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        std::memcpy(&info.ipi_spec_dst.s_addr, o.from, 4);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
        if (::sendmsg(m_udp, &msg, 0) < 0) {
            note("udp send from %s failed: %s", boxIpText(o.from).c_str(), std::strerror(errno));
        }
    }

    // The direct-form answer: a connection from the box's own address to the console's listener.
    void sendTcp(const Outgoing& o) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_in from = sockaddrOf(o.from, 0);
        sockaddr_in to = sockaddrOf(o.to, o.port);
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
            ok = ::send(fd, o.bytes.data(), o.bytes.size(), MSG_NOSIGNAL) ==
                 static_cast<ssize_t>(o.bytes.size());
        }
        if (!ok) {
            note("tcp answer from %s to %s failed: %s", boxIpText(o.from).c_str(),
                 boxIpText(o.to).c_str(), std::strerror(errno));
            ::close(fd);
            return;
        }
        m_closing.hold(fd, kReplyLinger);
    }

    void senderLoop() {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        while (!m_done.load()) {
            m_closing.reap();
            if (m_queue.empty()) {
                m_queueCv.wait_for(lock, std::chrono::milliseconds(kIdlePollMs));
                continue;
            }
            if (m_queue.top().at > Clock::now()) {
                // A copy: the queue may reallocate while the wait has the lock released.
                const auto due = m_queue.top().at;
                m_queueCv.wait_until(lock, due);
                continue;
            }
            Outgoing o = m_queue.top();
            m_queue.pop();
            lock.unlock();
            send(o);
            lock.lock();
        }
    }

    void udpLoop() {
        std::vector<uint8_t> buffer(kMaxPacket + 1);
        while (!m_done.load()) {
            pollfd p{m_udp, POLLIN, 0};
            if (::poll(&p, 1, kIdlePollMs) <= 0) continue;
            sockaddr_in src{};
            iovec iov{buffer.data(), buffer.size()};
            alignas(cmsghdr) char control[256];
            msghdr msg = messageOf(&src, &iov, control, sizeof control);
            const ssize_t n = ::recvmsg(m_udp, &msg, 0);
            if (n < 0) continue;
            uint8_t dst[4] = {0, 0, 0, 0};
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info;
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    std::memcpy(dst, &info.ipi_addr.s_addr, 4);
                }
            }
            const auto* srcIp = reinterpret_cast<const uint8_t*>(&src.sin_addr.s_addr);
            if (m_opt.logLevel >= 1)
                logPacket("RECV", "udp %s:%u > %s:%u len %zd hex %s", boxIpText(srcIp).c_str(),
                          ntohs(src.sin_port), boxIpText(dst).c_str(), kUdpPort, n,
                          hexOf(buffer.data(), static_cast<size_t>(n)).c_str());
            Packet packet;
            const std::string err = decodePacket(buffer.data(), static_cast<size_t>(n), &packet);
            if (!err.empty()) {
                note("udp packet ignored: %s", err.c_str());
                continue;
            }
            routeUdp(packet, dst, srcIp, ntohs(src.sin_port));
        }
    }

    void routeUdp(const Packet& packet, const uint8_t dst[4], const uint8_t srcIp[4],
                  uint16_t srcPort) {
        const int toBox = boxAt(dst);
        if (packet.code == 254) {
            for (size_t i = 0; i < m_opt.boxes.size(); ++i) {
                if (toBox < 0 || toBox == static_cast<int>(i)) {
                    handle(static_cast<int>(i), packet, RequestForm::Discovery, false, srcIp,
                           srcPort);
                }
            }
        } else if (packet.code >= BOX_BROADCAST_FIRST && packet.code <= BOX_BROADCAST_LAST) {
            if (packet.payload.size() < 6) return;
            const int box = boxWithMac(packet.payload.data());
            if (box >= 0) handle(box, packet, RequestForm::Broadcast, false, srcIp, srcPort);
        } else if (toBox >= 0) {
            handle(toBox, packet, RequestForm::Direct, false, srcIp, srcPort);
        }
    }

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
            sockaddr_in local{};
            socklen_t localLen = sizeof local;
            ::getsockname(conn, reinterpret_cast<sockaddr*>(&local), &localLen);
            const size_t n = readRequest(conn, buffer.data(), buffer.size());
            ::close(conn);
            const auto* peerIp = reinterpret_cast<const uint8_t*>(&peer.sin_addr.s_addr);
            const auto* boxIp = reinterpret_cast<const uint8_t*>(&local.sin_addr.s_addr);
            if (m_opt.logLevel >= 1)
                logPacket("RECV", "tcp %s:%u > %s:%u len %zu hex %s", boxIpText(peerIp).c_str(),
                          ntohs(peer.sin_port), boxIpText(boxIp).c_str(), kTcpPort, n,
                          hexOf(buffer.data(), n).c_str());
            Packet packet;
            const std::string err = decodePacket(buffer.data(), n, &packet);
            if (!err.empty()) {
                note("tcp packet ignored: %s", err.c_str());
                continue;
            }
            const int box = boxAt(boxIp);
            if (box < 0) {
                note("tcp request to %s: no box has that address", boxIpText(boxIp).c_str());
                continue;
            }
            handle(box, packet, RequestForm::Direct, true, peerIp, kTcpPort);
        }
    }

    // Reads until the peer closes, a whole envelope and frame are in, or the time limit.
    static size_t readRequest(int fd, uint8_t* buffer, size_t size) {
        size_t have = 0;
        const auto end = Clock::now() + std::chrono::milliseconds(kTcpReadLimitMs);
        while (have < size) {
            if (have >= 14 + 6) {
                const size_t length = static_cast<size_t>((buffer[17] << 8) | buffer[18]);
                if (have >= 14 + 6 + length) break;
            }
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
    std::atomic<bool> m_done{false};
    CommandTable m_table;
    std::unordered_map<uint32_t, int> m_byIp;
    std::unordered_map<uint64_t, int> m_byMac;
    std::mutex m_stateMutex;
    std::vector<Outgoing> m_later;
    uint64_t m_seq = 0;
    int m_pendingRestarts = 0;  // an upper bound on the boxes that are rebooting
    std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    std::priority_queue<Outgoing, std::vector<Outgoing>, std::greater<Outgoing>> m_queue;
    std::mutex m_logMutex;
    FILE* m_log = nullptr;
    Clock::time_point m_start = Clock::now();
    int m_udp = -1;
    int m_tcp = -1;
    ClosingConnections m_closing;
};

}  // namespace

int runBoxSim(SimOptions& options, const std::atomic<bool>& stop) {
    Sim sim(options, stop);
    return sim.run();
}
