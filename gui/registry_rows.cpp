/*
 * Turns the registry's Rx and Tx records into list rows: one snapshot of each kind is taken, its
 * records are logged and appended, and both snapshots are freed at the end.
 */
#include "gui/registry_rows.h"

#include "net/diag.h"
#include "net/registry.h"
#include "modes/device_text.h"
#include "gui/device_list.h"

namespace {

void fillList(DeviceList* list, const char* array, const DeviceArray& snapshot) {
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

void fillListsFromRegistry(DeviceList* txList, DeviceList* rxList) {
    // An array left as null with a count of 0 adds no rows, as fillList's loop then never runs.
    DeviceArray tRxArray{nullptr, 0};
    DeviceArray tTxArray{nullptr, 0};
    IptvGetDeviceArray(0, &tRxArray);
    IptvGetDeviceArray(1, &tTxArray);
    fillList(rxList, "tRxArray", tRxArray);
    fillList(txList, "tTxArray", tTxArray);
    // Freed only after both fills, because fillList reads the records in place.
    DeviceArrayFree(&tRxArray);
    DeviceArrayFree(&tTxArray);
}
