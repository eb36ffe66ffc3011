#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/device_record.h"

namespace orbel {

// The Tx records an Rx on group shows: those carrying the same group id, in record order. None
// when no Tx carries it; several when Tx share the group (the Rx shows one of them).
std::vector<const DeviceInfo*> txOnGroup(uint16_t group, const std::vector<DeviceInfo>& txRecords);

// How a box named on a command line was looked for among the records of one kind.
struct BoxLookup {
    enum class Status {
        Found,    // exactly one record: box
        None,     // no record has that MAC or name
        Several,  // more than one record has it (boxes sharing a MAC or a name): count
    };
    Status status = Status::None;
    const DeviceInfo* box = nullptr;
    int count = 0;
    explicit operator bool() const { return status == Status::Found; }
};

// The record whose MAC (12 hex digits, with or without separators) or else whose name is text.
BoxLookup findBox(const std::string& text, const std::vector<DeviceInfo>& records);

// E.g. `no Rx has the MAC or name "Lobby"`, for a failed lookup.
std::string lookupFailure(const BoxLookup& lookup, const char* kind, const std::string& text);

// How a box is named to the operator: `Rx "Lobby"` (the name as the lists show it).
std::string boxLabel(const DeviceInfo& box);

}  // namespace orbel
