/*
 * Drives the dialog for a box's address, netmask, gateway and DHCP flag against boxes held in
 * memory, and checks the commands sent, the messages shown and the registry afterwards. init()
 * enters the same boxes in the registry, which fills the dialog's list, and in SetupBoxes, which
 * answers the worker. Opening or choosing reads 94 and 96; Update sends 92, 98 and 100 as needed,
 * then may wait with 13 and 27 and read again. Tests take sentCount() as a mark before an action
 * and compare codesFrom(mark) after it, so the order of the codes matters.
 */
#include <QtTest>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "device/box_return.h"
#include "page_suites.h"
#include "protocol/value_text.h"
#include "setup_ip_support.h"
#include "support/fake_boxes.h"

namespace orbel {

namespace {

// The MAC that addBox gives a box.
Mac macOf(int type, uint8_t lastMacByte) {
    // The registry and the boxes here are matched by this MAC alone, so it has to stay in step
    // with addBox. Type and last byte are enough to tell the boxes apart: Foyer ends in 00 11,
    // Stage in 01 21.
    return Mac{{0x00, 0x1E, 0xC0, 0x4A, uint8_t(type), lastMacByte}};
}

// Boxes that answer the network configuration commands by MAC and the link reading at their
// address, in place of the network; a box answers at a new address as soon as it is given one.
// The worker's thread sends; the test reads and changes the boxes between its requests.
class SetupBoxes : public FakeBoxes {
public:
    struct Box {
        IpConfig config;
        // As code 96 reports it: 1 checks the dialog's DHCP box, while 0 and 2 both leave it
        // unchecked.
        int dhcp;
        std::set<int> unanswered;      // request codes the box does not acknowledge
        std::set<int> valueless = {};  // request codes it answers with an empty payload
    };
    struct Sent {
        int code;
        Mac mac;                      // by MAC only
        std::vector<uint8_t> values;  // the payload after the MAC
        Ipv4 target;                  // the direct form only: the box's address
    };

    // Boxes answering as the Box records they are added with say.
    SetupBoxes() {
        // The channel alone tells the form: a TCP request finds its box by the target address, the
        // others by the MAC in the first 6 bytes of the payload.
        otherwise([this](const Request& request) {
            return request.channel == Channel::Tcp ? linkReading(request) : configuration(request);
        });
    }

    void add(const Mac& mac, Box box) {
        locked([&] { m_boxes[mac.bytes] = std::move(box); });
    }
    void setUnanswered(const Mac& mac, std::set<int> codes) {
        // Replaces the whole set, so an empty one lets the box answer again. The MAC should be one
        // already added, since operator[] would otherwise create a new record for it.
        locked([&] { m_boxes[mac.bytes].unanswered = std::move(codes); });
    }
    void setValueless(const Mac& mac, std::set<int> codes) {
        locked([&] { m_boxes[mac.bytes].valueless = std::move(codes); });
    }
    // Keeps one entry for each recorded request, in their order, so that an index taken from
    // sentCount() also fits this list.
    std::vector<Sent> sent() const {
        std::vector<Sent> all;
        for (const Request& r : requests()) {
            if (r.channel == Channel::Tcp) {
                all.push_back({r.code, {}, {}, r.target});
                continue;
            }
            Sent s{r.code, {}, {}, {}};
            // A request by MAC has to carry at least these 6 bytes; what follows them is the
            // values, and for a reboot that is nothing.
            std::memcpy(s.mac.bytes.data(), r.payload.data(), 6);
            s.values.assign(r.payload.begin() + 6, r.payload.end());
            all.push_back(s);
        }
        return all;
    }
    size_t sentCount() const { return requests().size(); }
    std::optional<Ipv4> addressOf(const Mac& mac) const {
        // Locked because a 92 on the worker's thread may be rewriting the same record. An unknown
        // MAC gives no address.
        return locked([&]() -> std::optional<Ipv4> {
            const auto it = m_boxes.find(mac.bytes);
            if (it == m_boxes.end()) return std::nullopt;
            return Ipv4{std::to_array(it->second.config.ip)};
        });
    }
    QList<int> codesFrom(size_t first) const {
        QList<int> later;
        const std::vector<int> all = codes();
        // With nothing sent since first, the loop does not run and the list is empty.
        for (size_t i = first; i < all.size(); ++i) later << all[i];
        return later;
    }

private:
    // A request by MAC: the network configuration's readings and settings, and the reboot.
    Answer configuration(const Request& request) {
        Mac mac;
        std::memcpy(mac.bytes.data(), request.payload.data(), 6);
        const auto it = m_boxes.find(mac.bytes);
        // The silence comes before the switch, so a setting that is not acknowledged is not stored
        // either. That is why a box which ignores 98 is later read back with its old DHCP flag.
        if (it == m_boxes.end() || it->second.unanswered.count(request.code) != 0) {
            return silent();
        }
        Box& box = it->second;
        if (box.valueless.count(request.code) != 0) return noPayload();
        const uint8_t* values = request.payload.data() + 6;
        // Replies start with one zero byte, and the values follow it. A setting or a reboot is
        // acknowledged with that byte alone; 100 needs no case below for this reason.
        std::vector<uint8_t> payload{0};
        switch (request.code) {
            case 94:
                payload.insert(payload.end(), box.config.ip, box.config.ip + 12);
                break;
            case 96:
                payload.push_back(uint8_t(box.dhcp));
                break;
            case 92:
                // The new settings hold at once, without waiting for the reboot: from here on
                // linkReading() finds the box at its new address and no longer at the old one.
                std::memcpy(&box.config, values, 12);
                break;
            case 98:
                // Only the flag changes. The box keeps the address in its config, so with DHCP on
                // it still answers at the address last written by a 92.
                box.dhcp = values[0];
                break;
        }
        return reply(std::move(payload));
    }

    // The direct-form requests: the link reading, answered "up" by the box at target, and the
    // MAC reading that tells it is that box.
    Answer linkReading(const Request& request) const {
        // The first box in MAC order with this address decides, and the order matters: Foyer and
        // Lounge both hold the address ending in 11. Foyer's MAC is the lower one, so a 27 sent
        // there names Foyer, which is the box update() changes.
        for (const auto& [mac, box] : m_boxes) {
            if (std::memcmp(box.config.ip, request.target.octets.data(), 4) != 0) continue;
            // A break leads to silence: a second box with the same address does not answer in
            // place of the first.
            if (box.unanswered.count(request.code) != 0) break;
            if (request.code == 27) {
                std::vector<uint8_t> payload{0};
                payload.insert(payload.end(), mac.begin(), mac.end());
                return reply(std::move(payload));
            }
            if (request.code != 13) break;
            return reply({0, 1});
        }
        return silent();
    }

    // Keyed by the MAC's bytes, which also gives linkReading() its fixed order of search.
    std::map<std::array<uint8_t, 6>, Box> m_boxes;
};

// Two boxes are given this one and two the next, so equal fields do not prove which box was read;
// tests that need to know compare the MAC of the request.
const IpConfig kFirstConfig{{192, 168, 50, 11}, {255, 255, 255, 0}, {192, 168, 50, 1}};
const IpConfig kSecondConfig{{192, 168, 50, 12}, {255, 255, 0, 0}, {192, 168, 50, 254}};
// No box is registered at 99, so the check for addresses already held lets this one through.
const uint8_t kNewAddress[4] = {192, 168, 50, 99};
const Ipv4 kNewIpv4{{192, 168, 50, 99}};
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
    void unreadBoxShowsNothingAndIsReadAgainWhenChosenAgain_data();
    void unreadBoxShowsNothingAndIsReadAgainWhenChosenAgain();
    void incompleteAddressIsRefused();
    void unusableNetworkIsRefused_data();
    void unusableNetworkIsRefused();
    void enterKeepsTheDialogOpenAndEscapeClosesIt();
    void noBoxOfTheKindLeavesUpdateDisabled();
    void choosingAnotherBoxDuringAReadingReadsThatOne();
    void boxThatDoesNotComeBackIsReported();
    void closingDuringTheWaitEndsIt();

private:
    // A scan: every listed box is found where it answers now.
    void rediscover();

    // Declared before the console, which is given a plain pointer to it, so that it is also
    // destroyed after the console.
    std::unique_ptr<SetupBoxes> m_boxes;
    std::unique_ptr<TestConsole> m_fake;
};

void TestSetupIp::init() {
    m_boxes = std::make_unique<SetupBoxes>();
    // A scan from this console runs rediscover() in place of a search on the network. rediscover()
    // uses m_fake, so no scan may start before this assignment is done.
    m_fake = std::make_unique<TestConsole>([this](int, int) { rediscover(); }, m_boxes.get());
    DeviceRegistry& registry = m_fake->registry();
    // The last two numbers are the ends of the MAC and of the address: Foyer's MAC ends in 11
    // hexadecimal and its address in 11 decimal.
    addBox(registry, {0, "Foyer", 1, 1, 0x11, 11});
    addBox(registry, {0, "Bar", 1, 2, 0x12, 12});
    addBox(registry, {0, "Lounge", 1, 3, 0x13, 13});
    addBox(registry, {1, "Stage", 1, 1, 0x21, 21});
    m_boxes->add(macOf(0, 0x11), {kFirstConfig, 0, {}});
    m_boxes->add(macOf(0, 0x12), {kSecondConfig, 1, {}});
    // Lounge is registered at 13 but answers with the settings of 11. The dialog shows what the
    // box answers, so tests that choose it expect 11 in the fields.
    m_boxes->add(macOf(0, 0x13), {kFirstConfig, 2, {}});
    m_boxes->add(macOf(1, 0x21), {kSecondConfig, 0, {}});
}

void TestSetupIp::rediscover() {
    for (const BoxKind kind : {BoxKind::Tx, BoxKind::Rx}) {
        for (const DeviceInfo& info : m_fake->registry().snapshot(kind)) {
            // The qualified name picks the function declared in orbel itself and not the helper
            // with two arguments above.
            const Mac mac = orbel::macOf(info);
            // A registered box without a record here stays at the address the registry has for it.
            if (const std::optional<Ipv4> at = m_boxes->addressOf(mac)) {
                moveRegisteredBox(m_fake->registry(), mac, *at);
            }
        }
    }
}

QString registeredAt(const DeviceRegistry& registry, const Mac& mac) {
    // An unknown MAC gives an empty text, so a comparison fails with both texts shown instead of
    // reading an address that is not there.
    const std::optional<Ipv4> at = registry.addressOf(mac);
    return at ? QString::fromStdString(formatIpv4(*at)) : QString();
}

void TestSetupIp::cleanup() {
    // The console goes first, because it was given the pointer to the boxes and its scan callback
    // reads m_boxes too.
    m_fake.reset();
    m_boxes.reset();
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
    SetupIpDialog dialog(tx, m_fake->context());
    dialog.show();
    const SetupIpControls c(&dialog);
    // The checks below compare what the first reading brought, so they mean nothing until that
    // reading has settled.
    QVERIFY(c.settled);
    QCOMPARE(dialog.windowTitle(), QString("Setup Ip"));
    QCOMPARE(c.names(), names);
    QCOMPARE(c.combo->currentIndex(), 0);
    QCOMPARE(c.fields(), fields);
    QVERIFY(!c.dhcp->isChecked());
    QVERIFY(c.addressFieldsEnabled());
    QVERIFY(c.update->isEnabled());
    // One reading of the box on show is the address block and then the DHCP flag. The other boxes
    // in the list are not asked until they are chosen.
    QCOMPARE(m_boxes->codesFrom(0), (QList<int>{94, 96}));
    for (const auto& s : m_boxes->sent()) QVERIFY(s.mac == macOf(tx, uint8_t(firstMacByte)));
}

void TestSetupIp::choosingTheShownBoxAgainReadsNothing() {
    SetupIpDialog dialog(0, m_fake->context());
    dialog.show();
    const SetupIpControls c(&dialog);
    QVERIFY(c.settled);
    const size_t mark = m_boxes->sentCount();
    QVERIFY(c.choose(0));
    // Foyer is already on show with its values read, so choosing it again is no reason to ask it.
    QCOMPARE(m_boxes->codesFrom(mark), QList<int>{});
    QVERIFY(c.choose(2));
    QCOMPARE(m_boxes->codesFrom(mark), (QList<int>{94, 96}));
    QVERIFY(m_boxes->sent().back().mac == macOf(0, 0x13));
    // A flag of 2 is a fixed address.
    QVERIFY(!c.dhcp->isChecked());
    QVERIFY(c.addressFieldsEnabled());
}

void TestSetupIp::dhcpOnDisablesTheAddressFields() {
    SetupIpDialog dialog(0, m_fake->context());
    dialog.show();
    const SetupIpControls c(&dialog);
    QVERIFY(c.settled);
    // Bar is the receiver whose flag is 1.
    QVERIFY(c.choose(1));
    QVERIFY(c.dhcp->isChecked());
    QVERIFY(!c.ip->isEnabled() && !c.netmask->isEnabled() && !c.gateway->isEnabled());
    const size_t mark = m_boxes->sentCount();
    QTest::mouseClick(c.dhcp, Qt::LeftButton);
    QVERIFY(!c.dhcp->isChecked());
    QVERIFY(c.addressFieldsEnabled());
    QTest::mouseClick(c.dhcp, Qt::LeftButton);
    QVERIFY(!c.ip->isEnabled());
    // Switching DHCP off and on again only changes which fields can be edited; nothing goes to the
    // box before Update is pressed.
    QCOMPARE(m_boxes->codesFrom(mark), QList<int>{});
}

void TestSetupIp::update_data() {
    QTest::addColumn<SetupEdit>("edit");
    QTest::addColumn<QList<int>>("unanswered");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("fieldsAfter");
    QTest::addColumn<bool>("dhcpAfter");
    const QString success = "Update Success!";
    const QString read = "192.168.50.11/255.255.255.0/192.168.50.1";
    const QString newGateway = "192.168.50.11/255.255.255.0/192.168.50.2";
    const QString newAddress = "192.168.50.99/255.255.255.0/192.168.50.1";
    // A reboot is followed by link readings (13) until the box is back, then by the readings
    // that show what it holds.
    QTest::newRow("nothing changed")
        << SetupEdit::Nothing << QList<int>{} << QList<int>{} << success << read << false;
    QTest::newRow("gateway only: back at the same address")
        << SetupEdit::Gateway << QList<int>{} << QList<int>{92, 100, 13, 27, 94, 96} << success
        << newGateway << false;
    // The DHCP flag alone needs no reboot, so there is no wait and no new reading. The fields keep
    // the address that was read.
    QTest::newRow("DHCP only") << SetupEdit::Dhcp << QList<int>{} << QList<int>{98} << success
                               << read << true;
    // With DHCP on, the typed address does not tell where the box will be. A scan has to move it
    // in the registry by its MAC, and only then do 13 and 27 go to it; here that is still 99, as
    // the 92 stored it.
    QTest::newRow("address and DHCP: found by its MAC")
        << SetupEdit::AddressAndDhcp << QList<int>{} << QList<int>{92, 98, 100, 13, 27, 94, 96}
        << success << newAddress << true;
    // The reboot depends on the 92 being acknowledged. The fields keep the typed gateway ending in
    // 2 although the box still holds 1, so the operator can press Update again.
    QTest::newRow("address not acknowledged: no reboot")
        << SetupEdit::Gateway << QList<int>{92} << QList<int>{92} << "Not acknowledged: address"
        << newGateway << false;
    QTest::newRow("DHCP not acknowledged") << SetupEdit::Dhcp << QList<int>{98} << QList<int>{98}
                                           << "Not acknowledged: DHCP" << read << true;
    // Without an acknowledged reboot there is no wait, so the registry stays at 11 even though the
    // box took 99 with the 92.
    QTest::newRow("reboot not acknowledged")
        << SetupEdit::Address << QList<int>{100} << QList<int>{92, 100}
        << "Not acknowledged: reboot" << newAddress << false;
    QTest::newRow("address and DHCP not acknowledged")
        << SetupEdit::AddressAndDhcp << QList<int>{92, 98} << QList<int>{92, 98}
        << "Not acknowledged: address, DHCP" << newAddress << true;
    // The address was accepted, so reboot and wait follow in spite of the failed 98. The new
    // reading then brings back the box's own flag, still 0, and DHCP ends unchecked.
    QTest::newRow("DHCP not acknowledged: back at the new address")
        << SetupEdit::AddressAndDhcp << QList<int>{98} << QList<int>{92, 98, 100, 13, 27, 94, 96}
        << "Not acknowledged: DHCP" << newAddress << false;
    // The same failed 98, but no reading follows here, so DHCP stays checked as the operator left
    // it.
    QTest::newRow("DHCP and reboot not acknowledged")
        << SetupEdit::AddressAndDhcp << QList<int>{98, 100} << QList<int>{92, 98, 100}
        << "Not acknowledged: DHCP, reboot" << newAddress << true;
}

void TestSetupIp::update() {
    QFETCH(SetupEdit, edit);
    QFETCH(QList<int>, unanswered);
    QFETCH(QList<int>, codes);
    QFETCH(QString, message);
    QFETCH(QString, fieldsAfter);
    QFETCH(bool, dhcpAfter);
    SetupIpDialog dialog(0, m_fake->context());
    dialog.show();
    const SetupIpControls c(&dialog);
    QVERIFY(c.settled);
    const Mac first = macOf(0, 0x11);
    // Set only after the dialog has settled, so that a row's silent codes affect the update and
    // not the opening.
    m_boxes->setUnanswered(first, std::set<int>(unanswered.begin(), unanswered.end()));
    applyEdit(c, edit, kNewAddress, kNewGateway);
    // Taken after the edit and just before Update, so the list that follows holds the update's own
    // requests and not the opening's 94 and 96.
    const size_t mark = m_boxes->sentCount();

    const ShownMessage shown = pressUpdate(c);
    QCOMPARE(shown.title, QString("warning"));
    QCOMPARE(shown.text, message);
    QCOMPARE(m_boxes->codesFrom(mark), codes);
    QVERIFY(c.update->isEnabled());
    // Once the box is back, the fields show what it read there; otherwise what was typed.
    QCOMPARE(c.fields(), fieldsAfter);
    QCOMPARE(c.dhcp->isChecked(), dhcpAfter);
    QVERIFY(c.status->text().isEmpty());
    // An expected 13 marks the rows that reach the wait and find the box again. Only those move
    // the registry entry to the address the box holds.
    const bool waited = codes.contains(13);
    const QString boxAddress = QString::fromStdString(formatIpv4(*m_boxes->addressOf(first)));
    QCOMPARE(registeredAt(m_fake->registry(), first),
             waited ? boxAddress : QString("192.168.50.11"));
    const std::vector<SetupBoxes::Sent> sent = m_boxes->sent();
    for (size_t i = mark; i < sent.size(); ++i) {
        const SetupBoxes::Sent& s = sent[i];
        // The direct form carries no MAC, so these two are checked by where they went: to the
        // address the box holds after the update.
        if (s.code == 13 || s.code == 27) {
            QCOMPARE(QString::fromStdString(formatIpv4(s.target)), boxAddress);
            continue;
        }
        QVERIFY(s.mac == first);
        if (s.code == 92) {
            // All 12 bytes go out, the unchanged ones as they were read.
            IpConfig expected = kFirstConfig;
            // Rows that send a 92 change either the gateway or the address, never both. For the
            // gateway edit the first 8 bytes must therefore equal the ones read, and only the last
            // 4 differ.
            if (edit == SetupEdit::Gateway) std::memcpy(expected.gateway, kNewGateway, 4);
            if (edit != SetupEdit::Gateway) std::memcpy(expected.ip, kNewAddress, 4);
            QCOMPARE(s.values.size(), size_t(12));
            QVERIFY(std::memcmp(s.values.data(), &expected, 12) == 0);
        }
        // Foyer starts with flag 0, so the rows that send a 98 turn DHCP on, and its only value is
        // 1.
        if (s.code == 98) QCOMPARE(s.values, std::vector<uint8_t>{1});
        if (s.code == 100) QVERIFY(s.values.empty());
    }
}

void TestSetupIp::boxThatDoesNotComeBackIsReported() {
    // Keeps the test short and shows up again as "2 s" in the message. init() builds a new console
    // for the next test, so the value needs no resetting.
    m_fake->worker().setBoxReturnTimeout(std::chrono::seconds(2));
    SetupIpDialog dialog(0, m_fake->context());
    dialog.show();
    const SetupIpControls c(&dialog);
    QVERIFY(c.settled);
    const Mac first = macOf(0, 0x11);
    // Only the link reading stays silent. 92 and 100 are still acknowledged, otherwise the update
    // would end before the wait begins.
    m_boxes->setUnanswered(first, {13});
    applyEdit(c, SetupEdit::Address, kNewAddress, nullptr);
    const size_t mark = m_boxes->sentCount();

    const ShownMessage shown = pressUpdate(c);
    QCOMPARE(shown.title, QString("warning"));
    QCOMPARE(shown.text, QString("The box did not come back at 192.168.50.99 within 2 s."));
    const QList<int> codes = m_boxes->codesFrom(mark);
    // Just the start is compared, since the number of link readings that fit into 2 seconds
    // depends on timing.
    QCOMPARE(codes.mid(0, 3), (QList<int>{92, 100, 13}));
    // A box that is not back is not read again, so the fields are not overwritten.
    QVERIFY(!codes.contains(94));
    // The operator's entries stay; the registry keeps the address the box was found at.
    QCOMPARE(c.fields(), QString("192.168.50.99/255.255.255.0/192.168.50.1"));
    QVERIFY(c.update->isEnabled());
    QCOMPARE(registeredAt(m_fake->registry(), first), QString("192.168.50.11"));
}

void TestSetupIp::closingDuringTheWaitEndsIt() {
    SetupIpDialog dialog(0, m_fake->context());
    dialog.show();
    const SetupIpControls c(&dialog);
    QVERIFY(c.settled);
    m_boxes->setUnanswered(macOf(0, 0x11), {13});
    applyEdit(c, SetupEdit::Address, kNewAddress, nullptr);
    // A plain click instead of pressUpdate(), because the test has to act during the wait and
    // expects no message at the end.
    QTest::mouseClick(c.update, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        c.status->text().startsWith("Waiting for the box at 192.168.50.99 ..."), kSetupWaitMs);
    QVERIFY(c.dialog->isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    // Far sooner than the minute the wait would otherwise last.
    QTRY_VERIFY_WITH_TIMEOUT(!m_fake->worker().busy(), 20000);
    // The worker being idle is not enough: the dialog also has to learn that its request is over.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isWaiting(), 5000);
    // Ending the wait by closing must not leave a message box open.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestSetupIp::unreadBoxShowsNothingAndIsReadAgainWhenChosenAgain_data() {
    QTest::addColumn<bool>("valueless");
    QTest::addColumn<QString>("told");
    QTest::newRow("silent") << false
                            << QString("The box did not answer. Select it again to retry.");
    QTest::newRow("answered without a value")
        << true << QString("The box answered without its settings. Select it again to retry.");
}

void TestSetupIp::unreadBoxShowsNothingAndIsReadAgainWhenChosenAgain() {
    QFETCH(bool, valueless);
    QFETCH(QString, told);
    const Mac unread = macOf(0, 0x12);
    // Both kinds of failure go through the same steps below, so this puts the codes into the set
    // that the row asks for. Each call replaces the earlier codes.
    auto leaveUnread = [&](std::set<int> codes) {
        if (valueless) {
            m_boxes->setValueless(unread, std::move(codes));
        } else {
            m_boxes->setUnanswered(unread, std::move(codes));
        }
    };
    // Bar is second in the list, so the dialog still opens normally on Foyer and its status stays
    // empty.
    leaveUnread({94, 96});
    SetupIpDialog dialog(0, m_fake->context());
    dialog.show();
    const SetupIpControls c(&dialog);
    QVERIFY(c.settled);
    QVERIFY(c.status->text().isEmpty());
    size_t mark = m_boxes->sentCount();

    QVERIFY(c.choose(1));
    // Nothing of the box shown before stays, so nothing of it can be sent to this one.
    QCOMPARE(c.fields(), QString(".../.../..."));
    QVERIFY(!c.dhcp->isChecked());
    QVERIFY(!c.update->isEnabled());
    QCOMPARE(c.status->text(), told);
    // After a failed 94 the flag is not asked for: one missing half is enough to leave the box
    // unread.
    QCOMPARE(m_boxes->codesFrom(mark), QList<int>{94});

    mark = m_boxes->sentCount();
    // Choosing the same entry again reads this time, unlike for a box whose values are already on
    // show.
    QVERIFY(c.choose(1));
    QCOMPARE(m_boxes->codesFrom(mark), QList<int>{94});
    QVERIFY(!c.update->isEnabled());

    // No code is held back any more, so the third choice gets both readings and enables Update.
    leaveUnread({});
    QVERIFY(c.choose(1));
    QCOMPARE(c.fields(), QString("192.168.50.12/255.255.0.0/192.168.50.254"));
    QVERIFY(c.dhcp->isChecked());
    QVERIFY(c.update->isEnabled());
    QVERIFY(c.status->text().isEmpty());
}

void TestSetupIp::incompleteAddressIsRefused() {
    SetupIpDialog dialog(0, m_fake->context());
    dialog.show();
    const SetupIpControls c(&dialog);
    QVERIFY(c.settled);
    // Clears the last part of the netmask; the other three stay as they were read.
    c.netmask->octet(3)->setOctet(QString());
    const size_t mark = m_boxes->sentCount();
    const ShownMessage shown = pressUpdate(c);
    QCOMPARE(shown.title, QString("warning"));
    QCOMPARE(shown.text, QString("Netmask is incomplete"));
    QCOMPARE(m_boxes->codesFrom(mark), QList<int>{});
    QVERIFY(c.update->isEnabled());
}

void TestSetupIp::unusableNetworkIsRefused_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no address") << "0.0.0.0"
                                << "255.255.255.0"
                                << "192.168.50.1"
                                << "address 0.0.0.0 is no address";
    QTest::newRow("no netmask") << "192.168.50.11"
                                << "0.0.0.0"
                                << "0.0.0.0"
                                << "netmask 0.0.0.0 puts every address in one subnet";
    // In a /24 the last byte is the host part, and 255 sets all of its bits.
    QTest::newRow("broadcast address")
        << "192.168.50.255"
        << "255.255.255.0"
        << "192.168.50.1"
        << "address 192.168.50.255 is the broadcast address of 192.168.50.0/24";
    QTest::newRow("gateway elsewhere") << "192.168.50.11"
                                       << "255.255.255.0"
                                       << "10.0.0.1"
                                       << "gateway 10.0.0.1 is outside the subnet 192.168.50.0/24";
    // The last scan found other boxes there: a receiver, and a transmitter.
    QTest::newRow("another receiver's address")
        << "192.168.50.12"
        << "255.255.255.0"
        << "192.168.50.1"
        << "address 192.168.50.12 is held by the box 001EC04A0012";
    QTest::newRow("a transmitter's address")
        << "192.168.50.21"
        << "255.255.255.0"
        << "192.168.50.1"
        << "address 192.168.50.21 is held by the box 001EC04A0121";
}

void TestSetupIp::unusableNetworkIsRefused() {
    QFETCH(QString, address);
    QFETCH(QString, netmask);
    QFETCH(QString, gateway);
    QFETCH(QString, problem);
    SetupIpDialog dialog(0, m_fake->context());
    dialog.show();
    const SetupIpControls c(&dialog);
    QVERIFY(c.settled);
    for (auto [edit, text] :
         {std::pair{c.ip, address}, std::pair{c.netmask, netmask}, std::pair{c.gateway, gateway}}) {
        const Ipv4 ip = *parseIpv4(text.toStdString());
        edit->setAddress(ip.octets.data());
    }
    const size_t mark = m_boxes->sentCount();
    const ShownMessage shown = pressUpdate(c);
    QCOMPARE(shown.title, QString("warning"));
    QCOMPARE(shown.text, "The settings cannot be sent: " + problem + ".");
    // The refusal comes before the first command, so the box keeps its settings and stays
    // reachable.
    QCOMPARE(m_boxes->codesFrom(mark), QList<int>{});
    QVERIFY(c.update->isEnabled());
}

void TestSetupIp::enterKeepsTheDialogOpenAndEscapeClosesIt() {
    SetupIpDialog dialog(0, m_fake->context());
    auto stillOpen = std::make_shared<bool>(false);
    // exec() does not return while the dialog is open, so the keys have to come from this script,
    // which runs inside it. The result is shared through the pointer and checked after exec().
    ModalScript script({[stillOpen](QWidget* shown) {
        settle(shown);
        QTest::keyClick(shown, Qt::Key_Return);
        // Sent to the focused widget, where an operator's key arrives first; the dialog itself is
        // used only when nothing has the focus.
        QTest::keyClick(shown->focusWidget() ? shown->focusWidget() : shown, Qt::Key_Enter);
        *stillOpen = shown->isVisible();
        // Ends exec(); without it the test would not get past the next check.
        QTest::keyClick(shown, Qt::Key_Escape);
    }});
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(*stillOpen);
    // Enter did not reach "Update" either.
    QCOMPARE(m_boxes->codesFrom(0), (QList<int>{94, 96}));
}

void TestSetupIp::choosingAnotherBoxDuringAReadingReadsThatOne() {
    // The first box's reading is held at the box while the operator chooses the third.
    m_boxes->hold();
    SetupIpDialog dialog(0, m_fake->context());
    dialog.show();
    // Makes sure the first reading is still under way, or the choice below would be an ordinary
    // one.
    QVERIFY(dialog.isWaiting());
    auto* combo = dialog.findChild<QComboBox*>("deviceCombo");
    combo->setCurrentIndex(2);
    // Setting the index from code does not emit activated, which stands for a choice by the user,
    // so the signal is sent by hand.
    emit combo->activated(2);
    m_boxes->release();
    const SetupIpControls c(&dialog);
    QVERIFY(c.settled);
    // The first box's reading ends unseen; the third box is read then, and shown.
    QCOMPARE(m_boxes->codesFrom(0), (QList<int>{94, 96, 94, 96}));
    // The MAC is what proves the third box was read: its settings equal the first one's, so the
    // fields below would look the same for both.
    QVERIFY(m_boxes->sent().back().mac == macOf(0, 0x13));
    QCOMPARE(c.combo->currentIndex(), 2);
    QCOMPARE(c.fields(), QString("192.168.50.11/255.255.255.0/192.168.50.1"));
    QVERIFY(c.update->isEnabled());
}

void TestSetupIp::noBoxOfTheKindLeavesUpdateDisabled() {
    // Clears the transmitters only; the receivers stay registered and must not appear in this
    // dialog.
    m_fake->registry().clear(BoxKind::Tx);
    SetupIpDialog dialog(1, m_fake->context());
    dialog.show();
    const SetupIpControls c(&dialog);
    QVERIFY(c.settled);
    QCOMPARE(c.combo->count(), 0);
    QVERIFY(!c.update->isEnabled());
    QCOMPARE(c.fields(), QString(".../.../..."));
    // With no box to choose there is nothing to ask, not even when the dialog opens.
    QCOMPARE(m_boxes->sentCount(), size_t(0));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestSetupIp)
#include "test_setup_ip.moc"
