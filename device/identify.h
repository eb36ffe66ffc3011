#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "device/result.h"
#include "protocol/address.h"
#include "protocol/device_record.h"

namespace orbel {

class DeviceClient;

// The on-screen information display mode that identify shows: "Info Display On Mode".
inline constexpr int kOsdModeOn = 1;

// A receiver to identify: where it answers, and its MAC and name for the report.
struct IdentifyTarget {
    Ipv4 ip;
    Mac mac;
    std::string name;
};

// What identify did to one receiver.
enum class IdentifyStatus {
    Restored,       // it showed its information, then took back the mode it had
    NotShown,       // it did not acknowledge showing its information; its own mode was sent again
    NotAnswered,    // it did not answer the reading of its mode, or answered it without the
                    // mode, so nothing was sent to it
    Skipped,        // identify was stopped before it came to this box; nothing was sent to it
    RestoreFailed,  // it did not acknowledge the mode it had: its screen may still show the
                    // information until someone sets its mode
};

// How identify ended for one receiver.
struct IdentifyReport {
    IdentifyTarget box;
    IdentifyStatus status = IdentifyStatus::NotAnswered;
    int mode = 0;                             // the mode it had, as read from it
    DeviceStatus failure = DeviceStatus::Ok;  // what the command that failed ended with

    // The box's screen is left with the information on: the operator must hear of it.
    bool leftShowing() const { return status == IdentifyStatus::RestoreFailed; }
    // E.g. "shown, then set back to Info Display Auto Mode", "did not answer (no reply from
    // the box); left as it was", "did not tell its mode (the box answered without a value);
    // left as it was".
    std::string description() const;
};

// How identify runs. The pause is the real one unless a test gives its own.
struct IdentifyOptions {
    std::chrono::milliseconds show{5000};  // how long the information stays on
    const std::atomic<bool>* stop =
        nullptr;     // ends the showing early; the modes are still set back
    int width = 16;  // how many receivers are served at once
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Shows each receiver's on-screen information for options.show, then sets the mode it had
// back, receivers side by side: reads its mode, sets the information on, waits, sets the mode
// read. A receiver whose mode cannot be read is not touched; the mode is set back also after a
// stop or when the information was not acknowledged. Reports are in the order of targets.
std::vector<IdentifyReport> identifyReceivers(DeviceClient& client,
                                              const std::vector<IdentifyTarget>& targets,
                                              const IdentifyOptions& options);

// The receivers identify serves for box: a receiver itself; for a transmitter, the receivers
// on its group id (those that show it), in the order of rxRecords.
std::vector<IdentifyTarget> identifyTargetsFor(const DeviceInfo& box,
                                               const std::vector<DeviceInfo>& rxRecords);

// Whether a run of identify went wrong: a receiver is left showing its information, or none
// showed it.
bool identifyFailed(const std::vector<IdentifyReport>& reports);

}  // namespace orbel
