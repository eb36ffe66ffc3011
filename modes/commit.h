#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "device/change_check.h"
#include "device/result.h"
#include "modes/device_text.h"
#include "modes/row_check.h"
#include "modes/row_list.h"
#include "protocol/device_record.h"

namespace orbel {

class DeviceClient;
class DeviceRegistry;
class Logger;

// The identity values an Update compares, in the order it sends them for one box.
enum class IdentityField { Name, GroupId, DeviceId };

// One identity command of an Update, sent in the broadcast form to the box with mac.
struct IdentityCommand {
    BoxKind kind = BoxKind::Rx;
    int recordIndex = 0;  // the box's record in that kind's registry array
    Mac mac;
    std::string boxName;  // the box's name in the registry before this Update
    IdentityField field = IdentityField::Name;
    std::array<uint8_t, kDeviceNameFieldSize> name{};  // Name: the zero-filled field sent
    int value = 0;     // GroupId and DeviceId: the 16-bit value (a device id travels as its low 8)
    std::string text;  // the new value as shown to the operator (the name as cut)
    DeviceStatus result = DeviceStatus::Ok;  // how sending ended
    // What became of it, read back when not acknowledged, and what the box reads when it was
    // not applied.
    ChangeFate fate = ChangeFate::Applied;
    std::string boxReads;
};

// What an Update needs from outside: sending one command and writing a changed record back.
// The console's executor talks to the boxes and the registry; tests record the calls.
class UpdateExecutor {
public:
    virtual ~UpdateExecutor() = default;
    virtual Outcome send(const IdentityCommand& command) = 0;
    // Reads the command's value back from its box, after the command was not acknowledged.
    virtual ReadBack readBack(const IdentityCommand& command) = 0;
    virtual void writeBack(BoxKind kind, int index, const DeviceInfo& record) = 0;
    // How many boxes may be served at once; above 1, send and writeBack are called from that
    // many threads, each box's commands in order on one of them.
    virtual int parallelism() const { return 1; }
};

// How many boxes the console's Update serves at once.
inline constexpr int kUpdateWidth = 64;

// Progress and cancellation of a running Update: progress(done, total) after each command (from
// the thread that sent it, one call at a time); once cancel is set no further command is sent.
struct UpdateControl {
    std::function<void(int done, int total)> progress;
    const std::atomic<bool>* cancel = nullptr;
};

// The outcome of an Update: every command tried, in order, the ones that failed, and the ones
// left unsent because the Update was cancelled; the rows not sent because a value was bad, one
// row per box the snapshot does not hold (not found by the last scan), and one row per MAC that
// boxes of more than one address carry (a command by it would reach them all).
struct UpdateResult {
    std::vector<IdentityCommand> sent;
    std::vector<IdentityCommand> failed;
    std::vector<IdentityCommand> skipped;
    std::vector<RowIssue> rejected;
    std::vector<RowIssue> absent;
    std::vector<RowIssue> shared;
    bool cancelled = false;

    // Every command sent was acknowledged and none was left unsent.
    bool ok() const { return failed.empty() && !cancelled; }
    // ok(), and no row was held back for a bad value or a shared MAC.
    bool complete() const { return ok() && rejected.empty() && shared.empty(); }
    // The commands the boxes took: acknowledged, or read back after a lost acknowledgement.
    size_t applied() const { return sent.size() - failed.size(); }
};

// Pushes the rows of both lists to the boxes. A row that rowProblem refuses is not sent and is
// reported in rejected; the rows of a MAC no snapshot record holds are reported once in absent,
// and those of a MAC that records of more than one address hold (Tx and Rx snapshots together)
// once in shared, with the refusal as their problem: nothing is sent by such a MAC.
// Each other row is matched to the snapshot records with
// the same MAC text, and for each differing name, group id and device id (in that order, each
// box's rows in list order; different boxes side by side when the executor allows) one command
// is sent. Each acknowledged value is stored in the
// snapshot record and written back; failures are collected and the rest still go out.
UpdateResult commitRows(const RowList& txRows, const RowList& rxRows,
                        std::vector<DeviceInfo>& txSnapshot, std::vector<DeviceInfo>& rxSnapshot,
                        UpdateExecutor& executor, Logger& log, const UpdateControl& control = {});

// The scan page's Update: commitRows on fresh snapshots of the registry.
UpdateResult commitRowsToRegistry(const RowList& txRows, const RowList& rxRows,
                                  DeviceRegistry& registry, UpdateExecutor& executor, Logger& log,
                                  const UpdateControl& control = {});

// The commands commitRows would send if every box acknowledged; nothing is sent or changed.
std::vector<IdentityCommand> planUpdate(const RowList& txRows, const RowList& rxRows,
                                        const std::vector<DeviceInfo>& txSnapshot,
                                        const std::vector<DeviceInfo>& rxSnapshot, Logger& log);

// A command as one line for the operator, e.g. `Tx "Camera A" (00A1B2C3D4E5): group id 4`.
std::string describeCommand(const IdentityCommand& command);

// Whether a failed command was refused by its box rather than left unacknowledged.
bool refusedByBox(const IdentityCommand& command);

// How each line naming a box or a row is shown (terminalText on a terminal); none: as it is.
using ItemText = std::string (*)(std::string_view);

// The text of the "warning" dialog after an Update that did not apply everything: the boxes and
// values that were not applied (with what the box reads), those whose fate is unknown, those the
// box refused, the rows not sent for a bad value or
// a shared MAC (and, when cancelled, the commands not sent). Empty when all of that is empty.
std::string updateFailureText(const UpdateResult& result, ItemText shown = nullptr);

// The operator's summary of an Update, e.g. "Update: 12 applied, 1 applied (acknowledgement lost;
// read back), 1 not applied." followed
// by a line per kind of trouble naming at most maxItems of them; "Update: nothing to send."
// when the lists held no change and no problem.
std::string updateSummaryText(const UpdateResult& result, size_t maxItems = 5);

// The console's executor: each command goes to its box through the broadcast-form identity
// operations, and each acknowledged record is written back into the registry.
class DeviceUpdateExecutor : public UpdateExecutor {
public:
    DeviceUpdateExecutor(DeviceClient& client, DeviceRegistry& registry);
    Outcome send(const IdentityCommand& command) override;
    ReadBack readBack(const IdentityCommand& command) override;
    void writeBack(BoxKind kind, int index, const DeviceInfo& record) override;
    int parallelism() const override;

private:
    DeviceClient& m_client;
    DeviceRegistry& m_registry;
};

}  // namespace orbel
