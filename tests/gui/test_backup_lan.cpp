/*
 * Saves five emulated boxes to a file, changes two of them behind the page's back, restores the
 * file and checks that the old values return. The scan in initTestCase fills the lists that the
 * save works from. Save and restore go on in the event loop, so the test polls the text of the
 * visible dialogs to learn how far they are.
 */
#include <QDialog>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "page_suites.h"
#include "gui/backup_actions.h"
#include "gui/box_changes.h"
#include "gui/box_tasks.h"
#include "gui/scan_page.h"
#include "modes/device_text.h"
#include "net/registry.h"
#include "protocol/device_record.h"
#include "protocol/value_text.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

const Mac kCam{{0x02, 0x4F, 10, 77, 1, 1}};
const Mac kScreen{{0x02, 0x4F, 10, 77, 1, 10}};

}  // namespace

// "Backup..." and "Restore..." of the Device Scan Page inside the virtual LAN, against the boxes
// of backup_boxes.conf.
class TestBackupLan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void restoreReturnsChangedBoxesToTheFile();

private:
    // The text of the open dialog named name, once there is one.
    QString dialogText(const char* name);
    // Rejects every dialog under the page, whether visible or not.
    void closeDialogs();

    // Declared before the page, so it is destroyed after it: the page is built on this console.
    TestConsole m_console;
    std::unique_ptr<ScanPage> m_page;
    // Found among the page's children, so it lives no longer than the page.
    BackupActions* m_actions = nullptr;
    QTemporaryDir m_folder;
};

void TestBackupLan::initTestCase() {
    QVERIFY(m_console.start());
    m_console.enableBoxOperations();
    m_page = showScanPage(m_console);
    m_actions = m_page->findChild<BackupActions*>();
    QVERIFY(m_actions != nullptr);
    // Three transmitters and two receivers, which make the "5 of 5" of the save report.
    QCOMPARE(scanAndWait(*m_page), (ListedBoxes{3, 2}));
    QCOMPARE(m_console.registry().snapshot(BoxKind::Rx).size(), size_t(2));
}

QString TestBackupLan::dialogText(const char* name) {
    for (QDialog* dialog : m_page->findChildren<QDialog*>(name)) {
        // A closed dialog can still be a child of the page, so hidden ones are passed over. With
        // none visible the result is empty, which keeps the polling callers waiting.
        if (dialog->isVisible()) return dialog->findChild<QPlainTextEdit*>()->toPlainText();
    }
    return {};
}

void TestBackupLan::closeDialogs() {
    for (QDialog* dialog : m_page->findChildren<QDialog*>()) dialog->reject();
}

void TestBackupLan::restoreReturnsChangedBoxesToTheFile() {
    const QString path = m_folder.filePath("boxes.json");
    QPushButton* restoreButton = m_page->findChild<QPushButton*>("restoreButton");
    QVERIFY(restoreButton->isEnabled());
    m_actions->save(path);
    QVERIFY(!restoreButton->isEnabled());  // busy, while the window goes on
    QTRY_VERIFY_WITH_TIMEOUT(dialogText("backupReportDialog").contains("5 of 5 boxes saved"),
                             30000);
    // The restore reports in a dialog of the same name. Were this one left open, dialogText()
    // could return its text instead of the new report.
    closeDialogs();

    QVERIFY(m_console.client().setGroupId(kScreen, 7));
    QVERIFY(m_console.client().setName(kCam, *encodeNameField("Moved")));
    // Created after the two changes above, so that it counts what the restore signals.
    QSignalSpy changed(&m_console.changes(), &BoxChanges::boxChanged);
    m_actions->restore(path);
    QTRY_VERIFY_WITH_TIMEOUT(!dialogText("restorePlanDialog").isEmpty(), 30000);
    const QString plan = dialogText("restorePlanDialog");
    // The plan shows the box's present value first and the file's second: group id 7 goes back to
    // 1, and "Moved" to "Cam".
    QVERIFY2(plan.contains("group id 7 -> 1") && plan.contains("name \"Moved\" -> \"Cam\""),
             qPrintable(plan));
    QPushButton* apply = nullptr;
    for (QDialog* dialog : m_page->findChildren<QDialog*>("restorePlanDialog")) {
        if (dialog->isVisible()) apply = dialog->findChild<QPushButton*>("applyButton");
    }
    QVERIFY(apply != nullptr);
    QTest::mouseClick(apply, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialogText("backupReportDialog").contains("2 changes done, 0 not"),
                             30000);
    QVERIFY(restoreButton->isEnabled());

    // The boxes, and the records every page shows, are as saved.
    QCOMPARE(m_console.client().groupId(kScreen).value, std::optional<uint16_t>(1));
    // The boxes are asked directly first; the loops below then check the registry's records, which
    // could differ from them.
    QCOMPARE(decodeNameField(*m_console.client().name(kCam).value), std::string("Cam"));
    for (const DeviceInfo& d : m_console.registry().snapshot(BoxKind::Rx)) {
        if (macOf(d) == kScreen) QCOMPARE(int(d.groupId), 1);
    }
    for (const DeviceInfo& d : m_console.registry().snapshot(BoxKind::Tx)) {
        if (macOf(d) == kCam) QCOMPARE(deviceNameText(d), std::string("Cam"));
    }
    // At least one signal for each of the two changes; more are allowed.
    QVERIFY(changed.count() >= 2);
    closeDialogs();
}

}  // namespace orbel

// Registers the suite as test_backup_lan, the argument that selects it.
ORBEL_PAGE_SUITE(orbel::TestBackupLan)
#include "test_backup_lan.moc"
