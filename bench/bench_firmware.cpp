// Firmware transfer throughput in the virtual LAN (bench/run_firmware_benchmark runs it):
//   bench_firmware BOX_IP MIB
// In one run: (c) the firmware transfer of an image of MIB MiB to the emulated Tx at BOX_IP,
// (a) a bare loop of the same chunk requests, each answered by a TCP connection back, without
// the command layer, and (b) one TCP connection carrying the same bytes. After each part it
// counts the connections left in TIME_WAIT on either side of the link, and it shows how the
// chunk rate develops over the transfer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/device_client.h"
#include "log/logger.h"
#include "net/console.h"
#include "protocol/value_text.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kPeerPort = 7101;     // the bare loop's box side listens here
constexpr uint16_t kConsolePort = 7102;  // and connects back to the console here
constexpr uint16_t kStreamPort = 7103;   // the single-connection transfer
constexpr size_t kChunk = 8192;
constexpr size_t kRequest = 14 + 6 + 13 + kChunk + 1;  // envelope, frame header, payload, sum
constexpr size_t kReply = 14 + 6 + 1 + 1;              // the acknowledgement with one byte

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

sockaddr_in addressOf(const std::string& ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    a.sin_port = htons(port);
    return a;
}

int listenOn(const std::string& ip, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = addressOf(ip, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        std::perror("bench_firmware: listen");
        std::exit(1);
    }
    return fd;
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// Reads until n bytes are in or the peer closes; false on a failure or a time-out.
bool readAll(int fd, uint8_t* buffer, size_t n) {
    size_t have = 0;
    while (have < n) {
        if (!readable(fd, 5000)) return false;
        const ssize_t got = ::recv(fd, buffer + have, n - have, 0);
        if (got <= 0) return false;
        have += static_cast<size_t>(got);
    }
    return true;
}

bool sendAll(int fd, const uint8_t* bytes, size_t n) {
    return ::send(fd, bytes, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

int connectTo(const sockaddr_in& to, const char* from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
        const sockaddr_in local = addressOf(from, 0);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Runs work on a thread that has joined the box namespace.
void inBoxNamespace(const std::function<void()>& work) {
    std::thread t([&work] {
        const int ns = ::open(env("ORBEL_LAN_BOX_NETNS").c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
            std::perror("bench_firmware: setns");
            std::exit(1);
        }
        ::close(ns);
        work();
    });
    t.join();
}

// TIME_WAIT connections of the calling thread's namespace: on ports below 32768 (the ports
// that listen: 9001, 7101, 7102) and on ephemeral ports (those of outgoing connections).
struct TimeWait {
    int wellKnown = 0, ephemeral = 0;
};

TimeWait countTimeWait() {
    std::ifstream in("/proc/thread-self/net/tcp");
    std::string line;
    std::getline(in, line);
    TimeWait tw;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string slot, local, remote, state;
        words >> slot >> local >> remote >> state;
        if (state != "06") continue;
        const unsigned port = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
        ++(port >= 32768 ? tw.ephemeral : tw.wellKnown);
    }
    return tw;
}

void reportTimeWait(const char* after) {
    const TimeWait console = countTimeWait();
    TimeWait box;
    inBoxNamespace([&box] { box = countTimeWait(); });
    std::printf(
        "  TIME_WAIT after %s: console %d on its listening ports, %d on ephemeral ports; "
        "box side %d / %d\n",
        after, console.wellKnown, console.ephemeral, box.wellKnown, box.ephemeral);
}

// Chunk rate over the transfer: chunks per second in each window of `window` chunks.
struct RateLog {
    std::vector<double> at;  // seconds since the start when each chunk was answered
    void print(const char* what, size_t window) const {
        std::printf("  %s chunk rate per %zu chunks (chunks/s):", what, window);
        for (size_t i = window; i <= at.size(); i += window)
            std::printf(" %.0f", static_cast<double>(window) / (at[i - 1] - at[i - window]));
        std::printf("\n");
    }
};

struct Result {
    double seconds = 0;
    bool ok = false;
};

// (c) The firmware transfer, without waiting for the box's upgrade state.
Result firmwareTransfer(const std::string& boxIp, const std::vector<uint8_t>& image,
                        RateLog* rates) {
    orbel::Logger log(false);
    orbel::Console console(log);
    if (!console.start()) return {};
    const std::optional<orbel::Ipv4> box = orbel::parseIpv4(boxIp);
    if (!box) return {};
    orbel::DeviceClient client(console.exchanger(), log);
    orbel::UpgradeProgress progress;
    std::atomic<bool> done{false};
    const auto start = Clock::now();
    // Samples the position; the rate per chunk window is interpolated from the samples.
    std::thread watcher([&] {
        uint32_t last = UINT32_MAX;
        while (!done) {
            const uint32_t position = progress.position;
            if (position != last) {
                for (uint32_t c = last == UINT32_MAX ? 0 : last / kChunk; c < position / kChunk;
                     ++c)
                    rates->at.push_back(secondsSince(start));
                last = position;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const bool sent = client.uploadFirmware(*box, orbel::FirmwareType::Tx, image,
                                            {.waitResult = false}, progress);
    Result r{secondsSince(start), sent && progress.status == orbel::kUpgradeSuccess};
    done = true;
    watcher.join();
    console.stop();
    return r;
}

// (a) The bare loop. The box side reads each request, closes, and answers with a connection of
// its own, which it closes once the console has; the console side closes its request
// connection once the answer is in (as the transport does), or at once when closeEarly is set.
Result bareLoop(size_t chunks, bool closeEarly, RateLog* rates) {
    const std::string consoleIp = env("ORBEL_LAN_CONSOLE_IP");
    const std::string peerIp = env("ORBEL_LAN_PEER_IP");
    std::atomic<bool> ready{false};
    std::thread box([&] {
        inBoxNamespace([&] {
            const int listener = listenOn(peerIp, kPeerPort);
            ready = true;
            std::vector<uint8_t> request(kRequest);
            const std::vector<uint8_t> reply(kReply, 0x74);
            const sockaddr_in back = addressOf(consoleIp, kConsolePort);
            for (size_t i = 0; i < chunks; ++i) {
                if (!readable(listener, 5000)) break;
                const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                const bool in = readAll(c, request.data(), request.size());
                ::close(c);
                const int answer = in ? connectTo(back, peerIp.c_str()) : -1;
                if (answer < 0) continue;
                // As the emulator does: the console closes the answer's connection first.
                if (sendAll(answer, reply.data(), reply.size()) && readable(answer, 2000)) {
                    ::recv(answer, request.data(), request.size(), 0);
                }
                ::close(answer);
            }
            ::close(listener);
        });
    });
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int listener = listenOn("0.0.0.0", kConsolePort);
    const sockaddr_in peer = addressOf(peerIp, kPeerPort);
    std::vector<uint8_t> request(kRequest, 0x5A);
    uint8_t reply[kReply];
    Result r{0, true};
    const auto start = Clock::now();
    for (size_t i = 0; i < chunks && r.ok; ++i) {
        const int c = connectTo(peer, nullptr);
        r.ok = c >= 0 && sendAll(c, request.data(), request.size());
        if (closeEarly && c >= 0) ::close(c);
        r.ok = r.ok && readable(listener, 5000);
        if (r.ok) {
            const int a = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            r.ok = readable(a, 5000) && ::recv(a, reply, sizeof reply, 0) > 0;
            ::close(a);
        }
        if (!closeEarly && c >= 0) ::close(c);
        rates->at.push_back(secondsSince(start));
    }
    r.seconds = secondsSince(start);
    box.join();
    ::close(listener);
    return r;
}

// (b) The same bytes over one connection; the box side answers one byte once it has all.
Result singleConnection(size_t chunks) {
    const std::string peerIp = env("ORBEL_LAN_PEER_IP");
    std::atomic<bool> ready{false};
    std::thread box([&] {
        inBoxNamespace([&] {
            const int listener = listenOn(peerIp, kStreamPort);
            ready = true;
            if (!readable(listener, 5000)) return;
            const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            std::vector<uint8_t> buffer(1 << 20);
            size_t left = chunks * kRequest;
            while (left > 0 && readable(c, 5000)) {
                const ssize_t got = ::recv(c, buffer.data(), std::min(left, buffer.size()), 0);
                if (got <= 0) break;
                left -= static_cast<size_t>(got);
            }
            const uint8_t done = left == 0 ? 1 : 0;
            sendAll(c, &done, 1);
            ::close(c);
            ::close(listener);
        });
    });
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<uint8_t> request(kRequest, 0x5A);
    const auto start = Clock::now();
    const int c = connectTo(addressOf(peerIp, kStreamPort), nullptr);
    bool ok = c >= 0;
    for (size_t i = 0; i < chunks && ok; ++i) ok = sendAll(c, request.data(), request.size());
    uint8_t done = 0;
    ok = ok && readable(c, 10000) && ::recv(c, &done, 1, 0) == 1 && done == 1;
    Result r{secondsSince(start), ok};
    if (c >= 0) ::close(c);
    box.join();
    return r;
}

double mibPerSecond(size_t bytes, double seconds) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: bench_firmware BOX_IP MIB [ROUNDS] [early]\n");
        return 2;
    }
    const size_t bytes = static_cast<size_t>(std::atoi(argv[2])) * 1024 * 1024;
    const int rounds = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 1;
    const bool closeEarly = argc == 5 && std::string(argv[4]) == "early";
    const size_t chunks = (bytes + kChunk - 1) / kChunk;
    std::vector<uint8_t> image(bytes);
    for (size_t i = 0; i < bytes; ++i) image[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const size_t window = chunks >= 16384 ? 2048 : 512;

    std::printf("image %zu MiB, %zu chunks of %zu bytes, %d rounds of (c), (a), (b)\n", bytes >> 20,
                chunks, kChunk, rounds);
    std::vector<double> tc, ta, tb;
    bool ok = true;
    for (int round = 1; round <= rounds; ++round) {
        const bool first = round == 1;
        RateLog transferRates, bareRates;
        const Result c = firmwareTransfer(argv[1], image, &transferRates);
        if (first) transferRates.print("(c)", window);
        if (first) reportTimeWait("(c)");
        const Result a = bareLoop(chunks, closeEarly, &bareRates);
        if (first) bareRates.print("(a)", window);
        if (first) reportTimeWait("(a)");
        const Result b = singleConnection(chunks);
        ok = ok && c.ok && a.ok && b.ok;
        std::printf("round %d: (c) %.3f s  (a) %.3f s  (b) %.3f s  (c)/(a) %.2f%s\n", round,
                    c.seconds, a.seconds, b.seconds, a.seconds / c.seconds,
                    c.ok && a.ok && b.ok ? "" : "  FAILED");
        tc.push_back(c.seconds);
        ta.push_back(a.seconds);
        tb.push_back(b.seconds);
    }
    const double c = median(tc), a = median(ta), b = median(tb);
    std::printf("(c) firmware transfer      median %7.3f s  %7.1f MiB/s\n", c,
                mibPerSecond(bytes, c));
    std::printf("(a) bare connect-back loop median %7.3f s  %7.1f MiB/s%s\n", a,
                mibPerSecond(bytes, a), closeEarly ? " (request connection closed at once)" : "");
    std::printf("(b) one TCP connection     median %7.3f s  %7.1f MiB/s\n", b,
                mibPerSecond(bytes, b));
    std::printf("throughput ratio (c)/(a) %.2f   (c)/(b) %.3f\n", a / c, b / c);
    return ok ? 0 : 1;
}
