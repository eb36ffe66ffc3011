/*
 * Tests the main window as a whole: the tabs it holds, the page it opens on and what coming back
 * to the scan page does. Each test fills the registry of a TestConsole first, then builds a
 * MainWindow on its context and reads the result from the lists the pages show.
 */
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QTabWidget>
#include <QtTest>

#include "page_suites.h"
#include "gui/device_list.h"
#include "gui/main_window.h"
#include "gui/mode_editor_page.h"
#include "gui/routing_page.h"
#include "gui/scan_page.h"
#include "ui_test_support.h"

namespace orbel {

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void opensOnTheScanPageWithoutDialogButtons();
    void returningToTheScanPageRebuildsItsLists();
};

void TestMainWindow::opensOnTheScanPageWithoutDialogButtons() {
    TestConsole fake([](int, int) {});
    addBox(fake.registry(), {1, "Lobby Camera", 1, 1, 1, 1});
    MainWindow window(fake.context());
    window.show();
    QCOMPARE(window.windowTitle(), QString("Zelvan Orbel Control center"));
    auto* tabs = window.findChild<QTabWidget*>();
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QString("Device Scan Page"));
    QCOMPARE(tabs->tabText(1), QString("Pre edit mode"));
    QCOMPARE(tabs->widget(0), window.scanPage());
    QCOMPARE(tabs->widget(1), window.modeEditorPage());
    QCOMPARE(tabs->tabText(2), QString("Routing"));
    QCOMPARE(tabs->widget(2), window.routingPage());
    QCOMPARE(window.currentPage(), 0);
    // Refreshed on opening: the registry is shown.
    QCOMPARE(txListOf(window.scanPage())->rowCount(), 1);
    // Every button belongs to a page; the window has none of its own.
    QVERIFY(window.findChild<QDialogButtonBox*>() == nullptr);
    // The tab widget has buttons of its own, such as the tab bar's scroll arrows, so those are let
    // through as well.
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        QVERIFY(window.scanPage()->isAncestorOf(button) ||
                window.modeEditorPage()->isAncestorOf(button) ||
                window.routingPage()->isAncestorOf(button) ||
                tabs->tabBar()->isAncestorOf(button) || button->parent() == tabs);
    }
    // The spy must be in place before close(), or it would miss the signal. Closing a QDialog
    // rejects it.
    QSignalSpy finished(&window, &QDialog::finished);
    window.close();
    QCOMPARE(finished.value(0).value(0).toInt(), int(QDialog::Rejected));
}

void TestMainWindow::returningToTheScanPageRebuildsItsLists() {
    TestConsole fake([](int, int) {});
    addBox(fake.registry(), {0, "Bar Screen", 4, 2, 2, 2});
    MainWindow window(fake.context());
    window.show();
    DeviceList* rx = rxListOf(window.scanPage());
    // A mark that a rebuild must wipe: the cell goes from 4 to 9 here, while the registry filled
    // again below gives 4 and 1 in two rows.
    rx->item(0, 2)->setText("9");
    fake.registry().clear();
    addBox(fake.registry(), {0, "Bar Screen", 4, 2, 2, 2});
    addBox(fake.registry(), {0, "Foyer Wall", 1, 1, 3, 3});

    // Leaving for page 1 first makes the return to page 0 a real change of page.
    window.showPage(1);
    window.showPage(0);
    QCOMPARE(columnTexts(rx, 2), (QStringList{"4", "1"}));
    QCOMPARE(window.scanPage()->findChild<QGroupBox*>("rxGroup")->title(), QString("Rx Device: 2"));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestMainWindow)
#include "test_main_window.moc"
