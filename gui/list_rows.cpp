/*
 * Passes row-list calls straight to the table, so reads give the text now shown, unsent edits
 * included, and a missing cell reads as empty.
 */
#include "gui/list_rows.h"

#include "gui/device_list.h"

namespace orbel {

int ListRows::rowCount() const { return m_list->rowCount(); }

std::string ListRows::cell(int row, int column) const {
    const QTableWidgetItem* item = m_list->item(row, column);
    return item != nullptr ? item->text().toStdString() : std::string();
}

void ListRows::clearRows() { m_list->setRowCount(0); }

void ListRows::appendRow(const DeviceRow& row) { appendDeviceRow(m_list, row); }

}  // namespace orbel
