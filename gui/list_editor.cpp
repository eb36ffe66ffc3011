/*
 * Lets the operator edit device ids, group ids and names in the cells of a Tx or Rx list, by mouse
 * or keyboard. A name opens a modal dialog; a number opens one drop-down, reused for each number
 * cell and laid over it. openNumberEditor() records the rows and the old text and blanks the cell,
 * a pick is only stored in m_chosen, and the closing of the list leads to finishNumberEdit(),
 * which restores the cell and then writes the pick. m_editing is true between these two ends. Rows
 * are remembered with their MAC and looked up again before writing, because they may have moved
 * meanwhile.
 */
#include "gui/list_editor.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSet>
#include <algorithm>

#include "device/value_checks.h"
#include "gui/change_name_dialog.h"
#include "gui/message_dialogs.h"
#include "gui/number_drop_down.h"
#include "log/logger.h"
#include "modes/row_list.h"

namespace orbel {

namespace {

// How many numbers the list suggests before the operator has to type one.
constexpr int kNumberChoices = 100;
// How far the opened list may hang below the row, in pixels.
constexpr int kDropHeight = 200;

// The diagnostic lines each event of a list starts with.
struct EventLines {
    const char* click;
    const char* doubleClick;
    const char* listClosed;
};
constexpr EventLines kTxLines{"OnNMClickList1 \n", "OnNMDblclkListTx \n", "OnCbnCloseUp\n"};
constexpr EventLines kRxLines{"OnNMClickList1 \n", "OnNMDblclkListRx \n", "OnListCbnRxCloseUp\n"};

const EventLines& linesOf(ListKind kind) { return kind == ListKind::Tx ? kTxLines : kRxLines; }

// A cell without an item reads as empty, the same as a blank one.
QString cellText(const DeviceList* list, int row, int column) {
    const QTableWidgetItem* item = list->item(row, column);
    return item != nullptr ? item->text() : QString();
}

// A row out of range or a cell without an item is skipped; no item is created.
void setCellText(DeviceList* list, int row, int column, const QString& text) {
    if (row < 0 || row >= list->rowCount()) return;
    QTableWidgetItem* item = list->item(row, column);
    if (item != nullptr) item->setText(text);
}

bool isNumberColumn(int column) { return column == COL_DEVICE_ID || column == COL_GROUP_ID; }

// The largest group id and device id a box takes.
int maximumOf(int column) {
    return static_cast<int>(column == COL_GROUP_ID ? kGroupIdRule.max : kDeviceIdRule.max);
}

bool isRowSelected(const DeviceList* list, int row) {
    for (const QModelIndex& index : list->selectionModel()->selectedIndexes()) {
        if (index.row() == row) return true;
    }
    return false;
}

}  // namespace

ListEditor::ListEditor(DeviceList* list, ListKind kind, Logger& log, QWidget* page, QObject* parent)
    : QObject(parent), m_list(list), m_kind(kind), m_log(log), m_page(page) {
    connect(m_list, &DeviceList::cellClick, this, [this](int row, int column) {
        m_log.debug("%s", linesOf(m_kind).click);
        click(row, column);
    });
    connect(m_list, &DeviceList::cellDoubleClick, this, [this](int row, int column) {
        m_log.debug("%s", linesOf(m_kind).doubleClick);
        doubleClick(row, column);
    });
    m_list->setTabKeyNavigation(true);
    m_list->installEventFilter(this);
}

bool ListEditor::eventFilter(QObject* watched, QEvent* event) {
    // False lets the event go on to the list; true uses it up.
    if (watched != m_list || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool opener = key->key() == Qt::Key_F2 || key->key() == Qt::Key_Return ||
                        key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
    // A key the open editor passed on (Escape after it closed the list) must not reach the
    // window, where Escape would close it and Enter press its default button.
    if (m_dropDown != nullptr && m_dropDown->isVisible()) {
        return opener || key->key() == Qt::Key_Escape;
    }
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        return moveToEditableCell(key->key() == Qt::Key_Tab ? 1 : -1);
    }
    // Enter on the numeric keypad carries the keypad modifier, which is masked out so that it
    // opens the editor as well.
    if (!opener || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    editCurrentCell();
    return true;
}

bool ListEditor::moveToEditableCell(int step) {
    // Tab goes from editable cell to editable cell; the status columns are only to be read.
    QList<QPoint> cells;  // (column, row) in visual order
    // Walks the rows as they are seen, but stores the logical numbers that the table's functions
    // take.
    for (int visual = 0; visual < m_list->rowCount(); ++visual) {
        const int row = m_list->verticalHeader()->logicalIndex(visual);
        if (m_list->isRowHidden(row)) continue;
        for (int column : {COL_DEVICE_ID, COL_NAME, COL_GROUP_ID}) {
            if (!m_list->isColumnHidden(column)) cells << QPoint(column, row);
        }
    }
    const QModelIndex current = m_list->currentIndex();
    int at = cells.indexOf(QPoint(current.column(), current.row()));
    if (at < 0) {
        // From a status column: to the row's last editable cell, then on from there.
        for (int i = 0; i < cells.size(); ++i) {
            if (cells[i].y() == current.row()) at = i;
        }
    }
    // With two visible rows of three editable cells, a status cell in the first row gives at = 2,
    // so Tab goes to 3, the second row's first cell, and Backtab to 1. Without a current cell, at
    // stays -1.
    const int next = at + step;
    // Past the last (or before the first) cell the focus leaves the list as usual.
    if (at < 0 || next < 0 || next >= cells.size()) return false;
    // The points hold (column, row), so y is the row.
    m_list->setCurrentCell(cells[next].y(), cells[next].x());
    return true;
}

void ListEditor::createDropDown() {
    // As a child of the viewport it shares the coordinates of visualRect(), which
    // openNumberEditor() uses to place it.
    m_dropDown = new NumberDropDown(m_list->viewport());
    m_dropDown->setObjectName(m_kind == ListKind::Tx ? "txNumberDropDown" : "rxNumberDropDown");
    m_dropDown->setFont(m_page->font());
    m_dropDown->hide();
    // Only stored here. A list closed without a pick leaves m_chosen empty, and then nothing is
    // written.
    connect(m_dropDown, &NumberDropDown::numberChosen, this,
            [this](const QString& number) { m_chosen = number; });
    connect(m_dropDown, &DropDownComboBox::listClosed, this, [this] {
        m_log.debug("%s", linesOf(m_kind).listClosed);
        numberListClosed();
    });
}

// Suggests the lowest numbers from 0 up, in ascending order. If other Tx rows hold only 2 and the
// column's maximum allows it, the list is 0, 1, 3 and so on to 101, which makes 100 entries; a
// cell that itself holds 250 adds that as one more at the end.
QStringList ListEditor::numberChoices(int row, int column) const {
    QSet<int> taken;
    // Only a Tx list leaves out the numbers of other rows; an Rx row is offered numbers already in
    // use.
    if (m_kind == ListKind::Tx) {
        for (int other = 0; other < m_list->rowCount(); ++other) {
            bool isNumber = false;
            const int number = cellText(m_list, other, column).toInt(&isNumber);
            if (other != row && isNumber) taken.insert(number);
        }
    }
    QList<int> numbers;
    // The second condition ends the search when the column's maximum comes before enough free
    // numbers are found.
    for (int number = 0; numbers.size() < kNumberChoices && number <= maximumOf(column); ++number) {
        if (!taken.contains(number)) numbers << number;
    }
    // The cell's own number is always there to go back to, also when it is shared or large.
    bool isNumber = false;
    const int own = cellText(m_list, row, column).toInt(&isNumber);
    if (isNumber && own >= 0 && own <= maximumOf(column) && !numbers.contains(own)) {
        // Inserted at its sorted place, so the list stays ascending.
        numbers.insert(std::lower_bound(numbers.begin(), numbers.end(), own), own);
    }
    QStringList texts;
    for (int number : numbers) texts << QString::number(number);
    return texts;
}

// The edited row always comes first, which finishNumberEdit() relies on, and the other selected
// rows follow in ascending order. A row outside the selection is edited alone.
QList<ListEditor::EditedRow> ListEditor::rowsToEdit(int row) const {
    QList<EditedRow> rows{{row, cellText(m_list, row, COL_MAC)}};
    if (!isRowSelected(m_list, row)) return rows;
    QList<int> selected;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes()) {
        // The selection model reports cells, so a fully selected row turns up once per column and
        // has to be taken only once.
        if (index.row() != row && !selected.contains(index.row())) selected << index.row();
    }
    std::sort(selected.begin(), selected.end());
    for (int other : selected) rows.append({other, cellText(m_list, other, COL_MAC)});
    return rows;
}

// Tries the remembered position first and then searches for the MAC; -1 means that the row is
// gone.
int ListEditor::rowOf(const EditedRow& edited) const {
    if (edited.row < m_list->rowCount() && cellText(m_list, edited.row, COL_MAC) == edited.mac) {
        return edited.row;
    }
    // A row without a MAC is known only by its position, since an empty text would match the first
    // other row without one.
    if (edited.mac.isEmpty()) return -1;
    for (int row = 0; row < m_list->rowCount(); ++row) {
        if (cellText(m_list, row, COL_MAC) == edited.mac) return row;
    }
    return -1;
}

void ListEditor::click(int row, int column) {
    if (row < 0) {
        m_log.debug("pEditCtrl->iItem %d \n", row);
        // Nothing is written: only a pick in the open list writes.
        if (m_dropDown != nullptr) m_dropDown->hide();
        return;
    }
    if (isNumberColumn(column)) openNumberEditor(row, column);
}

void ListEditor::editCurrentCell() {
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid() || m_list->isColumnHidden(current.column())) return;
    if (current.column() == COL_NAME) {
        rename(current.row());
    } else if (isNumberColumn(current.column())) {
        // Scrolled before opening, because the editor is placed at the cell's position in the
        // viewport.
        m_list->scrollTo(current);
        openNumberEditor(current.row(), current.column());
    }
}

void ListEditor::openNumberEditor(int row, int column) {
    // A list closed by this very click has not been finished yet.
    if (m_editing) finishNumberEdit();
    if (m_dropDown == nullptr) createDropDown();

    // The edit before must be finished by now, as its rows, column and old text are overwritten
    // here.
    m_editing = true;
    m_chosen.reset();
    m_editedRows = rowsToEdit(row);
    m_editedColumn = column;
    m_textBefore = cellText(m_list, row, column);
    const QRect cell = m_list->visualRect(m_list->model()->index(row, column));
    m_log.debug("pEditCtrl->iSubItem == 2 \n");

    const int h = m_dropDown->sizeHint().height();
    // Centres the box on the cell. With a cell at 40 that is 20 high and a box 26 high, 40 + (20 -
    // 26) / 2 gives 37, so the box stands out 3 pixels above and below.
    const int top = cell.top() + (cell.height() - h) / 2;
    m_log.debug("top:%d, left:%d, bottom:%d ,comBoxHeight:%d\n", cell.top(), cell.left(),
                cell.bottom() + kDropHeight, h);
    m_dropDown->setGeometry(cell.left(), top, m_list->columnWidth(column), h);
    m_dropDown->show();
    m_dropDown->setFocus();
    m_dropDown->open(numberChoices(row, column), m_textBefore, maximumOf(column));
    // Blanked last, because numberChoices() still reads the cell's own number. finishNumberEdit()
    // puts the old text back.
    setCellText(m_list, row, column, QString());
}

void ListEditor::numberListClosed() {
    // The report of a list that a click on another cell has closed and reopened comes late:
    // that edit is finished already.
    if (!m_editing || m_dropDown->view()->isVisible()) return;
    finishNumberEdit();
}

void ListEditor::finishNumberEdit() {
    // Cleared before the box is hidden, so a close report that arrives from here on is dropped by
    // numberListClosed().
    m_editing = false;
    m_dropDown->hide();
    const int row = rowOf(m_editedRows.first());
    // Only a cell that is still empty gets its old text back; a text set in the meantime stays.
    // This comes before writeNumber(), which compares the cells with the pick and may leave them
    // unchanged.
    if (row >= 0 && cellText(m_list, row, m_editedColumn).isEmpty()) {
        setCellText(m_list, row, m_editedColumn, m_textBefore);
    }
    if (m_chosen) writeNumber(*m_chosen);
    m_chosen.reset();
    returnToCell(row);
}

// Writes the pick to each remembered row that still exists. If all of them already show it,
// nothing is written and no question is asked.
void ListEditor::writeNumber(const QString& number) {
    QList<int> rows;
    bool changes = false;
    for (const EditedRow& edited : m_editedRows) {
        const int row = rowOf(edited);
        if (row < 0) continue;
        rows << row;
        changes = changes || cellText(m_list, row, m_editedColumn) != number;
    }
    if (!changes) return;
    // The question comes before the first write, so a refusal leaves every row as it was. Device
    // ids and Rx groups are written without asking.
    if (m_kind == ListKind::Tx && m_editedColumn == COL_GROUP_ID &&
        !confirmSharedGroup(rows, number)) {
        return;
    }
    for (int row : rows) setCellText(m_list, row, m_editedColumn, number);
}

// Asks one question at most. A row outside the edit that already has the group is named first, and
// that answer decides. Otherwise two or more edited rows would share the group among themselves,
// which is asked too; a single row taking a free group passes without a question.
bool ListEditor::confirmSharedGroup(const QList<int>& rows, const QString& number) const {
    const QString consequence =
        QString(" Two transmitters on one group show on the same receivers. Use %1 anyway?")
            .arg(number);
    for (int other = 0; other < m_list->rowCount(); ++other) {
        if (!rows.contains(other) && cellText(m_list, other, COL_GROUP_ID) == number) {
            return askQuestion(m_page, QString("Tx \"%1\" already uses group %2.")
                                               .arg(cellText(m_list, other, COL_NAME), number) +
                                           consequence);
        }
    }
    if (rows.size() < 2) return true;
    return askQuestion(
        m_page, QString("The %1 selected Tx would all use group %2.").arg(rows.size()).arg(number) +
                    consequence);
}

void ListEditor::returnToCell(int row) {
    m_list->setFocus();
    if (row < 0) return;
    const QModelIndex cell = m_list->model()->index(row, m_editedColumn);
    // NoUpdate keeps a selection of several rows, so the same rows can be edited again. If the row
    // is not selected, it becomes the only selected one.
    m_list->selectionModel()->setCurrentIndex(
        cell, isRowSelected(m_list, row)
                  ? QItemSelectionModel::NoUpdate
                  : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ListEditor::doubleClick(int row, int column) {
    if (row < 0) {
        m_log.debug("pEditCtrl->iItem %d \n", row);
        return;
    }
    // Only names react to a double click; number cells are opened by click().
    if (column == COL_NAME && row < m_list->rowCount()) rename(row);
}

// Changes this one row even when several are selected, unlike a number edit. A cancelled dialog
// leaves the cell alone.
void ListEditor::rename(int row) {
    ChangeNameDialog dialog(cellText(m_list, row, COL_NAME), m_log, m_page);
    if (dialog.exec() == QDialog::Accepted) {
        setCellText(m_list, row, COL_NAME, dialog.name());
        m_log.debug("change name , name is %s \n", dialog.name().toUtf8().constData());
    }
}

}  // namespace orbel
