#include "gui/device_list_pair.h"

#include "gui/device_list.h"
#include "gui/list_editor.h"
#include "modes/device_text.h"
#include "log/logger.h"
#include "net/registry.h"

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
}

}  // namespace orbel
