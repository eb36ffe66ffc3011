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
      m_context(new QObject) {
    m_thread.setObjectName("box I/O");
    m_context->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

ConsoleWorker::~ConsoleWorker() {
    stop();
    m_thread.quit();
    m_thread.wait();
}

bool ConsoleWorker::start(std::function<void()> job) {
    if (m_busy.exchange(true)) return false;
    // Resumed here, on the window's thread, so that a stop() made after this call always
    // reaches the work it was meant for.
    m_cancel = false;
    m_stopped = false;
    m_console.resume();
    QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
    return true;
}

void ConsoleWorker::finish() { m_busy = false; }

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
        finish();
        emit scanFinished(stopped);
    });
}

void ConsoleWorker::update(VectorRowList txRows, VectorRowList rxRows) {
    start([this, tx = std::move(txRows), rx = std::move(rxRows)] {
        DeviceUpdateExecutor executor(m_client, m_console.registry());
        UpdateControl control;
        control.cancel = &m_cancel;
        control.progress = [this](int done, int total) { emit updateProgress(done, total); };
        UpdateResult result =
            commitRowsToRegistry(tx, rx, m_console.registry(), executor, m_console.log(), control);
        finish();
        emit updateFinished(std::move(result));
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
        finish();
        emit networkRead(mac, answered, config, dhcp);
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
        finish();
        emit networkWritten(unacknowledged);
    });
}

}  // namespace orbel
