#pragma once

#include <QString>
#include <memory>

#include "protocol/command_types.h"
#include "net/registry.h"
#include "gui/modal_dialog.h"

namespace Ui {
class Dialog162;
}

class IpAddressEdit;

// The "Setup Ip" dialog (template 162): reads one box's address, netmask, gateway and DHCP
// setting from the box, sends what the operator changed and reboots the box after an address
// change. Boxes are chosen from a registry snapshot taken when the dialog opens.
class IPTV_SETUP_IP : public ModalDialog {
    Q_OBJECT
public:
    explicit IPTV_SETUP_IP(QWidget* parent = nullptr);
    ~IPTV_SETUP_IP() override;

    // 1: list transmitters, 0: list receivers. Set before the dialog is shown.
    int tx = 0;

    // Enter leaves the dialog open; only Escape and the close box end it.
    void accept() override {}

    // Handlers of the dialog's controls.
    void OnCbnSelendokComboDeviceList();
    void OnBnClickedCheckDhcp();
    void OnBnClickedButtonUpdate();

protected:
    void OnInitDialog() override;

private:
    void showDevice(int index);
    void setAddressControlsEnabled(bool enabled);
    // The caption of the first address control with an empty octet; empty when all are filled.
    QString incompleteControl() const;
    void showMessage(const QString& text);

    std::unique_ptr<Ui::Dialog162> m_ui;
    DeviceArray tDeviceArray{nullptr, 0};
    int m_index = 0;
    IpConfig m_ipConfig{};    // as last read from the box
    int m_dhcp = 0;           // as last read from the box: 1 on, anything else off
    bool m_answered = false;  // the box shown answered both reads
};

// Runs the dialog modally for transmitters (tx = 1) or receivers (tx = 0).
void runSetupIpDialog(int tx, QWidget* parent);
