#include "gui/console_worker.h"

#include <chrono>
#include <thread>

#include "device/device_client.h"
#include "log/logger.h"
#include "net/console.h"
#include "protocol/discovery_request.h"

namespace orbel {

namespace {

// A rebooted box needs about two seconds before it answers at its new address.
constexpr auto kRebootPause = std::chrono::milliseconds(2000);
constexpr auto kPauseStep = std::chrono::milliseconds(50);

}  // namespace

ScanBackend networkScanBackend(Console& console) {
    return {[&console] { console.refreshLocalInterface(); },
            [&console](int kind, int milliseconds) {
                console.resetScanState();
                console.scan(kind, milliseconds);
            }};
}

ConsoleWorker::ConsoleWorker(Console& console, DeviceClient& client, ScanBackend backend,
                             QObject* parent)
    : QObject(parent),
      m_console(console),
      m_client(client),
      m_backend(std::move(backend)),
      m_thread([this] { run(); }) {}

ConsoleWorker::~ConsoleWorker() {
    stop();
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
        job();
    }
}

bool ConsoleWorker::start(std::function<void()> job) {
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
    m_busy = false;
    post(std::move(delivery));
}

void ConsoleWorker::deliver() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ready.swap(m_deliveries);
    }
    for (const auto& delivery : ready) delivery();
}

void ConsoleWorker::stop() {
    m_stopped = true;
    m_cancel = true;
    m_console.interrupt();
}

void ConsoleWorker::cancel() { m_cancel = true; }

void ConsoleWorker::scan(int seconds) {
    start([this, seconds] {
        if (m_backend.reselectInterface) m_backend.reselectInterface();
        m_backend.scanDevices(kScanAll, seconds * 1000);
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

void ConsoleWorker::readNetwork(Mac mac) {
    start([this, mac] {
        IpConfig config{};
        int dhcp = 0;
        // Both readings or none: a box that does not answer must not show another box's values,
        // which an Update would then push to it.
        bool answered = false;
        if (const Result<IpConfig> read = m_client.ipConfig(mac)) {
            config = read.value.value_or(IpConfig{});
            if (const Result<int> flag = m_client.dhcp(mac)) {
                dhcp = flag.value.value_or(0);
                answered = true;
            }
        }
        finish([=, this] { emit networkRead(mac, answered, config, dhcp); });
    });
}

void ConsoleWorker::writeNetwork(NetworkChange change) {
    start([this, change] {
        Logger& log = m_console.log();
        QStringList unacknowledged;
        bool addressChanged = false;
        if (change.config) {
            log.info("ip change!!!\n");
            if (!m_client.setIpConfig(change.mac, *change.config)) {
                log.warning("IptvRxSetIpAddress error\n");
                unacknowledged << "address";
            } else {
                addressChanged = true;
            }
        }
        if (change.dhcp && !m_client.setDhcp(change.mac, *change.dhcp)) {
            log.warning("IptvRxSetDhcpMode error\n");
            unacknowledged << "DHCP";
        }
        if (addressChanged) {
            log.info("ready to reboot !!!!!!\n");
            if (!m_client.reboot(change.mac)) {
                log.warning("reboot is failed\n");
                unacknowledged << "reboot";
            } else {
                for (auto waited = std::chrono::milliseconds(0); waited < kRebootPause && !m_stopped;
                     waited += kPauseStep) {
                    std::this_thread::sleep_for(kPauseStep);
                }
            }
        }
        finish([this, unacknowledged] { emit networkWritten(unacknowledged); });
    });
}

}  // namespace orbel
