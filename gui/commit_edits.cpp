#include "gui/commit_edits.h"

#include "gui/list_rows.h"
#include "gui/message_dialogs.h"
#include "modes/device_update.h"

namespace orbel {

namespace {

// Enough lines to name every box of a small installation; the dialog stays on the screen.
constexpr int kWarningLines = 10;

}  // namespace

UpdateResult commitListEdits(DeviceList* txList, DeviceList* rxList, QWidget* page) {
    const ListRows txRows(txList);
    const ListRows rxRows(rxList);
    DeviceUpdateExecutor executor;
    UpdateResult result = commitRowsToRegistry(txRows, rxRows, executor);
    if (!result.ok()) showReport(page, updateWarningText(result, kWarningLines));
    return result;
}

QString updateWarningText(const UpdateResult& result, int maxLines) {
    UpdateResult listed;
    const int shown = std::min(static_cast<int>(result.failed.size()), maxLines);
    listed.failed.assign(result.failed.begin(), result.failed.begin() + shown);
    QString text = QString::fromStdString(updateFailureText(listed));
    const int more = static_cast<int>(result.failed.size()) - shown;
    if (more > 0) text += QString("\n... and %1 more").arg(more);
    return text;
}

}  // namespace orbel
