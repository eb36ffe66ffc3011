#include "gui/list_editor.h"

#include <QAbstractItemView>
#include <QSet>

#include "gui/change_name_dialog.h"
#include "gui/drop_down_combo.h"
#include "modes/row_list.h"
#include "log/logger.h"

namespace orbel {

namespace {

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

ListEditor::ListEditor(DeviceList* list, ListKind kind, Logger& log, QWidget* page,
                       QObject* parent)
    : QObject(parent), m_list(list), m_kind(kind), m_log(log), m_page(page) {
    connect(m_list, &DeviceList::cellClick, this, [this](int row, int column) {
        m_log.debug("%s", linesOf(m_kind).click);
        click(row, column);
    });
    connect(m_list, &DeviceList::cellDoubleClick, this, [this](int row, int column) {
        m_log.debug("%s", linesOf(m_kind).doubleClick);
        doubleClick(row, column);
    });
}

void ListEditor::createDropDown() {
    m_dropDown = new DropDownComboBox(m_list->viewport());
    m_dropDown->setObjectName(m_kind == ListKind::Tx ? "txNumberDropDown" : "rxNumberDropDown");
    m_dropDown->setFont(m_page->font());
    m_dropDown->hide();
    connect(m_dropDown, &DropDownComboBox::listClosed, this, [this] {
        m_log.debug("%s", linesOf(m_kind).listClosed);
        writeChoice();
    });
}

void ListEditor::fillChoices(int row, int column) {
    QSet<QString> taken;
    if (m_kind == ListKind::Tx) {
        for (int other = 0; other < m_list->rowCount(); ++other) {
            if (other != row) taken.insert(cellText(m_list, other, column));
        }
    }
    m_dropDown->clear();
    for (int number = 0; number < kNumberChoices; ++number) {
        const QString text = QString::number(number);
        if (!taken.contains(text)) m_dropDown->addItem(text);
    }
}

void ListEditor::click(int row, int column) {
    if (row < 0) {
        m_log.debug("pEditCtrl->iItem %d \n", row);
        // Nothing is written: the list's closing already wrote the choice.
        if (m_dropDown != nullptr) m_dropDown->hide();
        return;
    }
    if (column != COL_DEVICE_ID && column != COL_GROUP_ID) return;

    m_choiceRow = row;
    m_choiceColumn = column;
    const QRect cell = m_list->visualRect(m_list->model()->index(row, column));
    m_log.debug("pEditCtrl->iSubItem == 2 \n");

    if (m_dropDown == nullptr) {
        createDropDown();
        fillChoices(row, column);
    } else if (m_kind == ListKind::Tx) {
        fillChoices(row, column);
    }
    // With every number held by other rows there is nothing to choose: the cell keeps its value.
    if (m_dropDown->count() == 0) {
        m_dropDown->hide();
        return;
    }
    const QString text = cellText(m_list, row, column);

    const int h = m_dropDown->sizeHint().height();
    const int top = cell.top() + (cell.height() - h) / 2;
    m_log.debug("top:%d, left:%d, bottom:%d ,comBoxHeight:%d\n", cell.top(), cell.left(),
            cell.bottom() + kDropHeight, h);
    m_dropDown->setGeometry(cell.left(), top, m_list->columnWidth(column), h);
    m_dropDown->setMaxVisibleItems(qMax(1, kDropHeight / qMax(1, h)));
    m_dropDown->show();
    m_dropDown->setFocus();
    m_dropDown->setCurrentIndex(0);
    const int same = m_dropDown->findText(text);
    if (same >= 0) m_dropDown->setCurrentIndex(same);
    m_dropDown->showPopup();
    setCellText(m_list, row, column, QString());
}

void ListEditor::writeChoice() {
    setCellText(m_list, m_choiceRow, m_choiceColumn, m_dropDown->currentText());
    m_dropDown->hide();
}

void ListEditor::doubleClick(int row, int column) {
    if (row < 0) {
        m_log.debug("pEditCtrl->iItem %d \n", row);
        return;
    }
    if (column != COL_NAME || row >= m_list->rowCount()) return;

    ChangeNameDialog dialog(cellText(m_list, row, column), m_log, m_page);
    if (dialog.exec() == QDialog::Accepted) {
        setCellText(m_list, row, column, dialog.name());
        m_log.debug("change name , name is %s \n", dialog.name().toUtf8().constData());
    }
}

}  // namespace orbel
