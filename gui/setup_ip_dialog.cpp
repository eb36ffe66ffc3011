#include "gui/setup_ip_dialog.h"

#include <QStringList>
#include <QThread>
#include <cstring>

#include "device/rx_commands.h"
#include "gui/ip_address_edit.h"
#include "gui/message_dialogs.h"
#include "modes/device_text.h"
#include "net/diag.h"
#include "protocol/value_text.h"
#include "ui_setup_ip_dialog.h"

namespace orbel {

namespace {

// The broadcast form reaches every box; the MAC picks the one that acts.
constexpr uint8_t kEveryBox[4] = {255, 255, 255, 255};

// After a reboot the box needs a moment before anything else is asked of it.
constexpr int kRebootPauses = 4;
constexpr unsigned long kRebootPauseMs = 500;

IpConfig configOf(const IpAddressEdit* ip, const IpAddressEdit* netmask,
                  const IpAddressEdit* gateway) {
    IpConfig config{};
    std::memcpy(config.ip, ip->address().data(), 4);
    std::memcpy(config.netmask, netmask->address().data(), 4);
    std::memcpy(config.gateway, gateway->address().data(), 4);
    return config;
}

}  // namespace

SetupIpDialog::SetupIpDialog(int tx, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<::Ui::SetupIpDialog>()) {
    m_ui->setupUi(this);
    connect(m_ui->deviceCombo, &QComboBox::activated, this, &SetupIpDialog::readChosenDevice);
    connect(m_ui->dhcpCheck, &QCheckBox::clicked, this, &SetupIpDialog::enableAddressFieldsForDhcp);
    connect(m_ui->updateButton, &QPushButton::clicked, this, &SetupIpDialog::sendChanges);

    IptvGetDeviceArray(tx, &m_devices);
    for (int i = 0; i < m_devices.entryCount; ++i) {
        m_ui->deviceCombo->insertItem(i,
                                      QString::fromStdString(deviceNameText(m_devices.entries[i])));
    }
    if (m_devices.entryCount > 0) {
        m_ui->deviceCombo->setCurrentIndex(0);
        showDevice(0);
        m_index = 0;
    } else {
        m_ui->updateButton->setEnabled(false);
    }
}

SetupIpDialog::~SetupIpDialog() { DeviceArrayFree(&m_devices); }

void SetupIpDialog::showDevice(int index) {
    m_ui->updateButton->setEnabled(true);
    IptvLog("tDeviceArray count:%d ,index:%d\n", m_devices.entryCount, index);
    IptvLog("KORVA_COMMAND_BROADCAST tDeviceArray count:%d ,index:%d\n", m_devices.entryCount,
            index);
    const uint8_t* mac = m_devices.entries[index].macAddress;
    IpConfig config{};
    int dhcp = 0;
    // Both readings or none: a box that does not answer must not show another box's values,
    // which an "Update" would then push to it.
    m_answered = IptvRxGetIpAddress(kEveryBox, &config, mac) == 0 &&
                 IptvRxGetDhcpMode(kEveryBox, &dhcp, mac) == 0;
    if (!m_answered) {
        IptvLog("box %s did not answer\n", formatMac(mac).c_str());
        m_ipConfig = IpConfig{};
        m_dhcp = 0;
        m_ui->ipEdit->clearAddress();
        m_ui->netmaskEdit->clearAddress();
        m_ui->gatewayEdit->clearAddress();
        m_ui->dhcpCheck->setChecked(false);
        m_ui->dhcpCheck->setEnabled(false);
        setAddressControlsEnabled(false);
        m_ui->updateButton->setEnabled(false);
        m_ui->statusLabel->setText("The box did not answer. Select it again to retry.");
        return;
    }
    m_ipConfig = config;
    m_dhcp = dhcp;
    m_ui->statusLabel->clear();
    m_ui->ipEdit->setAddress(m_ipConfig.ip);
    m_ui->netmaskEdit->setAddress(m_ipConfig.netmask);
    m_ui->gatewayEdit->setAddress(m_ipConfig.gateway);
    m_ui->dhcpCheck->setEnabled(true);
    m_ui->dhcpCheck->setChecked(m_dhcp == 1);
    setAddressControlsEnabled(m_dhcp != 1);
}

void SetupIpDialog::setAddressControlsEnabled(bool enabled) {
    m_ui->ipEdit->setEnabled(enabled);
    m_ui->netmaskEdit->setEnabled(enabled);
    m_ui->gatewayEdit->setEnabled(enabled);
}

void SetupIpDialog::readChosenDevice() {
    const int chosen = m_ui->deviceCombo->currentIndex();
    IptvLog("OnCbnSelendokComboDeviceList selIndex:%d \n", chosen);
    if (chosen < 0) return;
    // A box that did not answer is read again when chosen again.
    if (chosen == m_index && m_answered) return;
    m_index = chosen;
    showDevice(chosen);
}

void SetupIpDialog::enableAddressFieldsForDhcp() {
    setAddressControlsEnabled(!m_ui->dhcpCheck->isChecked());
}

QString SetupIpDialog::incompleteControl() const {
    const std::pair<const IpAddressEdit*, const QLabel*> controls[] = {
        {m_ui->ipEdit, m_ui->ipLabel},
        {m_ui->netmaskEdit, m_ui->netmaskLabel},
        {m_ui->gatewayEdit, m_ui->gatewayLabel},
    };
    for (const auto& [edit, label] : controls) {
        if (edit->hasBlankOctet()) return label->text().chopped(1);
    }
    return QString();
}

void SetupIpDialog::sendChanges() {
    if (!m_answered || m_index >= m_devices.entryCount) return;
    m_ui->updateButton->setEnabled(false);
    // An empty octet would go out as 0 and could give the box an address nobody meant.
    if (const QString incomplete = incompleteControl(); !incomplete.isEmpty()) {
        showWarning(this, incomplete + " is incomplete");
        m_ui->updateButton->setEnabled(true);
        return;
    }
    const uint8_t* mac = m_devices.entries[m_index].macAddress;
    const IpConfig config = configOf(m_ui->ipEdit, m_ui->netmaskEdit, m_ui->gatewayEdit);
    QStringList unacknowledged;
    bool addressChanged = false;
    if (std::memcmp(&config, &m_ipConfig, sizeof config) != 0) {
        IptvLog("ip change!!!\n");
        if (IptvRxSetIpAddress(kEveryBox, &config, mac) < 0) {
            IptvLog("IptvRxSetIpAddress error\n");
            unacknowledged << "address";
        } else {
            addressChanged = true;
        }
    }
    const int dhcp = m_ui->dhcpCheck->isChecked() ? 1 : 0;
    if (dhcp != m_dhcp && IptvRxSetDhcpMode(kEveryBox, dhcp, mac) < 0) {
        IptvLog("IptvRxSetDhcpMode error\n");
        unacknowledged << "DHCP";
    }
    if (addressChanged) {
        IptvLog("ready to reboot !!!!!!\n");
        if (IptvRxReboot(kEveryBox, mac) < 0) {
            IptvLog("reboot is failed\n");
            unacknowledged << "reboot";
        } else {
            for (int i = 0; i < kRebootPauses; ++i) QThread::msleep(kRebootPauseMs);
        }
    }
    showWarning(this, unacknowledged.isEmpty() ? QString("Update Success!")
                                               : "Not acknowledged: " + unacknowledged.join(", "));
    m_ui->updateButton->setEnabled(true);
}

void runSetupIpDialog(int tx, QWidget* parent) {
    SetupIpDialog dialog(tx, parent);
    dialog.exec();
}

}  // namespace orbel
