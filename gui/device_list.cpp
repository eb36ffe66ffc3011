#include "gui/device_list.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>

#include "gui/console_resources.h"

namespace orbel {

namespace {

struct ColumnLayout {
    const char* header;
    Qt::Alignment alignment;
};

const ColumnLayout kTxColumns[4] = {{"TX ID", Qt::AlignCenter},
                                    {"Name", Qt::AlignCenter},
                                    {"TX ID", Qt::AlignCenter},
                                    {"Mac", Qt::AlignLeft | Qt::AlignVCenter}};
const ColumnLayout kRxColumns[4] = {{"RX ID", Qt::AlignCenter},
                                    {"Name", Qt::AlignCenter},
                                    {"TX Connected", Qt::AlignCenter},
                                    {"Mac", Qt::AlignLeft | Qt::AlignVCenter}};

// The width the columns share: the inside of the frame, less a vertical scroll bar if shown.
int clientWidth(const DeviceList* list) {
    int width = list->width() - 2 * list->frameWidth();
    if (list->verticalScrollBar()->isVisible()) width -= list->verticalScrollBar()->width();
    return width;
}

}  // namespace

DeviceList::DeviceList(QWidget* parent) : QTableWidget(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setWordWrap(false);
    verticalHeader()->hide();
}

void DeviceList::reportCell(const QMouseEvent* event, void (DeviceList::*signal)(int, int)) {
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    emit(this->*signal)(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : -1);
}

void DeviceList::mouseReleaseEvent(QMouseEvent* event) {
    QTableWidget::mouseReleaseEvent(event);
    reportCell(event, &DeviceList::cellClick);
}

void DeviceList::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableWidget::mouseDoubleClickEvent(event);
    reportCell(event, &DeviceList::cellDoubleClick);
}

int deviceRowHeight() {
    initConsoleResources();
    static const int height = QPixmap(":/list_row.png").height();
    return height;
}

void initDeviceListColumns(DeviceList* list, ListKind kind) {
    list->setRowCount(0);
    list->setColumnCount(0);

    QHeaderView* rows = list->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(deviceRowHeight());

    const int w = clientWidth(list);
    const ColumnLayout* layout = kind == ListKind::Tx ? kTxColumns : kRxColumns;
    const int widths[2][4] = {
        {0, (w / 10) * 6, w - (w / 10) * 6, 0},
        {(w / 10) * 2, (w / 10) * 4, w - (w / 10) * 2 - (w / 10) * 4, 0},
    };
    const int* width = widths[kind == ListKind::Tx ? 0 : 1];

    list->setColumnCount(4);
    QHeaderView* header = list->horizontalHeader();
    header->setMinimumSectionSize(0);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    for (int column = 0; column < 4; ++column) {
        auto* item = new QTableWidgetItem(QString::fromLatin1(layout[column].header));
        item->setTextAlignment(layout[column].alignment);
        list->setHorizontalHeaderItem(column, item);
        list->setColumnWidth(column, width[column]);
        list->setColumnHidden(column, width[column] == 0);
    }
    // A disabled header can be neither clicked nor resized; keep its text readable all the same.
    QPalette palette = header->palette();
    for (auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text}) {
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    }
    header->setPalette(palette);
    header->setEnabled(false);
}

void appendDeviceRow(DeviceList* list, const DeviceRow& row) {
    const int index = list->rowCount();
    list->insertRow(index);
    for (int column = 0; column < 4; ++column) {
        auto* item = new QTableWidgetItem(QString::fromStdString(row[column]));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        item->setTextAlignment(column == COL_MAC ? Qt::AlignLeft | Qt::AlignVCenter
                                                 : Qt::AlignCenter);
        list->setItem(index, column, item);
    }
}

}  // namespace orbel
