/*
 * Runs jobs for the window on one worker thread and brings their results back as signals. A
 * request becomes a job through start(), which fills a single slot that run() empties; finish()
 * then frees the worker and queues the result. Deliveries pass through m_deliveries and a queued
 * deliver(), so signals are emitted on the thread this object lives in. The flags m_cancel and
 * m_stopped carry the window's wish to end a job; start() clears both, so they apply to one job at
 * a time.
 */
#include "gui/console_worker.h"

#include "device/device_client.h"
#include "log/logger.h"
#include "net/console.h"
#include "protocol/discovery_request.h"
#include "protocol/value_text.h"

namespace orbel {

// The returned functions hold console by reference, so it must outlive the backend and the worker
// that uses it.
ScanBackend networkScanBackend(Console& console) {
    return {[&console] { console.refreshLocalInterface(); },
            [&console](int kind, int milliseconds) { console.scanAfresh(kind, milliseconds); },
            scanningFinder(console)};
}

ConsoleWorker::ConsoleWorker(Console& console, DeviceClient& client, ScanBackend backend,
                             QObject* parent)
    : QObject(parent),
      m_console(console),
      m_client(client),
      m_backend(std::move(backend)),
      m_thread([this] { run(); }) {}

// close() comes first so that a running job ends early and join() need not wait out its full
// length. m_quit is set under the lock, or run() could miss the wake-up between testing its
// condition and going to sleep. A job still in the slot is dropped, since run() tests m_quit
// first.
ConsoleWorker::~ConsoleWorker() {
    close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ConsoleWorker::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || m_job.has_value(); });
            if (m_quit) return;
            job = std::move(*m_job);
            m_job.reset();
        }
        // Runs with the lock released: the job calls post(), which takes the same non-recursive
        // mutex and would otherwise deadlock.
        job();
    }
}

bool ConsoleWorker::start(std::function<void()> job) {
    // The exchange tests and claims the worker in one step. A refused request leaves the running
    // job, its flags and the slot untouched, and no signal follows for it.
    if (m_busy.exchange(true)) return false;
    // Resumed here, on the window's thread, so that a stop() made after this call always
    // reaches the work it was meant for.
    m_cancel = false;
    m_stopped = false;
    m_console.resume();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(job);
    }
    m_wake.notify_one();
    return true;
}

void ConsoleWorker::post(std::function<void()> delivery) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deliveries.push_back(std::move(delivery));
    }
    QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void ConsoleWorker::finish(std::function<void()> delivery) {
    // A stop interrupts the whole console; once the stopped work is over, the routes, readings
    // and orbelctl commands that run beside it may send again.
    if (m_stopped && !m_closed) m_console.resume();
    // Cleared after the resume above, since otherwise the window could start and stop a new job,
    // and a late resume would undo that stop. Cleared before the post, so a slot that receives the
    // result signal can start the next job.
    m_busy = false;
    post(std::move(delivery));
}

void ConsoleWorker::deliver() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The queue is emptied under the lock but run outside it, because a slot may call start(),
        // which locks again. If two posts precede the first deliver(), that call runs both in
        // order and the second finds nothing.
        ready.swap(m_deliveries);
    }
    for (const auto& delivery : ready) delivery();
}

void ConsoleWorker::stop() {
    // The flags are set before the interrupt, so a job that it ends finds m_stopped set when
    // finish() decides whether to resume the console.
    m_stopped = true;
    m_cancel = true;
    m_console.interrupt();
}

void ConsoleWorker::close() {
    m_closed = true;
    stop();
}

void ConsoleWorker::cancel() { m_cancel = true; }

void ConsoleWorker::scan(int seconds) {
    start([this, seconds] {
        if (m_backend.reselectInterface) m_backend.reselectInterface();
        m_backend.scanDevices(kScanAll, seconds * 1000);
        // Copied before finish() frees the worker: a new start() may clear the flag before this
        // delivery runs.
        const bool stopped = m_stopped;
        finish([this, stopped] { emit scanFinished(stopped); });
    });
}

void ConsoleWorker::update(VectorRowList txRows, VectorRowList rxRows) {
    start([this, tx = std::move(txRows), rx = std::move(rxRows)] {
        DeviceUpdateExecutor executor(m_client, m_console.registry());
        UpdateControl control;
        control.cancel = &m_cancel;
        control.progress = [this](int done, int total) {
            post([this, done, total] { emit updateProgress(done, total); });
        };
        UpdateResult result =
            commitRowsToRegistry(tx, rx, m_console.registry(), executor, m_console.log(), control);
        finish([this, result = std::move(result)] { emit updateFinished(result); });
    });
}

DeviceStatus ConsoleWorker::readBoth(const Mac& mac, IpConfig& config, int& dhcp) {
    // Both readings or none: a box that does not answer (or answers without a value) must not
    // show another box's values, which an Update would then push to it.
    const Result<IpConfig> read = m_client.ipConfig(mac);
    if (!read || !read.value) return read.status;
    const Result<int> flag = m_client.dhcp(mac);
    if (!flag || !flag.value) return flag.status;
    // The outputs are written only once both values are in hand, so a failed second reading leaves
    // the caller's config and dhcp as they were.
    config = *read.value;
    dhcp = *flag.value;
    return DeviceStatus::Ok;
}

void ConsoleWorker::readNetwork(Mac mac) {
    start([this, mac] {
        IpConfig config{};
        int dhcp = 0;
        const DeviceStatus read = readBoth(mac, config, dhcp);
        finish([=, this] { emit networkRead(mac, read, config, dhcp); });
    });
}

void ConsoleWorker::writeNetwork(NetworkChange change) {
    start([this, change] {
        Logger& log = m_console.log();
        NetworkWriteResult result;
        bool addressChanged = false;
        if (change.config) {
            log.info("ip change!!!\n");
            if (!m_client.setIpConfig(change.mac, *change.config)) {
                log.warning("IptvRxSetIpAddress error\n");
                result.unacknowledged << "address";
            } else {
                addressChanged = true;
            }
        }
        // The flag the box is expected to have after the restart. From 0 with an acknowledged 1 it
        // becomes 1, and no address is awaited; if that 1 is not acknowledged it stays 0, and the
        // new address is awaited.
        int dhcpAfter = change.dhcpBefore;
        if (change.dhcp) {
            if (!m_client.setDhcp(change.mac, *change.dhcp)) {
                log.warning("IptvRxSetDhcpMode error\n");
                result.unacknowledged << "DHCP";
            } else {
                dhcpAfter = *change.dhcp;
            }
        }
        // Only an acknowledged address leads to the reboot, so a change of DHCP alone ends without
        // one. A DHCP failure does not hold the reboot back.
        if (addressChanged) {
            log.info("ready to reboot !!!!!!\n");
            if (!m_client.reboot(change.mac)) {
                log.warning("reboot is failed\n");
                result.unacknowledged << "reboot";
            } else {
                // The box applies a new address at the restart; with DHCP on, it takes one that
                // only a scan can tell.
                if (dhcpAfter != 1) result.awaitedAt = Ipv4{std::to_array(change.config->ip)};
                awaitReturn(change.mac, result);
            }
        }
        finish([this, result] { emit networkWritten(result); });
    });
}

void ConsoleWorker::awaitReturn(const Mac& mac, NetworkWriteResult& result) {
    Logger& log = m_console.log();
    ReturnWaitOptions wait;
    wait.timeout = boxReturnTimeout();
    wait.cancel = &m_cancel;
    wait.progress = [this](const ReturnProgress& progress) {
        post([this, progress] { emit waitingForBox(progress); });
    };
    wait.find = m_backend.findBox;
    if (!wait.find) {
        wait.find = [this](const Mac& wanted) {
            m_backend.scanDevices(kScanAll, 0);
            return m_console.registry().addressOf(wanted);
        };
    }
    result.rebooted = true;
    result.returned = waitForReturn(m_client, {result.awaitedAt, mac}, wait);
    log.info("box %s after its reboot: %s\n", formatMac(mac).c_str(),
             result.returned.description().c_str());
    // Without a return, reread keeps its initial NotSent, and config and dhcp stay zero.
    if (!result.returned) return;
    moveRegisteredBox(m_console.registry(), mac, result.returned.address);
    result.reread = readBoth(mac, result.config, result.dhcp);
}

}  // namespace orbel
