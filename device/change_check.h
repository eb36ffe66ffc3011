#pragma once

#include <functional>
#include <string>

#include "device/result.h"
#include "protocol/address.h"
#include "protocol/value_text.h"

namespace orbel {

class DeviceClient;

// How a change ended. An acknowledgement can be lost on the way back while the box took the
// value, so a change that was not acknowledged is read back once before it is reported.
enum class ChangeFate {
    Applied,     // the box acknowledged it
    ReadBack,    // not acknowledged, but the box reads the value sent
    NotApplied,  // not acknowledged, and the box reads another value
    Unknown,     // not acknowledged, and the reading was not answered either
    Refused,     // the box answered with a refusal
    NotSent,     // nothing went out
    // not acknowledged, and not read back: a box may take an address only when it restarts, so
    // reading it back would not tell
    Unacknowledged,
};

// What reading the changed setting back found.
struct ReadBack {
    bool answered = false;  // the box delivered a value
    bool matches = false;   // and it is the value sent
    std::string reads;      // that value, for the operator
};

// A change and its fate.
struct CheckedChange {
    ChangeFate fate = ChangeFate::NotSent;
    DeviceStatus status = DeviceStatus::NotSent;  // how the setter itself ended
    std::string boxReads;                         // NotApplied: what the box reads

    bool applied() const { return fate == ChangeFate::Applied || fate == ChangeFate::ReadBack; }
    explicit operator bool() const { return applied(); }
    // "applied", "applied (acknowledgement lost; read back)", "not applied (the box reads X)",
    // "unknown (no answer to the read either)", or the setter's status text.
    std::string text() const;
    // As an Outcome: Ok when applied, else the setter's status.
    Outcome outcome() const { return {applied() ? DeviceStatus::Ok : status}; }
};

// Whether a setter's end leaves open if the box took the value: it sent and heard nothing usable.
bool unacknowledged(DeviceStatus status);

// The fate of a change whose setter ended as sent: readBack is called (once) only when the
// setter was not acknowledged; without one, such a change stays Unacknowledged.
CheckedChange checkChange(const Outcome& sent, const std::function<ReadBack()>& readBack);

// A reader's result compared with the value sent; show gives the value's text for the operator.
template <typename T, typename U, typename Show>
ReadBack readBackOf(const Result<T>& reading, const U& sent, Show show) {
    ReadBack back;
    if (!reading || !reading.value) return back;
    back.answered = true;
    back.matches = *reading.value == sent;
    back.reads = show(*reading.value);
    return back;
}

// Reading an identity value back and comparing it with the value sent.
ReadBack readBackName(DeviceClient& client, const BoxAddress& box, const NameField& name);
ReadBack readBackGroupId(DeviceClient& client, const BoxAddress& box, int groupId);
ReadBack readBackDeviceId(DeviceClient& client, const BoxAddress& box, int deviceId);

// The identity setters, each read back when not acknowledged.
CheckedChange setNameChecked(DeviceClient& client, const BoxAddress& box, const NameField& name);
CheckedChange setGroupIdChecked(DeviceClient& client, const BoxAddress& box, int groupId);
CheckedChange setDeviceIdChecked(DeviceClient& client, const BoxAddress& box, int deviceId);
// The DHCP flag as the box's rule reads it: only 1 is on, so any other flag sent is 0.
CheckedChange setDhcpChecked(DeviceClient& client, const BoxAddress& box, int flag);

// Counts of fates, for the summaries that count each.
struct FateCounts {
    int applied = 0, readBack = 0, notApplied = 0, unknown = 0, refused = 0, notSent = 0,
        unacknowledged = 0;
    void add(ChangeFate fate);
    // "3 applied, 1 applied (acknowledgement lost; read back), 1 not applied, ..." leaving out
    // the zero counts; "" when all are zero.
    std::string text() const;
};

}  // namespace orbel
