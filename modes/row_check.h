#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/value_checks.h"
#include "modes/row_list.h"
#include "protocol/device_record.h"

namespace orbel {

// The largest values a row may carry: a group id is 16 bits, a device id one byte.
inline constexpr int kMaxGroupId = static_cast<int>(kGroupIdRule.max);
inline constexpr int kMaxDeviceId = static_cast<int>(kDeviceIdRule.max);

// Why a row of a list or a mode cannot be sent, for the operator (e.g. `group id "70000" is not
// a number from 0 to 65535`); none when every cell can go to a box as it stands. A row from a
// hand-edited or damaged mode file is caught here instead of being sent as something else. An
// empty name is refused only where it would be sent: storedName is the box's name now, when
// known (a box that has no name keeps having none).
std::optional<std::string> rowProblem(const RowList& rows, int row,
                                      const std::string* storedName = nullptr);

// A row an Update did not send: a bad value, or a box the last scan did not find.
struct RowIssue {
    BoxKind kind = BoxKind::Rx;
    int row = 0;          // the row's index in its list
    std::string mac;      // the MAC cell as it stands
    std::string name;     // the name cell as it stands
    std::string problem;  // what is wrong, for the operator; empty for an absent box
};

// Every row of rows that rowProblem refuses, in list order; the boxes' names now by MAC text.
std::vector<RowIssue> badRows(BoxKind kind, const RowList& rows,
                              const std::map<std::string, std::string>& storedNames = {});

// One line for the operator, e.g. `Tx row 3 "Lobby" (00A1B2C3D4E5): name is empty`.
std::string describeRowIssue(const RowIssue& issue);

}  // namespace orbel
