// Long work in the virtual LAN: a scan stopped by the operator, a window closed during a long
// scan, an Update of 150 rows that shows its progress while the window keeps running and starts
// no further command when cancelled, and a close during an Update or a routing that asks first.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include "diag_capture.h"
#include "gui/box_tasks.h"
#include "gui/device_list.h"
#include "gui/main_window.h"
#include "gui/routing_matrix_model.h"
#include "gui/routing_page.h"
#include "gui/scan_page.h"
#include "modal_script.h"
#include "modes/commit.h"
#include "modes/row_list.h"
#include "page_suites.h"
#include "protocol/discovery_request.h"
#include "support/fake_boxes.h"
#include "support/lan_support.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

constexpr int kSetGroupIdByMac = 80;
constexpr int kRxBoxes = 150;

// Sends a datagram that no box answers to the boxes' port and waits until the emulator has
// logged it; returns the log mark after it. Packets reach the emulator in the order they were
// sent, so whatever the console sent before this call is logged before the mark.
lan::LogMark markLog(const QByteArray& mark) {
    const lan::LogMark before = lan::logMark();
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9002);
    ::inet_pton(AF_INET, lan::env("ORBEL_LAN_BROADCAST").c_str(), &to.sin_addr);
    ::sendto(fd, mark.constData(), static_cast<size_t>(mark.size()), 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    const std::vector<uint8_t> bytes(mark.begin(), mark.end());
    lan::LogMark after = 0;
    lan::pollUntil([&] {
        for (const lan::Request& r : lan::requests(before)) {
            if (r.bytes == bytes) {
                after = r.end;
                return true;
            }
        }
        return false;
    });
    return after;
}

// How many requests with the given code the emulator logged between two marks.
size_t countCode(lan::LogMark from, lan::LogMark to, int code) {
    return lan::withCode(lan::requests(from, to), code).size();
}

// Waits until the emulator has logged a discovery request after mark.
bool scanIsUnderWay(lan::LogMark from) {
    return lan::pollUntil(
        [&] { return !lan::withCode(lan::requests(from), kDiscoverCode).empty(); });
}

QPushButton* button(const QWidget* page, const char* name) {
    return page->findChild<QPushButton*>(name);
}

// The first 20 group commands go out; every later one waits until released.
constexpr int kPassed = 20;
// Group commands by MAC (an Update's) and by address (a routing's).
constexpr int kSetGroupId = 5;

// A console whose exchanges go on to the network, but whose group commands of one code after
// the first kPassed are held before they are sent: a held command is one under way, and a test
// acts while the work is inside them.
struct HeldGroupCommands {
    FakeBoxes holding;
    TestConsole console{{}, &holding};
    explicit HeldGroupCommands(int code = kSetGroupIdByMac) {
        holding.hold(code, kPassed);
        holding.passTo(console.console().exchanger());
    }
};

// Closes the window while its long work is held mid-way. "Keep working" leaves the window open
// and the work running; "Stop after the commands in flight" lets the held commands end, shows
// the work's summary, which has `report`, and then the window closes.
void closeMidWay(MainWindow& window, Logger& log, FakeBoxes& holding,
                 const std::function<bool()>& running, const QString& report) {
    QStringList buttons;
    {
        ModalScript script({[&buttons](QWidget* dialog) {
            for (const char* name : {"okButton", "cancelButton"})
                buttons << dialog->findChild<QPushButton*>(name)->text();
            pressButton("cancelButton")(dialog);
        }});
        window.close();
        QCOMPARE(script.seen().size(), 1);
    }
    QCOMPARE(buttons, (QStringList{"Stop after the commands in flight", "Keep working"}));
    QVERIFY(window.isVisible());
    QVERIFY(running());

    // The held commands go on once the window has told the work to stop: none starts after them.
    DiagCapture capture(log);
    QTimer releaser;
    releaser.setInterval(10);
    QObject::connect(&releaser, &QTimer::timeout, [&] {
        if (!capture.contains("stops after its commands in flight")) return;
        holding.release();
        releaser.stop();
    });
    ModalScript script({[&releaser](QWidget* dialog) {
                            pressButton("okButton")(dialog);
                            releaser.start();
                        },
                        [](QWidget* dialog) { dialog->close(); }});
    window.close();
    QVERIFY(!window.isVisible());
    QVERIFY(!running());
    QCOMPARE(script.seen().size(), 2);
    QVERIFY2(script.seen()[1].contains(report), qPrintable(script.seen()[1]));
}

// Every receiver listed to a group no box has yet: an Update of 150 commands. Each test takes
// a group of its own, as the boxes keep what an earlier test's Update sent them.
void everyRxToGroup(const ScanPage& page, int group) {
    DeviceList* rxList = rxListOf(&page);
    for (int row = 0; row < rxList->rowCount(); ++row)
        rxList->item(row, COL_GROUP_ID)->setText(QString::number(group));
}

}  // namespace

class TestLongWorkLan : public QObject {
    Q_OBJECT
private slots:
    void stopScanEndsItAtOnce();
    void closingTheWindowDuringALongScanEndsIt();
    void updateShowsProgressAndStopsWhenCancelled();
    void closingDuringAnUpdateAsksFirst();
    void closingDuringARoutingAsksFirst();
};

void TestLongWorkLan::stopScanEndsItAtOnce() {
    TestConsole console;
    QVERIFY(console.start());
    ScanPage page(console.context());
    page.refresh();
    QSignalSpy finished(&page, &ScanPage::scanFinished);
    page.findChild<QLineEdit*>("scanTimeEdit")->setText("60");
    const lan::LogMark before = lan::logMark();
    QTest::mouseClick(button(&page, "startScanButton"), Qt::LeftButton);
    QVERIFY(page.scanRunning());
    QCOMPARE(button(&page, "startScanButton")->text(), QString("Stop Scan"));
    QVERIFY(button(&page, "startScanButton")->isEnabled());
    QVERIFY(!button(&page, "updateButton")->isEnabled());
    QVERIFY(scanIsUnderWay(before));
    // The boxes of the first pass are listed before the scan is stopped.
    QTRY_VERIFY_WITH_TIMEOUT(txListOf(&page)->rowCount() > 0, 10000);

    QElapsedTimer stopping;
    stopping.start();
    QTest::mouseClick(button(&page, "startScanButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    qInfo("the scan ended %lld ms after Stop Scan", stopping.elapsed());
    QVERIFY(!console.worker().busy());
    const lan::LogMark stopped = markLog("stop-mark-1");

    // The page is back, with what was found so far.
    QCOMPARE(button(&page, "startScanButton")->text(), QString("Start Scan"));
    QVERIFY(button(&page, "startScanButton")->isEnabled());
    QVERIFY(button(&page, "updateButton")->isEnabled());
    QVERIFY(txListOf(&page)->rowCount() > 0);

    // A scan pass lasts a second: two seconds later, a scan still running would have sent more.
    // This wait is what is tested; a slow machine cannot make it fail a scan that stopped.
    QTest::qWait(2500);
    const lan::LogMark later = markLog("stop-mark-2");
    QVERIFY(stopped > 0 && later > stopped);
    QCOMPARE(countCode(stopped, later, kDiscoverCode), size_t(0));
}

void TestLongWorkLan::closingTheWindowDuringALongScanEndsIt() {
    TestConsole console;
    QVERIFY(console.start());
    MainWindow window(console.context());
    window.show();
    ScanPage* page = window.scanPage();
    page->findChild<QLineEdit*>("scanTimeEdit")->setText("60");
    const lan::LogMark before = lan::logMark();
    QTest::mouseClick(button(page, "startScanButton"), Qt::LeftButton);
    QVERIFY(scanIsUnderWay(before));

    QElapsedTimer closing;
    closing.start();
    window.close();
    QVERIFY(!window.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!console.worker().busy(), 10000);
    qInfo("the work ended %lld ms after the window closed", closing.elapsed());
    const lan::LogMark closed = markLog("close-mark-1");
    // As after Stop Scan: no further pass within two seconds, whatever the machine's load.
    QTest::qWait(2500);
    const lan::LogMark later = markLog("close-mark-2");
    QVERIFY(closed > 0 && later > closed);
    QCOMPARE(countCode(closed, later, kDiscoverCode), size_t(0));
}

void TestLongWorkLan::updateShowsProgressAndStopsWhenCancelled() {
    HeldGroupCommands held;
    FakeBoxes& holding = held.holding;
    TestConsole& console = held.console;
    QVERIFY(console.start());
    ScanPage page(console.context());
    page.refresh();
    QCOMPARE(scanAndWait(page, 2, 30000), (ListedBoxes{2, kRxBoxes}));
    everyRxToGroup(page, 77);

    // A timer of the window's thread.
    int ticks = 0;
    QTimer clock;
    clock.setInterval(10);
    connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start();

    const QProgressBar* progress = page.findChild<QProgressBar*>("scanProgress");
    QSignalSpy updated(&page, &ScanPage::updateFinished);
    const lan::LogMark before = lan::logMark();
    QTest::mouseClick(button(&page, "updateButton"), Qt::LeftButton);
    QVERIFY(page.updateRunning());
    QCOMPARE(button(&page, "updateButton")->text(), QString("Cancel"));
    QVERIFY(!button(&page, "startScanButton")->isEnabled());
    // No mode can replace the rows being applied.
    QVERIFY(!page.findChild<QWidget*>("modeCombo")->isEnabled());

    // Boxes are served side by side: once the first 20 are done, a full window of commands is
    // under way at once. Meanwhile the window runs: its timer ticks and the bar shows the
    // commands done.
    QTRY_COMPARE_WITH_TIMEOUT(holding.held(), kUpdateWidth, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(progress->value(), kPassed, 10000);
    QCOMPARE(progress->maximum(), kRxBoxes);
    const int ticksWhileHeld = ticks;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= ticksWhileHeld + 5, 10000);

    // Cancel while they are under way: they are the last ones sent.
    ModalScript script({[](QWidget* dialog) { dialog->close(); }});
    QTest::mouseClick(button(&page, "updateButton"), Qt::LeftButton);
    holding.release();
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 30000);
    const auto result = updated.at(0).at(0).value<UpdateResult>();
    constexpr int kSent = kPassed + kUpdateWidth;
    QVERIFY(result.cancelled);
    QCOMPARE(int(result.sent.size()), kSent);
    QCOMPARE(int(result.skipped.size()), kRxBoxes - kSent);
    QVERIFY(result.failed.empty());
    QTRY_COMPARE_WITH_TIMEOUT(script.seen().size(), 1, 10000);
    QVERIFY2(script.seen()[0].contains("Not sent (the Update was cancelled):"),
             qPrintable(script.seen()[0]));
    QCOMPARE(button(&page, "updateButton")->text(), QString("Update"));
    QVERIFY(button(&page, "startScanButton")->isEnabled());
    QVERIFY(page.findChild<QWidget*>("modeCombo")->isEnabled());

    // The boxes received exactly the commands the Update reports as sent.
    const lan::LogMark after = markLog("update-mark");
    QVERIFY(after > before);
    QCOMPARE(countCode(before, after, kSetGroupIdByMac), size_t(kSent));
}

void TestLongWorkLan::closingDuringAnUpdateAsksFirst() {
    HeldGroupCommands held;
    FakeBoxes& holding = held.holding;
    QVERIFY(held.console.start());
    MainWindow window(held.console.context());
    window.show();
    ScanPage& page = *window.scanPage();
    QCOMPARE(scanAndWait(page, 2, 30000), (ListedBoxes{2, kRxBoxes}));
    everyRxToGroup(page, 78);
    QSignalSpy updated(&page, &ScanPage::updateFinished);
    const lan::LogMark before = lan::logMark();
    QTest::mouseClick(button(&page, "updateButton"), Qt::LeftButton);
    QVERIFY(page.updateRunning());
    QTRY_COMPARE_WITH_TIMEOUT(holding.held(), kUpdateWidth, 30000);

    closeMidWay(
        window, held.console.log(), holding, [&] { return page.updateRunning(); },
        "Not sent (the Update was cancelled):");
    if (QTest::currentTestFailed()) return;
    QCOMPARE(updated.count(), 1);
    const auto result = updated.at(0).at(0).value<UpdateResult>();
    constexpr int kSent = kPassed + kUpdateWidth;
    QVERIFY(result.cancelled);
    QCOMPARE(int(result.sent.size()), kSent);
    QCOMPARE(int(result.skipped.size()), kRxBoxes - kSent);
    const lan::LogMark after = markLog("close-update-mark");
    QVERIFY(after > before);
    QCOMPARE(countCode(before, after, kSetGroupIdByMac), size_t(kSent));
}

void TestLongWorkLan::closingDuringARoutingAsksFirst() {
    HeldGroupCommands held(kSetGroupId);
    FakeBoxes& holding = held.holding;
    QVERIFY(held.console.start());
    held.console.enableBoxOperations();
    MainWindow window(held.console.context());
    window.show();
    QCOMPARE(scanAndWait(*window.scanPage(), 2, 30000), (ListedBoxes{2, kRxBoxes}));
    window.showPage(2);
    RoutingPage& page = *window.routingPage();
    auto* matrix = page.findChild<QTableView*>("routingMatrix");
    auto* model = qobject_cast<RoutingMatrixModel*>(matrix->model());
    QCOMPARE(model->rowCount(), kRxBoxes);
    // Every Rx to the Tx fewest of them show: the one with more Rx to route.
    auto routedTo = [&](int column) {
        int routes = 0;
        for (int row = 0; row < model->rowCount(); ++row)
            routes += model->mark(row, column) == RoutingMatrixModel::Mark::None ? 1 : 0;
        return routes;
    };
    const int column = routedTo(0) >= routedTo(1) ? 0 : 1;
    const int routes = routedTo(column);
    constexpr int kSent = kPassed + BoxTasks::kWidth;
    QVERIFY2(routes > kSent, qPrintable(QString::number(routes)));
    QSignalSpy finished(&page, &RoutingPage::routingFinished);
    const lan::LogMark before = lan::logMark();
    matrix->selectAll();
    page.routeSelectedTo(column);
    QVERIFY(page.routesRunning() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(holding.held(), int(BoxTasks::kWidth), 30000);

    closeMidWay(
        window, held.console.log(), holding, [&] { return page.routesRunning() > 0; },
        QString("Not sent (the routing was stopped): %1 Rx.").arg(routes - kSent));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(finished.count(), 1);
    const lan::LogMark after = markLog("close-routing-mark");
    QVERIFY(after > before);
    QCOMPARE(countCode(before, after, kSetGroupId), size_t(kSent));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestLongWorkLan)
#include "test_long_work_lan.moc"
