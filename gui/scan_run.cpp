/*
 * Runs one scan on two threads: one sits in the blocking scan function, the other moves the
 * progress bar every second and passes on newly found boxes. Neither calls the view directly; post
 * queues the changes to the thread of the view's context object. The scan thread waits for
 * m_progressDone before it posts finishScan, so the final display follows the last progress
 * change. The destructor stops and joins both.
 */
#include "gui/scan_run.h"

#include <QMetaObject>
#include <QObject>
#include <chrono>

#include "modes/device_text.h"
#include "net/diag.h"

namespace orbel {

namespace {

// Scans ask every box to answer, whatever its type.
constexpr int kScanAllDevices = 2;

}  // namespace

ScanRun::ScanRun(ScanView* view, int seconds, std::function<void(int, int)> scan)
    : m_view(view), m_context(view->viewContext()), m_seconds(seconds), m_scan(std::move(scan)) {
    // Started in the constructor's body, when the members both threads use are already
    // initialised.
    m_scanThread = std::thread(&ScanRun::runScan, this);
    m_progressThread = std::thread(&ScanRun::runProgress, this);
}

ScanRun::~ScanRun() {
    m_stop = true;
    {
        // With the lock held, a waiter has either seen m_stop or is already waiting, so the wake
        // cannot be lost.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wake.notify_all();
    }
    if (m_progressThread.joinable()) m_progressThread.join();
    // This lasts until m_scan returns, as m_stop does not interrupt it.
    if (m_scanThread.joinable()) m_scanThread.join();
}

void ScanRun::post(std::function<void()> change) {
    QMetaObject::invokeMethod(m_context, std::move(change), Qt::QueuedConnection);
}

void ScanRun::runScan() {
    m_scan(kScanAllDevices, m_seconds * 1000);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_progressDone; });
    }
    if (m_stop) return;
    // The lambda captures the view and not this, so the queued call does not need the ScanRun to
    // exist when it runs.
    ScanView* view = m_view;
    post([view] { view->finishScan(); });
}

void ScanRun::showNewRecords(int tx, int* shown) {
    DeviceArray snapshot{nullptr, 0};
    IptvGetDeviceArray(tx, &snapshot);
    const int count = snapshot.entryCount;
    if (count > 0) {
        std::vector<DeviceInfo> fresh;
        for (int i = *shown; i < count; ++i) {
            const DeviceInfo& info = snapshot.entries[i];
            const DeviceRow row = deviceRow(info);
            const char* mac = row[COL_MAC].c_str();
            const char* name = row[COL_NAME].c_str();
            if (tx) {
                IptvLog(" tTxArray  MAC is : %s ,groupIdString:%u, deviceIdString:%u\n", mac,
                        info.groupId, info.deviceId);
                IptvLog("tTxArray.entryCount:%d, i:%d, name:%s \n", count, i, name);
            } else {
                IptvLog(" tRxArray  MAC is : %s ,groupIdString:%u,deviceIdString:%u\n", mac,
                        info.groupId, info.deviceId);
                IptvLog("tRxArray.entryCount:%d, i:%d, name:%s \n", count, i, name);
            }
            // Copied, because the snapshot is freed before the queued change runs.
            fresh.push_back(info);
        }
        if (count != *shown) {
            ScanView* view = m_view;
            post([view, tx, fresh = std::move(fresh), count] {
                view->appendScannedRows(tx, fresh, count);
            });
        }
        *shown = count;
    }
    DeviceArrayFree(&snapshot);
}

void ScanRun::runProgress() {
    ScanView* view = m_view;
    const int maximum = m_seconds;
    post([view, maximum] { view->setProgressRange(maximum); });
    int rxShown = 0;
    int txShown = 0;
    // Both ends count: 3 seconds give the values 0 to 3 and four waits of one second.
    for (int t = 0; t <= m_seconds && !m_stop; ++t) {
        post([view, t] { view->setProgressValue(t); });
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(1000),
                            [this] { return m_stop.load(); });
        }
        if (m_stop) break;
        showNewRecords(0, &rxShown);
        showNewRecords(1, &txShown);
    }
    post([view] { view->setProgressValue(0); });
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set after a stop too; otherwise the scan thread would wait forever and the destructor's join
    // with it.
    m_progressDone = true;
    m_wake.notify_all();
}

}  // namespace orbel
