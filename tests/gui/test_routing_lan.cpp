/*
 * Clicks routes in the matrix and follows each one through to the commands in the emulator's log,
 * the page's message, the matrix marks, the registry and the scan page's list. One console and
 * both pages are set up once and shared, so the cases depend on their order: each starts from the
 * groups the one before left. Lobby, for instance, has to be back on group 5 after the first case
 * for the second to undo to 5. Every routing runs in the background, so a case waits for its end
 * before it reads any result.
 */
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <memory>

#include "device/device_client.h"
#include "gui/box_changes.h"
#include "gui/box_tasks.h"
#include "gui/device_list.h"
#include "gui/routing_matrix_model.h"
#include "gui/routing_page.h"
#include "gui/scan_page.h"
#include "modes/device_text.h"
#include "net/registry.h"
#include "page_suites.h"
#include "support/lan_support.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

constexpr int kDiscoveryCode = 254;

// The requests other than discovery that the boxes received since the mark, as
// "<code> <address sent to> <payload in hex>", in no fixed order across boxes.
QStringList commandsSince(lan::LogMark since) {
    // Only what came after the mark is read, so commands of earlier cases do not count.
    QStringList seen;
    for (const lan::Request& r : lan::requests(since)) {
        if (r.code < 0) {
            // A packet with no code is listed rather than skipped, so an unexpected one makes the
            // comparison fail.
            seen << "short packet";
            continue;
        }
        if (r.code == kDiscoveryCode) continue;
        // Address and payload are filled in by one call, so neither is searched for place markers
        // again.
        seen << QString("%1 %2 %3")
                    .arg(r.code)
                    .arg(QString::fromStdString(r.toAddress()),
                         QString::fromStdString(lan::hex(r.payload)));
    }
    // Sorted as text, not by number: a line starting with "19" comes before one starting with "5".
    // Expected lists have to be written in that order.
    seen.sort();
    return seen;
}

// The direct-form group id command to the Rx at address.
QString groupCommand(const char* address, int group) {
    return QString("5 %1 %2").arg(address).arg(group, 4, 16, QChar('0'));
}

}  // namespace

// The Routing page inside the virtual LAN, against the boxes of routing_boxes.conf, beside the
// Device Scan Page: what reaches the boxes is read back from the emulator's log.
class TestRoutingLan : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the cases and cleanupTestCase once after them. The other slots
    // run in the order declared here, which the shared boxes rely on.
    void initTestCase();
    void cleanupTestCase();
    void clickSendsOneCommandAndUndoPutsItBack();
    void selectedRowsRouteTogetherAndEditsStay();
    void silentRxStaysAsItWas();
    void lostAcknowledgementIsReadBack();

private:
    int sectionOf(Qt::Orientation orientation, const QString& name) const;
    int rowOf(const QString& name) const { return sectionOf(Qt::Vertical, name); }
    int columnOf(const QString& name) const { return sectionOf(Qt::Horizontal, name); }
    // Runs action and waits for the routing it starts to end.
    bool routed(const std::function<void()>& action);
    void clickCell(int row, int column);
    void clickHeader(QHeaderView* header, int section, Qt::KeyboardModifiers modifiers = {});
    QString message() const { return m_page->findChild<QLabel*>("routingMessageLabel")->text(); }
    // The Rx's "TX Connected" value on the Device Scan Page.
    QString scanPageGroup(const char* mac) const;
    // The group id of the Rx in the registry.
    int registryGroup(const QString& name);

    // Declared before the pages that use its context, so it is also destroyed after them.
    TestConsole m_console;
    std::unique_ptr<ScanPage> m_scanPage;
    std::unique_ptr<RoutingPage> m_page;
    // The view belongs to the page and is only borrowed here, like the model; neither pointer may
    // be used after the page is reset.
    QTableView* m_view = nullptr;
    RoutingMatrixModel* m_model = nullptr;
};

void TestRoutingLan::initTestCase() {
    QVERIFY(m_console.start());
    m_console.enableBoxOperations();
    ConsoleContext& context = m_console.context();

    m_scanPage = showScanPage(m_console);
    m_page = std::make_unique<RoutingPage>(context);
    QCOMPARE(scanAndWait(*m_scanPage), (ListedBoxes{2, 3}));
    // Entered by hand after the scan, with group 5 and no answering box behind it. It makes the
    // fourth matrix row beside the three Rx the scan found.
    addBox(m_console.registry(), {0, "Deaf", 5, 3, 0xF0, 13, {10, 77, 1}});
    m_scanPage->refresh();
    m_page->show();
    m_page->refresh();
    // Ctrl+Z belongs to the page that has the focus.
    m_page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
    m_view = m_page->findChild<QTableView*>("routingMatrix");
    m_model = qobject_cast<RoutingMatrixModel*>(m_view->model());
    QCOMPARE(m_model->columnCount(), 2);
    QCOMPARE(m_model->rowCount(), 4);
}

void TestRoutingLan::cleanupTestCase() {
    m_page.reset();
    m_scanPage.reset();
}

int TestRoutingLan::sectionOf(Qt::Orientation orientation, const QString& name) const {
    const bool columns = orientation == Qt::Horizontal;
    // A Tx header is the name, a line break, the group; an Rx header the name, " · ", the group.
    const QString start = name + (columns ? "\n" : " ");
    for (int section = 0; section < (columns ? m_model->columnCount() : m_model->rowCount());
         ++section) {
        if (m_model->headerData(section, orientation, Qt::DisplayRole)
                .toString()
                .startsWith(start)) {
            return section;
        }
    }
    // No header matches. The callers pass the result on unchecked, so a wrong name shows up as a
    // failed click or comparison.
    return -1;
}

bool TestRoutingLan::routed(const std::function<void()>& action) {
    // Connected before the action runs, so a routing that ends at once is still counted.
    QSignalSpy finished(m_page.get(), &RoutingPage::routingFinished);
    action();
    // Keeps the event loop running for up to 30 seconds. The result is false if no routing ends in
    // that time, so an action that sends nothing must not go through here.
    return QTest::qWaitFor([&] { return finished.count() == 1; }, 30000);
}

void TestRoutingLan::clickCell(int row, int column) {
    // visualRect() is in the viewport's coordinates, so the click goes to the viewport and not to
    // the view, whose headers would shift it.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {},
                      m_view->visualRect(m_model->index(row, column)).center());
}

void TestRoutingLan::clickHeader(QHeaderView* header, int section,
                                 Qt::KeyboardModifiers modifiers) {
    // The viewport position takes scrolling into account. Half the section's size leads to its
    // middle, away from the edges where a drag would resize it.
    const int middle = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    const QPoint at = header->orientation() == Qt::Horizontal ? QPoint(middle, header->height() / 2)
                                                              : QPoint(header->width() / 2, middle);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
}

QString TestRoutingLan::scanPageGroup(const char* mac) const {
    const DeviceList* list = rxListOf(m_scanPage.get());
    const int row = rowOfMac(list, mac);
    // A missing row gives a readable text in the failed comparison instead of a null item.
    return row < 0 ? QString("no row") : list->item(row, COL_GROUP_ID)->text();
}

int TestRoutingLan::registryGroup(const QString& name) {
    // Works on a snapshot, so the registry can change meanwhile without disturbing the loop. Names
    // are compared in their displayed form, and -1 stands for a name not found.
    for (const DeviceInfo& rx : m_console.registry().snapshot(BoxKind::Rx)) {
        if (QString::fromStdString(deviceNameText(rx)) == name) return rx.groupId;
    }
    return -1;
}

void TestRoutingLan::clickSendsOneCommandAndUndoPutsItBack() {
    const int lobby = rowOf("Lobby");
    const int camera = columnOf("Camera");
    const int player = columnOf("Player");
    // Lobby starts on Player's group 5. The undo below has to lead back to this state.
    QCOMPARE(m_model->mark(lobby, player), RoutingMatrixModel::Mark::Route);

    lan::LogMark before = lan::logMark();
    QVERIFY(routed([&] { clickCell(lobby, camera); }));
    QCOMPARE(commandsSince(before), QStringList{groupCommand("10.77.1.10", 6)});
    QCOMPARE(message(), QString("Rx \"Lobby\" now shows Tx \"Camera\" (group 6)."));
    QCOMPARE(m_model->mark(lobby, camera), RoutingMatrixModel::Mark::Route);
    QCOMPARE(m_model->mark(lobby, player), RoutingMatrixModel::Mark::None);
    QCOMPARE(registryGroup("Lobby"), 6);
    QCOMPARE(scanPageGroup("024F0A4D010A"), QString("6"));

    // The route it has already: nothing is sent.
    before = lan::logMark();
    // Called without routed(): no routing starts, so there is no end to wait for, and the message
    // is there when the click returns.
    clickCell(lobby, camera);
    QCOMPARE(message(),
             QString("Rx \"Lobby\" already shows Tx \"Camera\" (group 6); nothing was sent."));
    QCOMPARE(commandsSince(before), QStringList{});

    before = lan::logMark();
    m_view->setFocus();
    QVERIFY(routed([&] { QTest::keyClick(m_view, Qt::Key_Z, Qt::ControlModifier); }));
    // Undo is an ordinary group command with the former group, 0005, and not a special request.
    QCOMPARE(commandsSince(before), QStringList{groupCommand("10.77.1.10", 5)});
    QCOMPARE(message(), QString("Undone: Rx \"Lobby\" is back on group 5."));
    QCOMPARE(m_model->mark(lobby, player), RoutingMatrixModel::Mark::Route);
    QCOMPARE(scanPageGroup("024F0A4D010A"), QString("5"));
    // The only route made has been undone, so nothing is left to undo.
    QVERIFY(!m_page->findChild<QPushButton*>("undoRouteButton")->isEnabled());
}

void TestRoutingLan::selectedRowsRouteTogetherAndEditsStay() {
    // An edit on the scan page not sent yet stays there while the box changes under it.
    DeviceList* rxList = rxListOf(m_scanPage.get());
    const int barRow = rowOfMac(rxList, "024F0A4D010B");
    // Typed into the list only. The box gets group 6 below, and the cell must still read "7" while
    // the registry reads 6.
    rxList->item(barRow, COL_GROUP_ID)->setText("7");

    clickHeader(m_view->verticalHeader(), rowOf("Lobby"));
    // The plain click before selects Lobby alone; Ctrl adds Bar to it. Without the modifier the
    // selection would move to Bar.
    clickHeader(m_view->verticalHeader(), rowOf("Bar"), Qt::ControlModifier);
    lan::LogMark before = lan::logMark();
    // With rows selected, a click on a Tx header routes all of them: one action, but one command
    // for each Rx.
    QVERIFY(routed([&] { clickHeader(m_view->horizontalHeader(), columnOf("Camera")); }));
    QCOMPARE(commandsSince(before),
             (QStringList{groupCommand("10.77.1.10", 6), groupCommand("10.77.1.11", 6)}));
    QCOMPARE(message(), QString("2 Rx now show Tx \"Camera\" (group 6)."));
    QCOMPARE(registryGroup("Bar"), 6);
    QCOMPARE(scanPageGroup("024F0A4D010A"), QString("6"));
    QCOMPARE(scanPageGroup("024F0A4D010B"), QString("7"));

    before = lan::logMark();
    QVERIFY(routed([&] {
        // One undo takes back the whole action, so both Rx return to group 5.
        QTest::mouseClick(m_page->findChild<QPushButton*>("undoRouteButton"), Qt::LeftButton);
    }));
    QCOMPARE(commandsSince(before),
             (QStringList{groupCommand("10.77.1.10", 5), groupCommand("10.77.1.11", 5)}));
    QCOMPARE(registryGroup("Lobby"), 5);
    QCOMPARE(registryGroup("Bar"), 5);
    // The view is shared, and the cases after this one click single cells that must not meet a
    // leftover selection.
    m_view->clearSelection();
}

void TestRoutingLan::silentRxStaysAsItWas() {
    const int deaf = rowOf("Deaf");
    const int camera = columnOf("Camera");
    QVERIFY(routed([&] { clickCell(deaf, camera); }));
    QCOMPARE(message(), QString("Not routed, left as they are:\n"
                                "Rx \"Deaf\" (MAC 001EC04A00F0): unknown (no answer to the "
                                "read either)"));
    // Without an acknowledgement or an answer to the read, the new group is not assumed: registry
    // and matrix keep group 5, Player's.
    QCOMPARE(registryGroup("Deaf"), 5);
    QCOMPARE(m_model->mark(deaf, camera), RoutingMatrixModel::Mark::None);
    QCOMPARE(m_model->mark(deaf, columnOf("Player")), RoutingMatrixModel::Mark::Route);
}

// A box that takes the route but whose acknowledgement never comes is read back, and counted as
// routed.
void TestRoutingLan::lostAcknowledgementIsReadBack() {
    const int muted = rowOf("Muted");
    const int camera = columnOf("Camera");
    const lan::LogMark before = lan::logMark();
    QVERIFY(routed([&] { clickCell(muted, camera); }));
    // The unanswered command went out again, then its group id was read once.
    QStringList seen = commandsSince(before);
    // How often the command is repeated is not tested, so equal lines are merged. What remains is
    // the read, code 19, and the group command.
    seen.removeDuplicates();
    QCOMPARE(seen, (QStringList{"19 10.77.1.12 00", groupCommand("10.77.1.12", 6)}));
    QCOMPARE(message(), QString("Rx \"Muted\" now shows Tx \"Camera\" (group 6).\n"
                                "Applied (acknowledgement lost; read back): 1 Rx."));
    // The value read back counts as proof, so the registry and the mark change as after an
    // acknowledged command.
    QCOMPARE(registryGroup("Muted"), 6);
    QCOMPARE(m_model->mark(muted, camera), RoutingMatrixModel::Mark::Route);
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestRoutingLan)
#include "test_routing_lan.moc"
