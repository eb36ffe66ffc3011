/*
 * Turns the machine's adapter list and the operator's choice into one selection and its status
 * text. usable() and select() read the source afresh at each call, so a changed adapter shows at
 * the next call without any cache to reset.
 */
#include "gui/interface_selection.h"

#include <QSettings>

namespace orbel {

namespace {

QSettings consoleSettings() { return QSettings("Zelvan", "Orbel Control center"); }

}  // namespace

InterfaceSelection::InterfaceSelection(AdapterSource source, QObject* parent)
    : QObject(parent), m_source(std::move(source)) {
    m_choice = qEnvironmentVariable("ORBEL_INTERFACE");
    // An empty variable counts as unset. A choice taken from the variable is not saved; only
    // setChoice() writes the settings.
    if (m_choice.isEmpty()) m_choice = consoleSettings().value(kSettingsKey).toString();
}

void InterfaceSelection::setChoice(const QString& name) {
    if (name == m_choice) return;
    m_choice = name;
    // Cleared before the signal, so a problem that a directly connected listener reports through
    // showProblem() is kept for select() below.
    m_problem.clear();
    consoleSettings().setValue(kSettingsKey, name);
    emit choiceChanged(name);
    select();
}

std::vector<LocalInterface> InterfaceSelection::usable() const {
    std::vector<AdapterEntry> adapters;
    // A failed listing looks like an empty one here; select() is what reports the failure.
    if (!m_source(&adapters)) return {};
    return usableInterfaces(adapters, m_quiet);
}

LocalInterface InterfaceSelection::select() {
    std::vector<AdapterEntry> adapters;
    LocalInterface local;
    if (m_source(&adapters)) {
        local = selectFromAdapters(adapters, m_quiet, m_choice.toStdString());
    } else {
        local.status = LocalInterface::Status::ListFailed;
    }
    // The problem is shown only beside a usable interface and turns the signal's flag to false,
    // while the returned selection stays usable.
    if (local && !m_problem.isEmpty()) {
        emit statusChanged(statusText(local) + "; " + m_problem, false);
    } else {
        emit statusChanged(statusText(local), static_cast<bool>(local));
    }
    return local;
}

void InterfaceSelection::showProblem(const QString& text) {
    m_problem = text;
    select();
}

QString InterfaceSelection::statusText(const LocalInterface& local) {
    const QString text = QString::fromStdString(local.description());
    switch (local.status) {
        case LocalInterface::Status::Chosen:
            return text;
        case LocalInterface::Status::NotFound:
        case LocalInterface::Status::NotUsable:
            return text + "; choose another under \"Network interface\"";
        case LocalInterface::Status::NoneUsable:
        case LocalInterface::Status::ListFailed:
            break;
    }
    return text + "; connect the LAN's cable or give its interface an IPv4 address";
}

}  // namespace orbel
