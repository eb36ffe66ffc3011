#include "gui/list_editor.h"

#include <QAbstractItemView>
#include <QSet>

#include "gui/change_name_dialog.h"
#include "gui/closeup_combo.h"
#include "gui/device_list.h"
#include "modes/row_list.h"
#include "net/diag.h"

namespace {

constexpr int kNumberChoices = 100;
// How far the opened list may hang below the row, in pixels.
constexpr int kDropHeight = 200;

QString cellText(const DeviceList* list, int row, int column) {
    const QTableWidgetItem* item = list->item(row, column);
    return item != nullptr ? item->text() : QString();
}

void setCellText(DeviceList* list, int row, int column, const QString& text) {
    if (row < 0 || row >= list->rowCount()) return;
    QTableWidgetItem* item = list->item(row, column);
    if (item != nullptr) item->setText(text);
}

}  // namespace

ListEditor::ListEditor(DeviceList* list, int comboId, NumberChoices choices, QWidget* page)
    : QObject(page), m_list(list), m_comboId(comboId), m_choices(choices), m_page(page) {}

void ListEditor::createCombo() {
    m_comboNeedSave = true;
    m_combo = new CloseUpComboBox(m_list->viewport());
    m_combo->setProperty("controlId", m_comboId);
    m_combo->setFont(m_page->font());
    m_combo->hide();
    connect(m_combo, &CloseUpComboBox::closedUp, this, &ListEditor::comboClosedUp);
}

void ListEditor::fillChoices(int row, int column) {
    QSet<QString> taken;
    if (m_choices == NumberChoices::FreeOnly) {
        for (int other = 0; other < m_list->rowCount(); ++other) {
            if (other != row) taken.insert(cellText(m_list, other, column));
        }
    }
    m_combo->clear();
    for (int number = 0; number < kNumberChoices; ++number) {
        const QString text = QString::number(number);
        if (!taken.contains(text)) m_combo->addItem(text);
    }
}

void ListEditor::click(int row, int column) {
    if (row < 0) {
        IptvLog("pEditCtrl->iItem %d \n", row);
        // Nothing is written: the close-up already wrote the choice when the list closed.
        if (m_combo != nullptr) m_combo->hide();
        return;
    }
    if (column != COL_DEVICE_ID && column != COL_GROUP_ID) return;

    m_comboRow = row;
    m_comboColumn = column;
    const QRect cell = m_list->visualRect(m_list->model()->index(row, column));
    IptvLog("pEditCtrl->iSubItem == 2 \n");

    if (m_combo == nullptr) {
        createCombo();
        fillChoices(row, column);
    } else if (m_choices == NumberChoices::FreeOnly) {
        fillChoices(row, column);
    }
    // With every number held by other rows there is nothing to choose: the cell keeps its value.
    if (m_combo->count() == 0) {
        m_combo->hide();
        return;
    }
    const QString text = cellText(m_list, row, column);

    const int h = m_combo->sizeHint().height();
    const int top = cell.top() + (cell.height() - h) / 2;
    IptvLog("top:%d, left:%d, bottom:%d ,comBoxHeight:%d\n", cell.top(), cell.left(),
            cell.bottom() + kDropHeight, h);
    m_combo->setGeometry(cell.left(), top, m_list->columnWidth(column), h);
    m_combo->setMaxVisibleItems(qMax(1, kDropHeight / qMax(1, h)));
    m_combo->show();
    m_combo->setFocus();
    m_combo->setCurrentIndex(0);
    const int same = m_combo->findText(text);
    if (same >= 0) m_combo->setCurrentIndex(same);
    m_combo->showPopup();
    setCellText(m_list, row, column, QString());
}

void ListEditor::closeUp() {
    if (m_combo == nullptr) return;
    setCellText(m_list, m_comboRow, m_comboColumn, m_combo->currentText());
    m_combo->hide();
}

void ListEditor::doubleClick(int row, int column) {
    if (row < 0) {
        IptvLog("pEditCtrl->iItem %d \n", row);
        return;
    }
    if (column != COL_NAME || row >= m_list->rowCount()) return;
    m_nameRow = row;
    m_nameColumn = column;

    ChangeNameDialog dialog(cellText(m_list, row, column), m_page);
    if (dialog.exec() == QDialog::Accepted) {
        setCellText(m_list, m_nameRow, m_nameColumn, dialog.name());
        IptvLog("change name , name is %s \n", dialog.name().toUtf8().constData());
    }
}
