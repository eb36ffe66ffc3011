#pragma once

#include <QObject>
#include <QTimer>
#include <vector>

#include "gui/list_marks.h"
#include "protocol/device_record.h"

class QWidget;

namespace orbel {

class DeviceList;
class DeviceRegistry;
class Logger;

// A page's Tx and Rx lists with their in-place editors (children of the pair): both pages show
// the registry and edit their devices the same way. The pair keeps the lists' status columns,
// flags and marks of unsent edits up to date as cells change.
class DeviceListPair : public QObject {
    Q_OBJECT
public:
    // Takes over the two lists of page's form, empties them and builds their columns.
    DeviceListPair(DeviceList* txList, DeviceList* rxList, DeviceRegistry& registry, Logger& log,
                   QWidget* page);

    // Empties both lists (their columns are built once and keep the operator's widths).
    void resetColumns();
    // resetColumns, then one row per registry record in registry order (the Rx snapshot taken
    // first), with each record's lines in the diagnostic log.
    void showRegistry();
    // Makes the status columns, flags and marks again from the registry and the status book,
    // and applies the operator's sort and filter to rows added since.
    void refreshMarks();
    // Makes the marks once the window is idle: for changes that come in bursts.
    void scheduleMarks() { m_marksDue.start(); }
    // The registry's records of mac changed: each of its cells that shows the value the box had
    // takes the new one; a cell holding another value (the operator's edit) keeps it.
    void redrawBox(const orbel::Mac& mac);
    // Shows only the rows of both lists that hold text.
    void setFilter(const QString& text);

    // Whether cells that differ from the registry are marked as edits "Update" will send.
    void setMarkUnsent(bool mark) { m_markUnsent = mark; }

    // What is known of each box beyond the registry; refreshMarks shows changes made to it.
    BoxStatusBook& statusBook() { return m_book; }
    // A box's state was read (answered false: it did not answer); shown once the window is idle.
    void recordReading(const Mac& mac, const StatusReading& state);
    // Whether the box answered the last command sent to it; shown once the window is idle.
    void recordOnline(const Mac& mac, bool online);


private:
    // The marks alone, as cells change.
    void remark();

    DeviceRegistry& m_registry;
    Logger& m_log;
    DeviceList* m_txList;
    DeviceList* m_rxList;
    BoxStatusBook m_book;
    // The records the marks were last made from: what the rows' boxes held then.
    std::vector<DeviceInfo> m_markedTx;
    std::vector<DeviceInfo> m_markedRx;
    bool m_markUnsent = true;
    // Edits come one cell at a time: the marks are made once the window is idle again.
    QTimer m_marksDue;
};

}  // namespace orbel
