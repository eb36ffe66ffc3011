#include "modes/commit.h"

#include <cstring>

#include "protocol/value_text.h"
#include "net/diag.h"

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
    "111111 i :%d, strTxNameItem:%s change\n", "IptvTxSetDeviceName error!!!\n",
    "i :%d, strTxChanelItem:%s change\n",      "IptvTxSetGroupId error!!!\n",
    "i :%d, strTxDeviceIdItem:%s change\n",    "IptvTxSetDeviceId error!!!\n",
};
constexpr ListLines kRxLines = {
    "i :%d, strRxNameItem:%s change\n",     "IptvRxSetDeviceName error!!!\n",
    "i :%d, strRxChanelItem:%s change\n",   "IptvRxSetGroupId error!!!\n",
    "i :%d, strRxDeviceIdItem:%s change\n", "IptvRxSetDeviceId error!!!\n",
};

class ListCommit {
public:
    ListCommit(int tx, DeviceArray& snapshot, UpdateExecutor& executor, UpdateResult& result)
        : m_tx(tx),
          m_lines(tx ? kTxLines : kRxLines),
          m_snapshot(snapshot),
          m_executor(executor),
          m_result(result) {}

    void run(const RowList& rows) {
        for (int i = 0; i < rows.rowCount(); ++i) {
            const std::string mac = rows.cell(i, COL_MAC);
            for (int j = 0; j < m_snapshot.entryCount; ++j) {
                if (formatMac(m_snapshot.entries[j].macAddress) == mac) commitRow(rows, i, j);
            }
        }
    }

private:
    void commitRow(const RowList& rows, int i, int j) {
        DeviceInfo& record = m_snapshot.entries[j];
        const std::string name = rows.cell(i, COL_NAME);
        const std::string group = rows.cell(i, COL_GROUP_ID);
        const std::string deviceId = rows.cell(i, COL_DEVICE_ID);
        if (m_tx) IptvLog("000000 i :%d, strTxNameItem:%s change\n", j, name.c_str());
        // Messages name the box as it was called when the Update began.
        m_boxName = deviceNameText(record);

        // The name is compared as it would be sent, so a name longer than the field is not
        // sent again once its cut form is stored.
        const std::string_view cut = cutUtf8(name, DEVICE_NAME_FIELD_SIZE);
        if (cut != deviceNameText(record)) {
            IptvLog(m_lines.nameChange, j, name.c_str());
            IdentityCommand command = commandFor(j, IdentityField::Name);
            command.name = nameField(name);
            command.text = cut;
            if (send(command, m_lines.nameError)) {
                std::memcpy(record.name, command.name.data(), sizeof record.name);
                m_executor.writeBack(m_tx, j, record);
            }
        }
        commitNumber(j, group, IdentityField::GroupId, record.groupId, m_lines.groupChange,
                     m_lines.groupError);
        commitNumber(j, deviceId, IdentityField::DeviceId, record.deviceId, m_lines.deviceIdChange,
                     m_lines.deviceIdError);
    }

    // A number cell is compared as text with the record's value printed in decimal.
    void commitNumber(int j, const std::string& cell, IdentityField field, uint16_t& stored,
                      const char* changeLine, const char* errorLine) {
        if (cell == std::to_string(stored)) return;
        IptvLog(changeLine, j, cell.c_str());
        IdentityCommand command = commandFor(j, field);
        command.value = cellNumber(cell);
        command.text = std::to_string(command.value);
        if (send(command, errorLine)) {
            stored = static_cast<uint16_t>(command.value);
            m_executor.writeBack(m_tx, j, m_snapshot.entries[j]);
        }
    }

    IdentityCommand commandFor(int j, IdentityField field) const {
        const DeviceInfo& record = m_snapshot.entries[j];
        IdentityCommand command;
        command.tx = m_tx;
        command.recordIndex = j;
        std::memcpy(command.mac.data(), record.macAddress, command.mac.size());
        command.boxName = m_boxName;
        command.field = field;
        return command;
    }

    bool send(IdentityCommand& command, const char* errorLine) {
        command.result = m_executor.send(command);
        m_result.sent.push_back(command);
        if (command.result >= 0) return true;
        IptvLog("%s", errorLine);
        m_result.failed.push_back(command);
        return false;
    }

    int m_tx;
    const ListLines& m_lines;
    DeviceArray& m_snapshot;
    UpdateExecutor& m_executor;
    UpdateResult& m_result;
    std::string m_boxName;
};

// Acknowledges everything and keeps nothing: what an Update would send.
class DryRun : public UpdateExecutor {
public:
    int send(const IdentityCommand&) override { return 0; }
    void writeBack(int, int, const DeviceInfo&) override {}
};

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

UpdateResult commitRows(const RowList& txRows, const RowList& rxRows, DeviceArray& txSnapshot,
                        DeviceArray& rxSnapshot, UpdateExecutor& executor) {
    UpdateResult result;
    ListCommit(1, txSnapshot, executor, result).run(txRows);
    ListCommit(0, rxSnapshot, executor, result).run(rxRows);
    return result;
}

UpdateResult commitRowsToRegistry(const RowList& txRows, const RowList& rxRows,
                                  UpdateExecutor& executor) {
    DeviceArray tRxArray{nullptr, 0};
    DeviceArray tTxArray{nullptr, 0};
    IptvGetDeviceArray(0, &tRxArray);
    IptvGetDeviceArray(1, &tTxArray);
    UpdateResult result = commitRows(txRows, rxRows, tTxArray, tRxArray, executor);
    DeviceArrayFree(&tRxArray);
    DeviceArrayFree(&tTxArray);
    return result;
}

std::vector<IdentityCommand> planUpdate(const RowList& txRows, const RowList& rxRows,
                                        const DeviceArray& txSnapshot,
                                        const DeviceArray& rxSnapshot) {
    std::vector<DeviceInfo> tx(txSnapshot.entries, txSnapshot.entries + txSnapshot.entryCount);
    std::vector<DeviceInfo> rx(rxSnapshot.entries, rxSnapshot.entries + rxSnapshot.entryCount);
    DeviceArray txCopy{tx.data(), txSnapshot.entryCount};
    DeviceArray rxCopy{rx.data(), rxSnapshot.entryCount};
    DryRun dryRun;
    return commitRows(txRows, rxRows, txCopy, rxCopy, dryRun).sent;
}

std::string describeCommand(const IdentityCommand& command) {
    std::string line = command.tx ? "Tx \"" : "Rx \"";
    line += command.boxName + "\" (" + formatMac(command.mac.data()) +
            "): " + fieldLabel(command.field) + " ";
    line += command.field == IdentityField::Name ? "\"" + command.text + "\"" : command.text;
    return line;
}

std::string updateFailureText(const UpdateResult& result) {
    if (result.ok()) return {};
    std::string text = "These changes were not applied (the box did not acknowledge them):";
    for (const IdentityCommand& command : result.failed) text += "\n" + describeCommand(command);
    return text;
}
