/*
 * Drives the scan page through its widgets, with a TestConsole whose scan is a function supplied
 * by the test. Each test builds its own console and page, so no registry or worker state passes
 * from one to the next. Tests without a scan fill the registry and call refresh(). In the others a
 * click on Start Scan has the worker run the scripted function on another thread, while the test
 * waits in the event loop and steers it through atomics or Stop Scan. The checks cover columns,
 * names, flags, sorting and filtering, and the page's state before, during and after a scan.
 */
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "page_suites.h"
#include "gui/console_worker.h"
#include "gui/device_list.h"
#include "gui/list_marks.h"
#include "gui/scan_page.h"
#include "gui/scan_time.h"
#include "net/registry.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

QString groupTitle(const QWidget* page, const char* group) {
    return page->findChild<QGroupBox*>(group)->title();
}

QPushButton* startScanButton(const QWidget* page) {
    return page->findChild<QPushButton*>("startScanButton");
}

// The four buttons that a scan disables: Start Scan, Update, tx_setup, rx_setup.
QList<bool> scanButtonsEnabled(const QWidget* page) {
    QList<bool> enabled;
    for (const char* name : {"startScanButton", "updateButton", "txSetupButton", "rxSetupButton"}) {
        enabled << page->findChild<QPushButton*>(name)->isEnabled();
    }
    return enabled;
}

// The values stand in the order in which scanButtonsEnabled() looks the buttons up.
const QList<bool> kAllEnabled{true, true, true, true};
// During a scan its own button stays: it reads "Stop Scan" and stops the scan.
const QList<bool> kScanning{true, false, false, false};

// A scan that lasts until done holds, within a bound far beyond any test's wait.
void scanUntil(const std::function<bool()>& done) {
    // At most 1200 sleeps of 50 ms, about 60 seconds, while the longest single wait in these tests
    // is 30. The bound lets the worker's thread come to an end even if the condition never holds.
    for (int i = 0; i < 1200 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A scan that lasts until the console is interrupted (Stop Scan, the worker's end).
void scanUntilStopped(TestConsole& console) {
    // The flag is polled, so a stop takes effect within about 50 ms. Tests that use this must stop
    // the scan or let the console go.
    scanUntil([&console] { return console.console().transport().interrupted(); });
}

// The boxes a scripted scan "finds", in arrival order.
const std::vector<TestBox> kArrivals = {
    {1, "Stage Left", 5, 1, 0x11, 21},   {0, "Bar Screen", 5, 2, 0x21, 31},
    {1, "Lobby Camera", 1, 2, 0x12, 22}, {0, "Foyer Wall", 1, 1, 0x22, 32},
    {1, "Media Player", 3, 3, 0x13, 23},
};

}  // namespace

// QTest runs the private slots in the order of their declaration. A slot ending in _data is not a
// test itself: it supplies the rows with which the slot of the same name is run.
class TestScanPage : public QObject {
    Q_OBJECT
private slots:
    void newPageShowsDefaults();
    void listsHaveTheirColumns_data();
    void listsHaveTheirColumns();
    void refreshShowsTheRegistry();
    void namesShowWithinTheirField_data();
    void namesShowWithinTheirField();
    void scanFillsListsAndRestoresButtons_data();
    void scanFillsListsAndRestoresButtons();
    void hugeScanTimeIsClampedAndStops();
    void closingThePageDuringAScanLeavesTheWorkerSound();
    void refreshDuringAScanShowsEachBoxOnce();
    void listsFlagWhatNeedsAttention();
    void boxesSharingAMacAreFlagged();
    void headerSortsAndFilterHides();
};

namespace {

// A registry with the problems an installer must see at a glance.
void addTroubledBoxes(DeviceRegistry& registry) {
    // Stage and Podium share group 5, and the name Stage comes back on an Rx below. Lectern is a
    // Tx alone on its group, so it must get no flag.
    addBox(registry, {1, "Stage", 5, 1, 0x01, 1});
    addBox(registry, {1, "Podium", 5, 2, 0x02, 2});
    addBox(registry, {1, "Lectern", 10, 3, 0x03, 3});
    // Group 10 has a Tx, so this Rx is flagged for its name only. The next two are on groups 7 and
    // 9, where there is none.
    addBox(registry, {0, "Stage", 10, 1, 0x11, 11});
    addBox(registry, {0, "Patio", 7, 2, 0x12, 12});
    addBox(registry, {0, "", 9, 3, 0x13, 13});
}

}  // namespace

void TestScanPage::listsFlagWhatNeedsAttention() {
    // The scan function is empty because this test never starts a scan.
    TestConsole fake([](int, int) {});
    addTroubledBoxes(fake.registry());
    ScanPage page(fake.context());
    page.refresh();
    DeviceList* tx = txListOf(&page);
    DeviceList* rx = rxListOf(&page);
    // A box can have several flags at once, joined by "; ". The first Stage has both its name and
    // its group against it.
    QCOMPARE(columnTexts(tx, COL_FLAGS),
             (QStringList{"name used by another box; group 5 shared by 2 Tx",
                          "group 5 shared by 2 Tx", ""}));
    QCOMPARE(columnTexts(rx, COL_FLAGS),
             (QStringList{"name used by another box", "no Tx on group 7",
                          "blank name; no Tx on group 9"}));
    // The cell shows the group id followed by the names of the Tx on that group. The edits below
    // write the bare number.
    QCOMPARE(rx->shownText(0, COL_GROUP_ID), QString("10 · Lectern"));
    QCOMPARE(columnTexts(rx, COL_IP),
             (QStringList{"192.168.50.11", "192.168.50.12", "192.168.50.13"}));
    QCOMPARE(columnTexts(rx, COL_ONLINE), (QStringList{"online", "online", "online"}));

    // An edit is marked until it is sent, and the flags follow it.
    QVERIFY(!isPendingCell(rx, 1, COL_GROUP_ID));
    // Patio moves from group 7, which has no Tx, to group 5, which has two. That clears its flag
    // and lists both names.
    rx->item(1, COL_GROUP_ID)->setText("5");
    QTRY_VERIFY(isPendingCell(rx, 1, COL_GROUP_ID));
    // No further wait here: the flags must be in place as soon as the pending mark is seen.
    QCOMPARE(rx->item(1, COL_FLAGS)->text(), QString());
    QCOMPARE(rx->shownText(1, COL_GROUP_ID), QString("5 · Stage, Podium"));
    // Typing the registry's own value again takes the mark away: pending means different from the
    // registry, not touched by the user.
    rx->item(1, COL_GROUP_ID)->setText("7");
    QTRY_VERIFY(!isPendingCell(rx, 1, COL_GROUP_ID));

    // A box the registry no longer holds is told apart.
    fake.registry().clear();
    addBox(fake.registry(), {1, "Stage", 5, 1, 0x01, 1});
    // The edit makes the page compare its rows with the registry again.
    tx->item(1, COL_NAME)->setText("Podium 2");
    QTRY_VERIFY(tx->item(1, COL_FLAGS)->text().contains("not found by the last scan"));
    // The new name differs from the old one, yet it is not pending, as there is no box left in the
    // registry to compare it with.
    QVERIFY(!isPendingCell(tx, 1, COL_NAME));
}

// Two boxes from the factory with one MAC: each row shows its own address and names the other,
// also once the list is sorted the other way, and the page says what an Update will not do.
void TestScanPage::boxesSharingAMacAreFlagged() {
    TestConsole fake([](int, int) {});
    // addBox() puts the device type into the MAC as well: the Tx here gets 001EC04A0101, the two
    // Rx both 001EC04A0021.
    addBox(fake.registry(), {1, "Cam", 1, 1, 0x01, 1});
    addBox(fake.registry(), {0, "Twin A", 1, 1, 0x21, 21});
    addBox(fake.registry(), {0, "Twin B", 1, 2, 0x21, 22});
    ScanPage page(fake.context());
    page.refresh();
    DeviceList* rx = rxListOf(&page);
    const QStringList expected{"Twin A 192.168.50.21 MAC shared with 192.168.50.22",
                               "Twin B 192.168.50.22 MAC shared with 192.168.50.21"};
    // Name, address and flags are joined per row, so a flag that lands on the wrong row after a
    // sort shows up as a mismatch.
    auto rows = [rx] {
        QStringList shown;
        for (int row = 0; row < rx->rowCount(); ++row) {
            shown << rx->item(row, COL_NAME)->text() + " " + rx->item(row, COL_IP)->text() + " " +
                         rx->item(row, COL_FLAGS)->text();
        }
        return shown;
    };
    QCOMPARE(rows(), expected);
    // Twin B now comes first. The MAC cannot tell the two rows apart and the row number no longer
    // follows the registry, so marking must identify a row in another way.
    rx->sortItems(COL_NAME, Qt::DescendingOrder);
    // An edit has the marks made again over the sorted rows.
    txListOf(&page)->item(0, COL_NAME)->setText("Cam 2");
    QTRY_VERIFY(isPendingCell(txListOf(&page), 0, COL_NAME));
    QCOMPARE(rows(), (QStringList{expected[1], expected[0]}));
    // Cam has a MAC of its own, so the fault of the two Rx must not reach the Tx list.
    QCOMPARE(columnTexts(txListOf(&page), COL_FLAGS), QStringList{""});
    const auto* notice = page.findChild<QLabel*>("scanNoticeLabel");
    // isHidden() and not isVisible(): the page is never shown in this test, so isVisible() would
    // be false for every label on it.
    QVERIFY(!notice->isHidden());
    QCOMPARE(notice->text(), QString("MAC 001EC04A0021 is used by 2 boxes (192.168.50.21, "
                                     "192.168.50.22): \"Update\" sends nothing by this MAC"));

    fake.registry().clear();
    // With the doubled MAC gone from the registry, a refresh must take the notice away too.
    page.refresh();
    QVERIFY(notice->isHidden());
}

void TestScanPage::headerSortsAndFilterHides() {
    TestConsole fake([](int, int) {});
    addTroubledBoxes(fake.registry());
    ScanPage page(fake.context());
    // The page is given a size and shown so that the header is laid out before a click position is
    // taken from it.
    page.resize(1200, 700);
    page.show();
    page.refresh();
    DeviceList* tx = txListOf(&page);
    QHeaderView* header = tx->horizontalHeader();
    // A point 5 pixels inside the group column's section, in the coordinates of the header's
    // viewport, which receives the clicks.
    const QPoint groupHeader(header->sectionViewportPosition(COL_GROUP_ID) + 5, 5);
    // Numbers sort by value: 5 before 10.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, groupHeader);
    QCOMPARE(columnTexts(tx, COL_GROUP_ID), (QStringList{"5", "5", "10"}));
    // A second click on the same section turns the order round. Compared as text, "10" would have
    // come before "5" in the ascending list above.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, groupHeader);
    QCOMPARE(columnTexts(tx, COL_GROUP_ID), (QStringList{"10", "5", "5"}));
    // The sort stays when the list is filled again.
    page.refresh();
    // Lectern is on group 10, so it leads only if the descending sort outlived the refresh. It was
    // added to the registry third.
    QCOMPARE(columnTexts(tx, COL_NAME).first(), QString("Lectern"));

    auto* filter = page.findChild<QLineEdit*>("filterEdit");
    // Mixed case on purpose: the filter must ignore case. One filter serves both lists, and each
    // has a box called Stage.
    QTest::keyClicks(filter, "stAGe");
    auto shown = [](const DeviceList* list) {
        QStringList names;
        for (int row = 0; row < list->rowCount(); ++row) {
            // The filter hides rows and does not remove them, so the row count stays the same and
            // isRowHidden() must be asked.
            if (!list->isRowHidden(row)) names << list->item(row, COL_NAME)->text();
        }
        return names;
    };
    QCOMPARE(shown(tx), QStringList{"Stage"});
    QCOMPARE(shown(rxListOf(&page)), QStringList{"Stage"});
    filter->clear();
    QTest::keyClicks(filter, "192.168.50.1");
    QCOMPARE(shown(rxListOf(&page)).size(), 3);
    QCOMPARE(shown(tx), QStringList{"Stage"});
    QTest::keyClicks(filter, "2");
    QCOMPARE(shown(rxListOf(&page)), QStringList{"Patio"});
}

void TestScanPage::newPageShowsDefaults() {
    TestConsole fake([](int, int) {});
    ScanPage page(fake.context());
    page.refresh();
    // A new page offers a scan time of 3 seconds.
    QCOMPARE(page.findChild<QLineEdit*>("scanTimeEdit")->text(), QString("3"));
    QCOMPARE(groupTitle(&page, "txGroup"), QString("Tx Device: 0"));
    QCOMPARE(groupTitle(&page, "rxGroup"), QString("Rx Device: 0"));
    QCOMPARE(txListOf(&page)->rowCount(), 0);
    QCOMPARE(rxListOf(&page)->rowCount(), 0);
    QCOMPARE(scanButtonsEnabled(&page), kAllEnabled);
    QCOMPARE(page.findChild<QPushButton*>("updateButton")->text(), QString("Update"));
    QVERIFY(page.findChild<QComboBox*>("modeCombo") != nullptr);
}

void TestScanPage::listsHaveTheirColumns_data() {
    QTest::addColumn<bool>("tx");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QList<bool>>("hidden");
    // These seven columns follow the first four in both lists. The seven false values below stand
    // for them, so a column added here needs one more there.
    const QStringList status{"IP", "Online", "Link", "HDCP", "Video", "Firmware", "Flags"};
    const QList<bool> shown(7, false);
    // The Tx list has two columns headed "TX ID". Column 0 holds the device id and is hidden;
    // column 2 holds the group id and is the one the user sees.
    QTest::newRow("Tx") << true << QStringList{"TX ID", "Name", "TX ID", "Mac"} + status
                        << QList<bool>{true, false, false, false} + shown;
    QTest::newRow("Rx") << false << QStringList{"RX ID", "Name", "TX Connected", "Mac"} + status
                        << QList<bool>{false, false, false, false} + shown;
}

void TestScanPage::listsHaveTheirColumns() {
    QFETCH(bool, tx);
    QFETCH(QStringList, headers);
    QFETCH(QList<bool>, hidden);
    TestConsole fake([](int, int) {});
    // One box for each list, so that row 0 exists when its height is checked below.
    addBox(fake.registry(), {1, "Tx", 1, 1, 1, 1});
    addBox(fake.registry(), {0, "Rx", 1, 1, 2, 2});
    ScanPage page(fake.context());
    page.refresh();
    DeviceList* list = tx ? txListOf(&page) : rxListOf(&page);
    QStringList shownHeaders;
    QList<bool> shownHidden;
    for (int column = 0; column < list->columnCount(); ++column) {
        shownHeaders << list->horizontalHeaderItem(column)->text();
        shownHidden << list->isColumnHidden(column);
    }
    QCOMPARE(shownHeaders, headers);
    QCOMPARE(shownHidden, hidden);
    // The operator may widen and sort columns.
    QVERIFY(list->horizontalHeader()->isEnabled());
    QVERIFY(list->horizontalHeader()->sectionsClickable());
    QCOMPARE(list->horizontalHeader()->sectionResizeMode(COL_NAME), QHeaderView::Interactive);
    QCOMPARE(list->rowHeight(0), 33);
    QVERIFY(list->showGrid());
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
}

void TestScanPage::refreshShowsTheRegistry() {
    TestConsole fake([](int, int) {});
    // After the type and name come the group id, the device id and the last bytes of MAC and IP:
    // group 7 shows in column 2 and device id 4 in column 0.
    addBox(fake.registry(), {1, "Lobby Camera", 7, 4, 0xA1, 10});
    addBox(fake.registry(), {0, "Bar Screen", 7, 9, 0xB2, 20});
    addBox(fake.registry(), {0, "Foyer Wall", 2, 3, 0xB3, 21});
    ScanPage page(fake.context());
    page.refresh();
    QCOMPARE(columnTexts(txListOf(&page), 0), QStringList{"4"});
    QCOMPARE(columnTexts(txListOf(&page), 1), QStringList{"Lobby Camera"});
    QCOMPARE(columnTexts(txListOf(&page), 2), QStringList{"7"});
    QCOMPARE(columnTexts(txListOf(&page), 3), QStringList{"001EC04A01A1"});
    QCOMPARE(columnTexts(rxListOf(&page), 1), (QStringList{"Bar Screen", "Foyer Wall"}));
    // Device id 9 stays ahead of 3: refresh() shows the registry in the order it has and does not
    // sort it.
    QCOMPARE(columnTexts(rxListOf(&page), 0), (QStringList{"9", "3"}));
    QCOMPARE(groupTitle(&page, "txGroup"), QString("Tx Device: 1"));
    QCOMPARE(groupTitle(&page, "rxGroup"), QString("Rx Device: 2"));
}

void TestScanPage::namesShowWithinTheirField_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    // The name fills the field to its last byte, so only the field's length can end it.
    QTest::newRow("32 bytes, no terminator") << QByteArray(32, 'N') << QString(32, QChar('N'));
    // Neither byte can occur in UTF-8, so each becomes one replacement character and the rest of
    // the name stays readable.
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfeLobby") << QString("\uFFFD\uFFFDLobby");
    // 31 letters and a two-byte character make 33 bytes. The field keeps 32, so only the first
    // byte of the last character is left, and it shows as one replacement character.
    QTest::newRow("character cut by the field")
        << QByteArray(31, 'a') + QByteArray("\xc3\xa9") << QString(31, QChar('a')) + "\uFFFD";
    QTest::newRow("UTF-8 name") << QByteArray("Salle \xc3\xa0 manger")
                                << QString::fromUtf8("Salle \xc3\xa0 manger");
}

void TestScanPage::namesShowWithinTheirField() {
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    // The record's address follows the name field directly, with no zero byte between.
    TestConsole fake([](int, int) {});
    addBox(fake.registry(), {1, name, 1, 1, 1, 0xEE});
    ScanPage page(fake.context());
    page.refresh();
    QCOMPARE(columnTexts(txListOf(&page), 1), QStringList{shown});
}

void TestScanPage::scanFillsListsAndRestoresButtons_data() {
    QTest::addColumn<QString>("scanTime");
    QTest::newRow("zero counts as one second") << "0";
    QTest::newRow("empty counts as one second") << "";
}

void TestScanPage::scanFillsListsAndRestoresButtons() {
    QFETCH(QString, scanTime);
    // Written on the worker's thread and read by the test, hence atomic. They are declared before
    // the console so that they outlive it, as a scan may still be running when a failed check
    // leaves the function.
    std::atomic<int> kindSeen{-1}, msSeen{-1};
    std::atomic<bool> passesOver{false};
    // The function refers to the console being built here. That works because it runs only once a
    // scan is started, after construction.
    TestConsole fake([&](int kind, int ms) {
        kindSeen = kind;
        msSeen = ms;
        // Arrivals first, then quiet until the passes are over, as a scan is; the test says when
        // the passes are over, once it has seen the scan under way.
        for (const TestBox& box : kArrivals) addBox(fake.registry(), box);
        // The interrupt is watched as well, so that a test that fails before it sets passesOver
        // does not hold the worker for the whole bound.
        scanUntil([&] { return passesOver.load() || fake.console().transport().interrupted(); });
        // Sorting comes after the wait: until then the page must show the boxes in arrival order,
        // and only the final display shows them sorted.
        fake.registry().sort();
    });
    // This box is on the page before the scan. The empty list right after the click proves that
    // the start clears it.
    addBox(fake.registry(), {1, "Left over from before", 9, 9, 0x99, 99});
    ScanPage page(fake.context());
    page.refresh();
    page.findChild<QLineEdit*>("scanTimeEdit")->setText(scanTime);
    auto* progress = page.findChild<QProgressBar*>("scanProgress");

    // Everything the page shows during the scan, in order.
    QStringList changes;
    // Three kinds of event go into one list, because the checks at the end are about their order
    // relative to each other.
    connect(progress, &QProgressBar::valueChanged, this,
            [&](int value) { changes << QString("progress %1").arg(value); });
    connect(txListOf(&page)->model(), &QAbstractItemModel::rowsInserted, this,
            [&] { changes << "tx row"; });
    connect(&page, &ScanPage::scanFinished, this, [&] { changes << "final display"; });
    QSignalSpy finished(&page, &ScanPage::scanFinished);

    QTest::mouseClick(startScanButton(&page), Qt::LeftButton);
    QCOMPARE(scanButtonsEnabled(&page), kScanning);
    QCOMPARE(startScanButton(&page)->text(), QString("Stop Scan"));
    QCOMPARE(txListOf(&page)->rowCount(), 0);
    QCOMPARE(groupTitle(&page, "txGroup"), QString("Tx Device: 0"));
    // The scan-time edit stays usable during a scan.
    QVERIFY(page.findChild<QLineEdit*>("scanTimeEdit")->isEnabled());

    // After the first progress step the rows are there in arrival order.
    QTRY_COMPARE_WITH_TIMEOUT(txListOf(&page)->rowCount(), 3, 30000);
    // Tx sorted by group id would begin with Lobby Camera, so this order shows that the registry
    // has not been sorted yet.
    QCOMPARE(columnTexts(txListOf(&page), 1),
             (QStringList{"Stage Left", "Lobby Camera", "Media Player"}));
    QCOMPARE(groupTitle(&page, "txGroup"), QString("Tx Device: 3"));
    QCOMPARE(scanButtonsEnabled(&page), kScanning);
    QCOMPARE(progress->maximum(), 1);
    // The rows came while the scan was still under way: passesOver is not set yet, so the scan
    // cannot have finished.
    QCOMPARE(finished.count(), 0);

    passesOver = true;
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(kindSeen.load(), 2);
    // Both "0" and an empty edit must reach the scan as 1000 ms.
    QCOMPARE(msSeen.load(), 1000);
    QCOMPARE(scanButtonsEnabled(&page), kAllEnabled);
    QCOMPARE(startScanButton(&page)->text(), QString("Start Scan"));
    QVERIFY(!fake.worker().busy());
    // Registry order: Tx by group id, Rx by device id.
    QCOMPARE(columnTexts(txListOf(&page), 1),
             (QStringList{"Lobby Camera", "Media Player", "Stage Left"}));
    QCOMPARE(columnTexts(txListOf(&page), 2), (QStringList{"1", "3", "5"}));
    QCOMPARE(columnTexts(rxListOf(&page), 1), (QStringList{"Foyer Wall", "Bar Screen"}));
    QCOMPARE(columnTexts(rxListOf(&page), 0), (QStringList{"1", "2"}));
    QCOMPARE(groupTitle(&page, "txGroup"), QString("Tx Device: 3"));
    QCOMPARE(groupTitle(&page, "rxGroup"), QString("Rx Device: 2"));
    QCOMPARE(progress->value(), 0);

    // Nothing of the scan comes after its final display: a progress step would come within a
    // second. A slow machine can only make this wait see less, never fail a scan that ended.
    QTest::qWait(1200);
    // Progress is set back to 0 before scanFinished is emitted, so whoever receives that signal
    // finds the page already at rest.
    QCOMPARE(changes.last(), QString("final display"));
    // One step up to the maximum of 1 and one reset, and no second step even though the scan may
    // have lasted longer than its second.
    QCOMPARE(changes.filter("progress"), (QStringList{"progress 1", "progress 0"}));
    QVERIFY(!page.scanRunning());
}

void TestScanPage::hugeScanTimeIsClampedAndStops() {
    std::atomic<int> msSeen{-1};
    TestConsole fake([&](int, int ms) {
        // Stored before the wait, since the test reads it while the scan is still running.
        msSeen = ms;
        scanUntilStopped(fake);
    });
    ScanPage page(fake.context());
    page.refresh();
    QSignalSpy finished(&page, &ScanPage::scanFinished);
    // In milliseconds this would be 99,999,999,000, far beyond a 32-bit int, so the limit has to
    // be applied to the seconds before they are multiplied.
    page.findChild<QLineEdit*>("scanTimeEdit")->setText("99999999");
    QTest::mouseClick(startScanButton(&page), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(msSeen.load(), kMaxScanSeconds * 1000, 3000);
    // The bar counts seconds while the scan is given milliseconds, and both must come from the
    // limited value.
    QCOMPARE(page.findChild<QProgressBar*>("scanProgress")->maximum(), kMaxScanSeconds);
    QVERIFY(page.scanRunning());

    // "Stop Scan" ends it: the page is back as before the scan.
    QTest::mouseClick(startScanButton(&page), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QVERIFY(!page.scanRunning());
    // Checked right after the signal: by the time the page reports the end, the worker must be
    // free for another job.
    QVERIFY(!fake.worker().busy());
    QCOMPARE(startScanButton(&page)->text(), QString("Start Scan"));
    QCOMPARE(scanButtonsEnabled(&page), kAllEnabled);
    QCOMPARE(page.findChild<QProgressBar*>("scanProgress")->value(), 0);
}

void TestScanPage::closingThePageDuringAScanLeavesTheWorkerSound() {
    std::atomic<bool> scanStarted{false};
    TestConsole fake([&](int, int) {
        scanStarted = true;
        scanUntilStopped(fake);
    });
    // The spy watches the worker and not the page, because the page is destroyed before the scan
    // ends.
    QSignalSpy finished(&fake.worker(), &ConsoleWorker::scanFinished);
    {
        // The inner block ends the page's life in mid-scan, while the console and its worker live
        // on.
        ScanPage page(fake.context());
        page.refresh();
        QTest::mouseClick(startScanButton(&page), Qt::LeftButton);
        // Waiting for the scripted scan to begin makes sure that the page goes away during the
        // scan and not before it.
        QTRY_VERIFY_WITH_TIMEOUT(scanStarted.load(), 3000);
        QVERIFY(page.scanRunning());
        // Closing the page during the scan stops its progress display at once.
    }
    // Destroying the page does not stop the scan. The worker goes on until it is told to stop.
    QVERIFY(fake.worker().busy());
    // The scan's end, with the page gone, reaches nobody and leaves the worker ready.
    fake.worker().stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!fake.worker().busy());
}

void TestScanPage::refreshDuringAScanShowsEachBoxOnce() {
    std::atomic<bool> arrived{false};
    TestConsole fake([&](int, int) {
        // All boxes are in the registry before the flag is set, so a test that sees the flag can
        // count on all of them.
        for (const TestBox& box : kArrivals) addBox(fake.registry(), box);
        arrived = true;
        scanUntilStopped(fake);
    });
    ScanPage page(fake.context());
    page.refresh();
    QSignalSpy finished(&page, &ScanPage::scanFinished);
    QTest::mouseClick(startScanButton(&page), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(arrived.load(), 3000);
    // As coming back to the page does, before the progress display has shown the arrivals.
    page.refresh();
    // The refresh shows the three Tx at once, ahead of the first progress step.
    QCOMPARE(txListOf(&page)->rowCount(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(page.findChild<QProgressBar*>("scanProgress")->value(), 1, 5000);
    // That step handles the same arrivals again. It must notice that they are already listed, or
    // the count would be 6.
    QCOMPARE(txListOf(&page)->rowCount(), 3);
    QCOMPARE(rxListOf(&page)->rowCount(), 2);
    QCOMPARE(groupTitle(&page, "txGroup"), QString("Tx Device: 3"));
    // The scripted scan waits for a stop, so the button is clicked again and the end awaited
    // before the page goes.
    QTest::mouseClick(startScanButton(&page), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
}

}  // namespace orbel

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
ORBEL_PAGE_SUITE(orbel::TestScanPage)
#include "test_scan_page.moc"
