/*
 * Makes receivers show their on-screen information for a while, so that an operator can find them,
 * then puts each back in the mode it had. Targets are chosen first, then served by several
 * threads, and the reports are finally reduced to one verdict. For each receiver the mode is read
 * before anything is changed, since without it there would be nothing to restore. The threads
 * share the client, the stop flag and an atomic index, so the client must bear concurrent calls.
 */
#include "device/identify.h"

#include <algorithm>
#include <thread>

#include "device/device_client.h"
#include "device/texts.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

using std::chrono::milliseconds;

// The longest a pause goes without looking at the stop flag.
constexpr milliseconds kPauseStep{100};

// A screen left showing its information is what identify must not cause: a lost
// acknowledgement of the mode it had earns it a second try.
constexpr int kRestoreTries = 2;

// Without a stop flag the run cannot be interrupted.
bool stopped(const IdentifyOptions& options) {
    return options.stop != nullptr && options.stop->load();
}

void showFor(const IdentifyOptions& options) {
    const auto sleep = options.sleep ? options.sleep : [](milliseconds pause) {
        std::this_thread::sleep_for(pause);
    };
    // Sleeps in short steps so that a stop is noticed within one of them: 250 ms becomes 100, 100
    // and 50. A zero or negative time does not sleep at all.
    for (milliseconds left = options.show; left.count() > 0 && !stopped(options);
         left -= kPauseStep) {
        sleep(std::min(left, kPauseStep));
    }
}

IdentifyReport identifyOne(DeviceClient& client, const IdentifyTarget& box,
                           const IdentifyOptions& options) {
    IdentifyReport report{box};
    // After a stop the remaining targets still pass through here, so each gets a Skipped report
    // and its box is sent nothing.
    if (stopped(options)) {
        report.status = IdentifyStatus::Skipped;
        return report;
    }
    const Result<int> mode = client.osdMode(box.ip);
    if (!mode) {
        report.status = IdentifyStatus::NotAnswered;
        report.failure = mode.status;
        return report;
    }
    report.mode = *mode.value;
    const Outcome shown = client.setOsdMode(box.ip, kOsdModeOn);
    // A stop shortens this pause but does not leave the function, so the restore below still runs.
    if (shown) showFor(options);
    // Set back even when the information was not acknowledged: the box may have taken it.
    Outcome back;
    // The loop relies on a default Outcome testing as failed; otherwise the restore would never be
    // sent. The stop flag is deliberately not consulted.
    for (int attempt = 0; attempt < kRestoreTries && !back; ++attempt) {
        back = client.setOsdMode(box.ip, report.mode);
    }
    // A failed restore outranks a failed show, because it is the case that may leave the screen
    // changed.
    if (!back) {
        report.status = IdentifyStatus::RestoreFailed;
        report.failure = back.status;
    } else if (!shown) {
        report.status = IdentifyStatus::NotShown;
        report.failure = shown.status;
    } else {
        report.status = IdentifyStatus::Restored;
    }
    return report;
}

}  // namespace

std::string IdentifyReport::description() const {
    const std::string modeText = osdModeText(mode);
    const std::string reason = std::string(" (") + statusText(failure) + ")";
    switch (status) {
        case IdentifyStatus::Restored:
            return "shown, then set back to " + modeText;
        case IdentifyStatus::NotShown:
            return "did not show its information" + reason + "; set back to " + modeText;
        case IdentifyStatus::NotAnswered:
            // NoValue means a reply came without the mode in it, so "did not answer" would be
            // untrue.
            if (failure == DeviceStatus::NoValue) {
                return "did not tell its mode" + reason + "; left as it was";
            }
            return "did not answer" + reason + "; left as it was";
        case IdentifyStatus::Skipped:
            return "stopped before it was shown; left as it was";
        case IdentifyStatus::RestoreFailed:
            break;
    }
    return "NOT SET BACK to " + modeText + reason +
           ": its screen may go on showing its information";
}

std::vector<IdentifyReport> identifyReceivers(DeviceClient& client,
                                              const std::vector<IdentifyTarget>& targets,
                                              const IdentifyOptions& options) {
    std::vector<IdentifyReport> reports(targets.size());
    std::atomic<size_t> next{0};
    auto serve = [&] {
        // Each increment claims one index, so no two threads serve the same receiver. The reports
        // are sized beforehand and keep the order of the targets.
        for (size_t k = next++; k < targets.size(); k = next++) {
            reports[k] = identifyOne(client, targets[k], options);
        }
    };
    // Every receiver of a transmitter shows its information at once, so that the operator sees
    // them together.
    const size_t helpers =
        std::min(targets.size(), static_cast<size_t>(std::max(options.width, 1)));
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread serves too: five targets with width 3 start two
    // threads. A width below 1 counts as 1.
    for (size_t t = 1; t < helpers; ++t) threads.emplace_back(serve);
    serve();
    // The threads use locals of this function by reference, so all must end before it returns.
    for (std::thread& thread : threads) thread.join();
    return reports;
}

std::vector<IdentifyTarget> identifyTargetsFor(const DeviceInfo& box,
                                               const std::vector<DeviceInfo>& rxRecords) {
    auto target = [](const DeviceInfo& rx) {
        return IdentifyTarget{addressOf(rx), macOf(rx),
                              decodeNameField(std::span<const uint8_t, 32>(rx.name))};
    };
    // A receiver stands for itself alone. A transmitter stands for the receivers with its group
    // id, possibly none.
    if (kindOf(box) == BoxKind::Rx) return {target(box)};
    std::vector<IdentifyTarget> targets;
    for (const DeviceInfo& rx : rxRecords) {
        if (rx.groupId == box.groupId) targets.push_back(target(rx));
    }
    return targets;
}

bool identifyFailed(const std::vector<IdentifyReport>& reports) {
    const bool anyShown = std::any_of(reports.begin(), reports.end(), [](const IdentifyReport& r) {
        return r.status == IdentifyStatus::Restored;
    });
    const bool anyLeft = std::any_of(reports.begin(), reports.end(),
                                     [](const IdentifyReport& r) { return r.leftShowing(); });
    // One restored receiver is enough for success if none was left showing: one Restored and one
    // NotAnswered pass. An empty list fails.
    return anyLeft || !anyShown;
}

}  // namespace orbel
