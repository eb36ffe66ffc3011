/*
 * Builds the objects a GUI test needs without the real application, and drives pages as an
 * operator would. TestConsole wires the log, console, client and worker into one context; the
 * enable methods create further parts, which it owns, and put raw pointers to them into that
 * context. Boxes enter the registry as encoded discovery replies, so the lists are filled from
 * decoded records. The list helpers then read back what a page shows.
 */
#include "ui_test_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>
#include <cstring>

#include "gui/box_changes.h"
#include "gui/box_tasks.h"
#include "gui/device_list.h"
#include "gui/scan_page.h"
#include "modes/mode_store.h"
#include "net/registry.h"
#include "protocol/discovery_request.h"
#include "protocol/message.h"

namespace orbel {

TestConsole::TestConsole(std::function<void(int, int)> scan, Exchanger* exchanger)
    : m_client(exchanger != nullptr ? *exchanger : m_console.exchanger(), m_log) {
    ScanBackend backend = networkScanBackend(m_console);
    // An empty function keeps the network backend; any other takes its place, with a first step
    // that does nothing and an empty last one.
    if (scan) backend = {[] {}, std::move(scan), {}};
    m_worker = std::make_unique<ConsoleWorker>(m_console, m_client, std::move(backend));
    m_context = std::make_unique<ConsoleContext>(
        ConsoleContext{m_log, m_console.registry(), *m_worker, defaultModeFilePath(), {}});
}

// The worker's and the reader's threads end before the console they work on.
TestConsole::~TestConsole() {
    m_tasks.reset();
    m_status.reset();
    m_worker.reset();
}

void TestConsole::enableStatusReading() {
    m_status = std::make_unique<StatusReader>(m_client);
    m_context->status = m_status.get();
}

void TestConsole::enableBoxOperations() {
    m_tasks = std::make_unique<BoxTasks>();
    m_changes = std::make_unique<BoxChanges>(m_console.registry());
    m_context->client = &m_client;
    m_context->tasks = m_tasks.get();
    m_context->changes = m_changes.get();
}

void TestConsole::enableEventLog() {
    m_events = std::make_unique<EventLog>();
    // The client keeps using this log, which is why m_events is declared before m_client: members
    // are destroyed in reverse order, so the log outlives the client.
    m_client.setJournal(m_events.get(), &m_console.registry());
    m_context->events = m_events.get();
}

void addBox(DeviceRegistry& registry, const TestBox& box) {
    std::vector<uint8_t> payload(kDeviceRecordSize, 0);
    // A longer name is cut to the field's 32 bytes; a shorter one is followed by the zeros the
    // payload was filled with.
    std::memcpy(payload.data(), box.name.constData(), std::min<size_t>(box.name.size(), 32));
    const uint8_t ip[4] = {box.subnet[0], box.subnet[1], box.subnet[2], box.lastIpByte};
    std::memcpy(payload.data() + 32, ip, 4);
    // The group id goes high byte first: 300 becomes 0x01, 0x2C.
    payload[38] = static_cast<uint8_t>(box.group >> 8);
    payload[39] = static_cast<uint8_t>(box.group & 0xFF);
    payload[40] = static_cast<uint8_t>(box.type);
    // The default MAC contains the type, so a Tx and an Rx with the same lastMacByte still differ.
    const Mac mac = box.mac.value_or(
        Mac{{0x00, 0x1E, 0xC0, 0x4A, static_cast<uint8_t>(box.type), box.lastMacByte}});
    std::memcpy(payload.data() + 44, mac.bytes.data(), 6);
    payload[50] = static_cast<uint8_t>(box.deviceId);
    Reply reply;
    reply.code = kDiscoverReplyCode;
    reply.payload = std::move(payload);
    registry.addScanned(reply);
}

DeviceList* txListOf(const QWidget* page) { return page->findChild<DeviceList*>("txList"); }

DeviceList* rxListOf(const QWidget* page) { return page->findChild<DeviceList*>("rxList"); }

QStringList columnTexts(const DeviceList* list, int column) {
    QStringList texts;
    for (int row = 0; row < list->rowCount(); ++row) {
        const QTableWidgetItem* item = list->item(row, column);
        // A missing item adds an empty text, so that a position in the result stays equal to the
        // row number, on which rowOfMac relies.
        texts << (item != nullptr ? item->text() : QString());
    }
    return texts;
}

QPoint cellCentre(const DeviceList* list, int row, int column) {
    return list->visualRect(list->model()->index(row, column)).center();
}

int rowOfMac(const DeviceList* list, const QString& mac) {
    return static_cast<int>(columnTexts(list, COL_MAC).indexOf(mac));
}

char* toString(const ListedBoxes& listed) {
    return QTest::toString(QString("%1 Tx, %2 Rx").arg(listed.tx).arg(listed.rx));
}

std::unique_ptr<ScanPage> showScanPage(TestConsole& console) {
    auto page = std::make_unique<ScanPage>(console.context());
    page->show();
    page->refresh();
    return page;
}

ListedBoxes scanAndWait(ScanPage& page, int seconds, int timeoutMs) {
    page.findChild<QLineEdit*>("scanTimeEdit")->setText(QString::number(seconds));
    // The spy is connected before the click, so even a scan that ends at once is counted.
    QSignalSpy finished(&page, &ScanPage::scanFinished);
    QTest::mouseClick(page.findChild<QPushButton*>("startScanButton"), Qt::LeftButton);
    if (!QTest::qWaitFor([&finished] { return finished.count() == 1; }, timeoutMs)) return {};
    return {txListOf(&page)->rowCount(), rxListOf(&page)->rowCount()};
}

}  // namespace orbel
