#pragma once

#include <QObject>
#include <QString>

#include "gui/device_list.h"

class QWidget;

namespace orbel {

class DropDownComboBox;
class Logger;

// In-place editing of one device list: a drop-down of the numbers 0 to 99 over a clicked
// device-id or group-id cell, and the Change Name dialog on a double-clicked name. Edits change
// only the cells. On a Tx list the drop-down offers only the numbers no other row holds in the
// edited column, on an Rx list all of them.
class ListEditor : public QObject {
    Q_OBJECT
public:
    // Edits list, a list of the given kind on page (the parent of the dialogs it opens).
    ListEditor(DeviceList* list, ListKind kind, Logger& log, QWidget* page, QObject* parent);

private:
    // A click on (row, column); row -1 is a click that hit no row.
    void click(int row, int column);
    // A double-click on (row, column).
    void doubleClick(int row, int column);
    // The drop-down's list has closed: the chosen (or preselected) number goes into the cell.
    void writeChoice();
    void createDropDown();
    void fillChoices(int row, int column);

    DeviceList* m_list;
    ListKind m_kind;
    Logger& m_log;
    QWidget* m_page;
    int m_choiceRow = 0;
    int m_choiceColumn = 0;
    DropDownComboBox* m_dropDown = nullptr;  // made at the first click on an editable cell
};

}  // namespace orbel
