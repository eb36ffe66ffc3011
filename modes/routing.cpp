/*
 * Finds boxes among discovery records, by group id or by the MAC or name an operator typed, and
 * words the outcome. Results point into the caller's vector, so they last only while it lives and
 * is not resized.
 */
#include "modes/routing.h"

#include <optional>

#include "modes/device_text.h"
#include "protocol/value_text.h"

namespace orbel {

std::vector<const DeviceInfo*> txOnGroup(uint16_t group, const std::vector<DeviceInfo>& txRecords) {
    std::vector<const DeviceInfo*> carriers;
    for (const DeviceInfo& tx : txRecords) {
        if (tx.groupId == group) carriers.push_back(&tx);
    }
    return carriers;
}

namespace {

// Counts every match instead of stopping at the first, so duplicates show: two records sharing a
// name give count 2, status Several and a null box.
template <typename Matches>
BoxLookup lookUp(const std::vector<DeviceInfo>& records, Matches matches) {
    BoxLookup lookup;
    for (const DeviceInfo& record : records) {
        if (!matches(record)) continue;
        if (++lookup.count == 1) lookup.box = &record;
    }
    lookup.status = lookup.count == 0   ? BoxLookup::Status::None
                    : lookup.count == 1 ? BoxLookup::Status::Found
                                        : BoxLookup::Status::Several;
    if (lookup.count != 1) lookup.box = nullptr;
    return lookup;
}

}  // namespace

BoxLookup findBox(const std::string& text, const std::vector<DeviceInfo>& records) {
    // A name may look like a MAC: when no box has that MAC, the name is tried.
    if (const std::optional<Mac> mac = parseMac(text)) {
        const BoxLookup byMac =
            lookUp(records, [&](const DeviceInfo& record) { return macOf(record) == *mac; });
        // Several boxes with this MAC end the search too; only None goes on to the name.
        if (byMac.status != BoxLookup::Status::None) return byMac;
    }
    return lookUp(records,
                  [&](const DeviceInfo& record) { return deviceNameText(record) == text; });
}

// Expects a failed lookup: any status but Several, Found included, gets the "no ... has" wording.
std::string lookupFailure(const BoxLookup& lookup, const char* kind, const std::string& text) {
    if (lookup.status == BoxLookup::Status::Several) {
        return "\"" + text + "\" matches " + std::to_string(lookup.count) + " " + kind +
               " boxes (a MAC or name they share); nothing was sent";
    }
    return std::string("no ") + kind + " has the MAC or name \"" + text + "\"";
}

std::string boxLabel(const DeviceInfo& box) {
    return std::string(kindOf(box) == BoxKind::Tx ? "Tx" : "Rx") + " \"" + deviceNameText(box) +
           "\"";
}

}  // namespace orbel
