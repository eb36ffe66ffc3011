/*
 * Fills a Tx and an Rx table with one row per registry record and keeps their cells and status
 * marks in step with later changes. A full fill goes through showRegistry, a change to one box
 * through redrawBox. Cell changes, readings and redraws start one shared timer, which runs remark
 * once for the whole burst. remark and redrawBox both store the records they used, because the
 * next redraw needs them to tell an outdated cell from an operator's edit.
 */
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

// The record of a row's box (mac) among records: by the row's address when boxes share the MAC.
const DeviceInfo* recordOfRow(const DeviceList* list, int row, const Mac& mac,
                              const std::vector<DeviceInfo>& records) {
    const QTableWidgetItem* ipCell = list->item(row, COL_IP);
    const std::string ip = ipCell != nullptr ? ipCell->text().toStdString() : std::string();
    const DeviceInfo* found = nullptr;
    for (const DeviceInfo& record : records) {
        if (macOf(record) != mac) continue;
        // An address match ends the search at once. Failing that, the first record with the MAC is
        // returned, so a row whose address cell is empty or outdated still finds its box. Null
        // means that no record has the MAC.
        if (formatIpv4(record.ipAddress) == ip) return &record;
        if (found == nullptr) found = &record;
    }
    return found;
}

// The text of a cell decides whose value it is: when a name changes from "A" to "B" in the
// registry, a cell reading "A" becomes "B", while one reading "C" is an edit and stays. A row
// without a record on either side is left alone.
void redrawRows(DeviceList* list, const Mac& mac, const std::vector<DeviceInfo>& before,
                const std::vector<DeviceInfo>& now) {
    const QString macText = QString::fromStdString(formatMac(mac));
    for (int row = 0; row < list->rowCount(); ++row) {
        const QTableWidgetItem* macCell = list->item(row, COL_MAC);
        if (macCell == nullptr || macCell->text() != macText) continue;
        const DeviceInfo* old = recordOfRow(list, row, mac, before);
        const DeviceInfo* fresh = recordOfRow(list, row, mac, now);
        if (old == nullptr || fresh == nullptr) continue;
        const DeviceRow was = deviceRow(*old);
        const DeviceRow is = deviceRow(*fresh);
        for (int column : {COL_DEVICE_ID, COL_NAME, COL_GROUP_ID}) {
            QTableWidgetItem* cell = list->item(row, column);
            if (cell != nullptr && was[column] != is[column] &&
                cell->text().toStdString() == was[column]) {
                cell->setText(QString::fromStdString(is[column]));
            }
        }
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
    // With an interval of 0 the timer fires once the waiting events are handled, and a start while
    // it is due only restarts it.
    m_marksDue.setInterval(0);
    // Rows are neither sorted nor filtered again here: an open editor holds its row's index.
    connect(&m_marksDue, &QTimer::timeout, this, &DeviceListPair::remark);
    for (DeviceList* list : {txList, rxList}) {
        connect(list, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
            // Only the four value columns count. The status columns are output, and reacting to
            // them could make one pass of marks schedule another.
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
    // The marks come first so that the sort and the filter work on current status cells.
    remark();
    m_txList->reapply();
    m_rxList->reapply();
}

void DeviceListPair::remark() {
    m_marksDue.stop();
    const std::vector<DeviceInfo> txRecords = m_registry.snapshot(BoxKind::Tx);
    const std::vector<DeviceInfo> rxRecords = m_registry.snapshot(BoxKind::Rx);
    markLists(m_txList, m_rxList, {txRecords, rxRecords, m_book, m_markUnsent});
    m_markedTx = txRecords;
    m_markedRx = rxRecords;
}

// If a name goes from "A" to "B" to "C" before the timer fires, the second call compares "B" with
// "C" and updates the cell showing "B". Against the older records holding "A" it would take "B"
// for an edit and leave it.
void DeviceListPair::redrawBox(const Mac& mac) {
    std::vector<DeviceInfo> txRecords = m_registry.snapshot(BoxKind::Tx);
    std::vector<DeviceInfo> rxRecords = m_registry.snapshot(BoxKind::Rx);
    redrawRows(m_txList, mac, m_markedTx, txRecords);
    redrawRows(m_rxList, mac, m_markedRx, rxRecords);
    // The next change of the box is told from these values, also before the marks are made.
    m_markedTx = std::move(txRecords);
    m_markedRx = std::move(rxRecords);
    scheduleMarks();
}

void DeviceListPair::recordReading(const Mac& mac, const StatusReading& state) {
    BoxStatus& status = m_book[formatMac(mac)];
    status.online = state.answered;
    status.state = state;
    m_marksDue.start();
}

void DeviceListPair::recordOnline(const Mac& mac, bool online) {
    // Only the online flag changes; the state read last stays in the entry, which is created if
    // the box had none.
    m_book[formatMac(mac)].online = online;
    m_marksDue.start();
}

void DeviceListPair::setFilter(const QString& text) {
    m_txList->setFilter(text);
    m_rxList->setFilter(text);
}

}  // namespace orbel
