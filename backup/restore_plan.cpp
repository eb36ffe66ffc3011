/*
 * Compares saved settings with what the found boxes hold now and turns the differences into an
 * ordered list of changes; boxes are read here, but no change is sent. planRestore() pairs each
 * saved box with the found box of its MAC, planCopy() pairs one saved box with a chosen MAC. Both
 * fill in who is planned and what is wanted, then leave verdict, reading and changes to planOne().
 * Plans hold copies of the settings, but a Number change points into the numberSettings() table,
 * which must outlive it.
 */
#include "backup/restore_plan.h"

#include <algorithm>

#include "net/registry.h"
#include "protocol/device_record.h"

namespace orbel {

namespace {

std::string quoted(const NameField& name) { return "\"" + decodeNameField(name) + "\""; }

std::string networkChange(const NetworkAddress* from, const NetworkAddress& to) {
    std::string text;
    for (auto [label, field] : {std::pair{"address", &NetworkAddress::address},
                                std::pair{"netmask", &NetworkAddress::netmask},
                                std::pair{"gateway", &NetworkAddress::gateway}}) {
        if (from && from->*field == to.*field) continue;
        if (!text.empty()) text += ", ";
        text += std::string(label) + " " + (from ? formatIpv4(from->*field) : "(not read)") +
                " -> " + formatIpv4(to.*field);
    }
    return text;
}

// A coded value is quoted: "HD -> SD" holds an arrow of its own.
std::string shownValue(const NumberSetting& setting, int64_t value) {
    const std::string text = valueText(setting, value);
    return setting.text ? "\"" + text + "\"" : text;
}

// The result points into backup and is valid only as long as it; the first entry with the MAC
// wins.
const BoxSettings* savedBox(const Backup& backup, const Mac& mac) {
    for (const BoxSettings& box : backup.boxes) {
        if (box.mac == mac) return &box;
    }
    return nullptr;
}

// A null result becomes the NotFound verdict in planOne().
const FoundBox* foundBox(const std::vector<FoundBox>& found, const Mac& mac) {
    for (const FoundBox& box : found) {
        if (box.mac == mac) return &box;
    }
    return nullptr;
}

// Reads the box and lists what differs; the plan's box and wanted settings are set.
void planOne(DeviceClient& client, const FoundBox* box, bool withNetwork,
             const std::atomic<bool>* stop, BoxPlan& plan) {
    if (box == nullptr) {
        plan.verdict = BoxPlan::Verdict::NotFound;
        return;
    }
    // Set before the kind is compared, since verdictText() names the kind of the box that was
    // found.
    plan.box = *box;
    if (box->kind != plan.wanted.kind) {
        plan.verdict = BoxPlan::Verdict::OtherKind;
        return;
    }
    // Checked after the lookup and the kind, so a stopped run still reports NotFound and OtherKind
    // correctly and only skips the reading.
    if (stop != nullptr && stop->load()) {
        plan.verdict = BoxPlan::Verdict::NoAnswer;
        return;
    }
    SettingsReading reading = readSettings(client, {box->mac, box->address, box->kind}, stop);
    if (!reading.answered) {
        plan.verdict = BoxPlan::Verdict::NoAnswer;
        return;
    }
    plan.verdict = BoxPlan::Verdict::Ready;
    // Must be filled before differences() compares against it.
    plan.current = std::move(reading.settings);
    plan.unread = std::move(reading.unread);
    plan.changes = differences(plan.wanted, plan.current, withNetwork);
}

}  // namespace

std::vector<FoundBox> foundBoxes(const DeviceRegistry& registry) {
    std::vector<FoundBox> found;
    // One snapshot per kind, so the Tx boxes come before the Rx boxes.
    for (const BoxKind kind : {BoxKind::Tx, BoxKind::Rx}) {
        for (const DeviceInfo& d : registry.snapshot(kind)) {
            found.push_back({macOf(d), kind, addressOf(d)});
        }
    }
    return found;
}

std::vector<SettingChange> differences(const BoxSettings& saved, const BoxSettings& current,
                                       bool withNetwork) {
    std::vector<SettingChange> changes;
    // An unread setting is an empty optional, which never equals a saved value, so it is listed as
    // a change. With 5 saved, a reading of 3 gives "3 -> 5", a failed one "(not read) -> 5" and a
    // reading of 5 nothing.
    if (saved.name && saved.name != current.name) {
        changes.push_back({SettingChange::What::Name, nullptr,
                           "name " + (current.name ? quoted(*current.name) : "(not read)") +
                               " -> " + quoted(*saved.name)});
    }
    for (const NumberSetting& setting : numberSettings()) {
        const std::optional<int64_t>& want = saved.*setting.field;
        const std::optional<int64_t>& have = current.*setting.field;
        if (!want || want == have || (setting.network && !withNetwork)) continue;
        if (!hasSetting(setting.scope, current.kind)) continue;
        changes.push_back({SettingChange::What::Number, &setting,
                           std::string(setting.label) + " " +
                               (have ? shownValue(setting, *have) : "(not read)") + " -> " +
                               shownValue(setting, *want)});
    }
    // With DHCP on, the address a box had when saved was the DHCP server's to give.
    if (withNetwork && saved.network && saved.dhcp != 1 && saved.network != current.network) {
        changes.push_back(
            {SettingChange::What::Network, nullptr,
             networkChange(current.network ? &*current.network : nullptr, *saved.network)});
    }
    // The address before the DHCP flag, as Setup Ip sends them; both after everything else.
    std::stable_partition(changes.begin(), changes.end(),
                          [](const SettingChange& c) { return !c.network(); });
    // The first pass puts both network changes last, this one puts the flag behind the address.
    // Name, flag, group id, address becomes name, group id, flag, address and then name, group id,
    // address, flag. Both passes must be stable, or the other changes would lose their order.
    std::stable_partition(changes.begin(), changes.end(), [](const SettingChange& c) {
        return !(c.number != nullptr && c.number->network);
    });
    return changes;
}

// Relies on box.mac being set even for a box that was not found; both planners set it before the
// lookup.
std::string BoxPlan::title() const {
    const std::string saved =
        savedName.empty() ? formatMac(source) : savedName + " (" + formatMac(source) + ")";
    // A copy names the box it goes onto too.
    return source == box.mac ? saved : saved + " -> " + formatMac(box.mac);
}

std::string BoxPlan::verdictText() const {
    switch (verdict) {
        case Verdict::Ready:
            // No changes reads "as saved", one "1 change", three "3 changes".
            if (changes.empty()) return "as saved";
            return std::to_string(changes.size()) + (changes.size() == 1 ? " change" : " changes");
        case Verdict::NotFound:
            return "not found by the scan";
        case Verdict::OtherKind:
            return std::string("refused: the box with this MAC is ") +
                   (box.kind == BoxKind::Tx ? "a Tx" : "an Rx") + ", the saved one " +
                   (wanted.kind == BoxKind::Tx ? "a Tx" : "an Rx");
        case Verdict::NoAnswer:
            break;
    }
    return "no answer from the box";
}

// Gives one plan per saved box, in the file's order, whatever its verdict; the summaries count the
// boxes left alone from that. The boxes are read one after another.
std::vector<BoxPlan> planRestore(DeviceClient& client, const Backup& backup,
                                 const std::vector<FoundBox>& found, bool withNetwork,
                                 const std::atomic<bool>* stop) {
    std::vector<BoxPlan> plans;
    for (const BoxSettings& saved : backup.boxes) {
        BoxPlan plan;
        plan.source = saved.mac;
        plan.box.mac = saved.mac;
        plan.wanted = saved;
        plan.savedName = saved.name ? decodeNameField(*saved.name) : "";
        planOne(client, foundBox(found, saved.mac), withNetwork, stop, plan);
        plans.push_back(std::move(plan));
    }
    return plans;
}

// An empty return only means that the file holds the box: the verdict in plan still has to be
// looked at. When a reason is returned, plan is untouched.
std::string planCopy(DeviceClient& client, const Backup& backup, const Mac& from, const Mac& to,
                     const std::vector<FoundBox>& found, bool withNetwork, BoxPlan& plan) {
    const BoxSettings* saved = savedBox(backup, from);
    if (saved == nullptr) return "the file holds no box " + formatMac(from);
    // Clears a plan used before, because planOne() returns early for a box that is not Ready and
    // would leave old changes in place.
    plan = {};
    plan.source = from;
    plan.box.mac = to;
    plan.wanted = *saved;
    // The wanted settings now describe the replacement; source still tells whose they were.
    plan.wanted.mac = to;
    plan.savedName = saved->name ? decodeNameField(*saved->name) : "";
    // Without a stop flag, the reading of a copy cannot be cancelled from here.
    planOne(client, foundBox(found, to), withNetwork, nullptr, plan);
    return "";
}

}  // namespace orbel
