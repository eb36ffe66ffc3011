#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "device/result.h"
#include "protocol/command_types.h"
#include "protocol/device_record.h"

namespace Ui {
class SetupIpDialog;
}

namespace orbel {

struct ConsoleContext;
class IpAddressEdit;
struct NetworkWriteResult;
struct ReturnProgress;

// The "Setup Ip" dialog: reads one box's address, netmask, gateway and DHCP
// setting from the box, sends what the operator changed and reboots the box after an address
// change, then waits for the box to come back and shows what it reads there. Boxes are chosen
// from a registry snapshot taken when the dialog opens. The box is read and written by the
// console's worker; the dialog stays responsive meanwhile, shows how the wait goes, and takes
// no new request until the running one has answered. Closing it ends the wait.
class SetupIpDialog : public QDialog {
    Q_OBJECT
public:
    // Lists the registry's transmitters (tx 1) or receivers (tx 0) and reads the first of them.
    SetupIpDialog(int tx, ConsoleContext& context, QWidget* parent = nullptr);
    ~SetupIpDialog() override;

    // Enter leaves the dialog open; only Escape and the close box end it.
    void accept() override {}
    // Escape and the close box: a wait for a rebooted box ends with the dialog.
    void reject() override;

    // True while a reading or a change is with the worker.
    bool isWaiting() const { return m_waiting; }

private:
    // The operator chose a box in the list: it is read, unless it is the one shown.
    void readChosenDevice();
    void enableAddressFieldsForDhcp();
    // Sends what the operator changed to the box shown.
    void sendChanges();
    // Asks the worker to read the box at index of the snapshot.
    void readDevice(int index);
    // Shows what a reading brought.
    void showReading(const Mac& mac, DeviceStatus read, const IpConfig& config, int dhcp);
    // Shows how the wait for the rebooted box goes.
    void showWaiting(const ReturnProgress& progress);
    // Tells the operator what a change brought, and shows what the box reads once back.
    void showWritten(const NetworkWriteResult& result);
    // Shows a box's settings in the controls and keeps them as the values Update compares with.
    void showSettings(const IpConfig& config, int dhcp);
    void setAddressControlsEnabled(bool enabled);
    // The caption of the first address control with an empty octet; empty when all are filled.
    QString incompleteControl() const;

    ConsoleContext& m_context;
    std::unique_ptr<::Ui::SetupIpDialog> m_ui;
    std::vector<DeviceInfo> m_devices;
    int m_index = 0;
    IpConfig m_ipConfig{};       // as last read from the box
    int m_dhcp = 0;              // as last read from the box: 1 on, anything else off
    bool m_answered = false;     // the box shown answered both reads
    bool m_waiting = false;      // a reading or a change is with the worker
    bool m_writing = false;      // that is a change (with, perhaps, a wait for the box)
    bool m_awaitingBox = false;  // the change's wait for the rebooted box has begun
};

// Runs the dialog modally for transmitters (tx = 1) or receivers (tx = 0).
void runSetupIpDialog(int tx, ConsoleContext& context, QWidget* parent);

}  // namespace orbel
