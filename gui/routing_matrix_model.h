#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/device_record.h"

namespace orbel {

// The routing matrix as a table: one column per Tx, one row per Rx, each of those the filter
// keeps. The cell of an Rx and a Tx is marked when the Rx shows that Tx (their group ids are
// equal); when Tx share the group, each of them is marked as shared. Cells are computed when the
// view asks for them, so that 200 Tx by 500 Rx cost no more than the cells on the screen.
class RoutingMatrixModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // What a cell shows.
    enum class Mark {
        None,         // the Rx does not show this Tx
        Route,        // the Rx shows this Tx, the only one on its group
        SharedRoute,  // the Rx is on this Tx's group, which other Tx carry too
        Pending,      // a route of the Rx to this Tx's group is being sent
    };

    explicit RoutingMatrixModel(QObject* parent = nullptr);

    // Shows these records (in their order), keeping the filter and the routes being sent.
    void setBoxes(std::vector<DeviceInfo> txRecords, std::vector<DeviceInfo> rxRecords);
    // Takes the records of one box from fresh snapshots, leaving rows and columns where they are.
    void updateBox(const Mac& mac, const std::vector<DeviceInfo>& txRecords,
                   const std::vector<DeviceInfo>& rxRecords);
    // Keeps the Tx and the Rx whose name, MAC or group id holds text (case-insensitive). When no
    // box of a kind holds it, every box of that kind stays: "Lobby" shows the Lobby Rx against
    // every Tx, a Tx's name shows its column against every Rx.
    void setFilter(const QString& text);
    // Marks the cells of the Rx's Tx group as being sent; clearPending ends it.
    void setPending(const DeviceInfo& rx, int group);
    void clearPending(const DeviceInfo& rx);

    const DeviceInfo& txAt(int column) const;
    const DeviceInfo& rxAt(int row) const;
    Mark mark(int row, int column) const;
    // How many Tx carry group (of all records, the filter aside).
    int txCountOnGroup(uint16_t group) const;
    // The Tx and Rx records held, the filter aside.
    int txTotal() const { return static_cast<int>(m_tx.size()); }
    int rxTotal() const { return static_cast<int>(m_rx.size()); }

    // QAbstractTableModel.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // One box's header texts and what the filter matches it by.
    struct Labels {
        QString header;
        QString tip;
        QString search;
    };
    Labels txLabels(const DeviceInfo& tx) const;
    Labels rxLabels(const DeviceInfo& rx) const;
    void relabel();
    void refilter();
    // Who carries each group, and the labels, from the records.
    void recount();
    // The pending route of an Rx, or -1.
    int pendingGroup(const DeviceInfo& rx) const;

    std::vector<DeviceInfo> m_tx;
    std::vector<DeviceInfo> m_rx;
    std::vector<Labels> m_txLabels;
    std::vector<Labels> m_rxLabels;
    std::unordered_map<uint16_t, QStringList> m_txNamesOnGroup;
    std::vector<int> m_columns;  // index in m_tx of each shown column
    std::vector<int> m_rows;     // index in m_rx of each shown row
    QString m_filter;
    std::map<std::string, int> m_pending;  // Rx (MAC and address) -> group being sent
};

}  // namespace orbel
