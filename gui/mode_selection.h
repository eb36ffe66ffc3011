#pragma once

#include <QString>

#include "modes/mode_store.h"

class QComboBox;
class QWidget;

namespace orbel {

struct ConsoleContext;
class DeviceList;

// How a "Select Mode" combo orders the stored names: the scan page's sorts them, the Pre edit
// mode page's keeps them in mode-file order.
enum class ModeOrder { FileOrder, Sorted };

// Refills a "Select Mode" combo with the names stored in the mode file and selects the last
// entry equal to select (none when select is empty or not stored). A mode file that cannot be
// read is reported to the operator once, not at every refresh of either page.
void fillModeCombo(QComboBox* combo, const ModeStore& store, ModeOrder order,
                   const QString& select, ConsoleContext& context, QWidget* page);

// Adds the rows of the stored mode name to the two lists (which the caller has emptied). A
// mode file that cannot be read is reported to the operator; a name no longer stored adds
// nothing.
ModeStoreResult loadModeIntoLists(const ModeStore& store, const QString& name,
                                  DeviceList* txList, DeviceList* rxList, QWidget* page);

// Tells the operator, with the "warning" dialog, what went wrong in a change of the mode file
// (failed: what the page was doing, e.g. "The mode "Lobby" was not deleted.") and where an
// unreadable mode file was kept when a save started a new one. Returns result.ok().
bool reportModeFileChange(const ModeStoreResult& result, const QString& failed, QWidget* page);

}  // namespace orbel
