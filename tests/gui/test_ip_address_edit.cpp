/*
 * Drives the four-octet address control with keys, pastes and direct calls, and compares the text
 * it shows and the octet that has the focus. The typing tests go through typeInto, which sends
 * each key to the widget that has the focus at that moment, so they also cover the control's own
 * moves from octet to octet. Form gives them a shown window with two controls and the focus in the
 * first octet. In the text a blank octet shows as nothing between its dots, so a blank control
 * reads "...".
 */
#include <QApplication>
#include <QClipboard>
#include <QtTest>

#include "page_suites.h"
#include "gui/ip_address_edit.h"

namespace orbel {

namespace {

// Types keys into whichever octet has the focus, as an installer's keyboard would. Besides
// digits and text: '\b' Backspace, '\t' Tab, '<' Left, '>' Right.
void typeInto(QWidget* window, const QString& keys) {
    static const QHash<QChar, Qt::Key> named = {
        {'\b', Qt::Key_Backspace}, {'\t', Qt::Key_Tab}, {'<', Qt::Key_Left}, {'>', Qt::Key_Right}};
    for (QChar c : keys) {
        // Looked up again for each key, because the key before may have moved the focus: in
        // "1921681" the second 1 already belongs to octet 1.
        QWidget* target = window->focusWidget();
        QVERIFY(target != nullptr);
        if (named.contains(c)) {
            QTest::keyClick(target, named.value(c));
        } else {
            QTest::keyClicks(target, QString(c));
        }
    }
}

// Asks the window which of its widgets has the focus, so the answer does not depend on the window
// being the active one.
int focusedOctet(const IpAddressEdit& edit) {
    for (int i = 0; i < IpAddressEdit::kOctets; ++i) {
        if (edit.window()->focusWidget() == edit.octet(i)) return i;
    }
    // The focus is outside this control, for example in the second one of a Form.
    return -1;
}

// Two address controls in one window, so that Tab has somewhere to go after the last octet.
struct Form {
    // Must stay the first member: it is the parent of both controls, so it has to exist before
    // them, and it deletes them.
    QWidget window;
    IpAddressEdit* first = new IpAddressEdit(&window);
    IpAddressEdit* second = new IpAddressEdit(&window);
    Form() {
        second->move(0, 40);
        window.show();
        first->octet(0)->setFocus();
    }
};

}  // namespace

class TestIpAddressEdit : public QObject {
    Q_OBJECT
private slots:
    void typing_data();
    void typing();
    void tabLeavesTheLastOctetForTheNextControl();
    void pasting_data();
    void pasting();
    void addressRoundTrip();
};

void TestIpAddressEdit::typing_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("focus");
    // The third digit of 192 moves the focus on, so the dot typed next has nothing left to do;
    // after the single 1 it is the dot that moves on.
    QTest::newRow("three digits move on, a dot after them is not doubled") << "192.168.1.50"
                                                                           << "192.168.1.50" << 3;
    QTest::newRow("short octets end with a dot") << "10.0.0.1"
                                                 << "10.0.0.1" << 3;
    QTest::newRow("digits alone fill octet after octet") << "1921681"
                                                         << "192.168.1." << 2;
    QTest::newRow("a dot in an empty octet stays there") << "..7"
                                                         << "7..." << 0;
    // 300 has three digits, so after being lowered to 255 it also moves the focus to octet 1.
    QTest::newRow("above 255 becomes 255") << "300"
                                           << "255..." << 1;
    QTest::newRow("256 in a later octet") << "10.256"
                                          << "10.255.." << 2;
    QTest::newRow("letters and spaces are refused") << "1a b2"
                                                    << "12..." << 0;
    QTest::newRow("Tab steps to the next octet") << "10\t20\t\t4"
                                                 << "10.20..4" << 3;
    // After 168 the focus is in the empty octet 2. The first Backspace goes back without deleting,
    // the second takes the 8 away.
    QTest::newRow("Backspace at an octet's start goes back") << "192168\b\b"
                                                             << "192.16.." << 1;
    QTest::newRow("Backspace in the first octet stays there") << "1\b\b"
                                                              << "..." << 0;
    // Two Lefts pass the digits of 34, the third lands behind 12, where 9 makes 129. The two
    // Rights then end in octet 2, which takes the 5.
    QTest::newRow("Left at the start and Right at the end cross octets") << "12.34<<<9>>5"
                                                                         << "129.34.5." << 2;
    QTest::newRow("a fourth digit in a full octet is refused") << "1.2.3.255<9"
                                                               << "1.2.3.255" << 3;
}

void TestIpAddressEdit::typing() {
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(int, focus);
    Form form;
    typeInto(&form.window, keys);
    QCOMPARE(form.first->text(), shown);
    QCOMPARE(focusedOctet(*form.first), focus);
}

void TestIpAddressEdit::tabLeavesTheLastOctetForTheNextControl() {
    Form form;
    typeInto(&form.window, "10.77.1.5\t8");
    QCOMPARE(form.first->text(), QString("10.77.1.5"));
    QCOMPARE(form.second->text(), QString("8..."));
    QCOMPARE(form.window.focusWidget(), form.second->octet(0));
}

void TestIpAddressEdit::pasting_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("octet");
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<QString>("shown");
    const QString before = "1.2.3.4";
    QTest::newRow("whole address") << "10.77.1.99" << 0 << false << "10.77.1.99";
    QTest::newRow("with spaces around") << " 10.77.1.99\n" << 0 << false << "10.77.1.99";
    QTest::newRow("context menu") << "10.77.1.99" << 0 << true << "10.77.1.99";
    // The parts fill the octets from the focused one on: 7 goes to octet 2 and 8 to octet 3. A
    // third part would have no octet, as in the next row.
    QTest::newRow("two octets into the third") << "7.8" << 2 << false << "1.2.7.8";
    QTest::newRow("too many parts for the octets left") << "7.8.9" << 2 << false << before;
    QTest::newRow("octet above 255") << "10.77.1.300" << 0 << false << before;
    QTest::newRow("empty part") << "10..1.2" << 0 << true << before;
    QTest::newRow("not an address") << "ten.77.1.1" << 0 << true << before;
    // Plain digits are treated as if typed, so 999 becomes 255, while 300 inside a dotted address
    // has the whole paste refused.
    QTest::newRow("digits only, clamped") << "999" << 1 << true << "1.255.3.4";
    QTest::newRow("digits beyond three refused") << "1234" << 1 << false << before;
}

void TestIpAddressEdit::pasting() {
    QFETCH(QString, clipboard);
    QFETCH(int, octet);
    QFETCH(bool, fromMenu);
    QFETCH(QString, shown);
    Form form;
    const uint8_t start[4] = {1, 2, 3, 4};
    form.first->setAddress(start);
    OctetField* field = form.first->octet(octet);
    field->setFocus();
    // With the old digit selected, the pasted text replaces it instead of being added to it.
    field->selectAll();
    QApplication::clipboard()->setText(clipboard);
    if (fromMenu) {
        field->paste();  // what the context menu's Paste does
    } else {
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(form.first->text(), shown);
}

void TestIpAddressEdit::addressRoundTrip() {
    IpAddressEdit edit;
    const uint8_t address[4] = {192, 168, 1, 50};
    edit.setAddress(address);
    QCOMPARE(edit.text(), QString("192.168.1.50"));
    QCOMPARE(edit.address(), (std::array<uint8_t, 4>{192, 168, 1, 50}));
    QVERIFY(!edit.hasBlankOctet());
    edit.clearAddress();
    QCOMPARE(edit.text(), QString("..."));
    QVERIFY(edit.hasBlankOctet());
    QCOMPARE(edit.address(), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestIpAddressEdit)
#include "test_ip_address_edit.moc"
