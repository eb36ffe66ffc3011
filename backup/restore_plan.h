#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "backup/backup_file.h"
#include "backup/box_settings.h"

namespace orbel {

class DeviceRegistry;

// One setting a restore sends: what it is and its change for the operator.
struct SettingChange {
    enum class What {
        Name,     // the name field
        Number,   // one of numberSettings(): number says which
        Network,  // address, netmask and gateway together
    };
    What what = What::Number;
    const NumberSetting* number = nullptr;
    std::string text;  // "group id 3 -> 5", "name \"A\" -> \"B\""

    // Sent after everything else: it takes effect at the restart that follows.
    bool network() const { return what == What::Network || (number && number->network); }
};

// The settings of saved that differ from current, in the order they are sent (network last).
// A setting saved but not read from the box is listed as a change from "(not read)"; one not
// saved is left alone; network settings only withNetwork, and the address, netmask and gateway
// not when the saved DHCP flag is on (the DHCP server gave them).
std::vector<SettingChange> differences(const BoxSettings& saved, const BoxSettings& current,
                                       bool withNetwork);

// Every box the registry holds (the last scan's).
std::vector<FoundBox> foundBoxes(const DeviceRegistry& registry);

// What a restore will do to one box of the file.
struct BoxPlan {
    // Whether the box can be restored.
    enum class Verdict {
        Ready,      // found and read: changes lists what differs (perhaps nothing)
        NotFound,   // no box with its MAC answered the scan: nothing is sent
        OtherKind,  // the box with its MAC is of the other kind: refused, nothing is sent
        NoAnswer,   // found, but it did not answer the first reading: nothing is sent
    };
    Verdict verdict = Verdict::NotFound;
    FoundBox box;           // the box changed (for a copy, the replacement)
    Mac source;             // the box of the file whose settings it takes
    std::string savedName;  // the saved name, for the operator
    BoxSettings wanted;     // the settings it is given
    BoxSettings current;    // what was read from it
    std::vector<SettingChange> changes;
    std::vector<std::string> unread;  // its settings that could not be read

    // "NAME (MAC)" or "MAC", then " -> MAC" of a copy's replacement; the name is as saved, not
    // made safe for a terminal.
    std::string title() const;
    // For a box that is not Ready: why, e.g. "not found by the scan".
    std::string verdictText() const;
};

// Plans the restore of every box of the backup onto the box with its MAC among found, reading
// each such box's current settings. Ends early (the rest NoAnswer) once stop is set.
std::vector<BoxPlan> planRestore(DeviceClient& client, const Backup& backup,
                                 const std::vector<FoundBox>& found, bool withNetwork = true,
                                 const std::atomic<bool>* stop = nullptr);

// Plans giving the settings of the backup's box `from` to the found box `to` (its replacement),
// which must be of the same kind. Network settings only withNetwork: two boxes must not take
// one address. "" and the plan, or why it cannot be made (from not in the file).
std::string planCopy(DeviceClient& client, const Backup& backup, const Mac& from, const Mac& to,
                     const std::vector<FoundBox>& found, bool withNetwork, BoxPlan& plan);

}  // namespace orbel
