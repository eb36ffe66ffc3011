#pragma once

#include <QString>
#include <QWidget>
#include <functional>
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
// new mode ("NEW_MODE", "DEL MODE" disabled) and a stored one. It shows which mode file it
// works on, and imports modes from another mode file or exports them all to one.
class ModeEditorPage : public QWidget {
    Q_OBJECT
public:
    // Asks for another mode file: one to read (forExport false) or one to write. Empty when the
    // operator cancelled.
    using ModeFileChooser = std::function<QString(QWidget* parent, bool forExport)>;

    // A page whose lists are empty until refresh().
    explicit ModeEditorPage(ConsoleContext& context, QWidget* parent = nullptr);
    ~ModeEditorPage() override;

    // Starts a new mode from the registry's devices and lists the stored modes again; the window
    // calls it when the page is shown.
    void refresh();

    // Replaces the file dialogs that "Import..." and "Export..." open.
    void setModeFileChooser(ModeFileChooser chooser) { m_chooseFile = std::move(chooser); }

protected:
    // Keeps the mode file's path fitted to its label as the page is resized.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // "Import...": adds the modes of another mode file, asking before replacing stored ones.
    void importModes();
    // "Export...": writes every stored mode to another file.
    void exportModes();
    // Shows the mode file's path, elided in the middle when the label is too narrow.
    void fitModeFileLabel();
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
    // A stored mode keeps its rows when boxes change; a new one shows the boxes as they are.
    bool m_modeStored = false;
    ModeStore m_modeStore;
    ModeFileChooser m_chooseFile;
};

}  // namespace orbel
