#pragma once

#include <QObject>

#include <vector>

#include "protocol/device_record.h"

class QWidget;

namespace orbel {

class DeviceList;
class DeviceRegistry;
class Logger;

// A page's Tx and Rx lists with their in-place editors (children of the pair): both pages show
// the registry and edit their devices the same way.
class DeviceListPair : public QObject {
    Q_OBJECT
public:
    // Takes over the two lists of page's form, empties them and builds their columns.
    DeviceListPair(DeviceList* txList, DeviceList* rxList, DeviceRegistry& registry, Logger& log,
                   QWidget* page);

    // Empties both lists and builds their columns anew.
    void resetColumns();
    // resetColumns, then one row per registry record in registry order (the Rx snapshot taken
    // first), with each record's lines in the diagnostic log.
    void showRegistry();

private:
    DeviceRegistry& m_registry;
    Logger& m_log;
    DeviceList* m_txList;
    DeviceList* m_rxList;
};

}  // namespace orbel
