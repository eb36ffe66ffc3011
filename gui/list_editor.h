#pragma once

#include <QObject>
#include <QString>

class CloseUpComboBox;
class DeviceList;
class QWidget;

// Which numbers the drop-down offers: on a Tx list only those no other row holds in the edited
// column, on an Rx list all of them.
enum class NumberChoices { FreeOnly, All };

// In-place editing of one device list: a drop-down of the numbers 0 to 99 over a clicked
// device-id or group-id cell, and the Change Name dialog on a double-clicked name. Edits change
// only the cells. Both pages use it, one per list; each page's handlers print their own line
// and then call click, doubleClick or closeUp.
class ListEditor : public QObject {
    Q_OBJECT
public:
    ListEditor(DeviceList* list, int comboId, NumberChoices choices, QWidget* page);

    // A click on (row, column); row -1 is a click that hit no row.
    void click(int row, int column);
    // A double-click on (row, column).
    void doubleClick(int row, int column);
    // The drop-down's list has closed: the chosen (or preselected) number goes into the cell.
    void closeUp();

    // The drop-down, null until the first click on an editable cell.
    CloseUpComboBox* combo() const { return m_combo; }
    // True once the drop-down exists.
    bool comboNeedSave() const { return m_comboNeedSave; }

signals:
    // The drop-down's list closed; the page answers with its close-up handler.
    void comboClosedUp();

private:
    void createCombo();
    void fillChoices(int row, int column);

    DeviceList* m_list;
    int m_comboId;
    NumberChoices m_choices;
    QWidget* m_page;
    int m_comboRow = 0;
    int m_comboColumn = 0;
    int m_nameRow = 0;
    int m_nameColumn = 0;
    bool m_comboNeedSave = false;
    CloseUpComboBox* m_combo = nullptr;
};
