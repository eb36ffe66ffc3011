#pragma once

#include <QAbstractTableModel>
#include <deque>
#include <mutex>
#include <vector>

#include "device/journal.h"

namespace orbel {

// The commands the console sent, newest last, as the Event Log page lists them: Time, Box,
// Command, Result. Entries are recorded on any thread (the journal of the window's device
// client) and join the list on the window's thread. At most a fixed number are kept: the oldest
// make room for new ones.
class EventLog : public QAbstractTableModel, public CommandJournal {
    Q_OBJECT
public:
    enum Column { TimeColumn, BoxColumn, CommandColumn, ResultColumn, ColumnCount };
    // Rows kept; ample for a day's work, and bounded.
    static constexpr int kDefaultLimit = 20000;
    // Whether a row's command only read from its box, for the page's filter.
    static constexpr int ReadingRole = Qt::UserRole;

    explicit EventLog(int limit = kDefaultLimit, QObject* parent = nullptr);

    // Any thread: queues the entry for the window's thread.
    void record(const JournalEntry& entry) override;
    // Forgets every entry listed.
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row {
        QString texts[ColumnCount];
        bool succeeded;
        bool reading;
    };
    // Lists the entries recorded so far, on the window's thread.
    Q_INVOKABLE void deliver();

    int m_limit;
    std::deque<Row> m_rows;
    std::mutex m_mutex;
    std::vector<JournalEntry> m_recorded;  // guarded by m_mutex
};

}  // namespace orbel
