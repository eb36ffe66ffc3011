/*
 * Builds a filter bar above a table and shows the log through a proxy that hides rows without
 * altering the log. Typing and the check box change only the proxy, while the Clear button empties
 * the log itself. Around each insertion the page notes whether the table was at its end and, if
 * so, scrolls to the new rows.
 */
#include "gui/event_log_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/event_log.h"

namespace orbel {

namespace {

// The rows that hold the filter text in any column, and the status readings only when shown.
class EventFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void showReadings(bool shown) {
        m_readings = shown;
        // The proxy keeps its earlier verdicts on the rows until it is told that the rule has
        // changed.
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        // Readings are dropped before the text is looked at, so a reading that matches the filter
        // stays hidden too. Column 0 will do because the model answers this role alike in every
        // column.
        if (!m_readings &&
            sourceModel()->index(row, 0, parent).data(EventLog::ReadingRole).toBool()) {
            return false;
        }
        return QSortFilterProxyModel::filterAcceptsRow(row, parent);
    }

private:
    bool m_readings = true;
};

}  // namespace

EventLogPage::EventLogPage(EventLog& log, QWidget* parent)
    : QWidget(parent),
      m_log(log),
      m_filter(new QLineEdit),
      m_readings(new QCheckBox("Show status readings")),
      m_shown(new EventFilter(this)),
      m_table(new QTableView) {
    m_filter->setObjectName("eventFilter");
    m_filter->setPlaceholderText("Filter");
    m_filter->setClearButtonEnabled(true);
    m_readings->setObjectName("showReadings");
    m_readings->setChecked(true);
    auto* clear = new QPushButton("Clear");
    clear->setObjectName("clearEvents");
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel("Filter:"));
    bar->addWidget(m_filter, 1);
    bar->addWidget(m_readings);
    bar->addWidget(clear);

    m_shown->setSourceModel(&m_log);
    m_shown->setFilterKeyColumn(-1);
    m_shown->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_table->setObjectName("eventTable");
    m_table->setModel(m_shown);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(EventLog::TimeColumn, 190);
    m_table->setColumnWidth(EventLog::BoxColumn, 240);
    m_table->setColumnWidth(EventLog::CommandColumn, 300);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_table, 1);

    connect(m_filter, &QLineEdit::textChanged, m_shown,
            &QSortFilterProxyModel::setFilterFixedString);
    connect(m_readings, &QCheckBox::toggled, this,
            [this](bool shown) { static_cast<EventFilter*>(m_shown)->showReadings(shown); });
    connect(clear, &QPushButton::clicked, &m_log, &EventLog::clear);
    QScrollBar* scroll = m_table->verticalScrollBar();
    // The position must be read before the rows arrive: the insertion can raise the maximum, and
    // the old end would then no longer compare equal.
    connect(&m_log, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this, scroll] { m_atEnd = scroll->value() == scroll->maximum(); });
    // Qt calls slots in the order they were connected, so the proxy, attached to the log above,
    // has taken in the rows before the page scrolls.
    connect(&m_log, &QAbstractItemModel::rowsInserted, this, &EventLogPage::followNewRows);
}

void EventLogPage::followNewRows() {
    if (m_atEnd) m_table->scrollToBottom();
}

}  // namespace orbel
