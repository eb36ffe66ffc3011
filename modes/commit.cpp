#include "modes/commit.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "device/device_client.h"
#include "log/logger.h"
#include "modes/side_by_side.h"
#include "net/registry.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// The diagnostic lines of one list (the Tx and Rx lists print different texts).
struct ListLines {
    const char* nameChange;
    const char* nameError;
    const char* groupChange;
    const char* groupError;
    const char* deviceIdChange;
    const char* deviceIdError;
};

constexpr ListLines kTxLines = {
    "111111 i :%d, strTxNameItem:%s change", "IptvTxSetDeviceName error!!!",
    "i :%d, strTxChanelItem:%s change",      "IptvTxSetGroupId error!!!",
    "i :%d, strTxDeviceIdItem:%s change",    "IptvTxSetDeviceId error!!!",
};
constexpr ListLines kRxLines = {
    "i :%d, strRxNameItem:%s change",     "IptvRxSetDeviceName error!!!",
    "i :%d, strRxChanelItem:%s change",   "IptvRxSetGroupId error!!!",
    "i :%d, strRxDeviceIdItem:%s change", "IptvRxSetDeviceId error!!!",
};

// One Update across both lists: how it is watched and how far it has come.
struct UpdateRun {
    UpdateExecutor& executor;
    Logger* log;  // none while planning quietly
    const UpdateControl& control;
    int total = 0;    // the commands the plan holds
    std::mutex lock;  // the count and the progress calls, when boxes are served side by side
    int done = 0;

    bool cancelRequested() const { return control.cancel != nullptr && control.cancel->load(); }
};

// The rows of one list that carry one MAC, in list order: the work of one box.
struct BoxRows {
    BoxKind kind;
    std::vector<int> rows;
};

// The walk over the rows of one box: each row is compared with every snapshot record of its MAC.
class ListCommit {
public:
    ListCommit(BoxKind kind, std::vector<DeviceInfo>& snapshot, UpdateRun& run,
               UpdateResult& result)
        : m_kind(kind),
          m_lines(kind == BoxKind::Tx ? kTxLines : kRxLines),
          m_snapshot(snapshot),
          m_run(run),
          m_result(result) {}

    void run(const RowList& rows, const std::vector<int>& indices) {
        for (const int i : indices) {
            const std::string mac = rows.cell(i, COL_MAC);
            for (size_t j = 0; j < m_snapshot.size(); ++j) {
                if (formatMac(m_snapshot[j].macAddress) == mac) commitRow(rows, i, j);
            }
        }
    }

private:
    void commitRow(const RowList& rows, int i, size_t j) {
        DeviceInfo& record = m_snapshot[j];
        const std::string name = rows.cell(i, COL_NAME);
        const std::string group = rows.cell(i, COL_GROUP_ID);
        const std::string deviceId = rows.cell(i, COL_DEVICE_ID);
        if (m_kind == BoxKind::Tx) note("000000 i :%d, strTxNameItem:%s change", j, name);
        // Messages name the box as it was called when the Update began.
        m_boxName = deviceNameText(record);

        // The name is compared as it would be sent, so a name longer than the field is not
        // sent again once its cut form is stored.
        const std::string_view cut = cutUtf8(name, kDeviceNameFieldSize);
        if (cut != deviceNameText(record)) {
            note(m_lines.nameChange, j, name);
            IdentityCommand command = commandFor(j, IdentityField::Name);
            command.name = cutNameField(name);
            command.text = cut;
            if (send(command, m_lines.nameError)) {
                std::memcpy(record.name, command.name.data(), sizeof record.name);
                m_run.executor.writeBack(m_kind, static_cast<int>(j), record);
            }
        }
        commitNumber(j, group, IdentityField::GroupId, record.groupId, m_lines.groupChange,
                     m_lines.groupError);
        commitNumber(j, deviceId, IdentityField::DeviceId, record.deviceId, m_lines.deviceIdChange,
                     m_lines.deviceIdError);
    }

    // A number cell is compared as text with the record's value printed in decimal.
    void commitNumber(size_t j, const std::string& cell, IdentityField field, uint16_t& stored,
                      const char* changeLine, const char* errorLine) {
        if (cell == std::to_string(stored)) return;
        note(changeLine, j, cell);
        IdentityCommand command = commandFor(j, field);
        command.value = cellNumber(cell);
        command.text = std::to_string(command.value);
        if (send(command, errorLine)) {
            stored = static_cast<uint16_t>(command.value);
            m_run.executor.writeBack(m_kind, static_cast<int>(j), m_snapshot[j]);
        }
    }

    IdentityCommand commandFor(size_t j, IdentityField field) const {
        IdentityCommand command;
        command.kind = m_kind;
        command.recordIndex = static_cast<int>(j);
        command.mac = macOf(m_snapshot[j]);
        command.boxName = m_boxName;
        command.field = field;
        return command;
    }

    // Once asked to stop, the rest of the walk only collects what was not sent.
    bool stopping() const { return m_result.cancelled || m_run.cancelRequested(); }

    // Sends one command unless the Update is stopping; true when the box acknowledged it.
    bool send(IdentityCommand& command, const char* errorLine) {
        if (stopping()) {
            m_result.cancelled = true;
            command.result = DeviceStatus::NotSent;
            m_result.skipped.push_back(command);
            return false;
        }
        const Outcome sent = m_run.executor.send(command);
        const CheckedChange checked =
            checkChange(sent, [&] { return m_run.executor.readBack(command); });
        command.result = sent.status;
        command.fate = checked.fate;
        command.boxReads = checked.boxReads;
        m_result.sent.push_back(command);
        const bool acknowledged = checked.applied();
        if (!acknowledged) {
            if (m_run.log != nullptr) m_run.log->warning("%s", errorLine);
            m_result.failed.push_back(command);
        }
        std::lock_guard<std::mutex> lock(m_run.lock);
        ++m_run.done;
        // A failure can make a later row of the same box differ again, beyond the plan.
        if (m_run.control.progress)
            m_run.control.progress(m_run.done, std::max(m_run.total, m_run.done));
        return acknowledged;
    }

    void note(const char* line, size_t j, const std::string& text) {
        if (m_run.log != nullptr && !stopping()) {
            m_run.log->debug(line, static_cast<int>(j), text.c_str());
        }
    }

    BoxKind m_kind;
    const ListLines& m_lines;
    std::vector<DeviceInfo>& m_snapshot;
    UpdateRun& m_run;
    UpdateResult& m_result;
    std::string m_boxName;
};

// MAC text -> why nothing is sent by it, for each MAC boxes of more than one address carry.
using SharedRefusals = std::map<std::string, std::string>;

SharedRefusals sharedRefusals(const std::vector<DeviceInfo>& txSnapshot,
                              const std::vector<DeviceInfo>& rxSnapshot) {
    SharedRefusals refusals;
    for (const SharedMac& shared : findSharedMacs(txSnapshot, rxSnapshot)) {
        refusals.emplace(formatMac(shared.mac), sharedMacRefusal(shared));
    }
    return refusals;
}

// The sendable rows of a list grouped by MAC text, each group in list order, groups in the
// order of their first row. Rows with a bad value go to rejected instead; a MAC that no record
// of snapshot holds goes to absent once, with its first row, and a shared one to shared.
void groupByBox(BoxKind kind, const RowList& rows, const std::vector<DeviceInfo>& snapshot,
                const SharedRefusals& refusals, std::vector<BoxRows>& out, UpdateResult& result) {
    std::map<std::string, std::string> known;
    for (const DeviceInfo& record : snapshot) {
        known.emplace(formatMac(record.macAddress), deviceNameText(record));
    }
    const std::vector<RowIssue> bad = badRows(kind, rows, known);
    std::set<int> badIndex;
    for (const RowIssue& issue : bad) badIndex.insert(issue.row);
    result.rejected.insert(result.rejected.end(), bad.begin(), bad.end());
    std::map<std::string, size_t> groupOf;
    std::set<std::string> missing;
    for (int i = 0; i < rows.rowCount(); ++i) {
        if (badIndex.count(i) != 0) continue;
        const std::string mac = rows.cell(i, COL_MAC);
        if (known.count(mac) == 0) {
            if (missing.insert(mac).second) {
                result.absent.push_back({kind, i, mac, rows.cell(i, COL_NAME), {}});
            }
            continue;
        }
        if (const auto refusal = refusals.find(mac); refusal != refusals.end()) {
            if (missing.insert(mac).second) {
                result.shared.push_back({kind, i, mac, rows.cell(i, COL_NAME), refusal->second});
            }
            continue;
        }
        const auto [it, added] = groupOf.emplace(mac, out.size());
        if (added) out.push_back(BoxRows{kind, {}});
        out[it->second].rows.push_back(i);
    }
}

void append(std::vector<IdentityCommand>& to, const std::vector<IdentityCommand>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Acknowledges everything and keeps nothing: what an Update would send.
class DryRun : public UpdateExecutor {
public:
    Outcome send(const IdentityCommand&) override { return {DeviceStatus::Ok}; }
    ReadBack readBack(const IdentityCommand&) override { return {}; }
    void writeBack(BoxKind, int, const DeviceInfo&) override {}
};

// Every box's rows are walked in list order; different boxes may be served side by side, as
// many as the executor allows, and their results are joined in the order of the lists.
UpdateResult walk(const RowList& txRows, const RowList& rxRows, std::vector<DeviceInfo>& txSnapshot,
                  std::vector<DeviceInfo>& rxSnapshot, UpdateExecutor& executor, Logger* log,
                  const UpdateControl& control, int total) {
    UpdateRun run{executor, log, control, total, {}, 0};
    std::vector<BoxRows> boxes;
    UpdateResult result;
    const SharedRefusals refusals = sharedRefusals(txSnapshot, rxSnapshot);
    groupByBox(BoxKind::Tx, txRows, txSnapshot, refusals, boxes, result);
    groupByBox(BoxKind::Rx, rxRows, rxSnapshot, refusals, boxes, result);
    std::vector<UpdateResult> parts(boxes.size());
    runSideBySide(boxes.size(), executor.parallelism(), [&](size_t k) {
        const bool tx = boxes[k].kind == BoxKind::Tx;
        ListCommit(boxes[k].kind, tx ? txSnapshot : rxSnapshot, run, parts[k])
            .run(tx ? txRows : rxRows, boxes[k].rows);
    });
    for (const UpdateResult& part : parts) {
        append(result.sent, part.sent);
        append(result.failed, part.failed);
        append(result.skipped, part.skipped);
        result.cancelled = result.cancelled || part.cancelled;
    }
    return result;
}

std::vector<IdentityCommand> plan(const RowList& txRows, const RowList& rxRows,
                                  std::vector<DeviceInfo> txSnapshot,
                                  std::vector<DeviceInfo> rxSnapshot, Logger* log) {
    DryRun dryRun;
    return walk(txRows, rxRows, txSnapshot, rxSnapshot, dryRun, log, {}, 0).sent;
}

const char* fieldLabel(IdentityField field) {
    switch (field) {
        case IdentityField::Name:
            return "name";
        case IdentityField::GroupId:
            return "group id";
        case IdentityField::DeviceId:
            break;
    }
    return "device id";
}

}  // namespace

UpdateResult commitRows(const RowList& txRows, const RowList& rxRows,
                        std::vector<DeviceInfo>& txSnapshot, std::vector<DeviceInfo>& rxSnapshot,
                        UpdateExecutor& executor, Logger& log, const UpdateControl& control) {
    const int total =
        control.progress
            ? static_cast<int>(plan(txRows, rxRows, txSnapshot, rxSnapshot, nullptr).size())
            : 0;
    UpdateResult result =
        walk(txRows, rxRows, txSnapshot, rxSnapshot, executor, &log, control, total);
    if (result.cancelled) {
        log.info("Update cancelled: %zu commands not sent", result.skipped.size());
    }
    return result;
}

UpdateResult commitRowsToRegistry(const RowList& txRows, const RowList& rxRows,
                                  DeviceRegistry& registry, UpdateExecutor& executor, Logger& log,
                                  const UpdateControl& control) {
    std::vector<DeviceInfo> txSnapshot = registry.snapshot(BoxKind::Tx);
    std::vector<DeviceInfo> rxSnapshot = registry.snapshot(BoxKind::Rx);
    return commitRows(txRows, rxRows, txSnapshot, rxSnapshot, executor, log, control);
}

std::vector<IdentityCommand> planUpdate(const RowList& txRows, const RowList& rxRows,
                                        const std::vector<DeviceInfo>& txSnapshot,
                                        const std::vector<DeviceInfo>& rxSnapshot, Logger& log) {
    return plan(txRows, rxRows, txSnapshot, rxSnapshot, &log);
}

std::string describeCommand(const IdentityCommand& command) {
    std::string line = command.kind == BoxKind::Tx ? "Tx \"" : "Rx \"";
    line +=
        command.boxName + "\" (" + formatMac(command.mac) + "): " + fieldLabel(command.field) + " ";
    line += command.field == IdentityField::Name ? "\"" + command.text + "\"" : command.text;
    return line;
}

bool refusedByBox(const IdentityCommand& command) { return command.fate == ChangeFate::Refused; }

namespace {

// The failed commands that came to fate.
std::vector<IdentityCommand> failedSo(const UpdateResult& result, ChangeFate fate) {
    std::vector<IdentityCommand> out;
    for (const IdentityCommand& command : result.failed) {
        if (command.fate == fate) out.push_back(command);
    }
    return out;
}

// A command that was not applied, with what its box reads instead.
std::string describeNotApplied(const IdentityCommand& command) {
    return describeCommand(command) + " (the box reads " + command.boxReads + ")";
}

// A heading and one line per item, or nothing for no items.
template <typename Item, typename Describe>
void appendSection(std::string& text, const char* heading, const std::vector<Item>& items,
                   Describe describe, ItemText shown) {
    if (items.empty()) return;
    if (!text.empty()) text += "\n";
    text += heading;
    for (const Item& item : items) text += "\n" + (shown ? shown(describe(item)) : describe(item));
}

// "label: a; b; c" naming at most maxItems items, then how many more.
template <typename Item, typename Describe>
void appendSummaryLine(std::string& text, const char* label, const std::vector<Item>& items,
                       size_t maxItems, Describe describe) {
    if (items.empty()) return;
    text += std::string("\n") + label + ": ";
    for (size_t i = 0; i < items.size() && i < maxItems; ++i) {
        if (i > 0) text += "; ";
        text += describe(items[i]);
    }
    if (items.size() > maxItems) {
        text += "; and " + std::to_string(items.size() - maxItems) + " more";
    }
}

void appendCount(std::string& text, size_t count, const char* what) {
    if (count == 0) return;
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + what;
}

std::string absentBox(const RowIssue& issue) {
    return std::string(issue.kind == BoxKind::Tx ? "Tx \"" : "Rx \"") + issue.name + "\" (" +
           issue.mac + ")";
}

}  // namespace

std::string updateFailureText(const UpdateResult& result, ItemText shown) {
    std::string text;
    appendSection(text, "These changes were not applied (the box reads another value):",
                  failedSo(result, ChangeFate::NotApplied), describeNotApplied, shown);
    appendSection(text,
                  "Whether these changes were applied is unknown (no answer to the change or to "
                  "the read):",
                  failedSo(result, ChangeFate::Unknown), describeCommand, shown);
    appendSection(text,
                  "These changes were refused by the box:", failedSo(result, ChangeFate::Refused),
                  describeCommand, shown);
    appendSection(text, "These rows were not sent (a value cannot go to a box):", result.rejected,
                  describeRowIssue, shown);
    appendSection(text, "These rows were not sent (their MAC is used by more than one box):",
                  result.shared, describeRowIssue, shown);
    if (result.cancelled) {
        appendSection(text, "Not sent (the Update was cancelled):", result.skipped, describeCommand,
                      shown);
    }
    return text;
}

std::string updateSummaryText(const UpdateResult& result, size_t maxItems) {
    const std::vector<IdentityCommand> notApplied = failedSo(result, ChangeFate::NotApplied);
    const std::vector<IdentityCommand> unknown = failedSo(result, ChangeFate::Unknown);
    const std::vector<IdentityCommand> refused = failedSo(result, ChangeFate::Refused);
    FateCounts fates;
    for (const IdentityCommand& command : result.sent) fates.add(command.fate);
    std::string counts = fates.text();
    appendCount(counts, result.cancelled ? result.skipped.size() : 0, "not sent (cancelled)");
    appendCount(counts, result.rejected.size(),
                result.rejected.size() == 1 ? "row with a bad value" : "rows with bad values");
    appendCount(counts, result.absent.size(),
                result.absent.size() == 1 ? "box not found by the last scan"
                                          : "boxes not found by the last scan");
    appendCount(counts, result.shared.size(),
                result.shared.size() == 1 ? "box with a shared MAC not sent"
                                          : "boxes with a shared MAC not sent");
    if (counts.empty()) return "Update: nothing to send.";
    std::string text = "Update: " + counts + ".";
    appendSummaryLine(text, "Not applied", notApplied, maxItems, describeNotApplied);
    appendSummaryLine(text, "Unknown", unknown, maxItems, describeCommand);
    appendSummaryLine(text, "Refused", refused, maxItems, describeCommand);
    appendSummaryLine(text, "Bad values", result.rejected, maxItems, describeRowIssue);
    appendSummaryLine(text, "Not found", result.absent, maxItems, absentBox);
    appendSummaryLine(text, "Shared MAC", result.shared, maxItems,
                      [](const RowIssue& issue) { return issue.problem; });
    return text;
}

DeviceUpdateExecutor::DeviceUpdateExecutor(DeviceClient& client, DeviceRegistry& registry)
    : m_client(client), m_registry(registry) {}

// The network exchange keeps one command per box in flight and bounds how many are in flight.
int DeviceUpdateExecutor::parallelism() const { return kUpdateWidth; }

Outcome DeviceUpdateExecutor::send(const IdentityCommand& command) {
    // Every identity command of an Update is addressed by MAC in the broadcast form, whose
    // bytes are the same for both kinds of box.
    const BoxAddress box = command.mac;
    switch (command.field) {
        case IdentityField::Name:
            return m_client.setName(box, command.name);
        case IdentityField::GroupId:
            return m_client.setGroupId(box, command.value);
        case IdentityField::DeviceId:
            break;
    }
    return m_client.setDeviceId(box, command.value);
}

ReadBack DeviceUpdateExecutor::readBack(const IdentityCommand& command) {
    switch (command.field) {
        case IdentityField::Name:
            return readBackName(m_client, command.mac, command.name);
        case IdentityField::GroupId:
            return readBackGroupId(m_client, command.mac, command.value);
        case IdentityField::DeviceId:
            break;
    }
    return readBackDeviceId(m_client, command.mac, command.value);
}

void DeviceUpdateExecutor::writeBack(BoxKind kind, int index, const DeviceInfo& record) {
    m_registry.update(kind, index, record);
}

}  // namespace orbel
