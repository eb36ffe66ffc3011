/*
 * Works out how a change to a box really ended when its acknowledgement may have been lost. A
 * checked setter runs the client's setter first and passes its outcome to checkChange, together
 * with a closure that reads the same setting again. Only a silent or unusable reply makes
 * checkChange call that closure, and the comparison then decides the fate. FateCounts tallies such
 * fates for summaries.
 */
#include "device/change_check.h"

#include "device/device_client.h"
#include "device/texts.h"

namespace orbel {

std::string CheckedChange::text() const {
    switch (fate) {
        case ChangeFate::Applied:
            return "applied";
        case ChangeFate::ReadBack:
            return "applied (acknowledgement lost; read back)";
        case ChangeFate::NotApplied:
            return "not applied (the box reads " + boxReads + ")";
        case ChangeFate::Unknown:
            return "unknown (no answer to the read either)";
        case ChangeFate::Unacknowledged:
            return "not acknowledged";
        case ChangeFate::Refused:
        case ChangeFate::NotSent:
            // These two have no wording of their own; the setter's status says more than the fate
            // does.
            break;
    }
    return statusText(status);
}

// BadReply counts as well as silence: something came back, but it does not tell whether the value
// was taken.
bool unacknowledged(DeviceStatus status) {
    return status == DeviceStatus::NoReply || status == DeviceStatus::BadReply;
}

CheckedChange checkChange(const Outcome& sent, const std::function<ReadBack()>& readBack) {
    CheckedChange change;
    change.status = sent.status;
    if (sent.status == DeviceStatus::Ok) {
        change.fate = ChangeFate::Applied;
    } else if (!answeredByBox(sent.status) && !unacknowledged(sent.status)) {
        // Unacknowledged statuses are kept out of this branch so that they reach the read-back
        // instead of being reported as never sent.
        change.fate = ChangeFate::NotSent;
    } else if (!unacknowledged(sent.status)) {
        change.fate = ChangeFate::Refused;
    } else if (!readBack) {
        // Calling an empty std::function would throw, so this case has to come before the reading.
        change.fate = ChangeFate::Unacknowledged;
    } else {
        const ReadBack back = readBack();
        // answered is tested first because matches is also false in an unanswered ReadBack, which
        // would otherwise pass for NotApplied.
        change.fate = !back.answered ? ChangeFate::Unknown
                      : back.matches ? ChangeFate::ReadBack
                                     : ChangeFate::NotApplied;
        if (change.fate == ChangeFate::NotApplied) change.boxReads = back.reads;
    }
    return change;
}

namespace {

std::string numberText(uint16_t value) { return std::to_string(value); }

}  // namespace

ReadBack readBackName(DeviceClient& client, const BoxAddress& box, const NameField& name) {
    // The fields themselves are compared; the decoded, quoted text is only for display.
    return readBackOf(client.name(box), name,
                      [](const NameField& read) { return "\"" + decodeNameField(read) + "\""; });
}

ReadBack readBackGroupId(DeviceClient& client, const BoxAddress& box, int groupId) {
    return readBackOf(client.groupId(box), static_cast<uint16_t>(groupId), numberText);
}

// Sending 300 expects 44 back (300 & 0xFF); without the mask a change the box took would be
// reported as not applied.
ReadBack readBackDeviceId(DeviceClient& client, const BoxAddress& box, int deviceId) {
    // The device id travels as one byte.
    return readBackOf(client.deviceId(box), static_cast<uint16_t>(deviceId & 0xFF), numberText);
}

CheckedChange setNameChecked(DeviceClient& client, const BoxAddress& box, const NameField& name) {
    // Capturing by reference works because checkChange calls the closure, if at all, before it
    // returns.
    return checkChange(client.setName(box, name), [&] { return readBackName(client, box, name); });
}

CheckedChange setGroupIdChecked(DeviceClient& client, const BoxAddress& box, int groupId) {
    return checkChange(client.setGroupId(box, groupId),
                       [&] { return readBackGroupId(client, box, groupId); });
}

CheckedChange setDeviceIdChecked(DeviceClient& client, const BoxAddress& box, int deviceId) {
    return checkChange(client.setDeviceId(box, deviceId),
                       [&] { return readBackDeviceId(client, box, deviceId); });
}

CheckedChange setDhcpChecked(DeviceClient& client, const BoxAddress& box, int flag) {
    // A flag of 2 is sent as 0, and 0 is also what the reading is compared with.
    const int on = flag == 1 ? 1 : 0;
    return checkChange(client.setDhcp(box, on), [&] {
        Result<int> read = client.dhcp(box);
        // The reading is folded by the same rule, so a box that reads 2 matches a sent 0. A
        // missing value stays missing and ends as Unknown.
        if (read.value) read.value = *read.value == 1 ? 1 : 0;
        return readBackOf(read, on, [](int value) { return std::string(dhcpText(value)); });
    });
}

void FateCounts::add(ChangeFate fate) {
    switch (fate) {
        case ChangeFate::Applied:
            ++applied;
            break;
        case ChangeFate::ReadBack:
            ++readBack;
            break;
        case ChangeFate::NotApplied:
            ++notApplied;
            break;
        case ChangeFate::Unknown:
            ++unknown;
            break;
        case ChangeFate::Refused:
            ++refused;
            break;
        case ChangeFate::NotSent:
            ++notSent;
            break;
        case ChangeFate::Unacknowledged:
            ++unacknowledged;
            break;
    }
}

std::string FateCounts::text() const {
    std::string out;
    // The separator depends on what is already written, not on position: 3 applied and 1 refused
    // give "3 applied, 1 refused".
    const auto add = [&out](int count, const char* what) {
        if (count == 0) return;
        if (!out.empty()) out += ", ";
        out += std::to_string(count) + " " + what;
    };
    add(applied, "applied");
    add(readBack, "applied (acknowledgement lost; read back)");
    add(notApplied, "not applied");
    add(unknown, "unknown (no answer to the read either)");
    add(refused, "refused");
    add(unacknowledged, "not acknowledged");
    add(notSent, "not sent");
    return out;
}

}  // namespace orbel
