#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <memory>

#include "diag_capture.h"
#include "gui/device_list.h"
#include "gui/event_log.h"
#include "gui/event_log_page.h"
#include "gui/scan_page.h"
#include "modal_script.h"
#include "page_suites.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

// The rows the page shows, as "box | command | result", sorted: the boxes of an Update are
// served side by side, in no fixed order.
QStringList shownRows(const QTableView* table) {
    const QAbstractItemModel* model = table->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column : {EventLog::BoxColumn, EventLog::CommandColumn, EventLog::ResultColumn}) {
            cells << model->index(row, column).data().toString();
        }
        rows << cells.join(" | ");
    }
    rows.sort();
    return rows;
}

}  // namespace

// The Event Log page beside the Device Scan Page inside the virtual LAN of update_boxes.conf:
// what an Update sends is listed with its box and result.
class TestEventLogLan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void listsTheCommandsOfAnUpdate();
    void keepsTheNewestEntries();

private:
    TestConsole m_console;
    std::unique_ptr<ScanPage> m_scanPage;
    std::unique_ptr<EventLogPage> m_logPage;
};

void TestEventLogLan::initTestCase() {
    QVERIFY(m_console.start());
    m_console.enableEventLog();
    m_scanPage = showScanPage(m_console);
    m_logPage = std::make_unique<EventLogPage>(*m_console.context().events);
    QCOMPARE(scanAndWait(*m_scanPage), (ListedBoxes{2, 3}));
    // A box that answered an earlier scan and has gone quiet since.
    addBox(m_console.registry(), {1, "Deaf", 4, 3, 0xF0, 12});
    m_scanPage->refresh();
}

void TestEventLogLan::listsTheCommandsOfAnUpdate() {
    DeviceList* tx = txListOf(m_scanPage.get());
    DeviceList* rx = rxListOf(m_scanPage.get());
    tx->item(rowOfMac(tx, "024F0A4D0101"), COL_NAME)->setText("Stage Left");
    tx->item(rowOfMac(tx, "001EC04A01F0"), COL_GROUP_ID)->setText("7");
    rx->item(rowOfMac(rx, "024F0A4D010A"), COL_GROUP_ID)->setText("2");

    DiagCapture diag(m_console.log());
    ModalScript script({pressButton("okButton")});
    QSignalSpy finished(m_scanPage.get(), &ScanPage::updateFinished);
    QTest::mouseClick(m_scanPage->findChild<QPushButton*>("updateButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);

    auto* table = m_logPage->findChild<QTableView*>("eventTable");
    const QStringList expected{
        "Rx 10.77.1.10 (024F0A4D010A) | set group id 2 | acknowledged",
        "Tx 10.77.1.1 (024F0A4D0101) | set name \"Stage Left\" | acknowledged",
        // Unacknowledged, so read back before it is reported (the rows sort as text).
        "Tx 192.168.50.12 (001EC04A01F0) | read group id | no answer",
        "Tx 192.168.50.12 (001EC04A01F0) | set group id 7 | no answer"};
    QTRY_COMPARE_WITH_TIMEOUT(shownRows(table), expected, 10000);
    QVERIFY(
        diag.contains("command: set group id 7 to Tx 192.168.50.12 (001EC04A01F0): no answer\n"));

    // Only the failures stand out.
    const QAbstractItemModel* model = table->model();
    int marked = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex result = model->index(row, EventLog::ResultColumn);
        const bool failed = result.data().toString() == "no answer";
        QCOMPARE(result.data(Qt::ForegroundRole).isValid(), failed);
        marked += result.data(Qt::DecorationRole).isValid() ? 1 : 0;
    }
    QCOMPARE(marked, 2);

    auto* filter = m_logPage->findChild<QLineEdit*>("eventFilter");
    QTest::keyClicks(filter, "NO ANSWER");
    QCOMPARE(shownRows(table), (QStringList{expected[2], expected[3]}));
    filter->clear();
    QTest::mouseClick(m_logPage->findChild<QPushButton*>("clearEvents"), Qt::LeftButton);
    QCOMPARE(model->rowCount(), 0);
}

// Needs no network: the oldest entries make room once the log is full.
void TestEventLogLan::keepsTheNewestEntries() {
    EventLog log(3);
    for (int k = 1; k <= 5; ++k) {
        JournalEntry entry;
        entry.addressed = Ipv4{{10, 0, 0, static_cast<uint8_t>(k)}};
        entry.command = "reboot";
        log.record(entry);
    }
    QTRY_COMPARE(log.rowCount(), 3);
    QCOMPARE(log.index(0, EventLog::BoxColumn).data().toString(), QString("box 10.0.0.3"));
    QCOMPARE(log.index(2, EventLog::BoxColumn).data().toString(), QString("box 10.0.0.5"));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestEventLogLan)
#include "test_event_log_lan.moc"
