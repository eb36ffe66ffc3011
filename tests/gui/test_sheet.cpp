/*
 * Checks the two-page console sheet as a whole: what it shows on opening, what it reports on
 * closing, and whether its scan page reloads when the user comes back to it. Each test first
 * empties the registry and adds its own boxes, then builds a Console and shows the sheet, which
 * fills the lists from the registry.
 */
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QTabWidget>
#include <QtTest>

#include "gui/velcora_dlg_mode.h"
#include "gui/control_id.h"
#include "gui/device_list.h"
#include "gui/my_property_sheet.h"
#include "gui/velcora_dlg.h"
#include "ui_test_support.h"

class TestSheet : public QObject {
    Q_OBJECT
private slots:
    void opensOnTheScanPageWithoutSheetButtons();
    void returningToTheScanPageRebuildsItsLists();
};

namespace {

struct Console {
    Console() {
        // The order of these calls sets the page indexes the tests rely on: scan page 0, mode page
        // 1.
        sheet.AddPage(scanPage);
        sheet.AddPage(modePage);
        sheet.setWindowTitle("Zelvan Orbel Control center");
    }
    CMyPropertySheet sheet{"Zelvan Orbel Control center tool 3.0", nullptr, 0};
    CVelcoraDlg* scanPage = new CVelcoraDlg(scriptedBackend([](int, int) {}));
    CVelcoraDlg_MODE* modePage = new CVelcoraDlg_MODE();
};

}  // namespace

void TestSheet::opensOnTheScanPageWithoutSheetButtons() {
    clearRegistry();
    addBox({1, "Lobby Camera", 1, 1, 1, 1});
    Console console;
    console.sheet.show();
    QCOMPARE(console.sheet.windowTitle(), QString("Zelvan Orbel Control center"));
    auto* tabs = console.sheet.findChild<QTabWidget*>();
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QString("Device Scan Page"));
    QCOMPARE(tabs->tabText(1), QString("Pre edit mode"));
    QCOMPARE(console.sheet.activeIndex(), 0);
    // Activated on opening: the registry is shown.
    QCOMPARE(console.scanPage->txList()->rowCount(), 1);
    // Every button belongs to a page; the sheet has none of its own.
    QVERIFY(console.sheet.findChild<QDialogButtonBox*>() == nullptr);
    // The tab widget and its bar may own buttons of their own, such as scroll arrows, so those are
    // accepted too.
    for (QAbstractButton* button : console.sheet.findChildren<QAbstractButton*>()) {
        QVERIFY(console.scanPage->isAncestorOf(button) || console.modePage->isAncestorOf(button) ||
                tabs->tabBar()->isAncestorOf(button) || button->parent() == tabs);
    }
    QSignalSpy finished(&console.sheet, &QDialog::finished);
    console.sheet.close();
    // If no signal came, value(0) yields defaults and the comparison sees 0, so the test fails
    // cleanly.
    QCOMPARE(finished.value(0).value(0).toInt(), 2);
}

void TestSheet::returningToTheScanPageRebuildsItsLists() {
    clearRegistry();
    // The leading 0 lists the box under Rx; the 4 appears in column 2.
    addBox({0, "Bar Screen", 4, 2, 2, 2});
    Console console;
    console.sheet.show();
    DeviceList* rx = console.scanPage->rxList();
    // An unsaved edit: a list that was not rebuilt would still show 9 here instead of 4.
    rx->item(0, 2)->setText("9");
    clearRegistry();
    addBox({0, "Bar Screen", 4, 2, 2, 2});
    addBox({0, "Foyer Wall", 1, 1, 3, 3});

    // Page 0 is already active, so leaving it first makes the return a real page change.
    console.sheet.setActivePage(1);
    console.sheet.setActivePage(0);
    QCOMPARE(columnTexts(rx, 2), (QStringList{"4", "1"}));
    QCOMPARE(controlById<QGroupBox>(console.scanPage, 1006)->title(), QString("Rx Device: 2"));
}

QTEST_MAIN(TestSheet)
#include "test_sheet.moc"
