#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "modes/mode_store.h"

namespace Ui {
class ModeEditorPage;
}

namespace orbel {

struct ConsoleContext;
class DeviceListPair;

// The "Pre edit mode" page, where modes are composed: the registry's devices or a stored mode's
// rows, edited in place, stored under a name or deleted. It never talks to a box. Two states: a
// new mode ("NEW_MODE", "DEL MODE" disabled) and a stored one.
class ModeEditorPage : public QWidget {
    Q_OBJECT
public:
    // A page whose lists are empty until refresh().
    explicit ModeEditorPage(ConsoleContext& context, QWidget* parent = nullptr);
    ~ModeEditorPage() override;

    // Starts a new mode from the registry's devices and lists the stored modes again; the window
    // calls it when the page is shown.
    void refresh();

private:
    // "SAVE MODE": stores the lists under a name the operator gives.
    void saveMode();
    // "DEL MODE": deletes the mode shown once the operator confirms.
    void deleteMode();
    // A mode chosen in "Select Mode" becomes the mode shown, with its stored rows.
    void loadSelectedMode();
    // Refills "Select Mode" in mode-file order, selecting name if it is stored.
    void listModes(const QString& name);
    // Shows name as the mode being edited; a stored mode can be deleted.
    void showModeName(const QString& name, bool stored);

    ConsoleContext& m_context;
    std::unique_ptr<::Ui::ModeEditorPage> m_ui;
    DeviceListPair* m_lists;
    QString m_modeName;
    ModeStore m_modeStore;
};

}  // namespace orbel
