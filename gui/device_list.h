#pragma once

#include <QTableWidget>

#include "modes/row_list.h"

namespace orbel {

// The columns a device list shows after the four cells of a row (COL_DEVICE_ID .. COL_MAC):
// what the console knows of each box. They are the list's own and never stored in a mode.
enum StatusColumn : int {
    COL_IP = 4,
    COL_ONLINE,
    COL_LINK,
    COL_HDCP,
    COL_VIDEO,
    COL_FIRMWARE,
    COL_FLAGS,
    kDeviceListColumns,
};

// The item role holding the text a cell shows when it differs from the cell's value: the Rx
// list's "TX Connected" shows the group id and the name of the Tx on it.
inline constexpr int kShownTextRole = Qt::UserRole + 1;

// A device list: a report-style table of rows of four cells and their status columns. Its
// clicks report the row and the column under the mouse, -1 and -1 when they hit no row. A click
// on a header sorts by that column (numbers as numbers); the filter hides the rows that do not
// hold its text.
class DeviceList : public QTableWidget {
    Q_OBJECT
public:
    // An empty list that selects whole rows, several at a time, and is never edited by Qt itself.
    explicit DeviceList(QWidget* parent = nullptr);

    // Shows only the rows one of whose cells holds text (case-insensitive); empty shows all.
    void setFilter(const QString& text);
    // Applies the operator's sort and the filter again after rows were added.
    void reapply();
    // Applies the filter again after cells changed.
    void applyFilter();
    // The text a cell shows: its shown text where it has one, else its value.
    QString shownText(int row, int column) const;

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
    void sortBy(int column, Qt::SortOrder order);

    QString m_filter;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// Which columns a device list shows: a Tx list hides the device id, an Rx list shows it.
enum class ListKind { Tx, Rx };

// Empties the list; the first time, builds its columns, widths, styles and 33-pixel rows. The
// operator's column widths and sort stay from one fill to the next.
void initDeviceListColumns(DeviceList* list, ListKind kind);

// Appends a row holding the four cells; its status cells are empty until they are known.
void appendDeviceRow(DeviceList* list, const DeviceRow& row);

// The height of every row: the height of the list row bitmap.
int deviceRowHeight();

}  // namespace orbel
