/*
 * Draws the row with the interface status and the interface choice, and leaves the choosing itself
 * to the InterfaceSelection it refers to, which must outlive it. A pick in the box goes out
 * through setChoice(), and the resulting text comes back through statusChanged into showStatus().
 * The constructor only builds and connects, so the box stays empty until refresh() is called.
 */
#include "gui/interface_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include "gui/interface_selection.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

const char* const kAutomaticText = "Automatic";

}  // namespace

InterfaceBar::InterfaceBar(InterfaceSelection& selection, QWidget* parent)
    : QWidget(parent), m_selection(selection), m_status(new QLabel), m_choices(new QComboBox) {
    m_status->setObjectName("interfaceStatus");
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_choices->setObjectName("interfaceCombo");
    m_choices->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* label = new QLabel("Network interface:");
    label->setBuddy(m_choices);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_status, 1);
    layout->addWidget(label);
    layout->addWidget(m_choices);
    connect(&m_selection, &InterfaceSelection::statusChanged, this, &InterfaceBar::showStatus);
    // activated comes only from the operator's picks, not from setCurrentIndex(), so refilling the
    // box cannot change the choice.
    connect(m_choices, &QComboBox::activated, this,
            [this](int index) { m_selection.setChoice(m_choices->itemData(index).toString()); });
}

void InterfaceBar::refresh() {
    fillChoices();
    m_selection.select();
}

void InterfaceBar::fillChoices() {
    const QSignalBlocker quiet(m_choices);
    m_choices->clear();
    // The empty data stands for the automatic choice, so findData() below lands here when choice()
    // is empty.
    m_choices->addItem(kAutomaticText, QString());
    for (const LocalInterface& local : m_selection.usable()) {
        const QString name = QString::fromStdString(local.name);
        m_choices->addItem(
            QString("%1 (%2)").arg(name, QString::fromStdString(formatIpv4(local.localIp))), name);
    }
    // A remembered interface that cannot be used now stays visible as the choice.
    const QString choice = m_selection.choice();
    int index = m_choices->findData(choice);
    if (index < 0) {
        m_choices->addItem(choice, choice);
        index = m_choices->count() - 1;
    }
    m_choices->setCurrentIndex(index);
}

void InterfaceBar::showStatus(const QString& text, bool usable) {
    m_status->setText(text);
    // An empty style sheet takes the red off again.
    m_status->setStyleSheet(usable ? QString() : QString("color: #b00000;"));
}

}  // namespace orbel
