#pragma once

class DeviceList;

// Fills both lists from snapshots of the registry (Rx taken first, then Tx), one row per record
// in registry order, printing each record's lines of a list fill. The lists are not emptied.
void fillListsFromRegistry(DeviceList* txList, DeviceList* rxList);
