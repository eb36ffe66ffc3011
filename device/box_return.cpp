/*
 * Follows a box through a restart: where to look for it, when it answers again, and how its new
 * address reaches the registry. restartPlace reads the box's MAC and, where it can be foretold,
 * its address; waitForReturn then polls that address, or asks a finder for one each round, until a
 * box with that MAC answers, time runs out or the caller cancels. The MAC, not the address,
 * decides identity throughout. moveRegisteredBox writes an address into the records that carry the
 * MAC.
 */
#include "device/box_return.h"

#include <algorithm>
#include <array>
#include <thread>
#include <variant>

#include "device/device_client.h"
#include "net/console.h"
#include "net/registry.h"
#include "protocol/device_record.h"
#include "protocol/discovery_request.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The longest a pause goes without looking at the cancel flag.
constexpr milliseconds kPauseStep{100};

bool cancelled(const ReturnWaitOptions& options) {
    return options.cancel != nullptr && options.cancel->load();
}

// Whole seconds, rounded to the nearest.
long long seconds(milliseconds elapsed) { return (elapsed.count() + 500) / 1000; }

}  // namespace

// Times are rounded, so 61500 ms reads as "62 s". Only a wait that did not succeed goes on to
// mention another box.
std::string BoxReturn::description() const {
    std::string text = "cancelled";
    switch (status) {
        case ReturnStatus::Back:
            return "back at " + formatIpv4(address) + " after " + std::to_string(seconds(elapsed)) +
                   " s";
        case ReturnStatus::TimedOut:
            text = "no answer within " + std::to_string(seconds(elapsed)) + " s";
            break;
        case ReturnStatus::Cancelled:
            break;
    }
    if (otherBox) text += "; another box answers at " + formatIpv4(*otherBox);
    return text;
}

namespace {

// The rounds of waitForReturn, whose link readings client does not report one by one.
BoxReturn readUntilBack(DeviceClient& client, const ReturnPlace& place,
                        const ReturnWaitOptions& options) {
    // An empty now or sleep falls back to the steady clock and a real sleep; a caller that
    // supplies its own controls the time of the whole wait.
    const auto now = options.now ? options.now : [] { return Clock::now(); };
    const auto sleep = options.sleep ? options.sleep : [](milliseconds pause) {
        std::this_thread::sleep_for(pause);
    };
    const Clock::time_point start = now();
    const Clock::time_point deadline = start + options.timeout;
    BoxReturn result;
    auto ended = [&](ReturnStatus status) {
        result.status = status;
        result.elapsed = std::chrono::duration_cast<milliseconds>(now() - start);
        return result;
    };

    // Counting from start makes the first round wait one interval too, so the box is not asked at
    // once.
    Clock::time_point roundStart = start;
    for (;;) {
        // The next round starts one interval after the last began; a reading that took longer
        // (a silent box costs the whole reply wait) is followed at once.
        const Clock::time_point due = roundStart + options.interval;
        for (Clock::time_point t = now(); t < due && t <= deadline; t = now()) {
            if (cancelled(options)) return ended(ReturnStatus::Cancelled);
            // The extra millisecond carries the last pause past the deadline, as the loop still
            // runs at t == deadline. With 250 ms left and the round not yet due, the pauses are
            // 100, 100 and 51 ms.
            sleep(std::min(
                {kPauseStep, std::chrono::duration_cast<milliseconds>(due - t),
                 std::chrono::duration_cast<milliseconds>(deadline - t) + milliseconds(1)}));
        }
        if (cancelled(options)) return ended(ReturnStatus::Cancelled);
        roundStart = now();
        // The deadline is checked only where a round begins. A round begun in time is finished, so
        // a box can be reported back with an elapsed time above the timeout.
        if (roundStart > deadline) return ended(ReturnStatus::TimedOut);

        ++result.attempts;
        if (options.progress) {
            options.progress({result.attempts,
                              std::chrono::duration_cast<milliseconds>(roundStart - start),
                              place.address, result.otherBox});
        }
        // A known address is used as it is and the finder is never asked. Without an address or a
        // finder, the rounds pass without a reading until the timeout.
        std::optional<Ipv4> address = place.address;
        if (!address && options.find) address = options.find(place.mac);
        // The finder may have taken a while, so the flag is looked at again before the box is
        // asked.
        if (cancelled(options)) return ended(ReturnStatus::Cancelled);
        if (!address) continue;
        const Result<int> link = client.linkStatus(*address);
        if (!link || link.value != 1) continue;
        // Another box may hold the address (the box kept its old one, or took one in use).
        const Result<Mac> who = client.mac(*address);
        // A round without a usable answer leaves otherBox from an earlier round in place, so the
        // final text can still name it.
        if (!who || !who.value) continue;
        if (*who.value == place.mac) {
            result.address = *address;
            result.otherBox.reset();
            return ended(ReturnStatus::Back);
        }
        result.otherBox = *address;
    }
}

}  // namespace

// The whole wait becomes one journal entry, timed at its start and written for a timeout or a
// cancellation too. The polling goes through an unjournaled client, so its readings add no entries
// of their own.
BoxReturn waitForReturn(DeviceClient& client, const ReturnPlace& place,
                        const ReturnWaitOptions& options) {
    JournalEntry entry;
    entry.time = std::chrono::system_clock::now();
    DeviceClient readings = client.unjournaled();
    const BoxReturn result = readUntilBack(readings, place, options);
    entry.addressed = place.address ? BoxAddress{*place.address} : BoxAddress{place.mac};
    entry.mac = place.mac;
    entry.command = "wait for the box to come back";
    entry.result = result.description();
    entry.succeeded = static_cast<bool>(result);
    entry.reading = true;
    client.journal(std::move(entry));
    return result;
}

// Must run while the box still answers, since it asks the box itself. The address stays empty when
// the settings are not kept or the DHCP reading is 1; the box must then be found by its MAC. When
// a needed reading fails, failure is filled and nothing is returned.
std::optional<ReturnPlace> restartPlace(DeviceClient& client, const BoxAddress& box,
                                        bool keepsSettings, std::string& failure) {
    ReturnPlace place;
    if (keepsSettings) {
        const Result<int> dhcp = client.dhcp(box);
        if (!dhcp) {
            failure = readingFailureText(dhcp.status, "DHCP") + ", so where it restarts is unknown";
            return std::nullopt;
        }
        if (dhcp.value != 1) {
            const Result<IpConfig> config = client.ipConfig(box);
            if (!config) {
                failure = readingFailureText(config.status, "address") +
                          ", so where it restarts is unknown";
                return std::nullopt;
            }
            place.address = Ipv4{std::to_array(config.value->ip)};
        }
    }
    // A box addressed by its MAC needs no further reading; one addressed by IP is asked for it.
    if (const Mac* mac = std::get_if<Mac>(&box)) {
        place.mac = *mac;
    } else {
        const Result<Mac> read = client.mac(std::get<Ipv4>(box));
        if (!read || !read.value) {
            failure =
                readingFailureText(read.status, "MAC") + ", by which it is found after the restart";
            return std::nullopt;
        }
        place.mac = *read.value;
    }
    return place;
}

// The finder holds a reference to console, which must outlive it.
BoxFinder scanningFinder(Console& console) {
    return [&console](const Mac& mac) { return console.findBox(mac); };
}

// Looks through transmitters and receivers alike and changes every record with this MAC, not just
// the first. Returns false, with the registry untouched, when no record has it.
bool moveRegisteredBox(DeviceRegistry& registry, const Mac& mac, const Ipv4& address) {
    bool moved = false;
    for (const BoxKind kind : {BoxKind::Tx, BoxKind::Rx}) {
        const std::vector<DeviceInfo> records = registry.snapshot(kind);
        for (size_t i = 0; i < records.size(); ++i) {
            if (!(macOf(records[i]) == mac)) continue;
            DeviceInfo info = records[i];
            std::copy(address.octets.begin(), address.octets.end(), info.ipAddress);
            registry.update(kind, static_cast<int>(i), info);
            moved = true;
        }
    }
    return moved;
}

}  // namespace orbel
