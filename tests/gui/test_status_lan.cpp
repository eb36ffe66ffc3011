#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "page_suites.h"
#include "gui/device_list.h"
#include "gui/scan_page.h"
#include "gui/status_reader.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

const char* const kStageCam = "024F0A4D0101";
const char* const kWall = "024F0A4D010A";
const char* const kBar = "024F0A4D010B";
const char* const kUnplugged = "001EC04A00F0";

QString cell(const DeviceList* list, const char* mac, int column) {
    const int row = rowOfMac(list, mac);
    return row >= 0 ? list->shownText(row, column) : QString("no row for %1").arg(mac);
}

}  // namespace

// The status columns of the Device Scan Page inside the virtual LAN, against the boxes of
// status_boxes.conf.
class TestStatusLan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void statusFillsInWhileTheWindowResponds();

private:
    TestConsole m_console;
    std::unique_ptr<ScanPage> m_page;
};

void TestStatusLan::initTestCase() {
    QVERIFY(m_console.start());
    m_console.enableStatusReading();
    m_page = showScanPage(m_console);
    QCOMPARE(scanAndWait(*m_page), (ListedBoxes{2, 2}));
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.context().status->running(), 20000);
    QCOMPARE(columnTexts(rxListOf(m_page.get()), COL_MAC), (QStringList{kWall, kBar}));
}

void TestStatusLan::statusFillsInWhileTheWindowResponds() {
    // A box that answered an earlier scan and has been unplugged since.
    addBox(m_console.registry(), {0, "Unplugged", 9, 3, 0xF0, 12, {10, 77, 1}});
    m_page->refresh();
    const DeviceList* tx = txListOf(m_page.get());
    const DeviceList* rx = rxListOf(m_page.get());
    QCOMPARE(cell(rx, kUnplugged, COL_ONLINE), QString("online"));

    StatusReader* reader = m_console.context().status;
    QSignalSpy read(reader, &StatusReader::boxRead);
    QSignalSpy finished(reader, &StatusReader::finished);
    // The window's own timer keeps ticking while the boxes are read.
    int ticks = 0;
    QTimer clock;
    connect(&clock, &QTimer::timeout, [&ticks] { ++ticks; });
    clock.start(20);
    QTest::mouseClick(m_page->findChild<QPushButton*>("readStatusButton"), Qt::LeftButton);
    QVERIFY(reader->running());
    // The answering boxes fill in while the silent one is still awaited.
    QTRY_COMPARE_WITH_TIMEOUT(cell(rx, kWall, COL_LINK), QString("Link Up"), 20000);
    QVERIFY(finished.isEmpty());
    const int ticksAtFirstState = ticks;
    // The silent box holds the read for a whole reply wait, during which the window runs on.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QVERIFY2(ticks > ticksAtFirstState, "the window's timer did not run while boxes were read");
    QCOMPARE(read.count(), 5);

    QCOMPARE(cell(tx, kStageCam, COL_ONLINE), QString("online"));
    QCOMPARE(cell(tx, kStageCam, COL_FIRMWARE), QString("TX 3.1.0 / ENC 7.2"));
    QCOMPARE(cell(tx, kStageCam, COL_HDCP).isEmpty(), false);
    QCOMPARE(cell(rx, kWall, COL_FIRMWARE), QString("RX 3.0.9"));
    QCOMPARE(cell(rx, kWall, COL_VIDEO), QString("Lock"));
    QCOMPARE(cell(rx, kBar, COL_LINK), QString("Link Down"));
    QCOMPARE(cell(rx, kBar, COL_VIDEO), QString("Unlock"));
    QCOMPARE(cell(rx, kUnplugged, COL_ONLINE), QString("offline"));
    QCOMPARE(cell(rx, kUnplugged, COL_LINK), QString());

    // Routing at a glance: each Rx names its Tx, and one on a group no Tx carries is flagged.
    QCOMPARE(cell(rx, kWall, COL_GROUP_ID), QString("1 · Stage Cam"));
    QCOMPARE(cell(rx, kBar, COL_GROUP_ID), QString("9 · no Tx"));
    QCOMPARE(cell(rx, kBar, COL_FLAGS), QString("no Tx on group 9"));
    QCOMPARE(cell(rx, kWall, COL_FLAGS), QString());
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestStatusLan)
#include "test_status_lan.moc"
