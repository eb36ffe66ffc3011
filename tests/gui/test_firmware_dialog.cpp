// "Upgrade Firmware...": boxes of one kind only, and a batch through the window's box tasks that
// shows each box's result and the summary.
#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>

#include "device/box_farm.h"
#include "gui/box_tasks.h"
#include "gui/event_log.h"
#include "gui/firmware_dialog.h"
#include "page_suites.h"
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

// The dialog for every receiver listed, sending through a client of the test's, with an image
// file of its own.
struct ReceiverDialog {
    BoxTasks tasks;
    QTemporaryFile image;
    std::unique_ptr<FirmwareDialog> dialog;

    ReceiverDialog(TestConsole& console, DeviceClient& client) {
        console.context().client = &client;
        console.context().tasks = &tasks;
        dialog = std::make_unique<FirmwareDialog>(
            console.context(),
            firmwareSelection(console.registry(), {}, macsOf(console.registry(), BoxKind::Rx)));
    }
    // Writes an image of size bytes and types its file's name into the dialog.
    bool chooseImage(int size) {
        if (!image.open()) return false;
        image.write(QByteArray(size, '\x5A'));
        image.close();
        dialog->findChild<QLineEdit*>("fileEdit")->setText(image.fileName());
        return true;
    }
};

// The dialog for the receivers of addBoxes, which behave as given.
struct FarmDialog {
    TestConsole console;
    BoxFarm farm;
    DeviceClient client;
    ReceiverDialog receivers;
    explicit FarmDialog(std::map<uint8_t, Behaviour> behaviours)
        : farm((addBoxes(console.registry()), std::move(behaviours))),
          client(farm, console.log()),
          receivers(console, client) {}
};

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
        FarmDialog farmDialog({{1, Behaviour::Accepts}, {2, Behaviour::RefusesLastChunk}});
        ReceiverDialog& receivers = farmDialog.receivers;
        FirmwareDialog& dialog = *receivers.dialog;
        auto* start = dialog.findChild<QPushButton*>("startStopButton");
        auto* summary = dialog.findChild<QLabel*>("summaryLabel");

        // Without an image nothing starts.
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(summary->text(), QString("Choose the firmware image file first."));
        QCOMPARE(receivers.tasks.pending(), 0);

        QVERIFY(receivers.chooseImage(20000));
        QSignalSpy finished(&dialog, &FirmwareDialog::batchFinished);
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(summary->text(), QString("1 done, 1 failed"));
        auto* boxes = dialog.findChild<QTableWidget*>("boxTable");
        QCOMPARE(boxes->item(0, 4)->text(), QString("done, version RX 8.1 -> RX 9.1"));
        QCOMPARE(boxes->item(1, 4)->text(), QString("failed: Invalid Write Size!"));
        // The refused box had all but its last chunk: the batch's bar is not full.
        auto* overall = dialog.findChild<QProgressBar*>("overallProgress");
        QCOMPARE(overall->value(), (20000 + 16384) * 1000 / 40000);
        QCOMPARE(overall->text(), QString("90% (36384 of 40000 bytes)"));
        QVERIFY(!start->isEnabled());
    }

    // A device, a named pipe or an image larger than a box takes, chosen as the image, is
    // refused at once: it is not read, nothing is sent and the dialog says why.
    void notARegularFileIsRefusedAtOnce_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("named pipe") << QString("pipe") << QString("named pipe");
        QTest::newRow("/dev/zero") << QString("/dev/zero") << QString("device");
        QTest::newRow("too large") << QString("large") << QString("it is larger than");
    }
    void notARegularFileIsRefusedAtOnce() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (file == "pipe") {
            file = folder.filePath(file);
            QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        } else if (file == "large") {
            // Sparse: it takes no room on the disk.
            file = folder.filePath(file);
            QFile large(file);
            QVERIFY(large.open(QIODevice::WriteOnly));
            QVERIFY(large.resize(qint64{kMaxFirmwareImageBytes} + 1));
        }
        FarmDialog farmDialog({{1, Behaviour::Accepts}, {2, Behaviour::Accepts}});
        ReceiverDialog& receivers = farmDialog.receivers;
        FirmwareDialog& dialog = *receivers.dialog;
        dialog.findChild<QLineEdit*>("fileEdit")->setText(file);
        QTest::mouseClick(dialog.findChild<QPushButton*>("startStopButton"), Qt::LeftButton);
        const QString summary = dialog.findChild<QLabel*>("summaryLabel")->text();
        QVERIFY2(summary.startsWith("Cannot read " + file + ": ") && summary.contains(reason),
                 qPrintable(summary));
        QVERIFY(!dialog.running());
        QCOMPARE(receivers.tasks.pending(), 0);
        QVERIFY(farmDialog.farm.requests().empty());
    }

    // After a Stop each row, and its line in the Event Log, says what its box received: nothing
    // ("not started") or the bytes it acknowledged; the bar counts exactly those bytes.
    void stopLeavesEachRowWithWhatItsBoxReceived() {
        constexpr int kBoxes = 20;
        constexpr uint32_t kImage = 20000;
        TestConsole console;
        std::map<uint8_t, Behaviour> behaviours;
        for (uint8_t n = 1; n <= kBoxes; ++n) {
            addBox(console.registry(), {0, "Rx" + QByteArray::number(n), 1, n, n, n});
            behaviours[n] = Behaviour::Accepts;
        }
        BoxFarm farm(behaviours);
        EventLog events;
        DeviceClient client(farm, console.log());
        client.setJournal(&events);
        ReceiverDialog receivers(console, client);
        FirmwareDialog& dialog = *receivers.dialog;
        QVERIFY(receivers.chooseImage(kImage));
        QSignalSpy finished(&dialog, &FirmwareDialog::batchFinished);
        // Two chunks go through; the next ones wait until Stop has been clicked. A box leaves
        // its place only once its whole image is in, after the stop: at most 8 boxes receive a
        // chunk.
        farm.hold(BoxFarm::kChunkCode, 2);
        auto* startStop = dialog.findChild<QPushButton*>("startStopButton");
        QTest::mouseClick(startStop, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(farm.held() > 0, 20000);
        QTest::mouseClick(startStop, Qt::LeftButton);
        farm.release();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);

        auto* boxes = dialog.findChild<QTableWidget*>("boxTable");
        BatchSummary expected;
        uint64_t delivered = 0;
        std::map<QString, QString> labels;  // by the box's address
        for (int row = 0; row < boxes->rowCount(); ++row) {
            const QString ip = boxes->item(row, 1)->text();
            uint32_t received = 0;
            for (const FakeBoxes::Request& r : farm.requests(*parseIpv4(ip.toStdString()))) {
                if (r.code == BoxFarm::kChunkCode) received += uint32_t(r.payload.size() - 13);
            }
            delivered += received;
            const QString label = boxes->item(row, 4)->text();
            labels[ip] = label;
            if (received == 0) {
                ++expected.notStarted;
                QCOMPARE(label, QString("not started: stopped before the upload began"));
            } else {
                ++expected.stopped;
                // A box whose last chunk was held had its whole image when the stop came.
                QCOMPARE(label,
                         received == kImage
                             ? QString("stopped while the box was writing the image")
                             : QString("stopped after %1 of %2 bytes").arg(received).arg(kImage));
            }
        }
        QVERIFY(expected.notStarted >= kBoxes - 8);
        QVERIFY(expected.stopped >= 1);
        auto* summary = dialog.findChild<QLabel*>("summaryLabel");
        QCOMPARE(summary->text(), QString::fromStdString(batchSummaryText(expected)));
        auto* overall = dialog.findChild<QProgressBar*>("overallProgress");
        const uint64_t planned = uint64_t{kImage} * kBoxes;
        QCOMPARE(overall->value(), int(delivered * 1000 / planned));
        QCOMPARE(overall->text(), QString("%1% (%2 of %3 bytes)")
                                      .arg(delivered * 100 / planned)
                                      .arg(delivered)
                                      .arg(planned));

        // The Event Log has each box's upload once, in the words of its row.
        std::map<QString, QString> logged;
        auto uploadsLogged = [&] {
            logged.clear();
            for (int row = 0; row < events.rowCount(); ++row) {
                auto cell = [&](int column) { return events.index(row, column).data().toString(); };
                if (!cell(EventLog::CommandColumn).startsWith("upload firmware")) continue;
                const QString box = cell(EventLog::BoxColumn);
                logged[box.section(' ', 1, 1)] = cell(EventLog::ResultColumn);
            }
            return logged.size() == labels.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(uploadsLogged(), 20000);
        QCOMPARE(logged, labels);
    }
};

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::FirmwareDialogTest)
#include "test_firmware_dialog.moc"
