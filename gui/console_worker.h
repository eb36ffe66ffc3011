#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "device/box_return.h"
#include "device/result.h"
#include "modes/commit.h"
#include "modes/row_list.h"
#include "protocol/address.h"
#include "protocol/command_types.h"

namespace orbel {

class Console;
class DeviceClient;

// What a scan does on the network. The console uses networkScanBackend; page tests that must
// not touch a network give their own.
struct ScanBackend {
    // Before each scan: runs the interface selection again and reopens the transport when the
    // local address changed.
    std::function<void()> reselectInterface;
    // The discovery scan of the given kind and length in milliseconds, into the registry.
    std::function<void(int kind, int milliseconds)> scanDevices;
    // Where the box with a MAC answers now, leaving the registry as it is. Without one, a scan
    // into the registry stands in for it.
    std::function<std::optional<Ipv4>(const Mac&)> findBox;
};

// The real scan over the console's transport.
ScanBackend networkScanBackend(Console& console);

// What Setup Ip sends to one box: a new address, a new DHCP flag. An acknowledged address
// change is followed by a reboot and a wait for the box.
struct NetworkChange {
    Mac mac;
    std::optional<IpConfig> config;
    std::optional<int> dhcp;
    // The DHCP flag as last read: the box's setting when dhcp is not sent or not acknowledged.
    int dhcpBefore = 0;
};

// What became of a Setup Ip change.
struct NetworkWriteResult {
    // What the box did not acknowledge ("address", "DHCP", "reboot"); empty when all was.
    QStringList unacknowledged;
    // The box acknowledged a reboot and was waited for; returned says how that ended.
    bool rebooted = false;
    BoxReturn returned;
    // Where the box was awaited: its new address, or none when DHCP gives it one.
    std::optional<Ipv4> awaitedAt;
    // How reading the box once back ended: Ok when it answered both readings, and config and
    // dhcp hold them; else how the first reading that failed ended.
    DeviceStatus reread = DeviceStatus::NotSent;
    IpConfig config{};
    int dhcp = 0;
};

// Runs every exchange the window has with the boxes on a thread of its own, one piece of work
// at a time, so the window keeps painting and can stop long work. Work is started from the
// window's thread; its progress and results come back as signals, emitted on the window's
// thread. Everything that crosses between the two threads goes through the worker's own lock,
// so the hand-over is visible to the thread checker as well. Destroying the worker stops the
// running work at its next request boundary and ends the thread.
class ConsoleWorker : public QObject {
    Q_OBJECT
public:
    ConsoleWorker(Console& console, DeviceClient& client, ScanBackend backend,
                  QObject* parent = nullptr);
    ~ConsoleWorker() override;

    // True from the start of a piece of work until it has ended; its result signal follows on
    // the window's thread.
    bool busy() const { return m_busy; }

    // A discovery scan of every box, seconds long (see Console::scan). Ends with scanFinished.
    void scan(int seconds);
    // An Update of the boxes from the rows of both lists (copied: the lists stay the window's).
    // Reports updateProgress after each command and ends with updateFinished.
    void update(VectorRowList txRows, VectorRowList rxRows);
    // Reads a box's address and DHCP flag (broadcast form). Ends with networkRead.
    void readNetwork(Mac mac);
    // Sends a change of Setup Ip; after an acknowledged address change reboots the box, waits
    // until it is back (at its new address, or found by its MAC when DHCP is on), records its
    // address in the registry and reads its settings there. Reports waitingForBox each round
    // and ends with networkWritten. cancel() or stop() end the wait.
    void writeNetwork(NetworkChange change);
    // How long writeNetwork waits for a rebooted box (60 s unless changed).
    void setBoxReturnTimeout(std::chrono::milliseconds timeout) {
        m_returnTimeoutMs = timeout.count();
    }
    std::chrono::milliseconds boxReturnTimeout() const {
        return std::chrono::milliseconds(m_returnTimeoutMs.load());
    }

    // Where the box with a MAC answers now, for waits on other threads; none when the scan
    // backend cannot tell.
    BoxFinder boxFinder() const { return m_backend.findBox; }

    // Stops the running work at once: waits end, nothing more is sent. The console sends again
    // once that work has ended (other work, an orbelctl the console serves, goes on then).
    void stop();
    // Stops the running work for good: the window is closing, and the console stays stopped.
    void close();
    // Lets the running Update finish its current command and send no further one; ends a wait
    // for a rebooted box after its current reading.
    void cancel();

signals:
    // The scan is over; stopped tells whether it was cut short.
    void scanFinished(bool stopped);
    // done of total commands of the running Update have been tried.
    void updateProgress(int done, int total);
    void updateFinished(orbel::UpdateResult result);
    // read Ok: the box answered both readings, and config and dhcp hold them; else how the
    // first reading that failed ended.
    void networkRead(orbel::Mac mac, orbel::DeviceStatus read, orbel::IpConfig config, int dhcp);
    // One round of the wait for a rebooted box is starting.
    void waitingForBox(orbel::ReturnProgress progress);
    void networkWritten(orbel::NetworkWriteResult result);

private:
    // Hands job to the worker thread unless work is running; false when it is.
    bool start(std::function<void()> job);
    // The worker thread: runs each job handed over until the worker is destroyed.
    void run();
    // Called on the worker thread: ends the job and has delivery run on the window's thread.
    void finish(std::function<void()> delivery);
    // Called on the worker thread: has delivery run on the window's thread.
    void post(std::function<void()> delivery);
    // Called on the worker thread: a box's address and DHCP flag, both or none.
    DeviceStatus readBoth(const Mac& mac, IpConfig& config, int& dhcp);
    // Called on the worker thread: waits for the rebooted box into result, then reads it.
    void awaitReturn(const Mac& mac, NetworkWriteResult& result);
    // Runs the emissions posted so far, on the window's thread.
    Q_INVOKABLE void deliver();

    Console& m_console;
    DeviceClient& m_client;
    ScanBackend m_backend;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::function<void()>> m_job;      // guarded by m_mutex
    std::deque<std::function<void()>> m_deliveries;  // guarded by m_mutex
    bool m_quit = false;                             // guarded by m_mutex
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_closed{false};
    std::atomic<long long> m_returnTimeoutMs{60000};
    std::thread m_thread;  // last: it starts once everything above is in place
};

}  // namespace orbel
