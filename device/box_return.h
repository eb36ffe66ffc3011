#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "protocol/address.h"

namespace orbel {

class Console;
class DeviceClient;
class DeviceRegistry;

// How waiting for a restarted box ended.
enum class ReturnStatus {
    Back,       // at the box's address its link read 1 and its MAC read the box's own
    TimedOut,   // no such reading within the bound
    Cancelled,  // the caller stopped the wait
};

// Where a restarting box is expected to answer again.
struct ReturnPlace {
    // The address it restarts with, when known: with DHCP off, the address it was given.
    std::optional<Ipv4> address;
    // Otherwise (DHCP on, or a factory reset) it is looked for by its MAC each round. What
    // answers at the address is taken for the box only when it reads this MAC.
    Mac mac;
};

// Finds the box with mac on the network now; nothing when it does not answer.
using BoxFinder = std::function<std::optional<Ipv4>(const Mac& mac)>;

// One round of the wait, reported before its link reading.
struct ReturnProgress {
    int attempt = 0;                       // 1 for the first round
    std::chrono::milliseconds elapsed{0};  // since the wait began
    std::optional<Ipv4> address;           // where this round reads; none when looked for by MAC
    std::optional<Ipv4> otherBox;          // an earlier round found another box answering here
};

// How a wait runs. The clock and the pause are the real ones unless a test gives its own.
struct ReturnWaitOptions {
    std::chrono::milliseconds interval{1000};   // from the start of one round to the next
    std::chrono::milliseconds timeout{60000};   // no round starts later than this
    const std::atomic<bool>* cancel = nullptr;  // checked before every round and while pausing
    std::function<void(const ReturnProgress&)> progress;
    BoxFinder find;  // needed when the place has no address
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// How a wait ended, and where and when the box came back.
struct BoxReturn {
    ReturnStatus status = ReturnStatus::TimedOut;
    Ipv4 address{};                        // Back: where it answered
    std::chrono::milliseconds elapsed{0};  // Back: when it answered; else how long it was awaited
    int attempts = 0;                      // rounds made
    std::optional<Ipv4> otherBox;          // not Back: another box answered where it was awaited

    explicit operator bool() const { return status == ReturnStatus::Back; }
    // "back at 10.77.1.50 after 3 s", "no answer within 60 s", "cancelled"; a wait that found
    // another box adds "; another box answers at 10.77.1.50".
    std::string description() const;
};

// Waits for a box that was told to restart: once an interval (the first round one interval
// after the call, so a box slow to go down is not taken for one already back) it reads the
// box's network link at its place until a reading succeeds with 1 and the MAC read there is the
// box's. A reading that fails or reads anything else, or another box's MAC, does not end the
// wait.
BoxReturn waitForReturn(DeviceClient& client, const ReturnPlace& place,
                        const ReturnWaitOptions& options);

// Where a box about to restart will answer again, read from it before the restart: its MAC,
// and the address it was given when it keeps its settings (a reboot) with DHCP off; without
// that address a scan finds it by its MAC. None, with failure saying which reading went unanswered
// (or was answered without a value), when that is unknown.
std::optional<ReturnPlace> restartPlace(DeviceClient& client, const BoxAddress& box,
                                        bool keepsSettings, std::string& failure);

// A finder for a box whose address is unknown: each call sends one discovery request and
// waits (at most a second) for the box's answer; the registry is left as it is.
BoxFinder scanningFinder(Console& console);
// Records that the box with mac now answers at address, so that the lists and the commands
// that go by the registry find it there; false when it is not listed.
bool moveRegisteredBox(DeviceRegistry& registry, const Mac& mac, const Ipv4& address);

}  // namespace orbel
