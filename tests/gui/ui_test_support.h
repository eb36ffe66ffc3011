#pragma once

#include <QPoint>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/device_client.h"
#include "gui/console_context.h"
#include "gui/console_worker.h"
#include "gui/event_log.h"
#include "gui/status_reader.h"
#include "log/logger.h"
#include "net/console.h"

class QWidget;

namespace orbel {

class BoxChanges;
class BoxTasks;
class DeviceList;
class DiagCapture;
class ScanPage;

// What the window works with, made for one test: a logger that writes nowhere but to the
// test's captures, a console (started only by start(), inside a test's virtual LAN), a device
// client, the worker and the context the pages and dialogs take. Scans go through the backend
// given, or over the network when there is none; device operations go to the exchanger given,
// or over the network.
class TestConsole {
public:
    explicit TestConsole(std::function<void(int kind, int milliseconds)> scan = {},
                         Exchanger* exchanger = nullptr);
    ~TestConsole();
    TestConsole(const TestConsole&) = delete;
    TestConsole& operator=(const TestConsole&) = delete;

    // Opens the network side as the console does at start-up.
    bool start() { return static_cast<bool>(m_console.start()); }
    // Gives the pages a reader of the boxes' status, as the console has. Only for tests inside a
    // virtual LAN or with an exchanger of their own: a scan's end reads every box found.
    void enableStatusReading();
    // Journals the commands of the test's client into an Event Log that the context carries.
    void enableEventLog();
    // Gives the pages the device client, the side-by-side box operations and the change notices
    // the console gives them.
    void enableBoxOperations();

    Logger& log() { return m_log; }
    Console& console() { return m_console; }
    DeviceRegistry& registry() { return m_console.registry(); }
    ConsoleWorker& worker() { return *m_worker; }
    ConsoleContext& context() { return *m_context; }
    DeviceClient& client() { return m_client; }
    // After enableBoxOperations.
    BoxTasks& tasks() { return *m_tasks; }
    BoxChanges& changes() { return *m_changes; }

private:
    Logger m_log{false, LogLevel::Debug};
    Console m_console{m_log};
    std::unique_ptr<EventLog> m_events;
    DeviceClient m_client;
    std::unique_ptr<ConsoleWorker> m_worker;
    std::unique_ptr<StatusReader> m_status;
    std::unique_ptr<BoxTasks> m_tasks;
    std::unique_ptr<BoxChanges> m_changes;
    std::unique_ptr<ConsoleContext> m_context;
};

// One box as a test puts it into the registry through a discovery reply payload.
struct TestBox {
    int type;  // 1 Tx, 0 Rx
    QByteArray name;
    int group;
    int deviceId;
    uint8_t lastMacByte;
    uint8_t lastIpByte;
    std::array<uint8_t, 3> subnet = {192, 168, 50};  // the address's first three bytes
    std::optional<Mac> mac = std::nullopt;  // in place of 00 1E C0 4A, the type and lastMacByte
};

// Adds the box to the registry as a discovery reply of 51 bytes would.
void addBox(DeviceRegistry& registry, const TestBox& box);

// The Tx list and the Rx list of a page.
DeviceList* txListOf(const QWidget* page);
DeviceList* rxListOf(const QWidget* page);

// The texts of one column of a list, top to bottom.
QStringList columnTexts(const DeviceList* list, int column);

// The centre of a cell in the list's viewport.
QPoint cellCentre(const DeviceList* list, int row, int column);

// The row of the box with that MAC ("024F0A4D0101") in a list; -1 when none shows it.
int rowOfMac(const DeviceList* list, const QString& mac);

// How many rows a page's Tx list and Rx list show.
struct ListedBoxes {
    int tx = -1;
    int rx = -1;
    bool operator==(const ListedBoxes&) const = default;
};

// "2 Tx, 3 Rx", for a comparison that failed.
char* toString(const ListedBoxes& listed);

// A Device Scan Page on the console's context, shown and filled from the registry, as the
// window shows it.
std::unique_ptr<ScanPage> showScanPage(TestConsole& console);

// Starts a scan of `seconds` from the page's Start Scan button, as the operator does, and waits
// for its final display; the rows its lists show then, or -1 and -1 when the scan did not end
// within timeoutMs.
ListedBoxes scanAndWait(ScanPage& page, int seconds = 1, int timeoutMs = 20000);

}  // namespace orbel
