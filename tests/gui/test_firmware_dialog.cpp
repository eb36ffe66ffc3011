// "Upgrade Firmware...": boxes of one kind only, and a batch through the window's box tasks that
// shows each box's result and the summary.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "page_suites.h"
#include "device/box_farm.h"
#include "gui/box_tasks.h"
#include "gui/firmware_dialog.h"
#include "protocol/value_text.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

// Two receivers and a transmitter, at 192.168.50.1, .2 and .10.
void addBoxes(DeviceRegistry& registry) {
    addBox(registry, {0, "Bar", 1, 1, 1, 1});
    addBox(registry, {0, "Refuser", 1, 2, 2, 2});
    addBox(registry, {1, "Cam", 1, 0, 10, 10});
}

std::vector<std::string> macsOf(const DeviceRegistry& registry, BoxKind kind) {
    std::vector<std::string> macs;
    for (const DeviceInfo& record : registry.snapshot(kind))
        macs.push_back(formatMac(macOf(record)));
    return macs;
}

}  // namespace

class FirmwareDialogTest : public QObject {
    Q_OBJECT
private slots:
    void selectionTakesBoxesOfOneKind_data() {
        QTest::addColumn<bool>("tx");
        QTest::addColumn<bool>("rx");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("receivers") << false << true << QString() << QStringList{"Bar", "Refuser"};
        QTest::newRow("transmitter") << true << false << QString() << QStringList{"Cam"};
        QTest::newRow("both kinds")
            << true << true
            << "Select boxes of one kind: an image is for Tx boxes or for Rx boxes, not both."
            << QStringList{};
        QTest::newRow("none") << false << false
                              << "Select the boxes to upgrade in the Tx list or in the Rx list."
                              << QStringList{};
    }
    void selectionTakesBoxesOfOneKind() {
        QFETCH(bool, tx);
        QFETCH(bool, rx);
        QFETCH(QString, problem);
        QFETCH(QStringList, names);
        TestConsole console;
        addBoxes(console.registry());
        const FirmwareSelection selection = firmwareSelection(
            console.registry(),
            tx ? macsOf(console.registry(), BoxKind::Tx) : std::vector<std::string>{},
            rx ? macsOf(console.registry(), BoxKind::Rx) : std::vector<std::string>{});
        QCOMPARE(selection.problem, problem);
        QStringList got;
        for (const BatchTarget& t : selection.targets) got << QString::fromStdString(t.name);
        QCOMPARE(got, names);
    }

    void batchShowsEachBoxAndTheSummary() {
        TestConsole console;
        addBoxes(console.registry());
        BoxFarm farm({{1, Behaviour::Accepts}, {2, Behaviour::RefusesLastChunk}});
        DeviceClient client(farm, console.log());
        BoxTasks tasks;
        console.context().client = &client;
        console.context().tasks = &tasks;
        FirmwareDialog dialog(
            console.context(),
            firmwareSelection(console.registry(), {}, macsOf(console.registry(), BoxKind::Rx)));
        auto* start = dialog.findChild<QPushButton*>("startStopButton");
        auto* summary = dialog.findChild<QLabel*>("summaryLabel");

        // Without an image nothing starts.
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(summary->text(), QString("Choose the firmware image file first."));
        QCOMPARE(tasks.pending(), 0);

        QTemporaryFile image;
        QVERIFY(image.open());
        image.write(QByteArray(20000, '\x5A'));
        image.close();
        dialog.findChild<QLineEdit*>("fileEdit")->setText(image.fileName());
        QSignalSpy finished(&dialog, &FirmwareDialog::batchFinished);
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(summary->text(), QString("1 done, 1 failed"));
        auto* boxes = dialog.findChild<QTableWidget*>("boxTable");
        QCOMPARE(boxes->item(0, 4)->text(), QString("done, version RX 9.1"));
        QCOMPARE(boxes->item(1, 4)->text(), QString("failed: Invalid Write Size!"));
        // A refused box is finished too: the batch's bar is full.
        QCOMPARE(dialog.findChild<QProgressBar*>("overallProgress")->value(), 1000);
        QVERIFY(!start->isEnabled());
    }
};

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::FirmwareDialogTest)
#include "test_firmware_dialog.moc"
