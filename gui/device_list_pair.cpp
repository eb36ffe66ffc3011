#include "gui/device_list_pair.h"

#include "gui/device_list.h"
#include "gui/list_editor.h"
#include "modes/device_text.h"
#include "net/diag.h"
#include "net/registry.h"

namespace orbel {

namespace {

void appendRecords(DeviceList* list, const char* array, const DeviceArray& snapshot) {
    for (int i = 0; i < snapshot.entryCount; ++i) {
        const DeviceInfo& info = snapshot.entries[i];
        const DeviceRow row = deviceRow(info);
        IptvLog(" %s  MAC is : %s \n", array, row[COL_MAC].c_str());
        IptvLog("initCListCtrl %s.entryCount:%d, i:%d, name:%s \n", array, snapshot.entryCount, i,
                row[COL_NAME].c_str());
        IptvLog("DeviceIp: %u.%u.%u.%u\n", info.ipAddress[0], info.ipAddress[1], info.ipAddress[2],
                info.ipAddress[3]);
        appendDeviceRow(list, row);
    }
}

}  // namespace

DeviceListPair::DeviceListPair(DeviceList* txList, DeviceList* rxList, QWidget* page)
    : QObject(page), m_txList(txList), m_rxList(rxList) {
    new ListEditor(txList, ListKind::Tx, page, this);
    new ListEditor(rxList, ListKind::Rx, page, this);
    resetColumns();
}

void DeviceListPair::resetColumns() {
    initDeviceListColumns(m_txList, ListKind::Tx);
    initDeviceListColumns(m_rxList, ListKind::Rx);
}

void DeviceListPair::showRegistry() {
    resetColumns();
    DeviceArray rxSnapshot{nullptr, 0};
    DeviceArray txSnapshot{nullptr, 0};
    IptvGetDeviceArray(0, &rxSnapshot);
    IptvGetDeviceArray(1, &txSnapshot);
    appendRecords(m_rxList, "tRxArray", rxSnapshot);
    appendRecords(m_txList, "tTxArray", txSnapshot);
    DeviceArrayFree(&rxSnapshot);
    DeviceArrayFree(&txSnapshot);
}

}  // namespace orbel
