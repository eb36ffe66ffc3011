// The interface in use on the window's status line, its choice remembered between runs, and
// "Start Scan" refusing to scan without a usable interface. The interface lists are tables.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include "page_suites.h"
#include "gui/interface_selection.h"
#include "gui/main_window.h"
#include "gui/scan_page.h"
#include "modal_script.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

using Addresses = std::vector<std::pair<std::string, std::string>>;

// Loopback links get ADAPTER_LOOPBACK as their type; the other kinds, a bridge among them, get
// ADAPTER_ETHERNET. Left without addresses, the entry stands for an interface that has no IPv4
// address.
AdapterEntry adapter(const char* name, LinkKind link, bool carrier, Addresses addresses = {}) {
    const int type = link == LinkKind::Loopback ? ADAPTER_LOOPBACK : ADAPTER_ETHERNET;
    return {name, type, link, carrier, std::move(addresses)};
}

const AdapterEntry kLo = adapter("lo", LinkKind::Loopback, true, {{"127.0.0.1", "255.0.0.0"}});
// It has an address but no carrier, so the automatic choice passes over it, while choosing docker0
// by name still works. The status test has a row for both cases.
const AdapterEntry kIdleBridge =
    adapter("docker0", LinkKind::Bridge, false, {{"172.17.0.1", "255.255.0.0"}});
const AdapterEntry kEth0 =
    adapter("eth0", LinkKind::Wired, true, {{"192.168.1.20", "255.255.255.0"}});
const AdapterEntry kEth1 = adapter("eth1", LinkKind::Wired, true, {{"10.1.2.3", "255.255.0.0"}});

// The returned function holds its own copy of the table, so it outlives the argument and gives the
// same list each time it is called.
InterfaceSelection::AdapterSource tableOf(std::vector<AdapterEntry> adapters) {
    return [adapters](std::vector<AdapterEntry>* out) {
        *out = adapters;
        return true;
    };
}

// The interface lists the rows of statusLineShowsTheInterfaceOrWhatIsWrong pick by index.
const std::vector<std::vector<AdapterEntry>> kTables = {
    {kLo, kIdleBridge, kEth0},
    {kLo, adapter("eth0", LinkKind::Wired, false)},
    {kLo, kEth0},
};

// The label is found by its object name and used unchecked, so the window must keep a label of
// this name.
QString statusOf(const MainWindow& window) {
    return window.findChild<QLabel*>("interfaceStatus")->text();
}

QStringList choicesOf(const MainWindow& window) {
    const auto* combo = window.findChild<QComboBox*>("interfaceCombo");
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// Takes the stored choice out of the settings, which outlive the test program. The two names must
// be those under which InterfaceSelection reads and writes, or an old choice would stay in force.
void forgetChoice() {
    QSettings("Zelvan", "Orbel Control center").remove(InterfaceSelection::kSettingsKey);
}

}  // namespace

class TestInterfaceBar : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so a choice stored by one of
    // them does not decide the interface in the next.
    void init() { forgetChoice(); }
    void statusLineShowsTheInterfaceOrWhatIsWrong_data();
    void statusLineShowsTheInterfaceOrWhatIsWrong();
    void theChoiceIsRememberedBetweenRuns();
    void startScanWarnsInsteadOfScanningWithoutAnInterface();
};

void TestInterfaceBar::statusLineShowsTheInterfaceOrWhatIsWrong_data() {
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("status");
    QTest::newRow("automatic passes over the idle bridge")
        << 0 << ""
        << "Interface eth0: 192.168.1.20, broadcast 192.168.1.255";
    QTest::newRow("a named bridge") << 0 << "docker0"
                                    << "Interface docker0: 172.17.0.1, broadcast 172.17.255.255";
    // In table 1 eth0 has neither carrier nor address. The message gives the reason for each
    // interface looked at, in the order of the table.
    QTest::newRow("nothing usable")
        << 1 << ""
        << "No usable network interface: looked at lo (loopback), eth0 (no IPv4 address); "
           "connect the LAN's cable or give its interface an IPv4 address";
    // A named interface that is missing is reported and not replaced by eth0, although eth0 would
    // be usable.
    QTest::newRow("a named interface that is gone")
        << 2 << "eth7"
        << "Network interface eth7 does not exist (there are: lo, eth0); choose another under "
           "\"Network interface\"";
}

void TestInterfaceBar::statusLineShowsTheInterfaceOrWhatIsWrong() {
    QFETCH(int, table);
    QFETCH(QString, choice);
    QFETCH(QString, status);
    // The choice has to be in the settings before the selection below is made, as it would be when
    // the program starts.
    QSettings("Zelvan", "Orbel Control center").setValue(InterfaceSelection::kSettingsKey, choice);
    // Declared before the window, so that it is destroyed after the window that uses it.
    InterfaceSelection selection(tableOf(kTables[static_cast<size_t>(table)]));
    TestConsole fake([](int, int) {});
    fake.context().interfaces = &selection;
    MainWindow window(fake.context());
    window.show();
    QCOMPARE(statusOf(window), status);
}

void TestInterfaceBar::theChoiceIsRememberedBetweenRuns() {
    TestConsole fake([](int, int) {});
    {
        // The inner block is the first run: at its end the window and the selection are gone, and
        // the choice lives on in the settings.
        InterfaceSelection selection(tableOf({kLo, kIdleBridge, kEth0, kEth1}));
        QSignalSpy chosen(&selection, &InterfaceSelection::choiceChanged);
        fake.context().interfaces = &selection;
        MainWindow window(fake.context());
        window.show();
        // The loopback interface is not offered, and the idle bridge comes last although the table
        // has it before eth0.
        QCOMPARE(choicesOf(window), (QStringList{"Automatic", "eth0 (192.168.1.20)",
                                                 "eth1 (10.1.2.3)", "docker0 (172.17.0.1)"}));
        auto* combo = window.findChild<QComboBox*>("interfaceCombo");
        QCOMPARE(combo->currentIndex(), 0);
        combo->setFocus();
        // Two steps down from "Automatic" pass eth0 and reach eth1. Both steps count as a choice,
        // hence two signals, the last of them with eth1.
        QTest::keyClick(combo, Qt::Key_Down);
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(chosen.count(), 2);
        QCOMPARE(chosen.last().at(0).toString(), QString("eth1"));
        QCOMPARE(statusOf(window), QString("Interface eth1: 10.1.2.3, broadcast 10.1.255.255"));
    }
    // The next run starts with it, also when it has gone meanwhile.
    InterfaceSelection next(tableOf({kLo, kEth0}));
    QCOMPARE(next.choice(), QString("eth1"));
    // The context still points to the selection of the first run, which no longer exists, so this
    // must come before the second window is made.
    fake.context().interfaces = &next;
    MainWindow window(fake.context());
    window.show();
    auto* combo = window.findChild<QComboBox*>("interfaceCombo");
    // Without an adapter to take an address from, the entry is the bare name.
    QCOMPARE(combo->currentText(), QString("eth1"));
    QVERIFY(statusOf(window).startsWith("Network interface eth1 does not exist"));
    // Back to the automatic choice.
    QTest::keyClick(combo, Qt::Key_Home);
    QCOMPARE(next.choice(), QString());
    QCOMPARE(statusOf(window), QString("Interface eth0: 192.168.1.20, broadcast 192.168.1.255"));
    // A selection made afresh reads the settings again, which shows that going back to automatic
    // was stored too.
    QCOMPARE(InterfaceSelection(tableOf({})).choice(), QString());
}

void TestInterfaceBar::startScanWarnsInsteadOfScanningWithoutAnInterface() {
    int scans = 0;
    TestConsole fake([&scans](int, int) { ++scans; });
    InterfaceSelection selection(tableOf({kLo}));
    fake.context().interfaces = &selection;
    MainWindow window(fake.context());
    window.show();
    QString warning;
    // The script is in place before the click, so that it can read the warning and close it once
    // it opens.
    ModalScript script({[&warning](QWidget* dialog) {
        warning = dialog->findChild<QLabel*>("messageLabel")->text();
        dialog->close();
    }});
    QTest::mouseClick(window.scanPage()->findChild<QPushButton*>("startScanButton"),
                      Qt::LeftButton);
    // The click may return before the warning has been read, so the text is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!warning.isEmpty(), 10000);
    QVERIFY(warning.startsWith("No usable network interface: looked at lo (loopback)"));
    QVERIFY(!window.scanPage()->scanRunning());
    QCOMPARE(scans, 0);
    QCOMPARE(statusOf(window), warning);
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestInterfaceBar)
#include "test_interface_bar.moc"
