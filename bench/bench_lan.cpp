// Networked benchmarks; run inside the virtual LAN (bench/run_lan_benchmarks does that).
//   bench_lan scan EXPECTED RUNS [SCAN_MS]
//                                     a scan of every box (SCAN_MS, default 1000: two passes)
//                                     RUNS times; how many boxes recorded
//   bench_lan direct BOX_IP COUNT     COUNT direct-form commands one after another; how many
//                                     failed
//   bench_lan pairs BOX_IP COUNT      COUNT group id set/get pairs by MAC, then COUNT by
//                                     address; how many failed or read another value
//   bench_lan exchange BOX_IP COUNT   broadcast- and direct-form exchange times against raw
//                                     round trips over the same link
//   bench_lan apply RX SILENT         a scan, then an Update that moves every receiver to another
//                                     group: RX answering ones and SILENT known but silent ones
//                                     (10.77.9.1 on), as applying a mode does
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device/device_client.h"
#include "log/logger.h"
#include "modes/commit.h"
#include "modes/device_text.h"
#include "modes/row_list.h"
#include "net/console.h"

namespace orbel {
namespace {

using Clock = std::chrono::steady_clock;

// The first two ports are bound at the peer's address inside the box namespace; the third is on
// the console side, where the peer connects back with its TCP answer.
constexpr uint16_t kEchoPort = 7000;
constexpr uint16_t kPeerTcpPort = 7001;
constexpr uint16_t kBackPort = 7002;

// An unset variable reads as an empty string, so callers cannot tell unset from empty.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Takes the port in host byte order and converts it here; the empty braces zero the rest of the
// structure.
sockaddr_in addr(const std::string& ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    a.sin_port = htons(port);
    return a;
}

// Ends the whole process when the address cannot be bound, so callers use the descriptor
// unchecked. Port 0 lets the kernel choose a free one. The caller closes the descriptor.
int boundSocket(int type, const std::string& ip, uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = addr(ip, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    // A stream socket bound to port 0 is one that will connect out, and a listening socket could
    // not do that, so only a fixed port starts to listen.
    if (type == SOCK_STREAM && port != 0) ::listen(fd, 16);
    return fd;
}

// Waits at most ms milliseconds. A closed or failed connection also counts as readable, so callers
// still check the length recv returns. On a listening socket, true means a connection is waiting
// for accept.
bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// Both values are in the unit of the samples: microseconds from timeEach, milliseconds in the
// direct and pairs runs. They stay 0 when there were no samples.
struct Stats {
    double mean = 0, p99 = 0;
};

// Takes the samples by value because it sorts them, and the caller's order must not change.
Stats statsOf(std::vector<double> us) {
    Stats s;
    if (us.empty()) return s;
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us) sum += v;
    s.mean = sum / static_cast<double>(us.size());
    // The index is 99 % of the count, rounded down. With 200 samples that is index 198, the second
    // largest; with 100 or fewer it is the last index, so p99 is then simply the longest run.
    s.p99 = us[std::min(us.size() - 1, static_cast<size_t>(static_cast<double>(us.size()) * 0.99))];
    return s;
}

// Times count runs of once after one untimed warm-up run (address resolution, first connect).
std::vector<double> timeEach(int count, const std::function<bool()>& once) {
    // A failed run leaves no sample, so the result can be shorter than count; benchExchange uses
    // that length to tell whether every exchange worked.
    std::vector<double> us;
    // The warm-up's result is ignored, but it still uses up one request, which is why
    // benchExchange starts the peer with count + 1 rounds.
    once();
    for (int i = 0; i < count; ++i) {
        const auto t = Clock::now();
        if (!once()) {
            std::fprintf(stderr, "run %d failed\n", i);
            continue;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    return us;
}

// The raw peer in the box namespace: a UDP echo and a TCP request answered by a connection back.
void rawPeer(const std::string& peerIp, const std::string& consoleIp, int rounds, int* ready) {
    const std::string path = env("ORBEL_LAN_BOX_NETNS");
    const int ns = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // setns moves only the calling thread, which is why the peer runs on a thread of its own.
    // Sockets opened after this call belong to the box namespace, while the other threads stay in
    // the console's.
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
        std::perror("setns");
        std::exit(1);
    }
    ::close(ns);
    const int udp = boundSocket(SOCK_DGRAM, peerIp, kEchoPort);
    const int tcp = boundSocket(SOCK_STREAM, peerIp, kPeerTcpPort);
    // Set only after both sockets are bound, so the first request finds a receiver. The release
    // store pairs with the acquire load in benchExchange's wait loop.
    __atomic_store_n(ready, 1, __ATOMIC_RELEASE);
    uint8_t buf[1500];
    // All UDP rounds come before the TCP ones, in the same order as benchExchange sends them. Five
    // seconds without a datagram end the thread, so that the join there cannot wait forever.
    for (int i = 0; i < rounds; ++i) {
        if (!readable(udp, 5000)) return;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(udp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        ::sendto(udp, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
    for (int i = 0; i < rounds; ++i) {
        if (!readable(tcp, 5000)) return;
        const int c = ::accept(tcp, nullptr, nullptr);
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        ::close(c);
        // Binding to the peer's address with port 0 fixes the source address of the connection
        // back and leaves the port to the kernel.
        const int back = boundSocket(SOCK_STREAM, peerIp, 0);
        sockaddr_in to = addr(consoleIp, kBackPort);
        // A failed connection back is not reported here; the requesting side notices it when its 2
        // second wait runs out.
        if (::connect(back, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            ::send(back, buf, static_cast<size_t>(std::max<ssize_t>(n, 0)), MSG_NOSIGNAL);
        }
        ::close(back);
    }
    ::close(udp);
    ::close(tcp);
}

// Measures the raw link first and the console's exchanges afterwards, so that the ratios compare
// both over the same link in one run. Only the console's exchanges decide the exit code; lost raw
// round trips just lower the printed n.
int benchExchange(const std::string& boxIp, int count) {
    const std::string consoleIp = env("ORBEL_LAN_CONSOLE_IP");
    const std::string peerIp = env("ORBEL_LAN_PEER_IP");
    int ready = 0;
    std::thread peer(rawPeer, peerIp, consoleIp, count + 1, &ready);
    while (!__atomic_load_n(&ready, __ATOMIC_ACQUIRE))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // The text fills the first 8 bytes and the rest are zero. UDP sends all 31 bytes, while the
    // TCP request sends only the first 22.
    uint8_t packet[31] = "IPTV_CMD";
    const int udp = boundSocket(SOCK_DGRAM, consoleIp, 0);
    sockaddr_in echo = addr(peerIp, kEchoPort);
    const auto rawUdp = timeEach(count, [&] {
        uint8_t in[64];
        ::sendto(udp, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&echo), sizeof echo);
        return readable(udp, 2000) && ::recv(udp, in, sizeof in, 0) == sizeof packet;
    });
    // Has to listen before the first request goes out, because the peer connects back as soon as
    // it has read one.
    const int back = boundSocket(SOCK_STREAM, "0.0.0.0", kBackPort);
    sockaddr_in peerTcp = addr(peerIp, kPeerTcpPort);
    // One run covers two connections: the request, closed right after sending, and the one the
    // peer opens to kBackPort with the same 22 bytes.
    const auto rawTcp = timeEach(count, [&] {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool sent =
            ::connect(c, reinterpret_cast<sockaddr*>(&peerTcp), sizeof peerTcp) == 0 &&
            ::send(c, packet, 22, MSG_NOSIGNAL) == 22;
        ::close(c);
        if (!sent || !readable(back, 2000)) return false;
        const int a = ::accept(back, nullptr, nullptr);
        uint8_t in[64];
        const bool ok = readable(a, 2000) && ::recv(a, in, sizeof in, 0) == 22;
        ::close(a);
        return ok;
    });
    // The thread writes to ready, a local of this function, so it must have ended before the
    // function returns.
    peer.join();
    ::close(udp);
    ::close(back);

    Logger log(false);
    Console console(log);
    if (!console.start()) return 1;
    Ipv4 box;
    ::inet_pton(AF_INET, boxIp.c_str(), box.octets.data());
    const std::vector<uint8_t> mac = {0x02,          0x4F,          box.octets[0],
                                      box.octets[1], box.octets[2], box.octets[3]};
    // Each request expects the reply code one above its own: 82 is answered by 83 and 19 by 20.
    // Any status but Ok makes the run fail.
    auto exchangeOnce = [&console](const Ipv4& target, int32_t code,
                                   const std::vector<uint8_t>& payload, Channel channel) {
        Reply reply;
        return console.exchanger().exchange(target, channel, Message{code, payload}, code + 1,
                                            reply) == ExchangeStatus::Ok;
    };
    // The target is the broadcast one, so the MAC in the payload is what names the box.
    const auto broadcastForm =
        timeEach(count, [&] { return exchangeOnce(kBroadcastTarget, 82, mac, Channel::Udp); });
    const std::vector<uint8_t> zero = {0};
    const auto directForm =
        timeEach(count, [&] { return exchangeOnce(box, 19, zero, Channel::Tcp); });
    console.stop();

    const Stats u = statsOf(rawUdp), t = statsOf(rawTcp), b = statsOf(broadcastForm),
                d = statsOf(directForm);
    std::printf("raw UDP round trip       n=%zu mean %9.1f us  p99 %9.1f us\n", rawUdp.size(),
                u.mean, u.p99);
    std::printf("raw TCP connect-back     n=%zu mean %9.1f us  p99 %9.1f us\n", rawTcp.size(),
                t.mean, t.p99);
    std::printf(
        "broadcast-form exchange  n=%zu mean %9.1f us  p99 %9.1f us  ratio to raw UDP: mean %.1f "
        "p99 %.1f\n",
        broadcastForm.size(), b.mean, b.p99, b.mean / u.mean, b.p99 / u.p99);
    std::printf(
        "direct-form exchange     n=%zu mean %9.1f us  p99 %9.1f us  ratio to raw TCP: mean %.1f "
        "p99 %.1f\n",
        directForm.size(), d.mean, d.p99, d.mean / t.mean, d.p99 / t.p99);
    return broadcastForm.size() == static_cast<size_t>(count) &&
                   directForm.size() == static_cast<size_t>(count)
               ? 0
               : 1;
}

// Datagrams this namespace's UDP sockets dropped for a full receive buffer so far.
long udpReceiveBufferErrors() {
    // The kernel keeps these counters per network namespace and since its start, so a caller needs
    // the difference of two readings. Returns -1 when the file or its Udp line cannot be read.
    std::FILE* f = std::fopen("/proc/net/snmp", "r");
    if (f == nullptr) return -1;
    char names[1024];
    char values[1024];
    long errors = -1;
    while (std::fgets(names, sizeof names, f) != nullptr &&
           std::fgets(values, sizeof values, f) != nullptr) {
        // Each protocol has two lines, first the column names and then the values, so the loop
        // reads them in pairs. The colon in the comparison keeps UdpLite's lines from matching.
        if (std::strncmp(names, "Udp:", 4) != 0) continue;
        // The columns: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors ...
        long column[5] = {};
        if (std::sscanf(values, "Udp: %ld %ld %ld %ld %ld", &column[0], &column[1], &column[2],
                        &column[3], &column[4]) == 5)
            errors = column[4];
        break;
    }
    std::fclose(f);
    return errors;
}

int benchScan(int expected, int runs, int scanMs) {
    Logger log(false);
    Console console(log);
    if (!console.start()) return 1;
    int complete = 0;
    // Starts at expected, so the printed minimum is never above it.
    int fewest = expected;
    long total = 0;
    const long bufferErrorsBefore = udpReceiveBufferErrors();
    for (int run = 0; run < runs; ++run) {
        // Done before the clock starts, so the time covers the scan alone.
        console.resetScanState();
        const auto t = Clock::now();
        console.scan(kScanAll, scanMs);
        const double s = std::chrono::duration<double>(Clock::now() - t).count();
        const int found = static_cast<int>(console.registry().count(BoxKind::Tx) +
                                           console.registry().count(BoxKind::Rx));
        std::printf("boxes %d run %d recorded %d in %.2f s\n", expected, run + 1, found, s);
        if (found == expected) ++complete;
        fewest = std::min(fewest, found);
        total += found;
    }
    console.stop();
    std::printf(
        "boxes %d, scan %d ms: %d of %d runs recorded all; recorded min %d mean %.2f; datagrams "
        "dropped for a full receive buffer: %ld\n",
        expected, scanMs, complete, runs, fewest,
        runs > 0 ? static_cast<double>(total) / runs : 0.0,
        udpReceiveBufferErrors() - bufferErrorsBefore);
    return complete == runs ? 0 : 3;
}

// Direct-form commands (code 19) to one box, one after another: how many failed, and how long
// they took.
int benchDirect(const std::string& boxIp, int count) {
    Logger log(false);
    Console console(log);
    if (!console.start()) return 1;
    Ipv4 box;
    ::inet_pton(AF_INET, boxIp.c_str(), box.octets.data());
    const std::vector<uint8_t> zero = {0};
    int failed = 0;
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        Reply reply;
        const auto t = Clock::now();
        const ExchangeStatus status =
            console.exchanger().exchange(box, Channel::Tcp, Message{19, zero}, 20, reply);
        // Failed commands are timed too, unlike in timeEach, so a command that ran into its
        // timeout shows up in the mean and the longest time.
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        if (status != ExchangeStatus::Ok) ++failed;
    }
    console.stop();
    const Stats s = statsOf(ms);
    std::printf("direct-form commands: %d of %d failed; mean %.1f ms, longest %.1f ms\n", failed,
                count, s.mean, ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
    return failed == 0 ? 0 : 3;
}

// Group id set/get pairs with one box (its MAC 02 4F + address), by MAC and then by address:
// failures, reads of another value than the one set, and how long a pair took.
int benchPairs(const std::string& boxIp, int count) {
    Logger log(false);
    Console console(log);
    if (!console.start()) return 1;
    Ipv4 address;
    ::inet_pton(AF_INET, boxIp.c_str(), address.octets.data());
    Mac mac{
        {0x02, 0x4F, address.octets[0], address.octets[1], address.octets[2], address.octets[3]}};
    DeviceClient client(console.exchanger(), log);
    int failures = 0;
    // The same box is addressed in two ways, and the group numbers start again from 100 for the
    // second.
    for (const BoxAddress box : {BoxAddress{mac}, BoxAddress{address}}) {
        int setFailed = 0;
        int getFailed = 0;
        int wrong = 0;
        std::vector<double> ms;
        for (int i = 0; i < count; ++i) {
            // Each pair in a pass writes a number not used before in it, so a read that returns an
            // earlier value is counted as wrong.
            const int group = 100 + i;
            const auto t = Clock::now();
            // The read follows even when the set failed, so one pair can count twice: as a failed
            // set and as a wrong value.
            if (!client.setGroupId(box, group)) ++setFailed;
            const Result<uint16_t> read = client.groupId(box);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
            // Both the result and the value inside it are tested before the comparison
            // dereferences it.
            if (!read || !read.value) {
                ++getFailed;
            } else if (*read.value != group) {
                ++wrong;
            }
        }
        const Stats s = statsOf(ms);
        std::printf(
            "%s: %d pairs, %d sets and %d reads failed, %d read another value; mean "
            "%.1f ms, longest %.1f ms\n",
            std::holds_alternative<Mac>(box) ? "by MAC" : "by address", count, setFailed, getFailed,
            wrong, s.mean, ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
        failures += setFailed + getFailed + wrong;
    }
    console.stop();
    return failures == 0 ? 0 : 3;
}

int benchApply(int answering, int silent) {
    Logger log(false);
    Console console(log);
    if (!console.start()) return 1;
    const auto t0 = Clock::now();
    console.scanAfresh(kScanAll, 1000);
    const double scanS = std::chrono::duration<double>(Clock::now() - t0).count();
    // Counted before the silent boxes are added, so that found covers only receivers that answered
    // the scan.
    const int found = static_cast<int>(console.registry().count(BoxKind::Rx));
    for (int i = 1; i <= silent; ++i) {
        DeviceInfo info{};
        const uint8_t address[4] = {10, 77, 9, static_cast<uint8_t>(i)};
        const uint8_t mac[6] = {0x02, 0x4F, 10, 77, 9, static_cast<uint8_t>(i)};
        std::memcpy(info.ipAddress, address, 4);
        std::memcpy(info.macAddress, mac, 6);
        console.registry().add(info);
    }
    // The transmitter list stays empty, as this run changes receivers only.
    VectorRowList tx;
    VectorRowList rx;
    for (const DeviceInfo& record : console.registry().snapshot(BoxKind::Rx)) {
        DeviceRow row = deviceRow(record);
        // Adding 100 makes each row differ from its record, so there is something to send for
        // every receiver: a box in group 5 is asked to move to 105.
        row[COL_GROUP_ID] = std::to_string(record.groupId + 100);
        rx.appendRow(row);
    }
    DeviceClient client(console.exchanger(), log);
    DeviceUpdateExecutor executor(client, console.registry());
    const auto t1 = Clock::now();
    const UpdateResult result = commitRowsToRegistry(tx, rx, console.registry(), executor, log);
    const double updateS = std::chrono::duration<double>(Clock::now() - t1).count();
    console.stop();
    std::printf(
        "scan %.3f s found %d receivers; update of %zu commands %.3f s, %zu not "
        "acknowledged; scan + update %.3f s\n",
        scanS, found, result.sent.size(), updateS, result.failed.size(), scanS + updateS);
    // Silent boxes must fail and no others: with 50 answering and 10 silent, only 50 found and
    // exactly 10 failures give 0. Fewer failures count as a bad run too.
    return found == answering && result.failed.size() == static_cast<size_t>(silent) ? 0 : 3;
}

}  // namespace
}  // namespace orbel

// Exit codes: 0 when everything worked, 1 when the console or a socket did not start, 2 for wrong
// usage and 3 when a run fell short. The exchange run returns 1 for failed exchanges as well. The
// argument count includes the program name, so a command with two values has 4.
int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "scan")
        return orbel::benchScan(std::atoi(argv[2]), std::atoi(argv[3]),
                                argc == 5 ? std::atoi(argv[4]) : 1000);
    if (argc == 4 && std::string(argv[1]) == "direct")
        return orbel::benchDirect(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "pairs")
        return orbel::benchPairs(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "exchange")
        return orbel::benchExchange(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "apply")
        return orbel::benchApply(std::atoi(argv[2]), std::atoi(argv[3]));
    std::fprintf(
        stderr,
        "usage: bench_lan scan EXPECTED RUNS [SCAN_MS] | bench_lan exchange BOX_IP "
        "COUNT | bench_lan direct BOX_IP COUNT | bench_lan pairs BOX_IP COUNT | bench_lan apply "
        "RX SILENT\n");
    return 2;
}
