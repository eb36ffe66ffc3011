#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "gui/device_list.h"

class QWidget;

namespace orbel {

class NumberDropDown;
class Logger;

// In-place editing of one device list: a number editor over a clicked device-id or group-id
// cell, the Change Name dialog on a double-clicked name, and the same from the keyboard (F2,
// Enter or Space on the current cell; Tab and the arrows move between cells). Edits change only
// the cells, and only when the operator picks or types a number: closing the list otherwise
// leaves the cell as it was. A number chosen on one of several selected rows goes into every
// selected row. On a Tx list the editor suggests the numbers no other row holds in the edited
// column and asks before a Tx takes a group another Tx has.
class ListEditor : public QObject {
    Q_OBJECT
public:
    // Edits list, a list of the given kind on page (the parent of the dialogs it opens).
    ListEditor(DeviceList* list, ListKind kind, Logger& log, QWidget* page, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A row under edit, known also by its MAC so that a list rebuilt meanwhile is not written
    // into another box's row.
    struct EditedRow {
        int row;
        QString mac;
    };

    // A click on (row, column); row -1 is a click that hit no row.
    void click(int row, int column);
    // A double-click on (row, column).
    void doubleClick(int row, int column);
    // F2, Enter or Space: the editor of the current cell.
    void editCurrentCell();
    // Tab and Shift+Tab: the current cell moves step editable cells on; false past either end.
    bool moveToEditableCell(int step);
    void openNumberEditor(int row, int column);
    void rename(int row);
    // The number list has closed: a chosen number is written, otherwise the cell is restored.
    void numberListClosed();
    void finishNumberEdit();
    void writeNumber(const QString& number);
    bool confirmSharedGroup(const QList<int>& rows, const QString& number) const;
    QStringList numberChoices(int row, int column) const;
    QList<EditedRow> rowsToEdit(int row) const;
    int rowOf(const EditedRow& edited) const;
    void returnToCell(int row);
    void createDropDown();

    DeviceList* m_list;
    ListKind m_kind;
    Logger& m_log;
    QWidget* m_page;
    NumberDropDown* m_dropDown = nullptr;  // made at the first click on an editable cell
    bool m_editing = false;                // the number list is open or its closing is pending
    QList<EditedRow> m_editedRows;         // the row under the editor first
    int m_editedColumn = 0;
    QString m_textBefore;
    std::optional<QString> m_chosen;
};

}  // namespace orbel
