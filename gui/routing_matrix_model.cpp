/*
 * Holds copies of the Tx and Rx records and answers a table view's questions about which Rx shows
 * which Tx. Data flows one way: the records give the Tx names on each group, those names give the
 * labels, and the labels' search text gives the shown columns and rows, so the steps have to run
 * in that order. Columns and rows are positions in m_columns and m_rows, which hold indexes into
 * the record vectors. A cell's mark is not stored but worked out from the group ids and the routes
 * being sent.
 */
#include "gui/routing_matrix_model.h"

#include <QBrush>
#include <QColor>

#include "modes/device_text.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

const QColor kRouteColour(170, 225, 170);
// Used for the cell of a shared route and for the header of a Tx that shares its group.
const QColor kSharedColour(255, 210, 140);
const QColor kPendingColour(255, 240, 170);
const QColor kNoTxColour(255, 210, 210);

QString nameOf(const DeviceInfo& box) { return QString::fromStdString(deviceNameText(box)); }
QString macText(const DeviceInfo& box) { return QString::fromStdString(formatMac(macOf(box))); }
QString ipText(const DeviceInfo& box) { return QString::fromStdString(formatIpv4(addressOf(box))); }

// The key of one Rx record: boxes sharing a MAC are told apart by their address.
std::string rxKey(const DeviceInfo& rx) {
    return formatMac(macOf(rx)) + "/" + formatIpv4(addressOf(rx));
}

// The fresh record of the same box: the same MAC and address, else the same MAC alone.
const DeviceInfo* sameBox(const DeviceInfo& old, const std::vector<DeviceInfo>& fresh) {
    // The fallback while the search goes on for an exact match: the first record with this MAC,
    // which covers a box that has changed its address.
    const DeviceInfo* sameMac = nullptr;
    for (const DeviceInfo& record : fresh) {
        if (macOf(record) != macOf(old)) continue;
        if (addressOf(record) == addressOf(old)) return &record;
        if (sameMac == nullptr) sameMac = &record;
    }
    // Null when no fresh record has the MAC; updateBox then keeps the record it holds.
    return sameMac;
}

}  // namespace

RoutingMatrixModel::RoutingMatrixModel(QObject* parent) : QAbstractTableModel(parent) {}

void RoutingMatrixModel::setBoxes(std::vector<DeviceInfo> txRecords,
                                  std::vector<DeviceInfo> rxRecords) {
    // m_columns and m_rows index the vectors replaced here, so the view must not read them until
    // both are rebuilt; hence the single reset around it all. recount goes before refilter, which
    // reads the labels it makes.
    beginResetModel();
    m_tx = std::move(txRecords);
    m_rx = std::move(rxRecords);
    recount();
    refilter();
    endResetModel();
}

void RoutingMatrixModel::updateBox(const Mac& mac, const std::vector<DeviceInfo>& txRecords,
                                   const std::vector<DeviceInfo>& rxRecords) {
    bool txChanged = false;
    bool rxChanged = false;
    // The Tx go first, so that the Rx loop knows whether recount will rebuild the labels anyway.
    for (DeviceInfo& record : m_tx) {
        const DeviceInfo* now = macOf(record) == mac ? sameBox(record, txRecords) : nullptr;
        if (now != nullptr) record = *now;
        txChanged = txChanged || now != nullptr;
    }
    for (size_t i = 0; i < m_rx.size(); ++i) {
        const DeviceInfo* now = macOf(m_rx[i]) == mac ? sameBox(m_rx[i], rxRecords) : nullptr;
        if (now == nullptr) continue;
        m_rx[i] = *now;
        // An Rx's labels are its own: a routed Rx costs no relabelling of the others.
        if (!txChanged) m_rxLabels[i] = rxLabels(m_rx[i]);
        rxChanged = true;
    }
    // Columns and rows are not filtered again here: a box whose new name no longer fits the filter
    // stays in view until the filter changes or setBoxes runs.
    if (!txChanged && !rxChanged) return;
    // A Tx moved: who carries each group, and so every Rx's labels, may follow.
    if (txChanged) recount();
    // Marks anywhere in the matrix may follow; the view asks only for the cells it shows.
    if (rowCount() > 0 && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    if (columnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    if (rowCount() > 0) emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

void RoutingMatrixModel::setFilter(const QString& text) {
    // Compared after trimming, so a space typed at the end causes no reset.
    if (text.trimmed() == m_filter) return;
    beginResetModel();
    m_filter = text.trimmed();
    refilter();
    endResetModel();
}

void RoutingMatrixModel::setPending(const DeviceInfo& rx, int group) {
    // One entry per Rx: a second route replaces the group of the first.
    m_pending[rxKey(rx)] = group;
    if (rowCount() > 0 && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

void RoutingMatrixModel::clearPending(const DeviceInfo& rx) {
    if (m_pending.erase(rxKey(rx)) == 0) return;
    if (rowCount() > 0 && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

int RoutingMatrixModel::pendingGroup(const DeviceInfo& rx) const {
    // Saves building the key string, as mark asks this for each cell it works out.
    if (m_pending.empty()) return -1;
    const auto found = m_pending.find(rxKey(rx));
    // Group ids are unsigned 16-bit numbers, so -1 equals none of them and mark needs no separate
    // test.
    return found != m_pending.end() ? found->second : -1;
}

void RoutingMatrixModel::recount() {
    m_txNamesOnGroup.clear();
    // One name per record, in record order, and duplicates stay: two Tx with the same name on a
    // group count as two in txCountOnGroup.
    for (const DeviceInfo& tx : m_tx) m_txNamesOnGroup[tx.groupId].append(nameOf(tx));
    relabel();
}

int RoutingMatrixModel::txCountOnGroup(uint16_t group) const {
    const auto found = m_txNamesOnGroup.find(group);
    return found != m_txNamesOnGroup.end() ? static_cast<int>(found->second.size()) : 0;
}

RoutingMatrixModel::Labels RoutingMatrixModel::txLabels(const DeviceInfo& tx) const {
    const QString name = nameOf(tx);
    const int sharing = txCountOnGroup(tx.groupId);
    // The four values go in with one arg call, so a name that itself contains "%2" is not taken
    // for a placeholder.
    QString tip = QString("Tx \"%1\"\nMAC %2, %3\ngroup %4")
                      .arg(name, macText(tx), ipText(tx), QString::number(tx.groupId));
    if (sharing > 1) tip += QString(", shared by %1 Tx").arg(sharing);
    // The order is header, tip, search. The IP address is in the tip but not in the search text,
    // so the filter does not find a box by it.
    return {QString("%1\n%2").arg(name, QString::number(tx.groupId)), tip,
            QString("%1 %2 %3").arg(name, macText(tx), QString::number(tx.groupId))};
}

RoutingMatrixModel::Labels RoutingMatrixModel::rxLabels(const DeviceInfo& rx) const {
    const QString name = nameOf(rx);
    // Reads the finished table of Tx names, which is why recount fills it before it calls relabel.
    const auto carriers = m_txNamesOnGroup.find(rx.groupId);
    const QString shows = carriers != m_txNamesOnGroup.end()
                              ? "shows " + carriers->second.join(", ")
                              : QString("no Tx on group %1").arg(rx.groupId);
    const QString header = carriers != m_txNamesOnGroup.end()
                               ? QString("%1 · %2").arg(name, QString::number(rx.groupId))
                               : QString("%1 · %2 · no Tx").arg(name, QString::number(rx.groupId));
    return {header,
            QString("Rx \"%1\"\nMAC %2, %3\ngroup %4: %5")
                .arg(name, macText(rx), ipText(rx), QString::number(rx.groupId), shows),
            QString("%1 %2 %3").arg(name, macText(rx), QString::number(rx.groupId))};
}

void RoutingMatrixModel::relabel() {
    // Both label vectors keep the order and length of the record vectors, because refilter and
    // headerData use one index for either.
    m_txLabels.clear();
    m_rxLabels.clear();
    for (const DeviceInfo& tx : m_tx) m_txLabels.push_back(txLabels(tx));
    for (const DeviceInfo& rx : m_rx) m_rxLabels.push_back(rxLabels(rx));
}

void RoutingMatrixModel::refilter() {
    // Works on each kind separately. If "lobby" fits the Rx at 2 and 5 but no Tx, m_rows becomes
    // {2, 5} and m_columns lists every Tx.
    const auto keep = [this](const std::vector<Labels>& labels) {
        std::vector<int> kept;
        for (size_t i = 0; i < labels.size(); ++i) {
            if (labels[i].search.contains(m_filter, Qt::CaseInsensitive)) {
                kept.push_back(static_cast<int>(i));
            }
        }
        if (kept.empty()) {
            for (size_t i = 0; i < labels.size(); ++i) kept.push_back(static_cast<int>(i));
        }
        return kept;
    };
    m_columns = keep(m_txLabels);
    m_rows = keep(m_rxLabels);
}

// Takes a shown column, not an index in m_tx, and does not check it: it must be from 0 to
// columnCount() - 1. The reference is good until setBoxes replaces the records.
const DeviceInfo& RoutingMatrixModel::txAt(int column) const {
    return m_tx[static_cast<size_t>(m_columns[static_cast<size_t>(column)])];
}

const DeviceInfo& RoutingMatrixModel::rxAt(int row) const {
    return m_rx[static_cast<size_t>(m_rows[static_cast<size_t>(row)])];
}

RoutingMatrixModel::Mark RoutingMatrixModel::mark(int row, int column) const {
    const DeviceInfo& rx = rxAt(row);
    const DeviceInfo& tx = txAt(column);
    // An Rx on group 5 with a route to 7 being sent gives Route or SharedRoute at a Tx on 5,
    // Pending at a Tx on 7 and None at a Tx on 9. Its old route thus stays marked until the record
    // changes.
    if (pendingGroup(rx) == tx.groupId && rx.groupId != tx.groupId) return Mark::Pending;
    if (rx.groupId != tx.groupId) return Mark::None;
    return txCountOnGroup(tx.groupId) > 1 ? Mark::SharedRoute : Mark::Route;
}

int RoutingMatrixModel::rowCount(const QModelIndex& parent) const {
    // A valid parent asks for the children of a cell, and a flat table has none.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int RoutingMatrixModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant RoutingMatrixModel::data(const QModelIndex& index, int role) const {
    // The view asks for many roles per cell; only these cost a look at the marks.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::TextAlignmentRole &&
                             role != Qt::BackgroundRole && role != Qt::ToolTipRole)) {
        return {};
    }
    // The same for each cell, so it is answered before the mark is worked out.
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    const Mark shown = mark(index.row(), index.column());
    switch (role) {
        case Qt::DisplayRole:
            if (shown == Mark::Pending) return QString("…");
            return shown == Mark::None ? QString() : QString("●");
        case Qt::BackgroundRole:
            if (shown == Mark::Route) return QBrush(kRouteColour);
            if (shown == Mark::SharedRoute) return QBrush(kSharedColour);
            if (shown == Mark::Pending) return QBrush(kPendingColour);
            return {};
        case Qt::ToolTipRole: {
            const DeviceInfo& rx = rxAt(index.row());
            const DeviceInfo& tx = txAt(index.column());
            const QString pair = QString("Rx \"%1\", Tx \"%2\" (group %3)")
                                     .arg(nameOf(rx), nameOf(tx), QString::number(tx.groupId));
            if (shown == Mark::Route) return pair + ": the current route";
            if (shown == Mark::SharedRoute) {
                return pair + QString(": the current route; %1 Tx share the group")
                                  .arg(txCountOnGroup(tx.groupId));
            }
            if (shown == Mark::Pending) return pair + ": being sent";
            return pair + ": click to route";
        }
        default:
            return {};
    }
}

QVariant RoutingMatrixModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const bool tx = orientation == Qt::Horizontal;
    if (section < 0 || section >= (tx ? columnCount() : rowCount())) return {};
    // From shown position to record index: with m_rows at {2, 5}, row section 1 reads the label
    // and record at 5.
    const size_t at = static_cast<size_t>(tx ? m_columns[static_cast<size_t>(section)]
                                             : m_rows[static_cast<size_t>(section)]);
    const Labels& labels = tx ? m_txLabels[at] : m_rxLabels[at];
    switch (role) {
        case Qt::DisplayRole:
            return labels.header;
        case Qt::ToolTipRole:
            return labels.tip;
        case Qt::BackgroundRole:
            // An Rx header is coloured when no Tx carries its group, a Tx header when more than
            // one does.
            if (!tx && txCountOnGroup(m_rx[at].groupId) == 0) return QBrush(kNoTxColour);
            if (tx && txCountOnGroup(m_tx[at].groupId) > 1) return QBrush(kSharedColour);
            return {};
        default:
            return {};
    }
}

}  // namespace orbel
