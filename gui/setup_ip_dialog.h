#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "net/registry.h"
#include "protocol/command_types.h"

namespace Ui {
class SetupIpDialog;
}

namespace orbel {

class IpAddressEdit;

// The "Setup Ip" dialog: reads one box's address, netmask, gateway and DHCP
// setting from the box, sends what the operator changed and reboots the box after an address
// change. Boxes are chosen from a registry snapshot taken when the dialog opens.
class SetupIpDialog : public QDialog {
    Q_OBJECT
public:
    // Lists the registry's transmitters (tx 1) or receivers (tx 0) and reads the first of them.
    explicit SetupIpDialog(int tx, QWidget* parent = nullptr);
    ~SetupIpDialog() override;

    // Enter leaves the dialog open; only Escape and the close box end it.
    void accept() override {}

private:
    // The operator chose a box in the list: it is read, unless it is the one shown.
    void readChosenDevice();
    void enableAddressFieldsForDhcp();
    // Sends what the operator changed to the box shown.
    void sendChanges();
    void showDevice(int index);
    void setAddressControlsEnabled(bool enabled);
    // The caption of the first address control with an empty octet; empty when all are filled.
    QString incompleteControl() const;

    std::unique_ptr<::Ui::SetupIpDialog> m_ui;
    DeviceArray m_devices{nullptr, 0};
    int m_index = 0;
    IpConfig m_ipConfig{};    // as last read from the box
    int m_dhcp = 0;           // as last read from the box: 1 on, anything else off
    bool m_answered = false;  // the box shown answered both reads
};

// Runs the dialog modally for transmitters (tx = 1) or receivers (tx = 0).
void runSetupIpDialog(int tx, QWidget* parent);

}  // namespace orbel
