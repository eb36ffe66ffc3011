/*
 * Runs the dialog against boxes in a virtual LAN and compares its commands with the requests those
 * boxes logged. One console and one set of boxes serve all the functions, so order counts: the
 * first scan fills the registry that later dialogs list, and a gateway changed in update() is
 * still expected after the address change. A test takes a log mark, acts, and then reads the
 * requests by MAC through sentSince() and the link readings through linkReadingsAt(). Settings are
 * confirmed by reading the box again.
 */
#include <QtTest>
#include <cstring>
#include <memory>

#include "page_suites.h"
#include "gui/device_list.h"
#include "gui/scan_page.h"
#include "net/registry.h"
#include "protocol/value_text.h"
#include "setup_ip_support.h"
#include "support/lan_support.h"

namespace orbel {

namespace {

// The boxes of setup_boxes.conf, as the console sees their MACs (02 4F + configured address).
const char* const kFoyerMac = "024f0a4d0115";
// The last byte 16 is 22, the end of Bar's configured address. The MAC does not follow later
// changes of address, so it still names the box after a test has moved it.
const char* const kBarMac = "024f0a4d0116";
const char* const kStageMac = "024f0a4d010b";
const char* const kLoungeMac = "024f0a4d0117";
const char* const kOldScreenMac = "024f0a4d0128";

// The commands the boxes received since mark, as "code mac" for each broadcast-form request. A
// request sent again while its box stays silent counts once.
QStringList sentSince(lan::LogMark mark) {
    QStringList sent;
    for (const lan::Request& r : lan::over(lan::requests(mark), "udp")) {
        // Requests without a MAC are left out, so the texts below always have both parts.
        if (r.mac().empty()) continue;
        const QString request = QString("%1 %2").arg(r.code).arg(QString::fromStdString(r.mac()));
        // Only neighbours are merged: 94, 94, 96 gives 94, 96, while 94, 96, 94 stays as it is.
        // The list therefore shows the order of commands but not how often one was repeated.
        if (sent.isEmpty() || sent.back() != request) sent << request;
    }
    return sent;
}

// Writes an expected entry in the same form as sentSince(), so the two can be compared as text.
QString sent(int code, const char* mac) { return QString("%1 %2").arg(code).arg(mac); }

// The broadcast-form commands since mark without the discovery requests of a scan.
QStringList commandsSince(lan::LogMark mark) {
    QStringList commands = sentSince(mark);
    // The space after 254 keeps the match to that code alone and not to a longer number that
    // starts with it.
    commands.removeIf([](const QString& c) { return c.startsWith("254 "); });
    return commands;
}

// How many link readings (code 13, direct form) reached address since mark.
size_t linkReadingsAt(lan::LogMark mark, const char* address) {
    // These go over TCP to an address and carry no MAC to search for, which is why sentSince()
    // does not list them and tests count them here.
    return lan::withCode(lan::sentTo(lan::over(lan::requests(mark), "tcp"), address), 13).size();
}

QString addressOfReceiver(const DeviceRegistry& registry, const uint8_t mac[6]) {
    QString address;
    // Looks among the receivers only. A MAC that is not found leaves the text empty, which no
    // expected address equals.
    for (const DeviceInfo& rx : registry.snapshot(BoxKind::Rx)) {
        if (std::memcmp(rx.macAddress, mac, 6) == 0) {
            address = QString::fromStdString(formatIpv4(rx.ipAddress));
        }
    }
    return address;
}

}  // namespace

// The "Setup Ip" dialog inside the virtual LAN, against the boxes of setup_boxes.conf. The
// functions run in order and share the boxes: each changes a different one.
class TestSetupIpLan : public QObject {
    Q_OBJECT
private slots:
    // If the console does not start, Qt Test runs none of the functions below.
    void initTestCase() { QVERIFY(m_console.start()); }
    void openedFromRxSetupShowsTheFirstReceiver();
    void update_data();
    void update();
    void addressChangeFindsTheBoxAtItsNewAddress();
    void silentBoxGivesEmptyFieldsAndNoUpdate();
    void unacknowledgedCommandsAreNamed();
    void dhcpOnFindsTheBoxByItsMac();

private:
    // Shared by all the functions, so registry entries and worker settings carry over from one to
    // the next.
    TestConsole m_console;
};

void TestSetupIpLan::openedFromRxSetupShowsTheFirstReceiver() {
    const std::unique_ptr<ScanPage> page = showScanPage(m_console);
    // One transmitter and three receivers have to be found here. The registry keeps them after the
    // page is gone, and the dialogs of the next functions depend on it.
    QCOMPARE(scanAndWait(*page), (ListedBoxes{1, 3}));

    struct Seen {
        QStringList names;
        // The starting values are the opposite of what is expected, here -1 instead of 0, so the
        // checks fail if the script did not run.
        int index = -1;
        QString fields;
        bool settled = false, dhcp = true, update = false, openAfterEnter = false;
        QStringList sent;
    };
    auto seen = std::make_shared<Seen>();
    const lan::LogMark mark = lan::logMark();
    // The dialog opens inside the button click below, so the script has to be ready first and does
    // its looking while that click is still in progress.
    ModalScript script({[seen, mark](QWidget* dialog) {
        const SetupIpControls c(dialog);
        seen->settled = c.settled;
        seen->names = c.names();
        seen->index = c.combo->currentIndex();
        seen->fields = c.fields();
        seen->dhcp = c.dhcp->isChecked();
        seen->update = c.update->isEnabled();
        seen->sent = sentSince(mark);
        QTest::keyClick(dialog, Qt::Key_Return);
        seen->openAfterEnter = dialog->isVisible();
        QTest::keyClick(dialog, Qt::Key_Escape);
    }});
    QTest::mouseClick(page->findChild<QPushButton*>("rxSetupButton"), Qt::LeftButton);

    // Checked out here because a failed QVERIFY only returns from the function it stands in;
    // inside the script the test would go on.
    QVERIFY(seen->settled);
    QCOMPARE(seen->names, (QStringList{"Foyer Wall", "Bar Screen", "Lounge"}));
    QCOMPARE(seen->index, 0);
    QCOMPARE(seen->fields, QString("10.77.1.21/255.255.0.0/10.77.0.1"));
    QVERIFY(!seen->dhcp);
    QVERIFY(seen->update);
    QCOMPARE(seen->sent, (QStringList{sent(94, kFoyerMac), sent(96, kFoyerMac)}));
    QVERIFY(seen->openAfterEnter);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestSetupIpLan::update_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<SetupEdit>("edit");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("fieldsAfter");
    QTest::addColumn<bool>("dhcpAfter");
    QTest::newRow("nothing changed: nothing sent")
        << 2 << SetupEdit::Nothing << QStringList{} << "10.77.1.23/255.255.0.0/10.77.0.1" << false;
    // No reboot follows, so Bar does not move to another address yet and can be read again at once
    // with the same fields.
    QTest::newRow("DHCP only: the DHCP command alone")
        << 1 << SetupEdit::Dhcp << QStringList{sent(98, kBarMac)}
        << "10.77.1.22/255.255.0.0/10.77.0.1" << true;
    // The wait's link readings do not appear in this list, since they go by address over TCP; the
    // second 94 and 96 show that the box was found again.
    QTest::newRow("gateway only: the address command, the reboot and the readings once back")
        << 0 << SetupEdit::Gateway
        << QStringList{sent(92, kFoyerMac), sent(100, kFoyerMac), sent(94, kFoyerMac),
                       sent(96, kFoyerMac)}
        << "10.77.1.21/255.255.0.0/10.77.0.2" << false;
}

void TestSetupIpLan::update() {
    QFETCH(int, box);
    QFETCH(SetupEdit, edit);
    QFETCH(QStringList, codes);
    QFETCH(QString, fieldsAfter);
    QFETCH(bool, dhcpAfter);
    const uint8_t gateway[4] = {10, 77, 0, 2};
    {
        SetupIpDialog dialog(0, m_console.context());
        dialog.show();
        const SetupIpControls c(&dialog);
        QVERIFY(c.settled);
        QVERIFY(c.choose(box));
        QVERIFY(c.update->isEnabled());
        // No row changes the address, so none is passed; the gateway is used by the gateway row
        // alone.
        applyEdit(c, edit, nullptr, gateway);
        const lan::LogMark mark = lan::logMark();
        const ShownMessage shown = pressUpdate(c);
        QCOMPARE(shown.title, QString("warning"));
        QCOMPARE(shown.text, QString("Update Success!"));
        QCOMPARE(sentSince(mark), codes);
        QCOMPARE(c.fields(), fieldsAfter);
    }
    // The box holds what was sent.
    SetupIpDialog again(0, m_console.context());
    again.show();
    const SetupIpControls c(&again);
    QVERIFY(c.settled);
    QVERIFY(c.choose(box));
    QCOMPARE(c.fields(), fieldsAfter);
    QCOMPARE(c.dhcp->isChecked(), dhcpAfter);
    QCOMPARE(c.addressFieldsEnabled(), !dhcpAfter);
}

void TestSetupIpLan::addressChangeFindsTheBoxAtItsNewAddress() {
    const uint8_t address[4] = {10, 77, 1, 99};
    const uint8_t foyer[6] = {0x02, 0x4F, 10, 77, 1, 21};
    // Where each round of the wait read, as the dialog was told.
    QStringList rounds;
    // With this object as the context the lambda runs in the test's thread, so rounds needs no
    // lock.
    const QMetaObject::Connection watch = connect(
        &m_console.worker(), &ConsoleWorker::waitingForBox, this,
        [&rounds](const ReturnProgress& p) {
            rounds << (p.address ? QString::fromStdString(formatIpv4(*p.address)) : QString());
        });
    {
        SetupIpDialog dialog(0, m_console.context());
        dialog.show();
        const SetupIpControls c(&dialog);
        QVERIFY(c.settled);
        applyEdit(c, SetupEdit::Address, address, nullptr);
        const lan::LogMark mark = lan::logMark();
        QCOMPARE(pressUpdate(c).text, QString("Update Success!"));
        // Read again by MAC once the box answered its link reading at the new address.
        QCOMPARE(sentSince(mark), (QStringList{sent(92, kFoyerMac), sent(100, kFoyerMac),
                                               sent(94, kFoyerMac), sent(96, kFoyerMac)}));
        // At least one, because the number depends on how soon the box is up again.
        QVERIFY(linkReadingsAt(mark, "10.77.1.99") >= 1u);
        // The gateway ending in 2 is left from the last row of update(), so this function needs
        // that one to have run before it.
        QCOMPARE(c.fields(), QString("10.77.1.99/255.255.0.0/10.77.0.2"));
        QVERIFY(!c.dhcp->isChecked());
        QVERIFY(c.status->text().isEmpty());
    }
    disconnect(watch);
    QVERIFY(!rounds.isEmpty());
    // Without DHCP the new address is known in advance, so the very first round already reads
    // there and needs no scan.
    QCOMPARE(rounds.first(), QString("10.77.1.99"));
    // The registry has the box at its new address at once; a scan agrees.
    QCOMPARE(addressOfReceiver(m_console.registry(), foyer), QString("10.77.1.99"));
    ScanPage page(m_console.context());
    page.refresh();
    QCOMPARE(scanAndWait(page), (ListedBoxes{1, 3}));
    QCOMPARE(addressOfReceiver(m_console.registry(), foyer), QString("10.77.1.99"));
}

void TestSetupIpLan::silentBoxGivesEmptyFieldsAndNoUpdate() {
    // Known from its discovery reply before it fell silent.
    addBox(m_console.registry(),
           {0, "Old Screen", 1, 4, 0, 40, {10, 77, 1}, Mac{{0x02, 0x4F, 10, 77, 1, 40}}});
    SetupIpDialog dialog(0, m_console.context());
    dialog.show();
    const SetupIpControls c(&dialog);
    QVERIFY(c.settled);
    // The added box comes after the three receivers found by the scan. value() gives an empty text
    // if the list is shorter, so the comparison fails without reading past its end.
    QCOMPARE(c.names().value(3), QString("Old Screen"));

    lan::LogMark mark = lan::logMark();
    QVERIFY(c.choose(3));
    QCOMPARE(c.fields(), QString(".../.../..."));
    QVERIFY(!c.update->isEnabled());
    QCOMPARE(c.status->text(), QString("The box did not answer. Select it again to retry."));
    // The 94 may be sent several times to a silent box and is still one entry here. No 96 follows
    // it.
    QCOMPARE(sentSince(mark), QStringList{sent(94, kOldScreenMac)});

    mark = lan::logMark();
    QVERIFY(c.choose(3));
    QCOMPARE(sentSince(mark), QStringList{sent(94, kOldScreenMac)});
    QVERIFY(!c.update->isEnabled());

    // A failed reading must not block the dialog: a box that answers fills the fields, enables
    // Update and clears the status.
    QVERIFY(c.choose(2));
    QCOMPARE(c.fields(), QString("10.77.1.23/255.255.0.0/10.77.0.1"));
    QVERIFY(c.update->isEnabled());
    QVERIFY(c.status->text().isEmpty());
}

void TestSetupIpLan::unacknowledgedCommandsAreNamed() {
    const uint8_t address[4] = {10, 77, 1, 98};
    // Long enough for the wait to start and short enough to end before the box is back, which the
    // second half of the test needs.
    m_console.worker().setBoxReturnTimeout(std::chrono::seconds(3));
    SetupIpDialog dialog(1, m_console.context());
    dialog.show();
    const SetupIpControls c(&dialog);
    QVERIFY(c.settled);
    QCOMPARE(c.names(), QStringList{"Stage Left"});
    applyEdit(c, SetupEdit::Address, address, nullptr);
    lan::LogMark mark = lan::logMark();
    QCOMPARE(pressUpdate(c).text, QString("The box did not come back at 10.77.1.98 within 3 s."));
    QCOMPARE(sentSince(mark), (QStringList{sent(92, kStageMac), sent(100, kStageMac)}));
    QCOMPARE(c.fields(), QString("10.77.1.98/255.255.0.0/10.77.0.1"));
    // The console is shared, so the longer limit has to return before the next function waits for
    // a box.
    m_console.worker().setBoxReturnTimeout(std::chrono::seconds(60));

    // The box is still restarting: the address goes out again (the values read when the box
    // was chosen are what Update compares with), and nothing is acknowledged.
    QTest::mouseClick(c.dhcp, Qt::LeftButton);
    mark = lan::logMark();
    const ShownMessage shown = pressUpdate(c);
    QCOMPARE(shown.title, QString("warning"));
    QCOMPARE(shown.text, QString("Not acknowledged: address, DHCP"));
    // Unlike the first attempt there is no 100: with the address not acknowledged, the box is not
    // told to reboot. The DHCP command is still tried after the failed 92.
    QCOMPARE(sentSince(mark), (QStringList{sent(92, kStageMac), sent(98, kStageMac)}));
    QVERIFY(c.update->isEnabled());
}

void TestSetupIpLan::dhcpOnFindsTheBoxByItsMac() {
    const uint8_t lounge[6] = {0x02, 0x4F, 10, 77, 1, 23};
    const uint8_t address[4] = {10, 77, 1, 97};
    SetupIpDialog dialog(0, m_console.context());
    dialog.show();
    const SetupIpControls c(&dialog);
    QVERIFY(c.settled);
    QCOMPARE(c.names().value(2), QString("Lounge"));
    QVERIFY(c.choose(2));
    // Both are changed, so the typed address ending in 97 goes out with the 92, but it is not
    // where the box is found afterwards.
    applyEdit(c, SetupEdit::AddressAndDhcp, address, nullptr);
    const lan::LogMark mark = lan::logMark();
    QCOMPARE(pressUpdate(c).text, QString("Update Success!"));
    // Scans look for the box until it answers from the DHCP pool, where it is read again.
    QVERIFY(sentSince(mark).size() > commandsSince(mark).size());
    QCOMPARE(commandsSince(mark),
             (QStringList{sent(92, kLoungeMac), sent(98, kLoungeMac), sent(100, kLoungeMac),
                          sent(94, kLoungeMac), sent(96, kLoungeMac)}));
    // The link reading goes to the address the scan found, not to the typed one.
    QVERIFY(linkReadingsAt(mark, "10.77.250.1") >= 1u);
    QCOMPARE(c.fields(), QString("10.77.250.1/255.255.0.0/10.77.0.1"));
    QVERIFY(c.dhcp->isChecked());
    QVERIFY(!c.addressFieldsEnabled());
    // The wait itself moved the registry entry; the test starts no scan of its own.
    QCOMPARE(addressOfReceiver(m_console.registry(), lounge), QString("10.77.250.1"));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestSetupIpLan)
#include "test_setup_ip_lan.moc"
