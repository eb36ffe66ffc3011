#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "net/console_session.h"
#include "diag_capture.h"
#include "gui/control_id.h"
#include "gui/device_list.h"
#include "gui/velcora_dlg.h"
#include "ui_test_support.h"

// The console side of a scan, inside the virtual LAN, against the boxes of scan_boxes.conf.
class TestScanLan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { IptvStopConsole(); }
    void scanShowsTheEmulatedBoxes();
    void closingDuringAScanEndsPromptly();
};

void TestScanLan::initTestCase() {
    LocalInterface chosen{};
    QVERIFY(IptvStartConsole(&chosen));
    QCOMPARE(QString::asprintf("%d.%d.%d.%d", chosen.localIp[0], chosen.localIp[1],
                               chosen.localIp[2], chosen.localIp[3]),
             qEnvironmentVariable("ORBEL_LAN_CONSOLE_IP"));
}

void TestScanLan::scanShowsTheEmulatedBoxes() {
    CVelcoraDlg page;
    page.show();
    page.OnSetActive();
    controlById<QLineEdit>(&page, 1001)->setText("1");
    QList<QPushButton*> buttons;
    for (int id : {1002, 1143, 1127, 1128}) buttons << controlById<QPushButton>(&page, id);
    QSignalSpy finished(&page, &CVelcoraDlg::scanFinished);
    DiagCapture diag;

    QTest::mouseClick(buttons[0], Qt::LeftButton);
    for (QPushButton* button : buttons) QVERIFY(!button->isEnabled());
    // The page answers while the scan runs.
    QTRY_COMPARE_WITH_TIMEOUT(controlById<QProgressBar>(&page, 1000)->maximum(), 1, 2000);
    QVERIFY(page.scanRunning());

    QVERIFY(finished.wait(20000));
    for (QPushButton* button : buttons) QVERIFY(button->isEnabled());
    QVERIFY(diag.contains("---IP is no change---"));
    QCOMPARE(columnTexts(page.txList(), 1),
             (QStringList{"Stage Left", "Media Player", "Lobby Camera"}));
    QCOMPARE(columnTexts(page.txList(), 2), (QStringList{"1", "2", "3"}));
    QCOMPARE(columnTexts(page.txList(), 3),
             (QStringList{"024F0A4D010B", "024F0A4D010C", "024F0A4D010A"}));
    QCOMPARE(columnTexts(page.rxList(), 1), (QStringList{"Foyer Wall", "Bar Screen"}));
    QCOMPARE(columnTexts(page.rxList(), 0), (QStringList{"1", "2"}));
    QCOMPARE(columnTexts(page.rxList(), 2), (QStringList{"1", "3"}));
    QCOMPARE(controlById<QGroupBox>(&page, 1005)->title(), QString("Tx Device: 3"));
    QCOMPARE(controlById<QGroupBox>(&page, 1006)->title(), QString("Rx Device: 2"));
    QCOMPARE(controlById<QProgressBar>(&page, 1000)->value(), 0);
}

void TestScanLan::closingDuringAScanEndsPromptly() {
    QElapsedTimer closing;
    {
        CVelcoraDlg page;
        page.OnSetActive();
        controlById<QLineEdit>(&page, 1001)->setText("60");
        QTest::mouseClick(controlById<QPushButton>(&page, 1002), Qt::LeftButton);
        QTest::qWait(1500);
        QVERIFY(page.scanRunning());
        // As start-up does when the window is closed: the transport first, then the pages.
        closing.start();
        IptvStopConsole();
    }
    QVERIFY2(closing.elapsed() < 10000, qPrintable(QString::number(closing.elapsed())));
}

QTEST_MAIN(TestScanLan)
#include "test_scan_lan.moc"
