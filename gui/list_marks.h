#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/status_reading.h"
#include "protocol/device_record.h"

namespace orbel {

class DeviceList;

// What the window knows of a box beyond the registry: whether it answered the last command or
// reading, and what it reported of itself.
struct BoxStatus {
    std::optional<bool> online;  // none: only the last scan speaks for it
    std::optional<StatusReading> state;
};

// The boxes' status by MAC text.
using BoxStatusBook = std::map<std::string, BoxStatus>;

// The registry's records and the status book the marks are made from.
struct MarkSources {
    const std::vector<DeviceInfo>& txRecords;
    const std::vector<DeviceInfo>& rxRecords;
    const BoxStatusBook& book;
    // Whether cells that differ from the registry are marked as unsent edits: on a page that
    // sends nothing they are not.
    bool markUnsent = true;
};

// Fills the status columns of both lists (IP, online, link, HDCP, video lock, firmware), their
// flags with a short reason (a bad value, a box the last scan did not find, a MAC other boxes
// carry too, a blank or shared name, two Tx on one group, an Rx on a group no Tx carries), marks
// the cells that differ from the registry (edits not sent yet) and has each Rx's "TX Connected"
// name its Tx.
void markLists(DeviceList* txList, DeviceList* rxList, const MarkSources& sources);

// Whether the cell shows an edit not sent yet.
bool isPendingCell(const DeviceList* list, int row, int column);

}  // namespace orbel
