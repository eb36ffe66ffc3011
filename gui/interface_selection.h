#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "log/logger.h"
#include "net/local_interface.h"

namespace orbel {

// The window's side of the local interface: which interfaces the operator can choose from, the
// operator's choice (remembered between runs), and what that choice gives now. Everything here
// reads the machine's own interface list, never the network, so the window never waits.
class InterfaceSelection : public QObject {
    Q_OBJECT
public:
    // Where the interface list comes from: the system's by default, a table in tests.
    using AdapterSource = std::function<bool(std::vector<AdapterEntry>*)>;

    // Starts with the choice ORBEL_INTERFACE names, else the one remembered from the last run.
    explicit InterfaceSelection(AdapterSource source = listAdapters, QObject* parent = nullptr);

    // The chosen interface's name; empty for the automatic choice.
    QString choice() const { return m_choice; }
    // Makes name (empty: automatic) the choice, remembers it for the next run and shows what it
    // gives.
    void setChoice(const QString& name);
    // The interfaces that can be chosen, best first.
    std::vector<LocalInterface> usable() const;
    // What the choice gives now, shown on the status line; a scan needs it to be usable.
    LocalInterface select();
    // Shows a problem of the console's own beside the interface (its ports cannot be opened)
    // until another interface is chosen.
    void showProblem(const QString& text);

    // The status line's text for a selection; when nothing can be used it says what to do.
    static QString statusText(const LocalInterface& local);
    // The settings key of the remembered choice.
    static constexpr const char* kSettingsKey = "network/interface";

signals:
    // The operator chose another interface (empty: automatic).
    void choiceChanged(const QString& name);
    // The status line changed: its text, and whether an interface is usable.
    void statusChanged(const QString& text, bool usable);

private:
    AdapterSource m_source;
    QString m_choice;
    QString m_problem;
    // The console logs every selection; the window's own looks stay out of the log.
    mutable Logger m_quiet{false};
};

}  // namespace orbel
