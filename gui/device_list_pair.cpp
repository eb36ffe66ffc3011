#include "gui/device_list_pair.h"

#include "gui/device_list.h"
#include "gui/list_editor.h"
#include "log/logger.h"
#include "modes/device_text.h"
#include "net/registry.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

void appendRecords(DeviceList* list, const char* array, const std::vector<DeviceInfo>& snapshot,
                   Logger& log) {
    const int count = static_cast<int>(snapshot.size());
    for (int i = 0; i < count; ++i) {
        const DeviceInfo& info = snapshot[static_cast<size_t>(i)];
        const DeviceRow row = deviceRow(info);
        log.debug(" %s  MAC is : %s \n", array, row[COL_MAC].c_str());
        log.debug("initCListCtrl %s.entryCount:%d, i:%d, name:%s \n", array, count, i,
                  row[COL_NAME].c_str());
        log.debug("DeviceIp: %u.%u.%u.%u\n", info.ipAddress[0], info.ipAddress[1],
                  info.ipAddress[2], info.ipAddress[3]);
        appendDeviceRow(list, row);
    }
}

}  // namespace

DeviceListPair::DeviceListPair(DeviceList* txList, DeviceList* rxList, DeviceRegistry& registry,
                               Logger& log, QWidget* page)
    : QObject(page), m_registry(registry), m_log(log), m_txList(txList), m_rxList(rxList) {
    new ListEditor(txList, ListKind::Tx, log, page, this);
    new ListEditor(rxList, ListKind::Rx, log, page, this);
    resetColumns();
    m_marksDue.setSingleShot(true);
    m_marksDue.setInterval(0);
    // Rows are neither sorted nor filtered again here: an open editor holds its row's index.
    connect(&m_marksDue, &QTimer::timeout, this, &DeviceListPair::remark);
    for (DeviceList* list : {txList, rxList}) {
        connect(list, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
            if (item->column() <= COL_MAC) m_marksDue.start();
        });
    }
}

void DeviceListPair::resetColumns() {
    initDeviceListColumns(m_txList, ListKind::Tx);
    initDeviceListColumns(m_rxList, ListKind::Rx);
}

void DeviceListPair::showRegistry() {
    resetColumns();
    const std::vector<DeviceInfo> rxSnapshot = m_registry.snapshot(BoxKind::Rx);
    const std::vector<DeviceInfo> txSnapshot = m_registry.snapshot(BoxKind::Tx);
    appendRecords(m_rxList, "tRxArray", rxSnapshot, m_log);
    appendRecords(m_txList, "tTxArray", txSnapshot, m_log);
    refreshMarks();
}

void DeviceListPair::refreshMarks() {
    remark();
    m_txList->reapply();
    m_rxList->reapply();
}

void DeviceListPair::remark() {
    m_marksDue.stop();
    const std::vector<DeviceInfo> txRecords = m_registry.snapshot(BoxKind::Tx);
    const std::vector<DeviceInfo> rxRecords = m_registry.snapshot(BoxKind::Rx);
    markLists(m_txList, m_rxList, {txRecords, rxRecords, m_book, m_markUnsent});
}

void DeviceListPair::recordReading(const Mac& mac, const StatusReading& state) {
    BoxStatus& status = m_book[formatMac(mac)];
    status.online = state.answered;
    status.state = state;
    m_marksDue.start();
}

void DeviceListPair::recordOnline(const Mac& mac, bool online) {
    m_book[formatMac(mac)].online = online;
    m_marksDue.start();
}

void DeviceListPair::showBox(const Mac& mac) {
    const QString macText = QString::fromStdString(formatMac(mac));
    for (const BoxKind kind : {BoxKind::Tx, BoxKind::Rx}) {
        DeviceList* list = kind == BoxKind::Tx ? m_txList : m_rxList;
        for (const DeviceInfo& info : m_registry.snapshot(kind)) {
            if (!(macOf(info) == mac)) continue;
            const DeviceRow row = deviceRow(info);
            for (int r = 0; r < list->rowCount(); ++r) {
                const QTableWidgetItem* macCell = list->item(r, COL_MAC);
                if (macCell == nullptr || macCell->text() != macText) continue;
                for (int column = COL_DEVICE_ID; column < COL_MAC; ++column) {
                    QTableWidgetItem* cell = list->item(r, column);
                    if (cell == nullptr || isPendingCell(list, r, column)) continue;
                    cell->setText(QString::fromStdString(row[column]));
                }
            }
        }
    }
    refreshMarks();
}

void DeviceListPair::setFilter(const QString& text) {
    m_txList->setFilter(text);
    m_rxList->setFilter(text);
}

}  // namespace orbel
