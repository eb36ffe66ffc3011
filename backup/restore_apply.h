#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backup/restore_plan.h"
#include "device/box_return.h"

namespace orbel {

class DeviceRegistry;

// What became of one planned change.
struct ChangeOutcome {
    std::string text;      // the change, as planned
    CheckedChange change;  // how it ended, read back when not acknowledged

    bool applied() const { return change.applied(); }
};

// What a restore did to one box.
struct BoxReport {
    FoundBox box;
    std::string title;  // as the plan's
    std::vector<ChangeOutcome> outcomes;
    // The box was told to restart for its new network settings, and whether it acknowledged.
    bool rebootSent = false;
    DeviceStatus reboot = DeviceStatus::NotSent;
    std::optional<BoxReturn> returned;  // how waiting for it ended, after an acknowledged reboot
    // The name, group id and device id it acknowledged, for the lists that show them.
    std::optional<NameField> nameSet;
    std::optional<int> groupIdSet, deviceIdSet;

    // Every change acknowledged and, after a restart, the box back.
    bool allDone() const;
};

// How applying runs.
struct ApplyOptions {
    // How a restarted box is awaited (its finder, bound and cancel flag).
    ReturnWaitOptions wait;
    // Checked before every change: the rest are not sent (NotSent) once it is set.
    const std::atomic<bool>* stop = nullptr;
    // Reached after each box's changes were sent, with the box's title.
    std::function<void(const std::string& title)> progress;
};

// Sends the changes of every Ready plan: for each box everything but its network settings, then
// for each box its address and DHCP flag; a box whose address or DHCP flag changed is told to
// restart (as Setup Ip does), and is then awaited where it will answer (at its address, or by
// MAC with DHCP on). A box that came back is recorded at its address in registry when given.
std::vector<BoxReport> applyPlans(DeviceClient& client, const std::vector<BoxPlan>& plans,
                                  const ApplyOptions& options, DeviceRegistry* registry = nullptr);

}  // namespace orbel
