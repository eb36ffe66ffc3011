#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "net/registry.h"
#include "modes/device_text.h"
#include "modes/row_list.h"

// The identity values an Update compares, in the order it sends them for one box.
enum class IdentityField { Name, GroupId, DeviceId };

// One identity command of an Update, sent in the broadcast form to the box with mac.
struct IdentityCommand {
    int tx = 0;           // 1 the Tx command set, 0 the Rx set
    int recordIndex = 0;  // the box's record in that registry array
    std::array<uint8_t, 6> mac{};
    std::string boxName;  // the box's name in the registry before this Update
    IdentityField field = IdentityField::Name;
    std::array<uint8_t, DEVICE_NAME_FIELD_SIZE> name{};  // Name: the zero-filled field sent
    int value = 0;     // GroupId and DeviceId: the 16-bit value (a device id travels as its low 8)
    std::string text;  // the new value as shown to the operator (the name as cut)
    int result = 0;    // what sending returned: 0 acknowledged, negative not
};

// What an Update needs from outside: sending one command and writing a changed record back.
// The console's executor talks to the boxes and the registry; tests record the calls.
class UpdateExecutor {
public:
    virtual ~UpdateExecutor() = default;
    // Returns 0 when the box acknowledged the command, a negative value otherwise.
    virtual int send(const IdentityCommand& command) = 0;
    virtual void writeBack(int tx, int index, const DeviceInfo& record) = 0;
};

// The outcome of an Update: every command tried, in order, and the ones that failed.
struct UpdateResult {
    std::vector<IdentityCommand> sent;
    std::vector<IdentityCommand> failed;

    bool ok() const { return failed.empty(); }
};

// Pushes the rows of both lists to the boxes: each row is matched to the snapshot records with
// the same MAC text, and for each differing name, group id and device id (in that order, all
// Tx rows before all Rx rows) one command is sent. Each acknowledged value is stored in the
// snapshot record and written back; failures are collected and the rest still go out. Rows of
// boxes not in the snapshots are skipped.
UpdateResult commitRows(const RowList& txRows, const RowList& rxRows, DeviceArray& txSnapshot,
                        DeviceArray& rxSnapshot, UpdateExecutor& executor);

// The scan page's Update: commitRows on fresh snapshots of the registry.
UpdateResult commitRowsToRegistry(const RowList& txRows, const RowList& rxRows,
                                  UpdateExecutor& executor);

// The commands commitRows would send if every box acknowledged; nothing is sent or changed.
std::vector<IdentityCommand> planUpdate(const RowList& txRows, const RowList& rxRows,
                                        const DeviceArray& txSnapshot,
                                        const DeviceArray& rxSnapshot);

// A command as one line for the operator, e.g. `Tx "Camera A" (00A1B2C3D4E5): group id 4`.
std::string describeCommand(const IdentityCommand& command);

// The text of the "warning" dialog after an Update whose commands did not all succeed: the
// boxes and values that were not applied. Empty when everything was applied.
std::string updateFailureText(const UpdateResult& result);
