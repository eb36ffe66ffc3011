#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "net/exchange.h"
#include "setup_ip_support.h"

namespace orbel {

namespace {

using Mac = std::array<uint8_t, 6>;

// The MAC that addBox gives a box.
Mac macOf(int type, uint8_t lastMacByte) {
    return {0x00, 0x1E, 0xC0, 0x4A, uint8_t(type), lastMacByte};
}

// Boxes that answer the network configuration commands by MAC, in place of the network.
class FakeBoxes {
public:
    struct Box {
        IpConfig config;
        int dhcp;
        std::set<int> unanswered;  // request codes the box does not acknowledge
    };
    struct Sent {
        int code;
        Mac mac;
        std::vector<uint8_t> values;  // the payload after the MAC
    };

    FakeBoxes() {
        IptvSetExchangeHandler([this](const uint8_t*, const IptvMessage* request, IptvReply* reply,
                                      int expectedCode,
                                      int) { return answer(request, reply, expectedCode); });
    }
    ~FakeBoxes() { IptvSetExchangeHandler({}); }
    FakeBoxes(const FakeBoxes&) = delete;
    FakeBoxes& operator=(const FakeBoxes&) = delete;

    std::map<Mac, Box> boxes;
    std::vector<Sent> sent;

    QList<int> codesFrom(size_t first) const {
        QList<int> codes;
        for (size_t i = first; i < sent.size(); ++i) codes << sent[i].code;
        return codes;
    }

private:
    int answer(const IptvMessage* request, IptvReply* reply, int expectedCode) {
        Sent s{request->code, {}, {}};
        std::memcpy(s.mac.data(), request->payload, 6);
        s.values.assign(request->payload + 6, request->payload + request->length);
        sent.push_back(s);
        const auto it = boxes.find(s.mac);
        if (it == boxes.end() || it->second.unanswered.count(s.code) != 0) {
            reply->code = IPTV_CODE_NO_REPLY;
            return -1;
        }
        Box& box = it->second;
        std::vector<uint8_t> payload{0};
        switch (s.code) {
            case 94:
                payload.insert(payload.end(), box.config.ip, box.config.ip + 12);
                break;
            case 96:
                payload.push_back(uint8_t(box.dhcp));
                break;
            case 92:
                std::memcpy(&box.config, s.values.data(), 12);
                break;
            case 98:
                box.dhcp = s.values[0];
                break;
        }
        reply->code = expectedCode;
        reply->payload = static_cast<uint8_t*>(std::malloc(payload.size()));
        std::memcpy(reply->payload, payload.data(), payload.size());
        reply->length = int32_t(payload.size());
        reply->status = REPLY_OK;
        return 0;
    }
};

const IpConfig kFirstConfig{{192, 168, 50, 11}, {255, 255, 255, 0}, {192, 168, 50, 1}};
const IpConfig kSecondConfig{{192, 168, 50, 12}, {255, 255, 0, 0}, {192, 168, 50, 254}};
const uint8_t kNewAddress[4] = {192, 168, 50, 99};
const uint8_t kNewGateway[4] = {192, 168, 50, 2};

}  // namespace

// The "Setup Ip" dialog against boxes that stand in for the network.
class TestSetupIp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensOnTheFirstBoxOfItsKind_data();
    void opensOnTheFirstBoxOfItsKind();
    void choosingTheShownBoxAgainReadsNothing();
    void dhcpOnDisablesTheAddressFields();
    void update_data();
    void update();
    void silentBoxShowsNothingAndIsReadAgainWhenChosenAgain();
    void incompleteAddressIsRefused();
    void enterKeepsTheDialogOpenAndEscapeClosesIt();
    void noBoxOfTheKindLeavesUpdateDisabled();

private:
    std::unique_ptr<FakeBoxes> m_boxes;
};

void TestSetupIp::init() {
    clearRegistry();
    addBox({0, "Foyer", 1, 1, 0x11, 11});
    addBox({0, "Bar", 1, 2, 0x12, 12});
    addBox({0, "Lounge", 1, 3, 0x13, 13});
    addBox({1, "Stage", 1, 1, 0x21, 21});
    m_boxes = std::make_unique<FakeBoxes>();
    m_boxes->boxes[macOf(0, 0x11)] = {kFirstConfig, 0, {}};
    m_boxes->boxes[macOf(0, 0x12)] = {kSecondConfig, 1, {}};
    m_boxes->boxes[macOf(0, 0x13)] = {kFirstConfig, 2, {}};
    m_boxes->boxes[macOf(1, 0x21)] = {kSecondConfig, 0, {}};
}

void TestSetupIp::cleanup() {
    m_boxes.reset();
    clearRegistry();
}

void TestSetupIp::opensOnTheFirstBoxOfItsKind_data() {
    QTest::addColumn<int>("tx");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("firstMacByte");
    QTest::addColumn<QString>("fields");
    QTest::newRow("receivers") << 0 << QStringList{"Foyer", "Bar", "Lounge"} << 0x11
                               << "192.168.50.11/255.255.255.0/192.168.50.1";
    QTest::newRow("transmitters") << 1 << QStringList{"Stage"} << 0x21
                                  << "192.168.50.12/255.255.0.0/192.168.50.254";
}

void TestSetupIp::opensOnTheFirstBoxOfItsKind() {
    QFETCH(int, tx);
    QFETCH(QStringList, names);
    QFETCH(int, firstMacByte);
    QFETCH(QString, fields);
    SetupIpDialog dialog(tx);
    dialog.show();
    const SetupIpControls c(&dialog);
    QCOMPARE(dialog.windowTitle(), QString("Setup Ip"));
    QCOMPARE(c.names(), names);
    QCOMPARE(c.combo->currentIndex(), 0);
    QCOMPARE(c.fields(), fields);
    QVERIFY(!c.dhcp->isChecked());
    QVERIFY(c.addressFieldsEnabled());
    QVERIFY(c.update->isEnabled());
    QCOMPARE(m_boxes->codesFrom(0), (QList<int>{94, 96}));
    for (const auto& s : m_boxes->sent) QVERIFY(s.mac == macOf(tx, uint8_t(firstMacByte)));
}

void TestSetupIp::choosingTheShownBoxAgainReadsNothing() {
    SetupIpDialog dialog(0);
    dialog.show();
    const SetupIpControls c(&dialog);
    const size_t mark = m_boxes->sent.size();
    c.choose(0);
    QCOMPARE(m_boxes->codesFrom(mark), QList<int>{});
    c.choose(2);
    QCOMPARE(m_boxes->codesFrom(mark), (QList<int>{94, 96}));
    QVERIFY(m_boxes->sent.back().mac == macOf(0, 0x13));
    // A flag of 2 is a fixed address.
    QVERIFY(!c.dhcp->isChecked());
    QVERIFY(c.addressFieldsEnabled());
}

void TestSetupIp::dhcpOnDisablesTheAddressFields() {
    SetupIpDialog dialog(0);
    dialog.show();
    const SetupIpControls c(&dialog);
    c.choose(1);
    QVERIFY(c.dhcp->isChecked());
    QVERIFY(!c.ip->isEnabled() && !c.netmask->isEnabled() && !c.gateway->isEnabled());
    const size_t mark = m_boxes->sent.size();
    QTest::mouseClick(c.dhcp, Qt::LeftButton);
    QVERIFY(!c.dhcp->isChecked());
    QVERIFY(c.addressFieldsEnabled());
    QTest::mouseClick(c.dhcp, Qt::LeftButton);
    QVERIFY(!c.ip->isEnabled());
    QCOMPARE(m_boxes->codesFrom(mark), QList<int>{});
}

void TestSetupIp::update_data() {
    QTest::addColumn<SetupEdit>("edit");
    QTest::addColumn<QList<int>>("unanswered");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QString>("message");
    const QString success = "Update Success!";
    QTest::newRow("nothing changed")
        << SetupEdit::Nothing << QList<int>{} << QList<int>{} << success;
    QTest::newRow("gateway only") << SetupEdit::Gateway << QList<int>{} << QList<int>{92, 100}
                                  << success;
    QTest::newRow("DHCP only") << SetupEdit::Dhcp << QList<int>{} << QList<int>{98} << success;
    QTest::newRow("address and DHCP")
        << SetupEdit::AddressAndDhcp << QList<int>{} << QList<int>{92, 98, 100} << success;
    QTest::newRow("address not acknowledged: no reboot")
        << SetupEdit::Gateway << QList<int>{92} << QList<int>{92} << "Not acknowledged: address";
    QTest::newRow("DHCP not acknowledged")
        << SetupEdit::Dhcp << QList<int>{98} << QList<int>{98} << "Not acknowledged: DHCP";
    QTest::newRow("reboot not acknowledged") << SetupEdit::Address << QList<int>{100}
                                             << QList<int>{92, 100} << "Not acknowledged: reboot";
    QTest::newRow("address and DHCP not acknowledged")
        << SetupEdit::AddressAndDhcp << QList<int>{92, 98} << QList<int>{92, 98}
        << "Not acknowledged: address, DHCP";
    QTest::newRow("DHCP and reboot not acknowledged")
        << SetupEdit::AddressAndDhcp << QList<int>{98, 100} << QList<int>{92, 98, 100}
        << "Not acknowledged: DHCP, reboot";
}

void TestSetupIp::update() {
    QFETCH(SetupEdit, edit);
    QFETCH(QList<int>, unanswered);
    QFETCH(QList<int>, codes);
    QFETCH(QString, message);
    SetupIpDialog dialog(0);
    dialog.show();
    const SetupIpControls c(&dialog);
    const Mac first = macOf(0, 0x11);
    for (int code : unanswered) m_boxes->boxes[first].unanswered.insert(code);
    applyEdit(c, edit, kNewAddress, kNewGateway);
    const size_t mark = m_boxes->sent.size();

    const ShownMessage shown = pressUpdate(c);
    QCOMPARE(shown.title, QString("warning"));
    QCOMPARE(shown.text, message);
    QCOMPARE(m_boxes->codesFrom(mark), codes);
    QVERIFY(c.update->isEnabled());
    for (size_t i = mark; i < m_boxes->sent.size(); ++i) {
        const FakeBoxes::Sent& s = m_boxes->sent[i];
        QVERIFY(s.mac == first);
        if (s.code == 92) {
            // All 12 bytes go out, the unchanged ones as they were read.
            IpConfig expected = kFirstConfig;
            if (edit == SetupEdit::Gateway) std::memcpy(expected.gateway, kNewGateway, 4);
            if (edit != SetupEdit::Gateway) std::memcpy(expected.ip, kNewAddress, 4);
            QCOMPARE(s.values.size(), size_t(12));
            QVERIFY(std::memcmp(s.values.data(), &expected, 12) == 0);
        }
        if (s.code == 98) QCOMPARE(s.values, std::vector<uint8_t>{1});
        if (s.code == 100) QVERIFY(s.values.empty());
    }
}

void TestSetupIp::silentBoxShowsNothingAndIsReadAgainWhenChosenAgain() {
    m_boxes->boxes[macOf(0, 0x12)].unanswered = {94, 96};
    SetupIpDialog dialog(0);
    dialog.show();
    const SetupIpControls c(&dialog);
    QVERIFY(c.status->text().isEmpty());
    size_t mark = m_boxes->sent.size();

    c.choose(1);
    // Nothing of the box shown before stays, so nothing of it can be sent to this one.
    QCOMPARE(c.fields(), QString(".../.../..."));
    QVERIFY(!c.dhcp->isChecked());
    QVERIFY(!c.update->isEnabled());
    QCOMPARE(c.status->text(), QString("The box did not answer. Select it again to retry."));
    QCOMPARE(m_boxes->codesFrom(mark), QList<int>{94});

    mark = m_boxes->sent.size();
    c.choose(1);
    QCOMPARE(m_boxes->codesFrom(mark), QList<int>{94});
    QVERIFY(!c.update->isEnabled());

    m_boxes->boxes[macOf(0, 0x12)].unanswered.clear();
    c.choose(1);
    QCOMPARE(c.fields(), QString("192.168.50.12/255.255.0.0/192.168.50.254"));
    QVERIFY(c.dhcp->isChecked());
    QVERIFY(c.update->isEnabled());
    QVERIFY(c.status->text().isEmpty());
}

void TestSetupIp::incompleteAddressIsRefused() {
    SetupIpDialog dialog(0);
    dialog.show();
    const SetupIpControls c(&dialog);
    c.netmask->octet(3)->setOctet(QString());
    const size_t mark = m_boxes->sent.size();
    const ShownMessage shown = pressUpdate(c);
    QCOMPARE(shown.title, QString("warning"));
    QCOMPARE(shown.text, QString("Netmask is incomplete"));
    QCOMPARE(m_boxes->codesFrom(mark), QList<int>{});
    QVERIFY(c.update->isEnabled());
}

void TestSetupIp::enterKeepsTheDialogOpenAndEscapeClosesIt() {
    SetupIpDialog dialog(0);
    auto stillOpen = std::make_shared<bool>(false);
    onNextModal([stillOpen](QWidget* shown) {
        QTest::keyClick(shown, Qt::Key_Return);
        QTest::keyClick(shown->focusWidget() ? shown->focusWidget() : shown, Qt::Key_Enter);
        *stillOpen = shown->isVisible();
        QTest::keyClick(shown, Qt::Key_Escape);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(*stillOpen);
    // Enter did not reach "Update" either.
    QCOMPARE(m_boxes->codesFrom(0), (QList<int>{94, 96}));
}

void TestSetupIp::noBoxOfTheKindLeavesUpdateDisabled() {
    IptvClearDeviceArray(1);
    SetupIpDialog dialog(1);
    dialog.show();
    const SetupIpControls c(&dialog);
    QCOMPARE(c.combo->count(), 0);
    QVERIFY(!c.update->isEnabled());
    QCOMPARE(c.fields(), QString(".../.../..."));
    QVERIFY(m_boxes->sent.empty());
}

}  // namespace orbel

QTEST_MAIN(orbel::TestSetupIp)
#include "test_setup_ip.moc"
