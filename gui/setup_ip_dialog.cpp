/*
 * Takes one box at a time through reading, editing and writing, with the context's worker doing
 * the exchange and answering by signal. readDevice asks, showReading takes the answer and
 * showSettings keeps it as the baseline; sendChanges compares the controls with that baseline, and
 * showWritten closes the exchange. m_waiting marks a request as this dialog's own, m_writing
 * narrows it to a change, and m_awaitingBox says that the wait for a restarted box has begun. Each
 * slot checks these flags first, so a signal that belongs to no request of this dialog is dropped.
 */
#include "gui/setup_ip_dialog.h"

#include <QStringList>
#include <algorithm>
#include <cstring>

#include "backup/restore_check.h"
#include "backup/restore_plan.h"
#include "device/value_checks.h"
#include "gui/console_context.h"
#include "gui/console_worker.h"
#include "gui/ip_address_edit.h"
#include "gui/message_dialogs.h"
#include "log/logger.h"
#include "modes/device_text.h"
#include "net/registry.h"
#include "protocol/value_text.h"
#include "ui_setup_ip_dialog.h"

namespace orbel {

namespace {

IpConfig configOf(const IpAddressEdit* ip, const IpAddressEdit* netmask,
                  const IpAddressEdit* gateway) {
    // Starts zeroed because sendChanges compares the whole struct byte by byte with the last
    // reading; a byte left unset could pass for a change by the operator.
    IpConfig config{};
    std::memcpy(config.ip, ip->address().data(), 4);
    std::memcpy(config.netmask, netmask->address().data(), 4);
    std::memcpy(config.gateway, gateway->address().data(), 4);
    return config;
}

}  // namespace

SetupIpDialog::SetupIpDialog(int tx, ConsoleContext& context, QWidget* parent)
    : QDialog(parent), m_context(context), m_ui(std::make_unique<::Ui::SetupIpDialog>()) {
    m_ui->setupUi(this);
    connect(m_ui->deviceCombo, &QComboBox::activated, this, &SetupIpDialog::readChosenDevice);
    connect(m_ui->dhcpCheck, &QCheckBox::clicked, this, &SetupIpDialog::enableAddressFieldsForDhcp);
    connect(m_ui->updateButton, &QPushButton::clicked, this, &SetupIpDialog::sendChanges);
    ConsoleWorker& worker = m_context.worker;
    // The worker's signals are connected before the first readDevice call below, so its answer
    // finds showReading in place.
    connect(&worker, &ConsoleWorker::networkRead, this, &SetupIpDialog::showReading);
    connect(&worker, &ConsoleWorker::waitingForBox, this, &SetupIpDialog::showWaiting);
    connect(&worker, &ConsoleWorker::networkWritten, this, &SetupIpDialog::showWritten);

    m_devices = m_context.registry.snapshot(tx ? BoxKind::Tx : BoxKind::Rx);
    // Rows go in by snapshot order, so a combo index is also an index into m_devices.
    // readChosenDevice and readDevice depend on that match.
    for (size_t i = 0; i < m_devices.size(); ++i) {
        m_ui->deviceCombo->insertItem(static_cast<int>(i),
                                      QString::fromStdString(deviceNameText(m_devices[i])));
    }
    if (!m_devices.empty()) {
        // Setting the index in code does not emit activated, which is reserved for the operator's
        // choice, so the first read is started by hand here.
        m_ui->deviceCombo->setCurrentIndex(0);
        m_index = 0;
        readDevice(0);
    } else {
        // With no box listed nothing is ever read, so no answer would come to settle the button's
        // state.
        m_ui->updateButton->setEnabled(false);
    }
}

SetupIpDialog::~SetupIpDialog() = default;

// Expects an index inside m_devices; the bounds are the caller's concern. Update goes off for the
// length of the read, since there is no fresh baseline to compare with until the answer is shown.
void SetupIpDialog::readDevice(int index) {
    const int count = static_cast<int>(m_devices.size());
    m_context.log.debug("tDeviceArray count:%d ,index:%d\n", count, index);
    m_context.log.debug("KORVA_COMMAND_BROADCAST tDeviceArray count:%d ,index:%d\n", count, index);
    // When this dialog's own reading is still running, the request is dropped here, yet m_index
    // already names the new choice. showReading then notices the difference and asks again.
    if (m_context.worker.busy()) return;
    m_waiting = true;
    m_ui->updateButton->setEnabled(false);
    m_context.worker.readNetwork(macOf(m_devices[static_cast<size_t>(index)]));
}

void SetupIpDialog::showReading(const Mac& mac, DeviceStatus read, const IpConfig& config,
                                int dhcp) {
    // The first test drops readings this dialog did not ask for; the second keeps the lookups by
    // m_index in range.
    if (!m_waiting || m_index >= static_cast<int>(m_devices.size())) return;
    m_waiting = false;
    // The operator chose another box while this one was read: that one is read now.
    if (!(macOf(m_devices[static_cast<size_t>(m_index)]) == mac)) {
        // For example, row 2 is chosen while row 0 is being read: the answer carries row 0's MAC,
        // m_index is 2, so the answer is not shown and row 2 is requested.
        readDevice(m_index);
        return;
    }
    m_answered = read == DeviceStatus::Ok;
    if (!m_answered) {
        // Unreadable either way; the operator hears whether the box answered at all.
        const bool valueless = read == DeviceStatus::NoValue;
        m_context.log.warning(
            valueless ? "box %s answered without its settings\n" : "box %s did not answer\n",
            formatMac(mac).c_str());
        // Baseline and controls are emptied together, so nothing of the box shown before stays
        // under this box's name. With m_answered false, sendChanges refuses to send these blanks.
        m_ipConfig = IpConfig{};
        m_dhcp = 0;
        m_ui->ipEdit->clearAddress();
        m_ui->netmaskEdit->clearAddress();
        m_ui->gatewayEdit->clearAddress();
        m_ui->dhcpCheck->setChecked(false);
        m_ui->dhcpCheck->setEnabled(false);
        setAddressControlsEnabled(false);
        m_ui->updateButton->setEnabled(false);
        m_ui->statusLabel->setText(
            valueless ? "The box answered without its settings. Select it again to retry."
                      : "The box did not answer. Select it again to retry.");
        return;
    }
    m_ui->updateButton->setEnabled(true);
    m_ui->statusLabel->clear();
    showSettings(config, dhcp);
}

// Sets the baseline and the controls from the same values, so a form the operator has not touched
// compares as unchanged.
void SetupIpDialog::showSettings(const IpConfig& config, int dhcp) {
    m_ipConfig = config;
    m_dhcp = dhcp;
    m_ui->ipEdit->setAddress(m_ipConfig.ip);
    m_ui->netmaskEdit->setAddress(m_ipConfig.netmask);
    m_ui->gatewayEdit->setAddress(m_ipConfig.gateway);
    m_ui->dhcpCheck->setEnabled(true);
    // setChecked does not emit clicked, so enableAddressFieldsForDhcp does not run and the address
    // controls are switched explicitly on the next line.
    m_ui->dhcpCheck->setChecked(m_dhcp == 1);
    setAddressControlsEnabled(m_dhcp != 1);
}

void SetupIpDialog::setAddressControlsEnabled(bool enabled) {
    m_ui->ipEdit->setEnabled(enabled);
    m_ui->netmaskEdit->setEnabled(enabled);
    m_ui->gatewayEdit->setEnabled(enabled);
}

void SetupIpDialog::readChosenDevice() {
    const int selIndex = m_ui->deviceCombo->currentIndex();
    m_context.log.debug("OnCbnSelendokComboDeviceList selIndex:%d \n", selIndex);
    // The index is -1 when the combo has no current entry.
    if (selIndex < 0) return;
    // A box that did not answer is read again when chosen again.
    if (selIndex == m_index && m_answered && !m_waiting) return;
    // Set before the request, because showReading checks the answer's MAC against the box at
    // m_index.
    m_index = selIndex;
    readDevice(selIndex);
}

// Changes only whether the fields can be edited. Their text stays, and sendChanges still reads and
// checks it with DHCP ticked.
void SetupIpDialog::enableAddressFieldsForDhcp() {
    setAddressControlsEnabled(!m_ui->dhcpCheck->isChecked());
}

// Checks address, netmask and gateway in that order and stops at the first gap. The last character
// of the caption is cut off, so a label reading "Netmask:" would give "Netmask" for the message.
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
    if (!m_answered || m_waiting || m_index >= static_cast<int>(m_devices.size())) return;
    // Each refusal below must switch the button on again; once the change is with the worker it
    // stays off until the result arrives.
    m_ui->updateButton->setEnabled(false);
    // An empty octet would go out as 0 and could give the box an address nobody meant.
    if (const QString incomplete = incompleteControl(); !incomplete.isEmpty()) {
        showWarning(this, incomplete + " is incomplete");
        m_ui->updateButton->setEnabled(true);
        return;
    }
    if (m_context.worker.busy()) {
        m_ui->updateButton->setEnabled(true);
        return;
    }
    NetworkChange change;
    change.mac = macOf(m_devices[static_cast<size_t>(m_index)]);
    const IpConfig config = configOf(m_ui->ipEdit, m_ui->netmaskEdit, m_ui->gatewayEdit);
    // The three addresses travel as one unit: changing only the last octet from 20 to 21 puts all
    // three into change.config. If nothing differs, config is not set and both address checks are
    // skipped.
    if (std::memcmp(&config, &m_ipConfig, sizeof config) != 0) {
        // An address the box could not be reached at, or a subnet it could not live in, is not
        // sent: the box would be lost until it is reset at its place.
        if (const auto problem =
                networkProblem(Ipv4{std::to_array(config.ip)}, Ipv4{std::to_array(config.netmask)},
                               Ipv4{std::to_array(config.gateway)})) {
            showWarning(this,
                        "The settings cannot be sent: " + QString::fromStdString(*problem) + ".");
            m_ui->updateButton->setEnabled(true);
            return;
        }
        // Two boxes at one address would both be lost to the console until one is reset.
        const std::vector<std::string> held = heldAddressProblems(
            Ipv4{std::to_array(config.ip)}, change.mac, foundBoxes(m_context.registry));
        if (!held.empty()) {
            showWarning(this,
                        "The settings cannot be sent: " + QString::fromStdString(held[0]) + ".");
            m_ui->updateButton->setEnabled(true);
            return;
        }
        change.config = config;
    }
    const int dhcp = m_ui->dhcpCheck->isChecked() ? 1 : 0;
    // Ticked counts as 1 and unticked as 0. A baseline of 1 with the box now unticked sets
    // change.dhcp to 0; equal values leave it unset. dhcpBefore carries the baseline in either
    // case.
    if (dhcp != m_dhcp) change.dhcp = dhcp;
    change.dhcpBefore = m_dhcp;
    // Both flags are set before the hand-over, since showWaiting and showWritten ignore what comes
    // in without them.
    m_waiting = true;
    m_writing = true;
    m_context.worker.writeNetwork(change);
}

void SetupIpDialog::reject() {
    if (m_writing) {
        // A change not yet acknowledged is finished; only the wait that follows it ends.
        m_context.worker.cancel();
        // A reading of a box still restarting would hold the worker for a whole reply wait.
        if (m_awaitingBox) m_context.worker.stop();
    }
    // Hides the dialog and ends exec. A result that still gets through finds isVisible() false in
    // showWritten and raises no message.
    QDialog::reject();
}

void SetupIpDialog::showWaiting(const ReturnProgress& progress) {
    if (!m_writing) return;
    m_awaitingBox = true;
    // With DHCP on, only a scan can tell where the box is.
    const QString text = progress.address
                             ? QString("Waiting for the box at %1 ... %2 s")
                                   .arg(QString::fromStdString(formatIpv4(*progress.address)))
                             : QString("Looking for the box by its MAC ... %1 s");
    // arg fills the lowest marker left. With an address, %1 is already taken and the seconds go to
    // %2; without one they go to %1, so one call serves both texts. The division drops fractions:
    // 4500 shows as 4.
    QString shown = text.arg(progress.elapsed.count() / 1000);
    if (progress.otherBox) {
        shown += QString(" (another box answers at %1)")
                     .arg(QString::fromStdString(formatIpv4(*progress.otherBox)));
    }
    m_ui->statusLabel->setText(shown);
}

void SetupIpDialog::showWritten(const NetworkWriteResult& result) {
    if (!m_waiting || !m_writing) return;
    // The flags are cleared before any early return, or the dialog would refuse every later
    // request.
    m_waiting = false;
    m_writing = false;
    m_awaitingBox = false;
    m_ui->statusLabel->clear();
    // Closed, or the window stopped the worker: nobody waits for a message.
    if (!isVisible() || (result.rebooted && result.returned.status == ReturnStatus::Cancelled)) {
        m_ui->updateButton->setEnabled(true);
        return;
    }
    QStringList problems;
    if (!result.unacknowledged.isEmpty()) {
        problems << "Not acknowledged: " + result.unacknowledged.join(", ");
    }
    if (result.rebooted && !result.returned) {
        // The operator's entries stay as they are, to be sent again or corrected.
        const qint64 seconds = m_context.worker.boxReturnTimeout().count() / 1000;
        problems << (result.awaitedAt
                         ? QString("The box did not come back at %1 within %2 s.")
                               .arg(QString::fromStdString(formatIpv4(*result.awaitedAt)))
                               .arg(seconds)
                         : QString("The box was not found by its MAC within %1 s.").arg(seconds));
    } else if (result.rebooted) {
        DeviceInfo& shown = m_devices[static_cast<size_t>(m_index)];
        std::copy(result.returned.address.octets.begin(), result.returned.address.octets.end(),
                  shown.ipAddress);
        // What the box reports now becomes the baseline, so the next Update is compared with the
        // box's real settings and not with what was sent.
        if (result.reread == DeviceStatus::Ok) {
            showSettings(result.config, result.dhcp);
        } else {
            m_ui->statusLabel->setText(
                QString(result.reread == DeviceStatus::NoValue
                            ? "The box is back at %1 but answered the reading without its "
                              "settings."
                            : "The box is back at %1 but did not answer the reading.")
                    .arg(QString::fromStdString(formatIpv4(result.returned.address))));
        }
    }
    // Unacknowledged commands and a box that stayed away can both be listed, one per line. A
    // failed reread is told on the status label only.
    showWarning(this, problems.isEmpty() ? QString("Update Success!") : problems.join("\n"));
    m_ui->updateButton->setEnabled(true);
}

// The dialog lives on this stack frame. Qt drops its connections when it is destroyed, so a worker
// still finishing a change reports to nobody.
void runSetupIpDialog(int tx, ConsoleContext& context, QWidget* parent) {
    SetupIpDialog dialog(tx, context, parent);
    dialog.exec();
}

}  // namespace orbel
