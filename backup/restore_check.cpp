/*
 * Judges saved settings against what a box accepts and against the addresses the boxes of the scan
 * hold, without talking to a box. Both public refusal functions turn the backup into entries
 * (saved settings, target MAC, network or not) and hand them to refusals(). That collects, per
 * entry, the problems of its values and then the address conflicts, one titled line each. An empty
 * result means there was no objection.
 */
#include "backup/restore_check.h"

#include "device/value_checks.h"

namespace orbel {

namespace {

// A restore of one saved box: the entry, the MAC it goes to and whether its network goes too.
struct Entry {
    // Points into the caller's Backup, which must outlive the entry.
    const BoxSettings* saved;
    // Differs from saved->mac only for a copy onto another box.
    Mac target;
    bool withNetwork;
};

// A name that fails its check or decodes to nothing is left out, so the title falls back to the
// bare MAC. A copy reads "Cam (024F0A4D0101) -> 024F0A4D0102".
std::string titleOf(const Entry& entry) {
    const Mac& source = entry.saved->mac;
    std::string title = formatMac(source);
    if (entry.saved->name && !nameFieldProblem(*entry.saved->name)) {
        const std::string name = decodeNameField(*entry.saved->name);
        if (!name.empty()) title = name + " (" + title + ")";
    }
    return source == entry.target ? title : title + " -> " + formatMac(entry.target);
}

// Baud rate and the two downscale settings have checks of their own, picked by comparing member
// pointers; the others only have to lie within min and max.
std::optional<std::string> settingProblem(const NumberSetting& setting, int64_t value) {
    if (setting.field == &BoxSettings::baudRate) return baudRateProblem(value);
    if (setting.field == &BoxSettings::downscaleFullHd) {
        return downscaleProblem(kResolutionFullHd, value);
    }
    if (setting.field == &BoxSettings::downscaleHd) return downscaleProblem(kResolutionHd, value);
    return numberProblem({setting.label, setting.min, setting.max}, value);
}

// Whether the entry's address, netmask and gateway are sent (as differences() decides).
bool sendsNetwork(const Entry& entry) {
    return entry.withNetwork && entry.saved->network && entry.saved->dhcp != 1;
}

// What is wrong with the entry's own values.
std::vector<std::string> valueProblems(const Entry& entry) {
    const BoxSettings& saved = *entry.saved;
    std::vector<std::string> problems;
    if (saved.name) {
        // The reasons read on after a subject: "name holds the control character U+001B".
        if (const auto problem = nameFieldProblem(*saved.name)) {
            // Cuts the reason's first two characters, its own subject, and keeps the space behind
            // them. A reason shorter than that would make substr throw.
            problems.push_back("name" + problem->substr(2));
        }
    }
    for (const NumberSetting& setting : numberSettings()) {
        const std::optional<int64_t>& value = saved.*setting.field;
        // The saved kind can stand for the target's here, because planOne() plans no changes for a
        // box of another kind.
        if (!value || !hasSetting(setting.scope, saved.kind)) continue;
        if (setting.network && !entry.withNetwork) continue;
        if (auto problem = settingProblem(setting, *value)) problems.push_back(*problem);
    }
    // An address that will not be sent is not checked, so it cannot block the rest of the restore.
    if (sendsNetwork(entry)) {
        const NetworkAddress& n = *saved.network;
        if (auto problem = networkProblem(n.address, n.netmask, n.gateway)) {
            problems.push_back(*problem);
        }
    }
    return problems;
}

std::vector<std::string> refusals(const std::vector<Entry>& entries,
                                  const std::vector<FoundBox>& found) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        std::vector<std::string> problems = valueProblems(entry);
        if (sendsNetwork(entry)) {
            const Ipv4& address = entry.saved->network->address;
            // found shows the addresses as scanned, not as they will be afterwards: a box that
            // this same restore would move elsewhere still counts as the holder. Two boxes that
            // are to swap addresses are therefore both refused.
            for (std::string& problem : heldAddressProblems(address, entry.target, found)) {
                problems.push_back(std::move(problem));
            }
            for (size_t k = 0; k < entries.size(); ++k) {
                // Each pair is met from both sides, so two entries with one address give two
                // lines, each naming the other's target.
                if (k != i && sendsNetwork(entries[k]) &&
                    entries[k].saved->network->address == address) {
                    problems.push_back("address " + formatIpv4(address) + " is given to the box " +
                                       formatMac(entries[k].target) + " too");
                }
            }
        }
        for (const std::string& problem : problems)
            lines.push_back(titleOf(entry) + ": " + problem);
    }
    return lines;
}

}  // namespace

std::vector<std::string> heldAddressProblems(const Ipv4& address, const Mac& mac,
                                             const std::vector<FoundBox>& found) {
    std::vector<std::string> problems;
    for (const FoundBox& box : found) {
        // A box that already holds the address itself is no conflict.
        if (box.address == address && !(box.mac == mac)) {
            problems.push_back("address " + formatIpv4(address) + " is held by the box " +
                               formatMac(box.mac));
        }
    }
    return problems;
}

std::vector<std::string> restoreRefusals(const Backup& backup, const std::vector<FoundBox>& found) {
    std::vector<Entry> entries;
    // The loop variable must stay a reference: the entry keeps its address, and a copy would be
    // gone after the iteration.
    for (const BoxSettings& saved : backup.boxes) entries.push_back({&saved, saved.mac, true});
    return refusals(entries, found);
}

std::vector<std::string> copyRefusals(const Backup& backup, const Mac& from, const Mac& to,
                                      const std::vector<FoundBox>& found, bool withNetwork) {
    // Only this one entry is checked, so the addresses of the file's other boxes are not compared
    // with it, only those in found.
    for (const BoxSettings& saved : backup.boxes) {
        if (saved.mac == from) return refusals({{&saved, to, withNetwork}}, found);
    }
    return {};
}

}  // namespace orbel
