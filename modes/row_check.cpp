/*
 * Checks the text cells of a row before they go to a box and words what is wrong. badRows runs
 * rowProblem over a list, looking up each box's present name by the MAC cell, and describeRowIssue
 * turns one refused row into a line. A row is reported with its first failure only, in the order
 * MAC, name, group id, device id.
 */
#include "modes/row_check.h"

#include <cctype>

#include "device/value_checks.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

bool isMacText(const std::string& text) {
    if (text.size() != 12) return false;
    for (const char c : text) {
        // The cast matters: isdigit is undefined for a negative char, which a UTF-8 byte can be.
        // Lower case fails, so 00a1b2c3d4e5 is refused.
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F')) return false;
    }
    return true;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::optional<std::string> rowProblem(const RowList& rows, int row, const std::string* storedName) {
    const std::string mac = rows.cell(row, COL_MAC);
    if (!isMacText(mac)) return "MAC " + quoted(mac) + " is not 12 upper-case hex digits";
    const std::string name = rows.cell(row, COL_NAME);
    // A null storedName means the present name is unknown, and then an empty cell is refused as
    // well.
    if (name.empty() && (storedName == nullptr || !storedName->empty())) {
        return std::string("name is empty");
    }
    // The reasons read on after a subject: "name holds the control character U+001B".
    if (const auto problem = nameProblem(name)) return "name" + problem->substr(2);
    if (auto problem = numberTextProblem(kGroupIdRule, rows.cell(row, COL_GROUP_ID))) {
        return problem;
    }
    if (auto problem = numberTextProblem(kDeviceIdRule, rows.cell(row, COL_DEVICE_ID))) {
        return problem;
    }
    return std::nullopt;
}

std::vector<RowIssue> badRows(BoxKind kind, const RowList& rows,
                              const std::map<std::string, std::string>& storedNames) {
    std::vector<RowIssue> issues;
    for (int i = 0; i < rows.rowCount(); ++i) {
        const auto stored = storedNames.find(rows.cell(i, COL_MAC));
        const std::string* storedName = stored != storedNames.end() ? &stored->second : nullptr;
        if (const auto problem = rowProblem(rows, i, storedName)) {
            issues.push_back({kind, i, rows.cell(i, COL_MAC), rows.cell(i, COL_NAME), *problem});
        }
    }
    return issues;
}

std::string describeRowIssue(const RowIssue& issue) {
    std::string line = issue.kind == BoxKind::Tx ? "Tx" : "Rx";
    // Rows are counted from 0 inside and from 1 for the operator: index 2 reads "row 3".
    line +=
        " row " + std::to_string(issue.row + 1) + " " + quoted(issue.name) + " (" + issue.mac + ")";
    if (!issue.problem.empty()) line += ": " + issue.problem;
    return line;
}

}  // namespace orbel
