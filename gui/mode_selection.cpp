/*
 * Connects the mode store with the widgets that show modes: it fills a combo with the stored
 * names, adds a mode's rows to two lists and reports store problems. The last reported read
 * problem lives in the shared context, so pages using the same context do not repeat it.
 */
#include "gui/mode_selection.h"

#include <QCollator>
#include <QComboBox>
#include <string>
#include <vector>

#include "gui/list_rows.h"
#include "gui/message_dialogs.h"
#include "gui/console_context.h"
#include "log/logger.h"

namespace orbel {

namespace {

// The position a sorted combo gives a new entry: after every entry that does not sort after it.
int sortedPosition(const QComboBox* combo, const QString& name) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Walks back over the entries that sort after name, which relies on the combo being in order
    // already: with "Alpha" and "lobby" present, "Hall" passes "lobby" and gets position 1.
    int position = combo->count();
    while (position > 0 && collator.compare(combo->itemText(position - 1), name) > 0) --position;
    return position;
}

}  // namespace

void fillModeCombo(QComboBox* combo, const ModeStore& store, ModeOrder order,
                   const QString& select, ConsoleContext& context, QWidget* page) {
    combo->clear();
    std::vector<std::string> names;
    const ModeStoreResult listed = store.modeNames(names);
    context.log.debug("initCmbModeList modeSize:%d \n", static_cast<int>(names.size()));
    for (const std::string& stored : names) {
        const QString name = QString::fromStdString(stored);
        combo->insertItem(order == ModeOrder::Sorted ? sortedPosition(combo, name) : combo->count(),
                          name);
    }
    int selected = -1;
    for (int i = 0; i < combo->count() && !select.isEmpty(); ++i) {
        if (combo->itemText(i) == select) selected = i;
    }
    // Set even when nothing matched, because a combo selects its first entry by itself when it is
    // filled from empty.
    combo->setCurrentIndex(selected);

    // Every refresh lists the modes again: the same unreadable file is reported only once.
    std::string& reported = context.reportedModeFileProblem;
    // A listing that is not unreadable clears the remembered message, so the same problem is
    // reported again if it returns later.
    if (listed.code != ModeStoreCode::Unreadable) {
        reported.clear();
    } else if (listed.message != reported) {
        // Remembered before the dialog opens, since a refresh during its event loop would
        // otherwise report the problem again.
        reported = listed.message;
        showReport(page, QString::fromStdString(listed.message));
    }
}

ModeStoreResult loadModeIntoLists(const ModeStore& store, const QString& name,
                                  DeviceList* txList, DeviceList* rxList, QWidget* page) {
    ListRows txRows(txList);
    ListRows rxRows(rxList);
    const ModeStoreResult result = store.readMode(name.toStdString(), txRows, rxRows);
    if (result.code == ModeStoreCode::Unreadable) {
        showReport(page, QString::fromStdString(result.message));
    }
    return result;
}

// A successful change can still carry a message: when keptAs is set it is shown, yet the result
// stays true.
bool reportModeFileChange(const ModeStoreResult& result, const QString& failed, QWidget* page) {
    if (result.ok()) {
        if (!result.keptAs.empty()) showReport(page, QString::fromStdString(result.message));
        return true;
    }
    showReport(page, failed + "\n" + QString::fromStdString(result.message));
    return false;
}

}  // namespace orbel
