#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <span>

#include "diag_capture.h"
#include "gui/device_list.h"
#include "gui/drop_down_combo.h"
#include "gui/list_marks.h"
#include "gui/scan_page.h"
#include "modal_script.h"
#include "mode_fixture.h"
#include "modes/device_text.h"
#include "net/registry.h"
#include "page_suites.h"
#include "support/lan_support.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

const char* const kCamA = "024F0A4D0101";
const char* const kCamB = "024F0A4D0102";
const char* const kScreen1 = "024F0A4D010A";
const char* const kScreen2 = "024F0A4D010B";
const char* const kScreen3 = "024F0A4D010D";
const char* const kDeaf = "001EC04A01F0";

// Boxes are served side by side: each box's commands in order, the boxes in no fixed order. The
// packets grouped by box (their MAC), keeping each box's order; a request sent again while its
// box stays silent counts once.
QStringList byBox(QStringList packets) {
    std::stable_sort(packets.begin(), packets.end(), [](const QString& a, const QString& b) {
        return a.section(' ', 1, 1) < b.section(' ', 1, 1);
    });
    packets.erase(std::unique(packets.begin(), packets.end()), packets.end());
    return packets;
}

// The identity setters among the packets the boxes received since the mark, in order, as
// "<field> <MAC> <value in hex>", group id readings as "read-group <MAC>"; other packets as
// "other <code>".
QStringList packetsSince(lan::LogMark since) {
    if (!lan::logReadable()) return {"log not readable"};
    QStringList seen;
    for (const lan::Request& r : lan::requests(since)) {
        if (r.code < 0) {
            seen << "short packet";
            continue;
        }
        const QString mac = QString::fromStdString(r.mac()).toUpper();
        const std::span<const uint8_t> values =
            std::span(r.payload).subspan(std::min<size_t>(r.payload.size(), 6));
        const QString value = QString::fromStdString(lan::hex(values)).toUpper();
        switch (r.code) {
            case 84:
                seen << "name " + mac + " " + value;
                break;
            case 80:
                seen << "group " + mac + " " + value;
                break;
            case 88:
                seen << "id " + mac + " " + value;
                break;
            case 82:
                seen << "read-group " + mac;
                break;
            default:
                seen << QString("other %1").arg(r.code);
        }
    }
    return seen;
}

QString name(const char* mac, const QByteArray& text) {
    return QString("name %1 %2").arg(mac, QString(text.leftJustified(32, '\0').toHex().toUpper()));
}
// A number as its big-endian field of the given width in bytes, in hex.
QString field(const char* what, const char* mac, int value, int bytes) {
    return QString("%1 %2 %3")
        .arg(what, mac, QString("%1").arg(value, 2 * bytes, 16, QChar('0')).toUpper());
}
QString group(const char* mac, int value) { return field("group", mac, value, 2); }
QString deviceId(const char* mac, int value) { return field("id", mac, value, 1); }
QString readGroup(const char* mac) { return QString("read-group %1").arg(mac); }

// The registry's record of the box with that MAC, as a list shows it.
DeviceRow registryRow(const DeviceRegistry& registry, const char* mac) {
    DeviceRow found{};
    for (BoxKind kind : {BoxKind::Rx, BoxKind::Tx}) {
        for (const DeviceInfo& info : registry.snapshot(kind)) {
            const DeviceRow row = deviceRow(info);
            if (row[COL_MAC] == mac) found = row;
        }
    }
    return found;
}

// Clicks "Update" on the page and waits for its end, the report answered by the script.
bool runUpdate(ScanPage* page) {
    QSignalSpy finished(page, &ScanPage::updateFinished);
    QTest::mouseClick(page->findChild<QPushButton*>("updateButton"), Qt::LeftButton);
    return QTest::qWaitFor([&] { return finished.count() == 1; }, 60000);
}

}  // namespace

// Update from the Device Scan Page inside the virtual LAN, against the boxes of
// update_boxes.conf: what reaches the boxes is read back from the emulator's log.
class TestUpdateLan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void modeUpdateSendsExactlyTheDifferences();
    void silentBoxIsReported();
    void boxAnsweringFromAnotherAddressIsUpdated();
    void sharedMacIsNotSent();

private:
    QString summary() const { return m_page->findChild<QLabel*>("updateSummaryLabel")->text(); }

    std::unique_ptr<ModeFolder> m_folder;
    TestConsole m_console;
    std::unique_ptr<ScanPage> m_page;
};

void TestUpdateLan::initTestCase() {
    QVERIFY(m_console.start());
    m_folder = std::make_unique<ModeFolder>();
    m_folder->add("Evening",
                  {{"2", "Camera Bee", "2", kCamB},
                   {"1", "Camera A", "2", kCamA},
                   {"7", "Ghost", "3", "024F0A4D01FF"}},
                  {{"5", "Bar Screen", "1", kScreen2}, {"1", "Screen 1", "1", kScreen1}});
    m_folder->add("Atrium", {}, {});
    m_console.context().modeFilePath = m_folder->file();

    m_page = showScanPage(m_console);
    QCOMPARE(scanAndWait(*m_page), (ListedBoxes{2, 3}));
    QCOMPARE(columnTexts(txListOf(m_page.get()), COL_MAC), (QStringList{kCamA, kCamB}));
    QCOMPARE(columnTexts(rxListOf(m_page.get()), COL_MAC),
             (QStringList{kScreen1, kScreen2, kScreen3}));
}

void TestUpdateLan::cleanupTestCase() {
    m_page.reset();
    m_folder.reset();
}

void TestUpdateLan::modeUpdateSendsExactlyTheDifferences() {
    auto* combo = m_page->findChild<DropDownComboBox*>("modeCombo");
    QCOMPARE(comboEntries(combo), (QStringList{"Atrium", "Evening"}));
    const lan::LogMark beforeSelect = lan::logMark();
    chooseComboEntry(combo, "Evening");
    QCOMPARE(columnTexts(txListOf(m_page.get()), COL_NAME),
             (QStringList{"Camera Bee", "Camera A", "Ghost"}));
    QCOMPARE(packetsSince(beforeSelect), QStringList{});

    DiagCapture diag(m_console.log());
    ModalScript script;
    const lan::LogMark beforeUpdate = lan::logMark();
    QVERIFY(runUpdate(m_page.get()));
    // Per box name, group id, device id; the absent box and equal values not.
    QCOMPARE(byBox(packetsSince(beforeUpdate)),
             byBox({name(kCamB, "Camera Bee"), group(kCamA, 2), name(kScreen2, "Bar Screen"),
                    group(kScreen2, 1), deviceId(kScreen2, 5)}));
    QCOMPARE(script.seen(), QStringList{});
    QCOMPARE(registryRow(m_console.registry(), kCamB), (DeviceRow{"2", "Camera Bee", "2", kCamB}));
    QCOMPARE(registryRow(m_console.registry(), kCamA), (DeviceRow{"1", "Camera A", "2", kCamA}));
    QCOMPARE(registryRow(m_console.registry(), kScreen2),
             (DeviceRow{"5", "Bar Screen", "1", kScreen2}));
    QVERIFY(!diag.contains("error!!!"));

    QCOMPARE(summary(), QString("Update: 5 applied, 1 box not found by the last scan.\n"
                                "Not found: Tx \"Ghost\" (024F0A4D01FF)"));

    const lan::LogMark beforeSecond = lan::logMark();
    QVERIFY(runUpdate(m_page.get()));
    QCOMPARE(packetsSince(beforeSecond), QStringList{});
    QCOMPARE(script.seen(), QStringList{});
    QCOMPARE(summary(), QString("Update: 1 box not found by the last scan.\n"
                                "Not found: Tx \"Ghost\" (024F0A4D01FF)"));
}

void TestUpdateLan::silentBoxIsReported() {
    // A box that answered an earlier scan and has gone quiet since.
    addBox(m_console.registry(), {1, "Deaf", 4, 3, 0xF0, 12});
    m_page->refresh();
    DeviceList* tx = txListOf(m_page.get());
    DeviceList* rx = rxListOf(m_page.get());
    QCOMPARE(columnTexts(tx, COL_MAC), (QStringList{kCamA, kCamB, kDeaf}));
    tx->item(rowOfMac(tx, kCamA), COL_NAME)->setText("Stage Left");
    tx->item(rowOfMac(tx, kDeaf), COL_GROUP_ID)->setText("7");
    rx->item(rowOfMac(rx, kScreen1), COL_DEVICE_ID)->setText("3");

    DiagCapture diag(m_console.log());
    ModalScript script({pressButton("okButton")});
    const lan::LogMark beforeUpdate = lan::logMark();
    QVERIFY(runUpdate(m_page.get()));
    // The silent box's command goes out and is read back, and the ones after it still go out.
    QCOMPARE(byBox(packetsSince(beforeUpdate)), byBox({name(kCamA, "Stage Left"), group(kDeaf, 7),
                                                       readGroup(kDeaf), deviceId(kScreen1, 3)}));
    QCOMPARE(script.seen(),
             QStringList{"warning: Whether these changes were applied is unknown (no answer to "
                         "the change or to the read):\nTx \"Deaf\" (001EC04A01F0): group id 7"});
    QVERIFY(diag.contains("IptvTxSetGroupId error!!!\n"));
    QCOMPARE(registryRow(m_console.registry(), kDeaf), (DeviceRow{"3", "Deaf", "4", kDeaf}));
    QCOMPARE(registryRow(m_console.registry(), kCamA)[COL_NAME], std::string("Stage Left"));
    QCOMPARE(registryRow(m_console.registry(), kScreen1)[COL_DEVICE_ID], std::string("3"));

    // The summary tells the applied from the unanswered, and the lists show which is which.
    QCOMPARE(summary(), QString("Update: 2 applied, 1 unknown (no answer to the read either).\n"
                                "Unknown: Tx \"Deaf\" (001EC04A01F0): group id 7"));
    QCOMPARE(tx->shownText(rowOfMac(tx, kDeaf), COL_ONLINE), QString("offline"));
    QCOMPARE(tx->shownText(rowOfMac(tx, kCamA), COL_ONLINE), QString("online"));
    QVERIFY(isPendingCell(tx, rowOfMac(tx, kDeaf), COL_GROUP_ID));
    QVERIFY(!isPendingCell(tx, rowOfMac(tx, kCamA), COL_NAME));
    QVERIFY(!isPendingCell(rx, rowOfMac(rx, kScreen1), COL_DEVICE_ID));

    // Nothing left to send but what the silent box did not take.
    tx->item(rowOfMac(tx, kDeaf), COL_GROUP_ID)->setText("4");
    QTRY_VERIFY(!isPendingCell(tx, rowOfMac(tx, kDeaf), COL_GROUP_ID));
    QVERIFY(runUpdate(m_page.get()));
    QCOMPARE(summary(), QString("Update: nothing to send."));
}

// A box whose answers leave from another address than its record names is updated like any
// other, while a silent box updated beside it is credited nothing.
void TestUpdateLan::boxAnsweringFromAnotherAddressIsUpdated() {
    m_page->refresh();
    DeviceList* tx = txListOf(m_page.get());
    DeviceList* rx = rxListOf(m_page.get());
    rx->item(rowOfMac(rx, kScreen3), COL_GROUP_ID)->setText("9");
    tx->item(rowOfMac(tx, kDeaf), COL_GROUP_ID)->setText("8");

    ModalScript script({pressButton("okButton")});
    const lan::LogMark beforeUpdate = lan::logMark();
    QVERIFY(runUpdate(m_page.get()));
    QCOMPARE(byBox(packetsSince(beforeUpdate)),
             byBox({group(kDeaf, 8), readGroup(kDeaf), group(kScreen3, 9)}));
    QCOMPARE(script.seen(),
             QStringList{"warning: Whether these changes were applied is unknown (no answer to "
                         "the change or to the read):\nTx \"Deaf\" (001EC04A01F0): group id 8"});
    QCOMPARE(summary(), QString("Update: 1 applied, 1 unknown (no answer to the read either).\n"
                                "Unknown: Tx \"Deaf\" (001EC04A01F0): group id 8"));
    QCOMPARE(registryRow(m_console.registry(), kScreen3)[COL_GROUP_ID], std::string("9"));
    QCOMPARE(registryRow(m_console.registry(), kDeaf)[COL_GROUP_ID], std::string("4"));
    QVERIFY(isPendingCell(tx, rowOfMac(tx, kDeaf), COL_GROUP_ID));
    QVERIFY(!isPendingCell(rx, rowOfMac(rx, kScreen3), COL_GROUP_ID));
}

// A second box answering with Screen 2's MAC from another address: a command by that MAC would
// reach both, so the Update sends nothing by it, says why, and flags both rows.
void TestUpdateLan::sharedMacIsNotSent() {
    DeviceInfo twin{};
    for (const DeviceInfo& info : m_console.registry().snapshot(BoxKind::Rx)) {
        if (deviceRow(info)[COL_MAC] == kScreen2) twin = info;
    }
    twin.ipAddress[3] = 99;
    m_console.registry().add(twin);
    m_page->refresh();
    DeviceList* rx = rxListOf(m_page.get());
    QCOMPARE(columnTexts(rx, COL_MAC), (QStringList{kScreen1, kScreen2, kScreen3, kScreen2}));
    QVERIFY(rx->item(1, COL_FLAGS)->text().startsWith("MAC shared with 10.77.1.99;"));
    QVERIFY(rx->item(3, COL_FLAGS)->text().startsWith("MAC shared with 10.77.1.11;"));
    rx->item(3, COL_GROUP_ID)->setText("7");

    const QString refusal =
        "MAC 024F0A4D010B is used by 2 boxes (10.77.1.11, 10.77.1.99): not sent; address the box "
        "by its address";
    ModalScript script({pressButton("okButton")});
    const lan::LogMark beforeUpdate = lan::logMark();
    QVERIFY(runUpdate(m_page.get()));
    QCOMPARE(packetsSince(beforeUpdate), QStringList{});
    QCOMPARE(script.seen(), QStringList{"warning: These rows were not sent (their MAC is used by "
                                        "more than one box):\nRx row 2 \"Bar Screen\" "
                                        "(024F0A4D010B): " +
                                        refusal});
    QCOMPARE(summary(), "Update: 1 box with a shared MAC not sent.\nShared MAC: " + refusal);
    QVERIFY(isPendingCell(rx, 3, COL_GROUP_ID));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestUpdateLan)
#include "test_update_lan.moc"
