/*
 * Collects command entries from several threads and presents them to Qt views as a four-column
 * table model. record puts an entry in a queue under the mutex; deliver then runs on the thread
 * the model lives in, takes the whole queue, makes room and appends the rows. Only the queue is
 * guarded: the listed rows have no lock, so deliver, clear and data belong on the model's thread.
 */
#include "gui/event_log.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QMetaObject>
#include <QStyle>

namespace orbel {

EventLog::EventLog(int limit, QObject* parent) : QAbstractTableModel(parent), m_limit(limit) {}

void EventLog::record(const JournalEntry& entry) {
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the entry that finds the queue empty asks for a delivery: ten entries recorded
        // before it runs lead to one call.
        first = m_recorded.empty();
        m_recorded.push_back(entry);
    }
    // One delivery takes everything recorded until it runs. Dropped with the log if it is gone
    // by the time the window's thread gets to it.
    if (first) QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void EventLog::deliver() {
    std::vector<JournalEntry> recorded;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping keeps the lock short, so a recording thread does not wait for the views to
        // update.
        recorded.swap(m_recorded);
    }
    if (recorded.empty()) return;
    // With a limit of 5, 4 rows and 3 new entries, the overflow is 2 and the two oldest rows go.
    // With 7 new entries it is 6: all 4 rows go, and the new entries are cut to their last 5.
    const int overflow = static_cast<int>(m_rows.size() + recorded.size()) - m_limit;
    if (overflow > 0) {
        const int dropped = std::min(overflow, static_cast<int>(m_rows.size()));
        if (dropped > 0) {
            beginRemoveRows({}, 0, dropped - 1);
            m_rows.erase(m_rows.begin(), m_rows.begin() + dropped);
            endRemoveRows();
        }
        if (static_cast<int>(recorded.size()) > m_limit) {
            recorded.erase(recorded.begin(), recorded.end() - m_limit);
        }
    }
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows({}, first, first + static_cast<int>(recorded.size()) - 1);
    for (const JournalEntry& entry : recorded) {
        m_rows.push_back(
            {{QString::fromStdString(journalTimeText(entry.time)),
              QString::fromStdString(journalBoxText(entry)), QString::fromStdString(entry.command),
              QString::fromStdString(entry.result)},
             entry.succeeded,
             entry.reading});
    }
    endInsertRows();
}

void EventLog::clear() {
    beginResetModel();
    // Entries still in the queue survive this and appear with the next delivery.
    m_rows.clear();
    endResetModel();
}

int EventLog::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int EventLog::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EventLog::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return row.texts[index.column()];
        case Qt::ForegroundRole:
            if (!row.succeeded) return QBrush(QColor(0xB0, 0x00, 0x20));
            break;
        case Qt::DecorationRole:
            if (!row.succeeded && index.column() == ResultColumn) {
                return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
            }
            break;
        case ReadingRole:
            return row.reading;
        default:
            break;
    }
    return {};
}

QVariant EventLog::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const kTitles[ColumnCount] = {"Time", "Box", "Command", "Result"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return QString(kTitles[section]);
}

}  // namespace orbel
