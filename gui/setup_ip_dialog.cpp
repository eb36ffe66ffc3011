#include "gui/setup_ip_dialog.h"

#include <QStringList>
#include <QThread>
#include <cstring>

#include "device/rx_commands.h"
#include "protocol/value_text.h"
#include "net/diag.h"
#include "modes/device_text.h"
#include "gui/ip_address_edit.h"
#include "gui/message_dialogs.h"
#include "ui_dialog_162.h"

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

IPTV_SETUP_IP::IPTV_SETUP_IP(QWidget* parent)
    : ModalDialog(parent), m_ui(std::make_unique<Ui::Dialog162>()) {
    m_ui->setupUi(this);
    connect(m_ui->comboDevice, &QComboBox::activated, this,
            &IPTV_SETUP_IP::OnCbnSelendokComboDeviceList);
    connect(m_ui->checkDhcp, &QCheckBox::clicked, this, &IPTV_SETUP_IP::OnBnClickedCheckDhcp);
    connect(m_ui->buttonUpdate, &QPushButton::clicked, this,
            &IPTV_SETUP_IP::OnBnClickedButtonUpdate);
}

IPTV_SETUP_IP::~IPTV_SETUP_IP() { DeviceArrayFree(&tDeviceArray); }

void IPTV_SETUP_IP::OnInitDialog() {
    IptvGetDeviceArray(tx, &tDeviceArray);
    m_ui->comboDevice->clear();
    for (int i = 0; i < tDeviceArray.entryCount; ++i) {
        m_ui->comboDevice->insertItem(
            i, QString::fromStdString(deviceNameText(tDeviceArray.entries[i])));
    }
    if (tDeviceArray.entryCount > 0) {
        m_ui->comboDevice->setCurrentIndex(0);
        showDevice(0);
        m_index = 0;
    } else {
        m_ui->buttonUpdate->setEnabled(false);
    }
}

void IPTV_SETUP_IP::showDevice(int index) {
    m_ui->buttonUpdate->setEnabled(true);
    IptvLog("tDeviceArray count:%d ,index:%d\n", tDeviceArray.entryCount, index);
    IptvLog("KORVA_COMMAND_BROADCAST tDeviceArray count:%d ,index:%d\n", tDeviceArray.entryCount,
            index);
    const uint8_t* mac = tDeviceArray.entries[index].macAddress;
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
        m_ui->editIp->clearAddress();
        m_ui->editNetmask->clearAddress();
        m_ui->editGateway->clearAddress();
        m_ui->checkDhcp->setChecked(false);
        m_ui->checkDhcp->setEnabled(false);
        setAddressControlsEnabled(false);
        m_ui->buttonUpdate->setEnabled(false);
        m_ui->labelStatus->setText("The box did not answer. Select it again to retry.");
        return;
    }
    m_ipConfig = config;
    m_dhcp = dhcp;
    m_ui->labelStatus->clear();
    m_ui->editIp->setAddress(m_ipConfig.ip);
    m_ui->editNetmask->setAddress(m_ipConfig.netmask);
    m_ui->editGateway->setAddress(m_ipConfig.gateway);
    m_ui->checkDhcp->setEnabled(true);
    m_ui->checkDhcp->setChecked(m_dhcp == 1);
    setAddressControlsEnabled(m_dhcp != 1);
}

void IPTV_SETUP_IP::setAddressControlsEnabled(bool enabled) {
    m_ui->editIp->setEnabled(enabled);
    m_ui->editNetmask->setEnabled(enabled);
    m_ui->editGateway->setEnabled(enabled);
}

void IPTV_SETUP_IP::OnCbnSelendokComboDeviceList() {
    const int selIndex = m_ui->comboDevice->currentIndex();
    IptvLog("OnCbnSelendokComboDeviceList selIndex:%d \n", selIndex);
    if (selIndex < 0) return;
    // A box that did not answer is read again when chosen again.
    if (selIndex == m_index && m_answered) return;
    m_index = selIndex;
    showDevice(selIndex);
}

void IPTV_SETUP_IP::OnBnClickedCheckDhcp() {
    setAddressControlsEnabled(!m_ui->checkDhcp->isChecked());
}

QString IPTV_SETUP_IP::incompleteControl() const {
    const std::pair<const IpAddressEdit*, const QLabel*> controls[] = {
        {m_ui->editIp, m_ui->labelIp},
        {m_ui->editNetmask, m_ui->labelNetmask},
        {m_ui->editGateway, m_ui->labelGateway},
    };
    for (const auto& [edit, label] : controls) {
        if (edit->hasBlankOctet()) return label->text().chopped(1);
    }
    return QString();
}

void IPTV_SETUP_IP::showMessage(const QString& text) {
    OK message(this);
    message.setTitle("warning");
    message.setMessage(text);
    message.exec();
}

void IPTV_SETUP_IP::OnBnClickedButtonUpdate() {
    if (!m_answered || m_index >= tDeviceArray.entryCount) return;
    m_ui->buttonUpdate->setEnabled(false);
    // An empty octet would go out as 0 and could give the box an address nobody meant.
    if (const QString incomplete = incompleteControl(); !incomplete.isEmpty()) {
        showMessage(incomplete + " is incomplete");
        m_ui->buttonUpdate->setEnabled(true);
        return;
    }
    const uint8_t* mac = tDeviceArray.entries[m_index].macAddress;
    const IpConfig config = configOf(m_ui->editIp, m_ui->editNetmask, m_ui->editGateway);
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
    const int dhcp = m_ui->checkDhcp->isChecked() ? 1 : 0;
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
    showMessage(unacknowledged.isEmpty() ? QString("Update Success!")
                                         : "Not acknowledged: " + unacknowledged.join(", "));
    m_ui->buttonUpdate->setEnabled(true);
}

void runSetupIpDialog(int tx, QWidget* parent) {
    IPTV_SETUP_IP dialog(parent);
    dialog.tx = tx;
    dialog.exec();
}
