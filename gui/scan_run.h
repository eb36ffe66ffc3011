#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/registry.h"

class QObject;

namespace orbel {

// What the scan threads change on the page. Every call is made on the page's own thread.
class ScanView {
public:
    virtual ~ScanView() = default;
    // The object whose thread carries out the changes.
    virtual QObject* viewContext() = 0;
    // The progress bar runs from 0 to maximum, one step a second.
    virtual void setProgressRange(int maximum) = 0;
    // Moves the progress bar to position.
    virtual void setProgressValue(int position) = 0;
    // Appends the rows of records found since the last step; count is the registry's count.
    virtual void appendScannedRows(int tx, const std::vector<DeviceInfo>& records, int count) = 0;
    // The scan is over: buttons back on, then the final display of the sorted registry.
    virtual void finishScan() = 0;
};

// The two worker threads of one scan. The scan thread runs the discovery; the progress thread
// moves the progress bar and shows the growing registry once a second. Neither touches a
// widget: each change is posted to the view's thread. The final display is posted only after
// the progress thread's last change, so it is the last change of the scan.
class ScanRun {
public:
    // Starts both threads: a scan of the given seconds through scan, shown on view.
    ScanRun(ScanView* view, int seconds, std::function<void(int kind, int milliseconds)> scan);
    // Cuts the progress thread short and joins both threads (the scan thread once its scan ends).
    ~ScanRun();
    ScanRun(const ScanRun&) = delete;
    ScanRun& operator=(const ScanRun&) = delete;

private:
    void runScan();
    void runProgress();
    void post(std::function<void()> change);
    // One progress step's rows for one array: the records past those already shown.
    void showNewRecords(int tx, int* shown);

    ScanView* m_view;
    QObject* m_context;
    const int m_seconds;
    std::function<void(int, int)> m_scan;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    bool m_progressDone = false;

    std::thread m_progressThread;
    std::thread m_scanThread;
};

}  // namespace orbel
