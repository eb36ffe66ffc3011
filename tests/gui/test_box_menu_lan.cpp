#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include "page_suites.h"
#include "gui/box_changes.h"
#include "gui/box_maintenance.h"
#include "gui/box_tasks.h"
#include "gui/device_list.h"
#include "gui/scan_page.h"
#include "modal_script.h"
#include "protocol/value_text.h"
#include "support/lan_support.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

// The MACs of menu_boxes.conf's receivers (02 4F + their addresses), as the log shows them.
const char* const kWallMac = "024f0a4d010a";
const char* const kDeskMac = "024f0a4d010b";

// The broadcast-form requests of code the boxes received since mark, by their MACs.
QStringList requestsSince(lan::LogMark mark, int code) {
    QStringList macs;
    for (const lan::Request& r : lan::withCode(lan::over(lan::requests(mark), "udp"), code)) {
        if (!r.mac().empty()) macs << QString::fromStdString(r.mac());
    }
    macs.removeDuplicates();
    macs.sort();
    return macs;
}

// Opens the context menu on a row of list as a right click does and chooses the action.
void choose(DeviceList* list, int row, const char* action) {
    const QPoint position = cellCentre(list, row, COL_NAME);
    QContextMenuEvent event(QContextMenuEvent::Mouse, position,
                            list->viewport()->mapToGlobal(position));
    QApplication::sendEvent(list->viewport(), &event);
    auto* menu = list->findChild<QMenu*>("boxMenu");
    QVERIFY(menu != nullptr);
    auto* chosen = menu->findChild<QAction*>(action);
    QVERIFY(chosen != nullptr && chosen->isEnabled());
    chosen->trigger();
    menu->close();
}

}  // namespace

// The device lists' context menu against the emulated boxes of menu_boxes.conf: a reboot asks
// first and then waits for the boxes to come back, and a factory reset shows what the box holds
// once back; identify of a transmitter serves the receivers that show it.
class TestBoxMenuLan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reboot_data();
    void reboot();
    void identifyATransmitter();
    void factoryResetShowsWhatTheBoxHoldsOnceBack();

private:
    TestConsole m_console;
    std::unique_ptr<ScanPage> m_page;
    BoxMaintenance* m_menu = nullptr;
};

void TestBoxMenuLan::initTestCase() {
    QVERIFY(m_console.start());
    m_console.enableBoxOperations();
    m_page = showScanPage(m_console);
    QCOMPARE(scanAndWait(*m_page), (ListedBoxes{1, 2}));
    QCOMPARE(columnTexts(rxListOf(m_page.get()), COL_NAME), (QStringList{"Wall", "Desk"}));
    m_menu = m_page->findChild<BoxMaintenance*>();
    QVERIFY(m_menu != nullptr);
    m_menu->setIdentifyTime(std::chrono::milliseconds(1000));
}

void TestBoxMenuLan::reboot_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("rebooted");
    QTest::newRow("cancel sends nothing") << "cancelButton" << QStringList{};
    QTest::newRow("ok waits for both") << "okButton" << QStringList{kWallMac, kDeskMac};
}

void TestBoxMenuLan::reboot() {
    QFETCH(QString, button);
    QFETCH(QStringList, rebooted);
    DeviceList* rx = rxListOf(m_page.get());
    rx->selectAll();
    const lan::LogMark mark = lan::logMark();
    ModalScript script({pressButton(button)});
    QSignalSpy done(m_menu, &BoxMaintenance::boxDone);

    choose(rx, 1, "rebootAction");
    QTRY_COMPARE_WITH_TIMEOUT(script.seen().size(), 1, 10000);
    QVERIFY2(script.seen().front().contains("Reboot 2 boxes?"), qPrintable(script.seen().front()));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), static_cast<int>(rebooted.size()), 60000);
    QCOMPARE(m_menu->busyBoxes(), 0);
    QStringList sorted = rebooted;
    sorted.sort();
    QCOMPARE(requestsSince(mark, 100), sorted);
    const QString notice = m_page->findChild<QLabel*>("maintenanceNoticeLabel")->text();
    for (const char* line : {"Wall (10.77.1.10): back at 10.77.1.10 after",
                             "Desk (10.77.1.11): back at 10.77.1.11 after"}) {
        QCOMPARE(notice.contains(line), !rebooted.isEmpty());
    }
}

void TestBoxMenuLan::identifyATransmitter() {
    QSignalSpy done(m_menu, &BoxMaintenance::boxDone);
    choose(txListOf(m_page.get()), 0, "identifyAction");
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 30000);
    const QStringList lines =
        m_page->findChild<QLabel*>("maintenanceNoticeLabel")->text().split('\n');
    QVERIFY(lines.contains("Wall (10.77.1.10): shown, then set back to Info Display Off Mode"));
    QVERIFY(lines.contains("Desk (10.77.1.11): shown, then set back to Info Display Auto Mode"));
}

void TestBoxMenuLan::factoryResetShowsWhatTheBoxHoldsOnceBack() {
    // Renamed since the scan; the factory reset gives it back the name it came with.
    const Mac wall{{0x02, 0x4F, 10, 77, 1, 10}};
    const NameField renamed = *encodeNameField("Renamed");
    QVERIFY(m_console.client().setName(wall, renamed));
    m_console.changes().nameSet(wall, renamed);
    DeviceList* rx = rxListOf(m_page.get());
    QCOMPARE(columnTexts(rx, COL_NAME), (QStringList{"Renamed", "Desk"}));
    rx->clearSelection();
    ModalScript script({pressButton("okButton")});
    QSignalSpy done(m_menu, &BoxMaintenance::boxDone);

    choose(rx, 0, "factoryResetAction");
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
    QVERIFY2(script.seen().front().contains("Return Renamed (10.77.1.10) to the factory settings?"),
             qPrintable(script.seen().front()));
    QVERIFY(m_page->findChild<QLabel*>("maintenanceNoticeLabel")
                ->text()
                .contains("Renamed (10.77.1.10): back at 10.77.1.10 after"));
    QCOMPARE(columnTexts(rx, COL_NAME), (QStringList{"Wall", "Desk"}));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestBoxMenuLan)
#include "test_box_menu_lan.moc"
