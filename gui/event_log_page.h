#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

namespace orbel {

class EventLog;

// The "Event Log" page: every command the console sent, newest last, with its time, box and
// result; failures stand out. A filter box keeps the rows that contain its text, status readings
// can be hidden, and "Clear" empties the list.
class EventLogPage : public QWidget {
    Q_OBJECT
public:
    explicit EventLogPage(EventLog& log, QWidget* parent = nullptr);

private:
    // Keeps the newest row in view when the list was scrolled to its end.
    void followNewRows();

    EventLog& m_log;
    QLineEdit* m_filter;
    QCheckBox* m_readings;
    QSortFilterProxyModel* m_shown;
    QTableView* m_table;
    bool m_atEnd = true;
};

}  // namespace orbel
