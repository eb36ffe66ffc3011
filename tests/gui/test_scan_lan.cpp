/*
 * Runs a real one-second scan from the scan page and checks what the page shows before, during and
 * after it. The console is started once in initTestCase() and shared through m_console, so the
 * scan depends on that start having worked. The expected names, ids and addresses are those of the
 * emulated boxes, so a change to their configuration must be followed here.
 */
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "page_suites.h"
#include "diag_capture.h"
#include "gui/device_list.h"
#include "gui/scan_page.h"
#include "protocol/value_text.h"
#include "ui_test_support.h"

namespace orbel {

// The console side of a scan, inside the virtual LAN, against the boxes of scan_boxes.conf.
class TestScanLan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void scanShowsTheEmulatedBoxes();

private:
    TestConsole m_console;
};

void TestScanLan::initTestCase() {
    // When a check in initTestCase() fails, QTest skips the scan test, so a console that did not
    // start or sits on the wrong interface is reported here and not as an empty list.
    QVERIFY(m_console.start());
    QCOMPARE(QString::fromStdString(formatIpv4(m_console.console().localInterface().localIp)),
             qEnvironmentVariable("ORBEL_LAN_CONSOLE_IP"));
}

void TestScanLan::scanShowsTheEmulatedBoxes() {
    ScanPage page(m_console.context());
    page.show();
    page.refresh();
    // One second keeps the scan short and sets the progress bar's maximum, which is checked below.
    page.findChild<QLineEdit*>("scanTimeEdit")->setText("1");
    QList<QPushButton*> buttons;
    for (const char* name : {"startScanButton", "updateButton", "txSetupButton", "rxSetupButton"}) {
        buttons << page.findChild<QPushButton*>(name);
    }
    // The spy must exist before the click, or an early end of the scan would go uncounted.
    QSignalSpy finished(&page, &ScanPage::scanFinished);
    DiagCapture diag(m_console.log());

    QTest::mouseClick(buttons[0], Qt::LeftButton);
    // Only the scan's own button stays, as "Stop Scan".
    QCOMPARE(buttons[0]->text(), QString("Stop Scan"));
    for (QPushButton* button : buttons.mid(1)) QVERIFY(!button->isEnabled());
    // The page answers while the scan runs.
    QTRY_COMPARE_WITH_TIMEOUT(page.findChild<QProgressBar*>("scanProgress")->maximum(), 1, 2000);
    QVERIFY(page.scanRunning());

    // The wait runs the event loop, so the page can go on updating until the scan ends.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(buttons[0]->text(), QString("Start Scan"));
    for (QPushButton* button : buttons) QVERIFY(button->isEnabled());
    QVERIFY(diag.contains("---IP is no change---"));
    QCOMPARE(columnTexts(txListOf(&page), 1),
             (QStringList{"Stage Left", "Media Player", "Lobby Camera"}));
    QCOMPARE(columnTexts(txListOf(&page), 2), (QStringList{"1", "2", "3"}));
    // The last bytes run 0B, 0C, 0A while the groups run 1, 2, 3: the Tx rows follow the group id
    // and not the MAC.
    QCOMPARE(columnTexts(txListOf(&page), 3),
             (QStringList{"024F0A4D010B", "024F0A4D010C", "024F0A4D010A"}));
    QCOMPARE(columnTexts(rxListOf(&page), 1), (QStringList{"Foyer Wall", "Bar Screen"}));
    QCOMPARE(columnTexts(rxListOf(&page), 0), (QStringList{"1", "2"}));
    QCOMPARE(columnTexts(rxListOf(&page), 2), (QStringList{"1", "3"}));
    QCOMPARE(page.findChild<QGroupBox*>("txGroup")->title(), QString("Tx Device: 3"));
    QCOMPARE(page.findChild<QGroupBox*>("rxGroup")->title(), QString("Rx Device: 2"));
    QCOMPARE(page.findChild<QProgressBar*>("scanProgress")->value(), 0);
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestScanLan)
#include "test_scan_lan.moc"
