#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "gui/ip_address_edit.h"
#include "gui/setup_ip_dialog.h"
#include "modal_script.h"
#include "ui_test_support.h"

namespace orbel {

// How long a reading or a change may take with the worker: far beyond the two-second reply
// wait and the reboot pause, also under a sanitizer.
constexpr int kSetupWaitMs = 30000;

// Waits until the dialog has no reading or change with the worker; whether that came in time.
inline bool settle(const QWidget* dialog) {
    const auto* setup = qobject_cast<const SetupIpDialog*>(dialog);
    return setup == nullptr || QTest::qWaitFor([setup] { return !setup->isWaiting(); }, kSetupWaitMs);
}

// The controls of a "Setup Ip" dialog, found by their names, once the dialog's first reading
// is over.
struct SetupIpControls {
    explicit SetupIpControls(QWidget* shown)
        : dialog(shown),
          combo(shown->findChild<QComboBox*>("deviceCombo")),
          ip(shown->findChild<IpAddressEdit*>("ipEdit")),
          netmask(shown->findChild<IpAddressEdit*>("netmaskEdit")),
          gateway(shown->findChild<IpAddressEdit*>("gatewayEdit")),
          dhcp(shown->findChild<QCheckBox*>("dhcpCheck")),
          update(shown->findChild<QPushButton*>("updateButton")),
          status(shown->findChild<QLabel*>("statusLabel")) {
        settled = settle(dialog);
    }

    QStringList names() const {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        return texts;
    }
    // "address/netmask/gateway" as the three controls show them.
    QString fields() const { return ip->text() + "/" + netmask->text() + "/" + gateway->text(); }
    bool addressFieldsEnabled() const {
        return ip->isEnabled() && netmask->isEnabled() && gateway->isEnabled();
    }

    // Chooses entry index in the combo as the operator does from its list, and waits for the
    // reading it starts; whether that came in time.
    bool choose(int index) const {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        return settle(dialog);
    }

    QWidget* dialog;
    bool settled = false;  // the first reading came in time
    QComboBox* combo;
    IpAddressEdit* ip;
    IpAddressEdit* netmask;
    IpAddressEdit* gateway;
    QCheckBox* dhcp;
    QPushButton* update;
    QLabel* status;
};

// What a message dialog said.
struct ShownMessage {
    QString title;
    QString text;
};

// Clicks "Update", waits for the message dialog that follows and answers it with OK. The title
// stays empty when no message came in time.
inline ShownMessage pressUpdate(const SetupIpControls& controls) {
    ShownMessage shown;
    bool answered = false;
    ModalScript script({[&](QWidget* message) {
        shown.title = message->windowTitle();
        shown.text = message->findChild<QLabel*>("messageLabel")->text();
        QTest::mouseClick(message->findChild<QPushButton*>("okButton"), Qt::LeftButton);
        answered = true;
    }});
    QTest::mouseClick(controls.update, Qt::LeftButton);
    if (!QTest::qWaitFor([&answered] { return answered; }, kSetupWaitMs)) return ShownMessage{};
    return shown;
}

// The operator's edits that the Update tests make.
enum class SetupEdit { Nothing, Gateway, Dhcp, Address, AddressAndDhcp };

inline void applyEdit(const SetupIpControls& controls, SetupEdit edit, const uint8_t address[4],
                      const uint8_t gateway[4]) {
    if (edit == SetupEdit::Gateway) controls.gateway->setAddress(gateway);
    if (edit == SetupEdit::Address || edit == SetupEdit::AddressAndDhcp) {
        controls.ip->setAddress(address);
    }
    if (edit == SetupEdit::Dhcp || edit == SetupEdit::AddressAndDhcp) {
        QTest::mouseClick(controls.dhcp, Qt::LeftButton);
    }
}

}  // namespace orbel
