#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "gui/ip_address_edit.h"
#include "gui/setup_ip_dialog.h"
#include "ui_test_support.h"

namespace orbel {

// The controls of a "Setup Ip" dialog, found by their names.
struct SetupIpControls {
    explicit SetupIpControls(QWidget* dialog)
        : combo(dialog->findChild<QComboBox*>("deviceCombo")),
          ip(dialog->findChild<IpAddressEdit*>("ipEdit")),
          netmask(dialog->findChild<IpAddressEdit*>("netmaskEdit")),
          gateway(dialog->findChild<IpAddressEdit*>("gatewayEdit")),
          dhcp(dialog->findChild<QCheckBox*>("dhcpCheck")),
          update(dialog->findChild<QPushButton*>("updateButton")),
          status(dialog->findChild<QLabel*>("statusLabel")) {}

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

    // Chooses entry index in the combo as the operator does from its list.
    void choose(int index) const {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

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

// Clicks "Update" and answers the message dialog that follows with OK.
inline ShownMessage pressUpdate(const SetupIpControls& controls) {
    auto shown = std::make_shared<ShownMessage>();
    onNextModal([shown](QWidget* message) {
        shown->title = message->windowTitle();
        shown->text = message->findChild<QLabel*>("messageLabel")->text();
        QTest::mouseClick(message->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    });
    QTest::mouseClick(controls.update, Qt::LeftButton);
    return *shown;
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
