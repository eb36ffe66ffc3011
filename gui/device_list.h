#pragma once

#include <QTableWidget>

#include "modes/row_list.h"

namespace orbel {

// A device list: a report-style table of rows of four cells. Its clicks report the row and the
// column under the mouse, -1 and -1 when they hit no row.
class DeviceList : public QTableWidget {
    Q_OBJECT
public:
    // An empty list that selects whole rows, one at a time, and is never edited by Qt itself.
    explicit DeviceList(QWidget* parent = nullptr);

signals:
    // A left click was released over (row, column).
    void cellClick(int row, int column);
    // A left double-click on (row, column).
    void cellDoubleClick(int row, int column);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void reportCell(const QMouseEvent* event, void (DeviceList::*signal)(int, int));
};

// Which columns a device list shows: a Tx list hides the device id, an Rx list shows it.
enum class ListKind { Tx, Rx };

// Empties the list and builds its four columns, widths, styles and 33-pixel rows anew.
void initDeviceListColumns(DeviceList* list, ListKind kind);

// Appends a row holding the four cells.
void appendDeviceRow(DeviceList* list, const DeviceRow& row);

// The height of every row: the height of the list row bitmap.
int deviceRowHeight();

}  // namespace orbel
