#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

#include "log/logger.h"
#include "modes/mode_store.h"

class QComboBox;

namespace orbel {

class DeviceRegistry;

// A mode file of a test's own: XDG_DATA_HOME points into a fresh folder while it lives, so the
// pages built meanwhile use <folder>/zelvan-orbel/XMLTEST.XML.
class ModeFolder {
public:
    ModeFolder();
    ~ModeFolder();
    ModeFolder(const ModeFolder&) = delete;
    ModeFolder& operator=(const ModeFolder&) = delete;

    std::string file() const { return defaultModeFilePath(); }
    // A store on the mode file, logging nowhere.
    ModeStore store() const { return ModeStore(file(), m_log); }
    // Stores a mode through the store itself.
    void add(const std::string& name, const std::vector<DeviceRow>& tx,
             const std::vector<DeviceRow>& rx) const;
    // The stored mode names, in file order.
    QStringList names() const;
    // The Tx (tx true) or Rx rows of the first mode called name.
    std::vector<DeviceRow> rows(const std::string& name, bool tx) const;
    // The mode file's bytes (empty when there is none).
    QByteArray bytes() const;

private:
    mutable Logger m_log{false};
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// Opens the combo's list and closes it on the entry with the given text, or without a choice
// (Escape) when text is empty; returns once the list closing has been handled.
void chooseComboEntry(QComboBox* combo, const QString& text);

// The entries of a combo, top to bottom.
QStringList comboEntries(const QComboBox* combo);

// Puts the boxes the mode pages' tests show into the registry: transmitters Camera A (group 1)
// and Camera B (group 2), receiver Screen 1 (group 1).
void addModeBoxes(DeviceRegistry& registry);

}  // namespace orbel
